/*
 * Lowers one gate on three or more qubits into gates on at most two qubits, choosing a route by
 * gate type. X, Z, P, the rotations, CNOT, CZ, CU and CP become multi-controlled constructions,
 * with any first target joined to the controls as the last control. RXX, RYY, RZZ, RZX and SWAP
 * are built from CNOT and RZ sequences, with basis changes, and each piece is placed under the
 * gate's own controls. ORACLEs use the Shannon decomposition or the multi-controlled unitary; a
 * Toffoli without controls becomes its fixed sequence, and one with controls goes to the
 * decomposition by type. Any other type is synthesized without its controls by the two-qubit basis
 * decomposer, and each piece is then put under them. When a construction does not read the dagger
 * flag itself, adjoint_if applies it to the whole list.
 */
#include "Transpiler/Synthesis/LowerGate.h"

#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/Synthesis/DecomposeGateByType.h"
#include "Transpiler/Synthesis/MultiControlledGates.h"
#include "Transpiler/Synthesis/QSDecomposition.h"
#include "Transpiler/Synthesis/TwoQubitBasisDecomposer.h"

#include <algorithm>
#include <cstdint>
#include <numbers>

namespace Zezira3 {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = 1.5707963267948966;

using Gates = std::vector<QGate>;

void append(Gates& list, const Gates& more) { list.insert(list.end(), more.begin(), more.end()); }

// The adjoint of a gate list: every flag inverted, the order reversed.
Gates adjoint_if(Gates list, bool dagger) {
    if (!dagger) return list;
    for (QGate& g : list) g.apply_dagger();
    std::reverse(list.begin(), list.end());
    return list;
}

// The extra qubit goes last, so with({5, 6}, 2) gives {5, 6, 2}; the phase construction turns the
// last control into its next target.
std::vector<std::size_t> with(std::vector<std::size_t> controls, std::size_t qubit) {
    controls.push_back(qubit);
    return controls;
}

std::int32_t count(const std::vector<std::size_t>& controls) {
    return static_cast<std::int32_t>(controls.size());
}

// A rotation G under `controls`.
Gates su2(const QGate& G, const std::vector<std::size_t>& controls) {
    const std::size_t target = G.target_qubits()[0];
    return decompose_multi_controlled_su2(G.control(controls), count(controls), controls, target);
}

// X on `target` under `controls`.
Gates mcx(std::size_t target, const std::vector<std::size_t>& controls) {
    return decompose_multi_controlled_x(X(target).control(controls), controls, target);
}

// P(lambda) on `target` under `controls`.
Gates mcphase(std::size_t target, double lambda, const std::vector<std::size_t>& controls) {
    return decompose_multi_controlled_phase(P(target, lambda).control(controls), controls, target);
}

// Takes the ZYZ route of decompose_multi_controlled_u, which suits any one-qubit piece, phase
// included.
Gates mcu(const QGate& G, const std::vector<std::size_t>& controls) {
    const std::size_t target = G.target_qubits()[0];
    return decompose_multi_controlled_u(G.control(controls), controls, target);
}

bool is_rotation(GateType type) {
    return type == GateType::RX || type == GateType::RY || type == GateType::RZ;
}

// Every piece of an uncontrolled decomposition under `controls`: a two-qubit piece is
// a CZ or a CNOT from its first qubit to its second; a one-qubit piece a rotation or
// any other one-qubit gate.
Gates controlled_pieces(const Gates& pieces, const std::vector<std::size_t>& controls) {
    // Putting every factor of an exact product under the same controls puts the whole product
    // under them, so the order of the pieces is kept.
    Gates out;
    for (const QGate& h : pieces) {
        const std::vector<std::size_t> t = h.target_qubits();
        if (h.qubits_num() == 2) {
            const std::vector<std::size_t> k = with(controls, t[0]);
            append(out, h.gate_type() == GateType::CZ ? mcphase(t[1], kPi, k) : mcx(t[1], k));
        } else if (is_rotation(h.gate_type())) {
            append(out, su2(h, controls));
        } else {
            append(out, mcu(h, controls));
        }
    }
    return out;
}

Gates lower_oracle(const QGate& g) {
    const std::vector<std::size_t> controls = g.control_qubits();
    if (controls.empty()) {
        std::vector<std::size_t> sorted = g.qubits();
        std::sort(sorted.begin(), sorted.end());
        // The matrix already carries the dagger through matrix(true), so the decomposition's list
        // is returned as it is.
        return QSDecomposition().decompose(g.matrix(true), sorted, 2, true).gate_list();
    }
    std::vector<std::size_t> targets = g.target_qubits();
    // The single-target construction reads the 2x2 block and the dagger flag itself.
    if (targets.size() == 1) return decompose_multi_controlled_u(g, controls, targets[0]);
    std::sort(targets.begin(), targets.end());
    // The dagger is not applied here; adjoint_if adds it to the whole controlled list afterwards.
    const Eigen::MatrixXcd M = g.matrix_expanded();
    // The decomposition is exact with its phase, so its pieces under the controls give
    // the controlled matrix.
    const Gates pieces = QSDecomposition().decompose(M, targets, 2, true).gate_list();
    return adjoint_if(controlled_pieces(pieces, controls), g.is_dagger());
}

Gates lower_generic(const QGate& g) {
    const std::vector<std::size_t> controls = g.control_qubits();
    std::vector<std::size_t> targets = g.target_qubits();
    if (targets.size() == 1) return decompose_multi_controlled_u(g, controls, targets[0]);
    // The matrix is over the targets in ascending order, and so must the qubits be.
    std::sort(targets.begin(), targets.end());
    const Eigen::MatrixXcd M = g.matrix_expanded();
    // The pieces act on the sorted targets only; the controls are added afterwards, piece by
    // piece.
    const Gates pieces = TwoQubitBasisDecomposer::shared_instance().synthesize(M, targets).gate_list();
    return adjoint_if(controlled_pieces(pieces, controls), g.is_dagger());
}

}  // namespace

