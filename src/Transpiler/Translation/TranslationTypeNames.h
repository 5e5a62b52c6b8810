#pragma once

// How the translation's messages name a gate type. The translation works with types the
// circuit model's name table does not hold (the single-controlled types 40 to 54), and a
// refusal that names one must still be the refusal, not the table's lookup error.
#include "Core/QuantumCircuit/GateType.h"

#include <string>

namespace Zezira3 {

// The type's name in the gate-type name table; for the translation-only types their own
// names (CY, CX1, CY1, CZ1, CH, CT, CS, CRX, CRY, CRZ, CRPHI, CU1, CU2, CU3); for an id
// with no name at all (14, 47, ids outside the table) its number. Never throws.
std::string translation_type_name(GateType type);

}  // namespace Zezira3
