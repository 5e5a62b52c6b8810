#pragma once

#include <Eigen/Dense>

#include <complex>
#include <span>
#include <vector>

namespace Zezira3::StateKit {

// Fidelity between two quantum states given as plain containers: a pure state as its
// amplitudes, a mixed state as the rows of its density matrix. With `validate` both
// inputs are first checked to be states. Failures throw std::runtime_error with the
// texts "Error: ..."; inputs holding values that are not finite numbers are refused
// with std::invalid_argument.

// |<state2|state1>|^2.
double state_fidelity(const std::vector<std::complex<double>>& state1,
                      const std::vector<std::complex<double>>& state2, bool validate);
// <psi|rho|psi>, real part.
double state_fidelity(const std::vector<std::complex<double>>& state,
                      const std::vector<std::vector<std::complex<double>>>& matrix,
                      bool validate);
double state_fidelity(const std::vector<std::vector<std::complex<double>>>& matrix,
                      const std::vector<std::complex<double>>& state, bool validate);
// (tr sqrt(sqrt(rho1) rho2 sqrt(rho1)))^2, as the squared sum of the singular values of
// sqrt(rho1) sqrt(rho2).
double state_fidelity(const std::vector<std::vector<std::complex<double>>>& matrix1,
                      const std::vector<std::vector<std::complex<double>>>& matrix2,
                      bool validate);

// The same two pairings from amplitudes and a density matrix read in place: the matrix
// as one row-major block (rows x cols, checked as the rows are: at least 2 rows, square),
// with the same checks, texts and order as the overloads above.
using RowMajorBlock = Eigen::Ref<const Eigen::Matrix<std::complex<double>, Eigen::Dynamic,
                                                     Eigen::Dynamic, Eigen::RowMajor>>;
double state_fidelity(std::span<const std::complex<double>> state1,
                      std::span<const std::complex<double>> state2, bool validate);
double state_fidelity(std::span<const std::complex<double>> state, const RowMajorBlock& matrix,
                      bool validate);

// Not empty, of power-of-two length, and of norm 1 within 1e-8 (in the squared norm).
bool is_valid_state_vector(const std::vector<std::complex<double>>& state);
// Trace 1 within 1e-8, Hermitian to a relative 1e-8, and every eigenvalue real within
// 1e-8 and not below -1e-8.
bool is_valid_density_matrix(const Eigen::MatrixXcd& matrix);
// U sqrt(S) V^dagger from the singular value decomposition M = U S V^dagger: the
// positive square root of a density matrix.
Eigen::MatrixXcd _matrix_sqrt(const Eigen::MatrixXcd& matrix);
// The n x n matrix of n rows of n elements each (n >= 2).
Eigen::MatrixXcd _density_matrix_from_lists(
    const std::vector<std::vector<std::complex<double>>>& rows);

}  // namespace Zezira3::StateKit
