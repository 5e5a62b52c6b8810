/*
 * Splits a 4x4 tensor product into determinant-one 2x2 factors: R comes from a left 2x2 block
 * scaled to determinant 1, L is contracted out of U with R^dagger and scaled likewise, half the
 * argument of det L becomes the phase, and a trace overlap of the rebuilt product with U is the
 * final check.
 */
#include "Transpiler/Synthesis/TwoQubitProductSplit.h"

#include "Transpiler/MatrixHelpers.h"

#include <cmath>
#include <complex>
#include <stdexcept>

namespace Zezira3 {
namespace {

std::complex<double> det2(const Eigen::Matrix2cd& m) {
    return m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
}

}  // namespace

TwoQubitProduct decompose_two_qubit_product_gate(const Eigen::Matrix4cd& U) {
    Eigen::Matrix2cd R = U.block<2, 2>(0, 0);
    std::complex<double> det_r = det2(R);
    // For a product the two left blocks are L(0,0) R and L(1,0) R up to phase, with |det| equal to
    // |L(0,0)|^2 and |L(1,0)|^2, which sum to 1, so at least one is 0.5 or more.
    if (std::abs(det_r) < 0.1) {
        R = U.block<2, 2>(2, 0);
        det_r = det2(R);
        if (std::abs(det_r) < 0.1) {
            throw std::runtime_error(
                "decompose_two_qubit_product_gate: unable to decompose: detR < 0.1");
        }
    }
    R /= std::sqrt(det_r);

    // L = rows and columns 0 and 2 of U (I (x) R^dagger); only those entries are formed.
    const Eigen::Matrix2cd R_adjoint = R.adjoint();
    Eigen::Matrix2cd L;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            L(i, j) = U(2 * i, 2 * j) * R_adjoint(0, 0) + U(2 * i, 2 * j + 1) * R_adjoint(1, 0);
        }
    }
    const std::complex<double> det_l = det2(L);
    if (std::abs(det_l) < 0.9) {
        throw std::runtime_error("decompose_two_qubit_product_gate: unable to decompose: detL < 0.9");
    }
    const double phase = 0.5 * std::atan2(det_l.imag(), det_l.real());
    L /= std::sqrt(det_l);

    const std::complex<double> trace = kron_2x2(L, R).conjugate().cwiseProduct(U).sum();
    if (std::abs(std::abs(trace) - 4.0) > 1e-8) {
        throw std::runtime_error(
            "decompose_two_qubit_product_gate: decomposition failed: deviation too large");
    }
    return {L, R, phase};
}

}  // namespace Zezira3
