/*
 * Chooses a placement of the circuit's logical qubits onto physical qubits that minimises an
 * error-weighted cost. make_usage_profile counts one-qubit gates, measurements and two-qubit gates
 * per unordered pair. run grows candidate regions of n connected chip qubits from seeds:
 * error-table pairs in ascending error, then single qubits in ascending readout plus one-qubit
 * error. Placement then assigns each region depth-first, cheapest slot first, up to a per-region
 * cap. Every complete mapping is scored by _mapping_cost, and all sorts break ties by index with
 * non-finite values last, so the result does not depend on hash-table order.
 */
#include "Transpiler/Layout/NoiseAwareLayout.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <tuple>

namespace Zezira3 {

namespace {

// Serves as the cost of impossible pairs and as the starting best; run compares with strict <, so
// a cost of infinity or NaN is never accepted.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Ascending by value with every non-finite value after the finite ones (they would
// break a strict weak ordering: NaN compares false with everything), then by index.
bool value_then_index_less(double va, int a, double vb, int b) {
    // E.g. (NaN, 3) against (0.5, 7): only the second is finite, so it sorts first. (0.2, 5)
    // against (0.2, 2) tie on value, and index 2 wins. Two non-finite values are ordered by index
    // alone.
    const bool fa = std::isfinite(va);
    const bool fb = std::isfinite(vb);
    if (fa != fb) return fa;
    if (fa && va != vb) return va < vb;
    return a < b;
}

// The depth-first placement of one region.
class Placement {
public:
    // m_used is indexed like m_physical. Each pair count is filed under both of its qubits, so
    // either end can find the other once it is placed.
    Placement(const NoiseAwareLayout& layout, const ChipErrorModel& errors,
              const CircuitUsageProfile& profile, std::vector<int> logical_order,
              std::vector<int> physical_order, std::uint64_t max_mappings)
        : m_layout(layout),
          m_errors(errors),
          m_profile(profile),
          m_logical(std::move(logical_order)),
          m_physical(std::move(physical_order)),
          m_max(max_mappings),
          m_used(m_physical.size(), 0),
          m_mean_pair(errors.mean_two_qubit_error()) {
        for (const auto& [pair, count] : profile.pair_gate_counts) {
            m_pairs_of[pair.first].push_back({pair.second, count});
            m_pairs_of[pair.second].push_back({pair.first, count});
        }
    }

    std::vector<std::unordered_map<int, int>> run() {
        place_next(0);
        return std::move(m_found);
    }

private:
    struct Partner {
        int other;
        std::uint64_t count;
    };

    double placement_cost(int l, int p) const {
        double cost = 0;
        if (const auto it = m_profile.single_qubit_gate_counts.find(l);
            it != m_profile.single_qubit_gate_counts.end()) {
            cost += static_cast<double>(it->second) * m_errors.single_qubit_error(p);
        }
        if (const auto it = m_profile.measure_counts.find(l); it != m_profile.measure_counts.end()) {
            cost += static_cast<double>(it->second) * m_errors.readout_error(p);
        }
        // In ascending order of the pair keys, as a scan of the pair table would go.
        if (const auto it = m_pairs_of.find(l); it != m_pairs_of.end()) {
            for (const Partner& partner : it->second) {
                // A partner not yet placed adds nothing now, so each pair is charged once, when
                // the later of its two qubits is placed.
                const auto placed = m_mapping.find(partner.other);
                if (placed == m_mapping.end()) continue;
                cost += static_cast<double>(partner.count) *
                        m_layout._pair_cost(p, placed->second, m_mean_pair);
            }
        }
        return cost;
    }

