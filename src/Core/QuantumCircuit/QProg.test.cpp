/*
 * Google Test cases for QProg: building from a circuit, the incremental used-qubit cache, gate and
 * measurement listing, flattening, conditional branches and loops. Helpers reduce gate lists to
 * names and node lists to variant indices; the expected indices show the order gate 0, circuit 1,
 * Kraus operation 2, measurement 3, program 4.
 */
#include "Core/QuantumCircuit/QProg.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"

#include <gtest/gtest.h>

#include <regex>

namespace Zezira3 {
namespace {

using test_support::error_text;
using Qubits = std::vector<std::size_t>;

std::vector<std::string> names_of(const std::vector<QGate>& gates) {
    std::vector<std::string> names;
    // A dagger gate is tagged with "+" so name comparisons also check the dagger flag.
    for (const QGate& gate : gates) names.push_back(gate.name() + (gate.is_dagger() ? "+" : ""));
    return names;
}

std::vector<std::size_t> kinds_of(const std::vector<QProgNode>& nodes) {
    std::vector<std::size_t> kinds;
    for (const QProgNode& node : nodes) kinds.push_back(node.index());
    return kinds;
}

// Only the id matters to add_condition_branch's duplicate check, so tests vary just that field.
CBitConditionExpression condition(std::uint64_t id) { return {{0}, 1, id}; }

TEST(QProg, FromACircuit) {
    QCircuit circuit;
    circuit << H(2) << CNOT(2, 0);
    circuit.apply_dagger();
    const QProg program(circuit);
    EXPECT_TRUE(std::regex_match(program.name(), std::regex("QProg_\\d+")));
    EXPECT_EQ(program.kind(), QProgKind::Plain);
    EXPECT_FALSE(program.is_dynamic());
    // One node of index 1: the circuit is stored whole, not as separate gates.
    EXPECT_EQ(kinds_of(program.nodes()), std::vector<std::size_t>{1});
    EXPECT_EQ(program.qubits(), circuit.qubits());
    // Both sides come from the daggered circuit, so the names carry their "+" tags.
    EXPECT_EQ(names_of(program.gate_list()), names_of(circuit.gate_list()));
}

TEST(QProg, UsedQubitsRefreshIncrementally) {
    QProg program;
    program << H(3) << X(1) << H(3);
    // Qubits are expected in first-use order without repeats: H(3) appears twice but 3 is listed
    // once.
    EXPECT_EQ(program.qubits(), (Qubits{3, 1}));
    program << CNOT(0, 3);
    // Only the appended CNOT is scanned, adding qubit 0 after the cached 3 and 1.
    EXPECT_EQ(program.qubits(), (Qubits{3, 1, 0}));
    program << QMeasure(6, CBit{}) << KrausOperation({5}, {}) << QProg(QCircuit(1));
    EXPECT_EQ(program.qubits(), (Qubits{3, 1, 0, 6, 5}));
    program.clear();
    // clear resets the scan position, so no qubit from the removed nodes survives.
    EXPECT_TRUE(program.qubits().empty());
    EXPECT_TRUE(program.nodes().empty());
}

TEST(QProg, GateListAndMeasurements) {
    QProg nested;
    nested << CZ(0, 1) << QMeasure(0, CBit{0, 7});
    QCircuit circuit;
    circuit << T(1) << CNOT(1, 2);
    QProg program;
    program << H(0) << circuit << KrausOperation({0}, {}) << nested << QMeasure(2, CBit{0, 3});
    // The Kraus operation and both measurements are skipped; CZ from the nested program follows
    // the circuit's T and CNOT.
    EXPECT_EQ(names_of(program.gate_list()), (std::vector<std::string>{"H", "T", "CNOT", "CZ"}));
    // The two-qubit filter also applies inside the circuit and the nested program.
    EXPECT_EQ(names_of(program.gate_list(true)), (std::vector<std::string>{"CNOT", "CZ"}));
    const std::vector<QMeasure> measures = program.measure_nodes();
    ASSERT_EQ(measures.size(), 1u);
    // Only the top-level measurement on cbit 3 is listed; the nested one on cbit 7 is not.
    EXPECT_EQ(measures[0].cbit().index, 3u);
    EXPECT_TRUE(nested.measure_nodes().size() == 1u);
}

TEST(QProg, FlattenPlainPrograms) {
    QProg inner;
    inner << X(0) << QMeasure(0, CBit{});
    QCircuit circuit;
    circuit << H(1) << S(1);
    QProg branch;
    branch << QGate(GateType::Y1, {2}, {});
    QProg dynamic = QProg::conditional_branch();
    dynamic.add_condition_branch(condition(1), branch);

    QProg program;
    program << circuit << inner << KrausOperation({1}, {}) << dynamic;
    // The single dynamic child, the branch program, makes the whole program dynamic.
    EXPECT_TRUE(program.is_dynamic());
    // H and S from the circuit, X and the measurement from the inlined plain program, the Kraus
    // operation, then the branch program kept as one node.
    EXPECT_EQ(kinds_of(program.flatten_nodes()), (std::vector<std::size_t>{0, 0, 0, 3, 2, 4}));
    const QProg flat = program.flatten();
    // A plain program flattens into a new program with its own generated name.
    EXPECT_NE(flat.name(), program.name());
    EXPECT_EQ(flat.kind(), QProgKind::Plain);
    EXPECT_EQ(kinds_of(flat.nodes()), (std::vector<std::size_t>{0, 0, 0, 3, 2, 4}));
    EXPECT_EQ(names_of(flat.gate_list()), names_of(program.gate_list()));
}

TEST(QProg, ConditionalBranches) {
    QProg body;
    body << H(0);
    QProg qif = QProg::conditional_branch();
    EXPECT_EQ(qif.kind(), QProgKind::ConditionalBranch);
    EXPECT_TRUE(qif.is_dynamic());
    qif.add_condition_branch(condition(4), body);
    EXPECT_EQ(error_text([&] { qif.add_condition_branch(condition(4), body); }),
              "Shouldn't use same CBitConditionExpression");
    ASSERT_EQ(qif.branch_exps().size(), 1u);
    ASSERT_EQ(qif.nodes().size(), 1u);
    // The stored copy of the body is dynamic while the caller's body, checked next, is not.
    EXPECT_TRUE(std::get<QProg>(qif.nodes()[0]).is_dynamic());
    EXPECT_FALSE(body.is_dynamic());
    EXPECT_EQ(qif.qubits(), Qubits{0});

    QProg other;
    other << X(1);
    qif.add_condition_branch(condition(5), other);
    EXPECT_EQ(qif.qubits(), (Qubits{0, 1}));
    qif.finished_branch();
    // Once finished_branch has run, even an unused id is refused, and the count stays at two.
    EXPECT_EQ(error_text([&] { qif.add_condition_branch(condition(6), other); }),
              "The branches of this prog are finished, shouldn't add_condition_branch");
    EXPECT_EQ(qif.branch_exps().size(), 2u);

    // Flattening keeps the branch data and flattens each branch.
    const QProg flat = qif.flatten();
    // A branch program flattens into a copy of itself, so its name is kept.
    EXPECT_EQ(flat.name(), qif.name());
    EXPECT_EQ(flat.kind(), QProgKind::ConditionalBranch);
    EXPECT_EQ(flat.branch_exps().size(), 2u);
    EXPECT_EQ(flat.qubits(), (Qubits{0, 1}));
}

TEST(QProg, BranchOperationsNeedABranchProgram) {
    QProg plain;
    // A plain program has no branch data, so each branch operation throws.
    EXPECT_EQ(error_text([&] { plain.branch_exps(); }), "The prog is not branch qprog. Shouldn't use branch_exps()");
    EXPECT_EQ(error_text([&] { plain.add_condition_branch(condition(1), QProg()); }),
              "The prog is not branch qprog, shouldn't add_condition_branch");
    EXPECT_EQ(error_text([&] { plain.finished_branch(); }),
              "The prog is not branch qprog, shouldn't finished_branch()");
}

TEST(QProg, LoopsAndDynamicFlags) {
    QProg body;
    body << RX(2, 0.5);
    const QProg loop = QProg::loop(condition(9), body);
    EXPECT_EQ(loop.kind(), QProgKind::Loop);
    EXPECT_TRUE(loop.is_dynamic());
    ASSERT_TRUE(loop.loop_condition().has_value());
    EXPECT_EQ(loop.loop_condition()->id, 9u);
    // The loop holds its body as one program node, index 4, and gate_list reaches into it.
    EXPECT_EQ(kinds_of(loop.nodes()), std::vector<std::size_t>{4});
    EXPECT_EQ(names_of(loop.gate_list()), std::vector<std::string>{"RX"});
    const QProg unconditioned = QProg::loop(std::nullopt, body);
    EXPECT_EQ(unconditioned.kind(), QProgKind::Loop);
    EXPECT_FALSE(unconditioned.loop_condition().has_value());

    QProg plain;
    plain << body;
    // Appending a non-dynamic program leaves the flag unset; appending the dynamic loop then
    // raises it.
    EXPECT_FALSE(plain.is_dynamic());
    plain << loop;
    EXPECT_TRUE(plain.is_dynamic());

    // A dynamic program whose nodes are not all programs cannot be flattened.
    QProg odd = QProg::conditional_branch();
    odd << H(0);
    // operator<< accepted the H gate into the branch program, but flatten's std::get on that
    // non-program node throws.
    EXPECT_THROW(odd.flatten(), std::bad_variant_access);
}

}  // namespace
}  // namespace Zezira3
