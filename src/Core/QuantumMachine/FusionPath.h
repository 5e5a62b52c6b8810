#pragma once

// Where the simulator meets the transpiler: a large circuit is transpiled (lowered to
// one- and two-qubit gates, its two-qubit blocks resynthesised) and fused into blocks of
// a few qubits before it runs, so the state is swept once per block instead of once per
// gate. The same amplitudes come out as gate by gate, global phase included.
//
// The path is a means to a shorter run, so a circuit takes it only where it pays; every
// other circuit runs gate by gate, with the same amplitudes to rounding:
// - a circuit holding a gate the path cannot carry (a projector that would have to be
//   lowered: it has no unitary to lower);
// - a circuit whose fused program would not run clearly faster than its gate-by-gate
//   run (RunCost.h): a block of four qubits is a dense product that costs several
//   gate-by-gate sweeps while the state sits in the caches, so fewer sweeps alone do not
//   pay. The lowering of a gate on more qubits than a block, above all a gate under many
//   controls or an oracle on several targets, gives hundreds to thousands of blocks where
//   the gate-by-gate kernel makes one sweep (the controls only pick the amplitudes it
//   touches);
// - a circuit whose transpile would cost more than the run it saves, or more than half
//   its gate-by-gate run: the transpile takes a few microseconds per gate of the lowered
//   circuit, and a large gate lowers into tens of thousands.
// The last two are judged before transpiling from closed-form counts of the lowering per
// gate type, target count and control count, so that a circuit they decide pays no
// transpile; the fused program itself is costed after. The worst case is a circuit
// transpiled and then run gate by gate after all: with the transpile held to half the
// gate-by-gate run, no circuit takes more than about 1.5 times its gate-by-gate time.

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

// Transpiling one gate of the lowered circuit costs about as much time as a
// gate-by-gate sweep over this many amplitudes (a few microseconds against a fraction
// of a nanosecond per amplitude, measured on eight cores; a machine with fewer cores
// sweeps more slowly, so the transpile weighs less there than this takes it to).
inline constexpr double kTranspiledGateAmplitudes = 32768;

// The fewest sweeps that the fused program of `gate`'s lowering is taken to cost,
// counted before transpiling: none for a non-gate or a gate on at most kBlockQubits
// qubits (targets and controls together), which fits one block; otherwise a closed form
// in the gate's type, target count and control count (FusionPath.cpp gives it and the
// figures behind it). It never exceeds the sweeps of the gate transpiled and fused alone
// for angles and matrices in general position; angles the constructions skip (zeros,
// matrices of special structure) may make the real program shorter.
std::size_t lowering_sweeps_at_least(const QGate& gate);

// The most gates that the lowering of `gate` emits: 1 for a gate on at most two qubits
// or a non-gate (kept as it is), otherwise the constructions' gate counts with no angle
// skipped. The transpile's cost grows with it.
std::size_t lowered_gates_at_most(const QGate& gate);

// Whether the path cannot carry `gate` at all: a projector (P0, P1, P00, P11) on three
// or more qubits, controls included, which the lowering refuses.
bool cannot_carry(const QGate& gate);

// A fused program runs only where its estimated cost (RunCost.h), times this, stays
// below the gate-by-gate run's: the estimates were off by up to a third against measured
// runs, and a fused run that only breaks even has paid for its transpile.
inline constexpr double kRequiredSpeedup = 1.25;

// The decision before transpiling, for a state of `state_qubits` qubits (0: the fewest
// that hold the circuit, up to its largest qubit): true when `circuit` is large enough
// (kMinQubits, kMaxGatesRunDirectly), holds no gate the path cannot carry, no
// GateByGateForTesting is alive, and the path is expected to pay. With D the cost of the
// gate-by-gate run (run_cost), L the sweeps its gates are known to cost once lowered
// (lowering_sweeps_at_least; a block costs at least one dense one-qubit sweep) and T
// the transpile's cost in sweeps (the lowered gates, lowered_gates_at_most, times
// kTranspiledGateAmplitudes over the state's 2^state_qubits amplitudes), it needs
// kRequiredSpeedup L + T < D and T <= D / 2. Asks for the qubit count, then the gate
// count (QCircuit::gate_count), so that circuits too small for the path never build
// their flat gate list.
bool takes_fusion_path(const QCircuit& circuit, std::size_t state_qubits = 0);

// The circuit the path runs: `circuit` transpiled, then fused into blocks of at most
// kBlockQubits qubits (measurements and noise dropped: the simulator runs circuits).
// Errors of the transpiler pass through unchanged.
QCircuit transpile_and_fuse(const QCircuit& circuit);

// What the simulator runs instead of `circuit` on a state of `state_qubits` qubits (as
// above): its fused program when takes_fusion_path holds and the program's run cost
// times kRequiredSpeedup is below that of `circuit` gate by gate; nothing otherwise, and
// `circuit` runs gate by gate.
std::optional<QCircuit> fused_program(const QCircuit& circuit, std::size_t state_qubits = 0);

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
