#include "IterableArguments.h"

#include "Utils/SizeLimit.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace Zezira3::Bindings {
namespace {

// The iterables read during one call, with their items; calls nest when a callback
// calls another function of the module.
struct CallMemory {
    std::vector<std::pair<py::object, py::list>> read;
    CallMemory* outer = nullptr;
};

thread_local CallMemory* current_call = nullptr;

using FastCall = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// pybind11's dispatcher, which every one of its functions shares.
FastCall pybind11_dispatcher = nullptr;

PyObject* dispatch_remembering_iterables(PyObject* self, PyObject* const* args,
                                         Py_ssize_t nargs, PyObject* kwnames) {
    CallMemory memory;
    memory.outer = current_call;
    current_call = &memory;
    PyObject* result = pybind11_dispatcher(self, args, nargs, kwnames);
    current_call = memory.outer;
    if (!memory.read.empty()) {
        // Releasing the items may run Python code; an error being raised must survive it.
        PyObject* pending = PyErr_GetRaisedException();
        memory.read.clear();
        PyErr_SetRaisedException(pending);
    }
    return result;
}

py::list read_items(py::handle iterable) {
    py::list items;
    for (py::handle item : py::reinterpret_borrow<py::iterable>(iterable)) {
        check_dense_size(static_cast<std::uint64_t>(items.size()) + 1, 1, "list argument");
        items.append(item);
    }
    return items;
}

void remember_in(PyObject* function) {
    if (!PyCFunction_Check(function)) return;
    PyObject* record = PyCFunction_GET_SELF(function);
    if (record == nullptr || py::detail::function_record_ptr_from_PyObject(record) == nullptr) return;
    PyMethodDef* definition = reinterpret_cast<PyCFunctionObject*>(function)->m_ml;
    const auto wrapped = reinterpret_cast<PyCFunction>(
        reinterpret_cast<void (*)()>(&dispatch_remembering_iterables));
    if (definition->ml_meth == wrapped) return;
    const auto dispatcher = reinterpret_cast<FastCall>(reinterpret_cast<void (*)()>(definition->ml_meth));
    if (pybind11_dispatcher == nullptr) pybind11_dispatcher = dispatcher;
    if (dispatcher != pybind11_dispatcher) return;
    definition->ml_meth = wrapped;
}

}  // namespace

std::optional<py::list> iterable_items(py::handle iterable, bool convert) {
    if (current_call == nullptr) {
        if (!convert) return std::nullopt;
        return read_items(iterable);
    }
    for (const auto& [object, items] : current_call->read) {
        if (object.is(iterable)) return items;
    }
    py::list items = read_items(iterable);
    current_call->read.emplace_back(py::reinterpret_borrow<py::object>(iterable), items);
    return items;
}

void remember_iterables_per_call(py::module_& module) {
    for (const auto& [name, value] : py::reinterpret_borrow<py::dict>(module.attr("__dict__"))) {
        remember_in(value.ptr());
        if (!PyType_Check(value.ptr())) continue;
        // The type's own dictionary (its __dict__ attribute is a read-only proxy).
        const auto members = py::reinterpret_steal<py::dict>(
            PyType_GetDict(reinterpret_cast<PyTypeObject*>(value.ptr())));
        for (const auto& [member, attribute] : members) {
            PyObject* function = attribute.ptr();
            if (PyInstanceMethod_Check(function)) function = PyInstanceMethod_GET_FUNCTION(function);
            remember_in(function);
        }
    }
}

}  // namespace Zezira3::Bindings
