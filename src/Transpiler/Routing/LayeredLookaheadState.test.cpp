/*
 * Checks LayeredLookaheadState against a from-scratch model. Reference recomputes the dependency
 * graph, layer numbers, layer lists and layer sums directly from the gate list and its executed
 * flags. expect_matches compares every readable field of the state with that model under one
 * layout. The random test drives both through executions of front gates and SWAPs on ring chips,
 * and after each step compares the fields and the score of every physical pair. The smaller tests
 * fix the window along a chain, list order after an execution, scores when nothing sits on the
 * swapped qubits, empty input, execution before refresh_layers, and the error messages.
 */
#include "Transpiler/Routing/LayeredLookaheadState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

namespace Zezira3 {
namespace {

using Layout = LayeredLookaheadState::Layout;
using DistanceMatrix = LayeredLookaheadState::DistanceMatrix;

// Distances on a ring of n physical qubits.
DistanceMatrix ring_distances(int n) {
    DistanceMatrix d(n, std::vector<std::int32_t>(n));
    for (int i = 0; i < n; ++i) {
        // The distance is the shorter way round the ring: with n = 5, qubits 0 and 4 are min(4, 5
        // - 4) = 1 apart.
        for (int j = 0; j < n; ++j) d[i][j] = std::min(std::abs(i - j), n - std::abs(i - j));
    }
    return d;
}

// A from-scratch model of the state: the dependency graph by "last gate on each qubit",
// layer numbers by longest non-executed path capped at the depth.
struct Reference {
    std::vector<LookaheadGate> gates;
    std::uint64_t depth;
    std::vector<std::vector<std::size_t>> predecessors;
    std::vector<bool> executed;

    // A gate's predecessors are the last earlier gate on its qubit_a and the last earlier gate on
    // its qubit_b, found by scanning backwards. A gate sharing both qubits is stored once, so for
    // gates 0 (0,1) and 1 (1,0), gate 1 has the single predecessor 0.
    Reference(std::vector<LookaheadGate> g, std::uint64_t d)
        : gates(std::move(g)), depth(d), predecessors(gates.size()), executed(gates.size()) {
        for (std::size_t t = 0; t < gates.size(); ++t) {
            for (std::size_t p = t; p-- > 0;) {
                const bool on_a = gates[p].qubit_a == gates[t].qubit_a ||
                                  gates[p].qubit_b == gates[t].qubit_a;
                if (on_a) {
                    predecessors[t].push_back(p);
                    break;
                }
            }
            for (std::size_t p = t; p-- > 0;) {
                const bool on_b = gates[p].qubit_a == gates[t].qubit_b ||
                                  gates[p].qubit_b == gates[t].qubit_b;
                if (on_b) {
                    if (std::find(predecessors[t].begin(), predecessors[t].end(), p) ==
                        predecessors[t].end()) {
                        predecessors[t].push_back(p);
                    }
                    break;
                }
            }
        }
    }

    // Works in position order because every predecessor has a smaller position. An executed gate
    // gets -1 and is ignored as a predecessor, so a live gate whose predecessors are all executed
    // gets 0. Deeper gates are capped at depth, the number that means beyond the window.
    std::vector<std::int32_t> layer_numbers() const {
        std::vector<std::int32_t> layer(gates.size(), -1);
        for (std::size_t t = 0; t < gates.size(); ++t) {
            if (executed[t]) continue;
            std::int32_t deepest = -1;
            for (const std::size_t p : predecessors[t]) {
                if (!executed[p]) deepest = std::max(deepest, layer[p]);
            }
            layer[t] = std::min<std::int32_t>(static_cast<std::int32_t>(depth), deepest + 1);
        }
        return layer;
    }

