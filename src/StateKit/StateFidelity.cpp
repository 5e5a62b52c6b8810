#include "StateKit/StateFidelity.h"

#include "Utils/SizeLimit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

namespace Zezira3::StateKit {

namespace {

using Complex = std::complex<double>;
using Amplitudes = std::vector<Complex>;
using Rows = std::vector<std::vector<Complex>>;

bool all_finite(const Amplitudes& state) {
    return std::all_of(state.begin(), state.end(), [](const Complex& x) {
        return std::isfinite(x.real()) && std::isfinite(x.imag());
    });
}

// Validation refuses values that are not finite; without it they are refused here
// rather than carried into a NaN or infinite fidelity.
void require_finite(bool finite) {
    if (!finite) {
        throw std::invalid_argument(
            "state_fidelity: the states hold values that are not finite numbers.");
    }
}

double pure_mixed_fidelity(const Amplitudes& psi, const Rows& matrix, bool validate) {
    const Eigen::MatrixXcd rho = _density_matrix_from_lists(matrix);
    if (psi.size() != static_cast<std::size_t>(rho.rows())) {
        throw std::runtime_error("Error: state vector and density matrix dimensions do not match");
    }
    if (validate && (!is_valid_state_vector(psi) || !is_valid_density_matrix(rho))) {
        throw std::runtime_error("Error: state vector or density matrix is invalid");
    }
    require_finite(all_finite(psi) && rho.allFinite());
    Complex sum(0.0, 0.0);
    for (Eigen::Index i = 0; i < rho.rows(); ++i) {
        for (Eigen::Index j = 0; j < rho.cols(); ++j) {
            sum += std::conj(psi[static_cast<std::size_t>(i)]) * rho(i, j) *
                   psi[static_cast<std::size_t>(j)];
        }
    }
    return sum.real();
}

}  // namespace

double state_fidelity(const Amplitudes& state1, const Amplitudes& state2, bool validate) {
    if (state1.empty() || state1.size() != state2.size()) {
        throw std::runtime_error("Error: state vector dimensions do not match");
    }
    if (validate && (!is_valid_state_vector(state1) || !is_valid_state_vector(state2))) {
        throw std::runtime_error("Error: state vector is invalid");
    }
    require_finite(all_finite(state1) && all_finite(state2));
    Complex overlap(0.0, 0.0);
    for (std::size_t i = 0; i < state1.size(); ++i) overlap += std::conj(state2[i]) * state1[i];
    return overlap.real() * overlap.real() + overlap.imag() * overlap.imag();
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
    if (validate && (!is_valid_density_matrix(rho1) || !is_valid_density_matrix(rho2))) {
        throw std::runtime_error("Error: density matrix is invalid");
    }
    require_finite(rho1.allFinite() && rho2.allFinite());
    const Eigen::MatrixXcd product = _matrix_sqrt(rho1) * _matrix_sqrt(rho2);
    // The trace norm of sqrt(rho1) sqrt(rho2) is tr sqrt(sqrt(rho1) rho2 sqrt(rho1)).
    const double trace_norm = Eigen::BDCSVD<Eigen::MatrixXcd>(product).singularValues().sum();
    return trace_norm * trace_norm;
}

bool is_valid_state_vector(const Amplitudes& state) {
    if (state.empty() || !std::has_single_bit(state.size())) return false;
    double norm = 0.0;
    for (const Complex& x : state) norm += std::norm(x);
    return std::abs(norm - 1.0) <= 1e-8;
}

bool is_valid_density_matrix(const Eigen::MatrixXcd& matrix) {
    if (matrix.rows() != matrix.cols()) return false;
    double trace = 0.0;
    for (Eigen::Index i = 0; i < matrix.rows(); ++i) trace += matrix(i, i).real();
    if (!(std::abs(trace - 1.0) <= 1e-8)) return false;
    // ||rho - rho^dagger||^2 <= (1e-8)^2 min(||rho||^2, ||rho^dagger||^2), Frobenius norms.
    if (!matrix.isApprox(matrix.adjoint(), 1e-8)) return false;
    // Eigenvectors are not needed: the eigenvalues come out the same without them.
    const Eigen::ComplexEigenSolver<Eigen::MatrixXcd> solver(matrix, false);
    if (solver.info() != Eigen::Success) return false;
    const auto& eigenvalues = solver.eigenvalues();
    return std::all_of(eigenvalues.begin(), eigenvalues.end(), [](const Complex& value) {
        return value.real() >= -1e-8 && std::abs(value.imag()) <= 1e-8;
    });
}

Eigen::MatrixXcd _matrix_sqrt(const Eigen::MatrixXcd& matrix) {
    // Divide and conquer: the same decomposition as the one-sided Jacobi method (which it
    // uses itself below 16 x 16), far faster on larger matrices.
    const Eigen::BDCSVD<Eigen::MatrixXcd, Eigen::ComputeThinU | Eigen::ComputeThinV> svd(matrix);
    return svd.matrixU() * svd.singularValues().cwiseSqrt().asDiagonal() *
           svd.matrixV().adjoint();
}

Eigen::MatrixXcd _density_matrix_from_lists(const Rows& rows) {
    const std::size_t n = rows.size();
    if (n < 2) throw std::runtime_error("Error: density matrix dimension must be at least 2");
    // Every row is checked before the n x n matrix is allocated, so a long list of short
    // rows is refused without first reserving n^2 elements.
    for (const auto& row : rows) {
        if (row.size() != n) throw std::runtime_error("Error: density matrix must be square");
    }
    check_dense_size(n, n, "state_fidelity density matrix");
    Eigen::MatrixXcd rho(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
    for (std::size_t i = 0; i < n; ++i) {
        rho.row(static_cast<Eigen::Index>(i)) =
            Eigen::Map<const Eigen::RowVectorXcd>(rows[i].data(), static_cast<Eigen::Index>(n));
    }
    return rho;
}

}  // namespace Zezira3::StateKit
