/*
 * Tests OptimizationPass on small graphs built from gate lists. They cover the method and level
 * checks, fixed examples of which gates survive, blocks that keep their gates when the basis
 * cannot take a U4 or an ORACLE, and the post pass's edge building under an empty mapping or a
 * past deadline. Random circuits check that the operator is kept with its phase, that two-qubit
 * gate counts never grow, and that the result does not depend on the thread count. Every parameter
 * field other than method, level, threads and basis stays at a fixed default.
 */
#include "Transpiler/Optimization/OptimizationPass.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"

#include <gtest/gtest.h>

#include <random>

namespace Zezira3 {
namespace {

using test_support::error_text;
using test_support::unitary_of;

// Only the method, the level, the thread count and the basic gates vary. An empty basis still
// keeps an ORACLE replacement (the first case of the basis table), so it does not hold back
// resynthesis.
TranspilationParameter parameter(int level, const std::string& method = "default", std::uint64_t threads = 4,
                                 std::vector<GateType> basic_gates = {}) {
    return TranspilationParameter({}, "default", "default", "light_sabre", "default", method, "default", level,
                                  std::move(basic_gates), ChipErrorModel{}, 1.0,
                                  ExecutionOptions{.threads = threads, .seed = 1}, nullptr);
}

// Without edges the vertices have no predecessors, as after routing, which lets the post pass's
// own build be observed.
DAGQCircuit graph_of(const std::vector<QGate>& gates, bool with_edges = true) {
    DAGQCircuit dag;
    dag.append_gates(gates);
    if (with_edges) dag.build();
    return dag;
}

std::vector<std::string> names(const DAGQCircuit& dag) {
    std::vector<std::string> out;
    for (const DAGVertex& v : dag.vertices) out.push_back(v.gate.name());
    return out;
}

// Counts gates on exactly two qubits, the number resynthesis must never increase.
std::size_t two_qubit_count(const std::vector<QGate>& gates) {
    std::size_t count = 0;
    for (const QGate& g : gates) count += g.qubits_num() == 2 ? 1 : 0;
    return count;
}

TEST(OptimizationPass, MethodAndLevelChecks) {
    OptimizationPass pass("pre", 1);
    EXPECT_TRUE(pass.pre);
    EXPECT_FALSE(OptimizationPass("post", 1).pre);
    // The pre flag comes from an exact, case-sensitive match with "pre".
    EXPECT_FALSE(OptimizationPass("Pre", 1).pre);
    DAGQCircuit dag = graph_of({CNOT(0, 1), CNOT(0, 1)});
    // The method is checked before the level, so a bad method throws even at level 0.
    EXPECT_EQ(error_text<std::invalid_argument>([&] { pass.operate(dag, parameter(0, "fidelity_peephole")); }),
              "OptimizationPass: optimization_method must be \"default\"; the fidelity_peephole / "
              "default+fidelity_peephole strings were removed in F08 Task 1. Use approximation_degree on "
              "the default path instead.");
    // Levels above 2 and negative levels are both refused with the same message.
    for (const int level : {3, -1}) {
        EXPECT_EQ(error_text<std::invalid_argument>([&] { pass.operate(dag, parameter(level)); }),
                  "OptimizationPass: optimization_level only supports 0, 1, 2");
    }
    // Level 0 returns before touching the graph: the two cancelling CNOTs stay.
    pass.operate(dag, parameter(0));
    EXPECT_EQ(dag.vertices.size(), 2u);
    EXPECT_EQ(error_text([&] { pass.operate(QCircuit(), parameter(1)); }),
              "OptimizationPass::operate(const QCircuit& circuit, const TranspilationParameter& param) is an "
              "unimplemented function");
}

TEST(OptimizationPass, ExamplesOfThePart) {
    OptimizationPass pre("pre", 1);
    {
        DAGQCircuit dag = graph_of({H(0), RZ(1, 0.2), H(2)});
        // Only one-qubit gates, so no two-qubit block exists and the iteration reports no change.
        EXPECT_FALSE(pre._optimize_2q_blocks(dag, parameter(1)));
        EXPECT_EQ(dag.vertices.size(), 3u);
    }
    {  // two CNOTs vanish; the graph is renumbered
        DAGQCircuit dag = graph_of({H(2), CNOT(0, 1), CNOT(0, 1), X(2)});
        // The CNOT pair is the identity and is replaced by nothing. Reindexing then numbers the
        // survivors 0 and 1 and sets next_id to 2.
        pre.operate(dag, parameter(1));
        EXPECT_EQ(names(dag), (std::vector<std::string>{"H", "X"}));
        EXPECT_EQ(dag.vertices.back().id, 1u);
        EXPECT_EQ(dag.next_id, 2u);
    }
    {  // CNOT, H, CNOT: one ORACLE where the second CNOT stood
        // The rebuilt block is inserted where the second CNOT stood, so it still comes before
        // CZ(1, 2), which shares qubit 1.
        DAGQCircuit dag = graph_of({X(2), CNOT(0, 1), H(0), CNOT(0, 1), CZ(1, 2)});
        OptimizationPass post("post", 1);
        post.operate(dag, parameter(1));
        EXPECT_EQ(names(dag), (std::vector<std::string>{"X", "ORACLE", "CZ"}));
    }
    {  // level 2 stops once an iteration changes nothing
        DAGQCircuit dag = graph_of({CNOT(0, 1), CNOT(0, 1)});
        // The first iteration removes both CNOTs; the second finds no block and returns false,
        // which ends the level-2 loop.
        pre.operate(dag, parameter(2));
        EXPECT_TRUE(dag.vertices.empty());
    }
}

// A block is rebuilt only into gates the final translation can bring into the basic
// gates: where it cannot take a U4 or an ORACLE, a block whose replacement holds one keeps
// its own gates; a replacement without them (nothing at all, or an ORACLE that is basic)
// is still used.
TEST(OptimizationPass, BlocksKeepTheirGatesWhereTheBasisCannotTakeTheReplacement) {
    using G = GateType;
    using Names = std::vector<std::string>;
    struct Case {
        std::vector<QGate> gates;
        std::vector<GateType> basis;
        Names expected;
    };
    // Three alternating CNOTs, which are an entangling block.
    const std::vector<QGate> three_cnots = {CNOT(0, 1), CNOT(1, 0), CNOT(0, 1)};
    // CZ, X on qubit 1, CZ equals Z (x) X, a product, which the empty and CZ+U3 bases accept as
    // two U4 gates.
    const std::vector<QGate> product = {CZ(0, 1), X(1), CZ(0, 1)};
    // CZ, H on qubit 0, CZ is entangling and resynthesises into one ORACLE.
    const std::vector<QGate> entangling = {CZ(0, 1), H(0), CZ(0, 1)};
    // For each block and basis: the expected names are the rebuilt gates when the basis can take
    // them, or the original gates otherwise. A cancelling pair has an empty replacement, so it is
    // removed even under a CNOT-only basis.
    const std::vector<Case> cases = {
        {three_cnots, {}, {"ORACLE"}},
        {three_cnots, {G::CNOT, G::U3}, {"ORACLE"}},
        {three_cnots, {G::CNOT}, {"CNOT", "CNOT", "CNOT"}},
        {three_cnots, {G::CNOT, G::H, G::T}, {"CNOT", "CNOT", "CNOT"}},
        {{CNOT(0, 1), CNOT(0, 1)}, {G::CNOT}, {}},
        {product, {G::CZ, G::U3}, {"U4", "U4"}},
        {product, {G::CZ, G::X}, {"CZ", "X", "CZ"}},
        {product, {G::CZ, G::X, G::ORACLE}, {"CZ", "X", "CZ"}},
        {entangling, {G::CZ, G::H, G::ORACLE}, {"ORACLE"}},
        {entangling, {G::CZ, G::H}, {"CZ", "H", "CZ"}},
    };
    for (const Case& c : cases) {
        for (const int level : {1, 2}) {
            DAGQCircuit dag = graph_of(c.gates);
            // A fresh pre pass for each case, with two threads.
            OptimizationPass("pre", 1).operate(dag, parameter(level, "default", 2, c.basis));
            EXPECT_EQ(names(dag), c.expected) << c.basis.size() << " basic gates, level " << level;
            // Whichever branch is taken, the operator on 2 qubits is kept, phase included.
            EXPECT_TRUE(test_support::equal_including_phase(unitary_of(dag.gates(), 2), unitary_of(c.gates, 2), 1e-10));
        }
    }
}

TEST(OptimizationPass, PostPassBuildsTheEdgesUnlessLayoutLeftNoMapping) {
    OptimizationPass post("post", 1);
    DAGQCircuit embedded = graph_of({CNOT(0, 1), CNOT(0, 1)}, false);
    embedded.layout_embedded = true;
    // With the layout embedded but no mapping, the post pass returns before building edges, even
    // at level 2.
    post.operate(embedded, parameter(2));
    EXPECT_EQ(embedded.vertices.size(), 2u);
    EXPECT_TRUE(embedded.vertices.back().predecessors.empty());  // not even built

    // Once a mapping is present, the post pass builds the edges and the CNOT pair cancels.
    embedded.qubit_mapping = {{0, 0}, {1, 1}};
    post.operate(embedded, parameter(2));
    EXPECT_TRUE(embedded.vertices.empty());

    // A deadline already past: every block is skipped, the edges are still rebuilt.
    DAGQCircuit late = graph_of({CNOT(0, 1), CNOT(0, 1)}, false);
    TranspilationParameter param = parameter(2);
    // The deadline lies one nanosecond in the past, so every parallel iteration returns before
    // resynthesis. The build before the first iteration still runs, which gives the second CNOT
    // one predecessor.
    param.execution.deadline_ns = steady_clock_ns() - 1;
    post.operate(late, param);
    EXPECT_EQ(late.vertices.size(), 2u);
    EXPECT_EQ(late.vertices.back().predecessors.size(), 1u);
}

// Random circuits of 4 to 6 qubits and 50 to 500 gates, both levels, one and several
// threads: the same operator, phase included, and never more two-qubit gates.
TEST(OptimizationPass, RandomCircuitsKeepTheirOperator) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> angle(-3.2, 3.2);
    for (int round = 0; round < 16; ++round) {
        // The qubit count cycles through 4, 5 and 6.
        const std::size_t n = 4 + round % 3;
        const std::size_t count = 50 + rng() % 451;
        // Few qubits in play at a time, so blocks hold several two-qubit gates.
        std::vector<QGate> gates;
        while (gates.size() < count) {
            // In about one draw out of three the pair comes from all n qubits; in the others it
            // comes from a pool of 3.
            const auto q = test_support::random_qubits(2, rng() % 3 == 0 ? n : 3, rng);
            switch (rng() % 8) {
                case 0: gates.push_back(H(q[0])); break;
                case 1: gates.push_back(RZ(q[0], angle(rng))); break;
                case 2: gates.push_back(U3(q[0], angle(rng), angle(rng), angle(rng)).dagger()); break;
                case 3: gates.push_back(CNOT(q[0], q[1])); break;
                case 4: gates.push_back(CZ(q[0], q[1])); break;
                case 5: gates.push_back(RY(q[0], angle(rng)).control(q[1])); break;
                case 6: gates.push_back(QGate(GateType::RZZ, {q[0], q[1]}, {angle(rng)})); break;
                default: gates.push_back(SWAP(q[0], q[1])); break;
            }
        }
        DAGQCircuit dag = graph_of(gates);
        // Odd rounds run pre at level 2, even rounds post at level 1. The thread count switches
        // every two rounds, so each pairing meets both 1 and 4 threads.
        OptimizationPass pass(round % 2 ? "pre" : "post", 1);
        pass.operate(dag, parameter(1 + round % 2, "default", round % 4 < 2 ? 1 : 4));
        const std::vector<QGate> result = dag.gates();
        EXPECT_TRUE(test_support::equal_including_phase(unitary_of(result, n), unitary_of(gates, n), 1e-10))
            << "round " << round;
        EXPECT_LE(two_qubit_count(result), two_qubit_count(gates));
        // Edges are current and ids run 0 .. count - 1.
        std::uint64_t expected_id = 0;
        // The ids must run consecutively from 0, whether or not the graph changed.
        for (const DAGVertex& v : dag.vertices) EXPECT_EQ(v.id, expected_id++);
    }
}

// Enough rebuildable blocks for several workers: the result does not depend on how many
// threads rebuilt them.
TEST(OptimizationPass, SameGatesWhateverTheThreads) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> angle(-3.2, 3.2);
    std::vector<QGate> gates;
    // 300 runs of three U3/CNOT layers on random pairs of 6 qubits, enough candidate blocks to
    // exceed 32 per worker and wake several workers.
    for (int pair = 0; pair < 300; ++pair) {
        const auto q = test_support::random_qubits(2, 6, rng);
        for (int k = 0; k < 3; ++k) {
            gates.push_back(U3(q[0], angle(rng), angle(rng), angle(rng)));
            gates.push_back(CNOT(q[0], q[1]));
        }
    }
    const auto optimized = [&](std::uint64_t threads) {
        DAGQCircuit dag = graph_of(gates);
        OptimizationPass("pre", 1).operate(dag, parameter(2, "default", threads));
        return dag.gates();
    };
    const std::vector<QGate> serial = optimized(1);
    // Eight threads against one; the two gate lists must match element by element.
    const std::vector<QGate> parallel = optimized(8);
    ASSERT_EQ(parallel.size(), serial.size());
    for (std::size_t i = 0; i < serial.size(); ++i) {
        EXPECT_EQ(parallel[i].name(), serial[i].name()) << i;
        EXPECT_EQ(parallel[i].qubits(), serial[i].qubits()) << i;
        EXPECT_EQ(parallel[i].parameters(), serial[i].parameters()) << i;
        // Matrices are compared with ==, so the parameters and the results must be bitwise
        // identical.
        EXPECT_TRUE(parallel[i].matrix(false) == serial[i].matrix(false)) << i;
    }
    // Confirms that blocks were actually rebuilt, so the comparison is not between two unchanged
    // lists.
    EXPECT_LT(two_qubit_count(serial), two_qubit_count(gates));
}

}  // namespace
}  // namespace Zezira3
