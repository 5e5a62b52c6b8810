/*
 * Computes the Weyl-chamber canonical form of a 4x4 unitary. The constructors call _decompose,
 * which scales the input to determinant 1 and moves it into the magic basis. It then diagonalises
 * the symmetric Up^T Up with a real orthogonal P through _diagonalize, which retries
 * _diagonalize_attempt with different real mixes. The coordinates come from the eigenvalue phases;
 * the outer factors are split into one-qubit pairs and the angles are folded with Pauli factors.
 * Finally _specialize snaps to a special point and the global phase is corrected for that snap.
 */
#include "Transpiler/Synthesis/WeylDecomposition.h"

#include "Transpiler/MatrixHelpers.h"
#include "Transpiler/Synthesis/TwoQubitProductSplit.h"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

namespace Zezira3 {

using C = std::complex<double>;

namespace {

constexpr double pi = std::numbers::pi;
constexpr double half_pi = pi / 2;
constexpr double quarter_pi = pi / 4;
constexpr double three_half_pi = 4.71238898038469;

Eigen::Matrix4cd make_magic_basis() {
    const C i(0, 1);
    Eigen::Matrix4cd B;
    B << 1, i, 0, 0,
         0, 0, i, 1,
         0, 0, i, -1,
         1, -i, 0, 0;
    return B;
}

const Eigen::Matrix4cd& magic_basis_constant() {
    // Built on the first call only; the language serialises that first initialisation, so
    // concurrent decompositions share one copy.
    static const Eigen::Matrix4cd B = make_magic_basis();
    return B;
}

const Eigen::Matrix4cd& magic_basis_half_adjoint_constant() {
    // The rows of B are orthogonal with squared norm 2, so B B^dagger = 2I and this half adjoint
    // is the inverse of B.
    static const Eigen::Matrix4cd half_adjoint = 0.5 * make_magic_basis().adjoint();
    return half_adjoint;
}

}  // namespace

const Eigen::Matrix2cd ipauli_x = matrix2(0, C(0, 1), C(0, 1), 0);
const Eigen::Matrix2cd ipauli_y = matrix2(0, 1, -1, 0);
const Eigen::Matrix2cd ipauli_z = matrix2(C(0, 1), 0, 0, C(0, -1));

// Example: fmod(-1, 4) is -1, which becomes 3; fmod(-0.0, 4) is -0.0, which is not below zero and
// is returned unchanged.
double fmod_positive(double x, double m) {
    const double r = std::fmod(x, m);
    return r < 0 ? r + m : r;
}

Eigen::Matrix4cd magic_basis_transform(const Eigen::Matrix4cd& U, bool to_magic) {
    const Eigen::Matrix4cd& B = magic_basis_constant();
    const Eigen::Matrix4cd& half_adjoint = magic_basis_half_adjoint_constant();
    // Because half_adjoint is B's inverse, the two directions undo each other.
    return to_magic ? Eigen::Matrix4cd(half_adjoint * U * B) : Eigen::Matrix4cd(B * U * half_adjoint);
}

WeylDecomposition::WeylDecomposition()
    : magic_basis(magic_basis_constant()), magic_basis_half_adjoint(magic_basis_half_adjoint_constant()) {}

WeylDecomposition::WeylDecomposition(const Eigen::Matrix4cd& unitary, double tolerance)
    : WeylDecomposition() {
    _decompose(unitary, tolerance);
}

WeylDecomposition::WeylDecomposition(const Eigen::MatrixXcd& unitary, double tolerance)
    : WeylDecomposition() {
    // The size is checked before the conversion to a fixed 4x4 matrix.
    if (unitary.rows() != 4 || unitary.cols() != 4) {
        throw std::invalid_argument("Expected a 4x4 matrix for target.");
    }
    _decompose(Eigen::Matrix4cd(unitary), tolerance);
}

bool WeylDecomposition::_diagonalize_attempt(const Eigen::Matrix4cd& M2, double x, double y,
                                             Eigen::Matrix4cd& P, Eigen::Vector4cd& D) {
    // The eigenvectors of this real symmetric mix are real and orthonormal. They diagonalise M2
    // only if they also diagonalise the part the mix hides, which the reconstruction test below
    // decides.
    const Eigen::Matrix4d S = x * M2.real() + y * M2.imag();
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> solver(S, Eigen::ComputeEigenvectors);
    if (solver.info() != Eigen::Success) return false;
    const Eigen::Matrix4cd candidate = solver.eigenvectors().cast<C>();
    const Eigen::Matrix4cd projected = candidate.transpose() * M2;
    Eigen::Vector4cd diagonal;
    // D_j = P_j^T M2 P_j, taken as row j of P^T M2 times column j of P.
    for (int j = 0; j < 4; ++j) diagonal(j) = projected.row(j) * candidate.col(j);
    const Eigen::Matrix4cd rebuilt = candidate * diagonal.asDiagonal() * candidate.transpose();
    // The error bound is relative to |M2|, with a floor of 1 so that tiny matrices are judged
    // absolutely.
    if ((rebuilt - M2).norm() > 1e-10 * std::max(M2.norm(), 1.0)) return false;
    P = candidate;
    D = diagonal;
    return true;
}

std::pair<Eigen::Matrix4cd, Eigen::Vector4cd> WeylDecomposition::_diagonalize(const Eigen::Matrix4cd& M2) {
    Eigen::Matrix4cd P;
    Eigen::Vector4cd D;
    // One fixed mix is tried first, then 32 golden-angle mixes: 33 attempts in all.
    if (_diagonalize_attempt(M2, 1.2602066112249388, 0.22317849046722027, P, D)) return {P, D};
    // Further mixes of the real and imaginary parts at golden-angle steps around the circle,
    // so that degenerate eigenvalues of one mix are split by another.
    constexpr double golden_angle = 2.3999632297286535;
    for (int i = 1; i <= 32; ++i) {
        const double t = i * golden_angle;
        if (_diagonalize_attempt(M2, std::cos(t), std::sin(t), P, D)) return {P, D};
    }
    // Reached when every mix fails to rebuild M2, for example when M2 is not symmetric.
    throw std::runtime_error("Eigen decomposition reconstruction failed!");
}

void WeylDecomposition::_decompose(const Eigen::Matrix4cd& unitary, double /*tolerance*/) {
    const C det = unitary.determinant();
    const double det_arg = std::atan2(det.imag(), det.real());
    const Eigen::Matrix4cd U = unitary * std::exp(-0.25 * C(std::log(std::abs(det)), det_arg));
    global_phase = det_arg * 0.25;

    const Eigen::Matrix4cd Up = magic_basis_transform(U, true);
    // Up^T Up is complex symmetric, which is the form _diagonalize requires.
    const Eigen::Matrix4cd M2 = Up.transpose() * Up;
    auto [P, D] = _diagonalize(M2);

    std::array<double, 4> delta;
    // Each delta_j is minus half the eigenvalue phase; the fourth is chosen so that the four sum
    // to zero.
    for (int j = 0; j < 3; ++j) delta[j] = -0.5 * std::atan2(D(j).imag(), D(j).real());
    delta[3] = (-delta[0] - delta[1]) - delta[2];

    std::array<double, 3> cs;
    std::array<double, 3> distance;  // to the nearest multiple of pi/2
    for (int j = 0; j < 3; ++j) {
        // Each cs_j is taken in [0, 2 pi). With t = cs_j mod pi/2, the distance is min(t, pi/2 -
        // t); for example, cs = 1.7 gives t = 0.1292, so the distance is 0.1292.
        cs[j] = fmod_positive((delta[j] + delta[3]) * 0.5, 2 * pi);
        const double t = std::fmod(cs[j], half_pi);
        distance[j] = t <= half_pi - t ? t : half_pi - t;
    }
    std::array<int, 3> order = {0, 1, 2};
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return distance[x] < distance[y]; });
    // The stable sort ranks the coordinates by distance. The rotation puts the one nearest a
    // multiple of pi/2 last, where it becomes c. Example: distances (0.3, 0.1, 0.5) sort to (1, 0,
    // 2) and rotate to (0, 2, 1).
    order = {order[1], order[2], order[0]};

    // Copies are needed because the permutation below reads the old values while it writes the new
    // ones.
    const std::array<double, 3> cs_old = cs;
    const std::array<double, 4> delta_old = delta;
    const Eigen::Matrix4cd P_old = P;
    for (int j = 0; j < 3; ++j) {
        cs[j] = cs_old[order[j]];
        delta[j] = delta_old[order[j]];
        P.col(j) = P_old.col(order[j]);
    }
    // A real orthogonal P has det +-1. Negating one column makes it +1 and keeps P diag(D) P^T,
    // because each column enters only through its outer product.
    if (P.determinant().real() < 0) P.col(3) = -P.col(3);

    Eigen::Vector4cd phases;
    for (int j = 0; j < 4; ++j) phases(j) = std::exp(C(0, delta[j]));
    // K1 = B (Up P diag(e^{i delta})) B^dagger/2 and K2 = B P^T B^dagger/2, both mapped back out
    // of the magic basis.
    const Eigen::Matrix4cd K1 = magic_basis_transform(Up * P * phases.asDiagonal(), false);
    const Eigen::Matrix4cd K2 = magic_basis_transform(P.transpose(), false);

    const TwoQubitProduct first = decompose_two_qubit_product_gate(K1);
    const TwoQubitProduct second = decompose_two_qubit_product_gate(K2);
    K1l = first.L;
    K1r = first.R;
    K2l = second.L;
    K2r = second.R;
    global_phase += first.phase + second.phase;
    flipped = false;

    // Fold the angles into the chamber; each step keeps the product unchanged.
    if (cs[0] > half_pi) {
        cs[0] -= three_half_pi;
        K1l = K1l * ipauli_y;
        K1r = K1r * ipauli_y;
        global_phase += half_pi;
    }
    if (cs[1] > half_pi) {
        cs[1] -= three_half_pi;
        K1l = K1l * ipauli_x;
        K1r = K1r * ipauli_x;
        global_phase += half_pi;
    }
    // conj counts the one-sided reflections v -> pi/2 - v, whose Pauli goes onto K2r; its value
    // decides the extra -pi phases and whether c is reflected.
    int conj = 0;
    if (cs[0] > quarter_pi) {
        cs[0] = half_pi - cs[0];
        K1l = K1l * ipauli_y;
        K2r = ipauli_y * K2r;
        conj = 1;
        global_phase -= half_pi;
    }
    if (cs[1] > quarter_pi) {
        cs[1] = half_pi - cs[1];
        K1l = K1l * ipauli_x;
        K2r = ipauli_x * K2r;
        conj += 1;
        global_phase += half_pi;
        if (conj == 1) global_phase -= pi;
    }
    if (cs[2] > half_pi) {
        cs[2] -= three_half_pi;
        K1l = K1l * ipauli_z;
        K1r = K1r * ipauli_z;
        global_phase += half_pi;
        if (conj == 1) global_phase -= pi;
    }
    // With exactly one reflection so far, c is reflected as well.
    if (conj == 1) {
        cs[2] = half_pi - cs[2];
        K1l = K1l * ipauli_z;
        K2r = ipauli_z * K2r;
        global_phase += half_pi;
    }
    if (cs[2] > quarter_pi) {
        // Moves c from (pi/4, pi/2] into (-pi/4, 0].
        cs[2] -= half_pi;
        K1l = K1l * ipauli_z;
        K1r = K1r * ipauli_z;
        global_phase -= half_pi;
    }

    // The second folded angle becomes a and the first becomes b.
    a = cs[1];
    b = cs[0];
    c = cs[2];
    // The pre-snap values are kept to measure how far _specialize moves each coordinate.
    const double a0 = a, b0 = b, c0 = c;

    _specialize();

    // The snap moved the coordinates: take up the phase of Ud(da, db, dc).
    const double db = b0 - b;
    const double da = flipped ? (half_pi - a0) - a : a0 - a;
    const double dc = flipped ? -c0 - c : c0 - c;
    // atan2 takes the phase of cos cos cos + i sin sin sin of the shifts. With no shift it is
    // atan2(0, 4) = 0, so nothing is added.
    global_phase += std::atan2(4 * std::sin(db) * std::sin(da) * std::sin(dc),
                               4 * std::cos(db) * std::cos(da) * std::cos(dc));
}

}  // namespace Zezira3
