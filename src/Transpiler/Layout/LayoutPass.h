#pragma once

// The layout stage: places the graph's logical qubits on the chip's physical qubits
// and records the placement in the graph's qubit mapping.
//
// Until layout exists, a graph with a chip topology is refused with std::runtime_error
// "Transpiler: routing onto a chip topology is not available yet."; without one (no
// chip edges) the pass returns at once, as the full pass does.

#include "Transpiler/TranspilationPass.h"

#include <string>

namespace Zezira3 {

class LayoutPass : public TranspilationPass {
public:
    LayoutPass(std::string name, int pass_option);

    // The circuit's gates as a graph (vertices, no edges).
    DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& param) override;
    void operate(DAGQCircuit& dag, const TranspilationParameter& param) override;
};

}  // namespace Zezira3
