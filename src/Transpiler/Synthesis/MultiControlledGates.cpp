/*
 * Builds multi-controlled gates out of one- and two-qubit gates. The fixed sequences for two and
 * three controls (toffoli_sequence, decompose_c3x) are the base cases of the v-chain for an X with
 * many controls, which runs its chain through a list of ancilla qubits. The su2 construction
 * splits the controls into two halves, builds one v-chain per half, lends each half's chain the
 * other half's controls as ancillas, and interleaves these chains with quarter-angle rotations.
 * The phase construction calls su2 with one control fewer at each step. The X construction uses
 * the fixed sequences or H, phase, H, and the general unitary goes through its ZYZ angles into
 * phase and su2. The x, phase and u constructions read the dagger flag and return the adjoint
 * list; su2 builds only from the angle and the type.
 */
#include "Transpiler/Synthesis/MultiControlledGates.h"

#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/MatrixHelpers.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

namespace Zezira3 {

namespace {

QGate Tdg(std::size_t qubit) { return T(qubit).dagger(); }

void append(std::vector<QGate>& list, const std::vector<QGate>& more) {
    list.insert(list.end(), more.begin(), more.end());
}

void append(QCircuit& circuit, const std::vector<QGate>& gates) {
    for (const QGate& gate : gates) circuit << gate;
}

void adjoint(std::vector<QGate>& list) {
    for (QGate& gate : list) gate.apply_dagger();
    std::reverse(list.begin(), list.end());
}

// list[first .. last], empty when last < first.
std::vector<std::size_t> slice(const std::vector<std::size_t>& list, std::ptrdiff_t first, std::ptrdiff_t last) {
    if (last < first) return {};
    return {list.begin() + first, list.begin() + last + 1};
}

}  // namespace

// Fifteen gates, six of them CNOTs: a and b are the controls and t the target, with the H pair on
// t around the phase steps.
std::vector<QGate> toffoli_sequence(std::size_t a, std::size_t b, std::size_t t) {
    return {H(t),       CNOT(b, t), Tdg(t), CNOT(a, t), T(t),    CNOT(b, t), Tdg(t),    CNOT(a, t),
            T(b),       T(t),       H(t),   CNOT(a, b), T(a),    Tdg(b),     CNOT(a, b)};
}

// An X on q3 controlled by q0, q1 and q2: the H pair on q3 turns X into Z, and the phase steps of
// plus or minus pi/8 use fourteen CNOTs.
QCircuit decompose_c3x(std::size_t q0, std::size_t q1, std::size_t q2, std::size_t q3) {
    constexpr double eighth = 0.39269908169872414;  // pi / 8
    QCircuit circuit;
    circuit << H(q3) << U1(q0, eighth) << U1(q1, eighth) << U1(q2, eighth) << U1(q3, eighth);
    circuit << CNOT(q0, q1) << U1(q1, -eighth) << CNOT(q0, q1);
    circuit << CNOT(q1, q2) << U1(q2, -eighth) << CNOT(q0, q2) << U1(q2, eighth) << CNOT(q1, q2)
            << U1(q2, -eighth) << CNOT(q0, q2);
    circuit << CNOT(q2, q3) << U1(q3, -eighth) << CNOT(q1, q3) << U1(q3, eighth) << CNOT(q2, q3)
            << U1(q3, -eighth) << CNOT(q0, q3) << U1(q3, eighth) << CNOT(q2, q3) << U1(q3, -eighth)
            << CNOT(q1, q3) << U1(q3, eighth) << CNOT(q2, q3) << U1(q3, -eighth) << CNOT(q0, q3);
    circuit << H(q3);
    return circuit;
}

QCircuit decompose_mcx_vchain(std::int32_t n, const std::vector<std::size_t>& CL,
                              const std::vector<std::size_t>& A, std::size_t t) {
    // n must equal the number of controls, and from four controls up the chain needs at least n -
    // 2 ancillas.
    if (n < 0 || static_cast<std::size_t>(n) != CL.size() || (n >= 4 && A.size() < static_cast<std::size_t>(n) - 2)) {
        throw std::runtime_error("Decompose error!!!!!!!!");
    }
    QCircuit circuit;
    if (n == 0) {
        circuit << X(t);
    } else if (n == 1) {
        circuit << CNOT(CL[0], t);
    } else if (n == 2) {
        append(circuit, toffoli_sequence(CL[0], CL[1], t));
    } else if (n == 3) {
        circuit << decompose_c3x(CL[0], CL[1], CL[2], t);
    } else {
        const std::size_t m = static_cast<std::size_t>(n);
        // The same sequence is emitted twice. With m = 4: a Toffoli on CL[3], A[1] and t; a
        // descent step on A[1] with CL[2] and A[0]; the ladder on A[0] with CL[0] and CL[1]; then
        // one ascent step on A[1] with A[0] and CL[2].
        for (int round = 0; round < 2; ++round) {
            append(circuit, toffoli_sequence(CL[m - 1], A[m - 3], t));
            for (std::size_t j = 1; j <= m - 3; ++j) {
                const std::size_t a = A[m - 2 - j];
                circuit << H(a) << T(a) << CNOT(CL[m - 1 - j], a) << Tdg(a) << CNOT(A[m - 3 - j], a);
            }
            const std::size_t a = A[0];
            circuit << H(a) << T(a) << CNOT(CL[0], a) << Tdg(a) << CNOT(CL[1], a) << T(a) << CNOT(CL[0], a)
                    << Tdg(a) << H(a);
            for (std::size_t i = 0; i + 4 <= m; ++i) {
                const std::size_t up = A[i + 1];
                circuit << CNOT(A[i], up) << T(up) << CNOT(CL[i + 2], up) << Tdg(up) << H(up);
            }
        }
    }
    return circuit;
}

std::vector<QGate> decompose_multi_controlled_su2(const QGate& g, std::int32_t n,
                                                  const std::vector<std::size_t>& CL, std::size_t t) {
    if (n < 2) return {g};
    // More controls than listed would read past the list; the chains refuse such a count.
    if (static_cast<std::size_t>(n) > CL.size()) throw std::runtime_error("Decompose error!!!!!!!!");
    // The quarter angle is -theta/4, so theta = 0.8 gives S = RZ(t, -0.2). RX is built as RZ
    // between H gates on the target.
    const double quarter = -g.parameters().at(0) * 0.25;
    const bool conjugate = g.gate_type() == GateType::RX;
    const QGate S = g.gate_type() == GateType::RY ? RY(t, quarter) : RZ(t, quarter);
    const QGate S_dagger = S.dagger();
    // k1 = ceil(n/2) and k2 = floor(n/2). For n = 8, MA takes CL[0..3] with ancillas CL[4], CL[5],
    // and MB takes CL[4..7] with ancillas CL[2], CL[3]. For n = 5, MB's ancilla slice is empty,
    // and neither chain needs ancillas.
    const std::int32_t k1 = (n + 1) / 2;
    const std::int32_t k2 = n / 2;
    const QCircuit MA = decompose_mcx_vchain(k1, slice(CL, 0, k1 - 1), slice(CL, k1, 2 * k1 - 3), t);
    const QCircuit MB = decompose_mcx_vchain(k2, slice(CL, k1, n - 1), slice(CL, k1 - k2 + 2, k1 - 1), t);
    QCircuit circuit;
    if (conjugate) circuit << H(t);
    circuit << MA << S << MB.dagger() << S_dagger << MA << S << MB << S_dagger;
    if (conjugate) circuit << H(t);
    return circuit.gate_list();
}

std::vector<QGate> decompose_multi_controlled_phase(const QGate& g, const std::vector<std::size_t>& CL,
                                                    std::size_t t) {
    // Example with CL = {c0, c1}: step 0 gives RZ(t, lambda) under {c0, c1}, then the target
    // becomes c1; step 1 gives RZ(c1, lambda/2) under c0, then the target becomes c0; the list
    // ends with P(c0, lambda/4). With no controls only P(t, lambda) remains.
    const double lambda = g.parameters().at(0);
    const std::size_t n = CL.size();
    std::vector<std::size_t> K = CL;
    std::size_t q = t;
    std::vector<QGate> list;
    for (std::size_t i = 0; i < n; ++i) {
        // ldexp halves the angle once per step: lambda / 2^i.
        const double angle = std::ldexp(lambda, -static_cast<int>(i));
        if (i == n - 1) {
            list.push_back(RZ(q, angle).control(K[0]));
            q = K.back();
            break;
        }
        // Before the last step K still holds at least two controls, so su2 does build a
        // construction here.
        append(list, decompose_multi_controlled_su2(RZ(q, angle).control(K), static_cast<std::int32_t>(K.size()),
                                                    K, q));
        q = K.back();
        K.pop_back();
    }
    list.push_back(P(q, std::ldexp(lambda, -static_cast<int>(n))));
    if (g.is_dagger()) adjoint(list);
    return list;
}

std::vector<QGate> decompose_multi_controlled_x(const QGate& g, const std::vector<std::size_t>& CL,
                                                std::size_t t) {
    std::vector<QGate> list;
    // With fewer than two or more than three controls, the result is H, a phase of pi under the
    // controls, then H. With none it is H, P(t, pi), H.
    if (CL.size() == 2) {
        list = toffoli_sequence(CL[0], CL[1], t);
    } else if (CL.size() == 3) {
        list = decompose_c3x(CL[0], CL[1], CL[2], t).gate_list();
    } else {
        list.push_back(H(t));
        append(list, decompose_multi_controlled_phase(P(t, std::numbers::pi), CL, t));
        list.push_back(H(t));
    }
    if (g.is_dagger()) adjoint(list);
    return list;
}

std::vector<QGate> decompose_multi_controlled_u(const QGate& g, const std::vector<std::size_t>& CL,
                                                std::size_t t) {
    // The angles come from the top-left 2x2 block of matrix_expanded.
    const ZYZAngles angles = euler_angles_zyz(Eigen::Matrix2cd(g.matrix_expanded().topLeftCorner(2, 2)));
    const double alpha = angles.phase;
    const double theta = angles.theta;
    const double lambda = angles.lambda;
    const double phi = angles.phi;
    const auto n = static_cast<std::int32_t>(CL.size());

    std::vector<QGate> list;
    // P(2a) = diag(1, e^{2ia}) and RZ(-2a) = diag(e^{ia}, e^{-ia}) multiply to e^{ia} times the
    // identity, so the pair restores the phase under the controls.
    if (std::abs(alpha) > 1e-8) {
        append(list, decompose_multi_controlled_phase(P(t, 2 * alpha).control(CL), CL, t));
        append(list, decompose_multi_controlled_su2(RZ(t, -2 * alpha).control(CL), n, CL, t));
    }
    // The gates apply as RZ(lambda), RY(theta), RZ(phi). An angle of 1e-8 or less adds no gates,
    // so a gate equal to the identity gives an empty list.
    if (std::abs(lambda) > 1e-8) append(list, decompose_multi_controlled_su2(RZ(t, lambda).control(CL), n, CL, t));
    if (std::abs(theta) > 1e-8) append(list, decompose_multi_controlled_su2(RY(t, theta).control(CL), n, CL, t));
    if (std::abs(phi) > 1e-8) append(list, decompose_multi_controlled_su2(RZ(t, phi).control(CL), n, CL, t));
    if (g.is_dagger()) adjoint(list);
    return list;
}

}  // namespace Zezira3
