#include "InitialisedObjects.h"

namespace py = pybind11;

namespace Zezira3::Bindings {

bool is_uninitialised(PyObject* object) {
    // Every class of both modules derives from pybind11's one instance base: both share
    // its internals.
    static auto* const instance_base =
        reinterpret_cast<PyTypeObject*>(py::detail::get_internals().instance_base);
    if (!PyObject_TypeCheck(object, instance_base)) return false;
    // The test pybind11 makes after a Python subclass's __init__.
    py::detail::values_and_holders holders(reinterpret_cast<py::detail::instance*>(object));
    for (const auto& holder : holders) {
        if (!holder.holder_constructed() && !holders.is_redundant_value_and_holder(holder)) return true;
    }
    return false;
}

std::string uninitialised_message(PyObject* object) {
    return "the " + py::detail::get_fully_qualified_tp_name(Py_TYPE(object)) +
           " object is uninitialised; its __init__ was never called";
}

void require_initialised(py::handle object) {
    if (is_uninitialised(object.ptr())) throw py::type_error(uninitialised_message(object.ptr()));
}

}  // namespace Zezira3::Bindings
