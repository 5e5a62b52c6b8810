#pragma once

// Rewrites of one-qubit gates for the default rule set. Each takes a gate of its source
// type (one qubit, the type's parameters) and returns gates on the same qubit, in
// application order, with the source's effect up to a global phase. None reads the
// dagger flag.
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <vector>

namespace Zezira3 {

// x reduced into [0, 2 pi): fmod(x, 2 pi), plus 2 pi when that is negative.
double reduce_angle(double x);
// Whether a reduced angle lies within 1e-6 of `a` (strictly).
bool angle_near(double reduced, double a);

// Fixed gates.
std::vector<QGate> translate_h_to_rz_x1(const QGate& gate);   // RZ(pi/2), X1, RZ(pi/2)
std::vector<QGate> translate_s_to_rz(const QGate& gate);      // RZ(pi/2) (also Z1)
std::vector<QGate> translate_t_to_rz(const QGate& gate);      // RZ(pi/4)
std::vector<QGate> translate_x_to_x1(const QGate& gate);      // X1, X1
std::vector<QGate> translate_y_to_rz_x1(const QGate& gate);   // RZ(-pi), X1, X1
std::vector<QGate> translate_z_to_rz(const QGate& gate);      // RZ(-pi)
std::vector<QGate> translate_i_to_u1(const QGate& gate);      // U1(0)
std::vector<QGate> translate_y1_to_rz_x1(const QGate& gate);  // RZ(-pi/2), X1, RZ(pi/2)
std::vector<QGate> translate_z_to_u1(const QGate& gate);      // U1(pi)
std::vector<QGate> translate_t_to_u1(const QGate& gate);      // U1(pi/4)
std::vector<QGate> translate_s_to_u1(const QGate& gate);      // U1(pi/2)
std::vector<QGate> translate_y_to_u3(const QGate& gate);      // U3(pi, pi/2, pi/2)
std::vector<QGate> translate_x_to_u3(const QGate& gate);      // U3(pi, 0, pi)
std::vector<QGate> translate_h_to_u2(const QGate& gate);      // U2(0, pi)
std::vector<QGate> translate_x_to_rx(const QGate& gate);      // RX(pi)
std::vector<QGate> translate_x1_to_rx(const QGate& gate);     // RX(pi/2)
std::vector<QGate> translate_y_to_ry(const QGate& gate);      // RY(pi)
std::vector<QGate> translate_h_to_rx_ry(const QGate& gate);   // RY(pi/2), RX(pi)

// Parameterised gates, angles taken as they are (no reduction).
std::vector<QGate> translate_p_to_rz(const QGate& gate);   // P(t) -> RZ(t)
std::vector<QGate> translate_rz_to_u1(const QGate& gate);  // RZ(t) or P(t) -> U1(t)
std::vector<QGate> translate_u1_to_u3(const QGate& gate);  // U1(l) -> U3(0, 0, l)
std::vector<QGate> translate_u2_to_u3(const QGate& gate);  // U2(f, l) -> U3(pi/2, f, l)
std::vector<QGate> translate_u4_to_u3(const QGate& gate);  // U4(a, b, c, d) -> U3(c, b, d)
std::vector<QGate> translate_ry_to_u3(const QGate& gate);  // RY(t) -> U3(t, 0, 0)
std::vector<QGate> translate_rx_to_u3(const QGate& gate);  // RX(t) -> U3(t, -pi/2, pi/2)
std::vector<QGate> translate_u3_to_u4(const QGate& gate);  // U3(t, f, l) -> U4(0, f, t, l)

// RPHI(t, f) -> the U3 of its matrix (make_u3_from_unitary).
std::vector<QGate> translate_rphi_to_u3(const QGate& gate);

// RX and RY into RZ and X1 on the reduced angle, with shortcuts within 1e-6 of 0 (no
// gates at all), pi/2, pi and 3 pi/2.
std::vector<QGate> translate_rx_to_rz_x1(const QGate& gate);
std::vector<QGate> translate_ry_to_rz_x1(const QGate& gate);

// U3(theta, phi, lambda) split on the reduced angles; the last three take shortcuts
// within 1e-6 of their fixed theta values (see the .cpp for each form).
std::vector<QGate> translate_u3_to_rz_rx(const QGate& gate);
std::vector<QGate> translate_u3_to_rz_x1(const QGate& gate);
std::vector<QGate> translate_u3_to_rphi_rz(const QGate& gate);
std::vector<QGate> translate_u3_to_rz_rx_x1(const QGate& gate);
// U3 as three RPHI gates, on the angles as given.
std::vector<QGate> translate_u3_to_rphi(const QGate& gate);

}  // namespace Zezira3
