#pragma once

// Splitting a two-qubit tensor product into its one-qubit factors.
#include <Eigen/Dense>

namespace Zezira3 {

// U = e^{i phase} (L (x) R), L on the more significant bit of the 4x4 index, with
// det L = det R = 1. Usable with structured bindings: auto [L, R, phase] = ...
struct TwoQubitProduct {
    Eigen::Matrix2cd L;
    Eigen::Matrix2cd R;
    double phase;
};

// The factors of a 4x4 unitary that is a tensor product up to a global phase. R is read
// from the upper-left 2x2 block, or the lower-left one when that block is near singular;
// the split is refused with std::runtime_error:
//   "decompose_two_qubit_product_gate: unable to decompose: detR < 0.1"  (both blocks
//       have |det| < 0.1),
//   "decompose_two_qubit_product_gate: unable to decompose: detL < 0.9",
//   "decompose_two_qubit_product_gate: decomposition failed: deviation too large"  (when
//       |tr((L (x) R)^dagger U)| differs from 4 by more than 1e-8).
// The tests are strict in the direction shown, so a NaN passes them all.
TwoQubitProduct decompose_two_qubit_product_gate(const Eigen::Matrix4cd& U);

}  // namespace Zezira3
