#pragma once

// Small builders the translation tests share: a gate from its type, a graph from gates,
// and the gates of a translated program.
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/Dag/DAGQCircuit.h"

#include <cstddef>
#include <variant>
#include <vector>

namespace Zezira3::test_support {

// The gate of `type` on `targets` as the gate factory builds it, without controls.
inline QGate make_gate(GateType type, std::vector<std::size_t> targets, std::vector<double> params = {}) {
    return gate_implementation.implement(type, targets, {}, params);
}

// The graph of the gates, read from a circuit of them (no dependency edges built).
inline DAGQCircuit graph_of(const std::vector<QGate>& gates) {
    QCircuit circuit;
    for (const QGate& g : gates) circuit << g;
    DAGQCircuit dag;
    dag.from_circuit(circuit);
    return dag;
}

// The gate nodes of a program, in order (measurements and other nodes left out).
inline std::vector<QGate> gates_of(const QProg& program) {
    std::vector<QGate> gates;
    for (const QProgNode& node : program.nodes()) {
        if (const auto* gate = std::get_if<QGate>(&node)) gates.push_back(*gate);
    }
    return gates;
}

}  // namespace Zezira3::test_support
