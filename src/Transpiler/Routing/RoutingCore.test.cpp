#include "Transpiler/Routing/RoutingCore.h"

#include "Transpiler/Routing/RoutingTesting.test.h"
#include "Transpiler/Routing/TimeLimit.test.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace Zezira3 {
namespace {

using test_support::Edges;
using test_support::Mapping;
using test_support::kRoutingTimeLimit;
using test_support::make_chip;
using test_support::run_within;

const std::vector<std::string> kMethods = {"default", "basic", "lookahead", "decay", "light_sabre"};

RoutedCircuit route(const std::vector<QGate>& gates, const Edges& edges, const std::string& method,
                    const Mapping& mapping, std::uint64_t seed = 1) {
    return run_within(kRoutingTimeLimit, "routing", [&] {
        RoutingInputs inputs = make_routing_inputs(gates, collect_used_qubits(gates),
                                                   make_chip(edges), method, mapping);
        std::mt19937_64 engine(seed);
        return route_trial(inputs, mapping, engine);
    });
}

std::size_t swap_count(const std::vector<QGate>& gates) {
    return static_cast<std::size_t>(std::count_if(gates.begin(), gates.end(), [](const QGate& g) {
        return g.gate_type() == GateType::SWAP;
    }));
}

TEST(RoutingCore, ShortestPathTakesTheFirstSettledPredecessor) {
    const ChipTopology grid = make_chip(test_support::grid_edges(3, 3));
    // 0 -> 8 on a 3x3 grid: node 4 is reached first from 1 (settled before 3).
    EXPECT_EQ(shortest_path(grid.distances, 0, 8), (std::vector<int>{0, 1, 2, 5, 8}));
    EXPECT_EQ(shortest_path(grid.distances, 8, 0), (std::vector<int>{8, 5, 2, 1, 0}));
    EXPECT_EQ(shortest_path(grid.distances, 4, 4), (std::vector<int>{4}));
    const ChipTopology split = make_chip({{0, 1}, {2, 3}});
    EXPECT_TRUE(shortest_path(split.distances, 0, 3).empty());
    EXPECT_TRUE(shortest_path(split.distances, 0, 9).empty());
}

TEST(RoutingCore, UniformIndexStaysInRangeAndReachesEveryValue) {
    std::mt19937_64 engine(3);
    std::vector<int> seen(7, 0);
    for (int i = 0; i < 700; ++i) ++seen.at(uniform_index(engine, 7));
    for (const int count : seen) EXPECT_GT(count, 50);
    EXPECT_EQ(uniform_index(engine, 1), 0u);
}

TEST(RoutingCore, DecaySchedules) {
    struct Case {
        bool light_sabre;
        double change;
        // decay of qubit 0 after each of 12 SWAPs on (0, 1)
        std::vector<double> expected;
    };
    const std::vector<Case> cases = {
        // "decay": five raises, the sixth SWAP resets, then four raises and a reset.
        {false, 0.001, {1.001, 1.002, 1.003, 1.004, 1.005, 1.0, 1.001, 1.002, 1.003, 1.004, 1.0, 1.001}},
        // "basic": the same schedule, falling.
        {false, -0.001, {0.999, 0.998, 0.997, 0.996, 0.995, 1.0, 0.999, 0.998, 0.997, 0.996, 1.0, 0.999}},
        // "light_sabre": every fifth SWAP resets.
        {true, 0.001, {1.001, 1.002, 1.003, 1.004, 1.0, 1.001, 1.002, 1.003, 1.004, 1.0, 1.001, 1.002}},
    };
    for (const Case& c : cases) {
        DecaySchedule decay(c.light_sabre, c.change, 3);
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            decay.after_swap(0, 1);
            EXPECT_NEAR(decay[0], c.expected[i], 1e-12) << "swap " << i + 1;
            EXPECT_EQ(decay[1], decay[0]);
            EXPECT_EQ(decay[2], 1.0);
        }
    }
}