    // Logical qubits are placed in m_logical order. For each, the free slots are priced, sorted
    // cheapest first and tried in turn, so the first complete mapping is the greedy one and later
    // ones are its backtracking alternatives. Both m_found checks stop the whole search once m_max
    // mappings exist; with m_max 0 nothing is recorded.
    void place_next(std::size_t position) {
        if (m_found.size() >= m_max) return;
        if (position == m_logical.size()) {
            m_found.push_back(m_mapping);
            return;
        }
        const int l = m_logical[position];
        // slot indexes m_physical and m_used; the physical qubit itself is the sort's tie-breaker.
        std::vector<std::tuple<double, int, std::size_t>> candidates;
        for (std::size_t i = 0; i < m_physical.size(); ++i) {
            if (!m_used[i]) candidates.emplace_back(placement_cost(l, m_physical[i]), m_physical[i], i);
        }
        std::sort(candidates.begin(), candidates.end(), [](const auto& x, const auto& y) {
            return value_then_index_less(std::get<0>(x), std::get<1>(x), std::get<0>(y),
                                         std::get<1>(y));
        });
        for (const auto& [cost, p, slot] : candidates) {
            if (m_found.size() >= m_max) return;
            // Setting the mapping and the used flag, then undoing both after the recursion, gives
            // every sibling candidate the same partial state.
            m_mapping[l] = p;
            m_used[slot] = 1;
            place_next(position + 1);
            m_used[slot] = 0;
            m_mapping.erase(l);
        }
    }

