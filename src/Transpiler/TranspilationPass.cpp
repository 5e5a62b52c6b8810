/*
 * Holds the base pass constructor and the scheduling pass. Neither form of the scheduling pass
 * does any scheduling: the circuit form only turns the circuit into a fresh graph, and the graph
 * form returns at once.
 */
#include "Transpiler/TranspilationPass.h"

#include <utility>

namespace Zezira3 {

TranspilationPass::TranspilationPass(std::string pass_name, int option)
    : name(std::move(pass_name)), pass_option(option) {}

TranspilationPass::~TranspilationPass() = default;

SchedulingPass::SchedulingPass(std::string pass_name, int option)
    : TranspilationPass(std::move(pass_name), option) {}

DAGQCircuit SchedulingPass::operate(const QCircuit& circuit, const TranspilationParameter&) {
    DAGQCircuit dag;
    dag.from_circuit(circuit);
    return dag;
}

void SchedulingPass::operate(DAGQCircuit&, const TranspilationParameter&) {}

}  // namespace Zezira3
