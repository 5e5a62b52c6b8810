/*
 * Tests the transpiler's path for dynamic programs, which hold conditional branches (QIF) and
 * loops (QWHILE). Most tests build a program from small bodies, run Transpiler::transpile, and
 * compare a text rendering of the result with what the static path gives for each body or
 * straight-line stretch on its own. They also compare unitaries up to global phase. DynamicSteps
 * exposes the protected steps so entry-mapping resolution, entry reservation, the exit-mapping
 * check and body transpilation can be called directly with a DynamicContext built by CallValues.
 * The chip tests use a fixed seed and trial count, so a step called directly and a full transpile
 * call see the same routing settings.
 */
#include "Transpiler/Transpiler.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace Zezira3 {
namespace {

using test_support::error_text;
using Edges = std::vector<std::vector<int>>;
using Mapping = std::unordered_map<int, int>;
using Names = std::vector<std::string>;

// Every transpile call in the file, including the static reference calls, uses this level. This
// keeps a dynamic result and its static expectation produced under the same setting.
const int kLevel = 2;

// The steps of the dynamic path, opened for the tests.
class DynamicSteps : public Transpiler {
public:
    using Transpiler::_check_entry_mapping;
    using Transpiler::_is_dynamic_program;
    using Transpiler::_reserve_mapping_entries;
    using Transpiler::_resolve_entry_mapping;
    using Transpiler::_transpile_branch_body;
    using Transpiler::DynamicContext;
    using Transpiler::TranspiledProgram;
};

// The values of one call, kept alive for the context that refers to them.
struct CallValues {
    // The edges are moved in; the context built from this object refers to them.
    explicit CallValues(Edges chip_edges) : edges(std::move(chip_edges)) {}

    // Fields are given in DynamicContext's declaration order. The context refers to this object's
    // members, so a CallValues must outlive every context it returns. A test that replaces options
    // must also recompute resolved, because the context reads both.
    DynamicSteps::DynamicContext context() const {
        return {edges,     basic_gates, "default", "default", "light_sabre", "default",
                "default", "default",   kLevel,    errors,    1.0,           options,
                resolved};
    }

