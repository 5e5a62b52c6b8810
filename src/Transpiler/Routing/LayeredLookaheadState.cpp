/*
 * Tracks the unexecuted two-qubit gates of a routing problem as a dependency graph and keeps its
 * first lookahead_depth layers, where each gate's layer is one more than that of its deepest
 * unexecuted predecessor. The constructor builds the edges and layers. refresh_layers then turns
 * every layered gate into an entry that holds its current physical qubits and their distance;
 * entries are indexed per physical qubit and their distances summed per layer. After that,
 * mark_executed patches layers and entries incrementally, apply_swap re-prices only the entries on
 * the swapped qubits, and swap_changes and swap_score predict a swap's cost change without
 * changing state.
 */
#include "Transpiler/Routing/LayeredLookaheadState.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace Zezira3 {

namespace {

std::int32_t physical_of(const LayeredLookaheadState::Layout& layout, std::uint64_t logical) {
    return layout.at(static_cast<std::size_t>(logical));
}

std::int32_t distance_between(const LayeredLookaheadState::DistanceMatrix& distance,
                              std::int32_t a, std::int32_t b) {
    return distance.at(static_cast<std::size_t>(a)).at(static_cast<std::size_t>(b));
}

// The sorted, duplicate-free union of the entry lists of two physical qubits, in `both`.
void entries_on_pair(const std::vector<std::vector<std::size_t>>& lists, std::int32_t a,
                     std::int32_t b, std::vector<std::size_t>& both) {
    const auto& first = lists.at(static_cast<std::size_t>(a));
    const auto& second = lists.at(static_cast<std::size_t>(b));
    both.assign(first.begin(), first.end());
    both.insert(both.end(), second.begin(), second.end());
    // Sorting and unique drop an entry listed on both a and b, so the caller handles it once.
    std::sort(both.begin(), both.end());
    both.erase(std::unique(both.begin(), both.end()), both.end());
}

}  // namespace

LayeredLookaheadState::LayeredLookaheadState(std::vector<LookaheadGate> gates,
                                             std::uint64_t lookahead_depth)
    : m_gates(std::move(gates)), m_lookahead_depth(lookahead_depth) {
    const std::size_t count = m_gates.size();
    m_index_of.reserve(count);
    for (std::size_t p = 0; p < count; ++p) {
        // Maps each gate_index to its position; a repeated gate_index throws
        // std::invalid_argument, since mark_executed looks gates up by it.
        if (!m_index_of.emplace(m_gates[p].gate_index, p).second) {
            throw std::invalid_argument("LayeredLookaheadState: duplicate gate_index");
        }
    }
    m_successors.assign(count, {});
    m_predecessors.assign(count, {});
    m_remaining_predecessors.assign(count, 0);
    m_executed.assign(count, 0);
    m_layer_of.assign(count, -1);
    m_queued.assign(count, 0);

    // last_on holds, per logical qubit, the position of the latest gate seen on it, so each gate
    // depends on the previous gate on each of its qubits and every edge runs from a lower position
    // to a higher one.
    std::unordered_map<std::uint64_t, std::size_t> last_on;
    const auto add_edge = [this](std::size_t from, std::size_t to) {
        m_successors[from].push_back(to);
        m_predecessors[to].push_back(from);
        ++m_remaining_predecessors[to];
    };
    for (std::size_t t = 0; t < count; ++t) {
        const auto last_a = last_on.find(m_gates[t].qubit_a);
        const auto last_b = last_on.find(m_gates[t].qubit_b);
        const bool has_a = last_a != last_on.end();
        const bool has_b = last_b != last_on.end();
        // A gate whose two qubits were last touched by the same gate, such as a second CNOT on one
        // pair, gets a single edge, so m_remaining_predecessors counts distinct predecessors.
        if (has_a && has_b && last_a->second == last_b->second) {
            add_edge(last_a->second, t);
        } else {
            if (has_a) add_edge(last_a->second, t);
            if (has_b) add_edge(last_b->second, t);
        }
        last_on[m_gates[t].qubit_a] = t;
        last_on[m_gates[t].qubit_b] = t;
    }
    // Positions are in dependency order, so each predecessor's layer is already set when a gate's
    // own layer is computed.
    for (std::size_t p = 0; p < count; ++p) m_layer_of[p] = _layer_number(p);
    _rebuild_layers();
}

