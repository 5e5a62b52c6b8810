#include "Core/QuantumCircuit/BlockFusion.h"

#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Utils/ParallelLoop.h"
#include "Utils/SizeLimit.h"

#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace Zezira3 {
namespace BlockFusion {
namespace {

// Amplitude updates of a block's columns worth a thread of their own: a block of four
// qubits is 16 columns of 16 amplitudes, far less work than starting a thread, and is
// computed on the calling thread (which may itself be one of many worker threads).
constexpr std::uint64_t kUpdatesPerThread = std::uint64_t{1} << 18;

// Applies one local gate (on one or two bits) to every amplitude group of `state`.
void apply_local_gate(Eigen::Ref<Eigen::VectorXcd> state, const LocalGate& gate) {
    const Eigen::MatrixXcd& M = gate.matrix;
    const Eigen::Index span = M.rows();
    // offset[s]: where the bits of sub-index s land in a state index.
    std::array<Eigen::Index, 4> offset{};
    Eigen::Index mask = 0;
    for (std::size_t t = 0; t < gate.bits.size(); ++t) {
        const Eigen::Index bit = Eigen::Index{1} << gate.bits[t];
        mask |= bit;
        for (Eigen::Index s = 0; s < span; ++s) {
            if ((s >> t) & 1) offset[s] |= bit;
        }
    }
    std::array<std::complex<double>, 4> before{};
    for (Eigen::Index base = 0; base < state.size(); ++base) {
        if (base & mask) continue;
        for (Eigen::Index s = 0; s < span; ++s) before[s] = state[base + offset[s]];
        for (Eigen::Index v = 0; v < span; ++v) {
            std::complex<double> sum = 0;
            for (Eigen::Index s = 0; s < span; ++s) sum += M(v, s) * before[s];
            state[base + offset[v]] = sum;
        }
    }
}

}  // namespace

std::vector<std::vector<int>> _split_layers(
    const std::vector<std::vector<std::size_t>>& qubit_lists) {
    std::vector<std::vector<int>> layers;
    // The first layer still free on each qubit.
    std::unordered_map<std::size_t, std::size_t> free_layer;
    for (std::size_t g = 0; g < qubit_lists.size(); ++g) {
        if (qubit_lists[g].empty()) continue;
        std::size_t layer = 0;
        for (const std::size_t q : qubit_lists[g]) layer = std::max(layer, free_layer[q]);
        for (const std::size_t q : qubit_lists[g]) free_layer[q] = layer + 1;
        if (layer == layers.size()) layers.emplace_back();
        layers[layer].push_back(static_cast<int>(g));
    }
    return layers;
}

std::vector<LocalGate> _local_gates(const std::vector<QGate>& gates,
                                    const std::vector<std::size_t>& block_qubits) {
    std::vector<LocalGate> local;
    local.reserve(gates.size());
    for (const QGate& gate : gates) {
        std::vector<std::size_t> qubits = gate.qubits();
        std::sort(qubits.begin(), qubits.end());
        qubits.erase(std::unique(qubits.begin(), qubits.end()), qubits.end());
        if (qubits.empty() || qubits.size() > 2) {
            throw std::runtime_error(
                "get_circuit_state not support circuits with more than two qubits");
        }
        LocalGate entry{gate.matrix(true), {}};
        for (const std::size_t q : qubits) {
            const auto at = std::lower_bound(block_qubits.begin(), block_qubits.end(), q);
            if (at == block_qubits.end() || *at != q) {
                throw std::invalid_argument(
                    "_block_to_gate: a gate acts on a qubit outside its block.");
            }
            entry.bits.push_back(static_cast<unsigned>(at - block_qubits.begin()));
        }
        local.push_back(std::move(entry));
    }
    return local;
}

void get_circuit_state(Eigen::Ref<Eigen::VectorXcd> state, const std::vector<LocalGate>& gates,
                       std::size_t qubit_count) {
    if (qubit_count >= 64 ||
        static_cast<std::uint64_t>(state.size()) != std::uint64_t{1} << qubit_count) {
        throw std::runtime_error("init_state.size() != std::pow(2, qubits.size())");
    }
    for (const LocalGate& gate : gates) apply_local_gate(state, gate);
}

void _block_unitary_columns(Eigen::MatrixXcd& U, const std::vector<LocalGate>& gates,
                            std::size_t qubit_count) {
    const auto columns = static_cast<std::uint64_t>(U.cols());
    const std::uint64_t updates = columns * static_cast<std::uint64_t>(U.rows()) * std::max<std::uint64_t>(gates.size(), 1);
    // A column that throws ends the loop with its exception (the crew rethrows it).
    Kernels::parallel_for(
        columns, Kernels::threads_for(updates, kUpdatesPerThread),
        [&](std::uint64_t column) {
            const auto c = static_cast<Eigen::Index>(column);
            U.col(c).setZero();
            if (c < U.rows()) U(c, c) = 1;
            get_circuit_state(U.col(c), gates, qubit_count);
        },
        1);
}

QGate _block_to_gate(const std::vector<QGate>& gates, std::vector<std::size_t> qubits) {
    std::sort(qubits.begin(), qubits.end());
    qubits.erase(std::unique(qubits.begin(), qubits.end()), qubits.end());
    if (qubits.empty()) {
        throw std::invalid_argument("_block_to_gate: a block needs at least one qubit.");
    }
    const std::uint64_t dim = checked_dimension(qubits.size(), "fused block");
    check_dense_size(dim, dim, "fused block");

    const std::vector<LocalGate> local = _local_gates(gates, qubits);
    const auto d = static_cast<Eigen::Index>(dim);
    Eigen::MatrixXcd U(d, d);
    _block_unitary_columns(U, local, qubits.size());

    // A projector makes the product non-unitary: neither U4's angles nor Oracle's check
    // could carry it, so the block keeps its exact matrix.
    if (!U.isUnitary(1e-6)) return construct_oracle_gate(U, qubits);
    if (qubits.size() == 1) return U4(qubits.front(), Eigen::Matrix2cd(U));
    return Oracle(qubits, U);
}

}  // namespace BlockFusion

