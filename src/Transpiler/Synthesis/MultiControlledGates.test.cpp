/*
 * Checks each multi-controlled decomposition against the controlled operator built row by row on
 * random states over seven qubits, global phase included, and checks that no emitted gate touches
 * more than two qubits. Each test walks zero to six controls with a fixed-seed generator, so the
 * random layouts, angles and matrices repeat from run to run. A daggered input must give exactly
 * the adjoint list: the dagger flags flipped and the order reversed. Further cases pin the fixed
 * Toffoli and C3X sequences, the borrowed qubits of the v-chain, which must come back in any
 * state, and the exact error messages of the chains.
 */
#include "Transpiler/Synthesis/MultiControlledGates.h"

#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/Synthesis/SynthesisTesting.test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace Zezira3 {
namespace {

using test_support::C;
using test_support::controlled_on_qubits;
using test_support::equal_including_phase;
using test_support::same_gates;
using Qubits = std::vector<std::size_t>;

// States have 2^7 = 128 rows, so a layout may scatter its qubits over all seven positions.
constexpr std::size_t kQubits = 7;  // up to six controls and a target

// `m` applied to the target's pair of amplitudes in every row whose control bits are all
// 1, the rest unchanged: the controlled gate on the columns of `states`.
Eigen::MatrixXcd controlled_action(const Eigen::MatrixXcd& states, const Eigen::Matrix2cd& m,
                                   const Qubits& controls, std::size_t target) {
    // Example: controls {0, 2} give mask 0b101 = 5, and a row takes part only if both of those
    // bits are set.
    std::size_t mask = 0;
    for (const std::size_t c : controls) mask |= std::size_t{1} << c;
    const Eigen::Index bit = Eigen::Index{1} << target;
    Eigen::MatrixXcd out = states;
    for (Eigen::Index row = 0; row < states.rows(); ++row) {
        // Each pair of rows is handled once, from its row with the target bit clear. With target 1
        // (bit 2) and mask 5, row 5 is paired with row 7, and row 7 itself is skipped.
        if ((static_cast<std::size_t>(row) & mask) != mask || (row & bit)) continue;
        // Both new rows read from `states` and not from `out`, so writing row `row` cannot feed
        // into the value computed for `row | bit`.
        out.row(row) = m(0, 0) * states.row(row) + m(0, 1) * states.row(row | bit);
        out.row(row | bit) = m(1, 0) * states.row(row) + m(1, 1) * states.row(row | bit);
    }
    return out;
}

// The gates against the controlled `matrix` on random states, phase included.
testing::AssertionResult acts_as_controlled(const std::vector<QGate>& gates, const Eigen::Matrix2cd& matrix,
                                            const Qubits& controls, std::size_t target, std::mt19937& rng) {
    // Eight random columns stand in for the full 128 x 128 unitary; a wrong operator would have to
    // agree with the right one on all eight to pass.
    const Eigen::MatrixXcd states = test_support::random_columns(kQubits, 8, rng);
    return equal_including_phase(test_support::apply_gates(gates, states),
                                 controlled_action(states, matrix, controls, target), 1e-12);
}

// Every gate on one qubit or on two (a CNOT or a gate with one control).
testing::AssertionResult at_most_two_qubits(const std::vector<QGate>& gates) {
    for (const QGate& g : gates) {
        // Stops at the first offending gate and reports its name and qubit count.
        if (g.qubits_num() > 2) return testing::AssertionFailure() << g.name() << " on " << g.qubits_num();
    }
    return testing::AssertionSuccess();
}

struct Layout {
    Qubits controls;
    std::size_t target;
};

// n controls and a target scattered over the test's qubits.
Layout random_layout(std::size_t n, std::mt19937& rng) {
    // The last of the n + 1 drawn qubits becomes the target, and the others stay controls in the
    // order they were drawn.
    Qubits qubits = test_support::random_qubits(n + 1, kQubits, rng);
    const std::size_t target = qubits.back();
    qubits.pop_back();
    return {qubits, target};
}

Eigen::Matrix2cd matrix_of(const QGate& g) { return g.matrix(true); }

// Takes the list by value, so the caller's list is left unchanged; this is the adjoint rule stated
// in the header.
std::vector<QGate> adjoint_of(std::vector<QGate> list) {
    for (QGate& g : list) g.apply_dagger();
    std::reverse(list.begin(), list.end());
    return list;
}

// Scrambled qubit orders such as controls {2, 0} with target 1 check that each argument lands on
// the qubit it names; the comparison is on the full 3- and 4-qubit unitaries.
TEST(MultiControlledGates, FixedSequencesAreToffoliAndC3X) {
    const Eigen::MatrixXcd X = test_support::pauli('X');
    const std::vector<QGate> toffoli = toffoli_sequence(2, 0, 1);
    EXPECT_EQ(toffoli.size(), 15u);
    EXPECT_TRUE(equal_including_phase(test_support::unitary_of(toffoli, 3), controlled_on_qubits(X, {2, 0}, {1}, 3), 1e-14));
    const std::vector<QGate> c3x = decompose_c3x(3, 0, 2, 1).gate_list();
    EXPECT_EQ(c3x.size(), 31u);
    EXPECT_TRUE(equal_including_phase(test_support::unitary_of(c3x, 4), controlled_on_qubits(X, {3, 0, 2}, {1}, 4), 1e-14));
}

TEST(MultiControlledGates, MultiControlledXForZeroToSixControls) {
    std::mt19937 rng(401);
    const QGate x = X(0);
    // n = 0 gives plain X, n = 2 and 3 the fixed sequences, and 1, 4, 5 and 6 the path that
    // brackets the phase with H.
    for (std::size_t n = 0; n <= 6; ++n) {
        const auto [controls, target] = random_layout(n, rng);
        const std::vector<QGate> list = decompose_multi_controlled_x(x, controls, target);
        EXPECT_TRUE(acts_as_controlled(list, matrix_of(x), controls, target, rng)) << n;
        EXPECT_TRUE(at_most_two_qubits(list)) << n;
        if (n == 2) {
            EXPECT_TRUE(same_gates(list, toffoli_sequence(controls[0], controls[1], target)));
        }
        if (n == 3) {
            EXPECT_TRUE(same_gates(list, decompose_c3x(controls[0], controls[1], controls[2], target).gate_list()));
        }
        // Outside the fixed sequences, the first and last gates must be the H pair on the target.
        if (n != 2 && n != 3) {
            for (const QGate& end : {list.front(), list.back()}) {
                EXPECT_EQ(end.gate_type(), GateType::H) << n;
                EXPECT_EQ(end.target_qubits(), Qubits{target}) << n;
            }
        }
        // A daggered gate gives the adjoint list, the same operator.
        const std::vector<QGate> daggered = decompose_multi_controlled_x(x.dagger(), controls, target);
        EXPECT_TRUE(same_gates(daggered, adjoint_of(list))) << n;
        EXPECT_TRUE(acts_as_controlled(daggered, matrix_of(x), controls, target, rng)) << n;
    }
}

TEST(MultiControlledGates, MultiControlledPhaseForZeroToSixControls) {
    std::mt19937 rng(403);
    std::uniform_real_distribution<double> angle(-4, 4);
    for (std::size_t n = 0; n <= 6; ++n) {
        const auto [controls, target] = random_layout(n, rng);
        // Angles lie in [-4, 4), so negative angles and angles past pi both occur.
        const QGate p = P(target, angle(rng));
        const std::vector<QGate> list = decompose_multi_controlled_phase(p, controls, target);
        EXPECT_TRUE(acts_as_controlled(list, matrix_of(p), controls, target, rng)) << n;
        EXPECT_TRUE(at_most_two_qubits(list)) << n;
        const std::vector<QGate> daggered = decompose_multi_controlled_phase(p.dagger(), controls, target);
        EXPECT_TRUE(same_gates(daggered, adjoint_of(list))) << n;
        // The daggered list must act as the adjoint matrix diag(1, e^{-i lambda}).
        EXPECT_TRUE(acts_as_controlled(daggered, matrix_of(p).adjoint(), controls, target, rng)) << n;
    }
    // One control c: RZ(t, lambda) controlled by c, then P(c, lambda / 2).
    const std::vector<QGate> one = decompose_multi_controlled_phase(P(0, 0.8), {5}, 2);
    EXPECT_TRUE(same_gates(one, {RZ(2, 0.8).control(std::size_t{5}), P(5, 0.4)}));
    // With no controls, the result is the plain phase on the target.
    EXPECT_TRUE(same_gates(decompose_multi_controlled_phase(P(0, 0.8), {}, 2), {P(2, 0.8)}));
}

TEST(MultiControlledGates, MultiControlledRotationsForZeroToSixControls) {
    std::mt19937 rng(405);
    // Angles run past +-2 pi, so the rotations are also checked beyond a full turn.
    std::uniform_real_distribution<double> angle(-7, 7);
    for (std::size_t n = 0; n <= 6; ++n) {
        const auto [controls, target] = random_layout(n, rng);
        for (const GateType type : {GateType::RX, GateType::RY, GateType::RZ}) {
            const QGate g = QGate(type, {target}, {angle(rng)}).control(controls);
            const std::vector<QGate> list = decompose_multi_controlled_su2(g, static_cast<std::int32_t>(n), controls, target);
            EXPECT_TRUE(acts_as_controlled(list, g.matrix(false), controls, target, rng)) << n;
            EXPECT_TRUE(at_most_two_qubits(list)) << n;
            // Below two controls the gate is returned unchanged.
            if (n < 2) {
                EXPECT_TRUE(same_gates(list, {g})) << n;
            }
        }
    }
    // Two controls: each chain is one CNOT, from the first and from the second control.
    const std::vector<QGate> two = decompose_multi_controlled_su2(RY(4, 1.0).control(Qubits{1, 3}), 2, {1, 3}, 4);
    ASSERT_EQ(two.size(), 8u);
    // i = 0 and 4 give i % 4 == 0 and so control 1; i = 2 and 6 give control 3. The CNOT's
    // target_qubits lists both of its qubits.
    for (const std::size_t i : {0, 2, 4, 6}) {
        EXPECT_EQ(two[i].gate_type(), GateType::CNOT);
        EXPECT_EQ(two[i].target_qubits(), (Qubits{i % 4 == 0 ? 1u : 3u, 4}));
    }
}

TEST(MultiControlledGates, MultiControlledUnitaryForZeroToSixControls) {
    std::mt19937 rng(407);
    for (std::size_t n = 0; n <= 6; ++n) {
        const auto [controls, target] = random_layout(n, rng);
        const Eigen::Matrix2cd m = test_support::random_unitary(2, rng);
        // An oracle gives its own matrix; an already controlled gate counts only its own.
        for (const QGate& g : {construct_oracle_gate(m, {target}), U4(target, m).control(controls)}) {
            const std::vector<QGate> list = decompose_multi_controlled_u(g, controls, target);
            EXPECT_TRUE(acts_as_controlled(list, m, controls, target, rng)) << n;
            EXPECT_TRUE(at_most_two_qubits(list)) << n;
            const std::vector<QGate> daggered = decompose_multi_controlled_u(g.dagger(), controls, target);
            EXPECT_TRUE(same_gates(daggered, adjoint_of(list))) << n;
            EXPECT_TRUE(acts_as_controlled(daggered, m.adjoint(), controls, target, rng)) << n;
        }
    }
}

TEST(MultiControlledGates, MultiControlledUnitaryLeavesOutVanishingAngles) {
    const Qubits controls = {0, 2, 3};
    // The identity has no phase and all three rotation angles are zero, so nothing is emitted.
    EXPECT_TRUE(decompose_multi_controlled_u(construct_oracle_gate(Eigen::MatrixXcd::Identity(2, 2), {1}), controls, 1).empty());
    // diag(1, e^{i gamma}): the phase pieces Q and R, then one RZ(gamma) piece.
    const double gamma = 1.1;
    const std::vector<QGate> list = decompose_multi_controlled_u(P(1, gamma), controls, 1);
    // The phase part reads only the first parameter of the gate, gamma, so the controlled copy
    // serves as its input.
    std::vector<QGate> expected = decompose_multi_controlled_phase(P(1, gamma).control(controls), controls, 1);
    // A diagonal matrix has a zero Y angle, so no RY piece is expected between the two RZ pieces.
    for (const double rz : {-gamma, gamma}) {
        const std::vector<QGate> piece = decompose_multi_controlled_su2(RZ(1, rz).control(controls), 3, controls, 1);
        expected.insert(expected.end(), piece.begin(), piece.end());
    }
    EXPECT_TRUE(same_gates(list, expected));
}

TEST(MultiControlledGates, VChainRestoresAnyBorrowedState) {
    std::mt19937 rng(409);
    for (std::int32_t n = 0; n <= 6; ++n) {
        // Example: n = 5 needs 3 borrowed qubits, so total = 5 + 1 + 3 + 1 = 10, and every qubit
        // of the state takes part.
        const std::size_t borrowed_count = n >= 4 ? static_cast<std::size_t>(n) - 2 : 0;
        const std::size_t total = static_cast<std::size_t>(n) + 1 + borrowed_count + 1;  // one idle qubit
        Qubits qubits = test_support::random_qubits(total, total, rng);
        const std::size_t target = qubits.back();
        qubits.pop_back();
        const std::size_t idle = qubits.back();
        qubits.pop_back();
        const Qubits controls(qubits.begin(), qubits.begin() + n);
        Qubits borrowed(qubits.begin() + n, qubits.end());
        // The idle qubit comes last, beyond the n - 2 the chain reads, so no gate may touch it
        // (checked just below).
        borrowed.push_back(idle);  // lent, but beyond what the chain needs
        const std::vector<QGate> list = decompose_mcx_vchain(n, controls, borrowed, target).gate_list();
        if (n >= 4) {
            // Example: n = 4 gives 20 * 4 - 12 = 68 gates.
            EXPECT_EQ(list.size(), static_cast<std::size_t>(20 * n - 12));
        }
        for (const QGate& g : list) {
            const Qubits used = g.qubits();
            EXPECT_EQ(std::find(used.begin(), used.end(), idle), used.end()) << n;
        }
        // The random columns put the borrowed qubits in arbitrary states; matching the plain
        // controlled X needs every one of them returned exactly.
        const Eigen::MatrixXcd states = test_support::random_columns(total, 8, rng);
        EXPECT_TRUE(equal_including_phase(test_support::apply_gates(list, states), controlled_action(states, test_support::pauli('X'), controls, target), 1e-12)) << n;
    }
}

TEST(MultiControlledGates, ChainsRefuseWrongCountsAndTooFewBorrowedQubits) {
    // error_text gives the message of the thrown runtime_error, or "" when nothing is thrown (see
    // the call with enough borrowed qubits below).
    const auto message = [](const std::function<void()>& call) {
        return test_support::error_text<std::runtime_error>(call);
    };
    // The count 3 disagrees with the two controls given.
    EXPECT_EQ(message([] { decompose_mcx_vchain(3, {0, 1}, {}, 5); }), "Decompose error!!!!!!!!");
    EXPECT_EQ(message([] { decompose_mcx_vchain(-1, {}, {}, 5); }), "Decompose error!!!!!!!!");
    // Five controls need 5 - 2 = 3 borrowed qubits, but only two are lent; with four controls, two
    // are enough and one is not.
    EXPECT_EQ(message([] { decompose_mcx_vchain(5, {0, 1, 2, 3, 4}, {6, 7}, 5); }), "Decompose error!!!!!!!!");
    EXPECT_EQ(message([] { decompose_mcx_vchain(4, {0, 1, 2, 3}, {6}, 5); }), "Decompose error!!!!!!!!");
    EXPECT_EQ(message([] { decompose_mcx_vchain(4, {0, 1, 2, 3}, {6, 7}, 5); }), "");
    // n = 4 exceeds the three controls given, so the chains inside fail with their own message.
    EXPECT_EQ(message([] { decompose_multi_controlled_su2(RZ(5, 1.0), 4, {0, 1, 2}, 5); }), "Decompose error!!!!!!!!");
}

}  // namespace
}  // namespace Zezira3
