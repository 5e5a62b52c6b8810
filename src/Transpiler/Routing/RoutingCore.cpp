/*
 * Routes a circuit onto a chip's coupling graph and turns the result into gates.
 * take_routing_inputs checks the initial mapping, maps each gate's qubits to dense indices and
 * lists barrier, one-qubit and two-qubit positions. Trial routes the segments between barriers:
 * per-qubit queues feed a front of gates whose qubits are both free, a front gate runs once its
 * qubits are coupled, and otherwise a SWAP is chosen by the method's score. A trial records only
 * steps (input position or SWAP, plus physical qubits), which make_gates later builds into QGates.
 * DecaySchedule, escape_swaps, shortest_path and uniform_index serve the SWAP search.
 */
#include "Transpiler/Routing/RoutingCore.h"

#include "Transpiler/Routing/LayeredLookaheadState.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <queue>
#include <stdexcept>
#include <utility>

namespace Zezira3 {
namespace {

constexpr int kUnreachable = ChipTopology::kUnreachable;
constexpr const char* kDisconnected =
    "RoutingPass: front-layer qubits are disconnected in the chip topology.";

enum class Method { Basic, Lookahead, Decay, LightSabre };

// "default" selects Basic. Any unknown word throws, which is all check_routing_method uses this
// for.
Method parse_method(const std::string& word) {
    if (word == "default" || word == "basic") return Method::Basic;
    if (word == "lookahead") return Method::Lookahead;
    if (word == "decay") return Method::Decay;
    if (word == "light_sabre") return Method::LightSabre;
    throw std::invalid_argument("RoutingPass: unsupported routing method: " + word);
}

// qubit_y is the logical qubit whose arrival completed the gate, qubit_x its partner.
// gate_position is the gate's input position.
struct FrontGate {
    int qubit_x;
    int qubit_y;
    int gate_position;
};

// Logical qubits are numbered densely inside a trial: the used qubits first (by their
// index in RoutingInputs::used_qubits), then the other mapping keys, then the spare
// labels given out at the start. `label` keeps each one's own number for the mapping.
class Trial {
public:
    // Used qubits take numbers 0 .. used-1, so RoutingInputs::gate_qubits indexes m_layout
    // directly. Other mapping keys follow in ascending order, then spare labels for chip qubits
    // still without a logical qubit. mapping.at throws for a used qubit without an entry.
    Trial(const RoutingInputs& inputs, const std::unordered_map<int, int>& mapping,
          std::mt19937_64& engine)
        : m_in(inputs),
          m_d(inputs.chip.distances),
          m_adjacency(inputs.chip.adjacency),
          m_method(parse_method(inputs.method)),
          m_engine(engine) {
        const std::size_t used = inputs.used_qubits.size();
        m_physical_count = m_d.size();
        m_physical_to_logical.assign(m_physical_count, -1);

        // Used qubits, then the other keys in ascending order.
        m_label.reserve(used + mapping.size());
        m_layout.reserve(used + mapping.size());
        for (std::size_t i = 0; i < used; ++i) {
            const int label = static_cast<int>(inputs.used_qubits[i]);
            m_label.push_back(label);
            m_layout.push_back(mapping.at(label));
        }
        std::vector<std::pair<int, int>> others;
        for (const auto& [key, physical] : mapping) {
            // binary_search requires used_qubits in ascending order, as collect_used_qubits
            // returns them.
            if (key < 0 || !std::binary_search(inputs.used_qubits.begin(),
                                               inputs.used_qubits.end(),
                                               static_cast<std::size_t>(key))) {
                others.emplace_back(key, physical);
            }
        }
        std::sort(others.begin(), others.end());
        for (const auto& [key, physical] : others) {
            m_label.push_back(key);
            m_layout.push_back(physical);
        }
        // A layout value outside the chip stays in m_layout but gets no reverse entry.
        for (std::size_t l = 0; l < m_layout.size(); ++l) {
            const int p = m_layout[l];
            if (p >= 0 && static_cast<std::size_t>(p) < m_physical_count) {
                m_physical_to_logical[p] = static_cast<int>(l);
            }
        }
        // Every physical qubit of the chip gets a label: the spare labels in ascending
        // order, never a number that already names a logical qubit.
        std::size_t next_spare = 0;
        for (const int p : inputs.chip.physical_qubits) {
            if (static_cast<std::size_t>(p) < m_physical_count && m_physical_to_logical[p] != -1) {
                continue;
            }
            // Same failure and message as take_routing_inputs gives when spare labels run short.
            if (next_spare == inputs.spare_labels.size()) {
                throw std::runtime_error(
                    fmt::format("RoutingPass: no spare label left for physical qubit {}.", p));
            }
            m_label.push_back(inputs.spare_labels[next_spare++]);
            m_layout.push_back(p);
            if (static_cast<std::size_t>(p) < m_physical_count) {
                m_physical_to_logical[p] = static_cast<int>(m_layout.size() - 1);
            }
        }

        const std::uint64_t n = used;
        // With 3 used qubits, LightSabre allows 30 SWAPs without an executed gate before escape;
        // the other methods allow max(4, 6) = 6 before release.
        m_stall_limit = m_method == Method::LightSabre ? 10 * n : std::max<std::uint64_t>(4, 2 * n);
        // Sized to the last listed physical qubit plus one, so decay[p] can be read for every
        // listed qubit. Basic passes -0.001 as the second argument, the other methods 0.001.
        m_decay.emplace(m_method == Method::LightSabre, m_method == Method::Basic ? -0.001 : 0.001,
                        inputs.chip.physical_qubits.empty()
                            ? 0
                            : static_cast<std::size_t>(*inputs.chip.physical_qubits.rbegin()) + 1);

        // Queue and waiting tables cover every logical number, spares included. Per-gate tables
        // are indexed by input position.
        const std::size_t logical = m_layout.size();
        m_queues.assign(logical, {});
        m_queue_head.assign(logical, 0);
        m_waiting.assign(logical, {});
        m_arrivals.assign(inputs.gates.size(), 0);
        m_attached_begin.assign(inputs.gates.size(), 0);
        m_attached_end.assign(inputs.gates.size(), 0);
        m_one_qubit_pending.assign(inputs.gates.size(), 0);
        m_counts_two_qubit.assign(inputs.gates.size(), 0);
        for (const std::size_t p : inputs.two_qubit_positions) {
            m_counts_two_qubit[p] = counts_as_two_qubit_gate(inputs.gates[p]) ? 1 : 0;
        }
        for (const std::size_t p : inputs.one_qubit_positions) m_one_qubit_pending[p] = 1;
        m_partner_of.assign(m_physical_count, -1);
        // One bit per physical qubit in 64-bit words: 70 qubits need 2 words.
        m_front_bits.assign((m_physical_count + 63) / 64, 0);
        m_front_logical_bits.assign((logical + 63) / 64, 0);
        if (m_method == Method::LightSabre) prepare_change_cache();
        if (m_method == Method::Lookahead || m_method == Method::Decay) {
            m_extended_partners.assign(m_physical_count, {});
        }
    }