namespace {

using BlockFusion::_block_to_gate;
using BlockFusion::_split_layers;

constexpr int kNone = -1;

// The qubits a kept gate is grouped by: its target, or its two targets, or its target
// and its control. A gate on more qubits (or on none) cannot be fused.
std::vector<std::size_t> grouping_qubits(const QGate& gate) {
    const std::vector<std::size_t> targets = gate.target_qubits();
    const std::vector<std::size_t> controls = gate.control_qubits();
    const std::size_t count = targets.size() + controls.size();
    if (count == 1 && targets.size() == 1) return targets;
    if (count == 2 && targets.size() == 2) return targets;
    if (count == 2 && targets.size() == 1) {
        // A control repeating the target makes no second qubit; the gate's matrix refuses
        // it when the block is computed.
        if (controls[0] == targets[0]) return targets;
        return {targets[0], controls[0]};
    }
    throw std::runtime_error(
        "QProg::collect_nq_blocks not support circuits with more than two qubits");
}

struct Block {
    std::vector<int> gates;  // in joining order
    std::vector<std::size_t> qubits;
    std::vector<int> successors;  // blocks that must run after this one, each once
    int predecessor_count = 0;

    bool holds(std::size_t qubit) const {
        return std::find(qubits.begin(), qubits.end(), qubit) != qubits.end();
    }
};

// The grouping of one call: gates visited layer by layer, each joining a block or
// starting one, with the dependencies between blocks kept up to date so that no join
// closes a cycle.
class Grouping {
public:
    Grouping(const std::vector<std::vector<std::size_t>>& qubits, int N)
        : m_qubits(qubits), m_N(N) {
        const std::size_t count = qubits.size();
        m_predecessors.assign(count, {kNone, kNone});
        m_layer.assign(count, kNone);
        m_block.assign(count, kNone);
        // The gate before each gate on each of its qubits.
        std::unordered_map<std::size_t, int> last_on_qubit;
        for (std::size_t g = 0; g < count; ++g) {
            for (std::size_t i = 0; i < qubits[g].size(); ++i) {
                const auto [at, first] =
                    last_on_qubit.try_emplace(qubits[g][i], static_cast<int>(g));
                if (!first) {
                    m_predecessors[g][i] = at->second;
                    at->second = static_cast<int>(g);
                }
            }
        }
    }