    // Layer lists of gate ids in ascending id order, trailing empty lists dropped.
    std::vector<std::vector<std::uint64_t>> layers() const {
        const auto numbers = layer_numbers();
        std::vector<std::vector<std::uint64_t>> lists(depth);
        for (std::size_t t = 0; t < gates.size(); ++t) {
            // Gates capped at depth stand in no list, so only numbers 0 .. depth-1 are listed.
            if (numbers[t] >= 0 && static_cast<std::uint64_t>(numbers[t]) < depth) {
                lists[numbers[t]].push_back(gates[t].gate_index);
            }
        }
        // Sorting by id equals the state's order here only because random_gates makes ids ascend
        // with position; construction lists by position (see TouchedListsAreSortedByGateIndex).
        for (auto& list : lists) std::sort(list.begin(), list.end());
        while (!lists.empty() && lists.back().empty()) lists.pop_back();
        return lists;
    }

    // Recomputes the lists on every call; a layer past the last non-empty list sums to 0.
    double layer_sum(std::size_t layer, const Layout& layout, const DistanceMatrix& d) const {
        const auto lists = layers();
        if (layer >= lists.size()) return 0.0;
        double sum = 0;
        for (const std::uint64_t id : lists[layer]) {
            const auto& g = *std::find_if(gates.begin(), gates.end(),
                                          [id](const LookaheadGate& x) { return x.gate_index == id; });
            sum += d[layout[g.qubit_a]][layout[g.qubit_b]];
        }
        return sum;
    }
};

// Every field of the state against the reference under `layout`.
void expect_matches(const LayeredLookaheadState& state, const Reference& ref,
                    const Layout& layout, const DistanceMatrix& d) {
    // ASSERT_* in a void helper returns from the helper only, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    const auto numbers = ref.layer_numbers();
    for (std::size_t t = 0; t < numbers.size(); ++t) {
        ASSERT_EQ(state.layer_of_position(t), numbers[t]) << "position " << t;
    }
    const auto lists = ref.layers();
    ASSERT_EQ(state.layers(), lists);
    std::size_t in_lists = 0;
    for (std::size_t layer = 0; layer < lists.size(); ++layer) {
        in_lists += lists[layer].size();
        double sum = 0;
        for (const std::uint64_t id : lists[layer]) {
            const auto entry = std::find_if(state.entries().begin(), state.entries().end(),
                                            [id](const LookaheadEntry& e) { return e.gate_index == id; });
            ASSERT_NE(entry, state.entries().end()) << "gate " << id;
            const auto& g = *std::find_if(ref.gates.begin(), ref.gates.end(),
                                          [id](const LookaheadGate& x) { return x.gate_index == id; });
            EXPECT_EQ(entry->layer, layer);
            EXPECT_EQ(entry->physical_a, layout[g.qubit_a]);
            EXPECT_EQ(entry->physical_b, layout[g.qubit_b]);
            EXPECT_EQ(entry->distance, d[layout[g.qubit_a]][layout[g.qubit_b]]);
            sum += entry->distance;
        }
        // Exact comparison is possible because both sides add small integer distances, which
        // doubles hold exactly.
        EXPECT_EQ(state.layer_cost().at(layer), sum) << "layer " << layer;
    }
    for (std::size_t layer = lists.size(); layer < state.layer_cost().size(); ++layer) {
        EXPECT_EQ(state.layer_cost()[layer], 0.0);
    }
    // Together with the lookup above, with unique ids, this means every listed gate has exactly
    // one entry and no unlisted gate has one.
    ASSERT_EQ(state.entries().size(), in_lists);
    // Each entry stands in the lists of its qubits, once, and nowhere else.
    for (std::size_t q = 0; q < state.entries_on_qubit().size(); ++q) {
        std::vector<std::size_t> expected;
        for (std::size_t e = 0; e < state.entries().size(); ++e) {
            const auto& entry = state.entries()[e];
            if (entry.physical_a == static_cast<std::int32_t>(q) ||
                entry.physical_b == static_cast<std::int32_t>(q)) {
                expected.push_back(e);
            }
        }
        // Sorted because the order inside one qubit's list is not part of what is checked.
        std::vector<std::size_t> actual = state.entries_on_qubit()[q];
        std::sort(actual.begin(), actual.end());
        EXPECT_EQ(actual, expected) << "qubit " << q;
    }
}

std::vector<LookaheadGate> random_gates(std::size_t count, std::uint64_t logical,
                                        std::mt19937& rng) {
    // The second qubit is redrawn until it differs from the first, so logical must be at least 2.
    std::uniform_int_distribution<std::uint64_t> pick(0, logical - 1);
    std::vector<LookaheadGate> gates;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t a = pick(rng);
        std::uint64_t b = pick(rng);
        while (b == a) b = pick(rng);
        gates.push_back({3 * i + 7, a, b});  // ids ascending with position, with gaps
    }
    return gates;
}

TEST(LayeredLookaheadState, MatchesRecomputationAfterRandomExecutionsAndSwaps) {
    // A fixed seed keeps every run on the same gates, layouts and choices.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 30; ++round) {
        // physical (5..8) always exceeds logical (4 or 5), so some physical qubits are empty and a
        // SWAP can move a logical qubit onto a free one.
        const int physical = 5 + round % 4;
        const std::uint64_t logical = 4 + round % 2;
        const std::uint64_t depth = 1 + round % 3;
        const DistanceMatrix d = ring_distances(physical);
        auto gates = random_gates(10 + round, logical, rng);
        LayeredLookaheadState state(gates, depth);
        Reference ref(gates, depth);

        // on_physical[p] is the label on physical p, a permutation of 0..physical-1. Labels of at
        // least logical mark empty qubits and have no layout entry: with 5 physical and 4 logical,
        // label 4 is the empty one.
        std::vector<std::int32_t> on_physical(physical);
        std::iota(on_physical.begin(), on_physical.end(), 0);
        std::shuffle(on_physical.begin(), on_physical.end(), rng);
        Layout layout(logical);
        for (int p = 0; p < physical; ++p) {
            if (static_cast<std::uint64_t>(on_physical[p]) < logical) layout[on_physical[p]] = p;
        }
        state.refresh_layers(layout, d);
        ASSERT_NO_FATAL_FAILURE(expect_matches(state, ref, layout, d));

        std::vector<double> decay(physical);
        // Decay values between 1.000 and 1.004, so max(decay[a], decay[b]) differs from pair to
        // pair.
        for (auto& x : decay) x = 1.0 + 0.001 * (rng() % 5);
        std::uniform_int_distribution<int> pick_physical(0, physical - 1);
        // Ends only when all gates are executed: while a live gate remains, one with no live
        // predecessor sits at layer 0, so the lists stay non-empty.
        while (!state.layers().empty()) {
            if (rng() % 3 == 0) {
                const auto& front = state.layers()[0];
                // Only front-layer gates are executed, as in routing.
                const std::uint64_t id = front[rng() % front.size()];
                state.mark_executed(id, layout, d);
                // Inverts id = 3 * position + 7.
                ref.executed[(id - 7) / 3] = true;
            } else {
                const int a = pick_physical(rng);
                int b = pick_physical(rng);
                while (b == a) b = pick_physical(rng);
                // Swapping the labels and rewriting the layout for just these two positions keeps
                // layout the inverse of on_physical. apply_swap comes after, as the state
                // requires.
                std::swap(on_physical[a], on_physical[b]);
                for (const int p : {a, b}) {
                    if (static_cast<std::uint64_t>(on_physical[p]) < logical) layout[on_physical[p]] = p;
                }
                state.apply_swap(a, b, layout, d);
            }
            ASSERT_NO_FATAL_FAILURE(expect_matches(state, ref, layout, d));

            // The score of every pair equals the cost recomputed after the swap.
            for (int a = 0; a < physical; ++a) {
                for (int b = a + 1; b < physical; ++b) {
                    Layout after = layout;
                    // The pair's qubits trade places; every other logical qubit stays put.
                    for (auto& p : after) p = p == a ? b : (p == b ? a : p);
                    double expected = ref.layer_sum(0, after, d);
                    // The second-layer term exists only when there are two lists, as in
                    // swap_score.
                    if (ref.layers().size() >= 2) {
                        expected += 0.5 / physical * ref.layer_sum(1, after, d);
                    }
                    expected *= std::max(decay[a], decay[b]);
                    EXPECT_NEAR(state.swap_score(a, b, layout, d, decay), expected, 1e-12)
                        << a << " " << b;
                }
            }
        }
        EXPECT_TRUE(state.entries().empty());
    }
}