    RoutedTrial run() {
        m_result.steps.reserve(m_in.gates.size() + m_in.gates.size() / 2);
        std::size_t start = 0;
        // Each barrier is emitted after the gates before it are routed, so its qubits are read
        // from the layout reached there.
        for (const std::size_t barrier : m_in.barrier_positions) {
            route_segment(start, barrier);
            emit_barrier(barrier);
            start = barrier + 1;
        }
        route_segment(start, m_in.gates.size());

        // The final mapping uses each logical qubit's own label and skips entries that hold -1.
        for (std::size_t l = 0; l < m_layout.size(); ++l) {
            if (m_layout[l] != -1) m_result.mapping[m_label[l]] = m_layout[l];
        }
        return std::move(m_result);
    }

private:
    int distance(int a, int b) const { return m_d[a][b]; }
    int front_distance(const FrontGate& g) const {
        return distance(m_layout[g.qubit_y], m_layout[g.qubit_x]);
    }

    // ------------------------------------------------------------------ emission
    // Only what the gate will be made from is recorded (make_routed_gates makes them):
    // most trials of a call are thrown away.
    int physical_of_qubit(std::size_t qubit) const {
        const auto& used = m_in.used_qubits;
        // Converts an original qubit number into its dense index, which is exact only when the
        // qubit is in used_qubits.
        const auto found = std::lower_bound(used.begin(), used.end(), qubit);
        return m_layout[static_cast<std::size_t>(found - used.begin())];
    }

    void emit_relabelled(std::size_t position) {
        const auto [q0, q1] = m_in.gate_qubits[position];
        // Records the physical qubits at emission time; b is -1 for a one-qubit gate.
        m_result.steps.push_back({static_cast<std::int64_t>(position), m_layout[q0], q1 == -1 ? -1 : m_layout[q1]});
        if (m_counts_two_qubit[position]) ++m_result.two_qubit_gates;
    }

    void emit_swap(int a, int b) {
        m_result.steps.push_back({RoutedStep::kSwap, a, b});
        ++m_result.two_qubit_gates;
    }

    void emit_barrier(std::size_t position) {
        std::vector<int> kept;
        for (const std::size_t q : m_in.gates[position].qubits()) {
            const int p = physical_of_qubit(q);
            if (p != -1) kept.push_back(p);
        }
        // For a barrier, a holds the index of its qubit list in barrier_qubits, not a physical
        // qubit.
        m_result.steps.push_back({static_cast<std::int64_t>(position),
                                  static_cast<int>(m_result.barrier_qubits.size()), -1});
        m_result.barrier_qubits.push_back(std::move(kept));
    }

    // ------------------------------------------------------------------ layout
    void swap_layout(int a, int b) {
        // .at throws std::out_of_range for a physical qubit outside the table. A qubit with no
        // logical qubit is refused as well.
        const int la = m_physical_to_logical.at(a);
        const int lb = m_physical_to_logical.at(b);
        if (la == -1 || lb == -1) throw std::out_of_range("RoutingPass: physical qubit without a label");
        // The layout changes first because apply_swap expects the updated layout. front_after_swap
        // needs only the physical partners.
        std::swap(m_layout[la], m_layout[lb]);
        std::swap(m_physical_to_logical[a], m_physical_to_logical[b]);
        if (m_lookahead) m_lookahead->apply_swap(a, b, m_layout, m_d);
        front_after_swap(a, b);
    }

    // ------------------------------------------------------------------ front
    // The front's physical qubits, their partners and the sum of the front's distances
    // are kept up to date as gates join and leave the front and as SWAPs move qubits,
    // instead of being rebuilt for every SWAP step.
    static void set_bit(std::vector<std::uint64_t>& bits, int i) { bits[i >> 6] |= std::uint64_t{1} << (i & 63); }
    static void clear_bit(std::vector<std::uint64_t>& bits, int i) { bits[i >> 6] &= ~(std::uint64_t{1} << (i & 63)); }

    template <typename Visit>
    static void for_each_bit(const std::vector<std::uint64_t>& bits, Visit&& visit) {
        for (std::size_t w = 0; w < bits.size(); ++w) {
            // word &= word - 1 clears the lowest set bit, so bits come out in ascending order:
            // 0b1010 visits 1, then 3.
            for (std::uint64_t word = bits[w]; word != 0; word &= word - 1) {
                visit(static_cast<int>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(word))));
            }
        }
    }

    // Keeps m_front_sum equal to the sum of front distances. A pair at distance 1 can run, so the
    // next execution pass is enabled.
    void pair_up(int a, int b) {
        m_partner_of[a] = b;
        m_partner_of[b] = a;
        set_bit(m_front_bits, a);
        set_bit(m_front_bits, b);
        const int d = distance(a, b);
        m_front_sum += d;
        if (d == 1) m_maybe_executable = true;
    }

    void unpair(int a, int b) {
        m_partner_of[a] = -1;
        m_partner_of[b] = -1;
        clear_bit(m_front_bits, a);
        clear_bit(m_front_bits, b);
        m_front_sum -= distance(a, b);
    }

    void add_front(const FrontGate& g) {
        m_front.push_back(g);
        set_bit(m_front_logical_bits, g.qubit_x);
        set_bit(m_front_logical_bits, g.qubit_y);
        // The pair is the gate's current physical qubits; remove_front must see the same layout to
        // unpair them.
        pair_up(m_layout[g.qubit_y], m_layout[g.qubit_x]);
        m_maybe_executable = true;
    }

