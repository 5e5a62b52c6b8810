// The entry point of vezoreri3.stateops, written out by hand: a single-phase module
// with no per-module state, created after pybind11's process-wide internals exist so
// that it shares one type registry with vezoreri3.core.
#include "CallDispatch.h"
#include "PickleProtocols.h"
#include "Registrations.h"
#include "support/PythonVersion.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace Zezira3::Bindings {
namespace {

constexpr const char* kModuleDoc = R"doc(
Quantum information analysis, states, operations, and channels.

This module contains tools for comparing probability distributions,
working with complex matrices, representing quantum states, and converting
between common quantum-channel representations such as Kraus, Choi, Chi,
SuperOp, and PTM.

Most channel classes can be constructed from each other and expose
``evolve`` methods for applying the channel to ``StateVector`` or
``DensityMatrix`` inputs.

Examples
--------
>>> import numpy as np
>>> from vezoreri3.stateops import Kraus, Choi
>>> matrix = np.eye(2, dtype=complex)
>>> channel = Kraus([matrix])
>>> choi = Choi(channel)
>>> choi.get_input_dim()
    )doc";

// Registration runs in the order Registrations.h fixes. reduce_as_protocol_2 walks the module's
// dictionary, so it must run after every class has been added, and before wrap_calls, as
// PickleProtocols.h requires.
void define_stateops_module(py::module_& module) {
    module.attr("__doc__") = kModuleDoc;
    register_functions(module);
    register_matrix(module);
    register_channels(module);
    register_kraus(module);
    register_system_type(module);
    register_unitary(module);
    register_states(module);
    reduce_as_protocol_2(module);
    wrap_calls(module);
}

// With m_size -1, CPython treats the module as keeping its state in globals, so it is not suited
// to sub-interpreters; methods and the docstring are added later through pybind11.
PyModuleDef module_definition{
    PyModuleDef_HEAD_INIT,
    "stateops",  // m_name
    nullptr,     // m_doc: set as an attribute by the definition
    -1,          // m_size: no per-module state
    nullptr,     // m_methods
    nullptr,     // m_slots: single-phase initialisation
    nullptr,     // m_traverse
    nullptr,     // m_clear
    nullptr,     // m_free
};

}  // namespace
}  // namespace Zezira3::Bindings

extern "C" PYBIND11_EXPORT PyObject* PyInit_stateops() {
    using namespace Zezira3::Bindings;
    // This check runs before anything touches the interpreter's internals: the version the module
    // was built for is compared with the running one, and a non-empty message aborts the import as
    // ImportError.
    const std::string mismatch = python_version_mismatch(
        PYBIND11_TOSTRING(PY_MAJOR_VERSION) "." PYBIND11_TOSTRING(PY_MINOR_VERSION),
        Py_GetVersion());
    if (!mismatch.empty()) {
        PyErr_SetString(PyExc_ImportError, mismatch.c_str());
        return nullptr;
    }
    try {
        py::detail::get_internals();
        PyObject* raw = PyModule_Create2(&module_definition, PYTHON_API_VERSION);
        if (raw == nullptr) {
            // CPython requires an exception to be set whenever init returns null, so a generic one
            // is set only if creation left none.
            if (!PyErr_Occurred()) {
                PyErr_SetString(PyExc_ImportError,
                                "Internal error in module_::create_extension_module()");
            }
            return nullptr;
        }
        // Because the new reference is stolen, a throw from define_stateops_module drops the
        // half-built module.
        auto module = py::reinterpret_steal<py::module_>(raw);
        define_stateops_module(module);
        return module.release().ptr();
    } catch (py::error_already_set& e) {
        // The Python error becomes the cause of the ImportError that is raised.
        py::raise_from(e, PyExc_ImportError, "initialization failed");
    } catch (const std::exception& e) {
        py::set_error(PyExc_ImportError, e.what());
    }
    return nullptr;
}
