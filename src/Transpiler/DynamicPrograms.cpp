// The transpiler's path for programs with classical control flow (QIF branches and
// QWHILE loops): one entry mapping for the whole program, straight-line stretches
// transpiled one by one with the full pipeline, the control flow rebuilt around them.
//
// The control-flow nodes themselves cannot move qubits, so every branch and loop body
// must leave each logical qubit where it found it: a body whose routing needed a SWAP
// ends on another mapping and the call fails.

#include "Transpiler/Transpiler.h"

#include "Transpiler/Layout/ChipTopology.h"
#include "Transpiler/Layout/LayoutPass.h"
#include "Transpiler/Routing/RoutingPass.h"
#include "Transpiler/Synthesis/InitPass.h"
#include "Transpiler/TranspilationParameter.h"
#include "Transpiler/Translation/FinalTranslation.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <variant>

namespace Zezira3 {
namespace {

// Mapping keys are int, so any logical qubit above this bound cannot be a key. Each size_t index
// is checked against it before it is cast to int, so the cast never wraps.
constexpr std::int64_t kLargestMappedQubit = std::numeric_limits<int>::max();

[[noreturn]] void refuse_nested_dynamic() {
    throw std::runtime_error("Transpiler.transpile: nested dynamic circuits are not supported.");
}

[[noreturn]] void refuse_entry_mapping() {
    throw std::runtime_error(
        "Transpiler.transpile: cannot resolve a valid initial mapping for the dynamic circuit.");
}

bool is_branch_kind(const QProg& prog) {
    return prog.kind() == QProgKind::ConditionalBranch || prog.kind() == QProgKind::Loop;
}

// A nested program of kind QIF or QWHILE at any depth.
bool holds_branch_program(const QProg& prog) {
    // Only QProg nodes are searched, recursing into each one, so a QIF or QWHILE buried several
    // plain programs deep is still found. Gates and other nodes are skipped.
    for (const QProgNode& node : prog.nodes()) {
        if (const auto* nested = std::get_if<QProg>(&node)) {
            if (is_branch_kind(*nested) || holds_branch_program(*nested)) return true;
        }
    }
    return false;
}

// What a branch or loop body must not be: control flow inside control flow.
bool is_dynamic_body(const QProg& body) { return is_branch_kind(body) || holds_branch_program(body); }

// A ChipTopology is built from the edges on every call. The std::set comes back in ascending
// order, which the smallest-free search and the reservation loop below rely on.
std::set<int> topology_qubits(const std::vector<std::vector<int>>& chip_edges) {
    return ChipTopology(chip_edges).physical_qubits;
}

// A QIF is read through its branch expressions: body i belongs to expression i, so the
// two lists must match one to one.
void check_qif_shape(const QProg& qif) {
    const std::vector<CBitConditionExpression>& expressions = qif.branch_exps();
    // Both the counts and the node types must agree. Two expressions with one body throws, as does
    // a non-QProg node. After this, std::get<QProg> on each node cannot fail.
    bool matches = expressions.size() == qif.nodes().size();
    for (const QProgNode& node : qif.nodes()) matches = matches && std::holds_alternative<QProg>(node);
    if (!matches) {
        throw std::runtime_error("Transpiler.transpile: QIF must hold one QProg body per branch expression.");
    }
}

// The body of a QWHILE, checked in this order: condition, shape, no control flow inside.
const QProg& checked_loop_body(const QProg& qwhile, const char* missing_condition) {
    // The missing condition is reported before any shape error. Each caller passes its own
    // message.
    if (!qwhile.loop_condition()) throw std::runtime_error(missing_condition);
    if (qwhile.nodes().size() != 1 || !std::holds_alternative<QProg>(qwhile.nodes().front())) {
        throw std::runtime_error("Transpiler.transpile: QWHILE must contain exactly one QProg body.");
    }
    const QProg& body = std::get<QProg>(qwhile.nodes().front());
    if (is_dynamic_body(body)) refuse_nested_dynamic();
    return body;
}

// The record every pass of one run receives, from the call's values.
template <typename Context>
TranspilationParameter parameter_of(const Context& context) {
    // The parameter holds the address of context.resolved, so it must not outlive the context it
    // was built from.
    return TranspilationParameter(context.chip_edges, context.init_method, context.layout_method,
                                  context.routing_method, context.translation_method,
                                  context.optimization_method, context.scheduling_method,
                                  context.optimization_level, context.basic_gates,
                                  context.error_model, context.approximation_degree,
                                  context.options, &context.resolved);
}

void append_nodes(QProg& output, const QProg& from) {
    // Nodes are added after whatever output already holds, so successive stretches keep their
    // order.
    for (const QProgNode& node : from.nodes()) output << node;
}

}  // namespace

bool Transpiler::_is_dynamic_program(const QProg& prog) {
    // A top-level QIF or QWHILE counts on its own. Any other program must both be flagged dynamic
    // and hold control flow at some depth; either condition alone gives false.
    return is_branch_kind(prog) || (prog.is_dynamic() && holds_branch_program(prog));
}

Transpiler::Mapping Transpiler::_resolve_entry_mapping(const QProg& prog,
                                                       const std::vector<std::vector<int>>& chip_edges,
                                                       const Mapping& init_mapping,
                                                       const DynamicContext& context) {
    // The range check runs before the static_cast<int> further down, so logical indices never
    // wrap.
    const std::vector<std::size_t> qubits = prog.qubits();
    for (const std::size_t qubit : qubits) {
        if (qubit > static_cast<std::size_t>(kLargestMappedQubit)) {
            throw std::runtime_error("Transpiler.transpile: logical qubit exceeds mapping range.");
        }
    }
    const std::unordered_set<std::size_t> in_program(qubits.begin(), qubits.end());
    const std::set<int> topology = topology_qubits(chip_edges);

    // A given init_mapping is used as it stands. A mapping is derived only when none is given and
    // a chip exists.
    Mapping mapping = init_mapping;
    if (init_mapping.empty() && !chip_edges.empty()) {
        // Where layout and routing would put the qubits if every body ran once in turn.
        QProg flat;
        // The flattening also checks the shape of every QIF and QWHILE, so malformed control flow
        // throws before any pass runs.
        _scan_dynamic_program(prog, flat);
        // An empty flat program leaves the mapping empty, and every qubit then falls through to
        // the assignment loop below.
        if (!flat.nodes().empty()) {
            DAGQCircuit dag;
            dag.from_qprog(flat);
            const TranspilationParameter param = parameter_of(context);
            InitPass init_pass(context.init_method, context.optimization_level);
            LayoutPass layout_pass(context.layout_method, context.optimization_level);
            RoutingPass routing_pass(context.routing_method, context.optimization_level);
            init_pass.operate(dag, param);
            layout_pass.operate(dag, param);
            routing_pass.operate(dag, param);
            // The derived mapping is whatever qubit_mapping the three passes leave on the dag.
            mapping = dag.qubit_mapping;
        }
    }

    // Negative keys and qubits the program does not touch are dropped. With init {0:3, 7:5} and a
    // program on {0,1}, only 0:3 remains.
    std::erase_if(mapping, [&](const auto& entry) {
        return entry.first < 0 || !in_program.contains(static_cast<std::size_t>(entry.first));
    });
    std::unordered_set<int> used;
    for (const auto& [logical, physical] : mapping) {
        // Every kept target must be on the chip, when there is one, and each target must be
        // distinct. Mapping two logicals to physical 3 throws.
        if ((!chip_edges.empty() && !topology.contains(physical)) || !used.insert(physical).second) {
            refuse_entry_mapping();
        }
    }
    // Targets are only ever added, so the smallest free topology qubit never goes back.
    auto smallest_free = topology.begin();
    // An unmapped qubit first tries its own index. With a chip, it moves to the smallest free
    // topology qubit when that index is off the chip or already taken. Topology {0,1,2} with
    // mapping {0:1} gives 1→0 and then 2→2.
    for (const std::size_t qubit : qubits) {
        const int logical = static_cast<int>(qubit);
        if (mapping.contains(logical)) continue;
        int physical = logical;
        if (!chip_edges.empty() && (!topology.contains(logical) || used.contains(logical))) {
            while (smallest_free != topology.end() && used.contains(*smallest_free)) ++smallest_free;
            if (smallest_free == topology.end()) refuse_entry_mapping();
            physical = *smallest_free;
        }
        // Without a chip, the identity choice can collide with a given target. Init {0:1} with
        // qubit 1 tries physical 1, which is used, so the call throws.
        if (!used.insert(physical).second) refuse_entry_mapping();
        mapping.emplace(logical, physical);
    }
    return mapping;
}

// A straight-line copy of the program is built in output. Each loop body appears once, QIF
// branches follow in order, and nested plain programs are inlined. Kraus operations are left out.
void Transpiler::_scan_dynamic_program(const QProg& prog, QProg& output) {
    if (prog.kind() == QProgKind::Loop) {
        _scan_dynamic_program(checked_loop_body(prog, "Transpiler.transpile: QWHILE is missing its condition."),
                              output);
        return;
    }
    if (prog.kind() == QProgKind::ConditionalBranch) {
        check_qif_shape(prog);
        for (const QProgNode& node : prog.nodes()) {
            // check_qif_shape has already ensured that every node is a QProg.
            const QProg& body = std::get<QProg>(node);
            if (is_dynamic_body(body)) refuse_nested_dynamic();
            _scan_dynamic_program(body, output);
        }
        return;
    }
    for (const QProgNode& node : prog.nodes()) {
        if (const auto* nested = std::get_if<QProg>(&node)) {
            _scan_dynamic_program(*nested, output);
        } else if (!std::holds_alternative<KrausOperation>(node)) {
            output << node;
        }
    }
}

Transpiler::TranspiledProgram Transpiler::_transpile_dynamic_nodes(const QProg& prog, const Mapping& mapping,
                                                                   const DynamicContext& context) {
    // A top-level QIF or QWHILE returns the entry mapping unchanged, because each of its bodies is
    // checked to end on it.
    if (prog.kind() == QProgKind::ConditionalBranch) return {_transpile_qif(prog, mapping, context), mapping};
    if (prog.kind() == QProgKind::Loop) return {_transpile_qwhile(prog, mapping, context), mapping};

    SegmentState state{QProg(), QProg(), mapping};
    // Buffered nodes are transpiled from the current mapping, and current then advances to where
    // routing left the qubits. Flushing before each control-flow node means the node starts from
    // the mapping its preceding gates produced.
    const auto flush = [&] {
        if (state.pending.nodes().empty()) return;
        TranspiledProgram stretch = _transpile_branch_body(state.pending, state.current, context);
        append_nodes(state.output, stretch.program);
        state.current = std::move(stretch.mapping);
        state.pending.clear();
    };
    for (const QProgNode& node : prog.nodes()) {
        const auto* nested = std::get_if<QProg>(&node);
        if (nested != nullptr && nested->kind() == QProgKind::ConditionalBranch) {
            flush();
            state.output << _transpile_qif(*nested, state.current, context);
        } else if (nested != nullptr && nested->kind() == QProgKind::Loop) {
            flush();
            state.output << _transpile_qwhile(*nested, state.current, context);
        } else if (nested != nullptr && holds_branch_program(*nested)) {
            // A plain nested program that holds control flow is handled recursively, so its own
            // stretches split around that control flow. Its final mapping carries on into what
            // follows.
            flush();
            TranspiledProgram inner = _transpile_dynamic_nodes(*nested, state.current, context);
            append_nodes(state.output, inner.program);
            state.current = std::move(inner.mapping);
        } else {
            // Gates, Kraus operations and plain nested programs without control flow are buffered
            // into the current stretch.
            state.pending << node;
        }
    }
    // The trailing stretch after the last control-flow node is transpiled here.
    flush();
    return {std::move(state.output), std::move(state.current)};
}

QProg Transpiler::_transpile_qif(const QProg& qif, const Mapping& entry_mapping, const DynamicContext& context) {
    check_qif_shape(qif);
    const std::vector<CBitConditionExpression>& expressions = qif.branch_exps();
    QProg result = QProg::conditional_branch();
    // Every branch starts from the same entry mapping and must end on it. Whichever branch runs,
    // the code after the QIF then finds the qubits where it expects them.
    for (std::size_t branch = 0; branch < expressions.size(); ++branch) {
        const QProg& body = std::get<QProg>(qif.nodes()[branch]);
        if (is_dynamic_body(body)) refuse_nested_dynamic();
        const TranspiledProgram transpiled = _transpile_branch_body(body, entry_mapping, context);
        _check_entry_mapping(entry_mapping, transpiled.mapping);
        result.add_condition_branch(expressions[branch], transpiled.program);
    }
    result.finished_branch();
    return result;
}

QProg Transpiler::_transpile_qwhile(const QProg& qwhile, const Mapping& entry_mapping,
                                   const DynamicContext& context) {
    // The loop body is transpiled once from the entry mapping. It must end on that mapping so that
    // any number of iterations leaves the layout unchanged.
    const QProg& body = checked_loop_body(qwhile, "Transpiler.transpile: QWHILE is missing its loop condition.");
    const TranspiledProgram transpiled = _transpile_branch_body(body, entry_mapping, context);
    _check_entry_mapping(entry_mapping, transpiled.mapping);
    // The original condition is kept; only the body is replaced.
    return QProg::loop(*qwhile.loop_condition(), transpiled.program);
}

Transpiler::TranspiledProgram Transpiler::_transpile_branch_body(const QProg& prog, const Mapping& mapping,
                                                                 const DynamicContext& context) {
    // An empty body runs no passes and keeps the mapping as it is.
    if (prog.nodes().empty()) return {QProg(), mapping};

    SegmentState state{QProg(), QProg(), mapping};
    for (QProgNode& node : prog.flatten_nodes()) {
        // A Kraus operation ends the current segment. Gates before it are transpiled first, so
        // state.current then holds the mapping after their routing.
        if (auto* kraus = std::get_if<KrausOperation>(&node)) {
            _transpile_segment(state, context);
            // Noise acts where the qubits are now.
            std::vector<std::size_t> qubits = kraus->qubits();
            for (std::size_t& qubit : qubits) {
                // Qubits beyond the int range, or absent from the mapping, keep their logical
                // index. With current {0:4}, a Kraus operation on {0,1} becomes one on {4,1}.
                if (qubit > static_cast<std::size_t>(kLargestMappedQubit)) continue;
                const auto found = state.current.find(static_cast<int>(qubit));
                if (found != state.current.end()) qubit = static_cast<std::size_t>(found->second);
            }
            state.output << KrausOperation(std::move(qubits), std::move(kraus->operators()));
        } else if (std::holds_alternative<QProg>(node)) {
            // A QProg that survives flattening means control flow inside a body.
            refuse_nested_dynamic();
        } else {
            state.pending << std::move(node);
        }
    }
    // Gates after the last Kraus operation, or the whole body when it has none, are transpiled
    // here.
    _transpile_segment(state, context);
    return {std::move(state.output), std::move(state.current)};
}

void Transpiler::_transpile_segment(SegmentState& state, const DynamicContext& context) {
    if (state.pending.nodes().empty()) return;

    DAGQCircuit dag;
    // The dag's mapping starts from the current positions, padded with a logical entry for every
    // chip qubit that is not yet a target.
    dag.qubit_mapping = _reserve_mapping_entries(state.current, context.chip_edges);
    dag.from_qprog(state.pending);
    _run_pipeline(dag, context);

    // Only the logicals of state.current are read back, so the padding entries are dropped. The
    // key set therefore stays the same from segment to segment, which _check_entry_mapping
    // requires.
    Mapping moved;
    for (const auto& [logical, physical] : state.current) {
        const auto found = dag.qubit_mapping.find(logical);
        if (found == dag.qubit_mapping.end()) {
            throw std::runtime_error("Transpiler.transpile: routing dropped a logical qubit mapping.");
        }
        moved.emplace(logical, found->second);
    }
    append_nodes(state.output, _translate_segment(dag, context));
    state.current = std::move(moved);
    state.pending.clear();
}

Transpiler::Mapping Transpiler::_reserve_mapping_entries(const Mapping& mapping,
                                                         const std::vector<std::vector<int>>& chip_edges) {
    // Each chip qubit that is not yet a target gets the smallest unused logical index. From {0:2}
    // on topology {0,1,2}, this yields {0:2, 1:0, 2:1}.
    Mapping reserved = mapping;
    if (chip_edges.empty()) return reserved;

    std::unordered_set<int> targets;
    for (const auto& [logical, physical] : mapping) targets.insert(physical);
    // The counter is int64, so stepping past the int bound cannot overflow before the check below.
    std::int64_t next_logical = 0;
    for (const int physical : topology_qubits(chip_edges)) {
        if (targets.contains(physical)) continue;
        while (next_logical <= kLargestMappedQubit && reserved.contains(static_cast<int>(next_logical))) {
            ++next_logical;
        }
        if (next_logical > kLargestMappedQubit) {
            throw std::runtime_error("Transpiler.transpile: cannot reserve routing mapping entries.");
        }
        reserved.emplace(static_cast<int>(next_logical), physical);
        ++next_logical;
    }
    return reserved;
}

void Transpiler::_run_pipeline(DAGQCircuit& dag, const DynamicContext& context) {
    const TranspilationParameter param = parameter_of(context);
    // The passes in m_pipeline run in order, all sharing one parameter built from the context.
    for (TranspilationPass* pass : m_pipeline) pass->operate(dag, param);
}

QProg Transpiler::_translate_segment(DAGQCircuit& dag, const DynamicContext& context) {
    // With no basic gate set, the routed dag is converted back as it is.
    if (context.basic_gates.empty()) return dag.to_qprog();
    return translate_final(dag, context.basic_gates, context.optimization_level, context.resolved,
                           context.error_model, context.approximation_degree,
                           FinalTranslationCount::TwoQubitGates, context.compensation);
}

void Transpiler::_check_entry_mapping(const Mapping& entry_mapping, const Mapping& body_mapping) {
    // The mappings match only when they are the same size and every entry key maps to the same
    // physical qubit. Entry {0:1, 1:2} against body {0:2, 1:1} throws.
    bool same = entry_mapping.size() == body_mapping.size();
    for (const auto& [logical, physical] : entry_mapping) {
        const auto found = body_mapping.find(logical);
        same = same && found != body_mapping.end() && found->second == physical;
    }
    if (!same) {
        throw std::runtime_error(
            "Transpiler.transpile: dynamic circuit body changed the control-flow entry mapping.");
    }
}

}  // namespace Zezira3
