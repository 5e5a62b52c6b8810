#pragma once

// Independent references for the simulator tests: operators applied to a state vector
// by the tensor-contraction rule (every output amplitude is the sum over the acted
// qubits' input values), with no index arithmetic shared with the kernels.
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace Zezira3::test_support {

using State = std::vector<std::complex<double>>;

inline State random_state(std::size_t n, std::mt19937& rng) {
    std::normal_distribution<double> normal;
    State state(std::size_t{1} << n);
    double norm = 0;
    for (auto& amplitude : state) {
        amplitude = {normal(rng), normal(rng)};
        norm += std::norm(amplitude);
    }
    for (auto& amplitude : state) amplitude /= std::sqrt(norm);
    return state;
}

// `matrix` (bit k of its index on qubits[k]) applied to `state`: out[i] = sum over c of
// matrix(row of i, c) * state[i with the acted bits spelling c].
inline State apply_on_qubits(const State& state, const Eigen::MatrixXcd& matrix,
                             const std::vector<std::size_t>& qubits) {
    State out(state.size());
    for (std::size_t i = 0; i < state.size(); ++i) {
        std::size_t row = 0, rest = i;
        for (std::size_t k = 0; k < qubits.size(); ++k) {
            row |= ((i >> qubits[k]) & 1) << k;
            rest &= ~(std::size_t{1} << qubits[k]);
        }
        std::complex<double> sum = 0;
        for (Eigen::Index c = 0; c < matrix.cols(); ++c) {
            std::size_t j = rest;
            for (std::size_t k = 0; k < qubits.size(); ++k) j |= ((static_cast<std::size_t>(c) >> k) & 1) << qubits[k];
            sum += matrix(static_cast<Eigen::Index>(row), c) * state[j];
        }
        out[i] = sum;
    }
    return out;
}

// A gate applied as its widened, daggered matrix over all its qubits in ascending order.
inline State apply_gate(const State& state, const QGate& gate) {
    std::vector<std::size_t> qubits = gate.qubits();
    std::sort(qubits.begin(), qubits.end());
    qubits.erase(std::unique(qubits.begin(), qubits.end()), qubits.end());
    return apply_on_qubits(state, gate.matrix(true), qubits);
}

inline State apply_gates(State state, const std::vector<QGate>& gates) {
    for (const QGate& gate : gates) state = apply_gate(state, gate);
    return state;
}

inline double max_distance(const State& a, const State& b) {
    if (a.size() != b.size()) return INFINITY;
    double worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// Distance after removing the global phase that best aligns b with a.
inline double distance_up_to_phase(const State& a, const State& b) {
    std::complex<double> overlap = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) overlap += std::conj(b[i]) * a[i];
    const std::complex<double> phase = std::abs(overlap) > 0 ? overlap / std::abs(overlap) : 1.0;
    State aligned = b;
    for (auto& amplitude : aligned) amplitude *= phase;
    return max_distance(a, aligned);
}

}  // namespace Zezira3::test_support
