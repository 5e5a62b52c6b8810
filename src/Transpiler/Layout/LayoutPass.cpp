#include "Transpiler/Layout/LayoutPass.h"

#include <stdexcept>
#include <utility>

namespace Zezira3 {

LayoutPass::LayoutPass(std::string pass_name, int option) : TranspilationPass(std::move(pass_name), option) {}

DAGQCircuit LayoutPass::operate(const QCircuit& circuit, const TranspilationParameter&) {
    DAGQCircuit dag;
    dag.from_circuit(circuit);
    return dag;
}

void LayoutPass::operate(DAGQCircuit&, const TranspilationParameter& param) {
    if (param.chip_topology.physical_qubits.empty()) return;
    throw std::runtime_error("Transpiler: routing onto a chip topology is not available yet.");
}

}  // namespace Zezira3
