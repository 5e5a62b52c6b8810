#include "Registrations.h"

namespace Zezira3::Bindings {

void register_functions(pybind11::module_& /*module*/) {}

}  // namespace Zezira3::Bindings
