/*
 * Runs the transpile entry points. The shorter overloads fill in defaults (four threads, a routing
 * method chosen from the level, "default" optimisation, degree 1.0), and each ends in the full
 * overload. That overload validates its arguments, checks any initial mapping and refuses
 * non-finite angles. Dynamic programs then go to the mapping-search path. Static programs go
 * through a graph and the fixed five-pass pipeline, and, when basic gates are given, through the
 * final translation. The pipeline holds pointers into this object's m_passes, and every pass
 * receives the same graph and parameter record.
 */
#include "Transpiler/Transpiler.h"

#include "Core/QuantumCircuit/GateType.h"
#include "Transpiler/Dag/DAGQCircuit.h"
#include "Transpiler/Layout/ChipErrorModel.h"
#include "Transpiler/Layout/ChipTopology.h"
#include "Transpiler/TranspilationParameter.h"
#include "Transpiler/Translation/FinalTranslation.h"
#include "Utils/SizeLimit.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace Zezira3 {
namespace {

// "[a,b,c,...], size=N": at most `shown` elements, each written by `write`.
template <typename List, typename Write>
std::string render_list(const List& list, std::size_t shown, Write write) {
    // Example: {1, 2, 3} with shown 2 gives "[1,2,...], size=3". A list of exactly shown elements
    // never reaches the break and so gets no "...".
    std::string text = "[";
    std::size_t index = 0;
    for (const auto& element : list) {
        if (index == shown) {
            text += ",...";
            break;
        }
        if (index > 0) text += ",";
        text += write(element);
        ++index;
    }
    return text + "], size=" + std::to_string(list.size());
}

template <typename List>
std::string render_list(const List& list, std::size_t shown) {
    return render_list(list, shown, [](const auto& element) { return fmt::format("{}", element); });
}

std::string render_edges(const std::vector<std::vector<int>>& edges, std::size_t shown) {
    // Each edge is written in parentheses with its numbers comma-joined, so {0, 1} becomes
    // "(0,1)".
    return render_list(edges, shown, [](const std::vector<int>& edge) {
        return fmt::format("({})", fmt::join(edge, ","));
    });
}

// Names must match the table exactly. Order and duplicates are kept, and the first unknown name
// throws, with up to 16 of the given names listed.
std::vector<GateType> basic_gate_types(const std::vector<std::string>& basic_gates) {
    std::vector<GateType> types;
    types.reserve(basic_gates.size());
    for (const std::string& name : basic_gates) {
        const auto found = gate_name_type_map.find(name);
        if (found == gate_name_type_map.end()) {
            throw std::runtime_error(
                fmt::format("Transpiler: unsupported basic gate '{}'. basic_gates={}.", name,
                            render_list(basic_gates, 16)));
        }
        types.push_back(found->second);
    }
    return types;
}

void check_init_mapping(const QProg& prog, const std::vector<std::vector<int>>& chip_edges,
                        const std::unordered_map<int, int>& init_mapping) {
    const std::vector<std::size_t> prog_qubits = prog.qubits();
    // The count check runs first: the mapping needs exactly one entry per program qubit.
    if (prog_qubits.size() != init_mapping.size()) {
        throw std::runtime_error(fmt::format(
            "Transpiler.transpile: init_mapping size mismatch. init_mapping_size={}, "
            "prog_qubits={}.",
            init_mapping.size(), render_list(prog_qubits, 8)));
    }
    // Only the first two numbers of an edge name coupled qubits.
    std::set<int> topology_qubits;
    // operator[] reads the first two numbers unchecked; the caller runs validate_chip_edges before
    // this function.
    for (const std::vector<int>& edge : chip_edges) {
        topology_qubits.insert(edge[0]);
        topology_qubits.insert(edge[1]);
    }
    const std::unordered_set<std::size_t> in_program(prog_qubits.begin(), prog_qubits.end());

    // Ascending logical order, so the entry reported does not depend on hash order.
    std::vector<std::pair<int, int>> entries(init_mapping.begin(), init_mapping.end());
    std::sort(entries.begin(), entries.end());
    std::unordered_set<int> mapped;
    for (const auto& [logical, physical] : entries) {
        // Because entries are sorted, a repeated physical qubit is reported at its second logical
        // owner: {0->5, 1->5} fails at logical 1 with duplicate_physical_qubit=5.
        if (!mapped.insert(physical).second) {
            throw std::runtime_error(fmt::format(
                "Transpiler.transpile: init_mapping must map logical qubits to distinct physical "
                "qubits. duplicate_physical_qubit={}.",
                physical));
        }
        // For one entry, a duplicate is reported before a missing topology qubit, and that before
        // a missing logical qubit.
        if (!topology_qubits.contains(physical)) {
            throw std::runtime_error(fmt::format(
                "Transpiler.transpile: physical qubit is not in chip topology. physical_qubit={}, "
                "topology_edges={}.",
                physical, render_edges(chip_edges, 4)));
        }
        // A negative logical qubit is refused before the cast, so it is never turned into a large
        // unsigned index.
        if (logical < 0 || !in_program.contains(static_cast<std::size_t>(logical))) {
            throw std::runtime_error(fmt::format(
                "Transpiler.transpile: logical qubit is not in program. logical_qubit={}, "
                "prog_qubits={}.",
                logical, render_list(prog_qubits, 8)));
        }
    }
}

// A gate angle that is not a finite number has no operator: passed on, it would come out
// as NaN parameters or make a lowered gate vanish. Branch and loop bodies are read too,
// so both paths are covered before either does any work.
void refuse_non_finite_parameters(const QProg& prog) {
    for (const QGate& gate : prog.gate_list()) {
        const std::vector<double> parameters = gate.parameters();
        // NaN and either infinity fail. The message shows the gate name and at most four
        // parameters.
        if (!std::all_of(parameters.begin(), parameters.end(), [](double x) { return std::isfinite(x); })) {
            throw std::invalid_argument(fmt::format(
                "Transpiler.transpile: gate parameters must be finite numbers. gate_type={}, "
                "parameters={}.",
                gate.name(), render_list(parameters, 4)));
        }
    }
}

// The graph's per-qubit tables are indexed by signed 32-bit numbers and sized by the
// largest qubit: refuse what they cannot hold before building anything.
void check_static_qubits(const QProg& prog) {
    const std::vector<std::size_t> qubits = prog.qubits();
    // A program with no qubits needs no tables.
    if (qubits.empty()) return;
    const std::size_t largest = *std::max_element(qubits.begin(), qubits.end());
    // The largest signed 32-bit value itself is accepted; anything above it is refused.
    if (largest > 2147483647u) {
        throw std::invalid_argument(fmt::format(
            "Transpiler.transpile: logical qubit does not fit the transpiler's 32-bit qubit "
            "tables. logical_qubit={}.",
            largest));
    }
    // Asks check_dense_size for a table of largest + 1 entries, one per qubit index starting at 0.
    check_dense_size(static_cast<std::uint64_t>(largest) + 1, 1,
                     "Transpiler.transpile: per-qubit tables");
}

}  // namespace

