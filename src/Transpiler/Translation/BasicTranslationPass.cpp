#include "Transpiler/Translation/BasicTranslationPass.h"

#include <stdexcept>
#include <utility>

namespace Zezira3 {

BasicTranslationPass::BasicTranslationPass(std::string pass_name, int option)
    : TranspilationPass(std::move(pass_name), option) {}

DAGQCircuit BasicTranslationPass::operate(const QCircuit&, const TranspilationParameter&) {
    throw std::runtime_error("DAGQCircuit BasicTranslationPass::operate() has been deprecated");
}

void BasicTranslationPass::operate(DAGQCircuit&, const TranspilationParameter& param) {
    if (param.basic_gates.empty()) return;
    throw std::runtime_error("Transpiler: translation into basic gates is not available yet.");
}

}  // namespace Zezira3
