#include "IterableArguments.h"

#include "Utils/SizeLimit.h"

#include <cstdint>

namespace py = pybind11;

namespace Zezira3::Bindings {
namespace {

thread_local IterableMemory* current_memory = nullptr;

py::list read_items(py::handle iterable) {
    py::list items;
    for (py::handle item : py::reinterpret_borrow<py::iterable>(iterable)) {
        check_dense_size(static_cast<std::uint64_t>(items.size()) + 1, 1, "list argument");
        items.append(item);
    }
    return items;
}

// As pybind11's map caster recognises one: a dict, or an object with __getitem__ and a
// callable items().
bool is_mapping(PyObject* object) {
    if (PyDict_Check(object)) return true;
    if (PyMapping_Check(object) == 0) return false;
    PyObject* items = nullptr;
    if (PyObject_GetOptionalAttrString(object, "items", &items) < 0) {
        PyErr_Clear();
        return false;
    }
    const bool callable = items != nullptr && PyCallable_Check(items) != 0;
    Py_XDECREF(items);
    return callable;
}

}  // namespace

bool is_list_like(py::handle object) {
    PyObject* raw = object.ptr();
    if (PyUnicode_Check(raw) || PyBytes_Check(raw)) return false;
    if (PySequence_Check(raw)) return true;
    return Py_TYPE(raw)->tp_iter != nullptr && !is_mapping(raw);
}

IterableMemory::IterableMemory() : m_outer(current_memory) {
    current_memory = this;
}

IterableMemory::~IterableMemory() {
    current_memory = m_outer;
    if (m_read.empty()) return;
    // Releasing the items may run Python code; an error being raised must survive it.
    PyObject* pending = PyErr_GetRaisedException();
    m_read.clear();
    PyErr_SetRaisedException(pending);
}

std::optional<py::list> iterable_items(py::handle iterable, bool convert) {
    if (current_memory == nullptr) {
        if (!convert) return std::nullopt;
        return read_items(iterable);
    }
    for (const auto& [object, items] : current_memory->m_read) {
        if (object.is(iterable)) return items;
    }
    py::list items = read_items(iterable);
    current_memory->m_read.emplace_back(py::reinterpret_borrow<py::object>(iterable), items);
    return items;
}

}  // namespace Zezira3::Bindings
