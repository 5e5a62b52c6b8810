#pragma once

// The routing stage: rewrites the graph onto physical qubits so that every two-qubit
// gate acts on coupled qubits, inserting SWAPs where needed, and records the final
// mapping in the graph.
//
// Several independent trials of the routing core run (in parallel when the worker pool
// grants slots), each from the same initial mapping with its own seeded engine; the
// trial with the fewest two-qubit gates wins, ties to the lower trial index. With a
// fixed seed, a fixed trial count and no time limit the result is the same on every
// run, whatever the number of threads granted. Under a time limit, trial 0 always runs
// to the end and no other trial starts once the deadline has passed, whatever the trial
// count; a trial already running is not interrupted.
//
// A graph the layout stage embedded (layout_embedded with a mapping) is only relabelled.

#include "Transpiler/Routing/RoutingCore.h"
#include "Transpiler/Threads/WorkerSlotPool.h"
#include "Transpiler/TranspilationPass.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Zezira3 {

// The outcome of one trial (its gates are made only for the trial kept).
struct RoutingTrialResult {
    RoutedTrial routed;
    // evaluate_routing_result of the routed gates.
    std::uint64_t two_qubit_gates = 0;
    std::uint64_t trial_index = 0;
};

// The number of gates of type below BARRIER acting on exactly two qubits.
std::uint64_t evaluate_routing_result(const DAGQCircuit& dag);
std::uint64_t evaluate_routing_result(const std::vector<QGate>& gates);

// The seed of trial `trial`: the SplitMix64 output for the state seed + trial.
std::uint64_t routing_trial_seed(std::uint64_t seed, std::uint64_t trial);

class RoutingPass : public TranspilationPass {
public:
    RoutingPass(std::string name, int pass_option);

    // Always std::runtime_error "RoutingPass::operate(const QCircuit& circuit, const
    // TranspilationParameter& param): this function is deprecated".
    DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& param) override;

    // Routes the graph in place with the process-wide worker pool. Returns at once when
    // the chip has no qubits. Fails, leaving the graph unchanged:
    // - std::invalid_argument "RoutingPass: unsupported routing method: " + the word;
    // - std::runtime_error "RoutingPass: circuit uses more qubits than topology path
    //   supports. circuit_qubits_size={}, topology_path_size={}.";
    // - the input checks of make_routing_inputs (gate arity, mapping entries, spare
    //   labels), before any trial starts;
    // - on the relabelling path, std::runtime_error "RoutingPass: no free physical qubit
    //   left for qubit {}.";
    // - the error of the lowest failing trial (see route_trial);
    // - std::runtime_error "RoutingPass: no routing trial completed".
    void operate(DAGQCircuit& dag, const TranspilationParameter& param) override;
    // The same, drawing worker threads from `pool`.
    void operate(DAGQCircuit& dag, const TranspilationParameter& param,
                 TranspilerThreads::WorkerSlotPool& pool);

    // The i-th smallest used qubit onto the component's i-th qubit. Fewer component
    // qubits than used qubits: std::runtime_error "RoutingPass.make_initial_mapping:
    // circuit qubits exceed topology path. circuit_qubits_size={}, topology_path_size={}.".
    static std::unordered_map<int, int> make_initial_mapping(
        const std::vector<std::size_t>& used_qubits,
        const std::vector<std::size_t>& largest_component);

    // The number of trials: `trials` when not 0; otherwise 1, 2 or 4 for fewer than 8,
    // fewer than 32 or more used qubits, at most `threads`, at least 1.
    static std::uint64_t trial_count(std::uint64_t trials, std::uint64_t threads,
                                     std::size_t used_qubits);

    // Runs trials 0 .. count - 1 of the routing core and returns the best one (see
    // run_routing_trials).
    static std::optional<RoutingTrialResult> _run_trials(
        std::uint64_t count, const ResolvedExecutionOptions& options, const RoutingInputs& inputs,
        const std::unordered_map<int, int>& initial_mapping,
        TranspilerThreads::WorkerSlotPool& pool);
    // Runs trial(0) .. trial(count - 1) as one parallel section (TranspilerThreads::
    // ParallelSection) and returns the best result by _trial_less (none when no trial
    // gave one). trial(i) gives none only when it was skipped because the deadline had
    // passed, which stays so: the first none stops the section, and no trial starts
    // after it (trials already running finish). The result is that of skipping them all,
    // at the cost of one trial rather than of the trial count. Serial on a thread already
    // inside a parallel section, or when fewer than two slots are asked (min(count,
    // threads)) or granted; a failing trial then ends the run at once. Otherwise the
    // calling thread and up to W - 1 worker threads of the section take the trials in
    // turn; every trial started runs and the error of the lowest failing trial is
    // rethrown. Only each worker's best result is kept, so memory does not grow with the
    // trial count.
    static std::optional<RoutingTrialResult> run_routing_trials(
        std::uint64_t count, const ResolvedExecutionOptions& options,
        TranspilerThreads::WorkerSlotPool& pool,
        const std::function<std::optional<RoutingTrialResult>(std::uint64_t)>& trial);
    // One trial; none (not started) when i > 0 and the deadline has passed.
    static std::optional<RoutingTrialResult> _run_trial(
        std::uint64_t i, const ResolvedExecutionOptions& options, const RoutingInputs& inputs,
        const std::unordered_map<int, int>& initial_mapping);
    // Fewer two-qubit gates, then the smaller trial index.
    static bool _trial_less(const RoutingTrialResult& a, const RoutingTrialResult& b);

private:
    static void _relabel(DAGQCircuit& dag, std::vector<QGate> gates,
                         const ChipTopology& chip);
};

}  // namespace Zezira3
