#pragma once

// The virtual-Z rewrite: X rotations become RPHI gates in a per-qubit frame, and Z
// rotations only turn that frame.
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

namespace Zezira3 {

// Per qubit pair (smaller, larger): the phases a CZ on it leaves on (smaller, larger).
using CZCompensationTable = std::map<std::pair<std::size_t, std::size_t>, std::pair<double, double>>;

// One gate of the frame translation, q its first qubit and theta its first parameter:
// - X, X1, RX(theta): RPHI(q, pi | pi/2 | theta, phases[q]);
// - RZ(theta): phases[q] -= theta; returns an I gate on qubit 0 that the caller drops;
// - CZ: returned as it is; with `compensate`, the table's entry (p, r) for the sorted
//   pair is taken off the two frames (phases[min] -= p, phases[max] -= r), and a pair
//   without an entry fails with "invaild compensate qubit pair {}, {}" (the qubits in
//   the gate's order), the phases unchanged.
// Any other type: "decompose_to_RPhi: Not case {}" with the type's name
// (translation_type_name). A qubit beyond `phases` fails with "decompose_to_RPhi: qubit
// {} has no frame phase. phases_size={}." before anything changes. Every failure is a
// std::runtime_error. The dagger flag is not read.
QGate decompose_to_RPhi(const QGate& gate, std::vector<double>& phases,
                        const CZCompensationTable& compensation, const bool& compensate);

}  // namespace Zezira3
