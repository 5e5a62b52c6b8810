#pragma once

// One gate on many qubits (extra controls, or a type without a special construction)
// as gates on one and two qubits, the construction chosen by its type. The result is
// exactly the gate's matrix(true), global phase included.
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <cstddef>
#include <vector>

namespace Zezira3 {

// A TOFFOLI with extra controls on at most this many qubits in all goes to the dense
// Shannon decomposition of its matrix; a larger one is lowered as the X on its third
// target controlled by all its other qubits, whose construction stays small.
inline constexpr std::size_t kToffoliShannonQubits = 5;

// The gates, in application order, for `gate`:
// - I and BARRIER: none;
// - one-qubit types with controls, CNOT, CZ, CU, CP: the multi-controlled construction
//   of the 2x2 unitary on the last target (multi_controlled_u; at most 12 controls);
// - ISWAP, SQISWAP, SWAP: products of such constructions over both targets;
// - TOFFOLI with extra controls: see kToffoliShannonQubits;
// - every other type: the quantum Shannon decomposition of matrix(true) over the sorted
//   qubits (within the size limit).
// The projectors P0, P1, P00 and P11 with controls are refused (refuse_controlled_projector).
// Errors of the gate services and the decompositions pass through.
std::vector<QGate> decompose_gate_by_type(const QGate& gate);

// Throws std::runtime_error "Gate {name} with controls is a projector, not a unitary:
// it cannot be lowered." for P0, P1, P00 or P11 carrying controls.
void refuse_controlled_projector(const QGate& gate);

}  // namespace Zezira3