    void run(const std::vector<std::vector<int>>& layers) {
        for (std::size_t w = 0; w < layers.size(); ++w) {
            for (std::size_t j = 0; j < layers[w].size(); ++j) {
                const int gate = layers[w][j];
                m_layer[gate] = static_cast<int>(w);
                place(gate, j == 0 ? kNone : layers[w][j - 1]);
            }
        }
    }

    // The blocks in an order that respects every dependency: rounds of blocks whose
    // predecessors have all been taken, each round in ascending block number.
    std::vector<int> ordered_blocks() const {
        std::vector<int> pending(m_blocks.size());
        std::vector<int> order;
        order.reserve(m_blocks.size());
        for (std::size_t b = 0; b < m_blocks.size(); ++b) {
            pending[b] = m_blocks[b].predecessor_count;
            if (pending[b] == 0) order.push_back(static_cast<int>(b));
        }
        for (std::size_t round_start = 0, round_end = order.size(); round_start < round_end;
             round_start = round_end, round_end = order.size()) {
            for (std::size_t i = round_start; i < round_end; ++i) {
                for (const int next : m_blocks[order[i]].successors) {
                    if (--pending[next] == 0) order.push_back(next);
                }
            }
        }
        return order;
    }

    const Block& block(int b) const { return m_blocks[b]; }

private:
    // Step by step: shared block of both predecessors, the later-started of two
    // predecessor blocks, the one predecessor's block, else the block of the gate before
    // in the same layer, else a new block.
    void place(int gate, int before_in_layer) {
        const std::vector<std::size_t>& qubits = m_qubits[gate];
        const auto [p0, p1] = m_predecessors[gate];
        int m = 0;
        if (p0 != kNone && p1 != kNone) {
            const int b0 = m_block[p0], b1 = m_block[p1];
            if (b0 == b1) return join(gate, b0);
            const int f0 = m_blocks[b0].gates.front(), f1 = m_blocks[b1].gates.front();
            m = std::max(f0, f1);
            if (m_layer[f0] != m_layer[f1]) {
                const int c = m_layer[f0] > m_layer[f1] ? b0 : b1;
                const Block& candidate = m_blocks[c];
                const bool one_held = candidate.holds(qubits[0]) != candidate.holds(qubits[1]);
                const bool has_room = std::cmp_less(candidate.qubits.size(), m_N);
                if (has_room && one_held && acyclic_join(gate, c)) {
                    return join(gate, c);
                }
            }
        } else if (p0 != kNone || p1 != kNone) {
            const int c = m_block[p0 != kNone ? p0 : p1];
            if (std::cmp_less_equal(qubits_with(c, qubits), m_N) && acyclic_join(gate, c)) {
                return join(gate, c);
            }
        }
        if (before_in_layer != kNone) {
            const int b = m_block[before_in_layer];
            const Block& candidate = m_blocks[b];
            // As the grouping has always done it, a layer number is compared with the
            // gate position m here; it only decides how much is merged.
            const bool late_enough = m_layer[candidate.gates.front()] >= m;
            const bool disjoint = std::none_of(qubits.begin(), qubits.end(),
                                               [&](std::size_t q) { return candidate.holds(q); });
            const bool fits = std::cmp_less_equal(candidate.qubits.size() + qubits.size(), m_N);
            if (late_enough && disjoint && fits && acyclic_join(gate, b)) return join(gate, b);
        }
        start_block(gate);
    }