TEST(LayeredLookaheadState, WindowAndLayerListsAlongAChain) {
    // A chain on one pair deeper than the window: gates beyond it stand in no list and
    // move up as the front is executed; the front list empties and the next becomes it.
    const DistanceMatrix d = ring_distances(4);
    // Logical 0 sits on physical 0, 1 on 2, 2 on 1.
    const Layout layout{0, 2, 1};
    LayeredLookaheadState state({{10, 0, 1}, {11, 1, 0}, {12, 0, 1}, {13, 1, 2}}, 2);
    // The third gate is capped at depth 2. Gate 13 follows 12 on qubit 1 and is also capped at 2.
    EXPECT_EQ(state.layer_of_position(0), 0);
    EXPECT_EQ(state.layer_of_position(1), 1);
    EXPECT_EQ(state.layer_of_position(2), 2);
    EXPECT_EQ(state.layer_of_position(3), 2);
    // The lists exist from construction, before any layout is given.
    EXPECT_EQ(state.layers(), (std::vector<std::vector<std::uint64_t>>{{10}, {11}}));
    state.refresh_layers(layout, d);
    // On a ring of 4, physical 0 and 2 are 2 apart, for gate 10 (front) and gate 11 (second layer)
    // alike.
    EXPECT_EQ(state.layer_cost(), (std::vector<double>{2, 2}));

    state.mark_executed(10, layout, d);
    EXPECT_EQ(state.layers(), (std::vector<std::vector<std::uint64_t>>{{11}, {12}}));
    state.mark_executed(11, layout, d);
    state.mark_executed(12, layout, d);
    EXPECT_EQ(state.layers(), (std::vector<std::vector<std::uint64_t>>{{13}}));
    // Gate 13 on logical 1 and 2 sits on physical 2 and 1, one step apart.
    EXPECT_EQ(state.layer_cost().at(0), 1.0);
    EXPECT_EQ(state.layer_of_position(0), -1);
    state.mark_executed(13, layout, d);
    EXPECT_TRUE(state.layers().empty());
    EXPECT_TRUE(state.entries().empty());
}

