#pragma once

// Chips, random circuits and an independent check of a routed circuit for the routing
// and layout tests.
//
// check_routing verifies a routed gate list against its input without looking at how
// it was routed: every two-qubit gate on a coupled pair; the SWAPs replayed on the
// completed initial mapping give the reported final mapping; the other gates, mapped
// back to logical qubits, are the input gates in the input's order on every qubit; and
// the routed unitary equals P_final (U_in (x) I) P_initial^dagger on random columns,
// with the dense applicator of DenseOperators.test.h (chips of up to 12 qubits).

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/Layout/ChipTopology.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace Zezira3::test_support {

using Edges = std::vector<std::vector<int>>;
using Mapping = std::unordered_map<int, int>;

inline Edges line_edges(int n) {
    Edges edges;
    for (int i = 0; i + 1 < n; ++i) edges.push_back({i, i + 1});
    return edges;
}

inline Edges ring_edges(int n) {
    Edges edges = line_edges(n);
    edges.push_back({n - 1, 0});
    return edges;
}

inline Edges grid_edges(int rows, int cols) {
    Edges edges;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const int q = r * cols + c;
            if (c + 1 < cols) edges.push_back({q, q + 1});
            if (r + 1 < rows) edges.push_back({q, q + cols});
        }
    }
    return edges;
}

// A 7-qubit piece of a heavy-hex lattice (the "H" of two degree-3 qubits).
inline Edges heavy_hex_fragment_edges() { return {{0, 1}, {1, 2}, {1, 3}, {3, 5}, {4, 5}, {5, 6}}; }

inline ChipTopology make_chip(const Edges& edges) {
    ChipTopology chip(edges);
    if (!edges.empty()) {
        chip.compute_distances();
        chip.build_adjacency();
        chip.find_largest_component();
    }
    return chip;
}

// Random gates on `logical` qubits drawn from `qubits`: one-qubit gates, two-qubit
// gates (with a control list, with parameters) and, when `barriers`, an occasional
// BARRIER on a random subset. No SWAP, so every SWAP of a routed result was inserted.
inline std::vector<QGate> random_circuit(const std::vector<std::size_t>& qubits, std::size_t count,
                                         bool barriers, std::mt19937& rng) {
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::vector<QGate> gates;
    const auto pick = [&](std::size_t k) {
        std::vector<std::size_t> chosen = qubits;
        std::shuffle(chosen.begin(), chosen.end(), rng);
        chosen.resize(k);
        return chosen;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned kind = rng() % 10;
        if (kind < 4 || qubits.size() < 2) {
            const std::size_t q = pick(1)[0];
            switch (rng() % 3) {
                case 0: gates.push_back(H(q)); break;
                case 1: gates.push_back(T(q)); break;
                default: gates.push_back(RX(q, angle(rng))); break;
            }
        } else if (kind < 9) {
            const auto q = pick(2);
            switch (rng() % 3) {
                case 0: gates.push_back(CNOT(q[0], q[1])); break;
                case 1:
                    gates.push_back(gate_implementation.implement(GateType::RY, {q[1]}, {q[0]},
                                                                  {angle(rng)}));
                    break;
                default:
                    gates.push_back(gate_implementation.implement(GateType::RZZ, {q[0], q[1]}, {},
                                                                  {angle(rng)}));
                    break;
            }
        } else if (barriers) {
            gates.push_back(
                gate_implementation.implement(GateType::BARRIER, pick(1 + rng() % qubits.size()), {}, {}));
        }
    }
    return gates;
}

// The mapping every trial starts from: `initial`, then the physical qubits without a
// logical qubit get the labels that are neither used qubits nor keys, both ascending.
inline Mapping completed_mapping(const Mapping& initial, const std::set<int>& physical,
                                 const std::set<std::size_t>& used) {
    Mapping completed = initial;
    std::set<int> images;
    for (const auto& [l, p] : initial) images.insert(p);
    std::vector<int> spare;
    for (const int p : physical) {
        if (!used.count(static_cast<std::size_t>(p)) && !initial.count(p)) spare.push_back(p);
    }
    std::size_t next = 0;
    for (const int p : physical) {
        if (images.count(p)) continue;
        if (next == spare.size()) ADD_FAILURE() << "no spare label for physical qubit " << p;
        completed[spare.at(next++)] = p;
    }
    return completed;
}

