#pragma once

// Tensor-product structure of 4x4 two-qubit matrices. Basis order: index 2 b_hi + b_lo,
// so in A (x) B the left factor A acts on the more significant (higher) qubit.

#include <Eigen/Dense>

namespace Zezira3 {

// True when exactly one singular value of the realigned matrix R(2i + j, 2a + b) =
// U(2a + i, 2b + j) exceeds 1e-6, i.e. U is A (x) B up to that tolerance.
bool is_two_qubit_product(const Eigen::Matrix4cd& U);

struct TwoQubitFactors {
    // On the more significant qubit.
    Eigen::Matrix2cd A;
    // On the less significant qubit; determinant 1.
    Eigen::Matrix2cd B;
};

// A and B with U = A (x) B for a product U: B is the first non-negligible 2x2 block of U
// (X_00, else X_01) scaled to determinant 1, and A(a, b) = +-sqrt(det X_ab), the sign
// chosen as the one that leaves the smaller residual |X_ab - A(a, b) B|. For a
// near-product the factors are the nearby product; the caller checks how near.
TwoQubitFactors split_two_qubit_product(const Eigen::Matrix4cd& U);

}  // namespace Zezira3
