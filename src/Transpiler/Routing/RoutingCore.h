#pragma once

// One routing trial: the SABRE-family search that places a circuit's gates on physical
// qubits, inserting SWAPs until every two-qubit gate sits on a coupled pair.
//
// Methods: "basic" (= "default") scores a SWAP by the change of the front gates' partner
// distances; "lookahead" adds a capped extended set of upcoming gates; "decay" weights
// that score by per-qubit decay; "light_sabre" scores with LayeredLookaheadState, breaks
// ties at random with the trial's engine, defers emitting SWAPs until a gate executes and
// escapes along a shortest path after 10n SWAPs without progress (n = used qubits). The
// other methods release after max(4, 2n) SWAPs without progress by moving the closest
// front gate one step along a shortest path; when more release steps than the chip's
// diameter pass without an executed gate, the search is undoing them, and that gate is
// routed all the way instead. So every trial ends.
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Transpiler/Layout/ChipTopology.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Zezira3 {

// What every trial of one routing call reads; built once, then only read.
struct RoutingInputs {
    // The gates in program order; a gate's index here is its gate position.
    std::vector<QGate> gates;
    // Every qubit of every gate, ascending. Trials number the used qubits by their index
    // here; the qubits of gate_qubits are such indices.
    std::vector<std::size_t> used_qubits;
    // Per position: the two qubits of a two-qubit gate (Operation::qubits order), the
    // first target of a one-qubit gate (second slot -1), {-1, -1} for a BARRIER.
    std::vector<std::array<std::int32_t, 2>> gate_qubits;
    // Positions by kind, ascending.
    std::vector<std::size_t> one_qubit_positions;
    std::vector<std::size_t> two_qubit_positions;
    std::vector<std::size_t> barrier_positions;
    // Labels for the physical qubits the initial mapping leaves without a logical qubit,
    // ascending: physical qubits that are neither used qubits nor mapping keys.
    std::vector<int> spare_labels;
    // A copy of the chip: physical qubits, adjacency and distances are read.
    ChipTopology chip;
    // "default", "basic", "lookahead", "decay" or "light_sabre".
    std::string method;
};

// Throws std::invalid_argument "RoutingPass: unsupported routing method: WORD" unless
// `word` is one of the method words above.
void check_routing_method(const std::string& word);

// Every qubit of every gate (Operation::qubits, BARRIERs included), ascending, once.
std::vector<std::size_t> collect_used_qubits(const std::vector<QGate>& gates);

// The trial inputs of `gates` (whose used qubits are `used_qubits`) routed from
// `mapping` onto `chip`. Refuses, with std::runtime_error:
//   a gate on neither one nor two qubits, BARRIERs excepted: "RoutingPass: unsupported
//     gate arity. gate_index={}, qubits_num={}; supported arity is 1 or 2.";
//   a used qubit without a mapping entry: "RoutingPass: qubit {} has no entry in the
//     initial mapping.";
//   a used qubit mapped outside the chip's distance table: "RoutingPass: qubit {} is
//     mapped to {}, which is not a qubit of the chip.";
//   fewer spare labels than physical qubits without a logical qubit: "RoutingPass: no
//     spare label left for physical qubit {}.".
RoutingInputs make_routing_inputs(std::vector<QGate> gates, std::vector<std::size_t> used_qubits,
                                  ChipTopology chip, std::string method,
                                  const std::unordered_map<int, int>& mapping);
// The same, moving the gates in only once every check has passed: on failure `gates` is
// left as it was.
RoutingInputs take_routing_inputs(std::vector<QGate>& gates, std::vector<std::size_t> used_qubits,
                                  ChipTopology chip, std::string method,
                                  const std::unordered_map<int, int>& mapping);

// The gates of a routed trial in emission order, on physical qubits, and the final
// logical-to-physical mapping (spare labels included).
struct RoutedCircuit {
    std::vector<QGate> gates;
    std::unordered_map<int, int> mapping;
};

// One emitted gate of a routed trial, before it is made: input gate `position` with its
// first qubit (RoutingInputs::gate_qubits) on physical a and its second on b (-1 for a
// one-qubit gate); a BARRIER's kept physical qubits are RoutedTrial::barrier_qubits[a];
// position kSwap: SWAP(a, b).
struct RoutedStep {
    static constexpr std::int64_t kSwap = -1;
    std::int64_t position;
    int a;
    int b;
};

// A routed trial as steps: the gates are made (make_routed_gates) only for the trial a
// routing call keeps.
struct RoutedTrial {
    std::vector<RoutedStep> steps;
    std::vector<std::vector<int>> barrier_qubits;
    std::unordered_map<int, int> mapping;
    // The routed gates that evaluate_routing_result counts (type below BARRIER, two
    // qubits): the input's and the SWAPs.
    std::uint64_t two_qubit_gates = 0;
};

// True for a gate of type below BARRIER acting on exactly two qubits.
bool counts_as_two_qubit_gate(const QGate& gate);

// Runs one trial from `mapping` (the initial mapping the inputs were made with). Only
// "light_sabre" draws from `engine`. route_trial_steps leaves the gates unmade;
// route_trial == make_routed_gates(inputs, route_trial_steps(...)).
//
// Failures: std::runtime_error "RoutingPass: front-layer qubits are disconnected in the
// chip topology." when the closest front gate's qubits lie in different components;
// std::logic_error "LightSABRE escape did not make progress"; std::runtime_error
// "RoutingPass: no SWAP candidate for the front layer." when no front qubit has a
// coupling, "RoutingPass: no SWAP candidate has a finite score." when no candidate can
// be chosen; std::invalid_argument "RoutingPass: unsupported routing method: " and the
// word.
RoutedCircuit route_trial(const RoutingInputs& inputs, std::unordered_map<int, int> mapping,
                          std::mt19937_64& engine);
RoutedTrial route_trial_steps(const RoutingInputs& inputs, const std::unordered_map<int, int>& mapping,
                              std::mt19937_64& engine);
// The gates of `trial` (routed from `inputs`) on physical qubits, in emission order.
RoutedCircuit make_routed_gates(const RoutingInputs& inputs, RoutedTrial trial);
// The same, moving each input gate out of `inputs` instead of copying it (every input
// gate is emitted exactly once, so `inputs.gates` is used up).
RoutedCircuit take_routed_gates(RoutingInputs& inputs, RoutedTrial trial);

// The per-physical-qubit decay weights of the SWAP scores and their schedule.
// "light_sabre": each SWAP counts; below 5 it raises both qubits' weights by 0.001,
// the fifth resets every weight to 1.0 and the count to 0. Other methods: a SWAP made
// when the count is 5 or more resets (count 0), any other adds the method's change
// (-0.001 for "basic"/"default", +0.001 otherwise) to both qubits; the count then grows
// by one either way (so the first reset comes at the sixth SWAP, later ones every fifth).
class DecaySchedule {
public:
    DecaySchedule(bool light_sabre, double change, std::size_t physical_count)
        : m_light_sabre(light_sabre), m_change(change), m_decay(physical_count, 1.0) {}

    void after_swap(int a, int b);
    // All weights 1.0, count 0.
    void reset();
    double operator[](int q) const { return m_decay[static_cast<std::size_t>(q)]; }
    const std::vector<double>& values() const { return m_decay; }
    std::uint64_t swap_count() const { return m_swap_count; }

private:
    bool m_light_sabre;
    double m_change;
    std::vector<double> m_decay;
    std::uint64_t m_swap_count = 0;
};

// The SWAPs of the light_sabre escape along a shortest path of L >= 2 qubits:
// (path[i], path[i+1]) for i < L/2, then (path[L-1-i], path[L-2-i]) for i < L/2 - 1;
// 2*(L/2) - 1 SWAPs, after which the path's end qubits are adjacent.
std::vector<std::pair<int, int>> escape_swaps(const std::vector<int>& path);

// A copy of `gate` with every target and control q below layout.size() replaced by
// layout[q].
QGate remap_gate_qubits(const QGate& gate, const std::vector<int>& layout);

// SWAP(a, b), targets a then b.
QGate make_swap_gate(int a, int b);

// BARRIER over `qubits`, in list order.
QGate make_barrier_gate(const std::vector<int>& qubits);

// The physical qubits of a shortest path from s to t, both included, over the nodes
// 0 .. rows(M) - 1 with j a neighbour of c when M[c][j] == 1; of several shortest paths,
// the one where each node's predecessor is the first settled node that reaches it
// (nodes settle by distance, then by number). Empty when t is unreachable.
std::vector<int> shortest_path(const std::vector<std::vector<int>>& M, int s, int t);

// An index drawn uniformly from [0, size) with `engine` alone (rejection sampling, so the
// same draws give the same index on every platform). size must not be 0.
std::size_t uniform_index(std::mt19937_64& engine, std::size_t size);

}  // namespace Zezira3
