#include "StateKit/StateFidelity.h"

#include "StateKit/DenseDecompositions.h"
#include "StateKit/Expectation.h"
#include "StateKit/LargeBuffers.h"
#include "StateKit/Positivity.h"
#include "StateKit/VectorNorm.h"
#include "Utils/ParallelProduct.h"
#include "Utils/SizeLimit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

namespace Zezira3::StateKit {

namespace {

using Complex = std::complex<double>;
using Amplitudes = std::vector<Complex>;
using Rows = std::vector<std::vector<Complex>>;

// The largest side of two mixed states decomposed side by side: the divide-and-conquer
// eigensystem takes about five times the matrix in workspace, 320 MiB at 2048.
constexpr Eigen::Index kSideBySideLargestSide = 2048;

bool all_finite(std::span<const Complex> state) {
    return std::all_of(state.begin(), state.end(), [](const Complex& x) {
        return std::isfinite(x.real()) && std::isfinite(x.imag());
    });
}

// What one pass over two state vectors gathers: their squared norms, their overlap
// conj(y) x, and whether every number is finite.
struct PairSums {
    double norm1 = 0.0, norm2 = 0.0, re = 0.0, im = 0.0;
    bool finite = true;

    PairSums& operator+=(const PairSums& other) {
        norm1 += other.norm1;
        norm2 += other.norm2;
        re += other.re;
        im += other.im;
        finite = finite && other.finite;
        return *this;
    }
};

// Validation refuses values that are not finite; without it they are refused here
// rather than carried into a NaN or infinite fidelity.
void require_finite(bool finite) {
    if (!finite) {
        throw std::invalid_argument(
            "state_fidelity: the states hold values that are not finite numbers.");
    }
}

[[noreturn]] void throw_invalid_density_matrices() {
    throw std::runtime_error("Error: density matrix is invalid");
}

// A power-of-two length with squared norm 1 within 1e-8.
bool state_vector_norm_valid(std::size_t length, double norm) {
    return length != 0 && std::has_single_bit(length) && std::abs(norm - 1.0) <= 1e-8;
}

// The checks of a density matrix of n rows, in their order: at least two rows, every row
// of n numbers (`square`), within the size limit.
void require_density_matrix_shape(std::size_t n, bool square) {
    if (n < 2) throw std::runtime_error("Error: density matrix dimension must be at least 2");
    if (!square) throw std::runtime_error("Error: density matrix must be square");
    check_dense_size(n, n, "state_fidelity density matrix");
}

void require_density_matrix_rows(const Rows& rows) {
    const std::size_t n = rows.size();
    // Every row is checked before the n x n matrix is allocated, so a long list of short
    // rows is refused without first reserving n^2 elements.
    require_density_matrix_shape(
        n, n < 2 || std::all_of(rows.begin(), rows.end(), [n](const auto& row) { return row.size() == n; }));
}

using Dense = Eigen::MatrixXcd;

// Its largest real or imaginary part, finite where a modulus may not be (VectorNorm.h).
double largest_part_of(const Dense& matrix) {
    return largest_part(matrix.data(), static_cast<std::uint64_t>(matrix.size()));
}

// Equal to its adjoint up to the rounding of its largest element. Such a matrix is
// decomposed by the self-adjoint eigen-solver, which stands in for the general
// eigen-solver and the singular value decomposition: for A = sum_k l_k v_k v_k^dagger
// the singular value square root U sqrt(S) V^dagger is sum_k sign(l_k) sqrt|l_k| v_k
// v_k^dagger, and the eigenvalues of A lie within rounding of the l_k.
bool hermitian_up_to_rounding(const Dense& matrix) {
    const double scale = matrix.cwiseAbs().maxCoeff<Eigen::PropagateNaN>();
    // An element that is not finite, or of finite parts whose modulus lies beyond the
    // largest double, would pass for its own rounding, and the eigen-solvers, which divide
    // by that modulus, cannot take the matrix: it goes the general way, whose validation
    // refuses the first and, like the singular values, scales the second first
    // (hermitian_and_positive, _matrix_sqrt).
    if (!std::isfinite(scale)) return false;
    const double asymmetry = (matrix - matrix.adjoint()).cwiseAbs().maxCoeff();
    return asymmetry <= 16 * std::numeric_limits<double>::epsilon() * scale;
}

std::optional<HermitianEigensystem> hermitian_decomposition(const Dense& matrix) {
    if (matrix.rows() != matrix.cols() || !hermitian_up_to_rounding(matrix)) return std::nullopt;
    // Halves first: the sum of two elements beyond half the largest double overflows.
    return hermitian_eigensystem(matrix * 0.5 + matrix.adjoint() * 0.5);
}

// The general eigen-solver's test: every eigenvalue real within 1e-8 and not below -1e-8.
bool eigenvalues_valid(const Dense& matrix) {
    // Eigenvectors are not needed: the eigenvalues come out the same without them.
    const Eigen::ComplexEigenSolver<Dense> solver(matrix, false);
    if (solver.info() != Eigen::Success) return false;
    const auto& eigenvalues = solver.eigenvalues();
    return std::all_of(eigenvalues.begin(), eigenvalues.end(), [](const Complex& value) {
        return value.real() >= -1e-8 && std::abs(value.imag()) <= 1e-8;
    });
}

// Square, of trace 1 within 1e-8.
bool trace_valid(const Dense& matrix) {
    if (matrix.rows() != matrix.cols()) return false;
    double trace = 0.0;
    for (Eigen::Index i = 0; i < matrix.rows(); ++i) trace += matrix(i, i).real();
    return std::abs(trace - 1.0) <= 1e-8;
}

// Trace 1 and Hermitian within 1e-8: the tests before the eigenvalues.
bool trace_and_hermiticity_valid(const Dense& matrix) {
    if (!trace_valid(matrix)) return false;
    // ||rho - rho^dagger||^2 <= (1e-8)^2 min(||rho||^2, ||rho^dagger||^2), Frobenius norms.
    // Squares beyond the largest double (elements of 1e200) would make both sides
    // infinite, and any asymmetry then pass: the elements are then scaled by the power of
    // two that brings the largest part near 1 (so exactly).
    if (!std::isfinite(matrix.squaredNorm())) {
        const double largest = largest_part_of(matrix);
        if (std::isfinite(largest)) {
            const double scale = scale_for(largest);
            return (matrix * scale).isApprox(matrix.adjoint() * scale, 1e-8);
        }
    }
    return matrix.isApprox(matrix.adjoint(), 1e-8);
}

// The eigenvalue test from the Hermitian eigenvalues l_k: the smallest decides unless it
// lies within rounding of the threshold, where the general solver decides as before.
bool eigenvalues_valid(const Dense& matrix, const HermitianEigensystem& hermitian) {
    const double smallest = hermitian.eigenvalues().minCoeff();
    const double band = 1e-12 * std::max(1.0, hermitian.eigenvalues().cwiseAbs().maxCoeff());
    if (std::abs(smallest + 1e-8) <= band) return eigenvalues_valid(matrix);
    return smallest >= -1e-8;
}

// sign(l_k) sqrt|l_k|: the eigenvalues of the square root.
Eigen::VectorXd root_eigenvalues(const HermitianEigensystem& hermitian) {
    return hermitian.eigenvalues().unaryExpr(
        [](double l) { return std::copysign(std::sqrt(std::abs(l)), l); });
}

Dense root_of(const HermitianEigensystem& hermitian) {
    const Dense& v = hermitian.eigenvectors();
    const Dense scaled = v * root_eigenvalues(hermitian).asDiagonal();
    return Kernels::parallel_product(scaled, v.adjoint());
}

// A mixed state's matrix and, when it is Hermitian up to rounding, its eigen-
// decomposition, made once for both the validity test and the square root.
struct MixedState {
    MixedState(const Dense& rho, std::optional<HermitianEigensystem> decomposition)
        : matrix(rho), hermitian(std::move(decomposition)) {}

