#include "StateKit/Kraus.h"

#include "StateKit/Reshape.h"
#include "StateKit/ScaledDense.h"
#include "StateKit/VectorNorm.h"
#include "Utils/ParallelProduct.h"
#include "Utils/SizeLimit.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Zezira3::StateKit {

namespace {

using Complex = std::complex<double>;
using Dense = CMatrix::Dense;

std::vector<CMatrix> to_matrices(const std::vector<Dense>& ops) {
    return std::vector<CMatrix>(ops.begin(), ops.end());
}

// Equal to its adjoint within `tolerance` in every real and imaginary part (NaN is
// unequal).
bool nearly_hermitian(const Dense& matrix, double tolerance) {
    const Dense difference = matrix - matrix.adjoint();
    return (difference.real().array().abs() < tolerance).all() &&
           (difference.imag().array().abs() < tolerance).all();
}

// "title[" + nl + body + "]" + nl
std::string bracketed(const char* title, const std::string& body, const char* nl) {
    return std::string(title) + "[" + nl + body + "]" + nl;
}

// A NaN or infinite entry would reach every state the channel evolves, and every
// representation converted from it, as NaN: refused where operators come in.
void require_finite_operator(const CMatrix& op, const char* list, std::size_t index) {
    require_finite_elements(op, fmt::format("Kraus {} operator {}", list, index));
}

void require_finite_operators(const std::vector<CMatrix>& ops, const char* list) {
    for (std::size_t i = 0; i < ops.size(); ++i) require_finite_operator(ops[i], list, i);
}

[[noreturn]] void throw_dimension_mismatch() {
    throw std::runtime_error(
        "\nError: "
        "\t<Code Pos> Kraus Kraus::push_back\n"
        "\t<Requestment> Dim of input should be same with existing Kraus.\n"
        "\t<Problem> Dim of input is different from existing Kraus.\n");
}

}  // namespace

Kraus::Kraus() : QuantumChannel(ChannelRepresentation::Kraus) {}

Kraus::Kraus(const CMatrix& op) : Kraus() {
    push_back(op, false);
}

Kraus::Kraus(const Dense& op) : Kraus(CMatrix(op)) {}

Kraus::Kraus(const std::vector<CMatrix>& left) : Kraus() {
    if (left.empty()) return;
    m_output_dim = left.front().row_total();
    m_input_dim = left.front().col_total();
    require_dimensions(left, "left");
    require_finite_operators(left, "left");
    m_left = left;
}

Kraus::Kraus(const std::vector<Dense>& left) : Kraus(to_matrices(left)) {}

Kraus::Kraus(const std::vector<CMatrix>& left, const std::vector<CMatrix>& right) : Kraus(left) {
    if (right.empty() || right.size() != left.size()) return;
    require_dimensions(right, "right");
    require_finite_operators(right, "right");
    m_right = right;
}

Kraus::Kraus(const std::vector<Dense>& left, const std::vector<Dense>& right)
    : Kraus(to_matrices(left), to_matrices(right)) {}

Kraus::Kraus(const QuantumChannel& other)
    : QuantumChannel(ChannelRepresentation::Kraus, other, "Kraus") {
    if (other.representation() == ChannelRepresentation::Kraus) {
        m_left = other.left();
        m_right = other.right();
    } else {
        _kraus_from_choi(other.scaled_choi_matrix());
    }
}

void Kraus::require_dimensions(const std::vector<CMatrix>& ops, const char* list) const {
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (ops[i].row_total() != m_output_dim || ops[i].col_total() != m_input_dim) {
            throw std::runtime_error(fmt::format(
                "\nError: "
                "\t<Code Pos> Kraus Kraus::Kraus\n"
                "\t<Requestment> All operators should have the same dims.\n"
                "\t<Problem> The {} operator {} is {} x {}, the first left operator is {} x {}.\n",
                list, i, ops[i].row_total(), ops[i].col_total(), m_output_dim, m_input_dim));
        }
    }
}

