/*
 * Checks multi_controlled_u on random placements of 2 to 7 qubits, both with and without dagger,
 * against the full controlled unitary with its phase. It also checks that the emitted gate count
 * matches multi_controlled_u_gate_count and that every gate touches at most two qubits. A
 * hand-traced two-control case pins each of its five gates, and further cases check the gate bound
 * and the principal roots of matrix_root_2x2, including near-degenerate eigenvalues.
 */
#include "Transpiler/Synthesis/MultiControlledU.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace Zezira3 {
namespace {

using test_support::C;
using test_support::controlled_on_qubits;
using test_support::equal_including_phase;
using test_support::error_text;
using test_support::random_qubits;
using test_support::random_unitary;
using test_support::unitary_of;
using M = Eigen::MatrixXcd;

TEST(MultiControlledU, IsTheControlledUnitaryWithItsPhase) {
    std::mt19937 rng(61);
    constexpr std::size_t kQubits = 7;
    for (std::size_t n = 2; n <= 7; ++n) {
        for (const bool dagger : {false, true}) {
            // The last drawn qubit is the target, and the ones before it are the controls.
            const std::vector<std::size_t> r = random_qubits(n, kQubits, rng);
            const Eigen::Matrix2cd u = random_unitary(2, rng);
            const std::vector<QGate> gates = multi_controlled_u(r, u, dagger).gate_list();
            EXPECT_EQ(gates.size(), multi_controlled_u_gate_count(n));
            // With dagger set, the expected operator is the controlled U^dagger.
            const M expected = controlled_on_qubits(dagger ? M(u.adjoint()) : M(u),
                                                    {r.begin(), r.end() - 1}, {r.back()}, kQubits);
            EXPECT_TRUE(equal_including_phase(unitary_of(gates, kQubits), expected, 1e-10))
                << n << " qubits, dagger " << dagger;
            for (const QGate& g : gates) EXPECT_LE(g.qubits_num(), 2u);
        }
    }
}

TEST(MultiControlledU, TwoControlsOfXGiveFiveGates) {
    const std::vector<QGate> gates = multi_controlled_u({4, 1, 2}, X(0).matrix(true), false).gate_list();
    ASSERT_EQ(gates.size(), 5u);
    // The principal square root of X: eigenvalue 1 stays 1 and -1 becomes i, so sqrt X = ((1+i)/2)
    // I + ((1-i)/2) X.
    const M sqrt_x = (M(2, 2) << C(0.5, 0.5), C(0.5, -0.5), C(0.5, -0.5), C(0.5, 0.5)).finished();
    struct Expected {
        GateType type;
        std::size_t control, target;
        bool dagger;
    };
    // Trace for r = {4, 1, 2}: the prefix is the block on {4, 1}, C_4(RX(pi)) on 1, first
    // daggered. Next comes the root ladder daggered, C_1(sqrt X) on 2, then the prefix, then
    // C_4(sqrt X) with k = 2^(3-2), then the ladder again.
    const Expected expected[] = {{GateType::RX, 4, 1, true},
                                 {GateType::U4, 1, 2, true},
                                 {GateType::RX, 4, 1, false},
                                 {GateType::U4, 4, 2, false},
                                 {GateType::U4, 1, 2, false}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(gates[i].gate_type(), expected[i].type) << i;
        EXPECT_EQ(gates[i].control_qubits(), std::vector<std::size_t>{expected[i].control}) << i;
        EXPECT_EQ(gates[i].target_qubits(), std::vector<std::size_t>{expected[i].target}) << i;
        EXPECT_EQ(gates[i].is_dagger(), expected[i].dagger) << i;
        if (expected[i].type == GateType::RX) {
            // A block on two qubits uses the angle pi / 2^0.
            EXPECT_DOUBLE_EQ(gates[i].parameters()[0], std::numbers::pi);
        } else {
            EXPECT_TRUE(equal_including_phase(gates[i].matrix(false), sqrt_x, 1e-12)) << i;
        }
    }
}

TEST(MultiControlledU, GateCountBoundRefusesThirteenControls) {
    // These are the values of the recurrence: 1, 5 and 17 for 2, 3 and 4 qubits.
    EXPECT_EQ(multi_controlled_u_gate_count(2), 1u);
    EXPECT_EQ(multi_controlled_u_gate_count(3), 5u);
    EXPECT_EQ(multi_controlled_u_gate_count(4), 17u);
    EXPECT_LE(multi_controlled_u_gate_count(13), kMaxMultiControlledUGates);
    EXPECT_GT(multi_controlled_u_gate_count(14), kMaxMultiControlledUGates);
    // Past 64 bits the count stays at UINT64_MAX and does not wrap.
    EXPECT_EQ(multi_controlled_u_gate_count(200), UINT64_MAX);
    std::vector<std::size_t> r(14);
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = i;
    // Fourteen qubits are 13 controls, and they are refused before any gate is built.
    EXPECT_EQ(error_text<std::invalid_argument>([&] { multi_controlled_u(r, Eigen::Matrix2cd::Identity(), false); }),
              "multi_controlled_u: 13 controls need 1062881 gates, beyond the bound of 1000000 gates.");
    // A single qubit has no control; only a non-empty invalid_argument message is required.
    EXPECT_NE(error_text<std::invalid_argument>([] { multi_controlled_u({3}, Eigen::Matrix2cd::Identity(), false); }),
              "");
}

TEST(MatrixRoot, IsThePrincipalRoot) {
    for (const int k : {1, 2, 4, 64}) {
        // k = 64 checks that the argument is divided, not wrapped: 2.5 / 64 on the phase.
        EXPECT_TRUE(equal_including_phase(matrix_root_2x2(Eigen::Matrix2cd::Identity(), k), M::Identity(2, 2), 1e-15));
        Eigen::Matrix2cd phase = Eigen::Matrix2cd::Identity();
        phase(1, 1) = std::polar(1.0, 2.5);
        M expected = M::Identity(2, 2);
        expected(1, 1) = std::polar(1.0, 2.5 / k);
        EXPECT_TRUE(equal_including_phase(matrix_root_2x2(phase, k), expected, 1e-14)) << k;
    }
    std::mt19937 rng(67);
    // Random unitaries, and unitaries whose eigenvalues nearly coincide: the root stays
    // unitary and its power gives the matrix back.
    std::vector<Eigen::Matrix2cd> inputs;
    for (int i = 0; i < 20; ++i) inputs.push_back(random_unitary(2, rng));
    // As the gap shrinks to 1e-12, normalised eigenvectors lose orthogonality, while Schur vectors
    // stay unitary.
    for (const double gap : {1e-6, 1e-9, 1e-12}) {
        const Eigen::Matrix2cd v = random_unitary(2, rng);
        Eigen::Matrix2cd d = Eigen::Matrix2cd::Zero();
        d(0, 0) = std::polar(1.0, 0.7);
        d(1, 1) = std::polar(1.0, 0.7 + gap);
        inputs.push_back(v * d * v.adjoint());
    }
    for (const Eigen::Matrix2cd& u : inputs) {
        for (const int k : {2, 8}) {
            const Eigen::Matrix2cd root = matrix_root_2x2(u, k);
            EXPECT_TRUE(root.isUnitary(1e-13));
            Eigen::Matrix2cd power = Eigen::Matrix2cd::Identity();
            for (int i = 0; i < k; ++i) power *= root;
            // Multiplying the root k times must give u back to 1e-13.
            EXPECT_TRUE(equal_including_phase(power, u, 1e-13));
        }
    }
}

}  // namespace
}  // namespace Zezira3