    void remove_front(const FrontGate& g) {
        clear_bit(m_front_logical_bits, g.qubit_x);
        clear_bit(m_front_logical_bits, g.qubit_y);
        unpair(m_layout[g.qubit_y], m_layout[g.qubit_x]);
    }

    // After the qubits on physical a and b changed places.
    void front_after_swap(int a, int b) {
        // If a pairs with 5 and b is free, the pair (2,5) with a = 2, b = 3 becomes (3,5). When a
        // and b pair with each other (pb == a), only one pair is redone.
        const int pa = m_partner_of[a];
        const int pb = m_partner_of[b];
        const auto moved = [a, b](int q) { return q == a ? b : (q == b ? a : q); };
        // Both pairs are undone before either is rebuilt: pairing moved(a) first could set b's
        // partner, and undoing b's old pair afterwards would then clear it.
        if (pa != -1) unpair(a, pa);
        if (pb != -1 && pb != a) unpair(b, pb);
        if (pa != -1) pair_up(moved(a), moved(pa));
        if (pb != -1 && pb != a) pair_up(moved(b), moved(pb));
    }

    // ------------------------------------------------------------------ segments
    void route_segment(std::size_t begin, std::size_t end) {
        const auto& two = m_in.two_qubit_positions;
        // two_qubit_positions is ascending, so lower_bound yields exactly the segment's positions.
        const auto first = std::lower_bound(two.begin(), two.end(), begin);
        const auto last = std::lower_bound(two.begin(), two.end(), end);
        // The segment's qubits in ascending order: those whose queue got a gate.
        std::vector<int> touched;
        for (auto it = first; it != last; ++it) {
            const auto [q0, q1] = m_in.gate_qubits[*it];
            for (const int q : {q0, q1}) {
                // Queues are cleared at each segment's end, so an empty queue marks a qubit's
                // first gate in this segment.
                if (m_queues[q].empty()) touched.push_back(q);
            }
            // Each gate is queued on both of its qubits, each entry naming the other qubit as
            // partner.
            m_queues[q0].emplace_back(static_cast<int>(*it), q1);
            m_queues[q1].emplace_back(static_cast<int>(*it), q0);
        }
        std::sort(touched.begin(), touched.end());

        attach_one_qubit_gates(begin, end);

        if (m_method == Method::LightSabre) {
            std::vector<LookaheadGate> gates;
            gates.reserve(static_cast<std::size_t>(last - first));
            for (auto it = first; it != last; ++it) {
                const auto [q0, q1] = m_in.gate_qubits[*it];
                gates.push_back({*it, static_cast<std::uint64_t>(q0), static_cast<std::uint64_t>(q1)});
            }
            // A fresh state per segment with depth 2 and gate_index = input position, so
            // mark_executed(g.gate_position) finds the gate.
            m_lookahead = std::make_unique<LayeredLookaheadState>(std::move(gates), 2);
            m_lookahead->refresh_layers(m_layout, m_d);
        }

        m_front.clear();
        // A gate joins the front only when both of its qubits have arrived at it, so each touched
        // qubit arrives once to start.
        for (const int q : touched) arrive(q);
        while (!m_front.empty()) {
            // Each gate enters the front once its predecessors on both qubits have run, so the
            // loop ends only after every two-qubit gate of the segment has been emitted.
            if (!execute_ready_gates()) swap_step();
        }

        const auto& one = m_in.one_qubit_positions;
        // Gates still pending here come after their qubit's last two-qubit gate, or sit on a qubit
        // with none. They are emitted in position order with the final layout.
        for (auto it = std::lower_bound(one.begin(), one.end(), begin);
             it != one.end() && *it < end; ++it) {
            if (m_one_qubit_pending[*it]) {
                m_one_qubit_pending[*it] = 0;
                emit_relabelled(*it);
            }
        }
        // Reset so the next segment's empty-queue test marks its qubits afresh.
        for (const int q : touched) {
            m_queues[q].clear();
            m_queue_head[q] = 0;
        }
        m_lookahead.reset();
    }

    // Each two-qubit gate of the segment takes over the one-qubit gates waiting on its
    // first qubit, then those on its second; they are kept in one flat list per segment.
    void attach_one_qubit_gates(std::size_t begin, std::size_t end) {
        // For h(0), x(1), cx(0,1), cx's range holds h then x, and both are emitted just before cx
        // when cx runs.
        m_attached_flat.clear();
        std::vector<int> touched;
        for (std::size_t g = begin; g < end; ++g) {
            const auto [q0, q1] = m_in.gate_qubits[g];
            if (q0 == -1) continue;
            if (q1 == -1) {
                if (!m_one_qubit_pending[g]) continue;
                m_waiting[q0].push_back(g);
                touched.push_back(q0);
            } else {
                m_attached_begin[g] = m_attached_flat.size();
                for (const int q : {q0, q1}) {
                    m_attached_flat.insert(m_attached_flat.end(), m_waiting[q].begin(), m_waiting[q].end());
                    m_waiting[q].clear();
                }
                m_attached_end[g] = m_attached_flat.size();
            }
        }
        // What is still waiting trails the segment's last two-qubit gate on that qubit. It stays
        // pending for the end of route_segment.
        for (const int q : touched) m_waiting[q].clear();
    }

    // The qubit's queue head has its predecessor on this qubit done; it joins the front
    // once both its qubits have arrived.
    void arrive(int q) {
        // For gate g on (3,5): arrive(3) raises arrivals to 1. A later arrive(5) makes 2, moves
        // both heads past g and adds g to the front.
        auto& queue = m_queues[q];
        std::size_t& head = m_queue_head[q];
        if (head == queue.size()) return;
        const auto [g, partner] = queue[head];
        if (++m_arrivals[g] == 2) {
            ++head;
            ++m_queue_head[partner];
            add_front({partner, q, g});
        }
    }

