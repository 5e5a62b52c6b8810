#pragma once

// Every binding source must see the bounded sequence casters.
#include "BoundedSequences.h"

#include <pybind11/pybind11.h>

// vezoreri3.core registers its gate class and builders first, then the circuit class
// (whose operators take gates).
namespace Zezira3::Bindings {

void register_gates(pybind11::module_& module);    // GateBindings.cpp
void register_circuit(pybind11::module_& module);  // CircuitBinding.cpp

}  // namespace Zezira3::Bindings
