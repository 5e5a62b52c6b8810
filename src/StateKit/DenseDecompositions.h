#pragma once

#include <Eigen/Dense>

#include <optional>
#include <utility>

namespace Zezira3::StateKit {

// Spectra of large dense matrices. Where the library is built with LAPACK (OpenBLAS's),
// matrices of a few hundred rows or more go to its two-stage reduction, which runs on
// the processors free at the call when large (its threads let go when it returns,
// Utils/BlasCalls.h); smaller ones, every matrix without LAPACK, and those whose LAPACK
// call finds no room under a memory cap (Utils/MappingRoom.h), to Eigen's own solvers,
// whose allocations fail with std::bad_alloc. Both give the same values within rounding.

// The eigenvalues, in ascending order, of the Hermitian matrix whose lower triangle
// `lower` holds (the upper triangle is not read; the matrix is consumed), or none when
// the solver does not converge.
std::optional<Eigen::VectorXd> hermitian_eigenvalues(Eigen::MatrixXcd&& lower);

// The eigenvalues (ascending) and orthonormal eigenvectors (the columns, in the same
// order) of a Hermitian matrix.
class HermitianEigensystem {
public:
    HermitianEigensystem(Eigen::VectorXd eigenvalues, Eigen::MatrixXcd eigenvectors)
        : m_eigenvalues(std::move(eigenvalues)), m_eigenvectors(std::move(eigenvectors)) {}
    const Eigen::VectorXd& eigenvalues() const { return m_eigenvalues; }
    const Eigen::MatrixXcd& eigenvectors() const { return m_eigenvectors; }

private:
    Eigen::VectorXd m_eigenvalues;
    Eigen::MatrixXcd m_eigenvectors;
};

// The eigen-decomposition of the Hermitian matrix whose lower triangle `lower` holds (the
// upper triangle is not read; the matrix is consumed), or none when the solver does not
// converge. With LAPACK, large matrices go to its divide-and-conquer solver (zheevd;
// Eigen's should it fail).
std::optional<HermitianEigensystem> hermitian_eigensystem(Eigen::MatrixXcd&& lower);

// The threads hermitian_eigensystem of a side x side matrix would run on if called now.
int hermitian_eigensystem_threads(Eigen::Index side);

// All singular values, in descending order, of a matrix of finite elements. With LAPACK,
// large matrices go to zgesdd (Eigen's divide and conquer should it fail).
Eigen::VectorXd singular_values(Eigen::MatrixXcd matrix);

// The largest singular value of a matrix of finite elements (0 for a matrix without
// elements; infinite where it passes the largest double, as it does wherever an element's
// modulus does). The matrix is first scaled by the power of two that brings its largest
// real or imaginary part near 1. With LAPACK and a smaller side below 512, from its
// singular values alone (zgesdd); otherwise, or where LAPACK has no room for the call
// (Utils/BlasCalls.h), the square root of the largest eigenvalue of its smaller Gram
// matrix (A^dagger A or A A^dagger). None when the solver does not converge.
std::optional<double> spectral_norm(const Eigen::MatrixXcd& matrix);

}  // namespace Zezira3::StateKit