    // ------------------------------------------------------------------ execution
    // Only a gate that joined the front, or whose qubits a SWAP moved onto coupled
    // qubits, can have become executable since the last pass: without one the pass
    // would find nothing and is skipped.
    bool execute_ready_gates() {
        // The flag is cleared before the pass; pair_up and add_front set it again when they create
        // a distance-1 pair.
        if (!m_maybe_executable) return false;
        m_maybe_executable = false;
        m_executed.clear();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_front.size(); ++i) {
            const FrontGate g = m_front[i];
            // Gates still apart are compacted to the front of m_front in their old order.
            if (front_distance(g) != 1) {
                m_front[kept++] = g;
                continue;
            }
            // Pending LightSabre SWAPs are emitted before the first gate that runs, because its
            // physical qubits already reflect them.
            if (!m_pending_swaps.empty()) {
                for (const auto& [a, b] : m_pending_swaps) emit_swap(a, b);
                m_pending_swaps.clear();
                m_decay->reset();
            }
            m_stall_count = 0;
            m_releases_without_progress = 0;
            if (m_lookahead) m_lookahead->mark_executed(g.gate_position, m_layout, m_d);
            // The gate's attached one-qubit gates come before it in the circuit, so they are
            // emitted first.
            for (std::size_t i = m_attached_begin[g.gate_position]; i < m_attached_end[g.gate_position]; ++i) {
                const std::size_t p = m_attached_flat[i];
                m_one_qubit_pending[p] = 0;
                emit_relabelled(p);
            }
            emit_relabelled(static_cast<std::size_t>(g.gate_position));
            m_executed.push_back(g);
        }
        if (m_executed.empty()) return false;
        m_front.resize(kept);
        // Executed gates are unpaired before any successor arrives: a successor may pair the same
        // physical qubits, and a later unpair would clear that pair.
        for (const FrontGate& g : m_executed) remove_front(g);
        for (const FrontGate& g : m_executed) {
            arrive(g.qubit_y);
            arrive(g.qubit_x);
        }
        return true;
    }

    // ------------------------------------------------------------------ SWAP step
    // Candidates: for each front qubit k in ascending order, the SWAPs of its partner p
    // with each neighbour of p, in adjacency order (a SWAP of two front qubits comes
    // twice).
    template <typename Visit>
    std::size_t for_each_candidate(Visit&& visit) const {
        // Both qubits of a front pair are visited, so a SWAP of two partners is offered once from
        // each end.
        std::size_t count = 0;
        for_each_bit(m_front_bits, [&](int k) {
            const int p = m_partner_of[k];
            const auto& around = m_adjacency[p];
            for (std::size_t slot = 0; slot < around.size(); ++slot) {
                visit(p, around[slot], slot);
                ++count;
            }
        });
        return count;
    }

    void swap_step() {
        std::pair<int, int> chosen;
        if (m_method == Method::LightSabre) {
            chosen = choose_light_sabre();
        } else {
            chosen = choose_by_score();
        }
        const auto [a, b] = chosen;

        swap_layout(a, b);
        // LightSabre only queues the SWAP, so escape can undo it without it ever being emitted.
        if (m_method == Method::LightSabre) {
            m_pending_swaps.emplace_back(a, b);
        } else {
            emit_swap(a, b);
        }
        m_decay->after_swap(a, b);

        // The count is reset whenever a gate runs, so reaching the limit means this many SWAPs in
        // a row ran no gate.
        if (++m_stall_count >= m_stall_limit) {
            if (m_method == Method::LightSabre) {
                escape();
            } else {
                release();
            }
            m_stall_count = 0;
        }
    }

    [[noreturn]] static void no_candidate() {
        throw std::runtime_error("RoutingPass: no SWAP candidate for the front layer.");
    }

    // Basic scores the change of the at most two front distances on a and b. Lookahead scores the
    // mean front distance after the SWAP plus 0.1 times the extended mean; Decay multiplies that
    // by the decay. The first strict minimum wins, so candidate order breaks ties.
    std::pair<int, int> choose_by_score() {
        std::int64_t extended_sum = 0;
        std::int64_t extended_count = 0;
        if (m_method != Method::Basic) extended_set_cost(extended_sum, extended_count);
        const auto front_count = static_cast<std::int64_t>(m_front.size());
        const DecaySchedule& decay = *m_decay;
        std::pair<int, int> best{-1, -1};
        double best_score = 0;
        const std::size_t count = for_each_candidate([&](int a, int b, std::size_t) {
            const int P = m_partner_of[a];
            const int Q = m_partner_of[b];
            double score;
            if (m_method == Method::Basic) {
                std::int64_t after = 0;
                std::int64_t before = 0;
                // If a is 3 from its partner P and b is 2 from P, then after - before = -1 before
                // weighting.
                if (P != -1) {
                    after += distance(b, P);
                    before += distance(a, P);
                }
                if (Q != -1) {
                    after += distance(a, Q);
                    before += distance(b, Q);
                }
                score = std::max(decay[a], decay[b]) * static_cast<double>(after - before);
            } else {
                std::int64_t f = m_front_sum;
                if (P != -1) f += std::int64_t{distance(b, P)} - distance(a, P);
                if (Q != -1) f += std::int64_t{distance(a, Q)} - distance(b, Q);
                const double front_term =
                    front_count > 0 ? static_cast<double>(f) / static_cast<double>(front_count)
                                    : static_cast<double>(f);
                std::int64_t e = extended_sum;
                for (const int x : m_extended_partners[a]) e += std::int64_t{distance(b, x)} - distance(a, x);
                for (const int x : m_extended_partners[b]) e += std::int64_t{distance(a, x)} - distance(b, x);
                const double extended_term =
                    extended_count > 0
                        ? static_cast<double>(e) / static_cast<double>(extended_count)
                        : static_cast<double>(e);
                score = front_term + 0.1 * extended_term;
                if (m_method == Method::Decay) score *= std::max(decay[a], decay[b]);
            }
            if (best.first == -1 || score < best_score) {
                best = {a, b};
                best_score = score;
            }
        });
        // No candidate means no front bit is set.
        if (count == 0) no_candidate();
        return best;
    }

    // Up to about 20 upcoming gates behind the front, gathered round-robin over the
    // front's logical qubits in ascending order.
    void extended_set_cost(std::int64_t& sum, std::int64_t& count) {
        // Cursors start at the queue heads, which already point past each qubit's front gate, so
        // only later gates are taken.
        for (const int q : m_extended_touched) m_extended_partners[q].clear();
        m_extended_touched.clear();
        m_active.clear();
        for_each_bit(m_front_logical_bits, [&](int q) {
            if (m_queue_head[q] < m_queues[q].size()) m_active.push_back(q);
        });
        m_cursor.assign(m_active.size(), 0);
        for (std::size_t i = 0; i < m_active.size(); ++i) m_cursor[i] = m_queue_head[m_active[i]];

        std::int64_t raw = 0;
        count = 0;
        // Takes one gate per active qubit per pass and stops after the pass that reaches 20: with
        // 8 active qubits that is 8, 16, 24, giving 24. A gate between two front qubits can be
        // taken from both queues.
        while (true) {
            bool took = false;
            for (std::size_t i = 0; i < m_active.size(); ++i) {
                const int q = m_active[i];
                if (m_cursor[i] == m_queues[q].size()) continue;
                const int partner = m_queues[q][m_cursor[i]++].second;
                const int P = m_layout[partner];
                const int Q = m_layout[q];
                m_extended_partners[P].push_back(Q);
                m_extended_partners[Q].push_back(P);
                m_extended_touched.push_back(P);
                m_extended_touched.push_back(Q);
                raw += distance(P, Q);
                ++count;
                took = true;
            }
            if (count >= 20 || !took) break;
        }
        // Half the raw sum, truncated toward zero: a raw sum of 7 gives 3.
        sum = static_cast<std::int64_t>(static_cast<double>(raw) * 0.5);
    }

    // The layer-sum changes of a SWAP depend only on the look-ahead entries on its two
    // qubits; they are kept per coupling and recomputed once the state reports that the
    // entries on either qubit changed.
    struct CachedChanges {
        // False until computed after the last invalidation that reached this slot.
        bool valid = false;
        LayeredLookaheadState::SwapChanges changes;
    };

    void invalidate_changes_on(int q) {
        if (q < 0 || static_cast<std::size_t>(q) >= m_physical_count) return;
        // Invalidates both directions: the candidates leaving q and, through m_slots_to, those
        // pointing at q.
        for (std::size_t slot = m_slot_offset[q]; slot < m_slot_offset[q + 1]; ++slot) {
            m_change_cache[slot].valid = false;
        }
        for (std::size_t i = m_slots_to_offset[q]; i < m_slots_to_offset[q + 1]; ++i) {
            m_change_cache[m_slots_to[i]].valid = false;
        }
    }

    // One cache slot per SWAP candidate (p, adjacency[p][k]), and per qubit q the
    // slots of the candidates (j, q) towards it.
    void prepare_change_cache() {
        m_slot_offset.assign(m_physical_count + 1, 0);
        for (std::size_t p = 0; p < m_physical_count; ++p) {
            // Prefix sums of adjacency sizes: sizes 2, 3, 1 give offsets 0, 2, 5, 6. Candidate (p,
            // adjacency[p][k]) owns slot offset[p] + k, the slot that for_each_candidate passes.
            m_slot_offset[p + 1] = m_slot_offset[p] + (p < m_adjacency.size() ? m_adjacency[p].size() : 0);
        }
        m_change_cache.resize(m_slot_offset[m_physical_count]);
        // The slots of the SWAPs (j, q) towards each qubit q, grouped by q.
        m_slots_to_offset.assign(m_physical_count + 1, 0);
        for (std::size_t p = 0; p < m_physical_count && p < m_adjacency.size(); ++p) {
            // Counting sort by target: counts go one place up, so after the prefix sum [q, q+1)
            // bounds the slots pointing at q.
            for (const int q : m_adjacency[p]) ++m_slots_to_offset[static_cast<std::size_t>(q) + 1];
        }
        for (std::size_t q = 0; q < m_physical_count; ++q) m_slots_to_offset[q + 1] += m_slots_to_offset[q];
        m_slots_to.resize(m_slots_to_offset[m_physical_count]);
        std::vector<std::size_t> next(m_slots_to_offset.begin(), m_slots_to_offset.end() - 1);
        for (std::size_t p = 0; p < m_physical_count && p < m_adjacency.size(); ++p) {
            for (std::size_t k = 0; k < m_adjacency[p].size(); ++k) {
                m_slots_to[next[static_cast<std::size_t>(m_adjacency[p][k])]++] = m_slot_offset[p] + k;
            }
        }
    }

    std::pair<int, int> choose_light_sabre() {
        if (!m_lookahead->entries_ready()) m_lookahead->refresh_layers(m_layout, m_d);
        // true means everything may have changed (after refresh_layers), so every cached change is
        // dropped.
        if (m_lookahead->take_changed_qubits(m_changed)) {
            for (CachedChanges& c : m_change_cache) c.valid = false;
        } else {
            for (const int q : m_changed) invalidate_changes_on(q);
        }
        const LayeredLookaheadState& state = *m_lookahead;
        const LayeredLookaheadState::ScoreBase base = state.score_base(m_d);
        const DecaySchedule& decay = *m_decay;
        double best = std::numeric_limits<double>::infinity();
        m_ties.clear();
        const std::size_t count = for_each_candidate([&](int a, int b, std::size_t slot) {
            CachedChanges& cached = m_change_cache[m_slot_offset[a] + slot];
            if (!cached.valid) {
                cached.changes = state.swap_changes(a, b, m_layout, m_d);
                cached.valid = true;
            }
            const double score =
                LayeredLookaheadState::score(base, cached.changes, std::max(decay[a], decay[b]));
            // A score more than 1e-10 below the best starts a new tie list. The first finite score
            // beats the infinite start. An infinite or NaN score fails both tests and is never
            // kept.
            if (score - best < -1e-10) {
                best = score;
                m_ties.assign(1, {a, b});
            } else if (std::abs(score - best) <= 1e-10) {
                m_ties.emplace_back(a, b);
            }
        });
        if (count == 0) no_candidate();
        if (m_ties.empty()) {
            throw std::runtime_error("RoutingPass: no SWAP candidate has a finite score.");
        }
        // Sorting makes the draw independent of visiting order. A pair offered from both ends
        // stays in the list twice.
        std::sort(m_ties.begin(), m_ties.end());
        return m_ties[uniform_index(m_engine, m_ties.size())];
    }

    // ------------------------------------------------------------------ release
    const FrontGate& closest_front_gate() const {
        // Requires a non-empty front. Equal distances go to the lower input position.
        const FrontGate* closest = &m_front.front();
        for (const FrontGate& g : m_front) {
            const int d = front_distance(g);
            const int best = front_distance(*closest);
            if (d < best || (d == best && g.gate_position < closest->gate_position)) closest = &g;
        }
        return *closest;
    }

    std::vector<int> path_of(const FrontGate& g) const {
        std::vector<int> path = shortest_path(m_d, m_layout[g.qubit_y], m_layout[g.qubit_x]);
        // Fewer than two nodes means the qubits are unreachable (empty path) or on one physical
        // qubit.
        if (path.size() < 2) throw std::runtime_error(kDisconnected);
        return path;
    }

    void apply_and_emit(int a, int b) {
        swap_layout(a, b);
        emit_swap(a, b);
    }

    // Moves the closest front gate's qubit_y one step towards its partner. When the
    // release steps since the last executed gate outnumber the chip's diameter, the
    // search is undoing its own steps: the gate is then routed all the way instead.
    void release() {
        const FrontGate closest = closest_front_gate();
        if (++m_releases_without_progress > diameter()) {
            const std::vector<int> path = path_of(closest);
            // For path [4, 7, 2, 9], SWAPs (4,7) and (7,2) bring qubit_y to 2, next to qubit_x on
            // 9.
            for (std::size_t i = 0; i + 2 < path.size(); ++i) apply_and_emit(path[i], path[i + 1]);
            m_releases_without_progress = 0;
        } else if (front_distance(closest) > 1) {
            const std::vector<int> path = path_of(closest);
            apply_and_emit(path[0], path[1]);
        }
        m_decay->reset();
        // A release SWAP can bring a pair together without setting the flag, so the next loop is
        // made to try execution.
        m_maybe_executable = true;
    }

    void escape() {
        // Undoes the queued SWAPs in reverse without emitting them, back to the layout of the last
        // executed gate or the segment start. swap_layout keeps the look-ahead state and the front
        // in step.
        for (auto it = m_pending_swaps.rbegin(); it != m_pending_swaps.rend(); ++it) {
            swap_layout(it->first, it->second);
        }
        m_pending_swaps.clear();
        m_decay->reset();

        // escape_swaps moves both ends of the closest gate's path toward its middle and emits
        // every SWAP at once.
        for (const auto& [a, b] : escape_swaps(path_of(closest_front_gate()))) apply_and_emit(a, b);

        if (m_front.empty() || front_distance(closest_front_gate()) != 1) {
            throw std::logic_error("LightSABRE escape did not make progress");
        }
        m_maybe_executable = true;
    }

    // The largest finite distance between two qubits of the chip, computed on first use.
    std::uint64_t diameter() {
        if (!m_diameter) {
            // Starts at 1, so the result is at least 1 even when no distance is finite.
            std::uint64_t largest = 1;
            for (const auto& row : m_d) {
                for (const int d : row) {
                    if (d != kUnreachable) largest = std::max<std::uint64_t>(largest, static_cast<std::uint64_t>(d));
                }
            }
            m_diameter = largest;
        }
        return *m_diameter;
    }

    const RoutingInputs& m_in;
    const std::vector<std::vector<int>>& m_d;
    const std::vector<std::vector<int>>& m_adjacency;
    Method m_method;
    std::mt19937_64& m_engine;
    std::size_t m_physical_count = 0;

    // Each dense logical number's own label, as written to the final mapping.
    std::vector<int> m_label;
    // Dense logical number to physical qubit.
    std::vector<int> m_layout;
    // Physical qubit to dense logical number, -1 if none.
    std::vector<int> m_physical_to_logical;
    std::optional<DecaySchedule> m_decay;
    std::uint64_t m_stall_count = 0;
    std::uint64_t m_stall_limit = 0;
    std::uint64_t m_releases_without_progress = 0;
    std::optional<std::uint64_t> m_diameter;
    // SWAPs applied to the layout but not yet emitted.
    std::vector<std::pair<int, int>> m_pending_swaps;

    // Per logical qubit, the segment's two-qubit gates in order as (position, partner).
    std::vector<std::vector<std::pair<int, int>>> m_queues;
    // Index of the first queued gate not yet in the front.
    std::vector<std::size_t> m_queue_head;
    std::vector<std::vector<std::size_t>> m_waiting;
    // How many of a gate's qubits have arrived at it, 0 to 2.
    std::vector<std::uint8_t> m_arrivals;
    std::vector<std::size_t> m_attached_flat;
    std::vector<std::size_t> m_attached_begin;
    std::vector<std::size_t> m_attached_end;
    std::vector<std::uint8_t> m_one_qubit_pending;
    std::vector<FrontGate> m_front;
    std::vector<FrontGate> m_executed;
    std::unique_ptr<LayeredLookaheadState> m_lookahead;

    // Per physical qubit, the physical qubit of its front partner, or -1.
    std::vector<int> m_partner_of;
    std::vector<std::uint64_t> m_front_bits;
    std::vector<std::uint64_t> m_front_logical_bits;
    std::int64_t m_front_sum = 0;
    bool m_maybe_executable = false;
    std::vector<std::size_t> m_slot_offset;
    std::vector<CachedChanges> m_change_cache;
    std::vector<std::size_t> m_slots_to_offset;
    std::vector<std::size_t> m_slots_to;
    // Filled by take_changed_qubits on every LightSabre step.
    std::vector<std::int32_t> m_changed;
    std::vector<std::vector<int>> m_extended_partners;
    std::vector<int> m_extended_touched;
    std::vector<int> m_active;
    std::vector<std::size_t> m_cursor;
    std::vector<std::pair<int, int>> m_ties;

    std::vector<std::uint8_t> m_counts_two_qubit;
    RoutedTrial m_result;
};

}  // namespace

