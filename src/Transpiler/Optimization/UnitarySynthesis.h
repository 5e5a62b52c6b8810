#pragma once

// Resynthesis of one two-qubit block of a graph: the block's gates multiplied into one
// 4x4 unitary, emitted again as at most two one-qubit U4 gates when it is a tensor
// product, else as one ORACLE gate. The replacement has exactly the block's operator,
// global phase included (a product is emitted only when its factors reproduce the block
// within the product tolerance 1e-6).

#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Transpiler/Dag/DAGQCircuit.h"

#include <cstdint>
#include <vector>

namespace Zezira3 {

// The screening of unitary_synthesis: false when the block holds a record of type BARRIER
// or later, or fewer than two two-qubit gates (such a block is never rebuilt). An id that
// names no vertex fails with std::runtime_error "unitary_synthesis error".
bool passes_resynthesis_screening(const DAGQCircuit& dag, const TwoQubitBlock& block);

// Rebuilds block `i` of `dag` into results[i] (the replacement gates, in order, appended)
// and sets changed[i] to 1, or leaves both
// untouched when the block is not worth it or not safe to rebuild:
// - it holds a record of type BARRIER or later, or fewer than two two-qubit gates;
// - its product is not unitary (projectors such as P0, P00, or a non-unitary oracle):
//   such a block is left exactly as it is.
// With the block's qubits q_lo < q_hi (basis index 2 b_hi + b_lo), a product A (x) B
// gives U4(A) on q_hi and U4(B) on q_lo, each only when it is not the identity up to
// phase (1e-12); a dropped factor's phase moves into the other one, or into one U4 on
// q_lo when both are dropped and the phase differs from 1 by more than 1e-12 (so a block
// that multiplies to the identity, such as CNOT, CNOT, vanishes). Otherwise one ORACLE
// on [q_lo, q_hi] holding the product.
//
// A gate of the block on another qubit, or on no or more than two qubits, fails with
// std::runtime_error "unitary_synthesis error". Reads `dag` only and writes only entry i
// of the outputs, so blocks may be rebuilt concurrently.
void unitary_synthesis(const DAGQCircuit& dag, const TwoQubitBlock& block, int i,
                       std::vector<std::vector<QGate>>& results, std::vector<std::uint8_t>& changed);

}  // namespace Zezira3
