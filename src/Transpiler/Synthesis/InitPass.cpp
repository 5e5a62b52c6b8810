/*
 * Rewrites every gate on more than two qubits, except BARRIER, as smaller gates, either in a
 * QCircuit or in place in a DAGQCircuit. The circuit path sends ORACLE to the quantum Shannon
 * decomposition, an uncontrolled TOFFOLI to toffoli_sequence and the rest to
 * decompose_gate_by_type, then builds the DAG from the lowered circuit. The DAG path uses
 * lower_gate for each such vertex instead.
 */
#include "Transpiler/Synthesis/InitPass.h"

#include "Transpiler/Synthesis/DecomposeGateByType.h"
#include "Transpiler/Synthesis/LowerGate.h"
#include "Transpiler/Synthesis/MultiControlledGates.h"
#include "Transpiler/Synthesis/QSDecomposition.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

namespace Zezira3 {

namespace {

std::vector<QGate> lower_for_circuit(const QGate& gate) {
    switch (gate.gate_type()) {
        case GateType::ORACLE: {
            std::vector<std::size_t> qubits = gate.qubits();
            std::sort(qubits.begin(), qubits.end());
            return QSDecomposition().decompose(gate.matrix(true), qubits, 2, true).gate_list();
        }
        case GateType::TOFFOLI:
            if (gate.control_qubits().empty()) {
                const std::vector<std::size_t> t = gate.target_qubits();
                return toffoli_sequence(t[0], t[1], t[2]);
            }
            return decompose_gate_by_type(gate);
        default:
            return decompose_gate_by_type(gate);
    }
}

bool needs_lowering(const QGate& gate) {
    // Gates on one or two qubits pass unchanged, and a BARRIER on many qubits is kept whole.
    return gate.qubits_num() > 2 && gate.gate_type() != GateType::BARRIER;
}

}  // namespace

InitPass::InitPass(std::string pass_name, int option) : TranspilationPass(std::move(pass_name), option) {}

DAGQCircuit InitPass::operate(const QCircuit& circuit, const TranspilationParameter&) {
    DAGQCircuit dag;
    dag.from_circuit(_lower_circuit(circuit));
    return dag;
}

void InitPass::operate(DAGQCircuit& dag, const TranspilationParameter&) { _lower_dag(dag); }

QCircuit InitPass::_lower_circuit(const QCircuit& circuit) {
    // The result starts from a copy of the input emptied by clear, rather than from a default
    // QCircuit.
    QCircuit result = circuit;
    result.clear();
    for (const QGate& gate : circuit.gate_list()) {
        if (!needs_lowering(gate)) {
            result << gate;
            continue;
        }
        for (const QGate& lowered : lower_for_circuit(gate)) result << lowered;
    }
    return result;
}

void InitPass::_lower_dag(DAGQCircuit& dag) {
    // All replacements are collected first and applied in one batch after the loop, so
    // dag.vertices is not changed while it is iterated; the ids key the replacement lists and name
    // the vertices to remove.
    std::map<std::uint64_t, std::vector<QGate>> replacements;
    std::vector<std::uint64_t> removals;
    for (const DAGVertex& vertex : dag.vertices) {
        if (!needs_lowering(vertex.gate)) continue;
        replacements.emplace(vertex.id, lower_gate(vertex.gate));
        removals.push_back(vertex.id);
    }
    dag.insert(replacements);
    dag.remove_vertexs_need_build(removals);
    dag.reindex();
    dag.build();
}

}  // namespace Zezira3