// The pipeline's pointers refer to this object's own m_passes members.
Transpiler::Transpiler() : m_pipeline(_build_pipeline()) {}

Transpiler::~Transpiler() = default;

std::vector<TranspilationPass*> Transpiler::_build_pipeline() {
    // The stages run in this order. No scheduling pass is part of it, and the final translation
    // runs separately after the loop.
    return {&m_passes.init_pass, &m_passes.pre_optimization_pass, &m_passes.layout_pass,
            &m_passes.routing_pass, &m_passes.post_optimization_pass};
}

void Transpiler::_validate_optimization_method(const std::string& optimization_method) {
    // "default" is the only optimisation method accepted.
    if (optimization_method != "default") {
        throw std::invalid_argument("unsupported optimization_method: " + optimization_method);
    }
}

void Transpiler::_validate_approximation_degree(std::optional<double> approximation_degree) {
    if (!approximation_degree) return;
    const double degree = *approximation_degree;
    // The bounds are inclusive: 0 and 1 pass, while NaN, infinity and 1.5 are refused.
    if (!std::isfinite(degree) || degree < 0.0 || degree > 1.0) {
        throw std::invalid_argument("approximation_degree must be None or a finite value in [0, 1]");
    }
}

QProg Transpiler::transpile(const QProg& prog, const std::vector<std::vector<int>>& chip_edges,
                            const std::unordered_map<int, int>& init_mapping,
                            const int& optimization_level,
                            const std::vector<std::string>& basic_gates) {
    // No trials, no seed and no time limit; only the thread count is set.
    const ExecutionOptions options{.threads = 4, .trials = 0, .seed = std::nullopt, .time_limit_ms = 0};
    return transpile(prog, chip_edges, init_mapping, optimization_level, basic_gates, options);
}

