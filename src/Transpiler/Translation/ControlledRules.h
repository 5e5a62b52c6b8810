#pragma once

// Rewrites of single-controlled gates for the default rule set. The source is a gate of
// one of the translation-only types CY (40) to CU3 (54), or CU or CP, as the translation
// pass's controlled-gate normalisation leaves it: qubits() is (control, target). Each
// returns gates on those two qubits with the source's effect up to a global phase;
// CNOT arguments are (control, target). None reads the dagger flag.
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <vector>

namespace Zezira3 {

// CH -> P(t, pi/2), H(t), P(t, pi/4), CNOT, P(t, -pi/4), H(t), P(t, -pi/2).
std::vector<QGate> translate_ch_to_cnot_h_p(const QGate& gate);
// CU1(l) -> U1(c, l/2), CNOT, U1(t, -l/2), CNOT, U1(t, l/2).
std::vector<QGate> translate_cu1_to_cnot_u1(const QGate& gate);
// CU2(f, l): the CU3 rewrite of CU3(pi/2, f, l).
std::vector<QGate> translate_cu2_to_cnot_u1_u3(const QGate& gate);
// CU3(t, f, l) -> U1(c, (f+l)/2), U1(t, (l-f)/2), CNOT, U3(t, -t/2, 0, -(f+l)/2), CNOT,
// U3(t, t/2, f, 0).
std::vector<QGate> translate_cu3_to_cnot_u1_u3(const QGate& gate);
// CU(a, b, g, d) -> P(c, a - (b+d)/2), P(c, (b+d)/2), P(t, (d-b)/2), CNOT,
// U3(t, -g/2, 0, -(b+d)/2), CNOT, U3(t, g/2, b, 0).
std::vector<QGate> translate_cu_to_cnot_p_u3(const QGate& gate);
// CP(b), CT (b = pi/4), CS (b = pi/2) -> P(c, b/2), CNOT, P(t, -b/2), CNOT, P(t, b/2).
std::vector<QGate> translate_cp_to_cnot_p(const QGate& gate);
// CY -> P(t, -pi/2), CNOT, P(t, pi/2).
std::vector<QGate> translate_cy_to_cnot_p(const QGate& gate);
// CZ (both qubits targets, q0 taken as control) -> H(t), CNOT, H(t).
std::vector<QGate> translate_cz_to_cnot_h(const QGate& gate);
// CRX(t), CX1 (t = pi/2) -> U1(t, pi/2), CNOT, U3(t, -t/2, 0, 0), CNOT, U3(t, t/2, -pi/2, 0).
std::vector<QGate> translate_crx_to_cnot_u1_u3(const QGate& gate);
// CRY(t), CY1 (t = pi/2) -> RY(t, t/2), CNOT, RY(t, -t/2), CNOT.
std::vector<QGate> translate_cry_to_cnot_ry(const QGate& gate);
// CRZ(t), CZ1 (t = pi/2) -> RZ(t, t/2), CNOT, RZ(t, -t/2), CNOT.
std::vector<QGate> translate_crz_to_cnot_rz(const QGate& gate);
// CRPHI(t, f) -> one ORACLE holding the controlled RPHI's matrix. The oracle lists the
// two qubits in ascending order, so that its matrix (bit k on the k-th listed qubit)
// is the controlled matrix in its ascending-qubit form, whichever qubit is the control.
std::vector<QGate> translate_crphi_to_oracle(const QGate& gate);

}  // namespace Zezira3
