/*
 * Rewrites each single-controlled source gate into CNOTs and one-qubit phase or rotation gates on
 * the same two qubits, or, for CRPHI, into one oracle holding the controlled matrix. Every rewrite
 * takes control and target from the source's first two qubits and its angles from parameters(),
 * both through vector::at, so a source with too few qubits or angles throws std::out_of_range. The
 * CU2 and CU3 rewrites share one helper. The fixed-angle types CT, CS, CX1, CY1 and CZ1 reuse the
 * rewrite of their parameterised relative, which picks the angle from the gate type.
 */
#include "Transpiler/Translation/ControlledRules.h"

#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"

#include <algorithm>
#include <numbers>

namespace Zezira3 {
namespace {

constexpr double pi = std::numbers::pi;

// Qubit indices of a two-qubit source, control first.
struct ControlTarget {
    std::size_t c;
    std::size_t t;
};

ControlTarget control_target(const QGate& gate) {
    const std::vector<std::size_t> q = gate.qubits();
    return {q.at(0), q.at(1)};
}

double first_parameter(const QGate& gate) { return gate.parameters().at(0); }

// Controlled-U3 as two CNOTs around target U3s, with phase corrections on both qubits; for
// CU2(0.3, -1.1), theta = pi/2 gives U1(c, -0.4), U1(t, -0.7), CNOT, U3(t, -pi/4, 0, 0.4), CNOT,
// U3(t, pi/4, 0.3, 0).
std::vector<QGate> controlled_u3(std::size_t c, std::size_t t, double theta, double phi, double lambda) {
    return {U1(c, (phi + lambda) / 2), U1(t, (lambda - phi) / 2),   CNOT(c, t),
            U3(t, -theta / 2, 0.0, -(phi + lambda) / 2),            CNOT(c, t),
            U3(t, theta / 2, phi, 0.0)};
}

}  // namespace

std::vector<QGate> translate_ch_to_cnot_h_p(const QGate& gate) {
    const auto [c, t] = control_target(gate);
    return {P(t, pi / 2), H(t), P(t, pi / 4), CNOT(c, t), P(t, -pi / 4), H(t), P(t, -pi / 2)};
}

std::vector<QGate> translate_cu1_to_cnot_u1(const QGate& gate) {
    const auto [c, t] = control_target(gate);
    const double lambda = first_parameter(gate);
    return {U1(c, lambda / 2), CNOT(c, t), U1(t, -lambda / 2), CNOT(c, t), U1(t, lambda / 2)};
}

std::vector<QGate> translate_cu2_to_cnot_u1_u3(const QGate& gate) {
    const auto [c, t] = control_target(gate);
    const std::vector<double> p = gate.parameters();
    return controlled_u3(c, t, pi / 2, p.at(0), p.at(1));
}

std::vector<QGate> translate_cu3_to_cnot_u1_u3(const QGate& gate) {
    const auto [c, t] = control_target(gate);
    const std::vector<double> p = gate.parameters();
    return controlled_u3(c, t, p.at(0), p.at(1), p.at(2));
}

std::vector<QGate> translate_cu_to_cnot_p_u3(const QGate& gate) {
    const auto [c, t] = control_target(gate);
    const std::vector<double> p = gate.parameters();
    const double alpha = p.at(0), beta = p.at(1), gamma = p.at(2), delta = p.at(3);
    // Apart from the first phase, this is the controlled_u3 sequence with gamma, beta, delta as
    // theta, phi, lambda, written with P instead of U1; the first phase brings the total phase on
    // the control to alpha.
    return {P(c, alpha - (beta + delta) / 2), P(c, (beta + delta) / 2), P(t, (delta - beta) / 2),
            CNOT(c, t),
            U3(t, -gamma / 2, 0.0, -(beta + delta) / 2),
            CNOT(c, t),
            U3(t, gamma / 2, beta, 0.0)};
}

std::vector<QGate> translate_cp_to_cnot_p(const QGate& gate) {
    const auto [c, t] = control_target(gate);
    double b = 0.0;
    // CT and CS take fixed angles from their type instead of parameters(): a CT controlled from 2
    // onto 7 gives P(2, pi/8), CNOT, P(7, -pi/8), CNOT, P(7, pi/8).
    switch (gate.gate_type()) {
        case GateType::CT: b = pi / 4; break;
        case GateType::CS: b = pi / 2; break;
        default: b = first_parameter(gate); break;
    }
    return {P(c, b / 2), CNOT(c, t), P(t, -b / 2), CNOT(c, t), P(t, b / 2)};
}

std::vector<QGate> translate_cy_to_cnot_p(const QGate& gate) {
    const auto [c, t] = control_target(gate);
    return {P(t, -pi / 2), CNOT(c, t), P(t, pi / 2)};
}

std::vector<QGate> translate_cz_to_cnot_h(const QGate& gate) {
    const auto [c, t] = control_target(gate);
    return {H(t), CNOT(c, t), H(t)};
}

std::vector<QGate> translate_crx_to_cnot_u1_u3(const QGate& gate) {
    const auto [c, t] = control_target(gate);
    // CX1 uses the fixed angle pi/2 instead of reading parameters(), giving U3(t, -pi/4, 0, 0) and
    // U3(t, pi/4, -pi/2, 0) around the CNOTs.
    const double theta = gate.gate_type() == GateType::CX1 ? pi / 2 : first_parameter(gate);
    return {U1(t, pi / 2), CNOT(c, t), U3(t, -theta / 2, 0.0, 0.0), CNOT(c, t), U3(t, theta / 2, -pi / 2, 0.0)};
}

std::vector<QGate> translate_cry_to_cnot_ry(const QGate& gate) {
    const auto [c, t] = control_target(gate);
    const double theta = gate.gate_type() == GateType::CY1 ? pi / 2 : first_parameter(gate);
    // Same shape for CY1 and CRY; only where the angle comes from differs.
    return {RY(t, theta / 2), CNOT(c, t), RY(t, -theta / 2), CNOT(c, t)};
}

std::vector<QGate> translate_crz_to_cnot_rz(const QGate& gate) {
    const auto [c, t] = control_target(gate);
    const double theta = gate.gate_type() == GateType::CZ1 ? pi / 2 : first_parameter(gate);
    return {RZ(t, theta / 2), CNOT(c, t), RZ(t, -theta / 2), CNOT(c, t)};
}

std::vector<QGate> translate_crphi_to_oracle(const QGate& gate) {
    const auto [c, t] = control_target(gate);
    const std::vector<double> p = gate.parameters();
    // matrix(true) orders the two qubits ascending; the oracle must list them so too.
    const Eigen::MatrixXcd controlled = RPHI(t, p.at(0), p.at(1)).control(std::vector<std::size_t>{c}).matrix(true);
    return {construct_oracle_gate(controlled, {std::min(c, t), std::max(c, t)})};
}

}  // namespace Zezira3
