#pragma once

#include <Eigen/Dense>

#include <optional>

namespace Zezira3::StateKit {

// Spectra of large dense matrices. Where the library is built with LAPACK (LAPACKE over
// OpenBLAS), matrices of a few hundred rows or more go to its two-stage reduction, which
// runs on all cores; smaller ones, and every matrix without LAPACK, to Eigen's own
// solvers. Both give the same values within rounding.

// The eigenvalues, in ascending order, of the Hermitian matrix whose lower triangle
// `lower` holds (the upper triangle is not read; the matrix is consumed), or none when
// the solver does not converge.
std::optional<Eigen::VectorXd> hermitian_eigenvalues(Eigen::MatrixXcd&& lower);

// The largest singular value of a matrix of finite elements (0 for a matrix without
// elements). With LAPACK and a smaller side below 512, from its singular values alone
// (zgesdd); otherwise the square root of the largest eigenvalue of its smaller Gram matrix
// (A^dagger A or A A^dagger), the matrix first scaled by a power of two so that the Gram
// matrix neither overflows nor underflows. None when the solver does not converge.
std::optional<double> spectral_norm(const Eigen::MatrixXcd& matrix);

}  // namespace Zezira3::StateKit
