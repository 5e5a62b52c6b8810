/*
 * Tests ChipTopology on small examples and against independent references: a Floyd-Warshall
 * distance table and a recursive depth-first component walk, both run on random sparse graphs. It
 * checks the validation messages from both validate_chip_edges and the constructor. It also checks
 * the subgraph search for exact results on tiny graphs, soundness and repeatability on a 6x6 grid,
 * fast failure by pruning, giving up exactly at the step budget, and chips numbered beyond 2048.
 */
#include "Transpiler/Layout/ChipTopology.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

namespace Zezira3 {
namespace {

using test_support::error_text;
using Edges = std::vector<std::vector<int>>;
constexpr int kFar = ChipTopology::kUnreachable;

// Runs the three table builders in the order the parameter record uses.
ChipTopology completed(const Edges& edges) {
    ChipTopology chip(edges);
    chip.compute_distances();
    chip.build_adjacency();
    chip.find_largest_component();
    return chip;
}

// Floyd-Warshall over the first two numbers of each edge.
std::vector<std::vector<int>> reference_distances(const Edges& edges, std::size_t n) {
    // Entries are long so that kFar + kFar does not overflow during relaxation; results are
    // clamped back to kFar when converted to int.
    std::vector<std::vector<long>> d(n, std::vector<long>(n, kFar));
    for (std::size_t i = 0; i < n; ++i) d[i][i] = 0;
    for (const auto& e : edges) {
        // Self-loops are skipped, since the diagonal is already 0; repeated edges just set 1
        // again.
        if (e[0] != e[1]) d[e[0]][e[1]] = d[e[1]][e[0]] = 1;
    }
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) d[i][j] = std::min(d[i][j], d[i][k] + d[k][j]);
        }
    }
    std::vector<std::vector<int>> out(n, std::vector<int>(n));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) out[i][j] = static_cast<int>(std::min<long>(d[i][j], kFar));
    }
    return out;
}

// The recursive depth-first walk, first largest component kept.
std::vector<std::size_t> reference_component(const std::vector<std::vector<int>>& adjacency) {
    std::vector<char> seen(adjacency.size(), 0);
    std::vector<std::size_t> best, current;
    // std::function lets the lambda call itself; the recursion depth is bounded by the small test
    // graphs.
    std::function<void(std::size_t)> visit = [&](std::size_t q) {
        seen[q] = 1;
        current.push_back(q);
        for (const int p : adjacency[q]) {
            if (!seen[p]) visit(static_cast<std::size_t>(p));
        }
    };
    for (std::size_t q = 0; q < adjacency.size(); ++q) {
        if (seen[q]) continue;
        current.clear();
        visit(q);
        if (current.size() > best.size()) best = current;
    }
    return best;
}

TEST(ChipTopology, ExamplesOfThePart) {
    const ChipTopology line = completed({{0, 1}, {1, 2}});
    EXPECT_EQ(line.distances[0][2], 2);
    // Neighbours appear in edge order: edge (0, 1) adds 0 to qubit 1's list, then edge (1, 2) adds
    // 2.
    EXPECT_EQ(line.adjacency[1], (std::vector<int>{0, 2}));
    EXPECT_EQ(line.largest_component, (std::vector<std::size_t>{0, 1, 2}));

    const ChipTopology gap = completed({{0, 1}, {3, 4}, {4, 5}});
    // Qubit 2 is in no edge but still gets a row, reaching only itself.
    for (int q = 0; q < 6; ++q) EXPECT_EQ(gap.distances[2][q], q == 2 ? 0 : kFar);
    // Components are {0, 1}, {2} and {3, 4, 5}; the three-qubit one is largest.
    EXPECT_EQ(gap.largest_component, (std::vector<std::size_t>{3, 4, 5}));
    EXPECT_EQ(gap.physical_qubits, (std::set<int>{0, 1, 3, 4, 5}));

    // Two components of size 2: the one found first, from the smaller start, is kept.
    EXPECT_EQ(completed({{0, 1}, {2, 3}}).largest_component, (std::vector<std::size_t>{0, 1}));

    // Only the first two numbers of an edge count.
    const ChipTopology long_edge = completed({{0, 1, 7}});
    EXPECT_EQ(long_edge.physical_qubits, (std::set<int>{0, 1}));
    // The 7 in the edge adds no rows: the tables span only 0 and 1.
    EXPECT_EQ(long_edge.distances.size(), 2u);

    const ChipTopology empty(Edges{});
    EXPECT_TRUE(empty.physical_qubits.empty() && empty.adjacency.empty() && empty.distances.empty() &&
                empty.largest_component.empty());
}

