// vezoreri3.core: the circuit-building module that vezoreri3.stateops reads circuits
// from. It stands in for the package's core module and offers just what building any
// circuit takes. Its classes go into pybind11's shared registry (not module-local), so
// stateops accepts the circuits it builds without importing it.
#include "CoreRegistrations.h"
#include "CallDispatch.h"
#include "PickleProtocols.h"

#include <pybind11/pybind11.h>

PYBIND11_MODULE(core, module) {
    module.doc() = "Circuits and gates for vezoreri3.stateops.";
    Zezira3::Bindings::register_gates(module);
    Zezira3::Bindings::register_circuit(module);
    Zezira3::Bindings::reduce_as_protocol_2(module);
    Zezira3::Bindings::wrap_calls(module);
}
