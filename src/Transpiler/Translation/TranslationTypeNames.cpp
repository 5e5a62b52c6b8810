/*
 * Gives a gate type a printable name for translation messages. The translation-only controlled
 * types get fixed names first. Every other type is looked up with find in the shared name table,
 * so a missing entry never throws. A type with no name falls back to its numeric id.
 */
#include "Transpiler/Translation/TranslationTypeNames.h"

namespace Zezira3 {

std::string translation_type_name(GateType type) {
    switch (type) {
        case GateType::CY: return "CY";
        case GateType::CX1: return "CX1";
        case GateType::CY1: return "CY1";
        case GateType::CZ1: return "CZ1";
        case GateType::CH: return "CH";
        case GateType::CT: return "CT";
        case GateType::CS: return "CS";
        case GateType::CRX: return "CRX";
        case GateType::CRY: return "CRY";
        case GateType::CRZ: return "CRZ";
        case GateType::CRPHI: return "CRPHI";
        case GateType::CU1: return "CU1";
        case GateType::CU2: return "CU2";
        case GateType::CU3: return "CU3";
        default: break;
    }
    const auto found = gate_type_name_map.find(type);
    if (found != gate_type_name_map.end()) return found->second;
    return std::to_string(gate_type_id(type));
}

}  // namespace Zezira3
