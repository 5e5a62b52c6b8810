#pragma once

// The lowering stage: rewrites every gate on three or more qubits (targets and controls
// together) into gates on at most two, so that the later stages meet one- and two-qubit
// gates only. BARRIERs on any number of qubits stay as they are.
//
// Until the decompositions exist, a gate that needs lowering is refused with
// std::runtime_error "Transpiler: lowering gates on three or more qubits is not
// available yet."; everything else goes through as the full pass would pass it.

#include "Transpiler/TranspilationPass.h"

#include <string>

namespace Zezira3 {

class InitPass : public TranspilationPass {
public:
    InitPass(std::string name, int pass_option);

    // The lowered circuit's gates as a graph (vertices, no edges).
    DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& param) override;
    // Lowers the graph's gates in place, then renumbers the vertices 0, 1, ... and
    // rebuilds the edges (even when nothing was lowered: the "pre" optimisation relies
    // on them).
    void operate(DAGQCircuit& dag, const TranspilationParameter& param) override;
};

}  // namespace Zezira3
