#pragma once

// Where the simulator meets the transpiler: a large circuit is transpiled (lowered to
// one- and two-qubit gates, its two-qubit blocks resynthesised) and fused into blocks of
// a few qubits before it runs, so the state is swept once per block instead of once per
// gate. The same amplitudes come out as gate by gate, global phase included.

#include "Core/QuantumCircuit/QCircuit.h"

#include <cstddef>

namespace Zezira3::FusionPath {

// A circuit takes the path from this many used qubits on ...
inline constexpr std::size_t kMinQubits = 18;
// ... and with more gates than this.
inline constexpr std::size_t kMaxGatesRunDirectly = 1000;
// What the transpiler is asked for: no chip, no basic gates, this optimisation level.
inline constexpr int kOptimizationLevel = 2;
// Qubits per fused block.
inline constexpr int kBlockQubits = 4;

// True when `circuit` takes the path (and no GateByGateForTesting is alive). Asks for the
// qubit count first, so smaller circuits never build their flat gate list.
bool takes_fusion_path(const QCircuit& circuit);

// The circuit the simulator runs instead: `circuit` transpiled, then fused into blocks
// of at most kBlockQubits qubits (measurements and noise dropped: the simulator runs
// circuits). Errors of the transpiler pass through unchanged.
QCircuit transpile_and_fuse(const QCircuit& circuit);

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
