#pragma once

// Where the simulator meets the transpiler: a large circuit is transpiled (lowered to
// one- and two-qubit gates, its two-qubit blocks resynthesised) and fused into blocks of
// a few qubits before it runs, so the state is swept once per block instead of once per
// gate. The same amplitudes come out as gate by gate, global phase included.
//
// The path is a means to fewer sweeps, so a circuit takes it only where it pays; every
// other circuit runs gate by gate, with the same amplitudes to rounding:
// - a circuit holding a gate the path cannot carry (a projector that would have to be
//   lowered: it has no unitary to lower);
// - a circuit whose fused program would sweep the state at least as often as its
//   gate-by-gate run. The lowering of a gate on many qubits, above all a gate under many
//   controls, gives thousands of gates where the gate-by-gate kernel makes one sweep
//   (the controls only pick the amplitudes it touches). Such gates are counted before
//   transpiling, so that a circuit they decide pays no transpile; the fused program
//   itself is counted after.

#include "Core/QuantumCircuit/QCircuit.h"

#include <cstddef>
#include <optional>

namespace Zezira3::FusionPath {

// A circuit is considered for the path from this many used qubits on ...
inline constexpr std::size_t kMinQubits = 18;
// ... and with more gates than this.
inline constexpr std::size_t kMaxGatesRunDirectly = 1000;
// What the transpiler is asked for: no chip, no basic gates, this optimisation level.
inline constexpr int kOptimizationLevel = 2;
// Qubits per fused block.
inline constexpr int kBlockQubits = 4;

// The fewest sweeps of the fused program that the lowering of `gate` is taken to cost,
// counted before transpiling: none for a non-gate or a gate on at most kBlockQubits qubits
// (targets and controls together), which fits one block; (m - kBlockQubits) for a
// rotation RX, RY or RZ on m qubits, whose construction grows with its controls; and
// (m - kBlockQubits)^2 for any other gate on m qubits, whose construction grows with
// their square. FusionPath.cpp gives the figures behind these bounds.
std::size_t lowering_sweeps_at_least(const QGate& gate);

// Whether the path cannot carry `gate` at all: a projector (P0, P1, P00, P11) on three
// or more qubits, controls included, which the lowering refuses.
bool cannot_carry(const QGate& gate);

// The decision before transpiling: true when `circuit` is large enough (kMinQubits,
// kMaxGatesRunDirectly), holds no gate the path cannot carry, and the sweeps its large
// gates are known to cost once lowered stay below its gate-by-gate sweeps (and no
// GateByGateForTesting is alive). Asks for the qubit count first, so smaller circuits
// never build their flat gate list.
bool takes_fusion_path(const QCircuit& circuit);

// The circuit the path runs: `circuit` transpiled, then fused into blocks of at most
// kBlockQubits qubits (measurements and noise dropped: the simulator runs circuits).
// Errors of the transpiler pass through unchanged.
QCircuit transpile_and_fuse(const QCircuit& circuit);

// What the simulator runs instead of `circuit`: its fused program when takes_fusion_path
// holds and the program sweeps the state fewer times than `circuit` gate by gate;
// nothing otherwise, and `circuit` runs gate by gate.
std::optional<QCircuit> fused_program(const QCircuit& circuit);

// While one of these lives, no circuit takes the path in this process: tests compare the
// path's result with the gate-by-gate run of the same large circuit.
class GateByGateForTesting {
public:
    GateByGateForTesting();
    GateByGateForTesting(const GateByGateForTesting&) = delete;
    GateByGateForTesting& operator=(const GateByGateForTesting&) = delete;
    ~GateByGateForTesting();
};

}  // namespace Zezira3::FusionPath
