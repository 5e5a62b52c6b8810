/*
 * Rewrites each two-qubit gate as a fixed sequence of factory-built gates on its two listed
 * qubits. Only the RXX, RYY, RZX and RZZ rules read the first parameter. Each rule returns a fresh
 * vector in circuit order. The SQISWAP rule builds its output by calling the one-qubit RX rule and
 * this file's CNOT-to-CZ rule, and appends their results in sequence. The CP rule asks the gate
 * implementation table for its CP gate instead of calling a factory.
 */
#include "Transpiler/Translation/TwoQubitRules.h"

#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/Translation/OneQubitRules.h"

#include <numbers>

namespace Zezira3 {
namespace {

constexpr double pi = std::numbers::pi;

struct Pair {
    std::size_t q0;
    std::size_t q1;
};

// Both at calls throw std::out_of_range for a gate with fewer than two qubits; any qubits past the
// second are ignored.
Pair pair_of(const QGate& gate) {
    const std::vector<std::size_t> q = gate.qubits();
    return {q.at(0), q.at(1)};
}

// at(0) throws std::out_of_range when the gate carries no parameters.
double first_parameter(const QGate& gate) { return gate.parameters().at(0); }

// Moves a sub-rule's gates onto the end of out in their order, so several sub-rules can fill one
// result in sequence.
void append(std::vector<QGate>& out, std::vector<QGate> gates) {
    for (QGate& g : gates) out.push_back(std::move(g));
}

}  // namespace

std::vector<QGate> translate_rxx_to_cnot_rz_h(const QGate& gate) {
    const auto [q0, q1] = pair_of(gate);
    // The H pair on each side maps ZZ to XX, so the CNOT, RZ, CNOT core (a ZZ rotation by theta)
    // becomes the XX rotation.
    return {H(q0), H(q1), CNOT(q0, q1), RZ(q1, first_parameter(gate)), CNOT(q0, q1), H(q1), H(q0)};
}

std::vector<QGate> translate_ryy_to_cnot_rx_rz(const QGate& gate) {
    const auto [q0, q1] = pair_of(gate);
    // RX(pi/2) before and RX(-pi/2) after conjugate Z into Y on each qubit, turning the ZZ core
    // into YY.
    return {RX(q0, pi / 2), RX(q1, pi / 2),  CNOT(q0, q1), RZ(q1, first_parameter(gate)), CNOT(q0, q1),
            RX(q0, -pi / 2), RX(q1, -pi / 2)};
}

std::vector<QGate> translate_rzx_to_cnot_rz_h(const QGate& gate) {
    const auto [q0, q1] = pair_of(gate);
    // Only the target q1 is conjugated by H, so the ZZ core becomes ZX with q0 left in the Z
    // basis.
    return {H(q1), CNOT(q0, q1), RZ(q1, first_parameter(gate)), CNOT(q0, q1), H(q1)};
}

std::vector<QGate> translate_rzz_to_cnot_rz(const QGate& gate) {
    const auto [q0, q1] = pair_of(gate);
    // The CNOT pair copies the parity of q0 and q1 onto q1, so the RZ there rotates by the ZZ
    // eigenvalue.
    return {CNOT(q0, q1), RZ(q1, first_parameter(gate)), CNOT(q0, q1)};
}

std::vector<QGate> translate_ms_to_cz_u3(const QGate& gate) {
    const auto [q0, q1] = pair_of(gate);
    // The MS gate's parameters are not read, so every MS gets these same fixed U3 corrections
    // around one CZ.
    return {U3(q0, pi / 2, -pi / 4, -pi), U3(q1, pi / 2, -3 * pi / 4, 0.0), CZ(q0, q1),
            U3(q0, pi / 2, 0.0, 3 * pi / 4), U3(q1, pi / 2, -pi, -3 * pi / 4)};
}

std::vector<QGate> translate_cz_to_ms_u3(const QGate& gate) {
    const auto [q0, q1] = pair_of(gate);
    return {U3(q0, pi / 2, 0.0, 0.0), U3(q1, pi / 2, 0.0, 0.0), MS(q0, q1),
            U3(q0, pi / 2, pi / 2, -pi), U3(q1, pi / 2, pi / 2, -pi)};
}

std::vector<QGate> translate_cz_to_ms_rphi(const QGate& gate) {
    const auto [q0, q1] = pair_of(gate);
    return {RPHI(q0, pi / 2, pi / 2), RPHI(q1, pi / 2, pi / 2), MS(q0, q1),
            RPHI(q0, -pi / 2, 0.0),   RPHI(q1, -pi / 2, 0.0),   RPHI(q0, -pi / 2, pi / 2),
            RPHI(q1, -pi / 2, pi / 2)};
}

std::vector<QGate> translate_iswap_to_cnot_s_h(const QGate& gate) {
    const auto [q0, q1] = pair_of(gate);
    // ISWAP has no angle, so the sequence is fixed.
    return {S(q0), S(q1), H(q0), CNOT(q0, q1), CNOT(q1, q0), H(q1)};
}

std::vector<QGate> translate_sqiswap_to_cz_rz_x1(const QGate& gate) {
    const auto [q0, q1] = pair_of(gate);
    std::vector<QGate> out;
    // Each RX goes through the one-qubit RX rule rather than into out directly; out must be filled
    // in circuit order, so these calls run one after another.
    const auto rx = [&](std::size_t q, double angle) { append(out, translate_rx_to_rz_x1(RX(q, angle))); };
    const auto cnot = [&] { append(out, translate_cnot_to_cz_rz_x1(CNOT(q0, q1))); };
    // CNOT (RX(-pi/4) on the control, RZ(-pi/4) on the target) CNOT is
    // exp(i pi/8 (XX + ZZ)); the outer RX(pi/2) pair turns ZZ into YY.
    rx(q0, pi / 2);
    rx(q1, pi / 2);
    cnot();
    rx(q0, -pi / 4);
    // Already an RZ, so it is pushed as it is, with no rewrite.
    out.push_back(RZ(q1, -pi / 4));
    cnot();
    rx(q0, -pi / 2);
    rx(q1, -pi / 2);
    return out;
}

std::vector<QGate> translate_swap_to_cnot(const QGate& gate) {
    const auto [q0, q1] = pair_of(gate);
    // Three alternating CNOTs exchange the two qubits' states.
    return {CNOT(q0, q1), CNOT(q1, q0), CNOT(q0, q1)};
}

std::vector<QGate> translate_cnot_to_cz_rz_x1(const QGate& gate) {
    const auto [q0, q1] = pair_of(gate);
    // Both RZ, X1, RZ groups sit on the target q1, so q0 stays the control of the CZ.
    return {RZ(q1, pi / 2), X1(q1), RZ(q1, pi / 2), CZ(q0, q1), RZ(q1, pi / 2), X1(q1), RZ(q1, pi / 2)};
}

std::vector<QGate> translate_cnot_to_cp_u3(const QGate& gate) {
    const auto [q0, q1] = pair_of(gate);
    // CP with angle pi acts as CZ, and U3(pi/2, 0, pi) is an H, so this is H CZ H on the target.
    return {U3(q1, pi / 2, 0.0, pi), gate_implementation.implement(GateType::CP, {q0, q1}, {}, {pi}),
            U3(q1, pi / 2, 0.0, pi)};
}

}  // namespace Zezira3
