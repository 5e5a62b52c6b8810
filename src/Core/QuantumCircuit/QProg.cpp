/*
 * Builds and queries a tree of program nodes, each a variant holding a gate, circuit, Kraus
 * operation, measurement or nested program. Nodes arrive through operator<< or
 * add_condition_branch. The used-qubit list is cached in m_used and extended lazily by
 * _update_used_qubits, which scans only nodes added since its last scan, so nodes may only be
 * appended or cleared all at once. A program is Plain, a conditional branch whose nodes are its
 * branch bodies with one condition each, or a loop whose single node is its body. gate_list and
 * flatten recurse into nested circuits and programs.
 */
#include "Core/QuantumCircuit/QProg.h"

#include <stdexcept>
#include <utility>

namespace Zezira3 {
namespace {

template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

// The qubits one node touches: a gate its controls then its targets, a circuit or a
// program its own qubits, a Kraus operation its qubit list, a measurement its qubit.
std::vector<std::size_t> node_qubits(const QProgNode& node) {
    // Each lambda returns that node's own qubit list; a nested program answers through its own
    // lazily updated qubits().
    return std::visit(Overloaded{
                          [](const QGate& gate) { return gate.qubits(); },
                          [](const QCircuit& circuit) { return circuit.qubits(); },
                          [](const KrausOperation& kraus) { return kraus.qubits(); },
                          [](const QMeasure& measure) { return measure.qubits(); },
                          [](const QProg& program) { return program.qubits(); },
                      },
                      node);
}

// Taking more by value lets its gates be moved onto the end of gates rather than copied a second
// time.
void append(std::vector<QGate>& gates, std::vector<QGate> more) {
    gates.insert(gates.end(), std::make_move_iterator(more.begin()),
                 std::make_move_iterator(more.end()));
}

}  // namespace

// Each constructed program gets a fresh generated name, but the defaulted copy operations copy it,
// which is why flattening a dynamic program keeps its name. The circuit constructor below does not
// reserve node capacity.
QProg::QProg() : m_used(0, "", {}), m_name(make_unique_name("QProg")) { m_nodes.reserve(2000); }

QProg::QProg(const QCircuit& circuit) : m_used(0, "", {}), m_name(make_unique_name("QProg")) {
    // The circuit is stored whole as one node (variant index 1), not split into gates; flatten
    // later expands it.
    m_nodes.emplace_back(std::in_place_type<QCircuit>, circuit);
}

QProg::QProg(const QProg&) = default;
QProg::QProg(QProg&&) noexcept = default;
QProg& QProg::operator=(const QProg&) = default;
QProg& QProg::operator=(QProg&&) noexcept = default;
QProg::~QProg() = default;

// The branch set starts open: an engaged used_ids set lets add_condition_branch accept conditions
// until finished_branch disengages it.
QProg QProg::conditional_branch() {
    QProg program;
    program.m_kind = QProgKind::ConditionalBranch;
    program.m_dynamic = true;
    program.m_branches.emplace();
    program.m_branches->used_ids.emplace();
    return program;
}

// The body is copied in as the loop's only node; a nullopt condition is stored as given.
QProg QProg::loop(const std::optional<CBitConditionExpression>& condition, const QProg& body) {
    QProg program;
    program.m_kind = QProgKind::Loop;
    program.m_dynamic = true;
    program.m_loop_condition = condition;
    program.m_nodes.emplace_back(std::in_place_type<QProg>, body);
    return program;
}

QProg& QProg::operator<<(QProgNode node) {
    // Only a nested dynamic program makes this one dynamic; appending a gate, circuit or
    // measurement never does, and operator<< never clears the flag.
    if (const auto* program = std::get_if<QProg>(&node); program && program->m_dynamic) {
        m_dynamic = true;
    }
    m_nodes.push_back(std::move(node));
    // The cache is marked stale but scanned is kept, so the next qubits() call scans only the
    // newly appended node.
    m_used.cache_valid = false;
    m_cleared_on_append = false;
    return *this;
}

std::vector<std::size_t> QProg::qubits() const {
    _update_used_qubits();
    return m_used.qubits;
}

// Kraus operations and measurements add nothing; circuits and nested programs of every kind, loops
// and branches included, are walked with the same flag, so two_qubit_only keeps gates whose
// qubits_num() is 2 at every depth.
std::vector<QGate> QProg::gate_list(bool two_qubit_only) const {
    std::vector<QGate> gates;
    for (const QProgNode& node : m_nodes) {
        if (const auto* gate = std::get_if<QGate>(&node)) {
            if (!two_qubit_only || gate->qubits_num() == 2) gates.push_back(*gate);
        } else if (const auto* circuit = std::get_if<QCircuit>(&node)) {
            append(gates, circuit->gate_list(two_qubit_only));
        } else if (const auto* program = std::get_if<QProg>(&node)) {
            append(gates, program->gate_list(two_qubit_only));
        }
    }
    return gates;
}

// Only this program's own measurement nodes are returned; measurements inside nested programs are
// not.
std::vector<QMeasure> QProg::measure_nodes() const {
    std::vector<QMeasure> measures;
    for (const QProgNode& node : m_nodes) {
        if (const auto* measure = std::get_if<QMeasure>(&node)) measures.push_back(*measure);
    }
    return measures;
}

// Example: nodes [circuit{H,S}, plain program{X, measure}, Kraus, branch program] become [H, S, X,
// measure, Kraus, flattened branch program].
std::vector<QProgNode> QProg::flatten_nodes() const {
    std::vector<QProgNode> flat;
    flat.reserve(m_nodes.size());
    for (const QProgNode& node : m_nodes) {
        if (const auto* circuit = std::get_if<QCircuit>(&node)) {
            for (QGate& gate : circuit->gate_list()) flat.emplace_back(std::move(gate));
        } else if (const auto* program = std::get_if<QProg>(&node)) {
            if (program->m_kind == QProgKind::Plain) {
                std::vector<QProgNode> inner = program->flatten_nodes();
                flat.insert(flat.end(), std::make_move_iterator(inner.begin()),
                            std::make_move_iterator(inner.end()));
            } else {
                // A non-plain program stays a single node so its branch conditions or loop
                // condition stay attached to its bodies.
                flat.emplace_back(std::in_place_type<QProg>, program->flatten());
            }
        } else {
            flat.push_back(node);
        }
    }
    return flat;
}

// A plain program flattens into a new, newly named program; because operator<< raises the dynamic
// flag, the result is dynamic whenever a dynamic node survives, though its kind stays Plain.
QProg QProg::flatten() const {
    QProg flat;
    if (m_kind == QProgKind::Plain) {
        for (QProgNode& node : flatten_nodes()) flat << std::move(node);
        return flat;
    }
    // A dynamic program keeps everything but its nodes; each of them must be a program.
    std::vector<QProgNode> nodes;
    nodes.reserve(m_nodes.size());
    for (const QProgNode& node : m_nodes) {
        // std::get throws std::bad_variant_access if a node is not a program, for example a gate
        // appended to a branch program with operator<<.
        nodes.emplace_back(std::in_place_type<QProg>, std::get<QProg>(node).flatten());
    }
    // The copy keeps name, kind, dynamic flag, branch data and loop condition; clear then drops
    // only the nodes and the qubit cache.
    flat = *this;
    flat.clear();
    for (QProgNode& node : nodes) flat << std::move(node);
    return flat;
}

// Resetting scanned to 0 makes the next qubits() call rescan from the first node; kind, name,
// branch data, loop condition and dynamic flag are left untouched.
void QProg::clear() {
    m_nodes.clear();
    m_used.qubits.clear();
    m_used.size = 0;
    m_used.cache_valid = false;
    m_used.scanned = 0;
    m_cleared_on_append = false;
}

// Conditions are kept in the order their branches were added, so entry i belongs to the i-th body
// added by add_condition_branch.
const std::vector<CBitConditionExpression>& QProg::branch_exps() const {
    if (!m_branches) {
        throw std::runtime_error("The prog is not branch qprog. Shouldn't use branch_exps()");
    }
    return m_branches->conditions;
}

// Checks run in order: branch program, branch set still open, id not yet used; each failure throws
// std::runtime_error before anything changes. Only condition.id is compared, so conditions sharing
// an id are refused whatever their other fields.
void QProg::add_condition_branch(const CBitConditionExpression& condition, const QProg& branch) {
    if (!m_branches) {
        throw std::runtime_error("The prog is not branch qprog, shouldn't add_condition_branch");
    }
    if (!m_branches->used_ids) {
        throw std::runtime_error(
            "The branches of this prog are finished, shouldn't add_condition_branch");
    }
    if (m_branches->used_ids->contains(condition.id)) {
        throw std::runtime_error("Shouldn't use same CBitConditionExpression");
    }
    // The caller's program is copied and only the stored copy is marked dynamic.
    QProg body = branch;
    body.m_dynamic = true;
    m_branches->used_ids->insert(condition.id);
    m_branches->conditions.push_back(condition);
    m_nodes.emplace_back(std::in_place_type<QProg>, std::move(body));
    m_used.cache_valid = false;
}

void QProg::finished_branch() {
    if (!m_branches) {
        throw std::runtime_error("The prog is not branch qprog, shouldn't finished_branch()");
    }
    // Disengaging used_ids closes the branch set; nothing here reopens it, and calling this a
    // second time does not throw.
    m_branches->used_ids.reset();
}

void QProg::_update_used_qubits() const {
    // Example: after three nodes scanned is 3; appending one node and calling qubits() visits only
    // index 3.
    if (m_used.cache_valid) return;
    for (std::size_t i = m_used.scanned; i < m_nodes.size(); ++i) {
        for (const std::size_t qubit : node_qubits(m_nodes[i])) m_used.add_qubit(qubit);
    }
    m_used.cache_valid = true;
    m_used.scanned = m_nodes.size();
}

}  // namespace Zezira3