TEST(ChipTopology, TablesMatchReferencesOnRandomSparseGraphs) {
    std::mt19937 rng(8);
    for (int round = 0; round < 30; ++round) {
        // Between 5 and 44 qubit numbers and up to 2 * span - 1 random pairs, which may repeat or
        // be self-loops, so duplicate neighbours and isolated numbers are exercised.
        const int span = 5 + static_cast<int>(rng() % 40);
        const int edge_count = static_cast<int>(rng() % (2 * span));
        std::uniform_int_distribution<int> qubit(0, span - 1);
        Edges edges;
        for (int e = 0; e < edge_count; ++e) edges.push_back({qubit(rng), qubit(rng)});
        // One forced edge keeps physical_qubits non-empty, which the builders and rbegin below
        // need.
        if (edges.empty()) edges.push_back({span - 1, 0});
        const ChipTopology chip = completed(edges);
        // n follows the largest number actually used, which may be smaller than span.
        const std::size_t n = static_cast<std::size_t>(*chip.physical_qubits.rbegin()) + 1;
        EXPECT_EQ(chip.distances, reference_distances(edges, n));
        EXPECT_EQ(chip.adjacency.size(), n);
        // The reference walks the same adjacency, so the discovery order must match, not just the
        // set of qubits.
        EXPECT_EQ(chip.largest_component, reference_component(chip.adjacency));
    }
}

TEST(ChipTopology, EdgesAreValidatedBeforeAnythingIsAllocated) {
    struct Case {
        Edges edges;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{{0, 1}, {2}}, "ChipTopology: a chip edge needs two physical qubits. edge_index=1, edge=(2)."},
        {{{}}, "ChipTopology: a chip edge needs two physical qubits. edge_index=0, edge=()."},
        {{{0, -1, 4}}, "ChipTopology: physical qubits are numbered from 0. edge_index=0, edge=(0,-1,4)."},
        {{{0, 8192}},
         "ChipTopology: chip tables: a 8193 x 8193 matrix exceeds the size limit of 67108864 (2^26) "
         "elements."},
        {{{2147483647, 0}},
         "ChipTopology: chip tables: a 2147483648 x 2147483648 matrix exceeds the size limit of "
         "67108864 (2^26) elements."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text<std::invalid_argument>([&] { validate_chip_edges(c.edges); }), c.message);
        // The constructor validates first and reports the same message.
        EXPECT_EQ(error_text<std::invalid_argument>([&] { ChipTopology chip(c.edges); }), c.message);
    }
    EXPECT_NO_THROW(validate_chip_edges({{0, 8191}}));
}

// Sound means every interacting logical qubit is mapped, no physical qubit is used twice, each
// interaction lands on a listed coupling, and no extra entries exist: isolated qubits add to the
// mapping but not to `used`.
bool placement_is_sound(const ChipTopology& chip, const InteractionGraph& graph,
                        const std::unordered_map<int, int>& mapping) {
    std::set<int> used;
    for (std::size_t l = 0; l < graph.size(); ++l) {
        if (graph[l].empty()) continue;
        const auto it = mapping.find(static_cast<int>(l));
        if (it == mapping.end() || !used.insert(it->second).second) return false;
        for (const int d : graph[l]) {
            const auto& around = chip.adjacency[it->second];
            if (std::find(around.begin(), around.end(), mapping.at(d)) == around.end()) return false;
        }
    }
    return mapping.size() == used.size();
}

// Each pair goes into both sets, giving the symmetric graph the search relies on.
InteractionGraph interaction_of(std::size_t n, const Edges& pairs) {
    InteractionGraph graph(n);
    for (const auto& p : pairs) {
        graph[p[0]].insert(p[1]);
        graph[p[1]].insert(p[0]);
    }
    return graph;
}

