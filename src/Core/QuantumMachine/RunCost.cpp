#include "Core/QuantumMachine/RunCost.h"

#include "Core/QuantumMachine/QuantumState.h"

#include <cmath>

namespace Zezira3 {
namespace {

// Per gate, in sweeps of a U3 over the same state, 200 gates of a kind on random qubits
// evolved from Python (eight cores; the figures vary by about a fifth between runs):
//
//   qubits                        18     20     22     23     24
//   H, X, RZ, T                 0.8-1.4 0.7-0.8 0.6-0.85 0.6-0.9 0.65-0.85
//   CNOT, SWAP, ISWAP           0.75   0.6    0.55-0.7 0.5-0.6 0.63-0.7
//   oracle on 2 (dense)         0.87   1.0    1.3-1.7  1.05   0.97
//   oracle on 3, TOFFOLI        1.2-1.4 1.1-1.35 1.6-1.9 1.1   0.9
//   oracle on 4                 3.1    3.7    2.9-3.35 1.7    1.37
//   oracle on 5                 7.4    10     8.1-10  4.3    3.7
//   U3 under 1 control          0.84   0.71   0.85-0.87 0.7   0.69
//   RX under 2, X under 3       0.3-0.4 0.23-0.32 0.5-0.77 0.41-0.47 0.4-0.5
//
// The dense kernels cost the same time per amplitude at every size (they are bound by
// arithmetic); the others are bound by moving the state, which is several times faster
// while it stays in the caches. The weights below take the dearer side of each regime
// for the dense kernels of three or more targets, which the fused blocks use, and the
// cheaper side for the gates that fusion replaces, so that an estimate errs towards the
// gate-by-gate run.
struct Weights {
    double permutation_one;  // X, Y, Z, H, S, T, phases, RZ: no dense product
    double dense_one;
    double permutation_two;  // CNOT, CZ, CP, SWAP, ISWAP, SQISWAP, CU
    double dense_two;
    double dense_three;
    double dense_four;
    double dense_five;
};

constexpr Weights kCached{0.7, 1.0, 0.55, 1.3, 1.6, 3.7, 10.0};
constexpr Weights kStreamed{0.65, 1.0, 0.5, 1.0, 1.1, 1.7, 4.3};

// What controls save: the kernel visits only the amplitudes whose controls are set, but
// below a few controls the visits still stream most of the state.
double control_discount(std::size_t controls) {
    if (controls == 0) return 1.0;
    return controls == 1 ? 0.7 : 0.4;
}

bool permutation_or_diagonal_one(GateType type) {
    switch (type) {
        case GateType::X:
        case GateType::Y:
        case GateType::Z:
        case GateType::H:
        case GateType::S:
        case GateType::T:
        case GateType::P:
        case GateType::U1:
        case GateType::Z1:
        case GateType::RZ:
        case GateType::I:
            return true;
        default:
            return false;
    }
}

bool permutation_or_diagonal_two(GateType type) {
    switch (type) {
        case GateType::CNOT:
        case GateType::CZ:
        case GateType::CP:
        case GateType::CU:
        case GateType::SWAP:
        case GateType::ISWAP:
        case GateType::SQISWAP:
            return true;
        default:
            return false;
    }
}

}  // namespace

double gate_run_cost(const QGate& gate, std::size_t state_qubits) {
    const GateType type = gate.gate_type();
    if (is_non_gate(type)) return 0;
    const Weights& w = state_qubits <= kCachedStateQubits ? kCached : kStreamed;
    const std::size_t targets = gate.targets().size();
    double kernel = 0;
    switch (targets) {
        case 0: return 0;
        case 1: kernel = permutation_or_diagonal_one(type) ? w.permutation_one : w.dense_one; break;
        case 2: kernel = permutation_or_diagonal_two(type) ? w.permutation_two : w.dense_two; break;
        case 3: kernel = w.dense_three; break;
        case 4: kernel = w.dense_four; break;
        // Each further target multiplies the products' work by four.
        default: kernel = w.dense_five * std::pow(4.0, static_cast<double>(targets) - 5); break;
    }
    return kernel * control_discount(gate.controls().size());
}

double run_cost(const std::vector<QGate>& gates, std::size_t state_qubits) {
    const Weights& w = state_qubits <= kCachedStateQubits ? kCached : kStreamed;
    double cost = 0;
    bool in_phase_run = false;
    for (const QGate& gate : gates) {
        if (joins_phase_run(gate)) {
            if (!in_phase_run) cost += w.permutation_two;
            in_phase_run = true;
            continue;
        }
        in_phase_run = false;
        cost += gate_run_cost(gate, state_qubits);
    }
    return cost;
}

}  // namespace Zezira3
