#pragma once

// The lowering of one gate on three or more qubits (targets and controls together) in
// the graph form of InitPass: the multi-controlled constructions per gate type. The
// gates it returns, in application order, act on at most two qubits each and multiply
// out to the gate's matrix(true) exactly, global phase included (up to the angle skips
// of 1e-8 of the constructions and the 1e-7 identity drop of the Shannon decomposition).
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <vector>

namespace Zezira3 {

// Throws for the projectors P0, P1, P00 and P11 with controls (std::runtime_error, see
// refuse_controlled_projector); other errors of the constructions pass through.
std::vector<QGate> lower_gate(const QGate& gate);

}  // namespace Zezira3