// What a gate is, apart from its qubits.
inline std::tuple<int, bool, std::vector<double>, std::size_t> gate_kind(const QGate& g) {
    return {static_cast<int>(g.gate_type()), g.is_dagger(), g.parameters(), g.control_qubits().size()};
}

inline void check_routing(const std::vector<QGate>& input, const std::vector<QGate>& routed,
                          const Mapping& initial, const Mapping& final_mapping,
                          const ChipTopology& chip) {
    std::set<std::size_t> used;
    for (const QGate& g : input) {
        for (const std::size_t q : g.qubits()) used.insert(q);
    }
    const Mapping start = completed_mapping(initial, chip.physical_qubits, used);

    // Replay: physical -> label as the SWAPs go.
    std::map<int, int> label_on;
    for (const auto& [l, p] : start) label_on[p] = l;
    std::map<int, std::vector<std::tuple<int, bool, std::vector<double>, std::size_t, std::vector<int>>>>
        on_qubit_routed, on_qubit_input;
    for (const QGate& g : input) {
        const std::vector<std::size_t> qubits = g.qubits();
        const std::vector<int> logical(qubits.begin(), qubits.end());
        auto [type, dagger, params, controls] = gate_kind(g);
        for (const int l : logical) on_qubit_input[l].emplace_back(type, dagger, params, controls, logical);
    }
    for (const QGate& g : routed) {
        const std::vector<std::size_t> q = g.qubits();
        if (!is_non_gate(g.gate_type()) && q.size() == 2) {
            ASSERT_EQ(chip.distances.at(q[0]).at(q[1]), 1)
                << "gate " << g.name() << " on uncoupled " << q[0] << ", " << q[1];
        }
        if (g.gate_type() == GateType::SWAP) {
            std::swap(label_on.at(static_cast<int>(q[0])), label_on.at(static_cast<int>(q[1])));
            continue;
        }
        std::vector<int> logical;
        for (const std::size_t p : q) logical.push_back(label_on.at(static_cast<int>(p)));
        auto [type, dagger, params, controls] = gate_kind(g);
        for (const int l : logical) on_qubit_routed[l].emplace_back(type, dagger, params, controls, logical);
    }
    Mapping replayed;
    for (const auto& [p, l] : label_on) replayed[l] = p;
    EXPECT_EQ(replayed, final_mapping) << "the SWAPs replayed do not give the final mapping";
    EXPECT_EQ(on_qubit_routed, on_qubit_input) << "gates lost, added or reordered on a qubit";

    // routed == P_final (U_in (x) I) P_initial^dagger on random columns (chips of up to
    // 12 qubits).
    std::size_t n = 0;
    for (const int p : chip.physical_qubits) n = std::max<std::size_t>(n, p + 1);
    if (n > 12) return;
    std::mt19937 rng(7);
    const Eigen::Index dim = Eigen::Index{1} << n;
    std::normal_distribution<double> normal;
    Eigen::MatrixXcd columns(dim, 3);
    for (Eigen::Index i = 0; i < columns.size(); ++i) columns(i) = C(normal(rng), normal(rng));
    Eigen::MatrixXcd expected = columns;
    for (const QGate& g : input) {
        if (is_non_gate(g.gate_type())) continue;
        // matrix(true) orders by qubit number: take it on the logical qubits and apply
        // it on their images in the same order.
        std::vector<std::size_t> sorted = g.qubits();
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::size_t> images;
        for (const std::size_t q : sorted) images.push_back(start.at(static_cast<int>(q)));
        apply_on_qubits(expected, g.matrix(true), images);
    }
    // Move the content of physical start[l] to final[l].
    Eigen::MatrixXcd permuted = Eigen::MatrixXcd::Zero(dim, expected.cols());
    for (Eigen::Index i = 0; i < dim; ++i) {
        Eigen::Index j = 0;
        for (const auto& [l, p] : start) {
            if ((i >> p) & 1) j |= Eigen::Index{1} << final_mapping.at(l);
        }
        permuted.row(j) = expected.row(i);
    }
    Eigen::MatrixXcd actual = columns;
    for (const QGate& g : routed) {
        if (is_non_gate(g.gate_type())) continue;
        std::vector<std::size_t> qubits = g.qubits();
        std::sort(qubits.begin(), qubits.end());
        apply_on_qubits(actual, g.matrix(true), qubits);
    }
    EXPECT_TRUE(equal_including_phase(actual, permuted, 1e-9));
}

}  // namespace Zezira3::test_support
