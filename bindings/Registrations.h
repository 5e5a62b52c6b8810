#pragma once

// Every binding source must see the bounded sequence casters.
#include "BoundedSequences.h"

#include <pybind11/pybind11.h>

// The module definition registers these in this order; the order is the order in which
// Python's overload resolution sees overloads, and it decides which classes are known
// when each signature is generated.
namespace Zezira3::Bindings {

void register_functions(pybind11::module_& module);    // Functions.cpp
void register_matrix(pybind11::module_& module);       // MatrixBinding.cpp
void register_channels(pybind11::module_& module);     // ChannelBindings.cpp
void register_kraus(pybind11::module_& module);        // KrausBinding.cpp
void register_system_type(pybind11::module_& module);  // UnitaryBinding.cpp
void register_unitary(pybind11::module_& module);      // UnitaryBinding.cpp
void register_states(pybind11::module_& module);       // StateBindings.cpp

}  // namespace Zezira3::Bindings