void check_routing_method(const std::string& word) {
    parse_method(word);
}

// Returns the distinct qubit numbers of all controls and targets in ascending order, empty when
// there are none.
std::vector<std::size_t> collect_used_qubits(const std::vector<QGate>& gates) {
    std::size_t count = 0;
    std::size_t largest = 0;
    for (const QGate& gate : gates) {
        for (const std::size_t q : gate.controls()) largest = std::max(largest, q);
        for (const std::size_t q : gate.targets()) largest = std::max(largest, q);
        count += gate.controls().size() + gate.targets().size();
    }
    if (count == 0) return {};
    std::vector<std::size_t> used;
    // Flags are used when the largest number is small next to the entry count: 10 entries with
    // largest 35 give 35 / 4 = 8 <= 10, so 36 flags. Otherwise sort and unique.
    if (largest / 4 <= count) {
        // Numbers no larger than a few times the qubit entries: one flag per number.
        std::vector<std::uint8_t> seen(largest + 1, 0);
        for (const QGate& gate : gates) {
            for (const std::size_t q : gate.controls()) seen[q] = 1;
            for (const std::size_t q : gate.targets()) seen[q] = 1;
        }
        for (std::size_t q = 0; q <= largest; ++q) {
            if (seen[q]) used.push_back(q);
        }
        return used;
    }
    used.reserve(count);
    for (const QGate& gate : gates) {
        used.insert(used.end(), gate.controls().begin(), gate.controls().end());
        used.insert(used.end(), gate.targets().begin(), gate.targets().end());
    }
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    return used;
}