TEST(RoutingCore, EscapeSwapsMeetInTheMiddle) {
    EXPECT_EQ(escape_swaps({10, 11, 12, 13}),
              (std::vector<std::pair<int, int>>{{10, 11}, {11, 12}, {13, 12}}));
    EXPECT_EQ(escape_swaps({4, 5}), (std::vector<std::pair<int, int>>{{4, 5}}));
    for (int length = 2; length <= 9; ++length) {
        std::vector<int> path(length);
        std::iota(path.begin(), path.end(), 0);
        const auto swaps = escape_swaps(path);
        EXPECT_EQ(swaps.size(), static_cast<std::size_t>(2 * (length / 2) - 1));
        // Follow the two end qubits: they end up on neighbouring positions.
        int a = 0;
        int b = length - 1;
        for (const auto& [x, y] : swaps) {
            ASSERT_EQ(std::abs(x - y), 1);
            for (int* q : {&a, &b}) *q = *q == x ? y : (*q == y ? x : *q);
        }
        EXPECT_EQ(std::abs(a - b), 1) << "path of " << length;
    }
}

TEST(RoutingCore, OneCnotAcrossALineNeedsKMinusOneSwapsWithBasic) {
    // Long lines also pass through the release step (stall limit 4 for two qubits).
    for (const int k : {1, 2, 3, 4, 5, 6, 9, 17, 40}) {
        const std::vector<QGate> gates = {CNOT(0, 1)};
        const Mapping mapping = {{0, 0}, {1, k}};
        const RoutedCircuit routed = route(gates, test_support::line_edges(k + 1), "basic", mapping);
        EXPECT_EQ(swap_count(routed.gates), static_cast<std::size_t>(k - 1)) << "k = " << k;
        ASSERT_NO_FATAL_FAILURE(test_support::check_routing(
            gates, routed.gates, mapping, routed.mapping, make_chip(test_support::line_edges(k + 1))));
    }
}

// A chip whose SWAP candidates are limited to chosen couplings (adjacency), while
// distances and shortest paths follow the real ones: 0-1-2-3 with 4 hanging on 0 and
// 5 on 3.
RoutedCircuit route_with_candidates(const std::vector<std::vector<int>>& candidates,
                                    const std::string& method) {
    return run_within(kRoutingTimeLimit, "routing", [&] {
        ChipTopology chip = make_chip({{0, 1}, {1, 2}, {2, 3}, {0, 4}, {3, 5}});
        chip.adjacency = candidates;
        const std::vector<QGate> gates = {CNOT(0, 1)};
        const Mapping mapping = {{0, 0}, {1, 3}};
        RoutingInputs inputs = make_routing_inputs(gates, {0, 1}, chip, method, mapping);
        std::mt19937_64 engine(5);
        return route_trial(inputs, mapping, engine);
    });
}

TEST(RoutingCore, LightSabreEscapesAlongTheShortestPath) {
    // Only the hanging couplings are candidates: no SWAP brings the gate's qubits
    // together, so after 10n = 20 SWAPs the pending ones are dropped and the gate is
    // routed along 3-2-1-0: two SWAPs forward and one back.
    const RoutedCircuit routed = route_with_candidates({{4}, {}, {}, {5}, {0}, {3}}, "light_sabre");
    std::vector<std::pair<std::string, std::vector<std::size_t>>> listing;
    for (const QGate& g : routed.gates) listing.emplace_back(g.name(), g.qubits());
    EXPECT_EQ(listing, (std::vector<std::pair<std::string, std::vector<std::size_t>>>{
                           {"SWAP", {3, 2}}, {"SWAP", {2, 1}}, {"SWAP", {0, 1}}, {"CNOT", {1, 0}}}));
}

TEST(RoutingCore, NoCandidateIsAnError) {
    for (const std::string& method : kMethods) {
        EXPECT_EQ(test_support::error_text<std::runtime_error>(
                      [&] { route_with_candidates({{}, {}, {}, {}, {}, {}}, method); }),
                  "RoutingPass: no SWAP candidate for the front layer.")
            << method;
    }
}

TEST(RoutingCore, ReleaseStepsUndoneByTheSearchStillEnd) {
    // The candidates let "basic" move qubit 1 back onto 3 (or out to 5) after every
    // release step brought it one step closer to qubit 0: the release steps alone
    // would repeat forever. Once they outnumber the chip's diameter the gate is routed
    // all the way.
    for (const std::string method : {"basic", "decay"}) {
        const RoutedCircuit routed = route_with_candidates({{4}, {}, {3}, {5}, {0}, {3}}, method);
        ASSERT_FALSE(routed.gates.empty());
        EXPECT_EQ(routed.gates.back().name(), "CNOT");
        ASSERT_NO_FATAL_FAILURE(test_support::check_routing(
            {CNOT(0, 1)}, routed.gates, {{0, 0}, {1, 3}}, routed.mapping,
            make_chip({{0, 1}, {1, 2}, {2, 3}, {0, 4}, {3, 5}})));
    }
}

