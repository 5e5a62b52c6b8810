#include "Transpiler/Synthesis/InitPass.h"

#include <stdexcept>
#include <utility>

namespace Zezira3 {
namespace {

bool needs_lowering(const QGate& gate) {
    return !is_non_gate(gate.gate_type()) && gate.qubits_num() > 2;
}

[[noreturn]] void refuse_lowering() {
    throw std::runtime_error("Transpiler: lowering gates on three or more qubits is not available yet.");
}

}  // namespace

InitPass::InitPass(std::string pass_name, int option) : TranspilationPass(std::move(pass_name), option) {}

DAGQCircuit InitPass::operate(const QCircuit& circuit, const TranspilationParameter&) {
    std::vector<QGate> gates = circuit.gate_list();
    for (const QGate& gate : gates) {
        if (needs_lowering(gate)) refuse_lowering();
    }
    DAGQCircuit dag;
    dag.from_circuit(circuit);
    return dag;
}

void InitPass::operate(DAGQCircuit& dag, const TranspilationParameter&) {
    for (const DAGVertex& vertex : dag.vertices) {
        if (needs_lowering(vertex.gate)) refuse_lowering();
    }
    dag.reindex();
    dag.build();
}

}  // namespace Zezira3