RoutingInputs make_routing_inputs(std::vector<QGate> gates, std::vector<std::size_t> used_qubits,
                                  ChipTopology chip, std::string method,
                                  const std::unordered_map<int, int>& mapping) {
    return take_routing_inputs(gates, std::move(used_qubits), std::move(chip), std::move(method), mapping);
}

// The gates are moved out only after every check has passed, so a throw leaves the caller's gates
// untouched.
RoutingInputs take_routing_inputs(std::vector<QGate>& gates, std::vector<std::size_t> used_qubits,
                                  ChipTopology chip, std::string method,
                                  const std::unordered_map<int, int>& mapping) {
    RoutingInputs in;
    in.used_qubits = std::move(used_qubits);
    // Needs used_qubits ascending and containing the qubit; otherwise the index points at another
    // qubit.
    const auto index_of = [&in](std::size_t qubit) {
        return static_cast<std::int32_t>(
            std::lower_bound(in.used_qubits.begin(), in.used_qubits.end(), qubit) -
            in.used_qubits.begin());
    };
    in.gate_qubits.assign(gates.size(), {-1, -1});
    for (std::size_t g = 0; g < gates.size(); ++g) {
        const QGate& gate = gates[g];
        // Barriers keep gate_qubits {-1, -1}, which is how later code recognises them.
        if (gate.gate_type() == GateType::BARRIER) {
            in.barrier_positions.push_back(g);
            continue;
        }
        const std::size_t arity = gate.qubits_num();
        if (arity == 2) {
            // Operation::qubits order: controls first, then targets.
            const auto& c = gate.controls();
            const auto& t = gate.targets();
            // Controls come first: CNOT with control 2 and target 5 gives (2, 5); a gate with
            // targets 3 and 4 gives (3, 4).
            const std::size_t first = c.empty() ? t[0] : c[0];
            const std::size_t second = c.size() == 2 ? c[1] : t[t.size() - 1];
            in.gate_qubits[g] = {index_of(first), index_of(second)};
            in.two_qubit_positions.push_back(g);
        } else if (arity == 1) {
            in.gate_qubits[g] = {index_of(gate.targets().at(0)), -1};
            in.one_qubit_positions.push_back(g);
        } else {
            throw std::runtime_error(fmt::format(
                "RoutingPass: unsupported gate arity. gate_index={}, qubits_num={}; supported "
                "arity is 1 or 2.",
                g, arity));
        }
    }

    const auto physical_count = static_cast<std::int64_t>(chip.distances.size());
    for (const std::size_t qubit : in.used_qubits) {
        // Numbers above INT_MAX cannot be mapping keys and count as missing.
        const auto entry = qubit <= static_cast<std::size_t>(INT_MAX)
                               ? mapping.find(static_cast<int>(qubit))
                               : mapping.end();
        if (entry == mapping.end()) {
            throw std::runtime_error(
                fmt::format("RoutingPass: qubit {} has no entry in the initial mapping.", qubit));
        }
        if (entry->second < 0 || entry->second >= physical_count) {
            throw std::runtime_error(
                fmt::format("RoutingPass: qubit {} is mapped to {}, which is not a qubit of the "
                            "chip.",
                            qubit, entry->second));
        }
    }

    // Marks the physical qubits that some mapping key already points at.
    std::vector<std::uint8_t> taken(static_cast<std::size_t>(physical_count), 0);
    for (const auto& [key, physical] : mapping) {
        if (physical >= 0 && physical < physical_count) taken[physical] = 1;
    }
    std::size_t unlabelled = 0;
    for (const int p : chip.physical_qubits) {
        if (p >= physical_count || !taken[p]) ++unlabelled;
        const bool used = std::binary_search(in.used_qubits.begin(), in.used_qubits.end(),
                                             static_cast<std::size_t>(p));
        // A chip qubit number that names no used qubit and no mapping key is free as a label for
        // an unlabelled physical qubit.
        if (!used && mapping.find(p) == mapping.end()) in.spare_labels.push_back(p);
    }
    // Walks the unlabelled qubits again and names the one at index spare_labels.size(), the first
    // that would get no label.
    if (unlabelled > in.spare_labels.size()) {
        // Name the first physical qubit that would go without a label.
        std::size_t given = 0;
        for (const int p : chip.physical_qubits) {
            if (p < physical_count && taken[p]) continue;
            if (given++ == in.spare_labels.size()) {
                throw std::runtime_error(
                    fmt::format("RoutingPass: no spare label left for physical qubit {}.", p));
            }
        }
    }

    in.gates = std::move(gates);
    in.chip = std::move(chip);
    in.method = std::move(method);
    return in;
}

