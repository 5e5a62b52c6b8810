#pragma once

// The bookkeeping behind "light_sabre" routing: the dependency graph of the two-qubit
// gates of one barrier-free segment, each gate's layer (0 = front), the gates of the
// first `lookahead_depth` layers in per-layer lists, and for each of those gates its
// physical distance under the current layout. A candidate SWAP is scored from the gates
// on its two qubits only; executing a gate or applying a SWAP updates the state in place.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Zezira3 {

// One two-qubit gate given to the state: the caller's id (unique within one state) and
// the gate's two logical qubits.
struct LookaheadGate {
    std::uint64_t gate_index;
    std::uint64_t qubit_a;
    std::uint64_t qubit_b;
};

// A gate standing in a layer list: where its qubits were and how far apart, under the
// layout at the time it was last computed.
struct LookaheadEntry {
    std::uint64_t gate_index;
    std::uint64_t layer;
    std::int32_t physical_a;
    std::int32_t physical_b;
    std::int32_t distance;
};

// A layer number that changed: gate position, old and new layer (-1 = executed).
struct LayerChange {
    std::uint64_t position;
    std::int32_t old_layer;
    std::int32_t new_layer;
};

// Layouts are indexed by logical qubit and hold physical qubits; the distance matrix and
// the decay vector are indexed by physical qubit. Every access to them is bounds-checked
// (std::out_of_range), so inconsistent inputs fail instead of reading past the end.
class LayeredLookaheadState {
public:
    using Layout = std::vector<std::int32_t>;
    using DistanceMatrix = std::vector<std::vector<std::int32_t>>;

    // Builds the dependency graph and the layer lists; entries come with refresh_layers.
    // A gate_index given twice: std::invalid_argument
    // "LayeredLookaheadState: duplicate gate_index".
    LayeredLookaheadState(std::vector<LookaheadGate> gates, std::uint64_t lookahead_depth);

    // Rebuilds every entry and layer cost from the layer lists under `layout`.
    void refresh_layers(const Layout& layout, const DistanceMatrix& distance);

    // Records that the gate was emitted and moves its successors up. Unknown id:
    // std::invalid_argument "LayeredLookaheadState::mark_executed: unknown gate_index";
    // a second call for one gate: "LayeredLookaheadState::mark_executed: gate already
    // executed". A failed call leaves the state unchanged.
    void mark_executed(std::uint64_t gate_index, const Layout& layout,
                       const DistanceMatrix& distance);

    // To be called after `layout` has exchanged the logical qubits on physical a and b:
    // recomputes the entries on either qubit.
    void apply_swap(std::int32_t a, std::int32_t b, const Layout& layout,
                    const DistanceMatrix& distance);

    // The score of swapping physical a and b (lower is better), the state unchanged:
    // (front-layer distance sum + 0.5 / rows(distance) * second-layer sum) after the swap,
    // times max(decay[a], decay[b]).
    double swap_score(std::int32_t a, std::int32_t b, const Layout& layout,
                      const DistanceMatrix& distance, const std::vector<double>& decay) const;

    // swap_score in two steps, for callers that keep the first step's result while the
    // entries on a and b stay as they are (see take_changed_qubits): the changes of the
    // first two layer sums (distances after the swap less the stored ones, over the
    // entries on a or b), then the score from them. swap_score(a, b, ...) ==
    // score(score_base(distance), swap_changes(a, b, ...), max(decay[a], decay[b])).
    struct SwapChanges {
        std::int64_t layer0 = 0;
        std::int64_t layer1 = 0;
    };
    SwapChanges swap_changes(std::int32_t a, std::int32_t b, const Layout& layout,
                             const DistanceMatrix& distance) const;
    struct ScoreBase {
        double layer0 = 0;  // 0 without layer lists
        double layer1 = 0;
        double weight = 0;  // 0.5 / rows(distance)
        bool second_layer = false;
    };
    ScoreBase score_base(const DistanceMatrix& distance) const;
    // The layer-sum changes are sums of integer distances, so adding them to the layer
    // sums at once gives the same doubles as adding them entry by entry to a copy.
    static double score(const ScoreBase& base, const SwapChanges& changes, double decay) {
        double result = base.layer0 + static_cast<double>(changes.layer0);
        if (base.second_layer) result += base.weight * (base.layer1 + static_cast<double>(changes.layer1));
        return result * decay;
    }
    // Moves into `out` the physical qubits whose entries were added, removed or
    // recomputed since the last call (each once); true when every qubit counts as
    // changed (after refresh_layers). swap_changes(a, b) changes only when a or b is
    // among them, as long as every change of the layout goes through apply_swap.
    bool take_changed_qubits(std::vector<std::int32_t>& out);

    // Read access for the routing core and for tests.
    const std::vector<std::vector<std::uint64_t>>& layers() const { return m_layers; }
    const std::vector<LookaheadEntry>& entries() const { return m_entries; }
    const std::vector<std::vector<std::size_t>>& entries_on_qubit() const {
        return m_entries_on_qubit;
    }
    const std::vector<double>& layer_cost() const { return m_layer_cost; }
    // -1 executed, else 0 .. lookahead_depth (lookahead_depth: beyond the window).
    std::int32_t layer_of_position(std::size_t position) const { return m_layer_of.at(position); }
    const std::vector<LayerChange>& changes() const { return m_changes; }
    bool entries_ready() const { return m_entries_ready; }

private:
    std::int32_t _layer_number(std::size_t position) const;
    void _rebuild_layers();
    void _propagate_layer_numbers(std::size_t position);
    void _apply_layer_changes(const Layout& layout, const DistanceMatrix& distance);
    void _add_entry(std::size_t position, std::uint64_t layer, const Layout& layout,
                    const DistanceMatrix& distance);
    void _remove_entry(std::size_t position);
    void _list_entry(std::size_t entry);
    void _unlist_entry(std::size_t entry);
    void _note_changed(std::int32_t q);

    std::vector<LookaheadGate> m_gates;
    std::unordered_map<std::uint64_t, std::size_t> m_index_of;
    std::vector<std::vector<std::size_t>> m_successors;
    std::vector<std::vector<std::size_t>> m_predecessors;
    std::vector<std::uint64_t> m_remaining_predecessors;
    std::vector<std::uint8_t> m_executed;
    std::vector<std::int32_t> m_layer_of;
    std::vector<std::vector<std::uint64_t>> m_layers;
    std::vector<LookaheadEntry> m_entries;
    std::vector<std::size_t> m_entry_position;  // the gate position of each entry
    std::vector<std::vector<std::size_t>> m_entries_on_qubit;
    std::vector<double> m_layer_cost;
    // The entry number of each gate position (kNoEntry: none).
    static constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);
    std::vector<std::size_t> m_entry_of;
    std::uint64_t m_lookahead_depth;
    std::vector<LayerChange> m_changes;
    bool m_entries_ready = false;
    // Scratch space kept between calls (m_queued is all 0 between calls).
    std::vector<std::uint8_t> m_queued;
    std::vector<std::size_t> m_heap;
    std::vector<std::size_t> m_reached;
    std::vector<std::uint8_t> m_touched;
    std::vector<std::size_t> m_pair_scratch;
    std::vector<std::int32_t> m_changed_qubits;
    std::vector<std::uint8_t> m_changed_flag;
    bool m_all_changed = true;
};

}  // namespace Zezira3
