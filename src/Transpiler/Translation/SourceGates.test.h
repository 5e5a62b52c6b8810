#pragma once

// Gates of every source type of the translation, as the rules receive them, with the
// gate whose matrix is their reference (the controlled original for the types 40 to 54,
// which have no matrix of their own).
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <cstddef>
#include <map>
#include <optional>
#include <random>
#include <vector>

namespace Zezira3::test_support {

// The type a gate with one control is renumbered from (CH from H, ...).
inline std::optional<GateType> base_of_controlled(GateType type) {
    static const std::map<GateType, GateType> bases = {
        {GateType::CY, GateType::Y},     {GateType::CX1, GateType::X1},     {GateType::CY1, GateType::Y1},
        {GateType::CZ1, GateType::Z1},   {GateType::CH, GateType::H},       {GateType::CT, GateType::T},
        {GateType::CS, GateType::S},     {GateType::CRX, GateType::RX},     {GateType::CRY, GateType::RY},
        {GateType::CRZ, GateType::RZ},   {GateType::CRPHI, GateType::RPHI}, {GateType::CU1, GateType::U1},
        {GateType::CU2, GateType::U2},   {GateType::CU3, GateType::U3}};
    const auto found = bases.find(type);
    if (found == bases.end()) return std::nullopt;
    return found->second;
}

inline std::size_t parameter_count(GateType type) {
    switch (base_of_controlled(type).value_or(type)) {
        case GateType::P: case GateType::RX: case GateType::RY: case GateType::RZ: case GateType::U1:
        case GateType::CP: case GateType::RXX: case GateType::RYY: case GateType::RZZ: case GateType::RZX:
            return 1;
        case GateType::U2: case GateType::RPHI: return 2;
        case GateType::U3: return 3;
        case GateType::U4: case GateType::CU: return 4;
        default: return 0;
    }
}

struct SourceGate {
    QGate fed;        // what a rewrite receives
    QGate reference;  // same effect, with a matrix of its own
};

// A gate of `type` on a (and b for two-qubit and controlled types: a is the control),
// with the first parameter_count(type) entries of params.
inline SourceGate make_source_gate(GateType type, std::vector<double> params, std::size_t a, std::size_t b) {
    params.resize(parameter_count(type));
    if (const auto base = base_of_controlled(type)) {
        const QGate controlled =
            gate_implementation.implement(*base, {b}, {}, params).control(std::vector<std::size_t>{a});
        QGate fed = controlled;
        fed.set_gate_type(type);
        return {fed, controlled};
    }
    const QGate gate = type >= GateType::CNOT ? gate_implementation.implement(type, {a, b}, {}, params)
                                              : gate_implementation.implement(type, {a}, {}, params);
    return {gate, gate};
}

inline std::vector<double> random_angles(std::mt19937& rng) {
    std::uniform_real_distribution<double> angle(-7.0, 7.0);
    return {angle(rng), angle(rng), angle(rng), angle(rng)};
}

}  // namespace Zezira3::test_support
