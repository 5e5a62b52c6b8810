#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace Zezira3 {

// The id of every gate kind. The numbers are fixed: gate matrices, simulator kernels
// and translation rules dispatch on them. Ids 14 and 40 to 54 have no name; 40 to 54
// are the single-controlled kinds the transpiler's translation rules work with (14 and
// 47 have no enumerator). Every id from BARRIER on marks a non-gate.
enum class GateType : std::int32_t {
    GATE_NOP = 0,
    GATE_UNDEFINED = 1,
    P0 = 2,
    P1 = 3,
    I = 4,
    X = 5,
    Y = 6,
    Z = 7,
    X1 = 8,
    Y1 = 9,
    Z1 = 10,
    H = 11,
    T = 12,
    S = 13,
    P = 15,
    RX = 16,
    RY = 17,
    RZ = 18,
    RPHI = 19,
    U1 = 20,
    U2 = 21,
    U3 = 22,
    U4 = 23,
    P00 = 24,
    P11 = 25,
    CNOT = 26,
    CZ = 27,
    CU = 28,
    CP = 29,
    MS = 30,
    RYY = 31,
    RXX = 32,
    RZZ = 33,
    RZX = 34,
    ISWAP = 35,
    SQISWAP = 36,
    SWAP = 37,
    ORACLE = 38,
    TOFFOLI = 39,
    CY = 40,
    CX1 = 41,
    CY1 = 42,
    CZ1 = 43,
    CH = 44,
    CT = 45,
    CS = 46,
    CRX = 48,
    CRY = 49,
    CRZ = 50,
    CRPHI = 51,
    CU1 = 52,
    CU2 = 53,
    CU3 = 54,
    BARRIER = 55,
    Measure = 56,
    ECHO = 57,
    IDLE = 58,
};

constexpr std::int32_t gate_type_id(GateType type) { return static_cast<std::int32_t>(type); }

// BARRIER, Measure, ECHO, IDLE and any larger id: records that carry no unitary. They
// refuse controls and the simulator skips them.
constexpr bool is_non_gate(GateType type) {
    return gate_type_id(type) >= gate_type_id(GateType::BARRIER);
}

// P0, P1, P00 and P11: gates whose matrix is a projector, not a unitary.
constexpr bool is_projector(GateType type) {
    return type == GateType::P0 || type == GateType::P1 || type == GateType::P00 || type == GateType::P11;
}

// Id -> name for the 43 named ids, and name -> id for the same pairs plus the alias
// "RPhi" -> RPHI. Built at load, read-only afterwards.
extern const std::map<GateType, std::string> gate_type_name_map;
extern const std::map<std::string, GateType> gate_name_type_map;

// Checked lookups in the two tables: std::out_of_range "invalid map<K, T> key" for an
// id or a name without a row. Names are compared exactly.
const std::string& gate_type_name(GateType type);
GateType gate_type_of(const std::string& name);

// Tables of the circuit model's header that this library itself does not read.
enum class NoiseModel : std::int32_t {
    BITFLIP_KRAUS_OPERATOR = 0,
    BIT_PHASE_FLIP_OPRATOR = 1,
    DAMPING_KRAUS_OPERATOR = 2,
    DECOHERENCE_KRAUS_OPERATOR = 3,
    DEPHASING_KRAUS_OPERATOR = 4,
    DEPOLARIZING_KRAUS_OPERATOR = 5,
    PHASE_DAMPING_OPRATOR = 6,
};
extern const std::map<NoiseModel, std::string> noise_model_name_map;
extern const std::unordered_map<std::string, int> default_print_options;

}  // namespace Zezira3
