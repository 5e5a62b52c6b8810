/*
 * Tests for the matrix helpers, each checked against a separate construction from test_support:
 * reference Kronecker products, Euler products rebuilt into matrices, and the defining properties
 * of a polar factor. Fixed mt19937 seeds make the random unitaries the same on every run. The last
 * test compares the test applicator with the Kronecker placement of an operator on chosen qubits.
 */
#include "Transpiler/MatrixHelpers.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/Synthesis/SynthesisTesting.test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace Zezira3 {
namespace {

using test_support::C;
using test_support::equal_including_phase;
using test_support::equal_up_to_phase;
using test_support::random_unitary;

// Single-qubit rotation matrices taken from the gate factories, used to rebuild a matrix from its
// returned Euler angles.
Eigen::Matrix2cd rz(double t) { return RZ(0, t).matrix(true); }
Eigen::Matrix2cd ry(double t) { return RY(0, t).matrix(true); }

TEST(MatrixHelpers, EqualUpToPhaseIsTheOverlapTest) {
    const Eigen::MatrixXcd identity = Eigen::MatrixXcd::Identity(2, 2);
    // Both differ from the identity only by a unit phase, so |overlap| / rows is exactly 1. X has
    // a zero diagonal, so its overlap with the identity is 0 and the distance is 1.
    EXPECT_TRUE(is_equal_up_to_phase(identity, -identity, 1e-12));
    EXPECT_TRUE(is_equal_up_to_phase(identity, C(0, 1) * identity, 1e-12));
    EXPECT_FALSE(is_equal_up_to_phase(identity, X(0).matrix(true), 1e-12));
    // A 2x2 against a 4x4 throws before any overlap is computed.
    const std::string message = test_support::error_text<std::invalid_argument>(
        [&] { is_equal_up_to_phase(identity, Eigen::MatrixXcd::Identity(4, 4), 1e-12); });
    EXPECT_EQ(message, "Matrices A and B must have the same dimensions.");
}

TEST(MatrixHelpers, KronPutsTheLeftFactorOnTheHighBit) {
    std::mt19937 rng(7);
    const Eigen::Matrix2cd x = random_unitary(2, rng);
    const Eigen::Matrix2cd y = random_unitary(2, rng);
    // Tolerance 0.0 requires the result to equal the reference product exactly.
    EXPECT_TRUE(equal_including_phase(kron_2x2(x, y), test_support::kron(x, y), 0.0));
    const Eigen::Matrix4cd with_identity = kron_2x2(x, Eigen::Matrix2cd::Identity());
    // With Y = I, the top-right block (rows 0-1, columns 2-3) must be X(0,1)·I, which puts the
    // left factor on the high bit.
    EXPECT_TRUE(equal_including_phase(with_identity.block<2, 2>(0, 2), x(0, 1) * Eigen::Matrix2cd::Identity(), 0.0));
}

TEST(MatrixHelpers, EulerAnglesRebuildTheMatrixWithItsPhase) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 200; ++trial) {
        const Eigen::Matrix2cd m = random_unitary(2, rng);
        const ZYZAngles a = euler_angles_zyz(m);
        // Rebuilt in the order that ZYZAngles defines, with its phase. Comparing with the phase
        // included also checks that phase = arg(det)/2 is right.
        const Eigen::Matrix2cd rebuilt = std::polar(1.0, a.phase) * rz(a.phi) * ry(a.theta) * rz(a.lambda);
        EXPECT_TRUE(equal_including_phase(rebuilt, m, 1e-12));
    }
    // Hadamard has |m10| = |m00| = 1/sqrt(2), so theta = 2 atan2(1, 1) = pi/2.
    EXPECT_NEAR(euler_angles_zyz(H(0).matrix(true)).theta, std::numbers::pi / 2, 1e-15);
}

