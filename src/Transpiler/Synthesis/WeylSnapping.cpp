// Each specialisation moves one-qubit rotations between the factors so that K2l becomes
// the identity or a product of two rotations; the global phase takes up the phases of
// the Euler decompositions, and _decompose corrects it for the snap itself.
#include "Transpiler/Synthesis/WeylSnapping.h"

#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Transpiler/MatrixHelpers.h"

#include <cmath>
#include <complex>

namespace Zezira3 {

namespace {

constexpr double quarter_pi = 0.7853981633974483;

// Thin wrappers that give the gate-matrix helpers short local names.
Eigen::Matrix2cd rx(double t) { return _rx_matrix(t); }
Eigen::Matrix2cd ry(double t) { return _ry_matrix(t); }
Eigen::Matrix2cd rz(double t) { return _rz_matrix(t); }

}  // namespace

XYXAngles euler_angles_xyx(const Eigen::Matrix2cd& U) {
    // H U H, written out entry by entry.
    Eigen::Matrix2cd V;
    // Each entry is sum H_ri U_ij H_jc; the 1/2 is the product of the two 1/sqrt 2 factors of H.
    V(0, 0) = (U(0, 0) + U(0, 1) + U(1, 0) + U(1, 1)) / 2.0;
    V(1, 0) = (U(0, 0) + U(0, 1) - U(1, 0) - U(1, 1)) / 2.0;
    V(0, 1) = (U(0, 0) - U(0, 1) + U(1, 0) - U(1, 1)) / 2.0;
    V(1, 1) = (U(0, 0) - U(0, 1) - U(1, 0) + U(1, 1)) / 2.0;
    const ZYZAngles zyz = euler_angles_zyz(V);
    constexpr double two_pi = 6.283185307179586;
    constexpr double pi = 3.141592653589793;
    // Each angle is shifted by -pi after fmod into [0, 2 pi); for example, 0.5 becomes 0.5 - pi =
    // -2.6416. The phase takes up half the total change.
    const double phi = std::fmod(zyz.phi + two_pi, two_pi) - pi;
    const double lambda = std::fmod(zyz.lambda + two_pi, two_pi) - pi;
    return XYXAngles{
        .theta = zyz.theta,
        .phi = phi,
        .lambda = lambda,
        .phase = zyz.phase + (phi + lambda - zyz.phi - zyz.lambda) / 2,
    };
}

double WeylDecomposition::_is_close(double a_, double b_, double c_) const {
    const double da = a - a_, db = b - b_, dc = c - c_;
    // The magnitude of these two parts is the trace of Ud(a, b, c) against Ud(a', b', c'), which
    // is 4 when the shifts are zero.
    const double re = 4 * std::cos(db) * std::cos(da) * std::cos(dc);
    const double im = 4 * std::sin(db) * std::sin(da) * std::sin(dc);
    const double h = std::hypot(re, im);
    // (|Tr|^2 + 4)/20 is the average gate fidelity for dimension 4; identical points give (16 +
    // 4)/20 = 1.
    const double fidelity = (h * h + 4) / 20;
    // A NaN makes the comparison false, which yields 0.0.
    return fidelity >= 0.999999999 ? 1.0 : 0.0;
}

double WeylDecomposition::_closest_equal_abc(double a, double b, double c) {
    // The correction term vanishes when any coordinate equals the mean; for example, (0.3, 0.3,
    // 0.3) returns 0.3.
    const double m = (a + b + c) / 3;
    return m + (a - m) * (b - m) * (c - m) *
                   ((b - c) * (b - c) * (c - a) * (c - a) + (a - b) * (a - b) + 6) / 18;
}

void WeylDecomposition::_specialize() {
    // The order of these tests matters: the first match wins, so zero outranks every other class
    // and each corner outranks the lines through it.
    if (_is_close(0, 0, 0) == 1.0) {
        _specialize_zero();
    } else if (_is_close(quarter_pi, quarter_pi, quarter_pi) == 1.0 ||
               _is_close(quarter_pi, quarter_pi, -quarter_pi) == 1.0) {
        _specialize_swap_class();
    } else if (const double p = _closest_equal_abc(a, b, c); _is_close(p, p, p) == 1.0) {
        _specialize_equal_abc();
    } else if (const double q = _closest_equal_abc(a, b, -c); _is_close(q, q, -q) == 1.0) {
        _specialize_equal_ab_neg_c();
    } else if (_is_close(a, 0, 0) == 1.0) {
        _specialize_a_only();
    } else if (_is_close(quarter_pi, quarter_pi, c) == 1.0) {
        _specialize_quarter_ab();
    } else if (_is_close((a + b) / 2, (a + b) / 2, c) == 1.0) {
        _specialize_a_eq_b();
    } else if (_is_close(a, (b + c) / 2, (b + c) / 2) == 1.0) {
        _specialize_b_eq_c();
    } else if (_is_close(a, (b - c) / 2, (c - b) / 2) == 1.0) {
        _specialize_b_eq_neg_c();
    }
}

void WeylDecomposition::_specialize_zero() {
    a = b = c = 0;
    K1l = K1l * K2l;
    K1r = K1r * K2r;
    K2l.setIdentity();
    K2r.setIdentity();
}

void WeylDecomposition::_specialize_swap_class() {
    if (c > 0) {
        // At the SWAP corner the factors of K2 cross qubits, so K2r joins K1l and K2l joins K1r.
        K1l = K1l * K2r;
        K1r = K1r * K2l;
    } else {
        flipped = true;
        // For c <= 0, iZ factors and a pi/2 phase account for the sign. flipped tells _decompose
        // to use the reflected phase correction.
        K1l = K1l * ipauli_z * K2r;
        K1r = K1r * ipauli_z * K2l;
        global_phase += 1.5707963267948966;
    }
    a = b = c = quarter_pi;
    K2l.setIdentity();
    K2r.setIdentity();
}

void WeylDecomposition::_specialize_equal_abc() {
    const double p = _closest_equal_abc(a, b, c);
    a = b = c = p;
    // Ud(p, p, p) commutes with K (x) K for any K, so K2l (x) K2l is moved through it and K2r
    // keeps the remainder K2l^dagger K2r.
    K1l = K1l * K2l;
    K1r = K1r * K2l;
    K2r = K2l.adjoint() * K2r;
    K2l.setIdentity();
}

void WeylDecomposition::_specialize_equal_ab_neg_c() {
    const double q = _closest_equal_abc(a, b, -c);
    a = b = q;
    c = -q;
    K1l = K1l * K2l;
    // This is the same pull-through, with the right copy conjugated by iZ to match the negative c.
    K1r = K1r * ipauli_z * K2l * ipauli_z;
    K2r = ipauli_z * K2l.adjoint() * ipauli_z * K2r;
    K2l.setIdentity();
}

void WeylDecomposition::_specialize_a_only() {
    b = c = 0;
    const XYXAngles L = euler_angles_xyx(K2l);
    const XYXAngles R = euler_angles_xyx(K2r);
    // The outer rx(phi) of each factor passes through Ud(a, 0, 0) into K1, which leaves K2 in the
    // form RY RX.
    K1l = K1l * rx(L.phi);
    K1r = K1r * rx(R.phi);
    K2l = ry(L.theta) * rx(L.lambda);
    K2r = ry(R.theta) * rx(R.lambda);
    global_phase += L.phase + R.phase;
}

void WeylDecomposition::_specialize_quarter_ab() {
    a = b = quarter_pi;
    const ZYZAngles L = euler_angles_zyz(K2l);
    const ZYZAngles R = euler_angles_zyz(K2r);
    // The rotations cross over: the left qubit's phi goes to K1r, the right one's to K1l.
    K1r = K1r * rz(L.phi);
    K1l = K1l * rz(R.phi);
    K2l = ry(L.theta) * rz(L.lambda);
    K2r = ry(R.theta) * rz(R.lambda);
    global_phase += L.phase + R.phase;
}

void WeylDecomposition::_specialize_a_eq_b() {
    // The shared phi of K2l is pulled through both qubits; rz(-phi) on K2r compensates on the
    // right.
    a = b = (a + b) / 2;
    const ZYZAngles L = euler_angles_zyz(K2l);
    K1l = K1l * rz(L.phi);
    K1r = K1r * rz(L.phi);
    K2l = ry(L.theta) * rz(L.lambda);
    K2r = rz(-L.phi) * K2r;
    global_phase += L.phase;
}

void WeylDecomposition::_specialize_b_eq_c() {
    // This is the X-axis counterpart of _specialize_a_eq_b, averaging b and c.
    b = c = (b + c) / 2;
    const XYXAngles L = euler_angles_xyx(K2l);
    K1l = K1l * rx(L.phi);
    K1r = K1r * rx(L.phi);
    K2l = ry(L.theta) * rx(L.lambda);
    K2r = rx(-L.phi) * K2r;
    global_phase += L.phase;
}

void WeylDecomposition::_specialize_b_eq_neg_c() {
    // c is computed from the new b; for example, b = 0.3 and c = -0.3 stay at 0.3 and -0.3.
    b = (b - c) / 2;
    c = -b;
    const XYXAngles L = euler_angles_xyx(K2l);
    K1l = K1l * rx(L.phi);
    // Conjugating by iZ reverses the sign of the X rotation on the right qubit, matching c = -b.
    K1r = K1r * ipauli_z * rx(L.phi) * ipauli_z;
    K2l = ry(L.theta) * rx(L.lambda);
    K2r = ipauli_z * rx(-L.phi) * ipauli_z * K2r;
    global_phase += L.phase;
}

}  // namespace Zezira3
