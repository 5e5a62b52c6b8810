#pragma once

// The coupling graph of the target chip, built from the caller's edge list: its
// physical qubits, adjacency lists, all-pairs hop distances and largest connected
// component, and a bounded search that places a logical interaction graph onto it.
//
// Physical qubits are numbered from 0. Only the first two numbers of an edge are read
// anywhere; an edge needs both, neither may be negative, and the largest number n - 1
// must leave the n x n distance table within the size limit (validate_chip_edges).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace Zezira3 {

// Entry l: the logical qubits that share a two-qubit gate with logical qubit l (empty:
// l takes no part).
using InteractionGraph = std::vector<std::set<int>>;

// Throws std::invalid_argument, before anything is allocated, for an edge with fewer
// than two numbers ("ChipTopology: a chip edge needs two physical qubits. edge_index={},
// edge=({})."), a negative number among its first two ("ChipTopology: physical qubits
// are numbered from 0. edge_index={}, edge=({}).") or a largest number whose n x n
// tables pass the size limit (the size limit's message, naming "ChipTopology: chip
// tables").
void validate_chip_edges(const std::vector<std::vector<int>>& edges);

class ChipTopology {
public:
    // Distance between qubits that cannot reach each other.
    static constexpr int kUnreachable = 2147483647;
    // Steps (placement attempts and candidates looked at) a subgraph search may take
    // before it gives up: about two milliseconds of search on a current machine, counted
    // rather than timed so that a fixed input gets the same answer on every machine and
    // under any load.
    static constexpr std::uint64_t kSubgraphSearchSteps = 400000;

    ChipTopology() = default;
    // Copies the edges and collects the first two numbers of each into
    // `physical_qubits`; the other tables stay empty. Validates as validate_chip_edges.
    explicit ChipTopology(const std::vector<std::vector<int>>& chip_edges);

    // The three tables below; each needs a non-empty `physical_qubits` and is called in
    // this order by the parameter record.
    // distances[i][j]: hops on a shortest path, 0 on the diagonal, kUnreachable when
    // none; one row and column per number 0 .. n - 1 (n = largest number + 1).
    void compute_distances();
    // One neighbour list per number 0 .. n - 1; each edge (a, b) in order appends b to
    // a's list and a to b's (a coupling listed twice gives repeated neighbours).
    void build_adjacency();
    // The first component (by smallest starting qubit) with the most qubits, in
    // depth-first discovery order following the adjacency order. Numbers in no edge are
    // components of one qubit.
    void find_largest_component();

    // An injective placement of every logical qubit that has neighbours onto physical
    // qubits such that interacting logical qubits land on coupled physical qubits, or
    // nothing when none exists or the search used up kSubgraphSearchSteps (search_steps
    // then equals it). Logical
    // qubits are placed in increasing order, each on the smallest physical qubit that
    // works, so the same input always gives the same placement. Needs `adjacency`.
    // Writes `search_steps`; searches on one topology must not run concurrently.
    std::optional<std::unordered_map<int, int>> find_subgraph_mapping(
        const InteractionGraph& graph) const;

    std::vector<std::vector<int>> adjacency;
    std::set<int> physical_qubits;
    std::vector<std::vector<int>> edges;
    std::vector<std::vector<int>> distances;
    std::vector<std::size_t> largest_component;
    // Steps taken by the current (or last) subgraph search.
    mutable std::uint64_t search_steps = 0;

private:
    // Rows of the tables: largest physical qubit + 1 (0 without qubits).
    std::size_t table_size() const;
};

}  // namespace Zezira3
