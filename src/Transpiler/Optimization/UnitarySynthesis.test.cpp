#include "Transpiler/Optimization/UnitarySynthesis.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"

#include <gtest/gtest.h>

namespace Zezira3 {
namespace {

using test_support::error_text;
using test_support::unitary_of;

struct Outcome {
    std::vector<QGate> gates;
    bool changed;
};

// Builds the graph of `gates`, takes its only block and resynthesises it.
Outcome resynthesise(const std::vector<QGate>& gates) {
    DAGQCircuit dag;
    dag.append_gates(gates);
    dag.build();
    const std::vector<TwoQubitBlock> blocks = dag.collect_2q_blocks();
    EXPECT_EQ(blocks.size(), 1u);
    std::vector<std::vector<QGate>> results(1);
    std::vector<std::uint8_t> changed(1, 0);
    unitary_synthesis(dag, blocks.at(0), 0, results, changed);
    return {results[0], changed[0] == 1};
}

QGate phase_gate(std::size_t qubit, double alpha) { return U4(qubit, alpha, 0, 0, 0); }

TEST(UnitarySynthesis, ExamplesOfThePart) {
    const Outcome vanished = resynthesise({CNOT(0, 1), CNOT(0, 1)});
    EXPECT_TRUE(vanished.changed);
    EXPECT_TRUE(vanished.gates.empty());

    const std::vector<QGate> entangling = {CNOT(2, 5), H(2), CNOT(2, 5)};
    const Outcome oracle = resynthesise(entangling);
    EXPECT_TRUE(oracle.changed);
    ASSERT_EQ(oracle.gates.size(), 1u);
    EXPECT_EQ(oracle.gates[0].gate_type(), GateType::ORACLE);
    EXPECT_EQ(oracle.gates[0].target_qubits(), (std::vector<std::size_t>{2, 5}));
    EXPECT_TRUE(test_support::equal_including_phase(unitary_of(oracle.gates, 6), unitary_of(entangling, 6), 1e-12));

    const Outcome single = resynthesise({H(0), CNOT(0, 1), T(1), S(0)});
    EXPECT_FALSE(single.changed);
    EXPECT_TRUE(single.gates.empty());

    // CZ, X on 1, CZ = X on qubit 1 (x) Z on qubit 0.
    const std::vector<QGate> product = {CZ(0, 1), X(1), CZ(0, 1)};
    const Outcome split = resynthesise(product);
    ASSERT_EQ(split.gates.size(), 2u);
    EXPECT_EQ(split.gates[0].gate_type(), GateType::U4);
    EXPECT_EQ(split.gates[0].target_qubits(), (std::vector<std::size_t>{1}));
    EXPECT_EQ(split.gates[1].target_qubits(), (std::vector<std::size_t>{0}));
    EXPECT_TRUE(test_support::equal_up_to_phase(split.gates[0].matrix(true), X(0).matrix(true), 1e-12));
    EXPECT_TRUE(test_support::equal_including_phase(unitary_of(split.gates, 2), unitary_of(product, 2), 1e-12));
}

// The replacement carries the block's exact operator, global phase included.
TEST(UnitarySynthesis, KeepsTheGlobalPhase) {
    const std::vector<std::vector<QGate>> blocks = {
        {CNOT(0, 1), phase_gate(1, 0.3), CNOT(0, 1), H(0)},      // phase rides on H
        {CNOT(0, 1), phase_gate(0, 0.3), CNOT(0, 1), H(1)},      // the other factor
        {CNOT(0, 1), phase_gate(1, 0.3), CNOT(0, 1)},             // both dropped: one U4
        {CZ(0, 1), phase_gate(0, 3.14159), X(1), CZ(0, 1)},       // both kept
        {CNOT(0, 1), phase_gate(1, 3.14159), CNOT(0, 1), X(1)},   // -X-ish on one qubit
    };
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        const Outcome out = resynthesise(blocks[k]);
        EXPECT_TRUE(out.changed);
        EXPECT_FALSE(out.gates.empty()) << k;
        EXPECT_LE(out.gates.size(), 2u);
        EXPECT_TRUE(test_support::equal_including_phase(unitary_of(out.gates, 2), unitary_of(blocks[k], 2), 1e-12))
            << "block " << k;
    }
    // A phase of exactly 1 leaves nothing behind.
    EXPECT_TRUE(resynthesise({CZ(0, 1), CZ(0, 1), CNOT(1, 0), CNOT(1, 0)}).gates.empty());
}

// CNOT . RZ(e) on the target . CNOT is a ZZ rotation by e: the product test accepts it
// for e up to 1e-6, and the replacement must then be within about e/2, never a Z.
TEST(UnitarySynthesis, SmallEntanglingAnglesStayClose) {
    for (const double e : {1e-9, 1e-7, 1e-6}) {
        const std::vector<QGate> block = {CNOT(0, 1), RZ(1, e), CNOT(0, 1)};
        const Outcome out = resynthesise(block);
        EXPECT_TRUE(out.changed);
        for (const QGate& g : out.gates) EXPECT_NE(g.gate_type(), GateType::ORACLE) << e;
        EXPECT_LE(test_support::max_difference(unitary_of(out.gates, 2), unitary_of(block, 2)), 0.51 * e) << e;
    }
}

TEST(UnitarySynthesis, BlocksThatAreNotUnitaryAreLeftAlone) {
    const QGate p0(GateType::P0, {0}, {});
    const QGate p11(GateType::P11, {0, 1}, {});
    for (const std::vector<QGate>& block :
         {std::vector<QGate>{CNOT(0, 1), p0, CNOT(0, 1)}, std::vector<QGate>{CNOT(0, 1), p11, CZ(0, 1)}}) {
        const Outcome out = resynthesise(block);
        EXPECT_FALSE(out.changed);
        EXPECT_TRUE(out.gates.empty());
    }
}

TEST(UnitarySynthesis, ScreeningAndErrors) {
    DAGQCircuit dag;
    dag.append_gates({CNOT(0, 1), QGate(GateType::BARRIER, {0, 1}, {}), CNOT(0, 1), H(2)});
    std::vector<std::vector<QGate>> results(1);
    std::vector<std::uint8_t> changed(1, 0);
    unitary_synthesis(dag, TwoQubitBlock{{0, 1}, {0, 1, 2}}, 0, results, changed);
    EXPECT_EQ(changed[0], 0);
    EXPECT_EQ(error_text([&] { unitary_synthesis(dag, TwoQubitBlock{{0, 1}, {0, 2, 3}}, 0, results, changed); }),
              "unitary_synthesis error");
    EXPECT_EQ(changed[0], 0);
    EXPECT_TRUE(results[0].empty());
}

}  // namespace
}  // namespace Zezira3