// Two-qubit operations of a non-gate type do not count.
bool counts_as_two_qubit_gate(const QGate& gate) {
    return !is_non_gate(gate.gate_type()) && gate.qubits_num() == 2;
}

RoutedTrial route_trial_steps(const RoutingInputs& inputs, const std::unordered_map<int, int>& mapping,
                              std::mt19937_64& engine) {
    return Trial(inputs, mapping, engine).run();
}

namespace {

// The gates of `trial`; the input gates are taken from `take_gate(position)` (a copy, or
// the input itself when it is used up).
template <typename TakeGate>
RoutedCircuit make_gates(const RoutingInputs& inputs, RoutedTrial trial, const TakeGate& take_gate) {
    RoutedCircuit result;
    result.gates.reserve(trial.steps.size());
    const QGate swap_template = make_swap_gate(0, 1);
    std::vector<std::size_t> qubits;
    for (const RoutedStep& step : trial.steps) {
        if (step.position == RoutedStep::kSwap) {
            result.gates.push_back(swap_template);
            result.gates.back().set_target_qubits(
                {static_cast<std::size_t>(step.a), static_cast<std::size_t>(step.b)});
            continue;
        }
        const auto position = static_cast<std::size_t>(step.position);
        if (inputs.gate_qubits[position][0] == -1) {  // a BARRIER
            result.gates.push_back(make_barrier_gate(trial.barrier_qubits[static_cast<std::size_t>(step.a)]));
            continue;
        }
        // The gate's first qubit (RoutingInputs::gate_qubits) went to a, the other to b.
        const std::size_t first = inputs.used_qubits[static_cast<std::size_t>(inputs.gate_qubits[position][0])];
        // Qubits equal to the gate's first qubit go to a, every other one to b; for one-qubit
        // gates only a is used.
        const auto physical = [&](std::size_t q) { return static_cast<std::size_t>(q == first ? step.a : step.b); };
        // take_gate either returns a const reference, copied here, or a moved-out value.
        QGate& gate = result.gates.emplace_back(take_gate(position));
        qubits = gate.targets();
        for (auto& q : qubits) q = physical(q);
        gate.set_target_qubits(qubits);
        if (!gate.controls().empty()) {
            qubits = gate.controls();
            for (auto& q : qubits) q = physical(q);
            gate.set_control(qubits);
        }
    }
    result.mapping = std::move(trial.mapping);
    return result;
}

}  // namespace

