#pragma once

// The lowering stage: rewrites every gate on three or more qubits (targets and controls
// together) into gates on at most two, so that the later stages meet one- and two-qubit
// gates only. BARRIERs on any number of qubits stay as they are. Every replacement
// multiplies out to the gate's matrix(true), global phase included.
//
// The circuit form lowers by the decomposition by gate type (and the Shannon
// decomposition for ORACLEs); the graph form by the multi-controlled constructions per
// gate type (lower_gate). Neither reads the parameter record. The projectors P0, P1,
// P00 and P11 with controls are refused with std::runtime_error; errors of the
// constructions pass through, and the graph is left unchanged by a failed lowering.

#include "Transpiler/TranspilationPass.h"

#include <string>

namespace Zezira3 {

class InitPass : public TranspilationPass {
public:
    InitPass(std::string name, int pass_option);

    // The lowered circuit's gates as a graph (vertices, no edges).
    DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& param) override;
    // Lowers the graph's gates in place (each replacement where its gate was, the other
    // vertices in their order), then renumbers the vertices 0, 1, ... and rebuilds the
    // edges (even when nothing was lowered: the "pre" optimisation relies on them).
    void operate(DAGQCircuit& dag, const TranspilationParameter& param) override;

    // A copy of `circuit` (its name kept) holding its flat gate list, lowered.
    QCircuit _lower_circuit(const QCircuit& circuit);
    void _lower_dag(DAGQCircuit& dag);
};

}  // namespace Zezira3
