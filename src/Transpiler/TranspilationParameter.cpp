/*
 * Fills the pass record. The method words and gate list are moved in and the error model is
 * copied. A pre-resolved execution record is copied when one is passed; otherwise the options are
 * resolved here. The chip topology is then assembled from the edges.
 */
#include "Transpiler/TranspilationParameter.h"

#include <utility>

namespace Zezira3 {

TranspilationParameter::TranspilationParameter(
    const std::vector<std::vector<int>>& chip_edges, std::string init_method_word,
    std::string layout_method_word, std::string routing_method_word,
    std::string translation_method_word, std::string optimization_method_word,
    std::string scheduling_method_word, int level, std::vector<GateType> basic_gate_types,
    const ChipErrorModel& errors, std::optional<double> degree, const ExecutionOptions& options,
    const ResolvedExecutionOptions* resolved)
    : init_method(std::move(init_method_word)),
      layout_method(std::move(layout_method_word)),
      routing_method(std::move(routing_method_word)),
      translation_method(std::move(translation_method_word)),
      optimization_method(std::move(optimization_method_word)),
      scheduling_method(std::move(scheduling_method_word)),
      optimization_level(level),
      basic_gates(std::move(basic_gate_types)),
      error_model(errors),
      approximation_degree(degree),
      execution(resolved != nullptr ? *resolved : resolve_execution_options(options)) {
    // The topology is built from the edge list in the body, after the members have been
    // initialised.
    chip_topology = ChipTopology(chip_edges);
    // An empty edge list skips the distance, adjacency and largest-component steps and keeps the
    // topology exactly as its constructor left it.
    if (!chip_edges.empty()) {
        chip_topology.compute_distances();
        chip_topology.build_adjacency();
        chip_topology.find_largest_component();
    }
}

}  // namespace Zezira3
