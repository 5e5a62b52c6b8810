#include "StateKit/DensityMatrix.h"

#include "StateKit/CircuitUnitary.h"
#include "StateKit/LargeBuffers.h"
#include "StateKit/Positivity.h"
#include "Utils/SizeLimit.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace Zezira3::StateKit {

namespace {

constexpr const char* kWhat = "DensityMatrix";

// Within 1e-4 of `target` in both parts; a NaN never is.
bool near(const std::complex<double>& x, double target) {
    return std::abs(x.real() - target) < 1e-4 && std::abs(x.imag()) < 1e-4;
}

[[noreturn]] void throw_invalid() {
    throw std::runtime_error(
        "\nError:\n"
        "\t<Code Pos> DensityMatrix  DensityMatrix::DensityMatrix\n"
        "\t<Problem> The density matrix is invalid\n");
}

void throw_no_rows() {
    throw std::invalid_argument("DensityMatrix: no rows given; a state needs at least one.");
}

void throw_empty_row(std::uint64_t row) {
    throw std::invalid_argument(fmt::format("DensityMatrix: row {} is empty.", row));
}

// A side x side matrix of zeros, its memory advised onto huge pages.
DensityMatrix::Dense zero_square(std::uint64_t side) {
    const auto n = static_cast<Eigen::Index>(side);
    DensityMatrix::Dense dense = uninitialised_dense(n, n);
    const auto count = static_cast<std::size_t>(dense.size());
    std::complex<double>* data = dense.data();
    Kernels::parallel_chunks(count, copy_threads(count), [data](std::uint64_t begin, std::uint64_t end) {
        std::fill(data + begin, data + end, std::complex<double>(0.0, 0.0));
    });
    return dense;
}

}  // namespace

DensityMatrix::DensityMatrix() : DensityMatrix(std::uint64_t{1}) {}

DensityMatrix::DensityMatrix(std::uint64_t qbit_total) {
    set_square_size(qbit_total);
    set(0, 0, Complex(1.0, 0.0));
    // |0...0><0...0| is valid by construction; validating it would only spend a dense
    // eigen-decomposition of the whole matrix to learn so.
}

DensityMatrix::DensityMatrix(const Dense& matrix) {
    if (matrix.size() == 0) {
        throw std::invalid_argument(fmt::format(
            "DensityMatrix: the {} x {} matrix is empty; a state needs at least one element.",
            matrix.rows(), matrix.cols()));
    }
    for (Eigen::Index c = 0; c < matrix.cols(); ++c) {
        for (Eigen::Index r = 0; r < matrix.rows(); ++r) {
            require_finite_element(matrix(r, c), static_cast<std::uint64_t>(r),
                                   static_cast<std::uint64_t>(c), kWhat);
        }
    }
    const auto side = static_cast<std::uint64_t>(std::max(matrix.rows(), matrix.cols()));
    set_square_size(qubits_to_index(side));
    assign_dense(matrix);
    validate();
}

DensityMatrix::DensityMatrix(const std::vector<std::vector<Complex>>& rows) {
    if (rows.empty()) throw_no_rows();
    std::uint64_t side = rows.size();
    for (std::uint64_t i = 0; i < rows.size(); ++i) {
        if (rows[i].empty()) throw_empty_row(i);
        for (std::uint64_t j = 0; j < rows[i].size(); ++j) require_finite_element(rows[i][j], i, j, kWhat);
        side = std::max<std::uint64_t>(side, rows[i].size());
    }
    set_square_size(qubits_to_index(side));
    // Every position is stored: what the rows leave out is an explicit zero, which reads
    // as the absent element it stands for.
    Dense dense = zero_square(row_total());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t j = 0; j < rows[i].size(); ++j) {
            dense(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = rows[i][j];
        }
    }
    assign_dense(std::move(dense));
    validate();
}

