#pragma once

// What a gate-by-gate run of a flat gate list costs, for deciding between two runs of the
// same state: a circuit as it is and its fused program (FusionPath.h).
//
// Counting sweeps over the state is not enough. A fused block of four qubits is a dense
// 16 x 16 product at every amplitude, which keeps the cores busy for longer than the
// memory takes to stream the state; a CNOT only swaps amplitudes; a gate under controls
// touches only the amplitudes whose controls are set. With the state in the processors'
// caches, a four-qubit block took 3.1 to 3.7 times a one-qubit U3 and a CNOT 0.5 to 0.75
// times (18 to 22 qubits, eight cores): a program of a third as many sweeps ran 2.8 times
// slower. With the state in memory the streaming dominates and the blocks come close to
// a sweep each (1.4 times a U3 at 23 and 24 qubits).
//
// So a gate costs what its kernel was measured to cost, in sweeps of a dense one-qubit
// gate over the same state; the figures and the two regimes are in RunCost.cpp.

#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <cstddef>
#include <vector>

namespace Zezira3 {

// States of at most this many qubits are taken to stay in the caches (16 bytes an
// amplitude: 64 MiB here); larger ones to stream from memory.
inline constexpr std::size_t kCachedStateQubits = 22;

// The cost of running `gate` on a state of `state_qubits` qubits, in sweeps of a dense
// one-qubit gate over that state: by the kernel its type and target count select (a
// permutation or diagonal one- or two-qubit kernel, a dense kernel of t targets) and a
// discount for controls. Zero for a non-gate.
double gate_run_cost(const QGate& gate, std::size_t state_qubits);

// The cost of running `gates` in order, gate by gate, on a state of `state_qubits`
// qubits: the sum of gate_run_cost, with a run of consecutive CP and CZ gates costing one
// two-qubit sweep (the simulator applies such a run in one pass).
double run_cost(const std::vector<QGate>& gates, std::size_t state_qubits);

}  // namespace Zezira3