    Edges edges;
    std::vector<GateType> basic_gates;
    ChipErrorModel errors;
    // Seed 7 makes routing repeatable; trials 0 leaves the count to the routing pass.
    ExecutionOptions options{.threads = 2, .trials = 0, .seed = 7, .time_limit_ms = 0};
    // Declared after options, so it is initialised from the values above. Later assignments to
    // options do not update it.
    ResolvedExecutionOptions resolved = resolve_execution_options(options);
};

// One term, the bit id, and an expression id equal to it. For example, condition(42) gives terms
// {42} and id 42, which the QWHILE test checks.
CBitConditionExpression condition(std::uint64_t id) { return {{id}, 1, id}; }

// Every node in order: gates with their qubits and parameters, measurements, noise
// steps, and nested programs with their kind and classical data.
std::string describe(const QProg& program);

// Renders name, "+" when daggered, "(controls;targets)", the parameter list and a trailing space.
// For example, H on qubit 1 gives "H(;1)[] ", and a CNOT built by the factory shows both qubits as
// targets: "CNOT(;2,1)[] ".
std::string describe_gate(const QGate& gate) {
    return fmt::format("{}{}({};{}){} ", gate.name(), gate.is_dagger() ? "+" : "",
                       fmt::join(gate.control_qubits(), ","), fmt::join(gate.target_qubits(), ","),
                       gate.parameters());
}

// Dispatches on the node's variant alternative. A measurement gives "M(qubit->cbit index) ", a
// noise step gives "K[qubits]x<operator count> ", and a circuit is flattened into its gates. Any
// other alternative is a nested program, rendered by its kind.
std::string describe_node(const QProgNode& node) {
    if (const auto* gate = std::get_if<QGate>(&node)) return describe_gate(*gate);
    if (const auto* measure = std::get_if<QMeasure>(&node)) {
        return fmt::format("M({}->{}) ", measure->qubit(), measure->cbit().index);
    }
    if (const auto* kraus = std::get_if<KrausOperation>(&node)) {
        return fmt::format("K{}x{} ", kraus->qubits(), kraus->operators().size());
    }
    if (const auto* circuit = std::get_if<QCircuit>(&node)) {
        std::string text;
        for (const QGate& gate : circuit->gate_list()) text += describe_gate(gate);
        return text;
    }
    const QProg& nested = std::get<QProg>(node);
    if (nested.kind() == QProgKind::ConditionalBranch) {
        std::string text = "IF{ ";
        for (std::size_t i = 0; i < nested.nodes().size(); ++i) {
            // A QIF with more nodes than branch expressions is shown with id 0 for the extra
            // nodes. This lets the malformed programs of the failure test be traced without
            // indexing past branch_exps.
            const std::uint64_t id = i < nested.branch_exps().size() ? nested.branch_exps()[i].id : 0;
            text += fmt::format("#{}: {}| ", id, describe_node(nested.nodes()[i]));
        }
        return text + "} ";
    }
    if (nested.kind() == QProgKind::Loop) {
        const auto& condition = nested.loop_condition();
        // A loop without a condition prints "-", as the failure cases built with std::nullopt
        // need.
        return fmt::format("WHILE#{}{{ {}}} ", condition ? fmt::format("{}", condition->id) : "-",
                           describe(nested));
    }
    // A plain nested program, such as a branch or loop body, is wrapped in braces. A body inside a
    // QIF therefore reads "#1: { ... }| ".
    return "{ " + describe(nested) + "} ";
}

// Concatenation keeps node order, so two renderings compare equal only if the same nodes appear in
// the same order.
std::string describe(const QProg& program) {
    std::string text;
    for (const QProgNode& node : program.nodes()) text += describe_node(node);
    return text;
}

// What the static path gives for a straight-line program alone.
std::string statically(const QProg& program, const Edges& edges = {}, const Mapping& mapping = {},
                       const Names& basic_gates = {}) {
    // A fresh transpiler each time, with no edges, mapping or basic gates unless given. This is
    // the reference each dynamic result is held to.
    Transpiler transpiler;
    return describe(transpiler.transpile(program, edges, mapping, kLevel, basic_gates));
}

// Appends the nodes in the order listed; a QProg among them goes through the same operator<<.
QProg program_of(std::initializer_list<QProgNode> nodes) {
    QProg program;
    for (const QProgNode& node : nodes) program << node;
    return program;
}

// Branch i is guarded by condition(first_id + i), so first_id 5 with two bodies gives ids 5 and 6.
// finished_branch closes the QIF after the last body.
QProg qif_of(const std::vector<QProg>& bodies, std::uint64_t first_id = 1) {
    QProg qif = QProg::conditional_branch();
    for (std::size_t i = 0; i < bodies.size(); ++i) qif.add_condition_branch(condition(first_id + i), bodies[i]);
    qif.finished_branch();
    return qif;
}

// Two-qubit bodies the optimisation pass rewrites, so that "the pipeline ran" shows.
QProg entangling_body(double angle) {
    // The measurement writes cbit index 3, so a rendered body ends in "M(1->3) " if the
    // measurement stays last.
    return program_of({H(0), CNOT(0, 1), RZ(1, angle), CNOT(0, 1), H(0), CZ(0, 1), QMeasure(1, CBit{0, 3})});
}

// The flat gate sequence, for building unitaries; measurements do not appear in it.
std::vector<QGate> gates_of(const QProg& program) { return program.gate_list(); }

// Branch expressions keep their ids, terms and op, and each body matches the static path's result
// for that body alone.
TEST(DynamicPrograms, QifKeepsItsBranchesAndEachBodyIsWhatThePipelineGivesForIt) {
    const QProg first = entangling_body(0.3);
    const QProg second = program_of({RY(0, 0.7), CNOT(1, 0), RX(1, 0.2), CNOT(1, 0)});
    // Ids start at 5, so the expected ids are 5 and 6.
    const QProg qif = qif_of({first, second}, 5);

    Transpiler transpiler;
    const QProg result = transpiler.transpile(qif, {}, {}, kLevel, {});
    ASSERT_EQ(result.kind(), QProgKind::ConditionalBranch);
    ASSERT_EQ(result.branch_exps().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(result.branch_exps()[i].id, 5 + i);
        EXPECT_EQ(result.branch_exps()[i].terms, qif.branch_exps()[i].terms);
        EXPECT_EQ(result.branch_exps()[i].op, qif.branch_exps()[i].op);
    }
    ASSERT_EQ(result.nodes().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const QProg& source = std::get<QProg>(qif.nodes()[i]);
        const QProg& body = std::get<QProg>(result.nodes()[i]);
        // The body text must equal the static result, not just be equivalent to it; this pins the
        // dynamic path to the same pipeline.
        EXPECT_EQ(describe(body), statically(source));
        // A body runs as a whole or not at all: its own global phase is unobservable.
        EXPECT_TRUE(test_support::equal_up_to_phase(test_support::unitary_of(gates_of(body), 2),
                                                    test_support::unitary_of(gates_of(source), 2), 1e-9));
    }
    // Equality with the static path alone would also hold if neither side changed anything. The
    // check below shows that the optimisation actually rewrote the first body.
    const std::string first_body = describe(std::get<QProg>(result.nodes()[0]));
    EXPECT_NE(first_body, describe(first)) << "the pipeline did not run";
    EXPECT_TRUE(first_body.ends_with("M(1->3) ")) << first_body;
}

// The loop keeps its condition unchanged and its single body goes through the static pipeline.
TEST(DynamicPrograms, QwhileKeepsItsConditionAndItsBodyIsWhatThePipelineGivesForIt) {
    const QProg body = entangling_body(-1.1);
    const QProg loop = QProg::loop(condition(42), body);

    Transpiler transpiler;
    const QProg result = transpiler.transpile(loop, {}, {}, kLevel, {});
    ASSERT_EQ(result.kind(), QProgKind::Loop);
    ASSERT_TRUE(result.loop_condition().has_value());
    EXPECT_EQ(result.loop_condition()->id, 42u);
    EXPECT_EQ(result.loop_condition()->terms, std::vector<std::uint64_t>{42});
    ASSERT_EQ(result.nodes().size(), 1u);
    const QProg& transpiled = std::get<QProg>(result.nodes()[0]);
    EXPECT_EQ(describe(transpiled), statically(body));
    EXPECT_TRUE(test_support::equal_up_to_phase(test_support::unitary_of(gates_of(transpiled), 2),
                                                test_support::unitary_of(gates_of(body), 2), 1e-9));
}

// With basic gates, the stretch before control flow and every body are translated separately, each
// to exactly what the static path gives.
TEST(DynamicPrograms, WithBasicGatesEveryStretchAndBodyIsTranslated) {
    const Names basic_gates = {"CZ", "U3"};
    // Both bodies hold runs of two-qubit gates the optimisation rebuilds (as U4 or ORACLE
    // gates) before the translation.
    const QProg first = entangling_body(0.8);
    const QProg second = program_of({SWAP(0, 1), RX(0, 0.3), ISWAP(1, 0)});
    const QProg before = program_of({H(1), CNOT(1, 0), T(0)});
    QProg program;
    // The stretch, the QIF and the loop sit side by side in the outer program. The loop reuses the
    // second body, so its expected text repeats the same static result.
    program << before << qif_of({first, second}) << QProg::loop(condition(8), second);

    Transpiler transpiler;
    const QProg result = transpiler.transpile(program, {}, {}, kLevel, basic_gates);
    // The leading stretch appears unwrapped, while bodies appear inside braces.
    const std::string expected = statically(before, {}, {}, basic_gates) + "IF{ #1: { " +
                                 statically(first, {}, {}, basic_gates) + "} | #2: { " +
                                 statically(second, {}, {}, basic_gates) + "} | } WHILE#8{ { " +
                                 statically(second, {}, {}, basic_gates) + "} } ";
    EXPECT_EQ(describe(result), expected);

    // The QIF is second to last, since the loop follows it.
    const QProg& qif = std::get<QProg>(result.nodes()[result.nodes().size() - 2]);
    ASSERT_EQ(qif.kind(), QProgKind::ConditionalBranch);
    for (std::size_t i = 0; i < 2; ++i) {
        const QProg& body = std::get<QProg>(qif.nodes()[i]);
        for (const QGate& gate : body.gate_list()) {
            // Only the two requested gate types may remain after translation.
            EXPECT_TRUE(gate.gate_type() == GateType::CZ || gate.gate_type() == GateType::U3) << gate.name();
        }
        EXPECT_TRUE(test_support::equal_up_to_phase(test_support::unitary_of(gates_of(body), 2),
                                                    test_support::unitary_of(gates_of(i == 0 ? first : second), 2),
                                                    1e-9));
    }
}

// Stretches between control-flow nodes are transpiled apart, nested plain programs
// around control flow are opened, other nested plain programs join their stretch.
TEST(DynamicPrograms, StraightLineStretchesAreTranspiledApart) {
    // The nested plain program here holds no control flow, so it joins the surrounding stretch
    // instead of being opened.
    const QProg before = program_of({H(0), CNOT(0, 1), program_of({CNOT(0, 1), H(0)})});
    const QProg middle = program_of({RX(1, 0.4), CZ(1, 0)});
    const QProg after = program_of({CNOT(1, 0), RZ(0, 0.9), CNOT(1, 0)});
    const QProg qif = qif_of({entangling_body(0.5)});
    const QProg loop = QProg::loop(condition(9), program_of({RY(1, 0.25)}));

    QProg program;
    // This nested plain program holds control flow, so it is opened and its QIF, stretch and loop
    // take their places in the outer sequence.
    program << before << program_of({qif, middle, loop}) << after;
    // A precondition: the program must be marked dynamic for the test to exercise the dynamic
    // path.
    ASSERT_TRUE(program.is_dynamic());

    Transpiler transpiler;
    const QProg result = transpiler.transpile(program, {}, {}, kLevel, {});
    EXPECT_TRUE(result.is_dynamic());
    EXPECT_EQ(result.kind(), QProgKind::Plain);
    const std::string expected = statically(before) + "IF{ #1: { " + statically(entangling_body(0.5)) + "} | } " +
                                 statically(middle) + "WHILE#9{ { " + statically(program_of({RY(1, 0.25)})) +
                                 "} } " + statically(after);
    EXPECT_EQ(describe(result), expected);
}

// A noise step inside a body splits it into two segments, each transpiled alone, and is renamed
// through the mapping of the qubits it touches.
TEST(DynamicPrograms, KrausOperationsSplitSegmentsAndMoveWithTheirQubits) {
    const QProg first = program_of({H(0), CNOT(0, 1)});
    const QProg second = program_of({CNOT(0, 1), H(0)});
    QProg body = first;
    // The single operator acts on qubits 1 and 4; qubit 4 is used by nothing else.
    body << KrausOperation({1, 4}, {{1, 0, 0, 1}}) << second;

    // In a QIF body: kept between the two segments (which would cancel if merged).
    Transpiler transpiler;
    // The two segments are inverses of each other. Merged, they would cancel, so the expected text
    // requires both to survive around the K node.
    const QProg result = transpiler.transpile(qif_of({body}), {}, {}, kLevel, {});
    EXPECT_EQ(describe_node(result),
              "IF{ #1: { " + statically(first) + "K[1, 4]x1 " + statically(second) + "} | } ");

    // Relabelled through the mapping in force; a qubit without an entry stays.
    DynamicSteps steps;
    const CallValues call({});
    const DynamicSteps::TranspiledProgram direct =
        steps._transpile_branch_body(body, {{0, 3}, {1, 5}}, call.context());
    EXPECT_EQ(describe(direct.program), statically(first) + "K[5, 4]x1 " + statically(second));
    // Without edges no routing runs, so the exit mapping is the one given.
    EXPECT_EQ(direct.mapping, (Mapping{{0, 3}, {1, 5}}));
    // An empty body yields an empty program rather than an error.
    EXPECT_TRUE(steps._transpile_branch_body(QProg(), {{0, 1}}, call.context()).program.nodes().empty());
}

// Only programs that contain a QIF or QWHILE at some depth take the dynamic path; the marked flag
// alone does not decide.
TEST(DynamicPrograms, WhichProgramsTakeTheDynamicPath) {
    const QProg qif = qif_of({program_of({H(0)})});
    const QProg loop = QProg::loop(condition(1), program_of({H(0)}));
    // A registered branch body is marked dynamic, but holds no control flow itself.
    const QProg& marked_body = std::get<QProg>(qif.nodes()[0]);
    QProg marked;
    marked << marked_body;
    ASSERT_TRUE(marked.is_dynamic());

    EXPECT_TRUE(DynamicSteps::_is_dynamic_program(qif));
    EXPECT_TRUE(DynamicSteps::_is_dynamic_program(loop));
    // The loop is found two plain levels down.
    EXPECT_TRUE(DynamicSteps::_is_dynamic_program(program_of({H(1), program_of({program_of({loop})})})));
    EXPECT_FALSE(DynamicSteps::_is_dynamic_program(marked));
    // Nesting without control flow stays on the static path.
    EXPECT_FALSE(DynamicSteps::_is_dynamic_program(program_of({H(0), program_of({X(0)})})));
}

// Each case resolves an entry mapping directly, or expects the refusal text. On line, the chip
// qubits are 0, 1 and 2.
TEST(DynamicPrograms, EntryMapping) {
    const QProg on_0_1 = qif_of({program_of({CNOT(0, 1)})});
    const QProg on_0_1_5 = qif_of({program_of({CNOT(0, 1)}), program_of({H(5)})});
    const QProg on_0_1_4 = program_of({H(4), qif_of({program_of({CNOT(0, 1)})})});
    const Edges line = {{0, 1}, {1, 2}};
    const std::string refused = "Transpiler.transpile: cannot resolve a valid initial mapping for the dynamic circuit.";

    struct Case {
        // A reference: the programs above outlive the case table.
        const QProg& program;
        Edges edges;
        Mapping init_mapping;
        Mapping expected;
        std::string error;
    };
    const std::vector<Case> cases = {
        // Without edges: the identity on the program's qubits.
        {on_0_1_4, {}, {}, {{4, 4}, {0, 0}, {1, 1}}, ""},
        // A given mapping is used; a missing qubit takes its own number when free...
        {on_0_1, line, {{0, 2}}, {{0, 2}, {1, 1}}, ""},
        // ...else the smallest free topology qubit.
        {on_0_1, line, {{0, 1}}, {{0, 1}, {1, 0}}, ""},
        {on_0_1_5, line, {{0, 2}}, {{0, 2}, {1, 1}, {5, 0}}, ""},
        // Unreachable through the driver, whose checks come first: entries of qubits
        // the program does not use are dropped...
        {on_0_1, line, {{0, 2}, {1, 0}, {9, 1}}, {{0, 2}, {1, 0}}, ""},
        // ...targets off the chip, targets used twice, and without edges a qubit whose
        // own number is taken are refused.
        {on_0_1, line, {{0, 7}}, {}, refused},
        {on_0_1, line, {{0, 1}, {1, 1}}, {}, refused},
        {on_0_1_4, {}, {{0, 4}}, {}, refused},
        // A full chip is fine; one qubit more than it has is refused.
        {on_0_1_5, line, {{0, 0}, {1, 1}, {5, 2}}, {{0, 0}, {1, 1}, {5, 2}}, ""},
        {on_0_1_5, {{0, 1}}, {{0, 0}}, {}, refused},
        // Only the first two numbers of an edge are chip qubits: 7 is not one.
        {on_0_1_5, {{0, 1, 7}}, {{0, 0}}, {}, refused},
    };
    // A fresh DynamicSteps and CallValues for each case, with the case's edges, so no case sees
    // another's state.
    for (const Case& c : cases) {
        // The trace names the program, edges and initial mapping of a failing case.
        SCOPED_TRACE(describe(c.program) + fmt::format(" edges {} init {}", c.edges, c.init_mapping));
        DynamicSteps steps;
        const CallValues call(c.edges);
        if (c.error.empty()) {
            EXPECT_EQ(steps._resolve_entry_mapping(c.program, c.edges, c.init_mapping, call.context()), c.expected);
        } else {
            EXPECT_EQ(error_text<std::runtime_error>(
                          [&] { steps._resolve_entry_mapping(c.program, c.edges, c.init_mapping, call.context()); }),
                      c.error);
        }
    }
}

// Free chip qubits are given to the smallest logical numbers not yet used as keys, so the mapping
// covers the whole chip.
TEST(DynamicPrograms, ReservedMappingEntriesCoverTheChip) {
    // Without edges there is no chip to cover, so the mapping is returned as given.
    EXPECT_EQ(DynamicSteps::_reserve_mapping_entries({{3, 9}}, {}), (Mapping{{3, 9}}));
    // Free physical qubits 1 and 3 go to the smallest logical numbers not yet keys.
    EXPECT_EQ(DynamicSteps::_reserve_mapping_entries({{0, 2}, {1, 0}}, {{0, 1}, {1, 2}, {2, 3}}),
              (Mapping{{0, 2}, {1, 0}, {2, 1}, {3, 3}}));
    // The edges name chip qubits 0, 2 and 4, and 4 is taken, so 0 and 2 are free. Key 1 is used,
    // so logical 0 takes physical 0 and logical 2 takes physical 2.
    EXPECT_EQ(DynamicSteps::_reserve_mapping_entries({{1, 4}}, {{4, 2}, {2, 0}}),
              (Mapping{{1, 4}, {0, 0}, {2, 2}}));
    // A third number of an edge names no chip qubit.
    EXPECT_EQ(DynamicSteps::_reserve_mapping_entries({}, {{0, 1, 5}}), (Mapping{{0, 0}, {1, 1}}));
}

// A body must leave exactly the entry mapping: same keys, same values, no more and no fewer
// entries.
TEST(DynamicPrograms, BodiesMustEndOnTheEntryMapping) {
    const std::string changed = "Transpiler.transpile: dynamic circuit body changed the control-flow entry mapping.";
    const Mapping entry = {{0, 2}, {1, 0}};
    // Order of insertion does not matter; only the pairs count.
    EXPECT_NO_THROW(DynamicSteps::_check_entry_mapping(entry, {{1, 0}, {0, 2}}));
    EXPECT_NO_THROW(DynamicSteps::_check_entry_mapping({}, {}));
    // The four failing maps: values changed, an entry missing, an entry added, and the same values
    // under a different key.
    for (const Mapping& body : std::vector<Mapping>{{{0, 0}, {1, 2}}, {{0, 2}}, {{0, 2}, {1, 0}, {2, 1}}, {{0, 2}, {2, 0}}}) {
        EXPECT_EQ(error_text<std::runtime_error>([&] { DynamicSteps::_check_entry_mapping(entry, body); }), changed);
    }
}

// A three-qubit gate without parameters, which the lowering stage must break up.
const QGate kToffoli = QGate(GateType::TOFFOLI, {0, 1, 2}, {});

// The gates with their qubits renamed through `mapping`.
std::vector<QGate> relabelled(std::vector<QGate> gates, const Mapping& mapping) {
    const auto rename = [&](std::vector<std::size_t> qubits) {
        for (std::size_t& qubit : qubits) qubit = static_cast<std::size_t>(mapping.at(static_cast<int>(qubit)));
        return qubits;
    };
    for (QGate& gate : gates) {
        gate.set_target_qubits(rename(gate.target_qubits()));
        gate.set_control(rename(gate.control_qubits()));
    }
    return gates;
}

// Gates on three qubits inside QIF and QWHILE bodies are lowered to gates on at most two qubits,
// with the unitary kept up to phase.
TEST(DynamicPrograms, GatesOnThreeQubitsInBodiesAreLowered) {
    const QProg first = program_of({kToffoli, H(2), QMeasure(2, CBit{0, 1})});
    const QProg second = program_of({RY(1, 0.3).control({0, 2}), CNOT(2, 0)});
    const QProg loop_body = program_of({SWAP(0, 1).control({2}), T(1)});
    QProg program;
    program << qif_of({first, second}) << QProg::loop(condition(6), loop_body);

    Transpiler transpiler;
    const QProg result = transpiler.transpile(program, {}, {}, kLevel, {});
    const QProg& qif = std::get<QProg>(result.nodes()[0]);
    const QProg& loop = std::get<QProg>(result.nodes()[1]);
    const std::vector<std::pair<const QProg*, const QProg*>> bodies = {
        {&std::get<QProg>(qif.nodes()[0]), &first},
        {&std::get<QProg>(qif.nodes()[1]), &second},
        {&std::get<QProg>(loop.nodes()[0]), &loop_body}};
    for (const auto& [body, source] : bodies) {
        EXPECT_EQ(describe(*body), statically(*source));
        // A limit of two qubits shows the lowering stage ran inside the body.
        for (const QGate& gate : body->gate_list()) EXPECT_LE(gate.qubits_num(), 2u) << describe_gate(gate);
        // Three qubits, because every body here touches qubits 0 to 2.
        EXPECT_TRUE(test_support::equal_up_to_phase(test_support::unitary_of(gates_of(*body), 3),
                                                    test_support::unitary_of(gates_of(*source), 3), 1e-9));
    }
}

// ---- On a chip ---------------------------------------------------------------------

const Edges kLine = {{0, 1}, {1, 2}};
// Four trials with seed 7 and no time limit. The direct step calls and the full transpile calls
// below share these values, so their routing choices match.
const ExecutionOptions kFixedRouting{.threads = 2, .trials = 4, .seed = 7, .time_limit_ms = 0};

// Transpiles on the three-qubit line with the given initial mapping and the fixed routing options.
QProg on_chip(const QProg& program, const Mapping& init_mapping) {
    Transpiler transpiler;
    return transpiler.transpile(program, kLine, init_mapping, kLevel, {}, kFixedRouting);
}

// The entries of `mapping` for the qubits `program` uses.
Mapping restricted(const Mapping& mapping, const QProg& program) {
    Mapping part;
    for (const std::size_t qubit : program.qubits()) part.emplace(static_cast<int>(qubit), mapping.at(static_cast<int>(qubit)));
    return part;
}

// On kLine two physical qubits are coupled exactly when their numbers differ by one, so each
// gate's first two qubits must be neighbours.
void expect_on_coupled_qubits(const QProg& program) {
    for (const QGate& gate : program.gate_list(true)) {
        const std::vector<std::size_t> qubits = gate.qubits();
        EXPECT_EQ(std::max(qubits[0], qubits[1]) - std::min(qubits[0], qubits[1]), 1u) << describe_gate(gate);
    }
}

// Without an init_mapping the entry mapping is where layout and routing put the qubits
// of all bodies together; every body then needs no SWAP and comes back as the static
// path gives it under that mapping.
TEST(DynamicPrograms, OnAChipTheMappingSearchPlacesEveryBody) {
    // Interactions 0-2 and 2-1: qubit 2 must sit in the middle of the line.
    const QProg left = program_of({H(0), CNOT(0, 2), QMeasure(0, CBit{0, 0})});
    // Together with the left body, qubit 2 interacts with both 0 and 1, which forces it to the
    // middle of the line.
    const QProg right = program_of({CNOT(1, 2), RZ(1, 0.4)});
    const QProg loop_body = program_of({CNOT(2, 0), RX(2, 0.3)});
    QProg program;
    program << qif_of({left, right}) << QProg::loop(condition(4), loop_body);

    // The mapping search is called on its own with the same options the transpile call below uses,
    // so both should reach the same entry mapping.
    DynamicSteps steps;
    CallValues call(kLine);
    call.options = kFixedRouting;
    call.resolved = resolve_execution_options(kFixedRouting);
    // No initial mapping, so layout and routing over all bodies choose it.
    const Mapping entry = steps._resolve_entry_mapping(program, kLine, {}, call.context());
    ASSERT_EQ(entry.size(), 3u);
    EXPECT_EQ(entry.at(2), 1);
    // Qubits 0 and 1 take the two ends in either order.
    EXPECT_EQ(std::set<int>({entry.at(0), entry.at(1)}), (std::set<int>{0, 2}));

    Transpiler transpiler;
    const QProg result = transpiler.transpile(program, kLine, {}, kLevel, {}, kFixedRouting);
    ASSERT_EQ(result.nodes().size(), 2u);
    const QProg& qif = std::get<QProg>(result.nodes()[0]);
    const QProg& loop = std::get<QProg>(result.nodes()[1]);
    ASSERT_EQ(qif.kind(), QProgKind::ConditionalBranch);
    ASSERT_EQ(loop.kind(), QProgKind::Loop);
    const std::vector<std::pair<const QProg*, const QProg*>> bodies = {
        {&std::get<QProg>(qif.nodes()[0]), &left},
        {&std::get<QProg>(qif.nodes()[1]), &right},
        {&std::get<QProg>(loop.nodes()[0]), &loop_body}};
    for (const auto& [body, source] : bodies) {
        // Each body is compared with the static path run under the part of the entry mapping for
        // the qubits it uses.
        EXPECT_EQ(describe(*body), statically(*source, kLine, restricted(entry, *source)));
        expect_on_coupled_qubits(*body);
    }
    // Measurements move with their qubits.
    EXPECT_TRUE(describe(*bodies[0].first).ends_with(fmt::format("M({}->0) ", entry.at(0))));
}

// Mapping {0:2, 1:1}: CNOT(0,1) becomes "(;2,1)", the noise step on 0 becomes "K[2]", H stays on
// 1, and the measurement of 0 becomes "M(2->2)".
TEST(DynamicPrograms, OnAChipKrausOperationsMoveWithTheirQubits) {
    QProg body = program_of({CNOT(0, 1)});
    body << KrausOperation({0}, {{0, 1, 1, 0}}) << H(1) << QMeasure(0, CBit{0, 2});
    const QProg result = on_chip(qif_of({body}), {{0, 2}, {1, 1}});
    EXPECT_EQ(describe_node(result), "IF{ #1: { CNOT(;2,1)[] K[2]x1 H(;1)[] M(2->2) } | } ");
}

// Control flow cannot move qubits, so a body whose routing needs a SWAP fails the whole
// call; a straight-line stretch outside control flow may move them, and what follows
// is transpiled where they went.
TEST(DynamicPrograms, OnAChipOnlyBodiesMustKeepTheirQubits) {
    // Reaching this text shows the body's routing moved a qubit.
    const std::string changed = "Transpiler.transpile: dynamic circuit body changed the control-flow entry mapping.";
    const Mapping identity = {{0, 0}, {1, 1}, {2, 2}};
    // Under the identity on the line, qubits 0 and 2 are not neighbours, so this CNOT needs a
    // SWAP.
    const QProg needs_swap = program_of({CNOT(0, 2), H(1)});
    // The same body inside a QIF, inside a QWHILE, and wrapped in a plain program inside a QIF;
    // each must fail.
    for (const QProg& program : {qif_of({program_of({H(1)}), needs_swap}), QProg::loop(condition(3), needs_swap),
                                 program_of({H(0), qif_of({program_of({program_of({needs_swap})})})})}) {
        EXPECT_EQ(error_text<std::runtime_error>([&] { on_chip(program, identity); }), changed) << describe(program);
    }

    // As a stretch before the QIF, the body may move qubits, and the QIF then runs under the
    // mapping it leaves.
    QProg program = needs_swap;
    program << qif_of({program_of({H(0), X(2)})});
    const QProg result = on_chip(program, identity);
    DynamicSteps steps;
    CallValues call(kLine);
    call.options = kFixedRouting;
    call.resolved = resolve_execution_options(kFixedRouting);
    // Transpiling the stretch alone gives both its text and the exit mapping the QIF body must
    // follow.
    const DynamicSteps::TranspiledProgram stretch = steps._transpile_branch_body(needs_swap, identity, call.context());
    ASSERT_NE(stretch.mapping, identity);
    // The QIF body's qubits 0 and 2 are read through the stretch's exit mapping.
    EXPECT_EQ(describe(result), describe(stretch.program) + "IF{ #1: { " +
                                    fmt::format("H(;{})[] X(;{})[] ", stretch.mapping.at(0), stretch.mapping.at(2)) +
                                    "} | } ");
    expect_on_coupled_qubits(result);
}

// Lowering, layout, routing, optimisation and translation all run inside the bodies: on
// a triangle no body needs a SWAP.
TEST(DynamicPrograms, OnATriangleChipEveryStageRunsInsideTheBodies) {
    const Edges triangle = {{0, 1}, {1, 2}, {2, 0}};
    const Names basic_gates = {"CZ", "U3"};
    const QProg first = program_of({kToffoli, RX(0, 0.6), QMeasure(2, CBit{0, 1})});
    const QProg second = program_of({RY(1, 0.3).control({0, 2}), CNOT(2, 0), CZ(0, 2)});
    QProg program;
    program << H(0) << qif_of({first, second});

    DynamicSteps steps;
    CallValues call(triangle);
    call.options = kFixedRouting;
    call.resolved = resolve_execution_options(kFixedRouting);
    // The entry mapping is computed separately so each source can be relabelled for comparison.
    const Mapping entry = steps._resolve_entry_mapping(program, triangle, {}, call.context());
    Transpiler transpiler;
    const QProg result = transpiler.transpile(program, triangle, {}, kLevel, basic_gates, kFixedRouting);
    const QProg& qif = std::get<QProg>(result.nodes().back());
    ASSERT_EQ(qif.kind(), QProgKind::ConditionalBranch);
    for (std::size_t i = 0; i < 2; ++i) {
        const QProg& body = std::get<QProg>(qif.nodes()[i]);
        const QProg& source = i == 0 ? first : second;
        for (const QGate& gate : body.gate_list()) {
            EXPECT_TRUE(gate.gate_type() == GateType::CZ || gate.gate_type() == GateType::U3) << gate.name();
        }
        EXPECT_TRUE(test_support::equal_up_to_phase(test_support::unitary_of(gates_of(body), 3),
                                                    test_support::unitary_of(relabelled(gates_of(source), entry), 3),
                                                    1e-9));
    }
    const std::string first_body = describe(std::get<QProg>(qif.nodes()[0]));
    // The measurement of qubit 2 lands on that qubit's physical place.
    EXPECT_NE(first_body.find(fmt::format("M({}->1) ", entry.at(2))), std::string::npos) << first_body;
}

// Each malformed shape must fail with its exact message, with and without edges where the order of
// checks matters.
TEST(DynamicPrograms, Failures) {
    const std::string nested = "Transpiler.transpile: nested dynamic circuits are not supported.";
    const std::string one_body = "Transpiler.transpile: QWHILE must contain exactly one QProg body.";
    const std::string qif_shape = "Transpiler.transpile: QIF must hold one QProg body per branch expression.";
    const QProg body = program_of({H(0), CNOT(0, 1)});
    const QProg loop = QProg::loop(condition(1), body);

    // A loop with a second body after its first.
    QProg two_nodes = loop;
    two_nodes << program_of({X(1)});
    // After clear, the loop holds only a gate and no body.
    QProg gate_node = loop;
    gate_node.clear();
    gate_node << X(0);
    QProg empty_loop = loop;
    empty_loop.clear();
    // A QIF followed by a gate that no branch expression pairs with.
    QProg extra_node = qif_of({body});
    extra_node << X(0);
    // Two bodies against one branch expression.
    QProg unpaired_body = qif_of({body});
    unpaired_body << body;
    // A conditional branch with no expressions, holding a gate.
    QProg gate_branch = QProg::conditional_branch();
    gate_branch << X(0);
    QProg no_branches = QProg::conditional_branch();
    no_branches << body;

    const Edges line = {{0, 1}, {1, 2}};
    // Edges and mapping default to empty, so most cases run without a chip.
    struct Case {
        QProg program;
        std::string message;
        Edges edges = {};
        Mapping init_mapping = {};
    };
    const std::vector<Case> cases = {
        // The transpilation of the loop and the mapping search word a missing condition
        // differently; the search runs first when there are edges and no mapping.
        {QProg::loop(std::nullopt, body), "Transpiler.transpile: QWHILE is missing its loop condition."},
        {QProg::loop(std::nullopt, body), "Transpiler.transpile: QWHILE is missing its condition.", line},
        {two_nodes, one_body},
        {two_nodes, one_body, line},
        {gate_node, one_body},
        {empty_loop, one_body},
        {program_of({H(0), two_nodes}), one_body},
        {qif_of({body, program_of({H(1), loop})}), nested},
        {qif_of({body, program_of({H(1), loop})}), nested, line},
        {qif_of({program_of({program_of({qif_of({body})})})}), nested},
        {QProg::loop(condition(2), program_of({qif_of({body})})), nested},
        {QProg::loop(condition(2), qif_of({body})), nested, line},
        {extra_node, qif_shape},
        {unpaired_body, qif_shape},
        {gate_branch, qif_shape},
        {no_branches, qif_shape, line},
        {program_of({qif_of({program_of({H(2147483648u)})})}),
         "Transpiler.transpile: logical qubit exceeds mapping range."},
        // The driver's own mapping check comes before the dynamic path.
        {qif_of({body}),
         "Transpiler.transpile: physical qubit is not in chip topology. physical_qubit=7, "
         "topology_edges=[(0,1),(1,2)], size=2.",
         line, {{0, 7}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.program) + fmt::format(" edges {}", c.edges));
        // A fresh transpiler per case keeps a failure in one case from affecting the next.
        Transpiler transpiler;
        EXPECT_EQ(error_text<std::runtime_error>(
                      [&] { transpiler.transpile(c.program, c.edges, c.init_mapping, kLevel, {}); }),
                  c.message);
    }
}

}  // namespace
}  // namespace Zezira3
