#pragma once

// The translation stage: rewrites the graph's gates into the run's basic gates.
//
// Until translation exists, a run with basic gates is refused with std::runtime_error
// "Transpiler: translation into basic gates is not available yet."; without basic gates
// there is nothing to translate and the graph stays as it is.

#include "Transpiler/TranspilationPass.h"

#include <string>

namespace Zezira3 {

class BasicTranslationPass : public TranspilationPass {
public:
    BasicTranslationPass(std::string name, int pass_option);

    // Always std::runtime_error "DAGQCircuit BasicTranslationPass::operate() has been
    // deprecated".
    DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& param) override;
    void operate(DAGQCircuit& dag, const TranspilationParameter& param) override;
};

}  // namespace Zezira3
