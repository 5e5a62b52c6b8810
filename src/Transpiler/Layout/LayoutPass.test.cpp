/*
 * Exercises the layout pass end to end. It covers exact embeddings on lines, grids and a heavy-hex
 * fragment, and the early returns for a preset mapping or a chip without qubits. It also covers
 * the fallback when "fidelity" has no error data or no region fits, and how the noise-aware search
 * handles off-chip seeds, NaN and infinite errors, and hash-table order. The last test checks the
 * search against a brute force over every injective placement, priced by reference_cost, which
 * restates the scoring rules independently. Each case runs LayoutPass::operate on a freshly built
 * graph.
 */
#include "Transpiler/Layout/LayoutPass.h"

#include "Transpiler/Layout/NoiseAwareLayout.h"
#include "Transpiler/Routing/RoutingTesting.test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace Zezira3 {
namespace {

using test_support::Edges;
using test_support::Mapping;

// Only the edges, the layout method and the error model vary between tests; every other argument
// stays fixed.
TranspilationParameter parameter(const Edges& edges, const std::string& layout_method,
                                 const ChipErrorModel& errors = {}) {
    return TranspilationParameter(edges, "default", layout_method, "basic", "default", "default",
                                  "default", 2, {}, errors, std::nullopt, ExecutionOptions{1, 0, 1, 0},
                                  nullptr);
}

// A nonempty mapping here makes the pass return at once, which the given-mapping cases rely on.
DAGQCircuit graph_of(const std::vector<QGate>& gates, const Mapping& mapping = {}) {
    DAGQCircuit dag;
    dag.append_gates(gates);
    dag.qubit_mapping = mapping;
    return dag;
}

DAGQCircuit laid_out(const std::vector<QGate>& gates, const TranspilationParameter& param,
                     const Mapping& mapping = {}) {
    DAGQCircuit dag = graph_of(gates, mapping);
    LayoutPass("default", 0).operate(dag, param);
    return dag;
}

QGate measure(std::size_t qubit) { return QGate(GateType::Measure, {qubit}, {0.0}); }

// Injective, and every two-qubit gate's qubits land on coupled qubits.
void expect_embedding(const std::vector<QGate>& gates, const Mapping& mapping, const ChipTopology& chip) {
    std::set<int> images;
    for (const auto& [l, p] : mapping) {
        EXPECT_TRUE(chip.physical_qubits.count(p)) << p;
        images.insert(p);
    }
    // Two logical qubits sharing a physical one would leave the image set smaller than the
    // mapping.
    EXPECT_EQ(images.size(), mapping.size());
    for (const QGate& g : gates) {
        if (g.qubits_num() != 2) continue;
        const auto q = g.qubits();
        // Distance 1 in the chip's table means the two physical qubits are directly coupled.
        EXPECT_EQ(chip.distances.at(mapping.at(q[0])).at(mapping.at(q[1])), 1);
    }
}

TEST(LayoutPass, InteractionGraphEmbedding) {
    const Edges line5 = test_support::line_edges(5);
    const ChipTopology chip = test_support::make_chip(line5);
    // A path of three interacting qubits on a line of five: embedded, flag set.
    const std::vector<QGate> path = {CNOT(0, 1), H(2), CZ(2, 1)};
    // CNOT(0,1) and CZ(2,1) form the path 0-1-2, which a line of five holds.
    DAGQCircuit dag = laid_out(path, parameter(line5, "default"));
    EXPECT_TRUE(dag.layout_embedded);
    ASSERT_EQ(dag.qubit_mapping.size(), 3u);
    expect_embedding(path, dag.qubit_mapping, chip);

    // (Each case below gets a graph of its own: move assignment keeps the target's flag.)
    // A qubit with one-qubit gates and measurements only: the embedding leaves it out,
    // so the mapping is discarded.
    const DAGQCircuit partial = laid_out({CNOT(0, 1), H(2), measure(2)}, parameter(line5, "default"));
    // The completeness check in operate walks every gate's qubits, measurements included, so qubit
    // 2 counts as used but unplaced.
    EXPECT_TRUE(partial.qubit_mapping.empty());
    EXPECT_FALSE(partial.layout_embedded);
    // No two-qubit gate, or no embedding (a triangle on a line): empty.
    EXPECT_TRUE(laid_out({H(0), H(1)}, parameter(line5, "default")).qubit_mapping.empty());
    // A line has no cycle, so it cannot hold a triangle.
    const DAGQCircuit triangle = laid_out({CNOT(0, 1), CNOT(1, 2), CNOT(2, 0)}, parameter(line5, "default"));
    EXPECT_TRUE(triangle.qubit_mapping.empty());
    EXPECT_FALSE(triangle.layout_embedded);
    // A given mapping stays, whatever the method; no chip: nothing happens.
    for (const std::string method : {"default", "fidelity"}) {
        // This preset mapping sends 0 and 1 to uncoupled qubits 4 and 0, so it is not even an
        // embedding, yet it is kept unchanged.
        const DAGQCircuit given = laid_out(path, parameter(line5, method), {{0, 4}, {1, 0}, {2, 2}});
        EXPECT_EQ(given.qubit_mapping, (Mapping{{0, 4}, {1, 0}, {2, 2}}));
        EXPECT_FALSE(given.layout_embedded);
        // With no edges the chip offers nothing to place onto, so the pass returns before looking
        // at the method.
        const DAGQCircuit no_chip = laid_out(path, parameter({}, method));
        EXPECT_TRUE(no_chip.qubit_mapping.empty());
        EXPECT_FALSE(no_chip.layout_embedded);
    }
}

TEST(LayoutPass, RandomPathsEmbedIntoGridsAndHeavyHex) {
    std::mt19937 rng(31);
    for (const Edges& edges : {test_support::grid_edges(3, 4), test_support::heavy_hex_fragment_edges()}) {
        const ChipTopology chip = test_support::make_chip(edges);
        for (int round = 0; round < 10; ++round) {
            // A path through up to 5 qubits in random order (both chips hold one).
            const std::size_t n = 2 + rng() % 4;
            std::vector<std::size_t> order(n);
            std::iota(order.begin(), order.end(), std::size_t{0});
            std::shuffle(order.begin(), order.end(), rng);
            std::vector<QGate> gates;
            for (std::size_t i = 0; i + 1 < n; ++i) {
                // Mixing CNOT and CZ and flipping the operand order checks that neither gate kind
                // nor direction changes the interaction edges.
                gates.push_back(rng() % 2 ? CNOT(order[i], order[i + 1]) : CZ(order[i + 1], order[i]));
            }
            // Even rounds ask for "fidelity", but with no error data that also takes the embedding
            // branch, so layout_embedded is expected in every round.
            const DAGQCircuit dag = laid_out(gates, parameter(edges, round % 2 ? "default" : "fidelity"));
            ASSERT_EQ(dag.qubit_mapping.size(), n);
            EXPECT_TRUE(dag.layout_embedded);
            expect_embedding(gates, dag.qubit_mapping, chip);
        }
    }
}

TEST(LayoutPass, FidelityWithoutErrorsIsTheDefault) {
    const Edges edges = test_support::grid_edges(2, 3);
    const std::vector<QGate> gates = {CNOT(0, 1), CNOT(1, 2), CZ(2, 3), H(0)};
    // Here has_errors is false, so both calls take the same embedding branch.
    const DAGQCircuit a = laid_out(gates, parameter(edges, "default"));
    const DAGQCircuit b = laid_out(gates, parameter(edges, "fidelity"));
    EXPECT_EQ(a.qubit_mapping, b.qubit_mapping);
    EXPECT_EQ(a.layout_embedded, b.layout_embedded);
}

TEST(LayoutPass, FidelityWorkedCases) {
    ChipErrorModel errors;
    // Traced: seeds sort by error, so pair (1,2) at 0.01 grows region [1,2] before (0,1) at 0.05
    // grows [0,1]. With no one-qubit gates the costs are 0.01 and 0.05, so the CNOT lands on
    // {1,2}.
    errors.two_qubit_errors = {{{0, 1}, 0.05}, {{1, 2}, 0.01}};
    errors.single_qubit_errors = {{0, 0.001}, {1, 0.001}, {2, 0.001}};
    DAGQCircuit dag = laid_out({CNOT(0, 1)}, parameter(test_support::line_edges(3), "fidelity", errors));
    std::set<int> images;
    for (const auto& [l, p] : dag.qubit_mapping) images.insert(p);
    EXPECT_EQ(images, (std::set<int>{1, 2}));
    // Noise-aware results never set layout_embedded.
    EXPECT_FALSE(dag.layout_embedded);

    // Equal costs everywhere: the first mapping of the first region wins.
    errors.two_qubit_errors = {{{0, 1}, 0.02}, {{1, 2}, 0.02}};
    // Ties sort the pair seeds by key, so region [0,1] comes first. Inside it both physical and
    // both logical qubits tie, so index order gives {0:0, 1:1}. Later mappings of equal cost lose
    // to the strict < in run.
    dag = laid_out({CNOT(0, 1)}, parameter(test_support::line_edges(3), "fidelity", errors));
    EXPECT_EQ(dag.qubit_mapping, (Mapping{{0, 0}, {1, 1}}));

    // More qubits than any connected part of the chip: no region, the default runs.
    errors.two_qubit_errors = {{{0, 1}, 0.02}, {{2, 3}, 0.02}};
    // Each component holds two qubits, so no region reaches three. The embedding also fails
    // because a three-qubit path fits in neither edge, which leaves the mapping empty.
    dag = laid_out({CNOT(0, 1), CNOT(1, 2)}, parameter({{0, 1}, {2, 3}}, "fidelity", errors));
    EXPECT_TRUE(dag.qubit_mapping.empty());
}

TEST(LayoutPass, FidelityStaysOnTheChipAndSortsNonFiniteErrorsLast) {
    // A pair seed naming qubit 99, which the chip lacks.
    ChipErrorModel errors;
    // Qubit 99 is skipped when the region grows, so this cheapest seed grows a region from qubit 0
    // alone.
    errors.two_qubit_errors = {{{0, 99}, 0.0001}, {{1, 2}, 0.01}};
    DAGQCircuit dag = laid_out({CNOT(0, 1), H(2), CNOT(2, 1)},
                               parameter(test_support::line_edges(4), "fidelity", errors));
    ASSERT_EQ(dag.qubit_mapping.size(), 3u);
    for (const auto& [l, p] : dag.qubit_mapping) EXPECT_LT(p, 4);

    // NaN and infinite errors on a chip large enough for the sorts to matter: those
    // qubits are avoided, and the search stays deterministic.
    const Edges edges = test_support::grid_edges(5, 8);
    // Qubits 0, 3, 6, … get NaN one-qubit errors and 0, 7, 14, … infinite readout errors; their
    // sums are non-finite and sort after every finite qubit.
    for (int q = 0; q < 40; ++q) {
        errors.single_qubit_errors[q] = q % 3 == 0 ? std::numeric_limits<double>::quiet_NaN() : 0.001 * q;
        errors.readout_errors[q] = q % 7 == 0 ? std::numeric_limits<double>::infinity() : 0.002;
    }
    // The NaN pair (1,2) sorts after the finite pair (4,5) in the seed order.
    errors.two_qubit_errors = {{{1, 2}, std::numeric_limits<double>::quiet_NaN()}, {{4, 5}, 0.01}};
    const std::vector<QGate> gates = {H(0), CNOT(0, 1), H(1), measure(0), measure(1)};
    const DAGQCircuit first = laid_out(gates, parameter(edges, "fidelity", errors));
    const DAGQCircuit second = laid_out(gates, parameter(edges, "fidelity", errors));
    EXPECT_EQ(first.qubit_mapping, second.qubit_mapping);
    ASSERT_EQ(first.qubit_mapping.size(), 2u);
    for (const auto& [l, p] : first.qubit_mapping) {
        // Both logical qubits have one-qubit gates and measurements, so a NaN or infinite qubit
        // would make the cost non-finite, and such a cost never beats a finite best.
        EXPECT_NE(p % 3, 0) << p;
        EXPECT_NE(p % 7, 0) << p;
    }
}

TEST(LayoutPass, FidelityDoesNotDependOnHashOrder) {
    // The same error data inserted in opposite orders into differently sized tables.
    const Edges edges = test_support::ring_edges(6);
    // The reserve gives b a different bucket count, so its tables iterate in a different order
    // from a's.
    ChipErrorModel a, b;
    b.single_qubit_errors.reserve(1000);
    b.readout_errors.reserve(3);
    // Qubit 5 has no entries: it takes the tables' means.
    for (int q = 0; q < 5; ++q) {
        a.single_qubit_errors[q] = 0.1 / (q + 3);
        // Substituting j = 4 - q gives b[j] = 0.1/(j + 3) and readout b[j] = 0.2/(j + 7), the same
        // values that a holds.
        b.single_qubit_errors[4 - q] = 0.1 / (7 - q);
        a.readout_errors[q] = 0.2 / (q + 7);
        b.readout_errors[4 - q] = 0.2 / (11 - q);
    }
    const std::vector<QGate> gates = {H(0), H(1), H(2), CNOT(0, 1), measure(2), measure(0)};
    const TranspilationParameter pa = parameter(edges, "fidelity", a);
    const TranspilationParameter pb = parameter(edges, "fidelity", b);
    EXPECT_EQ(laid_out(gates, pa).qubit_mapping, laid_out(gates, pb).qubit_mapping);
}

// The cost of a complete mapping, written from the rules: one-qubit gates and
// measurements cost their qubit's errors, pairs their coupling (or the distance
// penalty), unreachable pairs +infinity.
double reference_cost(const CircuitUsageProfile& profile, const Mapping& m, const ChipTopology& chip,
                      const ChipErrorModel& e) {
    // The distance weight is fixed at 1 and the non-adjacent penalty at 1000, e.g. a pair at
    // distance 3 costs 2 + 1000 + the mean pair error per gate.
    double cost = 0;
    for (const auto& [q, count] : profile.single_qubit_gate_counts) cost += count * e.single_qubit_error(m.at(q));
    for (const auto& [q, count] : profile.measure_counts) cost += count * e.readout_error(m.at(q));
    for (const auto& [pair, count] : profile.pair_gate_counts) {
        const int d = chip.distances.at(m.at(pair.first)).at(m.at(pair.second));
        // Returning at once makes any mapping with an unreachable pair cost exactly +infinity,
        // whatever else it contains.
        if (d == ChipTopology::kUnreachable) return std::numeric_limits<double>::infinity();
        cost += count * (d == 1 ? e.two_qubit_error(m.at(pair.first), m.at(pair.second))
                                : (d - 1) + 1000.0 + e.mean_two_qubit_error());
    }
    return cost;
}

// Depth-first search from set[0] along chip edges that stay inside set; set must be nonempty.
bool connected(const std::vector<int>& set, const ChipTopology& chip) {
    std::set<int> seen = {set[0]};
    std::vector<int> stack = {set[0]};
    while (!stack.empty()) {
        const int q = stack.back();
        stack.pop_back();
        for (const int r : chip.adjacency[q]) {
            if (std::count(set.begin(), set.end(), r) && seen.insert(r).second) stack.push_back(r);
        }
    }
    // Equal sizes mean every member was reached.
    return seen.size() == set.size();
}

TEST(LayoutPass, FidelityFindsTheCheapestPlacementOnSmallChips) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> error(0.0, 0.1);
    // Small chips keep the exhaustive search cheap: a line, a ring, a star, a triangle with a tail
    // and a longer line.
    const std::vector<Edges> chips = {test_support::line_edges(4), test_support::ring_edges(5),
                                      {{0, 1}, {0, 2}, {0, 3}, {0, 4}}, {{0, 1}, {1, 2}, {2, 0}, {2, 3}},
                                      test_support::line_edges(5)};
    for (const Edges& edges : chips) {
        const ChipTopology chip = test_support::make_chip(edges);
        const std::vector<int> physical(chip.physical_qubits.begin(), chip.physical_qubits.end());
        for (int round = 0; round < 8; ++round) {
            ChipErrorModel errors;
            for (const int q : physical) {
                // About one in four qubit entries and one in three pair entries are left out, so
                // lookups of missing entries get exercised.
                if (rng() % 4) errors.single_qubit_errors[q] = error(rng);
                if (rng() % 4) errors.readout_errors[q] = error(rng);
            }
            for (const auto& edge : edges) {
                if (rng() % 3) errors.two_qubit_errors[{std::min(edge[0], edge[1]), std::max(edge[0], edge[1])}] = error(rng);
            }
            const std::size_t n = 2 + rng() % 2;
            std::vector<std::size_t> logical(n);
            std::iota(logical.begin(), logical.end(), std::size_t{0});
            std::vector<QGate> gates = test_support::random_circuit(logical, 8, false, rng);
            // The CNOT, plus measuring qubit 2 when n is 3, puts every logical qubit in the
            // profile whatever the random gates are, so exactly n qubits are placed.
            gates.push_back(CNOT(0, 1));
            if (n == 3) gates.push_back(measure(2));
            const TranspilationParameter param = parameter(edges, "fidelity", errors);
            const NoiseAwareLayout search(param, NoiseAwareLayoutOptions{});
            const Mapping found = noise_aware_layout(search, graph_of(gates));
            const CircuitUsageProfile profile = make_usage_profile(gates);
            ASSERT_EQ(found.size(), n);

            // Brute force over every placement onto the regions' qubit sets, and (when the
            // regions cover every connected set of n qubits) onto every connected set.
            std::set<std::vector<int>> region_sets;
            // Sorting each region makes the set comparison independent of the breadth-first order
            // the region was grown in.
            for (std::vector<int> region : search._candidate_regions(n)) {
                std::sort(region.begin(), region.end());
                region_sets.insert(region);
            }
            std::set<std::vector<int>> connected_sets;
            double best_in_regions = std::numeric_limits<double>::infinity();
            double best_connected = best_in_regions;
            std::vector<int> image(n);
            // Enumerates every injective assignment of the n logical qubits; at depth n it prices
            // the assignment and files it under its sorted image set.
            std::function<void(std::size_t, std::vector<bool>&)> place = [&](std::size_t k, std::vector<bool>& used) {
                if (k == n) {
                    Mapping m;
                    for (std::size_t l = 0; l < n; ++l) m[static_cast<int>(l)] = image[l];
                    std::vector<int> set = image;
                    std::sort(set.begin(), set.end());
                    const double cost = reference_cost(profile, m, chip, errors);
                    if (region_sets.count(set)) best_in_regions = std::min(best_in_regions, cost);
                    if (connected(set, chip)) {
                        connected_sets.insert(set);
                        best_connected = std::min(best_connected, cost);
                    }
                    return;
                }
                for (std::size_t i = 0; i < physical.size(); ++i) {
                    if (used[i]) continue;
                    used[i] = true;
                    image[k] = physical[i];
                    place(k + 1, used);
                    used[i] = false;
                }
            };
            std::vector<bool> used(physical.size(), false);
            place(0, used);

            const double cost = reference_cost(profile, found, chip, errors);
            // The search must reach the best cost over its own regions' qubit sets.
            EXPECT_NEAR(cost, best_in_regions, 1e-12);
            // std::includes needs sorted ranges, which both std::set ranges are. When the regions
            // cover every connected set, the search must also match the best over all connected
            // sets.
            if (std::includes(region_sets.begin(), region_sets.end(), connected_sets.begin(),
                              connected_sets.end())) {
                EXPECT_NEAR(cost, best_connected, 1e-12);
            }
        }
    }
}

}  // namespace
}  // namespace Zezira3
