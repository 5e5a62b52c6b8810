/*
 * Rewrites single one-qubit gates into other gate sets. Each function returns the replacement
 * gates, in application order, on the source gate's first qubit. Fixed gates map to constant
 * sequences, and parameterised gates forward their stored angles into the target's parameter
 * slots. The RX, RY and U3 splits into RZ, X1, RX or RPHI first reduce their angles into [0, 2
 * pi), so that tolerance checks can pick shorter sequences near the quarter turns. The helpers
 * read the qubit and parameters with bounds-checked at(), so a gate lacking them throws
 * std::out_of_range.
 */
#include "Transpiler/Translation/OneQubitRules.h"

#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/MatrixHelpers.h"

#include <cmath>
#include <numbers>

namespace Zezira3 {
namespace {

constexpr double pi = std::numbers::pi;

// Only the first listed qubit is read; any further qubits of the gate are ignored.
std::size_t qubit_of(const QGate& gate) { return gate.qubits().at(0); }
double parameter(const QGate& gate, std::size_t k) { return gate.parameters().at(k); }

// Builds a U2 through gate_implementation.implement, with the two angles as its parameters and an
// empty second argument.
QGate u2_gate(std::size_t q, double phi, double lambda) {
    return gate_implementation.implement(GateType::U2, {q}, {}, {phi, lambda});
}

// One U3 gate's qubit and its three angles, each already passed through reduce_angle.
struct ReducedU3 {
    std::size_t q;
    double theta;
    double phi;
    double lambda;
};

// Parameters 0, 1 and 2 are read as theta, phi and lambda, in that order.
ReducedU3 reduced_u3(const QGate& gate) {
    return {qubit_of(gate), reduce_angle(parameter(gate, 0)), reduce_angle(parameter(gate, 1)),
            reduce_angle(parameter(gate, 2))};
}

}  // namespace

double reduce_angle(double x) {
    // fmod keeps the sign of x, so a negative input lands below zero and is lifted by one turn.
    // For example, -pi/2 stays -pi/2 after fmod and becomes 3 pi/2, and 5 pi gives pi.
    const double r = std::fmod(x, 2 * pi);
    return r < 0 ? r + 2 * pi : r;
}

// The tolerance is absolute and does not wrap around, so a reduced angle just below 2 pi does not
// count as near 0.
bool angle_near(double reduced, double a) { return std::abs(reduced - a) < 1e-6; }

std::vector<QGate> translate_h_to_rz_x1(const QGate& gate) {
    const std::size_t q = qubit_of(gate);
    return {RZ(q, pi / 2), X1(q), RZ(q, pi / 2)};
}
std::vector<QGate> translate_s_to_rz(const QGate& gate) { return {RZ(qubit_of(gate), pi / 2)}; }
std::vector<QGate> translate_t_to_rz(const QGate& gate) { return {RZ(qubit_of(gate), pi / 4)}; }
std::vector<QGate> translate_x_to_x1(const QGate& gate) {
    const std::size_t q = qubit_of(gate);
    return {X1(q), X1(q)};
}
std::vector<QGate> translate_y_to_rz_x1(const QGate& gate) {
    const std::size_t q = qubit_of(gate);
    return {RZ(q, -pi), X1(q), X1(q)};
}
std::vector<QGate> translate_z_to_rz(const QGate& gate) { return {RZ(qubit_of(gate), -pi)}; }
std::vector<QGate> translate_i_to_u1(const QGate& gate) { return {U1(qubit_of(gate), 0.0)}; }
std::vector<QGate> translate_y1_to_rz_x1(const QGate& gate) {
    const std::size_t q = qubit_of(gate);
    return {RZ(q, -pi / 2), X1(q), RZ(q, pi / 2)};
}
std::vector<QGate> translate_z_to_u1(const QGate& gate) { return {U1(qubit_of(gate), pi)}; }
std::vector<QGate> translate_t_to_u1(const QGate& gate) { return {U1(qubit_of(gate), pi / 4)}; }
std::vector<QGate> translate_s_to_u1(const QGate& gate) { return {U1(qubit_of(gate), pi / 2)}; }
std::vector<QGate> translate_y_to_u3(const QGate& gate) { return {U3(qubit_of(gate), pi, pi / 2, pi / 2)}; }
std::vector<QGate> translate_x_to_u3(const QGate& gate) { return {U3(qubit_of(gate), pi, 0.0, pi)}; }
std::vector<QGate> translate_h_to_u2(const QGate& gate) { return {u2_gate(qubit_of(gate), 0.0, pi)}; }
std::vector<QGate> translate_x_to_rx(const QGate& gate) { return {RX(qubit_of(gate), pi)}; }
std::vector<QGate> translate_x1_to_rx(const QGate& gate) { return {RX(qubit_of(gate), pi / 2)}; }
std::vector<QGate> translate_y_to_ry(const QGate& gate) { return {RY(qubit_of(gate), pi)}; }
std::vector<QGate> translate_h_to_rx_ry(const QGate& gate) {
    const std::size_t q = qubit_of(gate);
    return {RY(q, pi / 2), RX(q, pi)};
}

std::vector<QGate> translate_p_to_rz(const QGate& gate) { return {RZ(qubit_of(gate), parameter(gate, 0))}; }
std::vector<QGate> translate_rz_to_u1(const QGate& gate) { return {U1(qubit_of(gate), parameter(gate, 0))}; }
std::vector<QGate> translate_u1_to_u3(const QGate& gate) {
    return {U3(qubit_of(gate), 0.0, 0.0, parameter(gate, 0))};
}
std::vector<QGate> translate_u2_to_u3(const QGate& gate) {
    return {U3(qubit_of(gate), pi / 2, parameter(gate, 0), parameter(gate, 1))};
}
std::vector<QGate> translate_u4_to_u3(const QGate& gate) {
    // Parameter 0 of the U4 is dropped, and slots 2, 1 and 3 become theta, phi and lambda. This is
    // the inverse of translate_u3_to_u4: U3(t, f, l) goes to U4(0, f, t, l) and back to U3(t, f,
    // l).
    return {U3(qubit_of(gate), parameter(gate, 2), parameter(gate, 1), parameter(gate, 3))};
}
std::vector<QGate> translate_ry_to_u3(const QGate& gate) { return {U3(qubit_of(gate), parameter(gate, 0), 0.0, 0.0)}; }
std::vector<QGate> translate_rx_to_u3(const QGate& gate) {
    return {U3(qubit_of(gate), parameter(gate, 0), -pi / 2, pi / 2)};
}
std::vector<QGate> translate_u3_to_u4(const QGate& gate) {
    // The parameter list is in U4 order: the leading slot is 0 and theta sits third.
    return {gate_implementation.implement(GateType::U4, {qubit_of(gate)}, {},
                                          {0.0, parameter(gate, 1), parameter(gate, 0), parameter(gate, 2)})};
}

std::vector<QGate> translate_rphi_to_u3(const QGate& gate) {
    // matrix(false) takes the stored matrix without its adjoint, so a daggered RPHI converts as if
    // it were undaggered.
    return {make_u3_from_unitary(qubit_of(gate), gate.matrix(false))};
}

std::vector<QGate> translate_rx_to_rz_x1(const QGate& gate) {
    const std::size_t q = qubit_of(gate);
    // The angle is reduced first, so that inputs such as -pi/2 and 3 pi/2 hit the same shortcut.
    const double t = reduce_angle(parameter(gate, 0));
    if (angle_near(t, 0)) return {};
    if (angle_near(t, pi / 2)) return {X1(q)};
    if (angle_near(t, pi)) return {X1(q), X1(q)};
    if (angle_near(t, 3 * pi / 2)) return {RZ(q, -pi), X1(q), RZ(q, -pi)};
    // General form for any other angle. For t = pi/4 it emits RZ(pi/2), X1, RZ(5 pi/4), X1, RZ(5
    // pi/2); the RZ angles are not reduced again.
    return {RZ(q, pi / 2), X1(q), RZ(q, t + pi), X1(q), RZ(q, 5 * pi / 2)};
}

std::vector<QGate> translate_ry_to_rz_x1(const QGate& gate) {
    const std::size_t q = qubit_of(gate);
    const double t = reduce_angle(parameter(gate, 0));
    if (angle_near(t, 0)) return {};
    if (angle_near(t, pi / 2)) return {RZ(q, -pi / 2), X1(q), RZ(q, pi / 2)};
    if (angle_near(t, pi)) return {RZ(q, -pi), X1(q), X1(q)};
    if (angle_near(t, 3 * pi / 2)) return {RZ(q, pi / 2), X1(q), RZ(q, -pi / 2)};
    // General form, with the middle angle pi - t. For t = pi/4 it emits RZ(-pi), X1, RZ(3 pi/4),
    // X1.
    return {RZ(q, -pi), X1(q), RZ(q, pi - t), X1(q)};
}

std::vector<QGate> translate_u3_to_rz_rx(const QGate& gate) {
    const auto [q, t, f, l] = reduced_u3(gate);
    // There are no shortcuts here: the reduced theta always goes into a single RX between two RZ
    // gates, even when it is 0.
    return {RZ(q, l - pi / 2), RX(q, t), RZ(q, f + pi / 2)};
}

std::vector<QGate> translate_u3_to_rz_x1(const QGate& gate) {
    const auto [q, t, f, l] = reduced_u3(gate);
    // With theta near 0 only the summed phase remains, so U3(0, 0.3, 0.2) becomes the single
    // RZ(0.5).
    if (angle_near(t, 0)) return {RZ(q, l + f)};
    if (angle_near(t, pi / 2)) return {RZ(q, l - pi / 2), X1(q), RZ(q, f + pi / 2)};
    if (angle_near(t, pi)) return {RZ(q, l), X1(q), X1(q), RZ(q, f + pi)};
    // There is no 3 pi/2 shortcut in this split, so that angle also takes this five-gate form.
    return {RZ(q, l), X1(q), RZ(q, t + pi), X1(q), RZ(q, f + pi)};
}

std::vector<QGate> translate_u3_to_rphi_rz(const QGate& gate) {
    const auto [q, t, f, l] = reduced_u3(gate);
    if (angle_near(t, 0)) return {RZ(q, l + f)};
    if (angle_near(t, pi / 2)) return {RZ(q, l - pi / 2), RPHI(q, pi / 2, 0.0), RZ(q, f + pi / 2)};
    if (angle_near(t, pi)) return {RZ(q, l), RPHI(q, pi, 0.0), RZ(q, f + pi)};
    if (angle_near(t, 3 * pi / 2)) return {RZ(q, l + pi / 2), RPHI(q, pi / 2, 0.0), RZ(q, f - pi / 2)};
    // Every RPHI here gets angle pi/2 or pi and second argument 0. A general theta goes into the
    // RZ between the two RPHI gates, as t + pi.
    return {RZ(q, l), RPHI(q, pi / 2, 0.0), RZ(q, t + pi), RPHI(q, pi / 2, 0.0), RZ(q, f + pi)};
}

std::vector<QGate> translate_u3_to_rz_rx_x1(const QGate& gate) {
    const auto [q, t, f, l] = reduced_u3(gate);
    if (angle_near(t, 0)) return {RZ(q, l + f)};
    if (angle_near(t, pi / 2)) return {RZ(q, l - pi / 2), RX(q, pi / 2), RZ(q, f + pi / 2)};
    if (angle_near(t, pi)) return {RZ(q, l), RX(q, pi), RZ(q, f + pi)};
    if (angle_near(t, 3 * pi / 2)) return {RZ(q, l + pi / 2), RX(q, pi / 2), RZ(q, f - pi / 2)};
    // The shortcuts use a single RX, but the general form uses the same X1 pair as
    // translate_u3_to_rz_x1.
    return {RZ(q, l), X1(q), RZ(q, t + pi), X1(q), RZ(q, f + pi)};
}

std::vector<QGate> translate_u3_to_rphi(const QGate& gate) {
    const std::size_t q = qubit_of(gate);
    // Unlike the splits above, this function reduces none of the angles.
    const double theta = parameter(gate, 0);
    const double c = std::cos(theta / 2);
    const double s = std::sin(theta / 2);
    // sigma and delta are the half sum and half difference of phi and lambda. They only feed
    // atan2, which resolves the quadrant itself.
    const double sigma = (parameter(gate, 1) + parameter(gate, 2)) / 2;
    const double delta = (parameter(gate, 2) - parameter(gate, 1)) / 2;
    const double a = std::atan2(std::sin(delta) * s, std::cos(sigma) * c);
    const double b = std::atan2(-c * std::sin(sigma), std::cos(delta) * s);
    // Both atan2 arguments are square roots and therefore non-negative, which keeps e in [0, pi].
    const double e = 2 * std::atan2(std::sqrt(c * c * std::sin(sigma) * std::sin(sigma) +
                                              s * s * std::cos(delta) * std::cos(delta)),
                                    std::sqrt(s * s * std::sin(delta) * std::sin(delta) +
                                              c * c * std::cos(sigma) * std::cos(sigma)));
    // Worked case: U3(0, 0, 0) gives c = 1, s = 0, a = 0, b = -0.0 and e = 0. All three RPHI gates
    // then get angle 0, and the middle one gets second argument pi/2.
    return {RPHI(q, a + b, 0.0), RPHI(q, e, pi / 2), RPHI(q, a - b, 0.0)};
}

}  // namespace Zezira3
