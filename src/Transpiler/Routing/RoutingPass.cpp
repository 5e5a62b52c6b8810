#include "Transpiler/Routing/RoutingPass.h"

#include <stdexcept>
#include <utility>

namespace Zezira3 {

RoutingPass::RoutingPass(std::string pass_name, int option) : TranspilationPass(std::move(pass_name), option) {}

DAGQCircuit RoutingPass::operate(const QCircuit&, const TranspilationParameter&) {
    throw std::runtime_error(
        "RoutingPass::operate(const QCircuit& circuit, const TranspilationParameter& param): this "
        "function is deprecated");
}

void RoutingPass::operate(DAGQCircuit&, const TranspilationParameter& param) {
    if (param.chip_topology.physical_qubits.empty()) return;
    throw std::runtime_error("Transpiler: routing onto a chip topology is not available yet.");
}

}  // namespace Zezira3
