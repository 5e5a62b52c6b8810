#pragma once

// The optimisation stage: resynthesises the graph's two-qubit blocks (unitary_synthesis)
// and puts each rebuilt block back where its last two-qubit gate stood. Level 0 does
// nothing, level 1 one iteration, level 2 iterations until one changes nothing. The
// "pre" instance runs right after lowering and uses the edges it left; any other
// instance ("post") runs after routing and rebuilds the edges first.

#include "Transpiler/TranspilationPass.h"

#include <string>

namespace Zezira3 {

class OptimizationPass : public TranspilationPass {
public:
    // `pre` is set when `name` is exactly "pre".
    OptimizationPass(std::string name, int pass_option);

    // Always std::runtime_error "OptimizationPass::operate(const QCircuit& circuit, const
    // TranspilationParameter& param) is an unimplemented function".
    DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& param) override;
    // Reads the optimisation method, the level, the basic gates and the execution
    // options only. Fails, leaving the graph unchanged, with std::invalid_argument when
    // the method is not "default" (checked first, at every level) or the level is not 0,
    // 1 or 2. After a changing iteration the graph has current edges and ids 0 .. count
    // - 1. Blocks not started when the run's deadline passes stay as they are.
    void operate(DAGQCircuit& dag, const TranspilationParameter& param) override;

    // One iteration: true when it changed the graph. The blocks that pass the screening
    // of unitary_synthesis are rebuilt in parallel (parallel_for with the run's options,
    // one worker per 32 such blocks at most); an error of any block leaves the graph
    // unedited and is rethrown (the lowest failing block's). A block whose replacement
    // holds a U4 or an ORACLE that the final translation into the basic gates cannot
    // take keeps its own gates.
    bool _optimize_2q_blocks(DAGQCircuit& dag, const TranspilationParameter& param) const;

    bool pre;
};

}  // namespace Zezira3
