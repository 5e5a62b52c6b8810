/*
 * Exercises the routing stage from its helpers up to the whole transpiler: trial seeds and counts,
 * the trial runner's choice of result and error order, serial running inside a parallel section,
 * identical results across thread grants, the deadline rule, input checks that leave the graph
 * untouched, relabelling of embedded graphs, and spare labels in the final mapping. Most cases
 * build a graph with graph_of, route it with routed under kRoutingTimeLimit using a fresh pool,
 * and compare gate listings and mappings. A routing counts as valid when
 * test_support::check_routing accepts it or when every two-qubit gate acts on qubits at chip
 * distance 1.
 */
#include "Transpiler/Routing/RoutingPass.h"

#include "Transpiler/Routing/RoutingTesting.test.h"
#include "Transpiler/Routing/TimeLimit.test.h"
#include "Transpiler/Threads/ParallelFor.h"
#include "Transpiler/Transpiler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace Zezira3 {
namespace {

using test_support::Edges;
using test_support::Mapping;
using test_support::error_text;
using test_support::kRoutingTimeLimit;
using test_support::run_within;
using TranspilerThreads::WorkerSlotPool;

// The method words run through by the loops below; "sabre" is left out, and the error cases use it
// as an unsupported word.
const std::vector<std::string> kMethods = {"default", "basic", "lookahead", "decay", "light_sabre"};

// Only the edges, the routing method word and the execution options vary. As the tests use them,
// the options' first field is the thread count, the second the trial count (0 leaves it to
// trial_count) and the fourth a time limit in ms (0 for none); the default asks for one thread,
// the default trial count and no limit.
TranspilationParameter parameter(const Edges& edges, const std::string& method,
                                 ExecutionOptions options = {1, 0, 5, 0}) {
    return TranspilationParameter(edges, "default", "default", method, "default", "default",
                                  "default", 2, {}, ChipErrorModel{}, std::nullopt, options, nullptr);
}

// The mapping is set after the gates are appended. An empty mapping leaves the pass to derive its
// own initial mapping.
DAGQCircuit graph_of(const std::vector<QGate>& gates, const Mapping& mapping = {}) {
    DAGQCircuit dag;
    dag.append_gates(gates);
    dag.qubit_mapping = mapping;
    return dag;
}

// Routes under the time limit with a pool of `capacity` slots.
DAGQCircuit routed(const std::vector<QGate>& gates, const TranspilationParameter& param,
                   const Mapping& mapping = {}, std::uint64_t capacity = 1) {
    // The pool is made inside the bounded call, so each call starts with all `capacity` slots free
    // and nothing is shared between calls.
    return run_within(kRoutingTimeLimit, "RoutingPass::operate", [&] {
        WorkerSlotPool pool(capacity);
        DAGQCircuit dag = graph_of(gates, mapping);
        RoutingPass("default", 0).operate(dag, param, pool);
        return dag;
    });
}

// Gate names and qubits in graph order. Parameters are not part of the listing, so
// ChecksAndEarlyReturns compares them separately.
std::vector<std::pair<std::string, std::vector<std::size_t>>> listing(const DAGQCircuit& dag) {
    std::vector<std::pair<std::string, std::vector<std::size_t>>> out;
    for (const QGate& g : dag.gates()) out.emplace_back(g.name(), g.qubits());
    return out;
}

TEST(RoutingPass, TrialSeedsAndTrialCounts) {
    // Fixed reference values pin the seed derivation, so any change to it shows up here.
    EXPECT_EQ(routing_trial_seed(0, 0), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(routing_trial_seed(0, 1), 0x910A2DEC89025CC1ULL);
    // The trial seed depends only on seed + trial, so 41 + 1 and 42 + 0 give the same state and
    // the same seed.
    EXPECT_EQ(routing_trial_seed(41, 1), routing_trial_seed(42, 0));
    struct Case {
        std::uint64_t trials, threads;
        std::size_t used;
        std::uint64_t expected;
    };
    // Worked cases: {0, 4, 40} has 40 used qubits, at least 32, so 4, within 4 threads; {0, 1, 40}
    // is capped at 1 thread; {6, 2, 3} keeps the explicit 6 whatever the threads; 7 used qubits
    // give 1, 8 and 31 give 2, 32 gives 4, and {0, 3, 32} caps that 4 at 3.
    for (const Case& c : std::vector<Case>{{0, 4, 40, 4}, {0, 1, 40, 1}, {6, 2, 3, 6}, {0, 8, 7, 1},
                                           {0, 8, 8, 2}, {0, 8, 31, 2}, {0, 8, 32, 4}, {0, 3, 32, 3}}) {
        EXPECT_EQ(RoutingPass::trial_count(c.trials, c.threads, c.used), c.expected)
            << c.trials << " " << c.threads << " " << c.used;
    }
}

TEST(RoutingPass, TrialRunnerKeepsTheBestAndReportsTheLowestFailure) {
    ResolvedExecutionOptions options;
    // With 8 threads, min(count, threads) is at least two, so the pool's capacity alone decides
    // whether the run is serial: capacity 1 grants one slot.
    options.threads = 8;
    // Trial i has (i * 7) % 5 two-qubit gates: trials 0 and 5 tie at 0, 0 wins.
    const auto result = [](std::uint64_t i) {
        RoutingTrialResult r;
        // For i = 0..8 this gives 0, 2, 4, 1, 3, 0, 2, 4, 1.
        r.two_qubit_gates = (i * 7) % 5;
        r.trial_index = i;
        return std::optional<RoutingTrialResult>(r);
    };
    for (const std::uint64_t capacity : {1u, 2u, 8u}) {
        WorkerSlotPool pool(capacity);
        const auto best = RoutingPass::run_routing_trials(9, options, pool, result);
        ASSERT_TRUE(best);
        EXPECT_EQ(best->trial_index, 0u);
        // Every slot the section took is back in the pool once the call returns.
        EXPECT_EQ(pool.in_use(), 0u);

        // Trials 5 and 3 fail: trial 3's error arrives, serial or parallel.
        std::atomic<int> ran{0};
        const auto failing = [&](std::uint64_t i) {
            ++ran;
            if (i == 3 || i == 5) throw std::runtime_error("trial " + std::to_string(i));
            return result(i);
        };
        // Serially trials 0, 1 and 2 succeed and 3 throws, so ran stops at 4. In parallel trial 5
        // may fail before trial 3, yet trial 3's error is the one rethrown.
        EXPECT_EQ(error_text<std::runtime_error>(
                      [&] { RoutingPass::run_routing_trials(9, options, pool, failing); }),
                  "trial 3");
        // Serial runs stop at the failure; parallel runs finish every trial.
        EXPECT_EQ(ran.load(), capacity == 1 ? 4 : 9);
        // The section's depth count is undone even when a trial throws, so later sections on this
        // thread can run in parallel again.
        EXPECT_EQ(TranspilerThreads::parallel_depth(), 0u);
    }
    // Trials that did not run (deadline) count as not done.
    WorkerSlotPool pool(4);
    // Trials after 0 give none, as _run_trial does once the deadline has passed.
    const auto only_first = [&](std::uint64_t i) {
        return i == 0 ? result(0) : std::optional<RoutingTrialResult>();
    };
    // The first none stops the section, and the result is still trial 0's.
    EXPECT_EQ(RoutingPass::run_routing_trials(5, options, pool, only_first)->trial_index, 0u);
    // When every trial gives none the runner returns an empty optional; operate turns that into
    // "no routing trial completed".
    EXPECT_FALSE(RoutingPass::run_routing_trials(
        2, options, pool, [](std::uint64_t) { return std::optional<RoutingTrialResult>(); }));
}

TEST(RoutingPass, NestedTrialsRunSerially) {
    ResolvedExecutionOptions options;
    options.threads = 4;
    WorkerSlotPool pool(4);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    // Marks this thread as already inside a parallel section, which must force the serial path.
    TranspilerThreads::ParallelDepthScope inside;
    RoutingPass::run_routing_trials(6, options, pool, [&](std::uint64_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
        // The serial path takes no slot from the pool.
        EXPECT_EQ(pool.in_use(), 0u);
        RoutingTrialResult r;
        r.trial_index = i;
        return std::optional<RoutingTrialResult>(r);
    });
    // All six trials ran on the calling thread alone.
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(RoutingPass, SameResultWhateverTheGrant) {
    std::mt19937 rng(99);
    // Ten used qubits routed onto a 3 by 4 grid of twelve physical qubits.
    const std::vector<QGate> gates =
        test_support::random_circuit({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 150, true, rng);
    const Edges edges = test_support::grid_edges(3, 4);
    for (const std::string& method : {std::string("light_sabre"), std::string("decay")}) {
        // The reference: six trials on one thread, so serial.
        const auto serial = routed(gates, parameter(edges, method, {1, 6, 77, 0}));
        for (const std::uint64_t capacity : {2u, 8u}) {
            // Eight threads with two or eight slots granted must give exactly the serial gates and
            // mapping.
            const auto parallel = routed(gates, parameter(edges, method, {8, 6, 77, 0}), {}, capacity);
            EXPECT_EQ(listing(parallel), listing(serial)) << method << " grant " << capacity;
            EXPECT_EQ(parallel.qubit_mapping, serial.qubit_mapping);
        }
        // More trials than threads: each worker runs several and keeps only its best.
        for (const std::uint64_t trials : {5u, 9u}) {
            const auto one = routed(gates, parameter(edges, method, {1, trials, 77, 0}));
            for (const std::uint64_t threads : {2u, 4u}) {
                // Pool capacity equals the thread count, and 5 or 9 trials exceed it.
                const auto many = routed(gates, parameter(edges, method, {threads, trials, 77, 0}), {}, threads);
                EXPECT_EQ(listing(many), listing(one)) << method << " trials " << trials << " threads " << threads;
                EXPECT_EQ(many.qubit_mapping, one.qubit_mapping);
            }
        }
        // Checked against the same initial mapping the pass derives when the graph carries none.
        ASSERT_NO_FATAL_FAILURE(test_support::check_routing(
            gates, serial.gates(), RoutingPass::make_initial_mapping(collect_used_qubits(gates),
                                                                     test_support::make_chip(edges).largest_component),
            serial.qubit_mapping, test_support::make_chip(edges)));
    }
}

TEST(RoutingPass, BestTrialHasFewestTwoQubitGates) {
    // Of several light_sabre trials the result is the one with the fewest two-qubit gates,
    // lowest index among equals.
    std::mt19937 rng(5);
    const std::vector<QGate> gates = test_support::random_circuit({0, 1, 2, 3, 4, 5, 6, 7}, 100, false, rng);
    const Edges edges = test_support::ring_edges(8);
    const TranspilationParameter param = parameter(edges, "light_sabre", {1, 7, 3, 0});
    // The routing inputs are built once and shared by every trial run here, as the pass shares
    // them.
    const RoutingInputs inputs = make_routing_inputs(
        gates, collect_used_qubits(gates), param.chip_topology, "light_sabre",
        RoutingPass::make_initial_mapping(collect_used_qubits(gates), param.chip_topology.largest_component));
    std::uint64_t fewest = UINT64_MAX;
    std::uint64_t winner = 0;
    // Replays the selection: the strict < keeps the lower index when two trials tie.
    for (std::uint64_t i = 0; i < 7; ++i) {
        const auto trial = RoutingPass::_run_trial(
            i, param.execution, inputs,
            RoutingPass::make_initial_mapping(collect_used_qubits(gates), param.chip_topology.largest_component));
        if (trial->two_qubit_gates < fewest) {
            fewest = trial->two_qubit_gates;
            winner = i;
        }
    }
    // The whole pass with the same seven trials.
    const DAGQCircuit dag = routed(gates, param);
    EXPECT_EQ(evaluate_routing_result(dag), fewest);
    const auto again = RoutingPass::_run_trial(
        winner, param.execution, inputs,
        RoutingPass::make_initial_mapping(collect_used_qubits(gates), param.chip_topology.largest_component));
    // make_routed_gates rebuilds the winning trial's gates; the pass output must match them in
    // size, in two-qubit gate count and in final mapping.
    const RoutedCircuit made = make_routed_gates(inputs, again->routed);
    EXPECT_EQ(dag.gates().size(), made.gates.size());
    EXPECT_EQ(evaluate_routing_result(made.gates), fewest);
    EXPECT_EQ(dag.qubit_mapping, made.mapping);
}

TEST(RoutingPass, ManyExplicitTrialsNeedNoUpFrontMemory) {
    // Each trial's graph used to be made (and its index reserved) before any work:
    // 300000 trials would have asked for gigabytes.
    const DAGQCircuit dag = routed({CNOT(0, 1)}, parameter({{0, 1}}, "basic", {1, 300000, 1, 0}));
    // Still one gate: no SWAP was needed.
    EXPECT_EQ(dag.gates().size(), 1u);
}

TEST(RoutingPass, NoTrialStartsAfterTheDeadline) {
    // A deadline already past: trial 0 runs, and the first trial that finds the deadline
    // passed stops the others from starting, so 10^12 trials cost no more than one.
    std::mt19937 rng(17);
    const std::vector<QGate> gates = test_support::random_circuit({0, 1, 2, 3, 4, 5}, 60, false, rng);
    const Edges edges = test_support::line_edges(6);
    const TranspilationParameter param = parameter(edges, "light_sabre", {4, 0, 21, 0});
    const Mapping initial =
        RoutingPass::make_initial_mapping(collect_used_qubits(gates), param.chip_topology.largest_component);
    const RoutingInputs inputs =
        make_routing_inputs(gates, collect_used_qubits(gates), param.chip_topology, "light_sabre", initial);
    ResolvedExecutionOptions past = param.execution;
    // The deadline is one nanosecond in the past, so every trial after 0 finds it passed.
    past.deadline_ns = steady_clock_ns() - 1;
    // 10^12 trials: walking through them all would never finish within kRoutingTimeLimit.
    constexpr std::uint64_t kTrials = 1'000'000'000'000;
    for (const std::uint64_t capacity : {1u, 2u, 4u}) {
        std::atomic<std::uint64_t> started{0};
        const auto best = run_within(kRoutingTimeLimit, "trials past the deadline", [&] {
            WorkerSlotPool pool(capacity);
            return RoutingPass::run_routing_trials(kTrials, past, pool, [&](std::uint64_t i) {
                ++started;
                // Counts every call, including those that return none at once because the deadline
                // has passed.
                return RoutingPass::_run_trial(i, past, inputs, initial);
            });
        });
        ASSERT_TRUE(best);
        EXPECT_EQ(best->trial_index, 0u);
        // Trial 0, then at most one skipped trial per worker.
        EXPECT_GE(started.load(), 2u);
        EXPECT_LE(started.load(), capacity + 1) << "grant " << capacity;
    }

    // Through the pass: the result is trial 0's, as with one trial.
    TranspilationParameter late = parameter(edges, "light_sabre", {4, kTrials, 21, 0});
    // The deadline is set on the resolved options directly, so it is already past when operate
    // starts.
    late.execution.deadline_ns = steady_clock_ns() - 1;
    const DAGQCircuit only_first = routed(gates, late, {}, 4);
    // Trial 0's seed depends only on the seed and index 0, so one trial with seed 21 gives the
    // same result as trial 0 of the late run.
    const DAGQCircuit one_trial = routed(gates, parameter(edges, "light_sabre", {1, 1, 21, 0}));
    EXPECT_EQ(listing(only_first), listing(one_trial));
    EXPECT_EQ(only_first.qubit_mapping, one_trial.qubit_mapping);
}

TEST(RoutingPass, ATimeLimitBoundsAnyTrialCount) {
    // 10^9 trials under a 100 ms limit: the call returns soon after the limit (the bound
    // here only catches a call that walks through every trial, which took minutes) and
    // the routing is valid.
    std::mt19937 rng(23);
    const std::vector<QGate> gates = test_support::random_circuit({0, 1, 2, 3, 4, 5, 6, 7}, 80, true, rng);
    const Edges edges = test_support::grid_edges(3, 3);
    // One chip object serves both the checks and the distance lookups below.
    const ChipTopology chip = test_support::make_chip(edges);
    const Mapping initial = RoutingPass::make_initial_mapping(collect_used_qubits(gates), chip.largest_component);
    for (const std::uint64_t threads : {1u, 4u}) {
        const DAGQCircuit dag = run_within(std::chrono::seconds(15), "routing under a 100 ms limit", [&] {
            WorkerSlotPool pool(threads);
            DAGQCircuit graph = graph_of(gates);
            RoutingPass("default", 0)
                .operate(graph, parameter(edges, "light_sabre", {threads, 1'000'000'000, 5, 100}), pool);
            return graph;
        });
        ASSERT_NO_FATAL_FAILURE(test_support::check_routing(gates, dag.gates(), initial, dag.qubit_mapping, chip));
    }
    // The same through the driver.
    QProg prog;
    for (const QGate& g : gates) prog << g;
    const QProg result = run_within(std::chrono::seconds(15), "transpile under a 100 ms limit", [&] {
        Transpiler transpiler;
        // The driver path with four threads, 10^9 trials and the same 100 ms limit.
        return transpiler.transpile(prog, edges, {}, 2, {}, ExecutionOptions{4, 1'000'000'000, 5, 100});
    });
    for (const QGate& g : result.gate_list()) {
        if (g.qubits_num() == 2) {
            // Distance 1 means the two physical qubits are coupled.
            EXPECT_EQ(chip.distances.at(g.qubits()[0]).at(g.qubits()[1]), 1);
        }
    }
}

TEST(RoutingPass, ChecksAndEarlyReturns) {
    // X with two controls gives a three-qubit gate, which the arity check of make_routing_inputs
    // rejects.
    const QGate ccx = gate_implementation.implement(GateType::X, {2}, {0, 1}, {});
    const Edges line = test_support::line_edges(3);
    struct Case {
        std::vector<QGate> gates;
        Edges edges;
        std::string method;
        Mapping mapping;
        std::string message;
    };
    // Cases in order: an unknown method word; a gate of arity 3 at index 1; five used qubits
    // against a largest component {0, 1, 2} of three; qubit 1 missing from the mapping; and two
    // separate components {0, 1} and {2, 3}, with qubits 0 and 1 placed on physical 0 and 2, so no
    // SWAP path joins them.
    const std::vector<Case> cases = {
        {{CNOT(0, 1)}, line, "sabre", {}, "RoutingPass: unsupported routing method: sabre"},
        {{H(0), ccx}, line, "basic", {},
         "RoutingPass: unsupported gate arity. gate_index=1, qubits_num=3; supported arity is 1 or 2."},
        {{CNOT(0, 1), CNOT(2, 3), H(4)}, {{0, 1}, {1, 2}, {5, 6}}, "basic", {},
         "RoutingPass: circuit uses more qubits than topology path supports. circuit_qubits_size=5, "
         "topology_path_size=3."},
        {{CNOT(0, 1)}, line, "decay", {{0, 0}}, "RoutingPass: qubit 1 has no entry in the initial mapping."},
        // A failing trial: the gates, moved out for the trials, come back.
        {{RX(0, 0.25), CNOT(0, 1), RZ(1, -0.5)}, {{0, 1}, {2, 3}}, "light_sabre", {{0, 0}, {1, 2}},
         "RoutingPass: front-layer qubits are disconnected in the chip topology."},
    };
    for (const Case& c : cases) {
        DAGQCircuit dag = graph_of(c.gates, c.mapping);
        const auto before = listing(dag);
        const std::string message = error_text<std::exception>(
            [&] { RoutingPass("default", 0).operate(dag, parameter(c.edges, c.method)); });
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(listing(dag), before);
        for (std::size_t i = 0; i < c.gates.size(); ++i) {
            // Compared separately because listing leaves out parameters, so the rotation angles
            // must survive the failed trial.
            EXPECT_EQ(dag.gates()[i].parameters(), c.gates[i].parameters());
        }
        EXPECT_EQ(dag.qubit_mapping, c.mapping);
    }
    EXPECT_EQ(error_text<std::runtime_error>([] {
                  // Three used qubits against a component of two.
                  RoutingPass::make_initial_mapping({0, 1, 2}, {4, 5});
              }),
              "RoutingPass.make_initial_mapping: circuit qubits exceed topology path. "
              "circuit_qubits_size=3, topology_path_size=2.");
    EXPECT_EQ(error_text<std::runtime_error>([] {
                  // Only the deprecated overload; it throws whatever the parameter.
                  RoutingPass("default", 0).operate(QCircuit(), parameter({}, "basic"));
              }),
              "RoutingPass::operate(const QCircuit& circuit, const TranspilationParameter& param): "
              "this function is deprecated");
    // No chip: the graph is untouched, whatever the method word.
    DAGQCircuit dag = graph_of({CNOT(0, 5)});
    // An empty edge list gives a chip with no qubits, so operate returns before it even checks the
    // method word.
    RoutingPass("default", 0).operate(dag, parameter({}, "sabre"));
    EXPECT_EQ(listing(dag), listing(graph_of({CNOT(0, 5)})));
    EXPECT_TRUE(dag.qubit_mapping.empty());
}

TEST(RoutingPass, EmbeddedGraphIsRelabelled) {
    // The barrier includes qubit 7, which has no mapping entry and no other gate; the expected
    // listing shows it left out, while its qubits 0 and 1 become 2 and 1.
    const QGate barrier = gate_implementation.implement(GateType::BARRIER, {0, 7, 1}, {}, {});
    // Qubit 2 has no entry and takes the last free physical qubit, 3.
    const std::vector<QGate> gates = {CNOT(0, 1), barrier, H(2), CZ(1, 0)};
    DAGQCircuit dag = graph_of(gates, {{0, 2}, {1, 1}});
    // With layout_embedded and a mapping, operate only relabels: physical 2 and 1 are adjacent on
    // the line, so no SWAP appears.
    dag.layout_embedded = true;
    RoutingPass("default", 0).operate(dag, parameter(test_support::line_edges(4), "light_sabre"));
    EXPECT_EQ(listing(dag), (std::vector<std::pair<std::string, std::vector<std::size_t>>>{
                                {"CNOT", {2, 1}}, {"BARRIER", {2, 1}}, {"H", {3}}, {"CZ", {1, 2}}}));
    EXPECT_EQ(dag.qubit_mapping, (Mapping{{0, 2}, {1, 1}, {2, 3}}));

    // Every physical qubit taken: a qubit without an entry cannot be placed.
    DAGQCircuit full = graph_of({CNOT(0, 1), H(2)}, {{0, 0}, {1, 1}});
    full.layout_embedded = true;
    EXPECT_EQ(error_text<std::runtime_error>([&] {
                  RoutingPass("default", 0).operate(full, parameter({{0, 1}}, "basic"));
              }),
              "RoutingPass: no free physical qubit left for qubit 2.");
}

TEST(RoutingPass, RoutesWithTheComponentMappingAndSpareLabels) {
    // The initial mapping puts qubits 0..n-1 on the largest component in discovery
    // order; the final mapping covers every physical qubit.
    std::mt19937 rng(8);
    // The fragment has seven physical qubits, and only five are used.
    const Edges edges = test_support::heavy_hex_fragment_edges();
    const ChipTopology chip = test_support::make_chip(edges);
    const std::vector<QGate> gates = test_support::random_circuit({0, 1, 2, 3, 4}, 60, true, rng);
    for (const std::string& method : kMethods) {
        // Two threads and three trials on a pool of two, for every method word.
        const DAGQCircuit dag = routed(gates, parameter(edges, method, {2, 3, 12, 0}), {}, 2);
        const Mapping initial = RoutingPass::make_initial_mapping(collect_used_qubits(gates), chip.largest_component);
        ASSERT_NO_FATAL_FAILURE(test_support::check_routing(gates, dag.gates(), initial, dag.qubit_mapping, chip));
        // The final mapping labels all seven physical qubits, not only the five that are used.
        EXPECT_EQ(dag.qubit_mapping.size(), 7u);
    }
}

TEST(RoutingPass, UnusedMappingKeysAreNotSpareLabels) {
    // Qubit 1 has a mapping entry but no gate: physical 2 must get label 3, not 1 (which
    // would leave physical 0 without a label).
    const Edges edges = {{1, 0}, {0, 2}, {2, 3}};
    const ChipTopology chip = test_support::make_chip(edges);
    const Mapping initial = {{0, 1}, {1, 0}, {2, 3}};
    for (const std::string& method : kMethods) {
        const DAGQCircuit dag = routed({CNOT(0, 2)}, parameter(edges, method), initial);
        std::set<int> images;
        for (const auto& [l, p] : dag.qubit_mapping) images.insert(p);
        // Every physical qubit 0 to 3 carries exactly one label.
        EXPECT_EQ(images, (std::set<int>{0, 1, 2, 3})) << method;
        EXPECT_EQ(dag.qubit_mapping.size(), 4u);
        ASSERT_NO_FATAL_FAILURE(test_support::check_routing({CNOT(0, 2)}, dag.gates(), initial,
                                                            dag.qubit_mapping, chip));
    }
}

TEST(RoutingPass, TranspileRoutesOntoTheChip) {
    // A qubit that stops being used after "pre" optimisation (the CNOT pair cancels)
    // keeps its mapping key, so it must not be handed out again as a spare label.
    QProg prog;
    // The two CNOT(0, 1) cancel each other out, leaving CNOT(0, 2) while qubit 1 keeps its mapping
    // entry.
    prog << CNOT(0, 1) << CNOT(0, 1) << CNOT(0, 2);
    const Edges edges = {{1, 0}, {0, 2}, {2, 3}};
    const ChipTopology chip = test_support::make_chip(edges);
    for (const std::string& method : kMethods) {
        const QProg result = run_within(kRoutingTimeLimit, "transpile", [&] {
            Transpiler transpiler;
            return transpiler.transpile(prog, edges, {{0, 1}, {1, 0}, {2, 3}}, 2, {}, method, "default",
                                        ExecutionOptions{1, 0, 3, 0}, 1.0);
        });
        const std::vector<QGate> gates = result.gate_list();
        ASSERT_FALSE(gates.empty()) << method;
        for (const QGate& g : gates) {
            if (g.qubits_num() == 2) {
                EXPECT_EQ(chip.distances.at(g.qubits()[0]).at(g.qubits()[1]), 1) << method;
            }
        }
        // The result, undone after the input placed by the mapping, only permutes the
        // qubits: every column of U_out^dagger V has one entry of modulus 1.
        const Eigen::MatrixXcd V = test_support::unitary_of({CNOT(1, 3)}, 4);
        const Eigen::MatrixXcd W = test_support::unitary_of(gates, 4).adjoint() * V;
        for (Eigen::Index c = 0; c < W.cols(); ++c) {
            EXPECT_NEAR(W.col(c).cwiseAbs().maxCoeff(), 1.0, 1e-9) << method;
        }
    }
}

}  // namespace
}  // namespace Zezira3
