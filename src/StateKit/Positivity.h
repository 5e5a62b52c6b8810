#pragma once

#include <Eigen/Dense>

#include <optional>

namespace Zezira3::StateKit {

// The Hermitian part H = (M + M^dagger) / 2 of a square matrix M, with the norms that
// the validity tests of density matrices read, made in one pass over M.
struct HermitianPart {
    Eigen::MatrixXcd lower;  // H in the lower triangle; the upper triangle is not set
    double norm_squared;     // ||s M||_F^2
    double asymmetry_squared;  // ||s (M - M^dagger)||_F^2
    // s: 1, or the power of two that keeps the squares of elements beyond 1e154 finite.
    double scale = 1.0;

    // ||M - M^dagger||_F <= 1e-8 ||M||_F: Hermitian relative to its size, as validation
    // asks.
    bool hermitian_within_1e8() const;
};

HermitianPart hermitian_part(const Eigen::MatrixXcd& square);

// For a matrix M that passed hermitian_within_1e8(): whether every eigenvalue of M has
// real part at least -1e-8 and, with `imaginary_within`, imaginary part within 1e-8 of
// zero. Decided from the eigenvalues of H alone, where they decide it: every
// eigenvalue of M has real part at least the smallest eigenvalue of H (a Rayleigh
// quotient) and imaginary part within ||M - M^dagger||_F / 2, and each lies within
// sqrt(n) ||M - M^dagger||_F / 2 of an eigenvalue of H. None when the smallest
// eigenvalue of H lies within that distance (plus rounding) below -1e-8, or the solver
// fails: then only M's own eigenvalues (the general eigen-solver) can tell.
std::optional<bool> eigenvalues_decided_by_hermitian_part(HermitianPart&& part,
                                                          bool imaginary_within);

}  // namespace Zezira3::StateKit