std::vector<QGate> lower_gate(const QGate& g) {
    // Runs first, so a controlled projector throws before any construction reads its matrix or
    // parameters.
    refuse_controlled_projector(g);
    const std::vector<std::size_t> cl = g.control_qubits();
    const std::vector<std::size_t> t = g.target_qubits();
    const bool dagger = g.is_dagger();
    // Reads the first parameter only when called; at() throws std::out_of_range for a gate without
    // parameters.
    const auto theta = [&] { return g.parameters().at(0); };
    switch (g.gate_type()) {
        case GateType::X:
            return decompose_multi_controlled_x(g, cl, t[0]);
        case GateType::Z:
            // Z is P(pi); the fresh P carries no dagger flag, and none is needed because Z is its
            // own inverse.
            return decompose_multi_controlled_phase(P(t[0], kPi), cl, t[0]);
        case GateType::P:
            return decompose_multi_controlled_phase(g, cl, t[0]);
        case GateType::RX:
        case GateType::RY:
        case GateType::RZ:
            // The su2 construction builds from the angle and the type and ignores the flag, so the
            // adjoint is applied here.
            return adjoint_if(decompose_multi_controlled_su2(g, count(cl), cl, t[0]), dagger);
        case GateType::CNOT:
            return mcx(t[1], with(cl, t[0]));
        case GateType::CZ:
            return mcphase(t[1], kPi, with(cl, t[0]));
        case GateType::CU: {
            // CU's four parameters become a U4 on the second target, with the first target as the
            // last control.
            const QGate u = gate_implementation.implement(GateType::U4, {t[1]}, {}, g.parameters());
            const std::vector<std::size_t> cl0 = with(cl, t[0]);
            return adjoint_if(decompose_multi_controlled_u(u.control(cl0), cl0, t[1]), dagger);
        }
        case GateType::CP:
            return adjoint_if(mcphase(t[1], theta(), with(cl, t[0])), dagger);
        case GateType::RYY:
        case GateType::RXX:
        case GateType::RZZ:
        case GateType::RZX: {
            // Conjugations that turn Z (x) Z into the gate's own pair of Paulis, around
            // CNOT, RZ(theta) on the second target, CNOT.
            const Gates x1 = mcx(t[1], with(cl, t[0]));
            const Gates z1 = su2(RZ(t[1], theta()), cl);
            Gates before, after;
            switch (g.gate_type()) {
                case GateType::RYY:
                    before = su2(RX(t[0], kHalfPi), cl);
                    append(before, su2(RX(t[1], kHalfPi), cl));
                    after = su2(RX(t[0], -kHalfPi), cl);
                    append(after, su2(RX(t[1], -kHalfPi), cl));
                    break;
                case GateType::RXX:
                    before = mcu(H(t[0]), cl);
                    append(before, mcu(H(t[1]), cl));
                    // H is its own inverse, so the same basis change closes the sequence; RZZ
                    // needs none, and before and after stay empty.
                    after = before;
                    break;
                case GateType::RZX:
                    before = mcu(H(t[1]), cl);
                    after = before;
                    break;
                default:
                    break;
            }
            Gates out = before;
            append(out, x1);
            append(out, z1);
            append(out, x1);
            append(out, after);
            return adjoint_if(std::move(out), dagger);
        }
        case GateType::SWAP: {
            // Three CNOTs of alternating direction, each under the gate's controls; the first and
            // third are the same list.
            const Gates x1 = mcx(t[1], with(cl, t[0]));
            Gates out = x1;
            append(out, mcx(t[0], with(cl, t[1])));
            append(out, x1);
            return adjoint_if(std::move(out), dagger);
        }
        case GateType::ORACLE:
            return lower_oracle(g);
        case GateType::TOFFOLI:
            // The fixed fifteen gates take t[0] and t[1] as controls and t[2] as the target.
            if (cl.empty()) return toffoli_sequence(t[0], t[1], t[2]);
            return decompose_gate_by_type(g);
        default:
            // One-target types without a case, such as H, S or U3, reach
            // decompose_multi_controlled_u here; wider ones reach the basis decomposer.
            return lower_generic(g);
    }
}

}  // namespace Zezira3