// Executed gates get -1 and ready gates 0; any other gate gets one more than its deepest
// unexecuted predecessor, capped at m_lookahead_depth, which means beyond the window. Example:
// with depth 3, predecessors in layers 0 and 2 give 3, outside the kept layers 0 to 2.
std::int32_t LayeredLookaheadState::_layer_number(std::size_t position) const {
    if (m_executed[position]) return -1;
    if (m_remaining_predecessors[position] == 0) return 0;
    std::int64_t deepest = -1;
    for (const std::size_t p : m_predecessors[position]) {
        if (!m_executed[p]) deepest = std::max<std::int64_t>(deepest, m_layer_of[p]);
    }
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(m_lookahead_depth), deepest + 1));
}

// Peels layers from a copy of the predecessor counts, leaving the state untouched: a layer takes
// every unexecuted, untaken gate whose count is zero and then releases its successors, so a gate
// never shares a layer with its successor. Ids come out in position order, and peeling stops after
// m_lookahead_depth layers or when no gate is ready.
void LayeredLookaheadState::_rebuild_layers() {
    m_layers.clear();
    std::vector<std::uint64_t> remaining = m_remaining_predecessors;
    std::vector<std::uint8_t> taken(m_gates.size(), 0);
    for (std::uint64_t layer = 0; layer < m_lookahead_depth; ++layer) {
        std::vector<std::size_t> collected;
        for (std::size_t p = 0; p < m_gates.size(); ++p) {
            if (!taken[p] && !m_executed[p] && remaining[p] == 0) collected.push_back(p);
        }
        if (collected.empty()) break;
        std::vector<std::uint64_t> ids;
        ids.reserve(collected.size());
        for (const std::size_t p : collected) {
            taken[p] = 1;
            ids.push_back(m_gates[p].gate_index);
        }
        for (const std::size_t p : collected) {
            for (const std::size_t s : m_successors[p]) {
                if (remaining[s] > 0) --remaining[s];
            }
        }
        m_layers.push_back(std::move(ids));
    }
}

// Discards every entry and rebuilds the entries from m_layers under the given layout;
// m_all_changed tells the next take_changed_qubits call that every qubit changed. Before the first
// call, mark_executed recomputes m_layers whole instead of patching it.
void LayeredLookaheadState::refresh_layers(const Layout& layout, const DistanceMatrix& distance) {
    m_entries.clear();
    m_entry_position.clear();
    m_entries_on_qubit.clear();
    m_changed_qubits.clear();
    // distance.size() serves as the number of physical qubits, bounding the per-qubit lists and
    // change flags.
    m_changed_flag.assign(distance.size(), 0);
    m_all_changed = true;
    m_layer_cost.clear();
    m_entry_of.assign(m_gates.size(), kNoEntry);
    if (!m_layers.empty()) {
        m_entries_on_qubit.assign(distance.size(), {});
        m_layer_cost.assign(m_layers.size(), 0.0);
        for (std::size_t layer = 0; layer < m_layers.size(); ++layer) {
            for (const std::uint64_t id : m_layers[layer]) {
                _add_entry(m_index_of.at(id), layer, layout, distance);
            }
        }
    }
    m_entries_ready = true;
}

// Lists an entry on each of its physical qubits, once when they are equal; a qubit outside the
// lists is skipped.
void LayeredLookaheadState::_list_entry(std::size_t entry) {
    const LookaheadEntry& e = m_entries[entry];
    const auto in_list = [this](std::int32_t q) {
        return q >= 0 && static_cast<std::size_t>(q) < m_entries_on_qubit.size();
    };
    if (in_list(e.physical_a)) {
        m_entries_on_qubit[e.physical_a].push_back(entry);
        _note_changed(e.physical_a);
    }
    if (e.physical_b != e.physical_a && in_list(e.physical_b)) {
        m_entries_on_qubit[e.physical_b].push_back(entry);
        _note_changed(e.physical_b);
    }
}

