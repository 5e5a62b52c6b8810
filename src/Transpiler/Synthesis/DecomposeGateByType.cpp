#include "Transpiler/Synthesis/DecomposeGateByType.h"

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/Synthesis/MultiControlledGates.h"
#include "Transpiler/Synthesis/MultiControlledU.h"
#include "Transpiler/Synthesis/QSDecomposition.h"

#include <fmt/format.h>

#include <algorithm>
#include <numbers>
#include <stdexcept>

namespace Zezira3 {

namespace {

constexpr double kPi = std::numbers::pi;

// The matrix of U4(alpha, beta, gamma, delta)^dagger.
Eigen::Matrix2cd daggered_u4(double alpha, double beta, double gamma, double delta) {
    // U4 is built on qubit 0 only to read its 2x2 matrix; the qubit index plays no part in it.
    return U4(0, alpha, beta, gamma, delta).dagger().matrix(true);
}

// One-qubit types whose multi-controlled form is multi_controlled_u of their matrix.
bool is_one_qubit_unitary_type(GateType type) {
    // The check relies on GateType ids being contiguous from X to S and from RX to U4, so any type
    // whose id falls in either range is treated as a one-qubit unitary.
    const std::int32_t id = gate_type_id(type);
    return (id >= gate_type_id(GateType::X) && id <= gate_type_id(GateType::S)) ||
           (id >= gate_type_id(GateType::RX) && id <= gate_type_id(GateType::U4));
}

std::vector<QGate> shannon_fallback(const QGate& gate) {
    // Sorted because matrix(true) orders its rows by qubit number, so the decomposition's qubit
    // list must follow the same order.
    std::vector<std::size_t> qubits = gate.qubits();
    std::sort(qubits.begin(), qubits.end());
    QSDecomposition qsd;
    return qsd.decompose(gate.matrix(true), qubits, 2, true).gate_list();
}

}  // namespace

void refuse_controlled_projector(const QGate& gate) {
    const GateType type = gate.gate_type();
    // Projectors without controls pass this check.
    if (is_projector(type) && !gate.control_qubits().empty()) {
        throw std::runtime_error(fmt::format(
            "Gate {} with controls is a projector, not a unitary: it cannot be lowered.",
            gate_type_name(type)));
    }
}

std::vector<QGate> decompose_gate_by_type(const QGate& gate) {
    refuse_controlled_projector(gate);
    const GateType type = gate.gate_type();
    const std::vector<std::size_t> q = gate.qubits();
    // The controls, then the targets in reverse order: the first target becomes the
    // last qubit, the one a multi-controlled construction acts on.
    std::vector<std::size_t> q_reversed = gate.control_qubits();
    const std::vector<std::size_t> targets = gate.target_qubits();
    q_reversed.insert(q_reversed.end(), targets.rbegin(), targets.rend());

    QCircuit circuit;
    if (type == GateType::I || type == GateType::BARRIER) return {};
    if (is_one_qubit_unitary_type(type)) {
        Eigen::Matrix2cd m = gate.matrix(false);
        // The dagger is folded into the matrix here, so unlike the cases below no apply_dagger
        // follows.
        if (gate.is_dagger()) m.adjointInPlace();
        circuit << multi_controlled_u(q, m, false);
        return circuit.gate_list();
    }
    switch (type) {
        case GateType::CNOT:
            circuit << multi_controlled_u(q, X(0).matrix(true), false);
            break;
        case GateType::CZ:
            circuit << multi_controlled_u(q, gate_implementation.implement(GateType::Z, {0}, {}, {}).matrix(true), false);
            break;
        case GateType::CU: {
            const std::vector<double> p = gate.parameters();
            circuit << multi_controlled_u(q, U4(0, p.at(0), p.at(1), p.at(2), p.at(3)).matrix(true), false);
            // The matrix was built from the parameters without the dagger, so the adjoint is taken
            // on the finished circuit.
            if (gate.is_dagger()) circuit.apply_dagger();
            break;
        }
        case GateType::CP: {
            Eigen::Matrix2cd u = Eigen::Matrix2cd::Identity();
            // CP's matrix is diag(1, e^{i phi}); for phi = pi this is Z.
            u(1, 1) = std::polar(1.0, gate.parameters().at(0));
            circuit << multi_controlled_u(q, u, false);
            if (gate.is_dagger()) circuit.apply_dagger();
            break;
        }
        case GateType::ISWAP:
            // Four pieces over all the gate's qubits; only the third acts on the first target,
            // through q_reversed.
            circuit << multi_controlled_u(q, daggered_u4(kPi / 2, kPi, 0, 0), false)
                    << multi_controlled_u(q, daggered_u4(-kPi / 2, 2 * kPi, kPi, 0), false)
                    << multi_controlled_u(q_reversed, daggered_u4(-kPi / 2, kPi, kPi, 0), false)
                    << multi_controlled_u(q, daggered_u4(kPi / 2, 2 * kPi, kPi, 0), false);
            if (gate.is_dagger()) circuit.apply_dagger();
            break;
        case GateType::SQISWAP:
            // Z, then Y and -Y on the second target around H on the first: with the two
            // Y pieces the other way round the product is SQISWAP's adjoint.
            circuit << multi_controlled_u(q, daggered_u4(kPi / 2, kPi, 0, 0), false)
                    << multi_controlled_u(q, daggered_u4(-kPi / 2, 2 * kPi, kPi, 0), false)
                    << multi_controlled_u(q_reversed, daggered_u4(kPi / 2, 0, kPi / 2, kPi), false)
                    << multi_controlled_u(q, daggered_u4(kPi / 2, 2 * kPi, kPi, 0), false);
            if (gate.is_dagger()) circuit.apply_dagger();
            break;
        case GateType::SWAP: {
            const Eigen::Matrix2cd x = X(0).matrix(true);
            // The three-CNOT swap: X on the second target, then on the first, then on the second
            // again, each controlled by every other qubit of the gate.
            circuit << multi_controlled_u(q, x, false) << multi_controlled_u(q_reversed, x, false)
                    << multi_controlled_u(q, x, false);
            if (gate.is_dagger()) circuit.apply_dagger();
            break;
        }
        case GateType::TOFFOLI:
            // With kToffoliShannonQubits = 5, a TOFFOLI on five qubits in all still goes to the
            // Shannon decomposition, while one on six becomes X on the last qubit under the other
            // five.
            if (q.size() > kToffoliShannonQubits) {
                // The same operator: X on the third target under every other qubit.
                const std::vector<std::size_t> controls(q.begin(), q.end() - 1);
                const QGate x = X(q.back()).control(controls);
                return decompose_multi_controlled_x(x, controls, q.back());
            }
            return shannon_fallback(gate);
        default:
            return shannon_fallback(gate);
    }
    return circuit.gate_list();
}

}  // namespace Zezira3