DensityMatrix DensityMatrix::from_full_rows(const Eigen::Ref<const RowMajorDense>& rows) {
    DensityMatrix state(Unbuilt{});
    if (rows.rows() == 0) throw_no_rows();
    if (rows.cols() == 0) throw_empty_row(0);
    if (!rows.allFinite()) {
        // The first element in row order, as the row constructor names it.
        for (Eigen::Index i = 0; i < rows.rows(); ++i) {
            for (Eigen::Index j = 0; j < rows.cols(); ++j) {
                require_finite_element(rows(i, j), static_cast<std::uint64_t>(i),
                                       static_cast<std::uint64_t>(j), kWhat);
            }
        }
    }
    const auto side = static_cast<std::uint64_t>(std::max(rows.rows(), rows.cols()));
    state.set_square_size(qubits_to_index(side));
    Dense dense = side == state.row_total() && rows.rows() == rows.cols()
                      ? uninitialised_dense(rows.rows(), rows.cols())
                      : zero_square(state.row_total());
    transposed_copy(rows.data(), rows.outerStride(), dense.data(), dense.outerStride(),
                    rows.rows(), rows.cols());
    state.assign_dense(std::move(dense));
    state.validate();
    return state;
}

DensityMatrix::DensityMatrix(const State& other) : State(other) {
    switch (other.get_state_type()) {
        case StateType::DensityMatrix:
            CMatrix::operator=(other.get_matrix());
            break;
        case StateType::StateVector:
            CMatrix::operator=(other.get_density_matrix());
            break;
        default:
            throw std::runtime_error(
                "\nError: "
                "\t<Code Pos> : DensityMatrix DensityMatrix::DensityMatrix\n"
                "\t<Problem>:Failed convert.\n");
    }
    set_shape(MatrixShape::Square);
}

void DensityMatrix::set_square_size(std::uint64_t qubits) {
    const std::uint64_t dim = checked_dimension(qubits, kWhat);
    check_dense_size(dim, dim, kWhat);
    set_size(dim, dim);
    set_shape(MatrixShape::Square);
    set_qubit_total(qubits);
}

void DensityMatrix::validate() const {
    if (!is_valid()) throw_invalid();
}

bool DensityMatrix::operator==(const DensityMatrix& other) const {
    return qubits() == other.qubits() && CMatrix::operator==(other);
}

bool DensityMatrix::is_valid() const {
    if (!near(trace(), 1.0)) return false;
    // A density matrix is Hermitian: one that is not within the eigenvalue test's
    // tolerance is refused, before any eigenvalue is computed. The eigenvalues of a
    // rank-deficient state scatter around 0 by rounding; -1e-8 admits them and still
    // refuses any real negative weight. The Hermitian part decides, except within
    // rounding of -1e-8, where the general solver does.
    if (const auto decided = with_dense([](const Dense& rho) { return hermitian_and_positive(rho, false); })) {
        return *decided;
    }
    const auto eigenvalues = get_eigen_solver().eigenvalues();
    return std::all_of(eigenvalues.begin(), eigenvalues.end(),
                       [](const Complex& value) { return value.real() >= -1e-8; });
}

DensityMatrix::Complex DensityMatrix::purity() const {
    // tr(rho rho), each diagonal element of the product summed over increasing j.
    return with_dense([](const Dense& rho) {
        Complex total(0.0, 0.0);
        for (Eigen::Index i = 0; i < rho.rows(); ++i) {
            Complex diagonal(0.0, 0.0);
            for (Eigen::Index j = 0; j < rho.cols(); ++j) diagonal += rho(i, j) * rho(j, i);
            total += diagonal;
        }
        return total;
    });
}

