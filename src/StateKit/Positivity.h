#pragma once

#include <Eigen/Dense>

#include <optional>

namespace Zezira3::StateKit {

// For a square matrix M: false when an element is not a finite number, or M is not
// Hermitian within 1e-8 relative to its norm (||M - M^dagger||_F <= 1e-8 ||M||_F); else
// whether every eigenvalue of M has real part at least -1e-8 and, with
// `imaginary_within`, imaginary part within 1e-8 of zero, where its Hermitian
// part H decides that: every eigenvalue of M has real part at least the smallest
// eigenvalue of H (a Rayleigh quotient) and imaginary part within ||M - M^dagger||_F / 2,
// and each lies within sqrt(n) ||M - M^dagger||_F / 2 of an eigenvalue of H. None when
// the smallest eigenvalue of H lies within that distance (plus rounding) below -1e-8, or
// the solver fails: then only M's own eigenvalues (the general eigen-solver) can tell.
//
// Cholesky's factorisation decides first, where it can, for a fraction of the cost of
// the eigenvalues and on the crew (TiledCholesky.h): it completes for H + (1e-8 - m) I
// only when every eigenvalue of H is above -1e-8 + m, and fails for
// H + (1e-8 + m + sqrt(n) ||M - M^dagger||_F / 2) I only when one is below -1e-8 - m
// less that distance, both but for a backward error far below the margin m = 5e-9 when
// ||M||_F <= 2 (as a density matrix's is); the eigenvalues then say the same. Only
// between the two, or for a larger M, are the eigenvalues of H taken.
std::optional<bool> hermitian_and_positive(const Eigen::MatrixXcd& m, bool imaginary_within);

}  // namespace Zezira3::StateKit
