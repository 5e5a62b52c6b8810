/*
 * Drives whole programs through the Transpiler's public calls and checks the results against
 * expected operators, gate fingerprints or exact error texts. describe reduces a program to a
 * comparable string, and the unitary helpers compare a result with its input either including the
 * global phase, up to it, or up to where a chip's routing placed and left the qubits. Several
 * helpers wrap a program as the single branch of a QIF, so that each property is checked on both
 * the static path and the dynamic path. Refusal tests catch the exception and compare both its
 * exact dynamic type and its full message, so they also pin the order in which the checks run.
 */
#include "Transpiler/Transpiler.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/Routing/RoutingTesting.test.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <set>
#include <typeinfo>

namespace Zezira3 {
namespace {

using test_support::error_text;
using Edges = std::vector<std::vector<int>>;
using Mapping = std::unordered_map<int, int>;
using Names = std::vector<std::string>;

// The level used where a test does not vary it; the level-looping tests below run levels 0 to 2,
// so this is their highest.
const int kLevel = 2;

// Fingerprint of a program: per gate its name, a "+" when daggered and its qubit count, then per
// measurement "M<qubit>:<cbit index>". A daggered CNOT gives "CNOT+2 " and a measurement of qubit
// 4 into cbit index 3 gives "M4:3 ". Parameters and gate qubit numbers are not included, and all
// gates come before all measurements, so two programs match when gate kinds, dagger flags, widths
// and measured qubits line up in order.
std::string describe(const QProg& program) {
    std::string text;
    for (const QGate& gate : program.gate_list()) {
        text += gate.name() + (gate.is_dagger() ? "+" : "") + fmt::format("{}", gate.qubits().size()) + " ";
    }
    for (const QMeasure& measure : program.measure_nodes()) {
        text += fmt::format("M{}:{} ", measure.qubit(), measure.cbit().index);
    }
    return text;
}

// No chip edges and no basic gates: the graph is written back as a program, and nothing in this
// mix of barrier, echo, idle, ISWAP, a daggered circuit and measurements may change its
// fingerprint.
TEST(Transpiler, ProgramsWithoutTwoQubitRunsComeBackUnchanged) {
    QCircuit circuit;
    circuit << H(0) << RY(1, 0.2).control(2) << CNOT(0, 1);
    // Daggering the whole circuit makes its gates report is_dagger, so the fingerprint also checks
    // that the returned gates keep their dagger flags.
    circuit.apply_dagger();
    QProg program;
    program << circuit << QGate(GateType::BARRIER, {0, 1, 2, 3, 4}, {}) << QGate(GateType::ECHO, {3}, {})
            << QGate(GateType::IDLE, {4}, {2.0}) << ISWAP(3, 4) << QMeasure(1, CBit{0, 1})
            << QMeasure(4, CBit{0, 3});

    Transpiler transpiler;
    const QProg returned = transpiler.transpile(program, {}, {}, kLevel, {});
    EXPECT_EQ(describe(returned), describe(program));
    // Written back from the graph: one node per gate or measurement.
    EXPECT_EQ(returned.nodes().size(), program.gate_list().size() + program.measure_nodes().size());
    // Measurements are restored after their gates when the graph is written back, so the last node
    // must be a measurement.
    EXPECT_TRUE(std::holds_alternative<QMeasure>(returned.nodes().back()));

    QProg result;
    // The overload that writes into `result` must hand back that same object, checked by address
    // rather than by value.
    QProg& written = transpiler.transpile(result, program, Edges{}, Mapping{}, kLevel, Names{});
    EXPECT_EQ(&written, &result);
    EXPECT_EQ(describe(result), describe(program));
    // An empty program comes back with no nodes.
    EXPECT_TRUE(transpiler.transpile(QProg(), {}, {}, kLevel, {}).nodes().empty());
}

// The pipeline holds exactly five passes in call order; the translation and scheduling passes are
// owned by the pass set but not run as part of it.
TEST(Transpiler, PipelineOfDefaultPasses) {
    const Transpiler transpiler;
    const auto& passes = transpiler.passes();
    // passes() is const while pipeline() holds non-const pointers, so the expected list needs
    // const_cast to compare the same addresses.
    const std::vector<TranspilationPass*> expected = {
        const_cast<InitPass*>(&passes.init_pass), const_cast<OptimizationPass*>(&passes.pre_optimization_pass),
        const_cast<LayoutPass*>(&passes.layout_pass), const_cast<RoutingPass*>(&passes.routing_pass),
        const_cast<OptimizationPass*>(&passes.post_optimization_pass)};
    EXPECT_EQ(transpiler.pipeline(), expected);
    EXPECT_TRUE(passes.pre_optimization_pass.pre);
    EXPECT_FALSE(passes.post_optimization_pass.pre);
    for (const TranspilationPass* pass :
         {static_cast<const TranspilationPass*>(&passes.init_pass), static_cast<const TranspilationPass*>(&passes.layout_pass),
          static_cast<const TranspilationPass*>(&passes.routing_pass),
          static_cast<const TranspilationPass*>(&passes.translation_pass),
          static_cast<const TranspilationPass*>(&passes.pre_optimization_pass),
          static_cast<const TranspilationPass*>(&passes.post_optimization_pass),
          static_cast<const TranspilationPass*>(&passes.scheduling_pass)}) {
        // Every default pass, pipeline member or not, carries pass option 1.
        EXPECT_EQ(pass->pass_option, 1);
    }
    EXPECT_EQ(passes.pre_optimization_pass.name, "pre");
    EXPECT_EQ(passes.post_optimization_pass.name, "post");
}

// Calls the circuit forms of the passes directly with a hand-built record: no edges, "decay"
// routing, level 1, no basic gates, a default error model, no approximation degree, one thread,
// seed 1 and no compensation table.
TEST(Transpiler, CircuitFormsOfThePasses) {
    const TranspilationParameter param({}, "default", "default", "decay", "default", "default", "default", 1, {},
                                       ChipErrorModel{}, std::nullopt, ExecutionOptions{.threads = 1, .seed = 1},
                                       nullptr);
    DefaultTranspilationPasses passes;
    QCircuit circuit;
    circuit << H(0) << CNOT(0, 1);
    // The circuit forms of routing and translation only throw, each with its own deprecation text.
    EXPECT_EQ(error_text([&] { passes.routing_pass.operate(circuit, param); }),
              "RoutingPass::operate(const QCircuit& circuit, const TranspilationParameter& param): this function is "
              "deprecated");
    EXPECT_EQ(error_text([&] { passes.translation_pass.operate(circuit, param); }),
              "DAGQCircuit BasicTranslationPass::operate() has been deprecated");
    // The layout, init and scheduling circuit forms each return a graph with one vertex per gate:
    // H and CNOT give 2.
    EXPECT_EQ(passes.layout_pass.operate(circuit, param).vertices.size(), 2u);
    EXPECT_EQ(passes.init_pass.operate(circuit, param).vertices.size(), 2u);
    const DAGQCircuit scheduled = passes.scheduling_pass.operate(circuit, param);
    EXPECT_EQ(scheduled.vertices.size(), 2u);
    // The scheduling pass's graph gives the CNOT no predecessor, although it follows H on qubit 0.
    EXPECT_TRUE(scheduled.vertices.back().predecessors.empty());

    // The scheduling pass leaves a graph alone, mapping included.
    DAGQCircuit dag = scheduled;
    dag.qubit_mapping = {{0, 4}};
    passes.scheduling_pass.operate(dag, param);
    EXPECT_EQ(dag.qubit_mapping, (Mapping{{0, 4}}));
    EXPECT_EQ(dag.vertices.size(), 2u);

    // The lowering stand-in renumbers and builds the edges.
    dag.remove_vertexs_need_build({0});
    passes.init_pass.operate(dag, param);
    EXPECT_EQ(dag.vertices.front().id, 0u);
    EXPECT_EQ(dag.next_id, 1u);
}

// Three programs on three qubits, each needing lowering: a Toffoli, a CNOT given a second control,
// and a random 8 x 8 oracle on qubits 2, 0, 1.
TEST(Transpiler, GatesOnThreeOrMoreQubitsAreLowered) {
    QCircuit controlled;
    controlled << CNOT(0, 1);
    controlled.set_control({2});
    // A fixed seed keeps the random unitary, and so the test, reproducible.
    std::mt19937 rng(37);
    const std::vector<QProg> programs = {
        QProg(QCircuit() << QGate(GateType::TOFFOLI, {0, 1, 2}, {})),
        QProg(controlled),
        QProg(QCircuit() << Oracle({2, 0, 1}, test_support::random_unitary(8, rng))),
    };
    for (const QProg& program : programs) {
        Transpiler transpiler;
        const std::vector<QGate> out = transpiler.transpile(program, {}, {}, kLevel, {}).gate_list();
        // After lowering, no gate may act on more than two qubits.
        for (const QGate& g : out) EXPECT_LE(g.qubits_num(), 2u);
        // Without basic gates nothing is translated, so the operator must match with the global
        // phase included, within 1e-10.
        EXPECT_TRUE(test_support::equal_including_phase(test_support::unitary_of(out, 3),
                                                        test_support::unitary_of(program.gate_list(), 3), 1e-10));
    }
    // A barrier on many qubits needs no lowering.
    QProg barrier;
    // The four-qubit barrier must come back unchanged, with the H after it.
    barrier << QGate(GateType::BARRIER, {0, 1, 2, 3}, {}) << H(0);
    Transpiler transpiler;
    EXPECT_EQ(describe(transpiler.transpile(barrier, {}, {}, kLevel, {})), describe(barrier));
}

// Every refusal of the driver, in the order the checks run.
TEST(Transpiler, ArgumentChecksInOrder) {
    // Each case breaks its target check and leaves every earlier one satisfied, or breaks several
    // so that only the first in order may report.
    QProg program;
    program << H(0) << CNOT(0, 1);
    QProg one_qubit;
    one_qubit << H(0);
    QProg wide;
    // 2^31 is one past the largest int, so this qubit fails the static path's 32-bit check.
    wide << H(std::size_t{1} << 31);
    QProg beyond_tables;
    // Qubit 2^26 = 67108864 needs a per-qubit table of 67108865 rows, one past the 2^26-element
    // limit.
    beyond_tables << H(std::size_t{1} << 26);
    // As a QWHILE body the same wide program takes the dynamic path, whose mapping-range check
    // reports first.
    const QProg wide_loop = QProg::loop(CBitConditionExpression{}, wide);
    // The lower-case "cnot" at index 18 is the only unknown name; the message lists just the first
    // 16 names, then "..." and the size 20.
    Names twenty = {"H", "X", "Y", "Z", "S", "T", "RX", "RY", "RZ", "U1",
                    "U2", "U3", "CNOT", "CZ", "SWAP", "ISWAP", "RXX", "RYY", "cnot", "RZZ"};
    const Edges six = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // The program is held by reference; every referenced program outlives the case list.
    struct Case {
        const QProg& program;
        Edges edges;
        Mapping mapping;
        Names basic_gates;
        std::string optimization_method;
        std::optional<double> degree;
        // The expected dynamic exception type, compared with typeid, so a derived exception type
        // would not match.
        const std::type_info& type;
        std::string message;
    };
    const std::string bad_degree = "approximation_degree must be None or a finite value in [0, 1]";
    // Worked examples: the first case spells the method "Default" while its NaN degree, "nope"
    // gate, one-number edge and mapping would each fail later, so only the method may be named.
    // Edge (0, 9000) needs 9001 x 9001 = 81018001 entries, over 67108864. Mapping {0: 5} has one
    // entry for the two program qubits 0 and 1. In the ascending-order case logical 0 maps to 5,
    // outside the edge (0, 1), and fails before logical 3 is examined.
    const std::vector<Case> cases = {
        {program, {{0}}, {{5, 5}}, {"nope"}, "Default", nan, typeid(std::invalid_argument),
         "unsupported optimization_method: Default"},
        {program, {{0}}, {{5, 5}}, {"nope"}, "default", nan, typeid(std::invalid_argument), bad_degree},
        {program, {}, {}, {}, "default", inf, typeid(std::invalid_argument), bad_degree},
        {program, {}, {}, {}, "default", -0.1, typeid(std::invalid_argument), bad_degree},
        {program, {}, {}, {}, "default", 1.5, typeid(std::invalid_argument), bad_degree},
        {program, {{0}}, {{5, 5}}, twenty, "default", 1.0, typeid(std::runtime_error),
         "Transpiler: unsupported basic gate 'cnot'. basic_gates=[H,X,Y,Z,S,T,RX,RY,RZ,U1,U2,U3,"
         "CNOT,CZ,SWAP,ISWAP,...], size=20."},
        {program, {}, {}, {"RPhi", ""}, "default", 0.0, typeid(std::runtime_error),
         "Transpiler: unsupported basic gate ''. basic_gates=[RPhi,], size=2."},
        // Chip edges are checked after the gate names and before the mapping.
        {program, {{0, 1}, {4}}, {{5, 5}}, {}, "default", 1.0, typeid(std::invalid_argument),
         "ChipTopology: a chip edge needs two physical qubits. edge_index=1, edge=(4)."},
        {program, {{0, -2}}, {{5, 5}}, {}, "default", 1.0, typeid(std::invalid_argument),
         "ChipTopology: physical qubits are numbered from 0. edge_index=0, edge=(0,-2)."},
        {program, {{0, 9000}}, {{5, 5}}, {}, "default", 1.0, typeid(std::invalid_argument),
         "ChipTopology: chip tables: a 9001 x 9001 matrix exceeds the size limit of 67108864 (2^26) elements."},
        {program, {{0, 5}}, {{0, 5}}, {}, "default", 1.0, typeid(std::runtime_error),
         "Transpiler.transpile: init_mapping size mismatch. init_mapping_size=1, prog_qubits=[0,1], size=2."},
        {program, {{0, 1}}, {{0, 1}, {1, 1}}, {}, "default", 1.0, typeid(std::runtime_error),
         "Transpiler.transpile: init_mapping must map logical qubits to distinct physical qubits. "
         "duplicate_physical_qubit=1."},
        {one_qubit, six, {{0, 9}}, {}, "default", 1.0, typeid(std::runtime_error),
         "Transpiler.transpile: physical qubit is not in chip topology. physical_qubit=9, "
         "topology_edges=[(0,1),(1,2),(2,3),(3,4),...], size=6."},
        {one_qubit, {}, {{0, 0}}, {}, "default", 1.0, typeid(std::runtime_error),
         "Transpiler.transpile: physical qubit is not in chip topology. physical_qubit=0, "
         "topology_edges=[], size=0."},
        // Only the first two numbers of an edge are chip qubits.
        {one_qubit, {{0, 1, 7}}, {{0, 7}}, {}, "default", 1.0, typeid(std::runtime_error),
         "Transpiler.transpile: physical qubit is not in chip topology. physical_qubit=7, "
         "topology_edges=[(0,1,7)], size=1."},
        {one_qubit, {{0, 1}}, {{3, 1}}, {}, "default", 1.0, typeid(std::runtime_error),
         "Transpiler.transpile: logical qubit is not in program. logical_qubit=3, prog_qubits=[0], size=1."},
        {one_qubit, {{0, 1}}, {{-1, 1}}, {}, "default", 1.0, typeid(std::runtime_error),
         "Transpiler.transpile: logical qubit is not in program. logical_qubit=-1, prog_qubits=[0], size=1."},
        // Entries are checked in ascending logical order: logical 0 fails before 3.
        {program, {{0, 1}}, {{3, 1}, {0, 5}}, {}, "default", 1.0, typeid(std::runtime_error),
         "Transpiler.transpile: physical qubit is not in chip topology. physical_qubit=5, "
         "topology_edges=[(0,1)], size=1."},
        // A dynamic program leaves before the static path's checks.
        {wide_loop, {}, {}, {}, "default", 1.0, typeid(std::runtime_error),
         "Transpiler.transpile: logical qubit exceeds mapping range."},
        // The static path's qubit tables.
        {wide, {{0, 1}}, {}, {"CZ"}, "default", 1.0, typeid(std::invalid_argument),
         "Transpiler.transpile: logical qubit does not fit the transpiler's 32-bit qubit tables. "
         "logical_qubit=2147483648."},
        {beyond_tables, {}, {}, {}, "default", 1.0, typeid(std::invalid_argument),
         "Transpiler.transpile: per-qubit tables: a 67108865 x 1 matrix exceeds the size limit of 67108864 "
         "(2^26) elements."},
    };
    for (const Case& c : cases) {
        Transpiler transpiler;
        std::string message = "no exception";
        const std::type_info* type = nullptr;
        try {
            // Only the third overload takes the optimization method and the approximation degree,
            // so every case goes through it.
            transpiler.transpile(c.program, c.edges, c.mapping, kLevel, c.basic_gates, "light_sabre",
                                 c.optimization_method, ExecutionOptions{.threads = 2}, c.degree);
        } catch (const std::exception& e) {
            message = e.what();
            type = &typeid(e);
        }
        EXPECT_EQ(message, c.message);
        // Streaming the expected message names the failing case in the test output.
        EXPECT_TRUE(type != nullptr && *type == c.type) << c.message;
    }
    // Degrees that pass: none, 0 and 1.
    for (const std::optional<double> degree : {std::optional<double>{}, std::optional<double>{0.0}, std::optional<double>{1.0}}) {
        Transpiler transpiler;
        EXPECT_NO_THROW(transpiler.transpile(program, {}, {}, kLevel, {}, "decay", "default", {}, degree));
    }
}

// An angle that is not a finite number has no operator (it came out as NaN parameters,
// or made a lowered gate vanish). Every overload refuses it on both paths, with and
// without chip and basic gates, at every level.
TEST(Transpiler, AnglesThatAreNotFiniteAreRefused) {
    // Each gate carries a NaN or an infinity; the message gives the gate type and its parameters,
    // e.g. U3 as "[inf,0,0], size=3". The controlled P is still reported as type P.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::string refused = "Transpiler.transpile: gate parameters must be finite numbers. ";
    const std::vector<std::pair<QGate, std::string>> gates = {
        {RX(0, nan), "gate_type=RX, parameters=[nan], size=1."},
        {RZ(0, inf), "gate_type=RZ, parameters=[inf], size=1."},
        {P(1, nan).control({0}), "gate_type=P, parameters=[nan], size=1."},
        {U3(2, inf, 0, 0).control({0, 1}), "gate_type=U3, parameters=[inf,0,0], size=3."},
    };
    using Call = std::function<QProg(Transpiler&, const QProg&, const Edges&, const Names&, int)>;
    // Two routing trials with a fixed seed; a time limit of 0 sets no deadline.
    const ExecutionOptions options{.threads = 2, .trials = 2, .seed = 3, .time_limit_ms = 0};
    // One call per public overload, each with an empty init_mapping; the fourth writes into a
    // local program and returns a copy of it.
    const std::vector<Call> overloads = {
        [](Transpiler& t, const QProg& p, const Edges& e, const Names& b, int level) {
            return t.transpile(p, e, {}, level, b);
        },
        [&](Transpiler& t, const QProg& p, const Edges& e, const Names& b, int level) {
            return t.transpile(p, e, {}, level, b, options);
        },
        [&](Transpiler& t, const QProg& p, const Edges& e, const Names& b, int level) {
            return t.transpile(p, e, {}, level, b, "light_sabre", "default", options, 1.0);
        },
        [](Transpiler& t, const QProg& p, const Edges& e, const Names& b, int level) {
            QProg result;
            return t.transpile(result, p, e, {}, level, b);
        },
    };
    // Builds a branch condition from one id, so the two branches and the loop each get their own.
    const auto condition = [](std::uint64_t id) { return CBitConditionExpression{{id}, 1, id}; };
    for (const auto& [gate, values] : gates) {
        // `clean` holds finite gates only and `holding` adds the refused gate after them, so the
        // refused parameter is never the program's first gate.
        QProg clean;
        clean << H(0) << CNOT(0, 1) << H(2);
        QProg holding = clean;
        holding << (QCircuit() << CZ(1, 2) << gate);
        // The refused gate sits in the second branch of the QIF, after a clean first branch, so
        // the check must look into every branch body.
        QProg qif = QProg::conditional_branch();
        qif.add_condition_branch(condition(1), clean);
        qif.add_condition_branch(condition(2), holding);
        qif.finished_branch();
        QProg after_qif = clean;
        // Here the refused gate follows the QIF at the top level, outside any branch.
        after_qif << qif << gate;
        const std::vector<std::pair<std::string, QProg>> programs = {
            {"static", holding},
            {"QIF", qif},
            {"QWHILE", QProg::loop(condition(3), holding)},
            {"gates after a QIF", after_qif},
        };
        // Per refused gate 4 programs x 2 chips x 2 bases x 2 levels x 4 overloads = 128 calls,
        // each expected to throw std::invalid_argument with the same text.
        for (const auto& [label, program] : programs) {
            for (const Edges& edges : {Edges{}, Edges{{0, 1}, {1, 2}}}) {
                for (const Names& basic_gates : {Names{}, Names{"CNOT", "U3"}}) {
                    for (const int level : {0, 2}) {
                        for (std::size_t k = 0; k < overloads.size(); ++k) {
                            Transpiler transpiler;
                            EXPECT_EQ(error_text<std::invalid_argument>([&] {
                                          overloads[k](transpiler, program, edges, basic_gates, level);
                                      }),
                                      refused + values)
                                << label << ", " << edges.size() << " edges, " << basic_gates.size()
                                << " basic gates, level " << level << ", overload " << k + 1;
                        }
                    }
                }
            }
        }
    }

    // Where the check runs: after the call's own arguments, before either path's work.
    QProg far;
    // `far` would also fail the static per-qubit table check and `wide`, as a loop body, the
    // dynamic path's mapping range; the NaN must be reported before either.
    far << RX(0, nan) << H(std::size_t{1} << 26);
    QProg wide;
    wide << H(std::size_t{1} << 31) << RX(0, nan);
    Transpiler transpiler;
    // An unknown basic gate is checked before the parameters, so it wins.
    EXPECT_EQ(error_text([&] { transpiler.transpile(far, {}, {}, kLevel, {"nope"}); }),
              "Transpiler: unsupported basic gate 'nope'. basic_gates=[nope], size=1.");
    // So does the init_mapping size check; the listed qubits 0 and 67108864 show the program was
    // read without building any per-qubit table.
    EXPECT_EQ(error_text([&] { transpiler.transpile(far, {{0, 1}}, {{0, 1}}, kLevel, {}); }),
              "Transpiler.transpile: init_mapping size mismatch. init_mapping_size=1, "
              "prog_qubits=[0,67108864], size=2.");
    // Before the static path's qubit tables and the dynamic path's mapping.
    EXPECT_EQ(error_text<std::invalid_argument>([&] { transpiler.transpile(far, {}, {}, kLevel, {}); }),
              refused + "gate_type=RX, parameters=[nan], size=1.");
    EXPECT_EQ(error_text<std::invalid_argument>(
                  [&] { transpiler.transpile(QProg::loop(condition(1), wide), {}, {}, kLevel, {}); }),
              refused + "gate_type=RX, parameters=[nan], size=1.");
}

// The default path on random circuits of one- and two-qubit gates: the same operator,
// phase included, with no more two-qubit gates, at every level.
TEST(Transpiler, RandomCircuitsKeepTheirOperator) {
    // Fixed seeds; the angle range runs slightly past ±π on both sides.
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> angle(-3.2, 3.2);
    for (int level = 0; level <= 2; ++level) {
        std::vector<QGate> gates;
        for (int k = 0; k < 200; ++k) {
            // Two qubit numbers below 4; U3 and H use only the first, the two-qubit gates and the
            // controlled RX use both.
            const auto q = test_support::random_qubits(2, 4, rng);
            switch (rng() % 5) {
                case 0: gates.push_back(U3(q[0], angle(rng), angle(rng), angle(rng))); break;
                case 1: gates.push_back(CNOT(q[0], q[1])); break;
                case 2: gates.push_back(CZ(q[0], q[1])); break;
                case 3: gates.push_back(RX(q[0], angle(rng)).control(q[1])); break;
                default: gates.push_back(H(q[0])); break;
            }
        }
        QCircuit circuit;
        for (const QGate& g : gates) circuit << g;
        Transpiler transpiler;
        // No chip and no basic gates, so the operator is compared with the phase included.
        const QProg result = transpiler.transpile(QProg(circuit), {}, {}, level, {});
        const std::vector<QGate> out = result.gate_list();
        EXPECT_TRUE(test_support::equal_including_phase(test_support::unitary_of(out, 4),
                                                        test_support::unitary_of(gates, 4), 1e-10))
            << "level " << level;
        // The count gate_list(true) reports must not grow through the transpiler at any level.
        EXPECT_LE(result.gate_list(true).size(), QProg(circuit).gate_list(true).size());
        // At level 0 nothing is fused or resynthesised and every input gate already acts on at
        // most two qubits, so the gate count is kept exactly.
        if (level == 0) {
            EXPECT_EQ(out.size(), gates.size());
        }
    }
}

// The program's gates as the transpiler returns them, transpiled alone or as the one
// branch of a QIF.
std::vector<QGate> transpiled_gates(const std::vector<QGate>& gates, int level, const Names& basis, bool in_qif) {
    // Builds the program from `gates` and, when asked, makes it the only branch of a QIF so that
    // it takes the dynamic path.
    QProg program;
    for (const QGate& g : gates) program << g;
    if (in_qif) {
        QProg qif = QProg::conditional_branch();
        qif.add_condition_branch(CBitConditionExpression{{1}, 1, 1}, program);
        qif.finished_branch();
        program = qif;
    }
    Transpiler transpiler;
    const QProg result = transpiler.transpile(program, {}, {}, level, basis);
    // In the QIF case the result's first node is the rebuilt QIF program, whose gate list holds
    // the transpiled body; std::get throws if that node is not a program.
    return in_qif ? std::get<QProg>(result.nodes().at(0)).gate_list() : result.gate_list();
}

// Number of ORACLE gates, used to see whether level 0 keeps oracles when ORACLE is basic.
std::size_t oracle_count(const std::vector<QGate>& gates) {
    return std::count_if(gates.begin(), gates.end(), [](const QGate& g) { return g.gate_type() == GateType::ORACLE; });
}

// Two-qubit programs through every level, alone and as a QIF body: the input's operator
// (phase included without basic gates, where nothing is translated), only basic gates
// without controls, and at level 0 (no one-qubit runs fused) every ORACLE kept when
// ORACLE is basic.
void expect_transpiled_faithfully(const std::string& label, const std::vector<QGate>& gates,
                                  const std::vector<Names>& bases) {
    // The input's two-qubit operator, computed once and compared with every basis, level and path.
    const Eigen::MatrixXcd expected = test_support::unitary_of(gates, 2);
    for (const Names& basis : bases) {
        std::set<GateType> allowed;
        // The allowed gate types, looked up from the basis names.
        for (const std::string& name : basis) allowed.insert(gate_type_of(name));
        for (int level = 0; level <= 2; ++level) {
            for (const bool in_qif : {false, true}) {
                SCOPED_TRACE(fmt::format("{} / [{}] / level {}{}", label, fmt::join(basis, ","), level,
                                         in_qif ? " / QIF body" : ""));
                std::vector<QGate> out;
                // A throwing call is recorded as a failure and the loop moves on, so one refusal
                // does not hide the other combinations.
                try {
                    out = transpiled_gates(gates, level, basis, in_qif);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << e.what();
                    continue;
                }
                const Eigen::MatrixXcd actual = test_support::unitary_of(out, 2);
                // With no basis nothing is translated, so the phase must also match.
                if (basis.empty()) {
                    EXPECT_TRUE(test_support::equal_including_phase(actual, expected, 1e-9));
                    continue;
                }
                // Translation may change the global phase; besides that, every output gate must be
                // a basis type and carry no controls.
                EXPECT_TRUE(test_support::equal_up_to_phase(actual, expected, 1e-9));
                for (const QGate& g : out) {
                    EXPECT_TRUE(allowed.contains(g.gate_type()) && g.control_qubits().empty()) << g.name();
                }
                // Only at level 0 is the oracle count compared: higher levels may fuse one-qubit
                // runs and change it.
                if (level == 0 && allowed.contains(GateType::ORACLE)) {
                    EXPECT_EQ(oracle_count(out), oracle_count(gates));
                }
            }
        }
    }
}

// Oracles of every shape that reaches the translation (one qubit; one target under one
// control; two targets), daggered or not, alone or beside other gates.
TEST(Transpiler, OraclesOfEveryShapeKeepTheirOperator) {
    // Fixed seed; u and w are random one- and two-qubit unitaries, h the matrix H reports.
    std::mt19937 rng(41);
    const Eigen::MatrixXcd u = test_support::random_unitary(2, rng);
    const Eigen::MatrixXcd w = test_support::random_unitary(4, rng);
    const Eigen::MatrixXcd h = H(0).matrix(true);
    // Wraps one control qubit in the vector form that control() takes.
    const auto on = [](std::size_t control) { return std::vector<std::size_t>{control}; };
    // Eight bases, the first empty, so each oracle shape is also checked untranslated with its
    // phase.
    const std::vector<Names> bases = {{},           {"CNOT", "U3"},       {"CZ", "RZ", "X1"}, {"MS", "U3"},
                                      {"CZ", "RPHI"}, {"CZ", "RPHI", "RZ"}, {"MS", "RPHI"},     {"CZ", "U3", "ORACLE"}};
    expect_transpiled_faithfully("one-qubit H", {Oracle({0}, h), CNOT(0, 1)}, bases);
    expect_transpiled_faithfully("one-qubit U, daggered", {CNOT(1, 0), Oracle({1}, u).dagger(), RY(0, 0.4)}, bases);
    expect_transpiled_faithfully("controlled H", {Oracle({1}, h).control(on(0))}, bases);
    expect_transpiled_faithfully("controlled U, daggered, in a block",
                                 {CNOT(0, 1), Oracle({0}, u).dagger().control(on(1)), H(0), CZ(1, 0)}, bases);
    expect_transpiled_faithfully("two-qubit W", {Oracle({1, 0}, w)}, bases);
    expect_transpiled_faithfully("two-qubit W, daggered, beside others",
                                 {H(1), Oracle({0, 1}, w).dagger(), RX(0, 0.3)}, bases);
}

// A program of basic gates only passes a basis that cannot express every one-qubit
// unitary, at every level: nothing in it needs more than its own gates.
TEST(Transpiler, BasicGatesPassBasesWithoutEveryOneQubitUnitary) {
    // Every input gate is itself basic in the bases used, so translation needs nothing beyond
    // them.
    std::mt19937 rng(43);
    const Eigen::MatrixXcd w = test_support::random_unitary(4, rng);
    const Eigen::MatrixXcd u = test_support::random_unitary(2, rng);
    const std::vector<QGate> oracles = {Oracle({1, 0}, w), CZ(0, 1), Oracle({1}, u),
                                        Oracle({0}, u).dagger().control(std::vector<std::size_t>{1})};
    // The controlled, daggered one-qubit oracle must still come out as basic gates without
    // controls in a basis of just CZ and ORACLE.
    expect_transpiled_faithfully("oracles", oracles, {{"CZ", "ORACLE"}, {"ORACLE", "CZ", "H"}});
    expect_transpiled_faithfully("oracle alone", {Oracle({0, 1}, w).dagger()}, {{"ORACLE"}});
    expect_transpiled_faithfully("CNOT", {CNOT(1, 0)}, {{"CNOT"}});
    expect_transpiled_faithfully("H and CNOT", {H(0), CNOT(0, 1), H(1), H(1)}, {{"CNOT", "H"}});
}

// A gate with one control that the basis cannot express is refused with the library's
// message, naming the type the normalisation gave it, on both paths and at every level
// (it used to escape as the name table's std::out_of_range).
TEST(Transpiler, RefusedControlledGatesAreNamedByTheirTranslationType) {
    // Each case pairs a gate with one control with a basis that has no form for it, and the suffix
    // of the expected message it must raise.
    struct Case {
        QGate gate;
        Names basis;
        std::string refused;
    };
    // In these cases a one-name basis reports target_gates_size=5 and a two-name basis 6; the
    // source name is "C" followed by the controlled type.
    const std::vector<Case> cases = {
        {RX(0, 0.7).control(1), {"CNOT"}, "CRX, target_gates_size=5."},
        {RY(0, 0.4).control(1), {"CZ"}, "CRY, target_gates_size=5."},
        {H(0).control(1), {"CNOT", "X"}, "CH, target_gates_size=6."},
        {RX(1, -1.3).control(0), {"CZ", "ORACLE"}, "CRX, target_gates_size=6."},
        {gate_implementation.implement(GateType::Y, {0}, {1}, {}), {"CNOT"}, "CY, target_gates_size=5."},
        {X1(0).control(1), {"CNOT"}, "CX1, target_gates_size=5."},
        {gate_implementation.implement(GateType::Y1, {0}, {1}, {}), {"CNOT"}, "CY1, target_gates_size=5."},
        {gate_implementation.implement(GateType::Z1, {0}, {1}, {}), {"CNOT"}, "CZ1, target_gates_size=5."},
        {T(0).control(1), {"CNOT"}, "CT, target_gates_size=5."},
        {S(0).control(1), {"CNOT"}, "CS, target_gates_size=5."},
        {RZ(0, 0.2).control(1), {"CNOT"}, "CRZ, target_gates_size=5."},
        {RPHI(0, 0.3, 0.1).control(1), {"CNOT"}, "CRPHI, target_gates_size=5."},
        {U1(0, 0.5).control(1), {"CNOT"}, "CU1, target_gates_size=5."},
        {gate_implementation.implement(GateType::U2, {0}, {1}, {0.1, 0.2}), {"CNOT"}, "CU2, target_gates_size=5."},
        {U3(0, 0.1, 0.2, 0.3).control(1), {"CNOT"}, "CU3, target_gates_size=5."},
    };
    const std::string prefix = "EquivalenceLibrary: cannot convert source gate to target basic gates. source_gate=";
    for (const Case& c : cases) {
        QProg alone;
        alone << c.gate;
        QProg qif = QProg::conditional_branch();
        qif.add_condition_branch(CBitConditionExpression{{1}, 1, 1}, alone);
        qif.finished_branch();
        // Each gate is tried alone at the top level and as the only branch of a QIF, at every
        // level.
        for (const auto& [label, program] : {std::pair<std::string, QProg>{"static", alone}, {"QIF", qif}}) {
            for (int level = 0; level <= 2; ++level) {
                SCOPED_TRACE(fmt::format("{} / [{}] / {} / level {}", c.refused, fmt::join(c.basis, ","), label,
                                         level));
                std::string message = "no exception";
                const std::type_info* type = nullptr;
                try {
                    Transpiler transpiler;
                    // The second overload with two threads and seed 1; a refusal must surface as
                    // std::runtime_error exactly.
                    transpiler.transpile(program, {}, {}, level, c.basis, ExecutionOptions{.threads = 2, .seed = 1});
                } catch (const std::exception& e) {
                    message = e.what();
                    type = &typeid(e);
                }
                EXPECT_EQ(message, prefix + c.refused);
                EXPECT_TRUE(type != nullptr && *type == typeid(std::runtime_error));
            }
        }
    }
}

// `count` random gates on qubits 0 .. qubits-1 whose types are drawn from `basis`: CNOT and
// CZ on a random pair, any other type on a random qubit, T and S daggered half the time.
std::vector<QGate> random_basis_program(const Names& basis, std::size_t qubits, std::size_t count, std::mt19937& rng) {
    // Gates of the basis types only, so the result must be expressible in that basis.
    std::vector<QGate> gates;
    for (std::size_t k = 0; k < count; ++k) {
        // Picks a basis name uniformly by taking the random value modulo the basis size.
        const GateType type = gate_type_of(basis[rng() % basis.size()]);
        const auto q = test_support::random_qubits(2, qubits, rng);
        if (type == GateType::CNOT || type == GateType::CZ) {
            // CNOT and CZ take the random pair; every other type uses only its first qubit.
            gates.push_back(gate_implementation.implement(type, {q[0], q[1]}, {}, {}));
            continue;
        }
        QGate gate = gate_implementation.implement(type, {q[0]}, {}, {});
        // T and S are daggered when the random value is odd, so both forms occur.
        if ((type == GateType::T || type == GateType::S) && rng() % 2) gate = gate.dagger();
        gates.push_back(gate);
    }
    return gates;
}

// The operator on to.size() qubits that moves the content of qubit q to qubit to[q].
Eigen::MatrixXcd qubit_permutation(const std::vector<std::size_t>& to) {
    // 2^n basis states; for each state b the bit of qubit q moves to position to[q] and column b
    // gets its single 1 in that row. With to = {1, 0}, b = 1 (qubit 0 set) lands on row 2 (qubit 1
    // set). The result is a permutation matrix only when `to` is a permutation.
    const Eigen::Index dim = Eigen::Index{1} << to.size();
    Eigen::MatrixXcd p = Eigen::MatrixXcd::Zero(dim, dim);
    for (Eigen::Index b = 0; b < dim; ++b) {
        Eigen::Index image = 0;
        for (std::size_t q = 0; q < to.size(); ++q) image |= ((b >> q) & 1) << to[q];
        p(image, b) = 1;
    }
    return p;
}

// A routed result on physical qubits 0 .. n-1 against its input on logical qubits 0 ..
// n-1: routed = P_final logical P_initial^dagger up to a global phase, for some placement
// P_initial and some final permutation P_final of the qubits. Every initial placement is
// tried; the final one is read off the images of the one-qubit basis states.
testing::AssertionResult equal_up_to_placement(const Eigen::MatrixXcd& routed, const Eigen::MatrixXcd& logical,
                                               std::size_t n) {
    // Starts from the identity placement, which is the first permutation in order, so
    // next_permutation visits all n! placements.
    std::vector<std::size_t> initial(n);
    std::iota(initial.begin(), initial.end(), std::size_t{0});
    double best = std::numeric_limits<double>::infinity();
    do {
        // Under the right placement this product is the final qubit permutation, up to a phase.
        const Eigen::MatrixXcd final_permutation = routed * qubit_permutation(initial) * logical.adjoint();
        std::vector<std::size_t> final_qubits;
        for (std::size_t q = 0; q < n; ++q) {
            Eigen::Index row = 0;
            // Column 2^q is the state with only qubit q set; the row of its largest entry is where
            // that state ended.
            final_permutation.col(Eigen::Index{1} << q).cwiseAbs().maxCoeff(&row);
            for (std::size_t p = 0; p < n; ++p) {
                // Only a row equal to some 2^p gives qubit q a final position p.
                if (row == Eigen::Index{1} << p) final_qubits.push_back(p);
            }
        }
        // Under a wrong placement a one-qubit state need not land on one.
        if (final_qubits.size() != n) continue;
        // The smallest phase-free distance over all usable placements is kept; one placement
        // within 1e-9 is enough.
        best = std::min(best, test_support::max_difference_up_to_phase(final_permutation,
                                                                        qubit_permutation(final_qubits)));
    } while (std::next_permutation(initial.begin(), initial.end()));
    if (best <= 1e-9) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "no placement within " << best;
}

// What level 0 translates, levels 1 and 2 translate too, into bases that cannot take the
// U4 and ORACLE gates the block resynthesis makes, with and without a chip and as a QIF
// body: the result holds basic gates only and has the input's operator up to a global
// phase (on a chip, up to where the qubits start and end).
TEST(Transpiler, HigherLevelsTranslateWhatLevelZeroTranslates) {
    // Fixed seed; none of these bases contains a general one-qubit gate such as U3.
    std::mt19937 rng(47);
    const std::vector<Names> bases = {{"CNOT"}, {"CNOT", "H", "T"}, {"CNOT", "H", "S", "T"}, {"CNOT", "H", "S"},
                                      {"X", "CNOT", "H"}};
    const ExecutionOptions options{.threads = 2, .trials = 2, .seed = 9, .time_limit_ms = 0};
    for (const Names& basis : bases) {
        std::set<GateType> allowed;
        for (const std::string& name : basis) allowed.insert(gate_type_of(name));
        std::vector<std::pair<std::string, std::vector<QGate>>> programs = {
            {"CNOT(0, 1) CNOT(1, 0) CNOT(0, 1)", {CNOT(0, 1), CNOT(1, 0), CNOT(0, 1)}}};
        // The Toffoli is only added when the basis holds both H and T.
        if (allowed.contains(GateType::H) && allowed.contains(GateType::T)) {
            programs.emplace_back("TOFFOLI", std::vector<QGate>{QGate(GateType::TOFFOLI, {0, 1, 2}, {})});
        }
        for (int k = 0; k < 4; ++k) {
            programs.emplace_back("random CNOTs", random_basis_program({"CNOT"}, 4, 12, rng));
        }
        for (int k = 0; k < 3; ++k) {
            programs.emplace_back("random basis gates", random_basis_program(basis, 4, 20, rng));
        }

        for (const auto& [label, gates] : programs) {
            // One past the highest qubit used, which sets the unitary's width and the length of
            // the line chip.
            std::size_t n = 0;
            for (const QGate& g : gates) {
                for (const std::size_t q : g.qubits()) n = std::max(n, q + 1);
            }
            const Eigen::MatrixXcd expected = test_support::unitary_of(gates, n);
            QProg program;
            for (const QGate& g : gates) program << g;
            QProg qif = QProg::conditional_branch();
            qif.add_condition_branch(CBitConditionExpression{{1}, 1, 1}, program);
            qif.finished_branch();
            // Three settings: no chip, the same program as a QIF body without a chip, and a line
            // of n physical qubits.
            for (const auto& [where, chip] : {std::pair<std::string, Edges>{"no chip", {}},
                                              {"QIF body", {}},
                                              {"line", test_support::line_edges(static_cast<int>(n))}}) {
                const bool in_qif = where == "QIF body";
                for (int level = 0; level <= 2; ++level) {
                    SCOPED_TRACE(fmt::format("{} / [{}] / {} / level {}", label, fmt::join(basis, ","), where, level));
                    std::vector<QGate> out;
                    try {
                        Transpiler transpiler;
                        const QProg result =
                            transpiler.transpile(in_qif ? qif : program, chip, {}, level, basis, options);
                        out = in_qif ? std::get<QProg>(result.nodes().at(0)).gate_list() : result.gate_list();
                    } catch (const std::exception& e) {
                        ADD_FAILURE() << e.what();
                        continue;
                    }
                    // Every output gate must be a basis type without controls, whatever the level.
                    for (const QGate& g : out) {
                        EXPECT_TRUE(allowed.contains(g.gate_type()) && g.control_qubits().empty()) << g.name();
                    }
                    const Eigen::MatrixXcd actual = test_support::unitary_of(out, n);
                    // Without a chip only the global phase may differ; on the line routing may
                    // also place and move the qubits.
                    if (chip.empty()) {
                        EXPECT_TRUE(test_support::equal_up_to_phase(actual, expected, 1e-9));
                    } else {
                        EXPECT_TRUE(equal_up_to_placement(actual, expected, n));
                    }
                }
            }
        }
    }
}

// Without a method word the level chooses it: "decay" up to level 1, "light_sabre" above.
// The two methods route this program differently, so each level must match exactly the
// call that names its method, with the same seed and trials.
TEST(Transpiler, TheLevelChoosesTheRoutingMethod) {
    // Sixty random CNOTs on six qubits over a six-qubit line, so routing must add swaps and the
    // choice of method shows in the result.
    std::mt19937 rng(31);
    QCircuit circuit;
    for (int k = 0; k < 60; ++k) {
        const auto q = test_support::random_qubits(2, 6, rng);
        circuit << CNOT(q[0], q[1]);
    }
    const QProg program(circuit);
    const Edges line{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}};
    const ExecutionOptions options{.threads = 1, .trials = 2, .seed = 5, .time_limit_ms = 0};
    Transpiler transpiler;
    // A result's fingerprint followed by its gate_list(true) count, for a call that names its
    // routing method.
    const auto named = [&](int level, const std::string& method) {
        return describe(transpiler.transpile(program, line, {}, level, {}, method, "default", options, 1.0))
               + fmt::format("{}", transpiler.transpile(program, line, {}, level, {}, method, "default",
                                                        options, 1.0).gate_list(true).size());
    };
    // The same fingerprint for the overload that lets the level choose the method, with the same
    // seed, trials and thread count.
    const auto chosen = [&](int level) {
        return describe(transpiler.transpile(program, line, {}, level, {}, options))
               + fmt::format("{}", transpiler.transpile(program, line, {}, level, {}, options)
                                       .gate_list(true).size());
    };
    // If both methods routed this program alike the three checks below could not tell them apart,
    // so the test stops here.
    ASSERT_NE(named(1, "decay"), named(1, "light_sabre"));
    EXPECT_EQ(chosen(0), named(0, "decay"));
    EXPECT_EQ(chosen(1), named(1, "decay"));
    EXPECT_EQ(chosen(2), named(2, "light_sabre"));
}

}  // namespace
}  // namespace Zezira3