bool Kraus::push_back(const CMatrix& op, bool right) {
    require_finite_operator(op, right ? "right" : "left", (right ? m_right : m_left).size());
    // Both lists share one pair of dimensions, so only the very first operator sets them.
    if (m_left.empty() && m_right.empty()) {
        m_output_dim = op.row_total();
        m_input_dim = op.col_total();
    } else if (op.row_total() != m_output_dim || op.col_total() != m_input_dim) {
        throw_dimension_mismatch();
    }
    (right ? m_right : m_left).push_back(op);
    return true;
}

bool Kraus::push_back(const Kraus& other) {
    if (other.m_output_dim != m_output_dim || other.m_input_dim != m_input_dim) {
        throw_dimension_mismatch();
    }
    // Built aside first: `other` may be this channel.
    std::vector<CMatrix> left = m_left;
    left.insert(left.end(), other.m_left.begin(), other.m_left.end());
    std::vector<CMatrix> right;
    if (is_pair_form() || other.is_pair_form()) {
        const std::vector<CMatrix>& own_right = is_pair_form() ? m_right : m_left;
        const std::vector<CMatrix>& other_right = other.is_pair_form() ? other.m_right : other.m_left;
        right = own_right;
        right.insert(right.end(), other_right.begin(), other_right.end());
    } else {
        // Neither right list takes part in its channel; joined, they must not start to.
        right = m_right;
        right.insert(right.end(), other.m_right.begin(), other.m_right.end());
        if (right.size() == left.size()) right.clear();
    }
    m_left = std::move(left);
    m_right = std::move(right);
    return true;
}

void Kraus::clear() {
    m_left.clear();
    m_right.clear();
    m_output_dim = 0;
    m_input_dim = 0;
}

void Kraus::_kraus_from_choi(ScaledDense scaled) {
    // J is decomposed times 2^e, e even: its eigenvalues and singular values are 2^e times
    // J's, their roots 2^(e/2) times J's, exactly. Those of a J of elements beyond
    // DBL_MAX / 4f (f its side) may overflow where their roots, the operators, do not
    // (1.3e154 I has the Choi eigenvalue 3.4e308), and the solvers fail on moduli that
    // overflow: such a J, and one carried scaled by an odd power, is brought to its
    // largest part near 1 first.
    const double largest =
        largest_part(scaled.matrix.data(), static_cast<std::uint64_t>(scaled.matrix.size()));
    const double side = static_cast<double>(scaled.matrix.rows());
    int exponent = 0;
    if (scaled.exponent % 2 != 0 || 4.0 * side * largest > std::numeric_limits<double>::max()) {
        exponent = scale_exponent(largest);
        if ((scaled.exponent + exponent) % 2 != 0) --exponent;
        scaled.matrix = times_power_of_two(std::move(scaled.matrix), exponent);
        scaled.exponent += exponent;
    }
    const Dense& choi = scaled.matrix;
    // A channel with no input or no output has no operators (and the eigen-solver must
    // not see an empty matrix).
    if (choi.size() == 0) return;
    // Column-major unflattening of a Choi-sized vector into a d_out x d_in operator.
    Reshape({static_cast<std::size_t>(choi.rows())}, {m_output_dim, m_input_dim});
    const auto rows = static_cast<Eigen::Index>(m_output_dim);
    const auto cols = static_cast<Eigen::Index>(m_input_dim);
    const double root_scale = std::ldexp(1.0, -scaled.exponent / 2);
    // J's tolerance, 1e-4, in the same units; or J's rounding, 1e-12 f times its largest
    // modulus (at most sqrt(2) times its largest part), where that is more, as it is only
    // for elements beyond about 1e8 / f: their rounding passed for asymmetry and negative
    // eigenvalues (a zero operator for 1e10 I on two qubits).
    const double rounding = 1e-12 * side * std::sqrt(2.0) * std::ldexp(largest, exponent);
    const double tolerance = std::max(std::ldexp(1e-4, scaled.exponent), rounding);
    const auto unflatten = [&](const auto& column, double weight) {
        return CMatrix::from_elements(column.reshaped(rows, cols) * std::sqrt(weight) * root_scale);
    };

    if (nearly_hermitian(choi, tolerance)) {
        // J = sum_k lambda_k v_k v_k^dagger. The self-adjoint solver returns orthonormal
        // eigenvectors also for repeated eigenvalues (depolarising and Pauli channels).
        const Eigen::SelfAdjointEigenSolver<Dense> solver(choi);
        if (solver.info() != Eigen::Success) {
            throw std::runtime_error(
                "\nError: "
                "\t<Code Pos> Kraus Kraus::Kraus\n"
                "\t<Problem> Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> failed solving the "
                "Choi matrix.\n");
        }
        const auto& eigenvalues = solver.eigenvalues();
        for (Eigen::Index k = 0; k < eigenvalues.size(); ++k) {
            const double lambda = eigenvalues(k);
            if (lambda < -tolerance) {  // not completely positive
                m_left.clear();
                break;
            }
            if (std::abs(lambda) > tolerance) push_back(unflatten(solver.eigenvectors().col(k), lambda), false);
        }
        if (m_left.empty()) push_back(CMatrix::from_elements(Dense::Zero(rows, cols)), false);
        return;
    }

    // J = U Sigma V^dagger = sum_j vec(L_j) vec(R_j)^dagger with L_j, R_j from the
    // singular vectors scaled by sqrt(sigma_j): the pair form.
    const Eigen::JacobiSVD<Dense, Eigen::ComputeThinU | Eigen::ComputeThinV> svd(choi);
    // Refused input (a value that is not finite) leaves the factors unset.
    if (svd.info() != Eigen::Success) {
        throw std::runtime_error(
            "\nError: "
            "\t<Code Pos> Kraus Kraus::Kraus\n"
            "\t<Problem> Eigen::JacobiSVD<Eigen::MatrixXcd> failed decomposing the Choi "
            "matrix.\n");
    }
    const auto& sigma = svd.singularValues();
    for (Eigen::Index j = 0; j < sigma.size(); ++j) {
        m_left.push_back(unflatten(svd.matrixU().col(j), sigma(j)));
        m_right.push_back(unflatten(svd.matrixV().col(j), sigma(j)));
    }
}

