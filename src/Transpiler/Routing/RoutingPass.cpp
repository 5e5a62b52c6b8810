/*
 * Places a DAG circuit's gates on a chip's physical qubits. When the graph carries an embedded
 * layout, the gates are only relabelled through it. Otherwise the gates are moved out of the
 * vertices, and routing inputs are built from the graph's mapping, or from one laid along the
 * chip's largest component. Several seeded trials then run in parallel, and the one with the
 * fewest counted two-qubit gates is kept, ties going to the lowest trial index. The kept trial's
 * steps become the new graph and its final mapping; if anything fails before that, the gates are
 * moved back and the graph is left as it was.
 */
#include "Transpiler/Routing/RoutingPass.h"

#include "Transpiler/Threads/ParallelFor.h"

#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <utility>

namespace Zezira3 {

using TranspilerThreads::WorkerSlotPool;

namespace {

// Keeps `candidate` when it beats `best` (or there is none yet).
void keep_better(std::optional<RoutingTrialResult>& best,
                 std::optional<RoutingTrialResult>&& candidate) {
    // The strict comparison, with _trial_less also ordering by trial index, makes the kept trial
    // independent of the order in which trials or workers finish.
    if (candidate && (!best || RoutingPass::_trial_less(*candidate, *best))) {
        best = std::move(candidate);
    }
}

}  // namespace

// Counts exactly the gates a trial's two_qubit_gates counts, so a routed trial and its made gates
// score the same.
std::uint64_t evaluate_routing_result(const std::vector<QGate>& gates) {
    return static_cast<std::uint64_t>(
        std::count_if(gates.begin(), gates.end(), counts_as_two_qubit_gate));
}

std::uint64_t evaluate_routing_result(const DAGQCircuit& dag) {
    std::uint64_t count = 0;
    for (const DAGVertex& v : dag.vertices) count += counts_as_two_qubit_gate(v.gate) ? 1 : 0;
    return count;
}

// Gives every trial its own engine seed from the call's seed. The result depends only on the sum
// seed + trial (wrapping), so a trial gets the same seed whichever worker runs it.
std::uint64_t routing_trial_seed(std::uint64_t seed, std::uint64_t trial) {
    std::uint64_t z = seed + trial + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

RoutingPass::RoutingPass(std::string pass_name, int option)
    : TranspilationPass(std::move(pass_name), option) {}

// This overload always throws; the DAG overload does the routing.
DAGQCircuit RoutingPass::operate(const QCircuit&, const TranspilationParameter&) {
    throw std::runtime_error(
        "RoutingPass::operate(const QCircuit& circuit, const TranspilationParameter& param): this "
        "function is deprecated");
}

// Runs the trials on the process-wide worker slot pool.
void RoutingPass::operate(DAGQCircuit& dag, const TranspilationParameter& param) {
    operate(dag, param, WorkerSlotPool::instance());
}

void RoutingPass::operate(DAGQCircuit& dag, const TranspilationParameter& param,
                          WorkerSlotPool& pool) {
    const ChipTopology& chip = param.chip_topology;
    // A chip without physical qubits leaves the graph untouched, before the method word is even
    // checked.
    if (chip.physical_qubits.empty()) return;
    // Checked before any gate is moved, so an unsupported word throws with the graph intact.
    check_routing_method(param.routing_method);

    // An embedded layout with a mapping means relabelling only: no SWAPs are inserted and no
    // trials run.
    if (dag.layout_embedded && !dag.qubit_mapping.empty()) {
        _relabel(dag, dag.gates(), chip);
        return;
    }

    // The gates are moved out of the graph for the call, and back when it fails: the
    // graph is then as it was, and no gate was copied.
    std::vector<QGate> gates;
    gates.reserve(dag.vertices.size());
    // From here on the vertices hold moved-from gates until they are restored in the catch block
    // or the graph is replaced.
    for (DAGVertex& vertex : dag.vertices) gates.push_back(std::move(vertex.gate));
    RoutingInputs inputs;
    bool inputs_made = false;
    std::optional<RoutingTrialResult> best;
    try {
        std::vector<std::size_t> used = collect_used_qubits(gates);
        if (used.size() > chip.largest_component.size()) {
            throw std::runtime_error(fmt::format(
                "RoutingPass: circuit uses more qubits than topology path supports. "
                "circuit_qubits_size={}, topology_path_size={}.",
                used.size(), chip.largest_component.size()));
        }
        // With no mapping on the graph, the i-th used qubit goes to the i-th qubit of the largest
        // component.
        const std::unordered_map<int, int> initial_mapping =
            dag.qubit_mapping.empty() ? make_initial_mapping(used, chip.largest_component)
                                      : dag.qubit_mapping;
        const std::uint64_t count =
            trial_count(param.execution.options.trials, param.execution.threads, used.size());
        // On failure take_routing_inputs leaves `gates` filled, so inputs_made tells the catch
        // block which vector holds the gates.
        inputs = take_routing_inputs(gates, std::move(used), chip, param.routing_method, initial_mapping);
        inputs_made = true;
        best = _run_trials(count, param.execution, inputs, initial_mapping, pool);
        if (!best) throw std::runtime_error("RoutingPass: no routing trial completed");
    } catch (...) {
        // Both vectors keep vertex order, so the gates go back one to one onto the vertices they
        // came from.
        std::vector<QGate>& taken = inputs_made ? inputs.gates : gates;
        auto gate = taken.begin();
        for (DAGVertex& vertex : dag.vertices) vertex.gate = std::move(*gate++);
        throw;
    }

    // Consumes inputs.gates: each input gate is emitted exactly once, so nothing is copied.
    RoutedCircuit made = take_routed_gates(inputs, std::move(best->routed));
    DAGQCircuit routed;
    routed.append_gates(std::move(made.gates));
    dag = std::move(routed);
    dag.qubit_mapping = std::move(made.mapping);
}

std::unordered_map<int, int> RoutingPass::make_initial_mapping(
    const std::vector<std::size_t>& used_qubits, const std::vector<std::size_t>& largest_component) {
    // The same size check as in operate, kept because this function can also be called directly.
    if (largest_component.size() < used_qubits.size()) {
        throw std::runtime_error(fmt::format(
            "RoutingPass.make_initial_mapping: circuit qubits exceed topology path. "
            "circuit_qubits_size={}, topology_path_size={}.",
            used_qubits.size(), largest_component.size()));
    }
    std::unordered_map<int, int> mapping;
    // Example: used {3, 5} and component {7, 2, 4} give {3→7, 5→2}; physical 4 stays free.
    for (std::size_t i = 0; i < used_qubits.size(); ++i) {
        mapping[static_cast<int>(used_qubits[i])] = static_cast<int>(largest_component[i]);
    }
    return mapping;
}

std::uint64_t RoutingPass::trial_count(std::uint64_t trials, std::uint64_t threads,
                                       std::size_t used_qubits) {
    // An explicit trial count wins. Otherwise the count is 1 below 8 used qubits, 2 below 32, else
    // 4, capped at the thread count but never below 1: 20 qubits with 1 thread give 1, and so do
    // 20 qubits with 0 threads.
    if (trials != 0) return trials;
    const std::uint64_t automatic = used_qubits < 8 ? 1 : (used_qubits < 32 ? 2 : 4);
    return std::max<std::uint64_t>(1, std::min(automatic, threads));
}

bool RoutingPass::_trial_less(const RoutingTrialResult& a, const RoutingTrialResult& b) {
    if (a.two_qubit_gates != b.two_qubit_gates) return a.two_qubit_gates < b.two_qubit_gates;
    return a.trial_index < b.trial_index;
}

std::optional<RoutingTrialResult> RoutingPass::_run_trial(
    std::uint64_t i, const ResolvedExecutionOptions& options, const RoutingInputs& inputs,
    const std::unordered_map<int, int>& initial_mapping) {
    // Trial 0 runs even past the deadline, so a started call always has one result to keep.
    if (i > 0 && deadline_reached(options)) return std::nullopt;
    // Each trial seeds its own engine, so trials share no random state and can run in any order.
    std::mt19937_64 engine(routing_trial_seed(options.seed, i));
    RoutingTrialResult result;
    result.routed = route_trial_steps(inputs, initial_mapping, engine);
    result.two_qubit_gates = result.routed.two_qubit_gates;
    result.trial_index = i;
    return result;
}

std::optional<RoutingTrialResult> RoutingPass::_run_trials(
    std::uint64_t count, const ResolvedExecutionOptions& options, const RoutingInputs& inputs,
    const std::unordered_map<int, int>& initial_mapping, WorkerSlotPool& pool) {
    return run_routing_trials(count, options, pool, [&](std::uint64_t i) {
        return _run_trial(i, options, inputs, initial_mapping);
    });
}

std::optional<RoutingTrialResult> RoutingPass::run_routing_trials(
    std::uint64_t count, const ResolvedExecutionOptions& options, WorkerSlotPool& pool,
    const std::function<std::optional<RoutingTrialResult>(std::uint64_t)>& trial) {
    // No trial to run yields no result; operate turns that into its "no routing trial completed"
    // error.
    if (count == 0) return std::nullopt;
    // Each worker keeps only its own best trial, so memory does not grow with the trial
    // count; the section reports the lowest failing trial.
    TranspilerThreads::ParallelSection section(count, options, pool);
    // Each worker writes only its own slot, so keeping the best needs no lock.
    std::vector<std::optional<RoutingTrialResult>> best_of(section.workers());
    section.run([&](std::uint64_t i, std::size_t worker) {
        std::optional<RoutingTrialResult> result = trial(i);
        // A skipped trial found the deadline passed, and it stays passed: every later
        // trial would skip too, so none is started (stepping through them one by one
        // took seconds for a large trial count).
        if (!result) {
            section.stop();
            return;
        }
        keep_better(best_of[worker], std::move(result));
    });
    std::optional<RoutingTrialResult> best;
    // Merging per-worker bests with the same ordering gives the same trial as a single pass over
    // all results.
    for (std::optional<RoutingTrialResult>& candidate : best_of) keep_better(best, std::move(candidate));
    return best;
}

void RoutingPass::_relabel(DAGQCircuit& dag, std::vector<QGate> gates,
                           const ChipTopology& chip) {
    std::unordered_map<int, int> mapping = dag.qubit_mapping;
    std::vector<int> free;
    {
        // The physical qubits already used as images are sorted for binary search; free keeps chip
        // order.
        std::vector<int> taken;
        for (const auto& [logical, physical] : mapping) taken.push_back(physical);
        std::sort(taken.begin(), taken.end());
        for (const int p : chip.physical_qubits) {
            if (!std::binary_search(taken.begin(), taken.end(), p)) free.push_back(p);
        }
    }
    // Qubit numbers beyond int range can never be keys, so they count as unmapped.
    const auto entry = [&mapping](std::size_t q) {
        return q <= static_cast<std::size_t>(INT32_MAX) ? mapping.find(static_cast<int>(q))
                                                        : mapping.end();
    };
    for (const QGate& gate : gates) {
        // BARRIER qubits get no free physical qubit; the ones without an entry are dropped from
        // the barrier below.
        if (gate.gate_type() == GateType::BARRIER) continue;
        for (const std::size_t q : gate.qubits()) {
            if (entry(q) != mapping.end()) continue;
            // Throws when free physical qubits run out, or when the qubit cannot be an int key.
            if (free.empty() || q > static_cast<std::size_t>(INT32_MAX)) {
                throw std::runtime_error(
                    fmt::format("RoutingPass: no free physical qubit left for qubit {}.", q));
            }
            // Free qubits are taken from the back. Example: chip {0, 1, 2, 3} with mapping {0→1}
            // has free {0, 2, 3}; the first unmapped qubit gets 3, the next 2.
            mapping[static_cast<int>(q)] = free.back();
            free.pop_back();
        }
    }

    // The gates are this call's own copy: relabelled in place.
    const auto physical = [&](std::size_t q) { return static_cast<std::size_t>(entry(q)->second); };
    for (QGate& gate : gates) {
        if (gate.gate_type() == GateType::BARRIER) {
            std::vector<int> kept;
            for (const std::size_t q : gate.qubits()) {
                // The barrier keeps its mapped qubits in their original order and drops the rest.
                if (entry(q) != mapping.end()) kept.push_back(entry(q)->second);
            }
            gate = make_barrier_gate(kept);
            continue;
        }
        std::vector<std::size_t> targets = gate.target_qubits();
        for (auto& q : targets) q = physical(q);
        gate.set_target_qubits(std::move(targets));
        std::vector<std::size_t> controls = gate.control_qubits();
        // Controls are rewritten only when present; targets are always rewritten.
        if (!controls.empty()) {
            for (auto& q : controls) q = physical(q);
            gate.set_control(std::move(controls));
        }
    }
    DAGQCircuit result;
    result.append_gates(std::move(gates));
    dag = std::move(result);
    dag.qubit_mapping = std::move(mapping);
}

}  // namespace Zezira3
