/*
 * Maps each gate type to its printed name and back, and holds a noise-model name table and default
 * print options. The reverse map is built from the forward one plus a single extra spelling,
 * "RPhi", that also reads as RPHI. The two lookup functions search these maps and throw
 * std::out_of_range when no row exists, rather than inserting one.
 */
#include "Core/QuantumCircuit/GateType.h"

#include <stdexcept>

namespace Zezira3 {

const std::map<GateType, std::string> gate_type_name_map = {
    {GateType::GATE_NOP, "GATE_NOP"},
    {GateType::GATE_UNDEFINED, "GATE_UNDEFINED"},
    {GateType::P0, "P0"},
    {GateType::P1, "P1"},
    {GateType::I, "I"},
    {GateType::X, "X"},
    {GateType::Y, "Y"},
    {GateType::Z, "Z"},
    {GateType::X1, "X1"},
    {GateType::Y1, "Y1"},
    {GateType::Z1, "Z1"},
    {GateType::H, "H"},
    {GateType::T, "T"},
    {GateType::S, "S"},
    {GateType::P, "P"},
    {GateType::RX, "RX"},
    {GateType::RY, "RY"},
    {GateType::RZ, "RZ"},
    {GateType::RPHI, "RPHI"},
    {GateType::U1, "U1"},
    {GateType::U2, "U2"},
    {GateType::U3, "U3"},
    {GateType::U4, "U4"},
    {GateType::P00, "P00"},
    {GateType::P11, "P11"},
    {GateType::CNOT, "CNOT"},
    {GateType::CZ, "CZ"},
    {GateType::CU, "CU"},
    {GateType::CP, "CP"},
    {GateType::MS, "MS"},
    {GateType::RYY, "RYY"},
    {GateType::RXX, "RXX"},
    {GateType::RZZ, "RZZ"},
    {GateType::RZX, "RZX"},
    {GateType::ISWAP, "ISWAP"},
    {GateType::SQISWAP, "SQISWAP"},
    {GateType::SWAP, "SWAP"},
    {GateType::ORACLE, "ORACLE"},
    {GateType::TOFFOLI, "TOFFOLI"},
    {GateType::BARRIER, "BARRIER"},
    {GateType::Measure, "Measure"},
    {GateType::ECHO, "ECHO"},
    {GateType::IDLE, "IDLE"},
};

namespace {

// Names in the forward map are distinct, so inverting it never collides. The added alias makes the
// reverse map one row longer: 43 forward rows become 44.
std::map<std::string, GateType> inverted_with_aliases() {
    std::map<std::string, GateType> table;
    for (const auto& [type, name] : gate_type_name_map) table.emplace(name, type);
    table.emplace("RPhi", GateType::RPHI);
    return table;
}

}  // namespace

// This must follow gate_type_name_map in this file, because objects in one translation unit are
// initialised in order of definition and this one reads the forward map.
const std::map<std::string, GateType> gate_name_type_map = inverted_with_aliases();

const std::map<NoiseModel, std::string> noise_model_name_map = {
    {NoiseModel::BITFLIP_KRAUS_OPERATOR, "BITFLIP_KRAUS_OPERATOR"},
    {NoiseModel::BIT_PHASE_FLIP_OPRATOR, "BIT_PHASE_FLIP_OPRATOR"},
    {NoiseModel::DAMPING_KRAUS_OPERATOR, "DAMPING_KRAUS_OPERATOR"},
    {NoiseModel::DECOHERENCE_KRAUS_OPERATOR, "DECOHERENCE_KRAUS_OPERATOR"},
    {NoiseModel::DEPHASING_KRAUS_OPERATOR, "DEPHASING_KRAUS_OPERATOR"},
    {NoiseModel::DEPOLARIZING_KRAUS_OPERATOR, "DEPOLARIZING_KRAUS_OPERATOR"},
    {NoiseModel::PHASE_DAMPING_OPRATOR, "PHASE_DAMPING_OPRATOR"},
};

// Unread here; callers look options up by key, so a key not listed has no default.
const std::unordered_map<std::string, int> default_print_options = {
    {"precision", 8},
    {"param_show", 1},
    {"linewidth", 120},
};

// Types with no row fail here, for example id 14 or any value past IDLE.
const std::string& gate_type_name(GateType type) {
    const auto found = gate_type_name_map.find(type);
    if (found == gate_type_name_map.end()) throw std::out_of_range("invalid map<K, T> key");
    return found->second;
}

// Matching is exact and case-sensitive, so "RPhi" succeeds through the alias while "rphi",
// "MEASURE" and the empty string throw.
GateType gate_type_of(const std::string& name) {
    const auto found = gate_name_type_map.find(name);
    if (found == gate_name_type_map.end()) throw std::out_of_range("invalid map<K, T> key");
    return found->second;
}

}  // namespace Zezira3
