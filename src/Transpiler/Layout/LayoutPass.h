#pragma once

// The layout stage: places the graph's logical qubits on the chip's physical qubits
// and records the placement in the graph's qubit mapping, where routing takes it up.
//
// Method "fidelity" (with any error data) runs the noise-aware search first; any other
// word, or a search that finds nothing, embeds the circuit's two-qubit interaction
// graph exactly into the coupling graph. Only a complete embedding (every used qubit
// placed) is kept, and it sets `layout_embedded`, so routing relabels instead of
// inserting SWAPs.

#include "Transpiler/TranspilationPass.h"

#include <string>
#include <unordered_map>

namespace Zezira3 {

class LayoutPass : public TranspilationPass {
public:
    LayoutPass(std::string name, int pass_option);

    // The circuit's gates as a graph (vertices, no edges); chooses no layout.
    DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& param) override;
    // Leaves a graph with a mapping, or a parameter record without chip qubits, as it
    // is. Otherwise writes the chosen mapping (possibly empty) into qubit_mapping.
    // Vertices and edges are not touched.
    void operate(DAGQCircuit& dag, const TranspilationParameter& param) override;
};

// An embedding of the circuit's two-qubit interaction graph into `chip`
// (ChipTopology::find_subgraph_mapping, one attempt), or empty when the circuit has no
// two-qubit gate or none was found.
std::unordered_map<int, int> interaction_graph_layout(const ChipTopology& chip, DAGQCircuit& dag);

}  // namespace Zezira3
