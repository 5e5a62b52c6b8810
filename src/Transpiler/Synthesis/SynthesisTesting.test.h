#pragma once

// Test targets built independently of the synthesis: the canonical interaction
// Ud(a, b, c) in closed form, Haar-random one-qubit layers, the number of CZ gates a
// two-qubit unitary needs, read from its local invariants, and matrices a little off
// unitary with the tolerance their synthesis must meet.
#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Transpiler/Synthesis/WeylDecomposition.h"

#include <Eigen/Dense>

#include <array>
#include <cmath>
#include <complex>
#include <random>

namespace Zezira3::test_support {

inline Eigen::Matrix2cd pauli(char which) {
    Eigen::Matrix2cd m;
    if (which == 'X') m << 0, 1, 1, 0;
    if (which == 'Y') m << 0, C(0, -1), C(0, 1), 0;
    if (which == 'Z') m << 1, 0, 0, -1;
    return m;
}

// exp(i (a X(x)X + b Y(x)Y + c Z(x)Z)) as the product of the three commuting factors
// cos t I + i sin t P(x)P.
inline Eigen::Matrix4cd canonical_gate(double a, double b, double c) {
    Eigen::Matrix4cd result = Eigen::Matrix4cd::Identity();
    for (const auto& [t, p] : {std::pair{a, 'X'}, std::pair{b, 'Y'}, std::pair{c, 'Z'}}) {
        const Eigen::Matrix4cd pp = kron(pauli(p), pauli(p));
        result = result * (std::cos(t) * Eigen::Matrix4cd::Identity() + C(0, std::sin(t)) * pp);
    }
    return result;
}

// e^{i global_phase} (K1l (x) K1r) Ud(a, b, c) (K2l (x) K2r): the unitary a
// decomposition stands for.
inline Eigen::Matrix4cd product_of(const WeylDecomposition& w) {
    return std::polar(1.0, w.global_phase) * kron(w.K1l, w.K1r) * canonical_gate(w.a, w.b, w.c) *
           kron(w.K2l, w.K2r);
}

// A (x) B for two Haar-random one-qubit unitaries.
inline Eigen::Matrix4cd random_local(std::mt19937& rng) {
    return kron(random_unitary(2, rng), random_unitary(2, rng));
}

// (A (x) B) G (C (x) D) with random one-qubit unitaries and a random global phase.
inline Eigen::Matrix4cd random_local_equivalent(const Eigen::Matrix4cd& gate, std::mt19937& rng) {
    std::uniform_real_distribution<double> angle(-M_PI, M_PI);
    return std::polar(1.0, angle(rng)) * random_local(rng) * gate * random_local(rng);
}

// The fewest CZ gates that make U, from the invariants of gamma(U) = V (Y(x)Y) V^T
// (Y(x)Y), V = U / det(U)^(1/4): 0 when gamma = +-I, 1 when tr gamma = 0 and
// gamma^2 = -I, 2 when tr gamma is real, else 3.
inline int cz_count_needed(const Eigen::Matrix4cd& U, double tol = 1e-9) {
    const Eigen::Matrix4cd V = U / std::pow(U.determinant(), 0.25);
    const Eigen::Matrix4cd yy = kron(pauli('Y'), pauli('Y'));
    const Eigen::Matrix4cd gamma = V * yy * V.transpose() * yy;
    const Eigen::Matrix4cd identity = Eigen::Matrix4cd::Identity();
    if ((gamma - identity).norm() < tol || (gamma + identity).norm() < tol) return 0;
    const C trace = gamma.trace();
    if (std::abs(trace) < tol && (gamma * gamma + identity).norm() < tol) return 1;
    if (std::abs(trace.imag()) < tol) return 2;
    return 3;
}

// Perturbation sizes of near-unitary inputs: from where a diagonalisation asking for a
// 1e-10 residual starts to fail to the largest the 1e-6 unitarity checks accept.
inline constexpr std::array<double, 6> kNearUnitaryPerturbations = {1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7};

// U + eps N / ||N||_F for a complex Gaussian N: eps from U in the Frobenius norm.
inline Eigen::MatrixXcd perturbed(const Eigen::MatrixXcd& U, double eps, std::mt19937& rng) {
    std::normal_distribution<double> normal;
    Eigen::MatrixXcd noise(U.rows(), U.cols());
    for (Eigen::Index i = 0; i < noise.size(); ++i) noise(i) = C(normal(rng), normal(rng));
    return U + (eps / noise.norm()) * noise;
}

// max |sigma_i - 1|: how far M lies from its nearest unitary in the spectral norm, read
// from the singular values alone.
inline double distance_from_unitarity(const Eigen::MatrixXcd& M) {
    const Eigen::VectorXd sigma = Eigen::JacobiSVD<Eigen::MatrixXcd>(M).singularValues();
    return (sigma.array() - 1.0).abs().maxCoeff();
}

// How far the synthesis of a near-unitary M may lie from M (largest entry): ten times
// M's distance from unitarity, plus the rounding of an exact synthesis.
inline double near_unitary_tolerance(const Eigen::MatrixXcd& M) {
    return 10 * distance_from_unitarity(M) + 1e-10;
}

}  // namespace Zezira3::test_support
