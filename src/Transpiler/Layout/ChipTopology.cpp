/*
 * Builds a chip's coupling tables from its edge list and searches for placements of a logical
 * interaction graph on it. Edge lists are validated first, so every later index into a table sized
 * largest qubit + 1 is in range. compute_distances and build_adjacency each derive neighbour lists
 * from the first two numbers of every edge. find_largest_component walks `adjacency`, and
 * find_subgraph_mapping runs a backtracking SubgraphSearch over `adjacency`, with a step counter
 * shared through ChipTopology::search_steps that caps its work.
 */
#include "Transpiler/Layout/ChipTopology.h"

#include "Utils/SizeLimit.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace Zezira3 {

// largest starts at -1, so an empty list gives n = 0. The largest number plus one sets the side of
// the square tables that check_dense_size vets before any table exists.
void validate_chip_edges(const std::vector<std::vector<int>>& edges) {
    std::int64_t largest = -1;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const std::vector<int>& edge = edges[i];
        if (edge.size() < 2) {
            throw std::invalid_argument(
                fmt::format("ChipTopology: a chip edge needs two physical qubits. edge_index={}, "
                            "edge=({}).",
                            i, fmt::join(edge, ",")));
        }
        if (edge[0] < 0 || edge[1] < 0) {
            throw std::invalid_argument(
                fmt::format("ChipTopology: physical qubits are numbered from 0. edge_index={}, "
                            "edge=({}).",
                            i, fmt::join(edge, ",")));
        }
        // Only the first two numbers of each edge count; a third or later number is neither
        // checked nor used.
        largest = std::max<std::int64_t>({largest, edge[0], edge[1]});
    }
    // In 64 bits, a largest number of 2147483647 becomes 2147483648 without overflowing int.
    const auto n = static_cast<std::uint64_t>(largest + 1);
    check_dense_size(n, n, "ChipTopology: chip tables");
}

ChipTopology::ChipTopology(const std::vector<std::vector<int>>& chip_edges) {
    validate_chip_edges(chip_edges);
    // The edges are kept as given, extra numbers included; physical_qubits collects only the first
    // two of each.
    edges = chip_edges;
    for (const std::vector<int>& edge : edges) {
        physical_qubits.insert(edge[0]);
        physical_qubits.insert(edge[1]);
    }
}

std::size_t ChipTopology::table_size() const {
    // The side follows the largest number, not the count of qubits: {0, 1, 3, 4, 5} gives 6 rows,
    // and the gap at 2 gets a row.
    return physical_qubits.empty() ? 0 : static_cast<std::size_t>(*physical_qubits.rbegin()) + 1;
}

void ChipTopology::compute_distances() {
    const std::size_t n = table_size();
    // Unit weights: a breadth-first search from every source gives the table Dijkstra
    // over the weight matrix would, in O(n (n + edges)) and without the matrix.
    std::vector<std::vector<int>> neighbours(n);
    for (const std::vector<int>& edge : edges) {
        neighbours[static_cast<std::size_t>(edge[0])].push_back(edge[1]);
        neighbours[static_cast<std::size_t>(edge[1])].push_back(edge[0]);
    }
    // Rows for numbers in no edge stay kUnreachable everywhere except their own diagonal.
    distances.assign(n, std::vector<int>(n, kUnreachable));
    std::vector<int> frontier;
    for (std::size_t s = 0; s < n; ++s) {
        std::vector<int>& dist = distances[s];
        dist[s] = 0;
        frontier.assign(1, static_cast<int>(s));
        for (std::size_t head = 0; head < frontier.size(); ++head) {
            const auto u = static_cast<std::size_t>(frontier[head]);
            for (const int v : neighbours[u]) {
                int& to = dist[static_cast<std::size_t>(v)];
                // kUnreachable doubles as the unvisited mark; the source is set to 0 beforehand,
                // so a self-loop or a repeated edge never re-enters it.
                if (to == kUnreachable) {
                    to = dist[u] + 1;
                    frontier.push_back(v);
                }
            }
        }
    }
}

void ChipTopology::build_adjacency() {
    // assign clears any earlier lists, so calling this again does not append duplicates.
    adjacency.assign(table_size(), {});
    for (const std::vector<int>& edge : edges) {
        adjacency[static_cast<std::size_t>(edge[0])].push_back(edge[1]);
        adjacency[static_cast<std::size_t>(edge[1])].push_back(edge[0]);
    }
}