std::string Kraus::to_string(bool newline) const {
    const char* nl = newline ? "\n" : "";
    const char* sep = newline ? "\n" : " ";
    std::string left;
    for (const CMatrix& op : m_left) left += op.to_string(newline) + sep;
    std::string right;
    for (std::size_t i = 0; i < m_right.size(); ++i) {
        right += m_right[i].to_string(newline);
        if (i + 1 < m_right.size()) right += " ";
        right += sep;
    }
    return bracketed("Kraus:",
                     bracketed("Kraus_left:", left, nl) + bracketed("Kraus_right:", right, nl), nl);
}

DensityMatrix Kraus::evolve(const State& state) const {
    check_input_dimension(state, "Kraus");
    check_dense_size(m_output_dim, m_output_dim, "Kraus::evolve");
    // sum_i L_i rho R_i^dagger directly: d^3 per operator instead of a d^4 superoperator.
    const Dense rho = density_matrix_of(state);
    const auto out_dim = static_cast<Eigen::Index>(m_output_dim);
    Dense image = Dense::Zero(out_dim, out_dim);
    const bool pairs = is_pair_form();
    // Large products by column blocks on the crew; small ones as Eigen's own expression.
    const auto side = static_cast<std::uint64_t>(out_dim);
    const bool large = Kernels::threads_for(side * side * side, Kernels::kProductWorkPerThread) > 1;
    for (std::size_t i = 0; i < m_left.size(); ++i) {
        const Dense left = m_left[i].to_dense();
        const Dense right = pairs ? m_right[i].to_dense() : Dense();
        const Dense& r = pairs ? right : left;
        if (large) {
            image += Kernels::parallel_product(Kernels::parallel_product(left, rho), r.adjoint());
        } else {
            image += left * rho * r.adjoint();
        }
    }
    return output_state(image);
}

}  // namespace Zezira3::StateKit