    bool is_valid() const {
        if (!hermitian) return is_valid_density_matrix(matrix);
        return trace_and_hermiticity_valid(matrix) && eigenvalues_valid(matrix, *hermitian);
    }

    Dense root() const { return hermitian ? root_of(*hermitian) : _matrix_sqrt(matrix); }

    const Dense& matrix;
    std::optional<HermitianEigensystem> hermitian;
};

// Every number finite, in one pass over the rows.
bool rows_finite(const Rows& rows) {
    return std::all_of(rows.begin(), rows.end(), [](const Amplitudes& row) { return all_finite(row); });
}

bool valid_state_vector(std::span<const Complex> state) {
    double norm = 0.0;
    for (const Complex& x : state) norm += std::norm(x);
    return state_vector_norm_valid(state.size(), norm);
}

// After the matrix's own checks: the sizes agree, both are states when validating (the
// dense matrix built only for that), every number is finite; then <psi|rho|psi>.
template <typename Expectation, typename DenseOf, typename Finite>
double pure_mixed_fidelity(std::span<const Complex> psi, std::size_t n, Expectation expectation,
                           DenseOf dense_of, Finite matrix_finite, bool validate) {
    if (psi.size() != n) {
        throw std::runtime_error("Error: state vector and density matrix dimensions do not match");
    }
    if (validate && (!valid_state_vector(psi) || !is_valid_density_matrix(dense_of()))) {
        throw std::runtime_error("Error: state vector or density matrix is invalid");
    }
    // A value that is not finite makes the sum so (0 times infinity included); only then
    // are the inputs examined, so the sum is the one pass over the matrix.
    const Complex value = expectation();
    if (!std::isfinite(value.real()) || !std::isfinite(value.imag())) {
        require_finite(all_finite(psi) && matrix_finite());
    }
    return value.real();
}

double pure_mixed_fidelity(const Amplitudes& psi, const Rows& matrix, bool validate) {
    // The rows are checked as building the matrix checks them.
    require_density_matrix_rows(matrix);
    const auto expectation = [&] {
        return expectation_from_rows(
            psi, [&](std::ptrdiff_t i) { return matrix[static_cast<std::size_t>(i)].data(); });
    };
    return pure_mixed_fidelity(
        psi, matrix.size(), expectation, [&] { return _density_matrix_from_lists(matrix); },
        [&] { return rows_finite(matrix); }, validate);
}

}  // namespace

double state_fidelity(const Amplitudes& state1, const Amplitudes& state2, bool validate) {
    return state_fidelity(std::span<const Complex>(state1), std::span<const Complex>(state2), validate);
}

double state_fidelity(std::span<const Complex> state, const RowMajorBlock& matrix, bool validate) {
    const auto rows = static_cast<std::size_t>(matrix.rows());
    require_density_matrix_shape(rows, static_cast<std::size_t>(matrix.cols()) == rows);
    // A block is one row-major array: one matrix-vector product.
    return pure_mixed_fidelity(
        state, rows, [&] { return row_major_expectation(state, matrix.data(), static_cast<std::size_t>(matrix.outerStride())); },
        [&] { return Dense(matrix); }, [&] { return matrix.allFinite(); }, validate);
}

double state_fidelity(std::span<const Complex> state1, std::span<const Complex> state2, bool validate) {
    if (state1.empty() || state1.size() != state2.size()) {
        throw std::runtime_error("Error: state vector dimensions do not match");
    }
    // One pass gathers what the checks and the overlap need; the checks then fail in
    // their order. A value that is not finite makes its norm so: such a state is invalid.
    const Complex* a = state1.data();
    const Complex* b = state2.data();
    const PairSums sums = Kernels::parallel_sum(
        state1.size(), heavy_threads(state1.size()), [a, b](std::uint64_t begin, std::uint64_t end) {
            PairSums chunk;
            for (std::uint64_t i = begin; i < end; ++i) {
                const Complex x = a[i], y = b[i];
                chunk.norm1 += std::norm(x);
                chunk.norm2 += std::norm(y);
                // conj(y) x
                chunk.re += y.real() * x.real() + y.imag() * x.imag();
                chunk.im += y.real() * x.imag() - y.imag() * x.real();
                chunk.finite = chunk.finite && std::isfinite(x.real()) && std::isfinite(x.imag()) &&
                               std::isfinite(y.real()) && std::isfinite(y.imag());
            }
            return chunk;
        });
    if (validate && (!state_vector_norm_valid(state1.size(), sums.norm1) ||
                     !state_vector_norm_valid(state2.size(), sums.norm2))) {
        throw std::runtime_error("Error: state vector is invalid");
    }
    require_finite(sums.finite);
    return sums.re * sums.re + sums.im * sums.im;
}

double state_fidelity(const Amplitudes& state, const Rows& matrix, bool validate) {
    return pure_mixed_fidelity(state, matrix, validate);
}

double state_fidelity(const Rows& matrix, const Amplitudes& state, bool validate) {
    return pure_mixed_fidelity(state, matrix, validate);
}

double state_fidelity(const Rows& matrix1, const Rows& matrix2, bool validate) {
    if (matrix1.size() != matrix2.size()) {
        throw std::runtime_error("Error: density matrix dimensions do not match");
    }
    const Eigen::MatrixXcd rho1 = _density_matrix_from_lists(matrix1);
    const Eigen::MatrixXcd rho2 = _density_matrix_from_lists(matrix2);
    // No state has squares beyond the largest double (a density matrix's Frobenius norm is
    // about 1 at most): such a matrix, or one holding a value that is not finite, is
    // refused before anything is decomposed. Eigenvalues beyond the largest double left no
    // band to decide within, and the general solver then took the unscaled matrix and ran
    // to its iteration limit (a minute at 512 rows).
    const auto squares_finite = [](const Dense& rho) { return std::isfinite(rho.squaredNorm()); };
    if (validate && !(squares_finite(rho1) && squares_finite(rho2))) throw_invalid_density_matrices();
    // Where each decomposition would run on one thread (a small state, or every processor
    // busy), the two run side by side, up to a size whose workspace taken twice at once
    // costs little.
    std::array<std::optional<HermitianEigensystem>, 2> decompositions;
    const std::array<const Dense*, 2> rhos{&rho1, &rho2};
    const auto n = static_cast<std::uint64_t>(rho1.rows());
    const bool side_by_side = rho1.rows() <= kSideBySideLargestSide && hermitian_eigensystem_threads(rho1.rows()) == 1;
    Kernels::parallel_for(
        2, side_by_side ? std::min(2, Kernels::threads_for(n * n * n, Kernels::kProductWorkPerThread)) : 1,
        [&](std::uint64_t k) { decompositions[k] = hermitian_decomposition(*rhos[k]); }, 1);
    const MixedState state1(rho1, std::move(decompositions[0]));
    const MixedState state2(rho2, std::move(decompositions[1]));
    if (validate && (!state1.is_valid() || !state2.is_valid())) throw_invalid_density_matrices();
    require_finite(rho1.allFinite() && rho2.allFinite());
    // The trace norm of sqrt(rho1) sqrt(rho2) is tr sqrt(sqrt(rho1) rho2 sqrt(rho1)).
    // With both roots V D V^dagger, the unitary factors drop out of the singular
    // values: those of D1 (V1^dagger V2) D2.
    Dense product =
        state1.hermitian && state2.hermitian
            ? Dense(root_eigenvalues(*state1.hermitian).asDiagonal() *
                    Kernels::parallel_product(state1.hermitian->eigenvectors().adjoint(),
                                              state2.hermitian->eigenvectors()) *
                    root_eigenvalues(*state2.hermitian).asDiagonal())
            : Kernels::parallel_product(state1.root(), state2.root());
    const double trace_norm = singular_values(std::move(product)).sum();
    return trace_norm * trace_norm;
}

bool is_valid_state_vector(const Amplitudes& state) {
    return valid_state_vector(state);
}

bool is_valid_density_matrix(const Eigen::MatrixXcd& matrix) {
    if (!trace_valid(matrix)) return false;
    // The Hermitian part decides, except within rounding of -1e-8.
    if (const auto decided = hermitian_and_positive(matrix, true)) return *decided;
    return eigenvalues_valid(matrix);
}

Eigen::MatrixXcd _matrix_sqrt(const Eigen::MatrixXcd& matrix) {
    if (const auto hermitian = hermitian_decomposition(matrix)) {
        return root_of(*hermitian);
    }
    // Divide and conquer: the same decomposition as the one-sided Jacobi method (which it
    // uses itself below 16 x 16), far faster on larger matrices. It divides by the largest
    // modulus, and gives nothing when that lies beyond the largest double: a matrix of such
    // an element of finite parts is decomposed times the power of two s that brings its
    // largest part near 1, sqrt(M) = sqrt(s M) / sqrt(s).
    double scale = 1.0;
    if (!std::isfinite(matrix.cwiseAbs().maxCoeff())) {
        const double largest = largest_part_of(matrix);
        if (std::isfinite(largest)) scale = scale_for(largest);
    }
    const Eigen::BDCSVD<Eigen::MatrixXcd, Eigen::ComputeThinU | Eigen::ComputeThinV> svd(matrix * scale);
    return svd.matrixU() * (svd.singularValues().cwiseSqrt() / std::sqrt(scale)).asDiagonal() *
           svd.matrixV().adjoint();
}

Eigen::MatrixXcd _density_matrix_from_lists(const Rows& rows) {
    const std::size_t n = rows.size();
    require_density_matrix_rows(rows);
    Eigen::MatrixXcd rho(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
    for (std::size_t i = 0; i < n; ++i) {
        rho.row(static_cast<Eigen::Index>(i)) =
            Eigen::Map<const Eigen::RowVectorXcd>(rows[i].data(), static_cast<Eigen::Index>(n));
    }
    return rho;
}

}  // namespace Zezira3::StateKit