QProg Transpiler::transpile(const QProg& prog, const std::vector<std::vector<int>>& chip_edges,
                            const std::unordered_map<int, int>& init_mapping,
                            const int& optimization_level,
                            const std::vector<std::string>& basic_gates,
                            const ExecutionOptions& options) {
    // Levels at or below 1, negative ones included, route with "decay"; level 2 and above use
    // "light_sabre".
    const std::string routing_method = optimization_level <= 1 ? "decay" : "light_sabre";
    return transpile(prog, chip_edges, init_mapping, optimization_level, basic_gates, routing_method,
                     "default", options, 1.0);
}

QProg Transpiler::transpile(const QProg& prog, const std::vector<std::vector<int>>& chip_edges,
                            const std::unordered_map<int, int>& init_mapping,
                            const int& optimization_level,
                            const std::vector<std::string>& basic_gates,
                            const std::string& routing_method,
                            const std::string& optimization_method, const ExecutionOptions& options,
                            std::optional<double> approximation_degree) {
    // All argument checks run before the program is read, so a bad method word is reported before
    // a bad gate name or edge list.
    _validate_optimization_method(optimization_method);
    _validate_approximation_degree(approximation_degree);
    const std::vector<GateType> basic_types = basic_gate_types(basic_gates);
    validate_chip_edges(chip_edges);
    const ResolvedExecutionOptions resolved = resolve_execution_options(options);

    DAGQCircuit dag;
    if (!init_mapping.empty()) {
        check_init_mapping(prog, chip_edges, init_mapping);
        // Set before the branch, but only the static path goes on to use dag; the dynamic path
        // receives init_mapping itself.
        dag.qubit_mapping = init_mapping;
    }
    // After the call's own arguments, before the dynamic path's mapping search (which
    // already lowers and routes) and before the static path's graph.
    refuse_non_finite_parameters(prog);

    if (_is_dynamic_program(prog)) {
        // The dynamic path always uses an empty error model, as the static path does.
        const ChipErrorModel error_model{};
        const DynamicContext context{chip_edges, basic_types, "default", "default", routing_method,
                                     "default", optimization_method, "default", optimization_level,
                                     error_model, approximation_degree, options, resolved};
        const Mapping entry_mapping = _resolve_entry_mapping(prog, chip_edges, init_mapping, context);
        // Only the program part of the dynamic result is returned.
        return _transpile_dynamic_nodes(prog, entry_mapping, context).program;
    }

    // Only the static path needs the qubit-table limits, since only it builds these per-qubit
    // tables.
    check_static_qubits(prog);

    dag.from_qprog(prog);
    {
        // The record exists only for the pipeline. translate_final receives the resolved options
        // and its own empty error model directly.
        const TranspilationParameter param(chip_edges, "default", "default", routing_method, "default",
                                           optimization_method, "default", optimization_level,
                                           basic_types, ChipErrorModel{}, approximation_degree,
                                           options, &resolved);
        // Each pass edits the same graph in place, in pipeline order.
        for (TranspilationPass* pass : m_pipeline) pass->operate(dag, param);
    }
    // An empty basic-gate list returns the routed and optimised graph with no translation.
    if (basic_types.empty()) return dag.to_qprog();
    return translate_final(dag, basic_types, optimization_level, resolved, ChipErrorModel{},
                           approximation_degree, FinalTranslationCount::TypeFromCU);
}

QProg& Transpiler::transpile(QProg& result, const QProg& prog,
                             const std::vector<std::vector<int>>& chip_edges,
                             const std::unordered_map<int, int>& init_mapping,
                             const int& optimization_level,
                             const std::vector<std::string>& basic_gates) {
    // The result is overwritten with the full transpile and returned by reference, so calls can be
    // chained.
    result = transpile(prog, chip_edges, init_mapping, optimization_level, basic_gates);
    return result;
}

}  // namespace Zezira3
