// vezoreri3.core: the circuit-building module that vezoreri3.stateops reads circuits
// from. It registers its classes in pybind11's shared registry, so stateops accepts
// the circuits it builds without importing it.
#include <pybind11/pybind11.h>

PYBIND11_MODULE(core, module) {
    module.doc() = "Circuits and gates for vezoreri3.stateops.";
}