TEST(LayeredLookaheadState, TouchedListsAreSortedByGateIndex) {
    // Ids descending with position: construction lists them in position order, a list
    // that an execution touches comes out in ascending id order.
    const DistanceMatrix d = ring_distances(6);
    const Layout layout{0, 1, 2, 3, 4, 5};
    LayeredLookaheadState state({{9, 0, 1}, {8, 2, 3}, {7, 4, 5}, {6, 1, 2}, {5, 3, 4}}, 2);
    // Construction lists in position order. Gate 6 follows 9 and 8, gate 5 follows 8 and 7.
    EXPECT_EQ(state.layers(), (std::vector<std::vector<std::uint64_t>>{{9, 8, 7}, {6, 5}}));
    state.refresh_layers(layout, d);
    state.mark_executed(8, layout, d);
    // Executing 8 rebuilds layer 0 in ascending ids. Gates 6 and 5 still wait on 9 or 7, so they
    // stay in layer 1 and that list keeps its order.
    EXPECT_EQ(state.layers(), (std::vector<std::vector<std::uint64_t>>{{7, 9}, {6, 5}}));
}

TEST(LayeredLookaheadState, ScoresWithoutEntriesOnTheQubitsOrWithOneLayer) {
    const DistanceMatrix d = ring_distances(8);
    const Layout layout{0, 3, 1, 5};
    const std::vector<double> decay{1, 1, 1, 1, 1, 1, 1.5, 1.25};
    // Front {0-3 at distance 3}, second layer {3-2... }: qubits 6 and 7 carry nothing.
    LayeredLookaheadState two({{0, 0, 1}, {1, 1, 3}}, 2);
    two.refresh_layers(layout, d);
    // Front gate on physical 0 and 3: distance 3. Second-layer gate on physical 3 and 5: distance
    // 2, weighted 0.5 / 8. The decay is max(1.5, 1.25) = 1.5.
    EXPECT_DOUBLE_EQ(two.swap_score(6, 7, layout, d, decay), (3 + 0.5 / 8 * 2) * 1.5);
    // One layer list only: no look-ahead term.
    LayeredLookaheadState one({{0, 0, 1}, {1, 2, 3}}, 2);
    one.refresh_layers(layout, d);
    ASSERT_EQ(one.layers().size(), 1u);
    EXPECT_DOUBLE_EQ(one.swap_score(6, 7, layout, d, decay), (3 + 4) * 1.5);
}

