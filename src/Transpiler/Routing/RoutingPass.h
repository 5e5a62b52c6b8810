#pragma once

// The routing stage: rewrites the graph onto physical qubits so that every two-qubit
// gate acts on coupled qubits, inserting SWAPs where needed, and records the final
// mapping in the graph.
//
// Until routing exists, a graph with a chip topology is refused with std::runtime_error
// "Transpiler: routing onto a chip topology is not available yet."; without one (no
// chip edges) the pass returns at once, as the full pass does.

#include "Transpiler/TranspilationPass.h"

#include <string>

namespace Zezira3 {

class RoutingPass : public TranspilationPass {
public:
    RoutingPass(std::string name, int pass_option);

    // Always std::runtime_error "RoutingPass::operate(const QCircuit& circuit, const
    // TranspilationParameter& param): this function is deprecated".
    DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& param) override;
    void operate(DAGQCircuit& dag, const TranspilationParameter& param) override;
};

}  // namespace Zezira3
