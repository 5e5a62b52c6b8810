#pragma once

// Rewrites of two-qubit gates whose qubits are both targets, for the default rule set.
// q0, q1 are the source's qubits in listed order; CNOT arguments are (control, target);
// theta is the source's first parameter. Each returns gates on q0 and q1 with the
// source's effect up to a global phase. None reads the dagger flag.
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <vector>

namespace Zezira3 {

// RXX(theta) -> H(q0), H(q1), CNOT(q0, q1), RZ(q1, theta), CNOT(q0, q1), H(q1), H(q0).
std::vector<QGate> translate_rxx_to_cnot_rz_h(const QGate& gate);
// RYY(theta) -> RX(q0, pi/2), RX(q1, pi/2), CNOT, RZ(q1, theta), CNOT, RX(q0, -pi/2),
// RX(q1, -pi/2).
std::vector<QGate> translate_ryy_to_cnot_rx_rz(const QGate& gate);
// RZX(theta) -> H(q1), CNOT, RZ(q1, theta), CNOT, H(q1).
std::vector<QGate> translate_rzx_to_cnot_rz_h(const QGate& gate);
// RZZ(theta) -> CNOT, RZ(q1, theta), CNOT.
std::vector<QGate> translate_rzz_to_cnot_rz(const QGate& gate);
// MS -> U3(q0, pi/2, -pi/4, -pi), U3(q1, pi/2, -3pi/4, 0), CZ, U3(q0, pi/2, 0, 3pi/4),
// U3(q1, pi/2, -pi, -3pi/4).
std::vector<QGate> translate_ms_to_cz_u3(const QGate& gate);
// CZ -> U3(q0, pi/2, 0, 0), U3(q1, pi/2, 0, 0), MS, U3(q0, pi/2, pi/2, -pi),
// U3(q1, pi/2, pi/2, -pi).
std::vector<QGate> translate_cz_to_ms_u3(const QGate& gate);
// CZ -> RPHI(q0, pi/2, pi/2), RPHI(q1, pi/2, pi/2), MS, RPHI(q0, -pi/2, 0),
// RPHI(q1, -pi/2, 0), RPHI(q0, -pi/2, pi/2), RPHI(q1, -pi/2, pi/2).
std::vector<QGate> translate_cz_to_ms_rphi(const QGate& gate);
// ISWAP -> S(q0), S(q1), H(q0), CNOT(q0, q1), CNOT(q1, q0), H(q1).
std::vector<QGate> translate_iswap_to_cnot_s_h(const QGate& gate);
// SQISWAP = (RX(-pi/2) RX(-pi/2)) CNOT(q0, q1) (RX(q0, -pi/4) RZ(q1, -pi/4)) CNOT(q0, q1)
// (RX(pi/2) RX(pi/2)), every RX in the RX -> RZ, X1 form and every CNOT in the
// CNOT -> CZ, RZ, X1 form: two CZ.
std::vector<QGate> translate_sqiswap_to_cz_rz_x1(const QGate& gate);
// SWAP -> CNOT(q0, q1), CNOT(q1, q0), CNOT(q0, q1).
std::vector<QGate> translate_swap_to_cnot(const QGate& gate);
// CNOT(q0, q1) -> H(q1) CZ H(q1) with H = RZ(pi/2), X1, RZ(pi/2).
std::vector<QGate> translate_cnot_to_cz_rz_x1(const QGate& gate);
// CNOT(q0, q1) -> U3(q1, pi/2, 0, pi), CP(q0, q1; pi), U3(q1, pi/2, 0, pi).
std::vector<QGate> translate_cnot_to_cp_u3(const QGate& gate);

}  // namespace Zezira3
