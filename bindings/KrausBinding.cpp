#include "Registrations.h"

namespace Zezira3::Bindings {

void register_kraus(pybind11::module_& /*module*/) {}

}  // namespace Zezira3::Bindings
