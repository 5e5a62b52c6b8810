/*
 * Picks the initial logical-to-physical placement for a circuit graph. It runs the noise-aware
 * search only when the method is "fidelity" and some error table has entries, and otherwise, or
 * when that search finds nothing, embeds the two-qubit interaction graph exactly. The pass leaves
 * behind either an empty mapping or one that covers every qubit the gates use.
 */
#include "Transpiler/Layout/LayoutPass.h"

#include "Transpiler/Layout/NoiseAwareLayout.h"

#include <set>
#include <utility>

namespace Zezira3 {

LayoutPass::LayoutPass(std::string pass_name, int option) : TranspilationPass(std::move(pass_name), option) {}

DAGQCircuit LayoutPass::operate(const QCircuit& circuit, const TranspilationParameter&) {
    DAGQCircuit dag;
    dag.from_circuit(circuit);
    return dag;
}

void LayoutPass::operate(DAGQCircuit& dag, const TranspilationParameter& param) {
    // An existing mapping is never overwritten, so a placement supplied beforehand survives this
    // pass whatever the method.
    if (!dag.qubit_mapping.empty()) return;
    if (param.chip_topology.physical_qubits.empty()) return;

    const ChipErrorModel& errors = param.error_model;
    // With all four tables empty the search is skipped, so "fidelity" then behaves exactly like
    // the default method.
    const bool has_errors = !errors.single_qubit_errors.empty() || !errors.readout_errors.empty() ||
                            !errors.two_qubit_errors.empty() || !errors.gate_errors.empty();
    if (param.layout_method == "fidelity" && has_errors) {
        const NoiseAwareLayout search(param, NoiseAwareLayoutOptions{});
        std::unordered_map<int, int> mapping = noise_aware_layout(search, dag);
        if (!mapping.empty()) {
            // The search's result is kept as it is and does not set layout_embedded.
            dag.qubit_mapping = std::move(mapping);
            return;
        }
    }

    std::unordered_map<int, int> mapping = interaction_graph_layout(param.chip_topology, dag);
    if (!mapping.empty()) {
        std::set<std::size_t> used;
        for (const QGate& gate : dag.gates()) {
            for (const std::size_t q : gate.qubits()) used.insert(q);
        }
        bool complete = true;
        for (const std::size_t q : used) {
            // The bound keeps the cast to int from overflowing; an index above INT32_MAX cannot be
            // a key, so it counts as unplaced.
            if (q > static_cast<std::size_t>(INT32_MAX) || !mapping.count(static_cast<int>(q))) {
                complete = false;
                break;
            }
        }
        if (complete) {
            dag.layout_embedded = true;
        } else {
            mapping.clear();
        }
    }
    dag.qubit_mapping = std::move(mapping);
}

std::unordered_map<int, int> interaction_graph_layout(const ChipTopology& chip, DAGQCircuit& dag) {
    const QCircuit& circuit = dag.get_circuit();
    const std::vector<std::size_t> used = circuit.qubits();
    std::size_t size = 0;
    // size is one past the highest used qubit, e.g. qubits {0, 4} give 5 vertices, so graph[q] is
    // in range for every gate qubit.
    for (const std::size_t q : used) size = std::max(size, q + 1);
    InteractionGraph graph(size);
    bool any = false;
    for (const QGate& gate : circuit.gate_list(true)) {
        const std::vector<std::size_t> q = gate.qubits();
        // Edges are added in both directions, so CNOT(0,1) and CZ(1,0) produce the same undirected
        // edge.
        graph[q[0]].insert(static_cast<int>(q[1]));
        graph[q[1]].insert(static_cast<int>(q[0]));
        any = true;
    }
    // Without any such gate there are no edges to embed, so nothing is placed.
    if (!any) return {};
    std::optional<std::unordered_map<int, int>> found = chip.find_subgraph_mapping(graph);
    return found ? std::move(*found) : std::unordered_map<int, int>{};
}

}  // namespace Zezira3