void ChipTopology::find_largest_component() {
    const std::size_t n = adjacency.size();
    std::vector<char> visited(n, 0);
    std::vector<std::size_t> component;
    // Depth first with an explicit stack of (qubit, next neighbour to look at): the
    // discovery order of the recursive walk, without its depth limit.
    std::vector<std::pair<std::size_t, std::size_t>> stack;
    // Cleared first, so a rerun starts fresh instead of comparing against an older result.
    largest_component.clear();
    for (std::size_t start = 0; start < n; ++start) {
        if (visited[start]) continue;
        component.clear();
        visited[start] = 1;
        component.push_back(start);
        stack.assign(1, {start, 0});
        while (!stack.empty()) {
            // `next` is advanced through this reference before emplace_back, which may reallocate
            // the stack; the bindings are taken afresh on every iteration.
            auto& [qubit, next] = stack.back();
            const std::vector<int>& around = adjacency[qubit];
            if (next == around.size()) {
                stack.pop_back();
                continue;
            }
            const auto neighbour = static_cast<std::size_t>(around[next++]);
            if (!visited[neighbour]) {
                visited[neighbour] = 1;
                component.push_back(neighbour);
                stack.emplace_back(neighbour, 0);
            }
        }
        // A strict comparison keeps the earliest component among equal sizes: with {0, 1} and {2,
        // 3}, {0, 1} wins.
        if (component.size() > largest_component.size()) largest_component = component;
    }
}

namespace {

// Backtracking placement of logical qubits onto unused physical qubits. Each step checks
// candidates against neighbours already placed and prunes by degree, and every call and every
// candidate costs one step from a budget shared with the caller's counter.
class SubgraphSearch {
public:
    SubgraphSearch(const InteractionGraph& graph, const std::vector<std::vector<int>>& adjacency,
                   std::uint64_t& steps)
        : m_graph(graph),
          m_adjacency(adjacency),
          m_placed(graph.size(), -1),
          m_used(adjacency.size(), 0),
          m_steps(steps) {
        // Only logical qubits with neighbours are placed, in increasing number; isolated ones
        // never appear in the mapping.
        for (std::size_t l = 0; l < graph.size(); ++l) {
            if (!graph[l].empty()) m_order.push_back(static_cast<int>(l));
        }
    }

    std::optional<std::unordered_map<int, int>> run() {
        // With nothing to place, place(0) succeeds at once and the mapping is empty.
        if (!place(0)) return std::nullopt;
        std::unordered_map<int, int> mapping;
        for (const int l : m_order) mapping[l] = m_placed[static_cast<std::size_t>(l)];
        return mapping;
    }

private:
    // False once the budget is used up (the count then stays at the budget).
    bool take_step() {
        // m_steps refers to ChipTopology::search_steps, so the caller sees how much of the budget
        // was used.
        if (m_steps >= ChipTopology::kSubgraphSearchSteps) return false;
        ++m_steps;
        return true;
    }

    // Logical qubits are placed in increasing order, so the one at `depth` in m_order
    // is the smallest unplaced one. Every call and every candidate looked at is one step.
    bool place(std::size_t depth) {
        if (!take_step()) return false;
        // The step is taken before this check, so reaching a full placement also costs one step.
        if (depth == m_order.size()) return true;
        const int c = m_order[depth];
        // Candidates are tried in increasing physical number, so the first placement found is
        // always the same for the same input.
        for (std::size_t p = 0; p < m_adjacency.size(); ++p) {
            if (!take_step()) return false;
            if (m_used[p] || !fits(c, p)) continue;
            m_placed[static_cast<std::size_t>(c)] = static_cast<int>(p);
            m_used[p] = 1;
            if (place(depth + 1)) return true;
            // Undoing before the next candidate keeps m_placed and m_used describing only the
            // current path.
            m_placed[static_cast<std::size_t>(c)] = -1;
            m_used[p] = 0;
        }
        return false;
    }

    bool fits(int c, std::size_t p) const {
        const std::set<int>& neighbours = m_graph[static_cast<std::size_t>(c)];
        const std::vector<int>& around = m_adjacency[p];
        // Degree pruning: a physical qubit with fewer neighbours than c's degree cannot host c.
        if (neighbours.empty() || around.size() < neighbours.size()) return false;
        // Neighbours not yet placed read as -1 and are skipped; that link is checked when they are
        // placed, from their own neighbour set.
        for (const int d : neighbours) {
            const int physical = placed(d);
            if (physical >= 0 && std::find(around.begin(), around.end(), physical) == around.end()) {
                return false;
            }
        }
        return true;
    }

    int placed(int logical) const {
        // A neighbour number outside the graph counts as unplaced.
        if (logical < 0 || static_cast<std::size_t>(logical) >= m_placed.size()) return -1;
        return m_placed[static_cast<std::size_t>(logical)];
    }

    const InteractionGraph& m_graph;
    const std::vector<std::vector<int>>& m_adjacency;
    std::vector<int> m_order;
    std::vector<int> m_placed;
    // Sized to the chip: every candidate has a slot.
    std::vector<char> m_used;
    std::uint64_t& m_steps;
};

}  // namespace

std::optional<std::unordered_map<int, int>> ChipTopology::find_subgraph_mapping(
    const InteractionGraph& graph) const {
    // Reset so the count covers this search only; the member is mutable so that this const method
    // can write it.
    search_steps = 0;
    return SubgraphSearch(graph, adjacency, search_steps).run();
}

}  // namespace Zezira3