TEST(LayeredLookaheadState, EmptyGateList) {
    LayeredLookaheadState state({}, 2);
    EXPECT_TRUE(state.layers().empty());
    EXPECT_FALSE(state.entries_ready());
    // An empty layout is enough when there are no gates.
    state.refresh_layers({}, ring_distances(3));
    EXPECT_TRUE(state.entries_ready());
    EXPECT_TRUE(state.entries().empty());
    EXPECT_TRUE(state.entries_on_qubit().empty());
    EXPECT_TRUE(state.layer_cost().empty());
}

TEST(LayeredLookaheadState, ExecutionBeforeEntriesRebuildsTheLayers) {
    const DistanceMatrix d = ring_distances(4);
    LayeredLookaheadState state({{0, 0, 1}, {1, 1, 2}, {2, 2, 3}}, 2);
    // Executing before refresh_layers moves the lists but creates no entries and records no layer
    // changes.
    state.mark_executed(0, {0, 1, 2, 3}, d);
    EXPECT_EQ(state.layers(), (std::vector<std::vector<std::uint64_t>>{{1}, {2}}));
    EXPECT_TRUE(state.entries().empty());
    EXPECT_TRUE(state.changes().empty());
}

TEST(LayeredLookaheadState, Errors) {
    const DistanceMatrix d = ring_distances(4);
    const Layout layout{0, 1, 2};
    // Returns the std::invalid_argument message, or an empty string when nothing of that type is
    // thrown.
    const auto message = [](auto&& action) {
        try {
            action();
        } catch (const std::invalid_argument& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(message([] { LayeredLookaheadState({{4, 0, 1}, {4, 1, 2}}, 2); }),
              "LayeredLookaheadState: duplicate gate_index");

    LayeredLookaheadState state({{4, 0, 1}, {5, 1, 2}}, 2);
    state.refresh_layers(layout, d);
    EXPECT_EQ(message([&] { state.mark_executed(6, layout, d); }),
              "LayeredLookaheadState::mark_executed: unknown gate_index");
    state.mark_executed(4, layout, d);
    // Snapshots taken so the failing second execution can be shown to change nothing.
    const auto layers = state.layers();
    const auto cost = state.layer_cost();
    EXPECT_EQ(message([&] { state.mark_executed(4, layout, d); }),
              "LayeredLookaheadState::mark_executed: gate already executed");
    EXPECT_EQ(state.layers(), layers);
    EXPECT_EQ(state.layer_cost(), cost);
    // A physical qubit outside the distance matrix or the decay vector is refused.
    EXPECT_THROW(state.swap_score(0, 7, layout, d, {1, 1, 1, 1}), std::out_of_range);
}

}  // namespace
}  // namespace Zezira3
