#pragma once

// One object of every pass class, each built with its stage word and pass option 1, in
// this order (destroyed in reverse).

#include "Transpiler/Layout/LayoutPass.h"
#include "Transpiler/Optimization/OptimizationPass.h"
#include "Transpiler/Routing/RoutingPass.h"
#include "Transpiler/Synthesis/InitPass.h"
#include "Transpiler/TranspilationPass.h"
#include "Transpiler/Translation/BasicTranslationPass.h"

namespace Zezira3 {

class DefaultTranspilationPasses {
public:
    DefaultTranspilationPasses();
    virtual ~DefaultTranspilationPasses();

    InitPass init_pass{"default", 1};
    LayoutPass layout_pass{"default", 1};
    RoutingPass routing_pass{"default", 1};
    // Held, never in the pipeline: the final translation builds its own.
    BasicTranslationPass translation_pass{"default", 1};
    OptimizationPass pre_optimization_pass{"pre", 1};
    OptimizationPass post_optimization_pass{"post", 1};
    // Held, never in the pipeline.
    SchedulingPass scheduling_pass{"default", 1};
};

}  // namespace Zezira3