TEST(RoutingCore, NegativeExtendedChangesCount) {
    // Line 0-1-2-3; qubit 0 on 0, qubit 1 on 2, qubit 2 on 1. The front gate (0, 1) is
    // two apart, the next gate (1, 2) adjacent, so E = 0. SWAP (2, 1) brings both
    // gates together: front 1, e = -2, score 1 - 0.2. SWAP (0, 1) scores 1 + 0.1. Read
    // as an unsigned number, e = -2 would make the first the worst.
    const std::vector<QGate> gates = {CNOT(0, 1), CNOT(1, 2)};
    const Mapping mapping = {{0, 0}, {1, 2}, {2, 1}};
    for (const std::string method : {"lookahead", "decay"}) {
        const RoutedCircuit routed = route(gates, test_support::line_edges(4), method, mapping);
        ASSERT_EQ(routed.gates.size(), 3u) << method;
        EXPECT_EQ(routed.gates[0].name(), "SWAP");
        EXPECT_EQ(routed.gates[0].qubits(), (std::vector<std::size_t>{2, 1}));
    }
}

TEST(RoutingCore, OneQubitGatesOnlyAndAttachedGates) {
    const Edges edges = test_support::line_edges(3);
    // No two-qubit gate: emitted in position order at the segment's end, relabelled.
    const std::vector<QGate> one = {H(1), T(0), H(1)};
    for (const std::string& method : kMethods) {
        const RoutedCircuit routed = route(one, edges, method, {{0, 2}, {1, 0}});
        ASSERT_EQ(routed.gates.size(), 3u);
        EXPECT_EQ(routed.gates[0].target_qubits(), std::vector<std::size_t>{0});
        EXPECT_EQ(routed.gates[1].target_qubits(), std::vector<std::size_t>{2});
        EXPECT_EQ(routed.mapping, (Mapping{{0, 2}, {1, 0}, {2, 1}}));
    }
    // An adjacent CNOT comes first, preceded by the gates before it on its first qubit,
    // then those on its second; a trailing gate waits for the segment's end.
    const std::vector<QGate> attached = {H(1), T(0), X(1), CNOT(0, 1), H(2)};
    const RoutedCircuit routed = route(attached, edges, "basic", {{0, 0}, {1, 1}, {2, 2}});
    std::vector<std::string> names;
    for (const QGate& g : routed.gates) names.push_back(g.name());
    EXPECT_EQ(names, (std::vector<std::string>{"T", "H", "X", "CNOT", "H"}));
}

TEST(RoutingCore, BarriersSplitSegmentsAndAreRelabelled) {
    const std::vector<QGate> gates = {
        CNOT(0, 2), gate_implementation.implement(GateType::BARRIER, {2, 0}, {}, {}), CNOT(0, 2)};
    const Mapping mapping = {{0, 0}, {2, 2}};
    for (const std::string& method : kMethods) {
        const RoutedCircuit routed = route(gates, test_support::line_edges(3), method, mapping);
        const auto barrier = std::find_if(routed.gates.begin(), routed.gates.end(), [](const QGate& g) {
            return g.gate_type() == GateType::BARRIER;
        });
        ASSERT_NE(barrier, routed.gates.end());
        const auto cnots_before = std::count_if(routed.gates.begin(), barrier, [](const QGate& g) {
            return g.gate_type() == GateType::CNOT;
        });
        EXPECT_EQ(cnots_before, 1) << method;
        ASSERT_NO_FATAL_FAILURE(test_support::check_routing(gates, routed.gates, mapping,
                                                            routed.mapping,
                                                            make_chip(test_support::line_edges(3))));
    }
}