    std::size_t qubits_with(int b, const std::vector<std::size_t>& qubits) const {
        std::size_t count = m_blocks[b].qubits.size();
        for (const std::size_t q : qubits) count += m_blocks[b].holds(q) ? 0 : 1;
        return count;
    }

    // Joining `gate` to block b adds an edge into b from the block of each predecessor
    // elsewhere; that closes a cycle exactly when b already reaches such a block.
    bool acyclic_join(int gate, int b) {
        for (const int p : m_predecessors[gate]) {
            if (p != kNone && m_block[p] != b && reaches(b, m_block[p])) return false;
        }
        return true;
    }

    bool reaches(int from, int to) {
        ++m_visit_mark;
        m_visited.resize(m_blocks.size(), 0);
        std::vector<int> stack{from};
        m_visited[from] = m_visit_mark;
        while (!stack.empty()) {
            const int b = stack.back();
            stack.pop_back();
            if (b == to) return true;
            for (const int next : m_blocks[b].successors) {
                if (m_visited[next] != m_visit_mark) {
                    m_visited[next] = m_visit_mark;
                    stack.push_back(next);
                }
            }
        }
        return false;
    }

    void start_block(int gate) {
        m_blocks.emplace_back();
        join(gate, static_cast<int>(m_blocks.size()) - 1);
    }

    void join(int gate, int b) {
        Block& block = m_blocks[b];
        block.gates.push_back(gate);
        for (const std::size_t q : m_qubits[gate]) {
            if (!block.holds(q)) block.qubits.push_back(q);
        }
        m_block[gate] = b;
        for (const int p : m_predecessors[gate]) {
            if (p == kNone || m_block[p] == b) continue;
            std::vector<int>& successors = m_blocks[m_block[p]].successors;
            if (std::find(successors.begin(), successors.end(), b) == successors.end()) {
                successors.push_back(b);
                ++block.predecessor_count;
            }
        }
    }

    const std::vector<std::vector<std::size_t>>& m_qubits;
    const int m_N;
    std::vector<std::array<int, 2>> m_predecessors;
    std::vector<int> m_layer;
    std::vector<int> m_block;
    std::vector<Block> m_blocks;
    std::vector<unsigned> m_visited;
    unsigned m_visit_mark = 0;
};

}  // namespace

QProg QProg::collect_nq_blocks(int N) const {
    std::vector<QGate> gates;
    std::vector<std::vector<std::size_t>> qubits;
    for (QGate& gate : gate_list()) {
        // Barriers, echoes and idles change nothing. A gate record of type Measure stays
        // and, having no matrix, fails when its block is computed.
        const GateType type = gate.gate_type();
        if (is_non_gate(type) && type != GateType::Measure) continue;
        qubits.push_back(grouping_qubits(gate));
        gates.push_back(std::move(gate));
    }

    Grouping grouping(qubits, N);
    grouping.run(_split_layers(qubits));

    QProg fused;
    std::size_t emitted = 0;
    for (const int b : grouping.ordered_blocks()) {
        const Block& block = grouping.block(b);
        std::vector<QGate> block_gates;
        block_gates.reserve(block.gates.size());
        for (const int g : block.gates) block_gates.push_back(gates[g]);
        fused << _block_to_gate(block_gates, block.qubits);
        emitted += block.gates.size();
    }
    if (emitted != gates.size()) {
        throw std::runtime_error(
            "QProg::collect_nq_blocks: the blocks could not be ordered; gates would be lost.");
    }
    for (QMeasure& measure : measure_nodes()) fused << std::move(measure);
    return fused;
}

}  // namespace Zezira3
