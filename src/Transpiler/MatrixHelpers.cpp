/*
 * Helpers for small dense matrices: a phase-blind comparison by normalised overlap, a 2x2
 * Kronecker product, a Z-Y-Z Euler decomposition, and the building of a U3 gate from a 2x2
 * unitary. The functions do not share state, and the gate comes from the global
 * gate_implementation.
 */
#include "Transpiler/MatrixHelpers.h"

#include <cmath>
#include <complex>
#include <stdexcept>

namespace Zezira3 {

bool is_equal_up_to_phase(const Eigen::MatrixXcd& A, const Eigen::MatrixXcd& B, double tol) {
    if (A.rows() != B.rows() || A.cols() != B.cols()) {
        throw std::invalid_argument("Matrices A and B must have the same dimensions.");
    }
    // The Frobenius inner product of A and B. When B = e^{i phi} A with A unitary, it equals e^{i
    // phi} times the row count. For a 2x2 identity against its negative, overlap = -2, and |1 -
    // 2/2| = 0 passes any positive tol.
    std::complex<double> overlap = 0.0;
    for (Eigen::Index j = 0; j < A.cols(); ++j) {
        for (Eigen::Index i = 0; i < A.rows(); ++i) overlap += std::conj(A(i, j)) * B(i, j);
    }
    return tol > std::abs(1.0 - std::abs(overlap) / static_cast<double>(A.rows()));
}

bool is_identity_up_to_phase(const Eigen::Matrix2cd& m, double tol) {
    // The overlap with the identity is the trace: the off-diagonal terms add exact zeros.
    return m.allFinite() && tol > std::abs(1.0 - std::abs(m(0, 0) + m(1, 1)) / 2.0);
}

Eigen::Matrix4cd kron_2x2(const Eigen::Matrix2cd& X, const Eigen::Matrix2cd& Y) {
    Eigen::Matrix4cd out;
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) out.block<2, 2>(2 * a, 2 * b) = X(a, b) * Y;
    }
    return out;
}

ZYZAngles euler_angles_zyz(const Eigen::Matrix2cd& m) {
    // For a unitary the determinant is e^{2i phase}, so half of its argument gives the global
    // phase.
    const double d = std::arg(m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0));
    const double arg10 = std::arg(m(1, 0));
    const double arg11 = std::arg(m(1, 1));
    return ZYZAngles{
        .theta = 2.0 * std::atan2(std::abs(m(1, 0)), std::abs(m(0, 0))),
        .phi = arg10 + arg11 - d,
        .lambda = arg11 - arg10,
        .phase = d / 2.0,
    };
}

QGate make_u3_from_unitary(std::size_t qubit, const Eigen::Matrix2cd& U) {
    const std::complex<double> det = U(0, 0) * U(1, 1) - U(1, 0) * U(0, 1);
    // s is det^{-1/2}, so V has determinant 1. For U = i·I: det = -1, arg = pi, s = e^{-i pi/2} =
    // -i, and V = I.
    const std::complex<double> s = std::polar(1.0 / std::sqrt(std::abs(det)), -std::arg(det) / 2.0);
    const Eigen::Matrix2cd V = s * U;
    const double theta = 2.0 * std::atan2(std::abs(V(1, 0)), std::abs(V(0, 0)));
    const double phi = std::arg(V(1, 1)) + std::arg(V(1, 0));
    const double lambda = std::arg(V(1, 1)) - std::arg(V(1, 0));
    return gate_implementation.implement(GateType::U3, {qubit}, {}, {theta, phi, lambda});
}

}  // namespace Zezira3