// Must run while the entry still holds the qubits it was listed under, which is why apply_swap and
// _remove_entry call it before changing the entry.
void LayeredLookaheadState::_unlist_entry(std::size_t entry) {
    const LookaheadEntry& e = m_entries[entry];
    const auto drop = [this, entry](std::int32_t q) {
        if (q < 0 || static_cast<std::size_t>(q) >= m_entries_on_qubit.size()) return;
        auto& list = m_entries_on_qubit[q];
        const auto found = std::find(list.begin(), list.end(), entry);
        if (found != list.end()) list.erase(found);
        _note_changed(q);
    };
    drop(e.physical_a);
    if (e.physical_b != e.physical_a) drop(e.physical_b);
}

// Appends an entry for the gate at `position`, records its number in m_entry_of and adds its
// distance to its layer's cost, growing m_layer_cost for a new layer.
void LayeredLookaheadState::_add_entry(std::size_t position, std::uint64_t layer,
                                       const Layout& layout, const DistanceMatrix& distance) {
    const LookaheadGate& gate = m_gates[position];
    LookaheadEntry entry{gate.gate_index, layer, physical_of(layout, gate.qubit_a),
                         physical_of(layout, gate.qubit_b), 0};
    entry.distance = distance_between(distance, entry.physical_a, entry.physical_b);
    m_entries.push_back(entry);
    m_entry_position.push_back(position);
    const std::size_t number = m_entries.size() - 1;
    if (m_entry_of.size() < m_gates.size()) m_entry_of.assign(m_gates.size(), kNoEntry);
    m_entry_of[position] = number;
    if (m_layer_cost.size() < layer + 1) m_layer_cost.resize(layer + 1, 0.0);
    m_layer_cost[layer] += entry.distance;
    _list_entry(number);
}

// Removes by moving the last entry into the freed slot, so entry numbers stay dense; the moved
// entry is renumbered in m_entry_of and in its qubit lists. Example: with 5 entries, removing
// number 1 moves entry 4 into slot 1 and rewrites 4 as 1 in its lists. A gate without an entry is
// ignored.
void LayeredLookaheadState::_remove_entry(std::size_t position) {
    if (position >= m_entry_of.size() || m_entry_of[position] == kNoEntry) return;
    const std::size_t number = m_entry_of[position];
    _unlist_entry(number);
    const LookaheadEntry& removed = m_entries[number];
    if (removed.layer < m_layer_cost.size()) m_layer_cost[removed.layer] -= removed.distance;
    const std::size_t last = m_entries.size() - 1;
    if (number != last) {
        m_entries[number] = m_entries[last];
        m_entry_position[number] = m_entry_position[last];
        m_entry_of[m_entry_position[number]] = number;
        const auto renumber = [this, last, number](std::int32_t q) {
            if (q < 0 || static_cast<std::size_t>(q) >= m_entries_on_qubit.size()) return;
            auto& list = m_entries_on_qubit[q];
            std::replace(list.begin(), list.end(), last, number);
        };
        renumber(m_entries[number].physical_a);
        if (m_entries[number].physical_b != m_entries[number].physical_a) {
            renumber(m_entries[number].physical_b);
        }
    }
    m_entries.pop_back();
    m_entry_position.pop_back();
    m_entry_of[position] = kNoEntry;
}

void LayeredLookaheadState::mark_executed(std::uint64_t gate_index, const Layout& layout,
                                          const DistanceMatrix& distance) {
    // An unknown or already executed gate_index throws std::invalid_argument.
    const auto found = m_index_of.find(gate_index);
    if (found == m_index_of.end()) {
        throw std::invalid_argument("LayeredLookaheadState::mark_executed: unknown gate_index");
    }
    const std::size_t p = found->second;
    if (m_executed[p]) {
        throw std::invalid_argument(
            "LayeredLookaheadState::mark_executed: gate already executed");
    }
    m_executed[p] = 1;
    const std::int32_t old_layer = m_layer_of[p];
    m_layer_of[p] = -1;
    for (const std::size_t s : m_successors[p]) {
        if (m_remaining_predecessors[s] > 0) --m_remaining_predecessors[s];
    }
    // The executed gate's own change is pushed after propagation, because _propagate_layer_numbers
    // starts by clearing m_changes.
    _propagate_layer_numbers(p);
    m_changes.push_back({p, old_layer, -1});
    // Once entries exist, layers and entries are patched from the recorded changes; before that,
    // the layers are recomputed whole and the changes dropped.
    if (m_entries_ready) {
        _apply_layer_changes(layout, distance);
    } else {
        _rebuild_layers();
        m_changes.clear();
    }
}

