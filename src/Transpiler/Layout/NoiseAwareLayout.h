#pragma once

// The "fidelity" initial layout: places a circuit on a well-calibrated connected region
// of the chip. Candidate regions grow breadth-first from the best-calibrated pairs and
// then single qubits; in each region a depth-first placement enumerates complete
// mappings (cheapest candidates first); the cheapest mapping overall wins, the first
// found among equals.
//
// Costs: a one-qubit gate costs the qubit's single-qubit error, a measurement its
// readout error, a two-qubit gate on coupled qubits the pair's error; on qubits d > 1
// steps apart (d - 1) * distance_weight + nonadjacent_penalty + the mean pair error;
// on qubits that cannot reach each other, +infinity (such a mapping is never taken).
// Missing errors take the table's mean. Sums over per-qubit counts run in ascending
// qubit order, and qubits whose error sums are not finite sort after all others.

#include "Transpiler/Dag/DAGQCircuit.h"
#include "Transpiler/TranspilationParameter.h"

#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Zezira3 {

struct NoiseAwareLayoutOptions {
    std::uint64_t max_regions = 32;
    std::uint64_t max_mappings_per_region = 256;
    double distance_weight = 1.0;
    double nonadjacent_penalty = 1000.0;
};

// What the search knows of the circuit: gate counts per qubit and per pair (key
// (smaller, larger)), and every qubit counted.
struct CircuitUsageProfile {
    std::map<int, std::uint64_t> single_qubit_gate_counts;
    std::map<int, std::uint64_t> measure_counts;
    std::map<std::pair<int, int>, std::uint64_t> pair_gate_counts;
    std::set<int> logical_qubits;
};

// Counted from the gates in order: Measure targets as measurements, other gates on one
// qubit as one-qubit gates, gates on two qubits as pairs; the rest is ignored.
CircuitUsageProfile make_usage_profile(const std::vector<QGate>& gates);

class NoiseAwareLayout {
public:
    // Reads the chip topology and error model of `param`, which must outlive the object.
    NoiseAwareLayout(const TranspilationParameter& param, NoiseAwareLayoutOptions options);

    // The cheapest mapping (logical -> physical) found, or empty.
    std::unordered_map<int, int> run(const DAGQCircuit& dag) const;

    // ---- The steps, public for tests ----------------------------------------------

    // Regions of `n` distinct physical qubits, in collection order (each in growth order).
    std::vector<std::vector<int>> _candidate_regions(std::size_t n) const;
    // Complete mappings of the profile's qubits onto `region`, in enumeration order.
    std::vector<std::unordered_map<int, int>> _region_mappings(
        const CircuitUsageProfile& profile, const std::vector<int>& region) const;
    double _mapping_cost(const CircuitUsageProfile& profile,
                         const std::unordered_map<int, int>& mapping) const;
    // The cost of one two-qubit interaction on physical p and r.
    double _pair_cost(int p, int r, double mean_pair_error) const;
    // The profile's qubits, heaviest first (ties by ascending qubit).
    std::vector<int> _logical_order(const CircuitUsageProfile& profile) const;

private:
    bool _qubit_less(int a, int b) const;
    bool _neighbour_less(int anchor, int a, int b) const;
    void _grow_region(const std::vector<int>& seeds, std::size_t n,
                      std::vector<std::vector<int>>& regions) const;

    const TranspilationParameter* m_param;
    NoiseAwareLayoutOptions m_options;
    std::vector<std::vector<int>> m_distances;
};

// The mapping of noise_aware_layout on `dag` (empty when nothing was found).
std::unordered_map<int, int> noise_aware_layout(const NoiseAwareLayout& layout,
                                                const DAGQCircuit& dag);

}  // namespace Zezira3