TEST(MatrixHelpers, U3FromUnitaryMatchesUpToPhase) {
    std::mt19937 rng(13);
    for (int trial = 0; trial < 200; ++trial) {
        const Eigen::Matrix2cd m = random_unitary(2, rng);
        const QGate gate = make_u3_from_unitary(3, m);
        EXPECT_EQ(gate.gate_type(), GateType::U3);
        EXPECT_EQ(gate.target_qubits(), std::vector<std::size_t>{3});
        // Compared only up to phase, because the scaling to determinant 1 discards U's global
        // phase.
        EXPECT_TRUE(equal_up_to_phase(gate.matrix(true), m, 1e-12));
    }
    const std::vector<double> identity = make_u3_from_unitary(0, Eigen::Matrix2cd::Identity()).parameters();
    // For I: det = 1, s = 1, V(1,0) = 0, so theta = 2 atan2(0, 1) is exactly 0 and phi + lambda =
    // 2 arg(V11) = 0.
    EXPECT_EQ(identity[0], 0.0);
    EXPECT_NEAR(identity[1] + identity[2], 0.0, 1e-15);
    const double alpha = 0.7;
    const std::vector<double> diagonal =
        make_u3_from_unitary(0, Eigen::Vector2cd(1.0, std::polar(1.0, alpha)).asDiagonal().toDenseMatrix()).parameters();
    EXPECT_EQ(diagonal[0], 0.0);
    EXPECT_NEAR(std::remainder(diagonal[1] + diagonal[2] - alpha, 2 * std::numbers::pi), 0.0, 1e-15);
}

// The polar factor W of M is the one unitary with W^dagger M Hermitian and positive
// definite; it lies from M by M's own distance from unitarity.
TEST(MatrixHelpers, ClosestUnitaryIsThePolarFactor) {
    std::mt19937 rng(19);
    // Perturbations from 1e-12 up to 0.5, on sizes from 1x1 to 16x16.
    for (const Eigen::Index dim : {1, 2, 4, 16}) {
        for (const double eps : {1e-12, 1e-9, 1e-7, 1e-3, 0.5}) {
            const Eigen::MatrixXcd M = test_support::perturbed(random_unitary(dim, rng), eps, rng);
            const Eigen::MatrixXcd W = closest_unitary(M);
            const Eigen::MatrixXcd identity = Eigen::MatrixXcd::Identity(dim, dim);
            EXPECT_LT(test_support::max_difference(W.adjoint() * W, identity), 1e-14) << dim << " " << eps;
            const Eigen::MatrixXcd H = W.adjoint() * M;
            EXPECT_LT(test_support::max_difference(H, H.adjoint()), 1e-14) << dim << " " << eps;
            // A Hermitian, positive definite W^dagger M, together with a unitary W, identifies W
            // as the polar factor.
            EXPECT_GT(Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd>(H).eigenvalues().minCoeff(), 0.0);
            const double distance = test_support::distance_from_unitarity(M);
            const double spectral = Eigen::JacobiSVD<Eigen::MatrixXcd>(M - W).singularValues()(0);
            // The spectral distance |M - W| must match M's distance from unitarity. The tolerance
            // is absolute plus relative, so large perturbations are judged relatively.
            EXPECT_NEAR(spectral, distance, 1e-14 + 1e-9 * distance) << dim << " " << eps;
        }
    }
    // Matrices unitary to rounding come back as they are.
    for (const Eigen::MatrixXcd& U : {Eigen::MatrixXcd(CZ(0, 1).matrix(true)), random_unitary(8, rng)}) {
        // An exact zero difference shows the early return handed back the input unchanged.
        EXPECT_EQ(test_support::max_difference(closest_unitary(U), U), 0.0);
    }
}

// The test applicator against the Kronecker construction it replaces for large cases.
TEST(DenseApplicator, AgreesWithTheKroneckerConstruction) {
    std::mt19937 rng(17);
    for (std::size_t k = 1; k <= 3; ++k) {
        // A random 2^k-dimensional unitary on k random qubits out of 4, embedded in a 16x16
        // identity.
        const Eigen::MatrixXcd m = random_unitary(Eigen::Index{1} << k, rng);
        const std::vector<std::size_t> qubits = test_support::random_qubits(k, 4, rng);
        Eigen::MatrixXcd applied = Eigen::MatrixXcd::Identity(16, 16);
        test_support::apply_on_qubits(applied, m, qubits);
        EXPECT_TRUE(equal_including_phase(applied, test_support::on_qubits(m, qubits, 4), 1e-14));
    }
}

}  // namespace
}  // namespace Zezira3