// Recomputes layer numbers forward from `position` with a min-heap of positions. Since edges run
// from lower to higher positions, popping the smallest first means every predecessor of a popped
// gate is already final, so each gate is queued and recomputed once. Its successors are queued
// only when its number changed, and each change is recorded in m_changes.
void LayeredLookaheadState::_propagate_layer_numbers(std::size_t position) {
    // The queued flags and the heap live across calls so that a call costs only what
    // it reaches; the flags it set are cleared before it returns.
    std::vector<std::size_t>& heap = m_heap;
    std::vector<std::size_t>& reached = m_reached;
    heap.clear();
    reached.clear();
    const auto enqueue_successors = [&](std::size_t of) {
        for (const std::size_t s : m_successors[of]) {
            if (!m_queued[s]) {
                m_queued[s] = 1;
                reached.push_back(s);
                heap.push_back(s);
                std::push_heap(heap.begin(), heap.end(), std::greater<>());
            }
        }
    };
    m_changes.clear();
    enqueue_successors(position);
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), std::greater<>());
        const std::size_t q = heap.back();
        heap.pop_back();
        if (m_executed[q]) continue;
        const std::int32_t number = _layer_number(q);
        if (number != m_layer_of[q]) {
            m_changes.push_back({q, m_layer_of[q], number});
            m_layer_of[q] = number;
            enqueue_successors(q);
        }
    }
    for (const std::size_t q : reached) m_queued[q] = 0;
}

// Moves each changed gate's id from its old layer list to its new one and updates its entry
// alongside; -1 and numbers at or beyond the depth mean no layer. Touched layers are re-sorted by
// gate_index and trailing empty layers are dropped.
void LayeredLookaheadState::_apply_layer_changes(const Layout& layout,
                                                 const DistanceMatrix& distance) {
    const auto depth = static_cast<std::int64_t>(m_lookahead_depth);
    std::vector<std::uint8_t>& touched = m_touched;
    touched.clear();
    const auto touch = [&touched](std::size_t layer) {
        if (touched.size() <= layer) touched.resize(layer + 1, 0);
        touched[layer] = 1;
    };
    for (const LayerChange& change : m_changes) {
        const std::uint64_t id = m_gates[change.position].gate_index;
        if (change.old_layer >= 0 && change.old_layer < depth) {
            const auto old_layer = static_cast<std::size_t>(change.old_layer);
            if (old_layer < m_layers.size()) {
                auto& list = m_layers[old_layer];
                list.erase(std::remove(list.begin(), list.end(), id), list.end());
                touch(old_layer);
            }
            if (m_entries_ready) _remove_entry(change.position);
        }
        if (change.new_layer >= 0 && change.new_layer < depth) {
            const auto new_layer = static_cast<std::size_t>(change.new_layer);
            // A gate can enter a layer that m_layers does not have yet, so the list grows to reach
            // it.
            if (m_layers.size() <= new_layer) m_layers.resize(new_layer + 1);
            m_layers[new_layer].push_back(id);
            touch(new_layer);
            if (m_entries_ready) _add_entry(change.position, new_layer, layout, distance);
        }
    }
    for (std::size_t layer = 0; layer < touched.size() && layer < m_layers.size(); ++layer) {
        if (touched[layer]) std::sort(m_layers[layer].begin(), m_layers[layer].end());
    }
    while (!m_layers.empty() && m_layers.back().empty()) m_layers.pop_back();
    m_changes.clear();
}

// Re-prices only the entries on physical qubits a and b, reading their new qubits from `layout`,
// which must already hold the swap. The entries are copied to m_pair_scratch first because
// unlisting and relisting edit the very lists being walked.
void LayeredLookaheadState::apply_swap(std::int32_t a, std::int32_t b, const Layout& layout,
                                       const DistanceMatrix& distance) {
    if (!m_entries_ready || m_entries.empty()) return;
    entries_on_pair(m_entries_on_qubit, a, b, m_pair_scratch);
    for (const std::size_t number : m_pair_scratch) {
        LookaheadEntry& entry = m_entries[number];
        const LookaheadGate& gate = m_gates[m_entry_position[number]];
        _unlist_entry(number);
        const std::int32_t old_distance = entry.distance;
        entry.physical_a = physical_of(layout, gate.qubit_a);
        entry.physical_b = physical_of(layout, gate.qubit_b);
        entry.distance = distance_between(distance, entry.physical_a, entry.physical_b);
        m_layer_cost.at(entry.layer) +=
            static_cast<double>(std::int64_t{entry.distance} - std::int64_t{old_distance});
        _list_entry(number);
    }
}

