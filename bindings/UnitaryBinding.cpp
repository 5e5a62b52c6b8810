#include "Registrations.h"

namespace Zezira3::Bindings {

void register_system_type(pybind11::module_& /*module*/) {}

void register_unitary(pybind11::module_& /*module*/) {}

}  // namespace Zezira3::Bindings