TEST(ChipTopology, SubgraphSearch) {
    const InteractionGraph triangle = interaction_of(3, {{0, 1}, {1, 2}, {0, 2}});
    // A line cannot host a triangle: physical qubits 0 and 2 both neighbour 1 but not each other.
    EXPECT_FALSE(completed({{0, 1}, {1, 2}}).find_subgraph_mapping(triangle));
    const auto on_triangle = completed({{0, 1}, {1, 2}, {2, 0}}).find_subgraph_mapping(triangle);
    ASSERT_TRUE(on_triangle);
    // Smallest-first placement maps the triangle onto itself.
    EXPECT_EQ(*on_triangle, (std::unordered_map<int, int>{{0, 0}, {1, 1}, {2, 2}}));
    const auto nothing_to_place = completed({{0, 1}}).find_subgraph_mapping(InteractionGraph(4));
    ASSERT_TRUE(nothing_to_place);
    EXPECT_TRUE(nothing_to_place->empty());

    // A 6x6 grid: random paths and small trees of logical qubits are placed soundly, and
    // the same input gives the same placement.
    Edges grid;
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) {
            if (c + 1 < 6) grid.push_back({6 * r + c, 6 * r + c + 1});
            if (r + 1 < 6) grid.push_back({6 * r + c, 6 * r + c + 6});
        }
    }
    const ChipTopology chip = completed(grid);
    std::mt19937 rng(4);
    for (int round = 0; round < 20; ++round) {
        // Each logical qubit after 0 links to a random earlier one, so the graph is a connected
        // tree of 3 to 10 qubits.
        const std::size_t n = 3 + rng() % 8;
        Edges pairs;
        for (std::size_t l = 1; l < n; ++l) {
            pairs.push_back({static_cast<int>(l), static_cast<int>(rng() % l)});
        }
        const InteractionGraph graph = interaction_of(n, pairs);
        const auto mapping = chip.find_subgraph_mapping(graph);
        if (!mapping) continue;  // a tree too bushy for the grid
        EXPECT_TRUE(placement_is_sound(chip, graph, *mapping));
        // A second search on the same input must return the same placement.
        EXPECT_EQ(chip.find_subgraph_mapping(graph), mapping);
    }

    // No placement of K5 exists on the grid (no triangles): pruning finds that fast.
    Edges k5;
    for (int a = 0; a < 5; ++a) {
        for (int b = a + 1; b < 5; ++b) k5.push_back({a, b});
    }
    // Every K5 qubit needs degree 4; interior grid qubits have that, but no two neighbours of a
    // qubit are coupled, so the third placement always fails and the search ends early.
    EXPECT_FALSE(chip.find_subgraph_mapping(interaction_of(5, k5)));
    EXPECT_LT(chip.search_steps, ChipTopology::kSubgraphSearchSteps);
    // Nor of an odd cycle (the grid is bipartite), but proving it means walking every
    // self-avoiding path: the search gives up at its step budget, on every machine alike.
    Edges odd_cycle;
    for (int l = 0; l < 11; ++l) odd_cycle.push_back({l, (l + 1) % 11});
    EXPECT_FALSE(chip.find_subgraph_mapping(interaction_of(11, odd_cycle)));
    // The count stops exactly at the budget, because take_step refuses before incrementing.
    EXPECT_EQ(chip.search_steps, ChipTopology::kSubgraphSearchSteps);
}

TEST(ChipTopology, SubgraphSearchCoversChipsOfAnySize) {
    // Physical qubits beyond 2048: the used set is sized to the chip.
    Edges line;
    // Qubits 2990 to 3000 give tables with 3001 rows; rows below 2990 are empty and fail the
    // degree check.
    for (int q = 2990; q < 3000; ++q) line.push_back({q, q + 1});
    const ChipTopology chip = completed(line);
    const InteractionGraph path = interaction_of(3, {{0, 1}, {1, 2}});
    const auto mapping = chip.find_subgraph_mapping(path);
    ASSERT_TRUE(mapping);
    EXPECT_TRUE(placement_is_sound(chip, path, *mapping));
    // Logical 0 goes to 2990, the smallest qubit with a neighbour. Logical 1 needs degree 2 and a
    // link to 2990, so it goes to 2991.
    EXPECT_EQ(mapping->at(1), 2991);
}

}  // namespace
}  // namespace Zezira3