// Predicts how the layer 0 and layer 1 distance sums would change if a and b were swapped:
// `layout` is the one before the swap, and `swapped` exchanges a and b in each mapped qubit.
// Example: an entry at distance 3 whose qubits would end at distance 1 adds -2. Deeper layers add
// nothing, but an entry beyond m_layer_cost throws std::out_of_range.
LayeredLookaheadState::SwapChanges LayeredLookaheadState::swap_changes(
    std::int32_t a, std::int32_t b, const Layout& layout, const DistanceMatrix& distance) const {
    SwapChanges changes;
    const auto swapped = [a, b](std::int32_t q) { return q == a ? b : (q == b ? a : q); };
    const auto add = [&](std::size_t number) {
        const LookaheadEntry& entry = m_entries[number];
        const LookaheadGate& gate = m_gates[m_entry_position[number]];
        const std::int32_t p1 = swapped(physical_of(layout, gate.qubit_a));
        const std::int32_t p2 = swapped(physical_of(layout, gate.qubit_b));
        const std::int64_t delta =
            std::int64_t{distance_between(distance, p1, p2)} - std::int64_t{entry.distance};
        if (entry.layer == 0) {
            changes.layer0 += delta;
        } else if (entry.layer == 1) {
            changes.layer1 += delta;
        } else if (entry.layer >= m_layer_cost.size()) {
            throw std::out_of_range("LayeredLookaheadState::swap_score: entry outside the layers");
        }
    };
    const auto& on_a = m_entries_on_qubit.at(static_cast<std::size_t>(a));
    const auto& on_b = m_entries_on_qubit.at(static_cast<std::size_t>(b));
    for (const std::size_t number : on_a) add(number);
    // An entry is listed on each of its two physical qubits: one on a as well was added.
    for (const std::size_t number : on_b) {
        const LookaheadEntry& entry = m_entries[number];
        if (entry.physical_a != a && entry.physical_b != a) add(number);
    }
    return changes;
}

// Takes layer 0's cost when any layer exists, and layer 1's only when there are at least two
// layers; the weight is 0.5 over the number of physical qubits, for example 0.025 for 20.
LayeredLookaheadState::ScoreBase LayeredLookaheadState::score_base(const DistanceMatrix& distance) const {
    ScoreBase base;
    if (!m_layers.empty()) base.layer0 = m_layer_cost.at(0);
    if (m_layers.size() >= 2 && !distance.empty()) {
        base.second_layer = true;
        base.layer1 = m_layer_cost.at(1);
        base.weight = 0.5 / static_cast<double>(distance.size());
    }
    return base;
}

// The flag keeps each qubit in m_changed_qubits at most once between takes.
void LayeredLookaheadState::_note_changed(std::int32_t q) {
    if (!m_changed_flag[q]) {
        m_changed_flag[q] = 1;
        m_changed_qubits.push_back(q);
    }
}

// Hands the changed physical qubits to `out`, clears their flags and returns, once, whether
// refresh_layers ran since the last take. The swap lets the caller's buffer be reused for the next
// round.
bool LayeredLookaheadState::take_changed_qubits(std::vector<std::int32_t>& out) {
    out.clear();
    std::swap(out, m_changed_qubits);
    for (const std::int32_t q : out) m_changed_flag[q] = 0;
    const bool all = m_all_changed;
    m_all_changed = false;
    return all;
}

// Combines the current layer costs with the predicted changes through score, using the larger
// decay of the two qubits.
double LayeredLookaheadState::swap_score(std::int32_t a, std::int32_t b, const Layout& layout,
                                         const DistanceMatrix& distance,
                                         const std::vector<double>& decay) const {
    const SwapChanges changes = swap_changes(a, b, layout, distance);
    return score(score_base(distance), changes,
                 std::max(decay.at(static_cast<std::size_t>(a)), decay.at(static_cast<std::size_t>(b))));
}

}  // namespace Zezira3