std::vector<DensityMatrix::Complex> DensityMatrix::to_statevector() const {
    if (!is_hermitian()) {
        throw std::runtime_error(
            "\nError:\n"
            "\t<Code Pos> DensityMatrix DensityMatrix::to_statevector\n"
            "\t<Problem> Not a valid density matrix (non-hermitian).\n");
    }
    const Dense rho = to_dense();
    // Squares beyond the largest double (elements beyond 1e154, which evolving through
    // huge operators gives) made the general eigen-solver fail, after its iteration limit
    // on large matrices. No state has an element of modulus above 1: such a matrix is
    // refused as the constructor refuses it.
    if (!std::isfinite(rho.squaredNorm())) throw_invalid();
    const EigenSolver solver(rho, true);
    if (solver.info() != Eigen::Success) {
        throw std::runtime_error(
            "\nError:\n"
            "\t<Code Pos> DensityMatrix DensityMatrix::to_statevector\n"
            "\t<Problem> Eigen::ComplexEigenSolver<Eigen::MatrixXcd> failed solving..\n");
    }
    // Pure means one eigenvalue 1 and every other 0.
    std::optional<Eigen::Index> pure;
    const auto& eigenvalues = solver.eigenvalues();
    for (Eigen::Index k = 0; k < eigenvalues.size(); ++k) {
        if (near(eigenvalues(k), 0.0)) continue;
        if (pure || !near(eigenvalues(k), 1.0)) return {};
        pure = k;
    }
    if (!pure) return {};
    const auto vector = solver.eigenvectors().col(*pure);
    return std::vector<Complex>(vector.begin(), vector.end());
}

void DensityMatrix::repair_dim() {
    const std::uint64_t qubit_dim = qubit_dimension();
    if (dim() > qubit_dim) {
        throw std::runtime_error(
            "\nError:\n"
            "\t<Code Pos> DensityMatrix DensityMatrix::repair_dim\n"
            "\t<Requstment>matrix dim shouldn't be greater than std::pow(qbit'num). \n"
            "\t<Problem>Here,matrix dim greater than std::pow(qbit'num)..\n");
    }
    if (qubit_dim >= row_total() && qubit_dim >= col_total()) set_size(qubit_dim, qubit_dim);
}

CMatrix DensityMatrix::get_matrix() const {
    return static_cast<const CMatrix&>(*this);
}

CMatrix DensityMatrix::get_density_matrix() const {
    return static_cast<const CMatrix&>(*this);
}

DensityMatrix::DensityMatrix(const DensityMatrix& state, CMatrix matrix) : State(state) {
    CMatrix::operator=(std::move(matrix));
}

CMatrix DensityMatrix::evolved_matrix(const QCircuit& circuit) const {
    // Qubits outside the state are refused first, before anything is sized: whatever
    // the qubit, that is the fault, not the unitary's size limit or the simulator.
    const std::vector<std::size_t> used = circuit.qubits();
    const bool outside = std::any_of(used.begin(), used.end(), [&](std::size_t qubit) {
        return std::find(qubits().begin(), qubits().end(), qubit) == qubits().end();
    });
    if (outside) {
        throw std::runtime_error(
            "\nError:\n"
            "\t<Code Pos> DensityMatrix DensityMatrix::update_by_evolve\n"
            "\t<Requstment> circuit's qbits must be in systems's qbits. \n"
            "\t<Problem> Here, some qbits of circuit are in system..\n");
    }
    // Then as building the unitary would refuse it: beyond the unitary's size limit,
    // then for a value that is not finite, then with the simulator's error, and only
    // then for sizes that do not fit.
    const std::uint64_t side = circuit_unitary_dim(circuit);
    require_finite_gates(circuit, "Unitary");
    // The state's qubits above the circuit's stay idle. Only a matrix whose size does
    // not follow its qubit list could fail to widen U; that is the products' mismatch.
    if (side > row_total() || row_total() % side != 0) {
        // Every column of U meets the same gates: the first one fails as any would.
        if (side > 1) run_circuit_on_columns(circuit, Dense::Identity(static_cast<Eigen::Index>(side), 1));
        require_product_sizes(side, row_total());
    }
    Dense evolved = side > 1 ? with_dense([&](const Dense& rho) { return run_circuit_on_columns(circuit, rho, true); })
                             : to_dense();
    CMatrix result = CMatrix::from_elements(std::move(evolved));
    result.set_shape(MatrixShape::Square);
    return result;
}

DensityMatrix& DensityMatrix::update_by_evolve(const QCircuit& circuit) {
    CMatrix::operator=(evolved_matrix(circuit));
    return *this;
}

DensityMatrix DensityMatrix::evolve(const QCircuit& circuit) const {
    return DensityMatrix(*this, evolved_matrix(circuit));
}

}  // namespace Zezira3::StateKit
