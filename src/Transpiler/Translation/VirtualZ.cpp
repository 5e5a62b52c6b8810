/*
 * Translates one gate of a virtual-Z stream. X-type rotations come back as RPHI gates whose phase
 * is the qubit's current frame. RZ only shifts that frame and returns a placeholder. CZ passes
 * through, and with compensation it also shifts both frames by a per-pair table entry. The caller
 * owns phases and must feed gates in circuit order, because each call reads the frames that
 * earlier RZ and CZ calls left.
 */
#include "Transpiler/Translation/VirtualZ.h"

#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/Translation/TranslationTypeNames.h"

#include <fmt/format.h>

#include <algorithm>
#include <numbers>
#include <stdexcept>

namespace Zezira3 {
namespace {

constexpr double pi = std::numbers::pi;

// Every qubit of the gate is checked, so a CZ with either qubit out of range fails before any
// frame is written.
void require_frames(const std::vector<std::size_t>& qubits, const std::vector<double>& phases) {
    for (const std::size_t q : qubits) {
        if (q >= phases.size()) {
            throw std::runtime_error(fmt::format(
                "decompose_to_RPhi: qubit {} has no frame phase. phases_size={}.", q, phases.size()));
        }
    }
}

}  // namespace

QGate decompose_to_RPhi(const QGate& gate, std::vector<double>& phases,
                        const CZCompensationTable& compensation, const bool& compensate) {
    const GateType type = gate.gate_type();
    switch (type) {
        case GateType::X:
        case GateType::X1:
        case GateType::RX:
        case GateType::RZ:
        case GateType::CZ: break;
        // The type is checked before the qubits, so an unsupported gate reports its type even when
        // its qubits lack frames.
        default: throw std::runtime_error(fmt::format("decompose_to_RPhi: Not case {}", translation_type_name(type)));
    }
    const std::vector<std::size_t> qubits = gate.qubits();
    require_frames(qubits, phases);
    const std::size_t q = qubits.at(0);
    switch (type) {
        case GateType::X: return RPHI(q, pi, phases[q]);
        case GateType::X1: return RPHI(q, pi / 2, phases[q]);
        case GateType::RX: return RPHI(q, gate.parameters().at(0), phases[q]);
        case GateType::RZ:
            phases[q] -= gate.parameters().at(0);
            // The identity sits on qubit 0 whatever q was; the rotation lives on only in
            // phases[q].
            return gate_implementation.implement(GateType::I, {0}, {}, {});
        default: break;
    }
    // CZ.
    if (compensate) {
        const std::size_t a = qubits.at(0);
        const std::size_t b = qubits.at(1);
        // The sorted key lets CZ(5, 3) and CZ(3, 5) share one table entry.
        const auto entry = compensation.find({std::min(a, b), std::max(a, b)});
        if (entry == compensation.end()) {
            throw std::runtime_error(fmt::format("invaild compensate qubit pair {}, {}", a, b));
        }
        // Both frames change only after a successful lookup, so a missing pair leaves phases as
        // they were.
        phases[std::min(a, b)] -= entry->second.first;
        phases[std::max(a, b)] -= entry->second.second;
    }
    return gate;
}

}  // namespace Zezira3
