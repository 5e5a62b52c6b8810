#pragma once

// Small matrix functions shared by the synthesis, the resynthesis of two-qubit blocks and
// the translation into basic gates.
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <Eigen/Dense>

#include <complex>
#include <cstddef>

namespace Zezira3 {

// The 2x2 matrix [[m00, m01], [m10, m11]].
inline Eigen::Matrix2cd matrix2(std::complex<double> m00, std::complex<double> m01, std::complex<double> m10,
                                std::complex<double> m11) {
    Eigen::Matrix2cd m;
    m << m00, m01, m10, m11;
    return m;
}

// True when B = e^{i phi} A within `tol`, judged as tol > |1 - |sum conj(A_ij) B_ij| / rows|
// (strict; the division is by the row count, so the test suits unitaries). Matrices of
// other shapes: std::invalid_argument "Matrices A and B must have the same dimensions.".
bool is_equal_up_to_phase(const Eigen::MatrixXcd& A, const Eigen::MatrixXcd& B, double tol);

// Whether the 2x2 matrix is the identity times a unit scalar within `tol`: the answer of
// is_equal_up_to_phase(identity, m, tol) (false when an entry is not finite), without
// building dynamic matrices.
bool is_identity_up_to_phase(const Eigen::Matrix2cd& m, double tol);

// X (x) Y with the left factor on the more significant bit: entry (2a + i, 2b + j) is
// X(a, b) Y(i, j).
Eigen::Matrix4cd kron_2x2(const Eigen::Matrix2cd& X, const Eigen::Matrix2cd& Y);

// m = e^{i phase} RZ(phi) RY(theta) RZ(lambda).
struct ZYZAngles {
    double theta;
    double phi;
    double lambda;
    double phase;
};

// The Z-Y-Z Euler angles of a 2x2 unitary; every arg is atan2(imaginary, real), so the
// angles are not reduced into any range.
ZYZAngles euler_angles_zyz(const Eigen::Matrix2cd& m);

// The unitary nearest to the square matrix M in the spectral and Frobenius norms: its
// polar factor W V^dagger, from the singular value decomposition M = W Sigma V^dagger.
// It lies max |sigma_i - 1| from M, M's own distance from unitarity. The synthesis
// entries accept matrices within 1e-6 of unitary but their constructions need unitary
// input to rounding, so they work on this factor. A matrix already unitary to rounding
// (every entry of M^dagger M - I within 1e-14) comes back as it is, so exact input keeps
// its exact result. Fixed-size matrices stay fixed-size.
template <typename Derived>
typename Derived::PlainObject closest_unitary(const Eigen::MatrixBase<Derived>& M) {
    using Plain = typename Derived::PlainObject;
    const Plain m = M;
    if (((m.adjoint() * m - Plain::Identity(m.rows(), m.cols())).cwiseAbs().array() <= 1e-14).all()) return m;
    const Eigen::BDCSVD<Plain, Eigen::ComputeFullU | Eigen::ComputeFullV> svd(m);
    return svd.matrixU() * svd.matrixV().adjoint();
}

// A U3 gate on `qubit` whose matrix equals U up to a global phase (U scaled to
// determinant 1 on the principal branch first; angles not reduced).
QGate make_u3_from_unitary(std::size_t qubit, const Eigen::Matrix2cd& U);

}  // namespace Zezira3