TEST(RoutingCore, OnlyLightSabreDependsOnTheEngine) {
    std::mt19937 rng(11);
    const std::vector<std::size_t> qubits = {0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<QGate> gates = test_support::random_circuit(qubits, 120, false, rng);
    Mapping mapping;
    for (int q = 0; q < 8; ++q) mapping[q] = q;
    const Edges edges = test_support::ring_edges(8);
    for (const std::string& method : kMethods) {
        std::set<std::vector<std::pair<std::string, std::vector<std::size_t>>>> outputs;
        for (std::uint64_t seed = 1; seed <= 6; ++seed) {
            std::vector<std::pair<std::string, std::vector<std::size_t>>> output;
            for (const QGate& g : route(gates, edges, method, mapping, seed).gates) {
                output.emplace_back(g.name(), g.qubits());
            }
            outputs.insert(output);
        }
        if (method == "light_sabre") {
            EXPECT_GT(outputs.size(), 1u);
        } else {
            EXPECT_EQ(outputs.size(), 1u) << method;
        }
    }
}

TEST(RoutingCore, DisconnectedGateFailsAtTheReleaseStep) {
    // Components {0, 1} and {2, 3}: a CNOT across them cannot be routed.
    const std::vector<QGate> gates = {CNOT(0, 1)};
    for (const std::string& method : kMethods) {
        EXPECT_EQ(test_support::error_text<std::runtime_error>(
                      [&] { route(gates, {{0, 1}, {2, 3}}, method, {{0, 0}, {1, 3}}); }),
                  "RoutingPass: front-layer qubits are disconnected in the chip topology.")
            << method;
    }
}

TEST(RoutingCore, InputChecks) {
    const ChipTopology chip = make_chip(test_support::line_edges(3));
    const auto inputs = [&](std::vector<QGate> gates, const Mapping& mapping) {
        std::vector<std::size_t> used = collect_used_qubits(gates);
        return make_routing_inputs(std::move(gates), std::move(used), chip, "basic", mapping);
    };
    const QGate toffoli = gate_implementation.implement(GateType::X, {2}, {0, 1}, {});
    EXPECT_EQ(test_support::error_text<std::runtime_error>(
                  [&] { inputs({H(0), toffoli}, {{0, 0}, {1, 1}, {2, 2}}); }),
              "RoutingPass: unsupported gate arity. gate_index=1, qubits_num=3; supported arity is "
              "1 or 2.");
    EXPECT_EQ(test_support::error_text<std::runtime_error>([&] { inputs({CNOT(0, 1)}, {{0, 0}}); }),
              "RoutingPass: qubit 1 has no entry in the initial mapping.");
    EXPECT_EQ(test_support::error_text<std::runtime_error>(
                  [&] { inputs({CNOT(0, 1)}, {{0, 0}, {1, 7}}); }),
              "RoutingPass: qubit 1 is mapped to 7, which is not a qubit of the chip.");
    // Unused keys 1 and 2 share physical 1 and leave no number for physical 2.
    EXPECT_EQ(test_support::error_text<std::runtime_error>(
                  [&] { inputs({H(0)}, {{0, 0}, {1, 1}, {2, 1}}); }),
              "RoutingPass: no spare label left for physical qubit 2.");
}

TEST(RoutingCore, RandomCircuitsAreRoutedEquivalently) {
    const std::vector<std::pair<std::string, Edges>> chips = {
        {"line", test_support::line_edges(8)},
        {"ring", test_support::ring_edges(8)},
        {"grid 2x3", test_support::grid_edges(2, 3)},
        {"heavy-hex fragment", test_support::heavy_hex_fragment_edges()},
    };
    std::mt19937 rng(2024);
    for (const auto& [name, edges] : chips) {
        const ChipTopology chip = make_chip(edges);
        const auto physical = static_cast<int>(chip.physical_qubits.size());
        for (int round = 0; round < 3; ++round) {
            // Some circuits leave physical qubits free; logical numbers are sparse.
            const int logical = physical - round % 2;
            std::vector<std::size_t> qubits;
            for (int q = 0; q < logical; ++q) qubits.push_back(static_cast<std::size_t>(2 * q + round));
            const std::vector<QGate> gates = test_support::random_circuit(qubits, 40, round == 2, rng);
            const std::vector<std::size_t> used = collect_used_qubits(gates);
            std::vector<int> images(physical);
            std::iota(images.begin(), images.end(), 0);
            std::shuffle(images.begin(), images.end(), rng);
            Mapping mapping;
            for (std::size_t i = 0; i < used.size(); ++i) mapping[static_cast<int>(used[i])] = images[i];
            for (const std::string& method : kMethods) {
                for (std::uint64_t seed : {1u, 2u}) {
                    SCOPED_TRACE(name + " " + method + " round " + std::to_string(round));
                    const RoutedCircuit routed = route(gates, edges, method, mapping, seed);
                    ASSERT_NO_FATAL_FAILURE(
                        test_support::check_routing(gates, routed.gates, mapping, routed.mapping, chip));
                }
            }
        }
    }
}

}  // namespace
}  // namespace Zezira3