    const NoiseAwareLayout& m_layout;
    const ChipErrorModel& m_errors;
    const CircuitUsageProfile& m_profile;
    std::vector<int> m_logical;
    std::vector<int> m_physical;
    std::uint64_t m_max;
    std::vector<char> m_used;
    double m_mean_pair;
    // Per logical qubit, its partners in ascending pair-key order.
    std::map<int, std::vector<Partner>> m_pairs_of;
    std::unordered_map<int, int> m_mapping;
    std::vector<std::unordered_map<int, int>> m_found;
};

}  // namespace

// Measurements count each target qubit. Other gates count only when they have one or two qubits,
// and gates of any other width add neither counts nor qubits.
CircuitUsageProfile make_usage_profile(const std::vector<QGate>& gates) {
    CircuitUsageProfile profile;
    for (const QGate& gate : gates) {
        if (gate.gate_type() == GateType::Measure) {
            for (const std::size_t q : gate.target_qubits()) {
                ++profile.measure_counts[static_cast<int>(q)];
                profile.logical_qubits.insert(static_cast<int>(q));
            }
            continue;
        }
        const std::vector<std::size_t> qubits = gate.qubits();
        if (qubits.size() == 1) {
            ++profile.single_qubit_gate_counts[static_cast<int>(qubits[0])];
            profile.logical_qubits.insert(static_cast<int>(qubits[0]));
        } else if (qubits.size() == 2) {
            const auto a = static_cast<int>(qubits[0]);
            const auto b = static_cast<int>(qubits[1]);
            // The smaller qubit goes first, so CNOT(1,0) and CZ(0,1) add to the same pair {0,1}.
            ++profile.pair_gate_counts[{std::min(a, b), std::max(a, b)}];
            profile.logical_qubits.insert(a);
            profile.logical_qubits.insert(b);
        }
    }
    return profile;
}

// Only the address of param is kept, so param must outlive this object.
NoiseAwareLayout::NoiseAwareLayout(const TranspilationParameter& param,
                                   NoiseAwareLayoutOptions options)
    : m_param(&param), m_options(options), m_distances(param.chip_topology.distances) {}

// Ranks physical qubits by readout plus one-qubit error, e.g. 0.02 + 0.001 on qubit 3 comes before
// 0.01 + 0.02 on qubit 1.
bool NoiseAwareLayout::_qubit_less(int a, int b) const {
    const ChipErrorModel& e = m_param->error_model;
    return value_then_index_less(e.readout_error(a) + e.single_qubit_error(a), a,
                                 e.readout_error(b) + e.single_qubit_error(b), b);
}

// Adds the coupling error to anchor, so among a qubit's neighbours the one with the better link
// and lower own error is enqueued first.
bool NoiseAwareLayout::_neighbour_less(int anchor, int a, int b) const {
    const ChipErrorModel& e = m_param->error_model;
    const auto quality = [&](int q) {
        return e.readout_error(q) + e.single_qubit_error(q) + e.two_qubit_error(anchor, q);
    };
    return value_then_index_less(quality(a), a, quality(b), b);
}

// Grows breadth-first from the seeds until n qubits are taken; each popped qubit enqueues its
// unvisited neighbours best first.
void NoiseAwareLayout::_grow_region(const std::vector<int>& seeds, std::size_t n,
                                    std::vector<std::vector<int>>& regions) const {
    const ChipTopology& chip = m_param->chip_topology;
    std::set<int> visited;
    std::deque<int> queue;
    std::vector<int> region;
    for (const int seed : seeds) {
        // A seed from the error table may name a qubit the chip does not have.
        if (chip.physical_qubits.count(seed) == 0) continue;
        if (visited.insert(seed).second) queue.push_back(seed);
    }
    while (!queue.empty() && region.size() < n) {
        const int q = queue.front();
        queue.pop_front();
        region.push_back(q);
        // An index outside the adjacency table still joins the region but contributes no
        // neighbours.
        if (q < 0 || static_cast<std::size_t>(q) >= chip.adjacency.size()) continue;
        std::vector<int> neighbours = chip.adjacency[q];
        std::sort(neighbours.begin(), neighbours.end(),
                  [this, q](int a, int b) { return _neighbour_less(q, a, b); });
        for (const int next : neighbours) {
            if (visited.insert(next).second) queue.push_back(next);
        }
    }
    // A region is dropped when it stays short of n qubits because its connected part is too small,
    // when the max_regions cap is reached, or when its qubit set repeats an earlier region's. A
    // kept region stays in breadth-first order.
    if (region.size() != n || regions.size() >= m_options.max_regions) return;
    std::vector<int> members = region;
    std::sort(members.begin(), members.end());
    for (const std::vector<int>& other : regions) {
        std::vector<int> sorted = other;
        std::sort(sorted.begin(), sorted.end());
        if (sorted == members) return;
    }
    regions.push_back(std::move(region));
}

std::vector<std::vector<int>> NoiseAwareLayout::_candidate_regions(std::size_t n) const {
    std::vector<std::vector<int>> regions;
    const ChipErrorModel& e = m_param->error_model;
    // Copying into a vector and sorting with a full tie-break makes the seed order independent of
    // the hash table, e.g. (1,2) at 0.01 is tried before (0,1) at 0.05.
    std::vector<std::pair<std::pair<int, int>, double>> pairs(e.two_qubit_errors.begin(),
                                                              e.two_qubit_errors.end());
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& x, const auto& y) {
        const bool fx = std::isfinite(x.second);
        const bool fy = std::isfinite(y.second);
        if (fx != fy) return fx;
        if (fx && x.second != y.second) return x.second < y.second;
        return x.first < y.first;
    });
    for (const auto& [pair, error] : pairs) {
        if (regions.size() >= m_options.max_regions) break;
        _grow_region({pair.first, pair.second}, n, regions);
    }
    // Single-qubit seeds come after the pair seeds, so regions still appear when the pair table is
    // empty or yields too few distinct regions.
    std::vector<int> singles(m_param->chip_topology.physical_qubits.begin(),
                             m_param->chip_topology.physical_qubits.end());
    std::sort(singles.begin(), singles.end(), [this](int a, int b) { return _qubit_less(a, b); });
    for (const int q : singles) {
        if (regions.size() >= m_options.max_regions) break;
        _grow_region({q}, n, regions);
    }
    return regions;
}

// Puts the heaviest logical qubit first: each one-qubit gate or measurement adds 1 and each pair
// gate adds 2. E.g. CNOT(0,1), H(0), measure(2) weigh 3, 2 and 1, giving the order 0, 1, 2; ties
// keep the order of logical_qubits.
std::vector<int> NoiseAwareLayout::_logical_order(const CircuitUsageProfile& profile) const {
    std::map<int, std::uint64_t> weight;
    for (const int q : profile.logical_qubits) weight[q] = 0;
    for (const auto& [q, count] : profile.single_qubit_gate_counts) weight[q] += count;
    for (const auto& [q, count] : profile.measure_counts) weight[q] += count;
    for (const auto& [pair, count] : profile.pair_gate_counts) {
        weight[pair.first] += 2 * count;
        weight[pair.second] += 2 * count;
    }
    std::vector<int> order(profile.logical_qubits.begin(), profile.logical_qubits.end());
    std::stable_sort(order.begin(), order.end(),
                     [&weight](int a, int b) { return weight[a] > weight[b]; });
    return order;
}

