#include "StateKit/Kraus.h"

#include "StateKit/Reshape.h"
#include "Utils/ParallelProduct.h"
#include "Utils/SizeLimit.h"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

namespace Zezira3::StateKit {

namespace {

using Complex = std::complex<double>;
using Dense = CMatrix::Dense;

std::vector<CMatrix> to_matrices(const std::vector<Dense>& ops) {
    return std::vector<CMatrix>(ops.begin(), ops.end());
}

// Equal to its adjoint within 1e-4 in every real and imaginary part (NaN is unequal).
bool nearly_hermitian(const Dense& matrix) {
    const Dense difference = matrix - matrix.adjoint();
    return (difference.real().array().abs() < 1e-4).all() &&
           (difference.imag().array().abs() < 1e-4).all();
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
        _kraus_from_choi(other.choi_matrix());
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

void Kraus::_kraus_from_choi(const Dense& choi) {
    // A channel with no input or no output has no operators (and the eigen-solver must
    // not see an empty matrix).
    if (choi.size() == 0) return;
    // Column-major unflattening of a Choi-sized vector into a d_out x d_in operator.
    Reshape({static_cast<std::size_t>(choi.rows())}, {m_output_dim, m_input_dim});
    const auto rows = static_cast<Eigen::Index>(m_output_dim);
    const auto cols = static_cast<Eigen::Index>(m_input_dim);
    const auto unflatten = [&](const auto& column, double weight) {
        return CMatrix::from_elements(column.reshaped(rows, cols) * std::sqrt(weight));
    };

    if (nearly_hermitian(choi)) {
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
            if (lambda < -1e-4) {  // not completely positive
                m_left.clear();
                break;
            }
            if (std::abs(lambda) > 1e-4) push_back(unflatten(solver.eigenvectors().col(k), lambda), false);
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
