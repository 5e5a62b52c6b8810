#pragma once

// The one read-only record every pass receives: the chip topology built from the edge
// list, a method word per stage, the optimisation level, the basic gates, the chip's
// error data, the approximation degree and the resolved execution options. Built once
// per pipeline run; only the topology's subgraph-search step counter changes while the
// passes run (the layout pass's search writes it).

#include "Core/QuantumCircuit/GateType.h"
#include "Transpiler/ExecutionOptions.h"
#include "Transpiler/Layout/ChipErrorModel.h"
#include "Transpiler/Layout/ChipTopology.h"

#include <optional>
#include <string>
#include <vector>

namespace Zezira3 {

class TranspilationParameter {
public:
    // Copies the words, level, gate types, error model and degree; `execution` is a copy
    // of *resolved when given, else resolve_execution_options(options). With a
    // non-empty edge list the topology is completed: distances, adjacency, largest
    // component (in that order). Edges are validated as validate_chip_edges.
    TranspilationParameter(const std::vector<std::vector<int>>& chip_edges, std::string init_method,
                           std::string layout_method, std::string routing_method,
                           std::string translation_method, std::string optimization_method,
                           std::string scheduling_method, int optimization_level,
                           std::vector<GateType> basic_gates, const ChipErrorModel& error_model,
                           std::optional<double> approximation_degree,
                           const ExecutionOptions& options,
                           const ResolvedExecutionOptions* resolved);

    ChipTopology chip_topology;
    std::string init_method;
    // "fidelity" asks the layout pass for its error-aware placement.
    std::string layout_method;
    // "default", "basic", "lookahead", "decay" or "light_sabre".
    std::string routing_method;
    std::string translation_method;
    std::string optimization_method;
    std::string scheduling_method;
    int optimization_level;
    // Target gate set; empty: no final translation.
    std::vector<GateType> basic_gates;
    ChipErrorModel error_model;
    std::optional<double> approximation_degree;
    ResolvedExecutionOptions execution;
};

}  // namespace Zezira3