// Sorting the region's physical qubits cheapest first means that when placement costs tie, the
// better qubit is tried first.
std::vector<std::unordered_map<int, int>> NoiseAwareLayout::_region_mappings(
    const CircuitUsageProfile& profile, const std::vector<int>& region) const {
    std::vector<int> physical = region;
    std::sort(physical.begin(), physical.end(), [this](int a, int b) { return _qubit_less(a, b); });
    return Placement(*this, m_param->error_model, profile, _logical_order(profile),
                     std::move(physical), m_options.max_mappings_per_region)
        .run();
}

// Out-of-range qubits and unreachable pairs cost +infinity, and adjacent pairs cost their coupling
// error. Farther pairs cost (d - 1) * distance_weight + nonadjacent_penalty + the mean pair error,
// e.g. d = 3 gives 2 * distance_weight + penalty + mean.
double NoiseAwareLayout::_pair_cost(int p, int r, double mean_pair_error) const {
    const auto n = static_cast<int>(m_distances.size());
    if (p < 0 || r < 0 || p >= n || r >= n) return kInfinity;
    const auto& row = m_distances[static_cast<std::size_t>(p)];
    if (static_cast<std::size_t>(r) >= row.size()) return kInfinity;
    const int d = row[static_cast<std::size_t>(r)];
    if (d == 1) return m_param->error_model.two_qubit_error(p, r);
    if (d == ChipTopology::kUnreachable) return kInfinity;
    return (d - 1) * m_options.distance_weight + m_options.nonadjacent_penalty + mean_pair_error;
}

// Every profile qubit must be in mapping, since at() throws std::out_of_range otherwise; run
// checks the size before calling.
double NoiseAwareLayout::_mapping_cost(const CircuitUsageProfile& profile,
                                       const std::unordered_map<int, int>& mapping) const {
    const ChipErrorModel& e = m_param->error_model;
    const double mean_pair = e.mean_two_qubit_error();
    double cost = 0;
    for (const auto& [q, count] : profile.single_qubit_gate_counts) {
        cost += static_cast<double>(count) * e.single_qubit_error(mapping.at(q));
    }
    for (const auto& [q, count] : profile.measure_counts) {
        cost += static_cast<double>(count) * e.readout_error(mapping.at(q));
    }
    for (const auto& [pair, count] : profile.pair_gate_counts) {
        cost += static_cast<double>(count) *
                _pair_cost(mapping.at(pair.first), mapping.at(pair.second), mean_pair);
    }
    return cost;
}

// Returns empty when the profile has no qubits, when no region of n connected qubits exists, or
// when every mapping costs infinity or NaN. Strict < keeps the first of equal-cost mappings, in
// region order and then in search order.
std::unordered_map<int, int> NoiseAwareLayout::run(const DAGQCircuit& dag) const {
    const CircuitUsageProfile profile = make_usage_profile(dag.gates());
    const std::size_t n = profile.logical_qubits.size();
    if (n == 0) return {};
    std::unordered_map<int, int> best;
    double best_cost = kInfinity;
    for (const std::vector<int>& region : _candidate_regions(n)) {
        for (std::unordered_map<int, int>& mapping : _region_mappings(profile, region)) {
            // Skips any mapping that does not cover all n logical qubits, which _mapping_cost
            // requires.
            if (mapping.size() != n) continue;
            const double cost = _mapping_cost(profile, mapping);
            if (cost < best_cost) {
                best_cost = cost;
                best = std::move(mapping);
            }
        }
    }
    return best;
}

// Forwards to run; LayoutPass and the tests call the search through this function.
std::unordered_map<int, int> noise_aware_layout(const NoiseAwareLayout& layout,
                                                const DAGQCircuit& dag) {
    return layout.run(dag);
}

}  // namespace Zezira3