RoutedCircuit make_routed_gates(const RoutingInputs& inputs, RoutedTrial trial) {
    // Copies each input gate, leaving inputs usable for more trials.
    return make_gates(inputs, std::move(trial), [&inputs](std::size_t p) -> const QGate& { return inputs.gates[p]; });
}

RoutedCircuit take_routed_gates(RoutingInputs& inputs, RoutedTrial trial) {
    // Moves each input gate out, so inputs.gates must not be used for another trial.
    return make_gates(inputs, std::move(trial), [&inputs](std::size_t p) { return std::move(inputs.gates[p]); });
}

RoutedCircuit route_trial(const RoutingInputs& inputs, std::unordered_map<int, int> mapping,
                          std::mt19937_64& engine) {
    return make_routed_gates(inputs, route_trial_steps(inputs, mapping, engine));
}

// LightSabre raises a and b by 0.001 on the first four SWAPs after a reset, so a qubit in all four
// reaches 1.004; the fifth resets everything.
void DecaySchedule::after_swap(int a, int b) {
    if (m_light_sabre) {
        if (++m_swap_count < 5) {
            m_decay.at(a) += 0.001;
            m_decay.at(b) += 0.001;
        } else {
            reset();
        }
        return;
    }
    // The other methods add m_change on counts 0 to 4. The SWAP that finds the count at 5 only
    // resets, then counts as 1.
    if (m_swap_count >= 5) {
        reset();
    } else {
        m_decay.at(a) += m_change;
        m_decay.at(b) += m_change;
    }
    ++m_swap_count;
}

void DecaySchedule::reset() {
    std::fill(m_decay.begin(), m_decay.end(), 1.0);
    m_swap_count = 0;
}

// Path [p0..p4] (L = 5, h = 2) gives (p0,p1), (p1,p2), (p4,p3): the ends finish on p2 and p3, one
// step apart.
std::vector<std::pair<int, int>> escape_swaps(const std::vector<int>& path) {
    const std::size_t L = path.size();
    const std::size_t h = L / 2;
    std::vector<std::pair<int, int>> swaps;
    for (std::size_t i = 0; i < h; ++i) swaps.emplace_back(path[i], path[i + 1]);
    for (std::size_t i = 0; i + 2 <= h; ++i) swaps.emplace_back(path[L - 1 - i], path[L - 2 - i]);
    return swaps;
}

QGate remap_gate_qubits(const QGate& gate, const std::vector<int>& layout) {
    QGate copy = gate;
    const auto relabel = [&layout](std::vector<std::size_t> qubits) {
        for (auto& q : qubits) {
            // Qubits beyond the layout keep their numbers.
            if (q < layout.size()) q = static_cast<std::size_t>(layout[q]);
        }
        return qubits;
    };
    copy.set_target_qubits(relabel(gate.target_qubits()));
    if (!gate.control_qubits().empty()) copy.set_control(relabel(gate.control_qubits()));
    return copy;
}

QGate make_swap_gate(int a, int b) {
    return gate_implementation.implement(
        GateType::SWAP, {static_cast<std::size_t>(a), static_cast<std::size_t>(b)}, {}, {});
}

QGate make_barrier_gate(const std::vector<int>& qubits) {
    std::vector<std::size_t> targets(qubits.begin(), qubits.end());
    return gate_implementation.implement(GateType::BARRIER, targets, {}, {});
}

// Dijkstra over unit-weight edges where M[c][j] == 1 marks a coupling. Returns the path from s to
// t inclusive, [s] when s == t, and empty when out of range or unreachable.
std::vector<int> shortest_path(const std::vector<std::vector<int>>& M, int s, int t) {
    const auto n = static_cast<int>(M.size());
    if (s < 0 || t < 0 || s >= n || t >= n) return {};
    std::vector<int> dist(n, kUnreachable);
    std::vector<int> previous(n, -1);
    using Item = std::pair<int, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    dist[s] = 0;
    queue.emplace(0, s);
    while (!queue.empty()) {
        const auto [d, c] = queue.top();
        queue.pop();
        if (d > dist[c]) continue;
        if (c == t) break;  // every node on the path to t has settled
        const auto& row = M[c];
        for (int j = 0; j < n; ++j) {
            if (row[j] == 1 && d + 1 < dist[j]) {
                dist[j] = d + 1;
                previous[j] = c;
                queue.emplace(d + 1, j);
            }
        }
    }
    if (dist[t] == kUnreachable) return {};
    std::vector<int> path;
    for (int v = t; v != -1; v = previous[v]) path.push_back(v);
    std::reverse(path.begin(), path.end());
    return path;
}

std::size_t uniform_index(std::mt19937_64& engine, std::size_t size) {
    const std::uint64_t n = size;
    // Rejecting r below 2^64 mod n leaves a multiple of n draws, so r % n is uniform: for n = 3
    // only r = 0 is redrawn. size must not be 0.
    const std::uint64_t threshold = (0 - n) % n;  // 2^64 mod n draws would bias the low values
    std::uint64_t r = engine();
    while (r < threshold) r = engine();
    return static_cast<std::size_t>(r % n);
}

}  // namespace Zezira3
