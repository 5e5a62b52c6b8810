#pragma once

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QuantumGate/QMeasure.h"
#include "Core/QuantumCircuit/QuantumRegister.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

namespace Zezira3 {

// A noise step: Kraus operators over `qubits`, each 2^k x 2^k for k qubits and stored
// as one flat list in the order of whoever wrote the node.
class KrausOperation {
public:
    KrausOperation() = default;
    KrausOperation(std::vector<std::size_t> qubits,
                   std::vector<std::vector<std::complex<double>>> operators)
        : m_qubits(std::move(qubits)), m_operators(std::move(operators)) {}

    std::vector<std::size_t> qubits() const { return m_qubits; }
    std::vector<std::vector<std::complex<double>>>& operators() { return m_operators; }
    const std::vector<std::vector<std::complex<double>>>& operators() const { return m_operators; }

private:
    std::vector<std::size_t> m_qubits;
    std::vector<std::vector<std::complex<double>>> m_operators;
};

// A classical condition, built outside this library and only carried here. Two
// expressions with the same `id` are the same expression.
struct CBitConditionExpression {
    std::vector<std::uint64_t> terms;
    std::uint8_t op = 0;
    std::uint64_t id = 0;
};

class QProg;

// One node of a program. The alternative index is the node kind: 0 gate,
// 1 circuit, 2 Kraus operation, 3 measurement, 4 nested program.
using QProgNode = std::variant<QGate, QCircuit, KrausOperation, QMeasure, QProg>;

// What a program is: classically controlled programs (QIF branches, QWHILE loops) are
// dynamic.
enum class QProgKind : std::int32_t { ConditionalBranch = 0, Loop = 1, Plain = 3 };

// A program: an ordered list of nodes and, for the dynamic kinds, their classical
// data. A conditional-branch (QIF) program holds one nested program node per
// condition, the i-th for the i-th condition; a loop (QWHILE) program holds its body as
// its one node and a loop condition. The field order is part of the binary contract
// with the package's core module.
//
// qubits() refreshes a cache in place, scanning only the nodes appended since the last
// refresh; a program shared by several threads needs a refresh before it is shared.
class QProg {
public:
    QProg();
    // A plain program whose one node is a copy of `circuit`.
    explicit QProg(const QCircuit& circuit);
    QProg(const QProg&);
    QProg(QProg&&) noexcept;
    QProg& operator=(const QProg&);
    QProg& operator=(QProg&&) noexcept;
    ~QProg();

    // An empty QIF program, ready for add_condition_branch.
    static QProg conditional_branch();
    // A QWHILE program running `body` while `condition` holds. Without a condition, the
    // loop as a caller may hand it over before setting one (the transpiler refuses it).
    static QProg loop(const std::optional<CBitConditionExpression>& condition, const QProg& body);

    // Appends a node (gate, circuit, Kraus operation, measurement or program). A
    // dynamic program appended makes this one dynamic too.
    QProg& operator<<(QProgNode node);

    const std::string& name() const { return m_name; }
    QProgKind kind() const { return m_kind; }
    bool is_dynamic() const { return m_dynamic; }
    const std::vector<QProgNode>& nodes() const { return m_nodes; }
    // Room for `count` nodes in all, so that appending them moves none.
    void reserve(std::size_t count) { m_nodes.reserve(count); }
    const std::optional<CBitConditionExpression>& loop_condition() const { return m_loop_condition; }

    // The qubits the nodes touch, in order of first appearance.
    std::vector<std::size_t> qubits() const;
    // Every gate in node order, circuits and nested programs (branch and loop bodies
    // included) expanded; with `two_qubit_only`, only gates on exactly two qubits.
    std::vector<QGate> gate_list(bool two_qubit_only = false) const;
    // This program's own measurement nodes.
    std::vector<QMeasure> measure_nodes() const;
    // The nodes with circuits expanded into gate nodes and nested plain programs
    // spliced in; a nested dynamic program stays one node, itself flattened.
    std::vector<QProgNode> flatten_nodes() const;
    // A plain program of flatten_nodes(), or, for a dynamic program, a copy whose
    // program nodes are flattened (any other node: std::bad_variant_access).
    QProg flatten() const;
    // Removes the nodes and the cache; name, kind and classical data stay.
    void clear();

    // A new program implementing the same operator with fewer, wider gates: the gates
    // (which must act on at most two qubits each) grouped into blocks on at most N
    // qubits, one gate per block (a U4 for a one-qubit unitary block, else an
    // ORACLE holding the block's matrix over its qubits in ascending order), then copies
    // of this program's measurement nodes. Barriers, echoes and idles are dropped, and so
    // are noise nodes. Defined with the rest of block fusion (BlockFusion.h).
    QProg collect_nq_blocks(int N) const;

    // The conditions of a QIF program.
    const std::vector<CBitConditionExpression>& branch_exps() const;
    // Registers a copy of `branch`, made dynamic, as the body run when `condition`
    // holds. An identifier used before is refused, and so is any branch after
    // finished_branch().
    void add_condition_branch(const CBitConditionExpression& condition, const QProg& branch);
    // Closes the list of branches.
    void finished_branch();

private:
    struct BranchData {
        std::vector<CBitConditionExpression> conditions;
        // Absent once the branches are finished.
        std::optional<std::unordered_set<std::uint64_t>> used_ids;
    };

    void _update_used_qubits() const;

    mutable QuantumRegister m_used;
    // Kept for the core module's layout: filled or read only there, copied along here.
    std::vector<std::uint64_t> m_carried_words_a;
    std::vector<std::uint64_t> m_carried_words_b;
    bool m_carried_flag = true;
    // Cleared by every append and by clear(); set only by the core module.
    bool m_cleared_on_append = false;
    std::vector<QProgNode> m_nodes;
    std::string m_name;
    std::uint64_t m_carried_word = 0;
    QProgKind m_kind = QProgKind::Plain;
    std::optional<BranchData> m_branches;
    std::optional<CBitConditionExpression> m_loop_condition;
    bool m_dynamic = false;
};

}  // namespace Zezira3
