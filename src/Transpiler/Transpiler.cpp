#include "Transpiler/Transpiler.h"

#include "Core/QuantumCircuit/GateType.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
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
    return render_list(edges, shown, [](const std::vector<int>& edge) {
        return fmt::format("({})", fmt::join(edge, ","));
    });
}

void check_basic_gates(const std::vector<std::string>& basic_gates) {
    for (const std::string& name : basic_gates) {
        if (!gate_name_type_map.contains(name)) {
            throw std::runtime_error(
                fmt::format("Transpiler: unsupported basic gate '{}'. basic_gates={}.", name,
                            render_list(basic_gates, 16)));
        }
    }
}

void check_init_mapping(const QProg& prog, const std::vector<std::vector<int>>& chip_edges,
                        const std::unordered_map<int, int>& init_mapping) {
    if (init_mapping.empty()) return;
    const std::vector<std::size_t> prog_qubits = prog.qubits();
    if (prog_qubits.size() != init_mapping.size()) {
        throw std::runtime_error(fmt::format(
            "Transpiler.transpile: init_mapping size mismatch. init_mapping_size={}, "
            "prog_qubits={}.",
            init_mapping.size(), render_list(prog_qubits, 8)));
    }
    std::set<int> topology_qubits;
    for (const std::vector<int>& edge : chip_edges) {
        topology_qubits.insert(edge.begin(), edge.end());
    }

    std::unordered_set<int> mapped;
    for (const auto& [logical, physical] : init_mapping) {
        if (!mapped.insert(physical).second) {
            throw std::runtime_error(fmt::format(
                "Transpiler.transpile: init_mapping must map logical qubits to distinct physical "
                "qubits. duplicate_physical_qubit={}.",
                physical));
        }
        if (!topology_qubits.contains(physical)) {
            throw std::runtime_error(fmt::format(
                "Transpiler.transpile: physical qubit is not in chip topology. physical_qubit={}, "
                "topology_edges={}.",
                physical, render_edges(chip_edges, 4)));
        }
        const bool in_program =
            logical >= 0 && std::find(prog_qubits.begin(), prog_qubits.end(),
                                      static_cast<std::size_t>(logical)) != prog_qubits.end();
        if (!in_program) {
            throw std::runtime_error(fmt::format(
                "Transpiler.transpile: logical qubit is not in program. logical_qubit={}, "
                "prog_qubits={}.",
                logical, render_list(prog_qubits, 8)));
        }
    }
}

}  // namespace

Transpiler::Transpiler() = default;
Transpiler::~Transpiler() = default;

QProg Transpiler::transpile(const QProg& prog, const std::vector<std::vector<int>>& chip_edges,
                            const std::unordered_map<int, int>& init_mapping,
                            const int& /*optimization_level*/,
                            const std::vector<std::string>& basic_gates) {
    check_basic_gates(basic_gates);
    check_init_mapping(prog, chip_edges, init_mapping);
    // What the passes would do is refused rather than skipped: a program handed back
    // unrouted or untranslated would look like a result.
    if (!chip_edges.empty()) {
        throw std::runtime_error("Transpiler: routing onto a chip topology is not available yet.");
    }
    if (!basic_gates.empty()) {
        throw std::runtime_error("Transpiler: translation into basic gates is not available yet.");
    }
    for (const QGate& gate : prog.gate_list()) {
        if (!is_non_gate(gate.gate_type()) && gate.qubits_num() > 2) {
            throw std::runtime_error(
                "Transpiler: lowering gates on three or more qubits is not available yet.");
        }
    }
    return prog;
}

QProg& Transpiler::transpile(QProg& result, const QProg& prog,
                             const std::vector<std::vector<int>>& chip_edges,
                             const std::unordered_map<int, int>& init_mapping,
                             const int& optimization_level,
                             const std::vector<std::string>& basic_gates) {
    result = transpile(prog, chip_edges, init_mapping, optimization_level, basic_gates);
    return result;
}

}  // namespace Zezira3
