#include "IterableArguments.h"

#include "Utils/SizeLimit.h"

#include <algorithm>
#include <cstdint>

namespace py = pybind11;

namespace Zezira3::Bindings {
namespace {

thread_local IterableMemory* current_memory = nullptr;

// Each item is counted before it is kept: an item that passes the limit is not held.
py::list read_items(py::handle iterable, ItemNumbers numbers) {
    py::list items;
    std::uint64_t widest = 1;
    for (py::handle item : py::reinterpret_borrow<py::iterable>(iterable)) {
        widest = std::max(widest, numbers(item));
        check_dense_size(static_cast<std::uint64_t>(items.size()) + 1, widest, "list argument");
        items.append(item);
    }
    return items;
}

}  // namespace

bool is_mapping(py::handle handle) {
    PyObject* object = handle.ptr();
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

bool is_list_like(py::handle object) {
    PyObject* raw = object.ptr();
    if (PyList_CheckExact(raw) || PyTuple_CheckExact(raw)) return true;
    if (PyUnicode_Check(raw) || PyBytes_Check(raw)) return false;
    // Asked first: a mapping defined in Python (UserDict, a Mapping subclass) passes
    // PySequence_Check through its __getitem__.
    if (is_mapping(object)) return false;
    return PySequence_Check(raw) != 0 || Py_TYPE(raw)->tp_iter != nullptr;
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

std::optional<py::list> iterable_items(py::handle iterable, bool convert, ItemNumbers numbers) {
    if (current_memory == nullptr) {
        if (!convert) return std::nullopt;
        return read_items(iterable, numbers);
    }
    for (const auto& [object, items] : current_memory->m_read) {
        if (object.is(iterable)) return items;
    }
    py::list items = read_items(iterable, numbers);
    current_memory->m_read.emplace_back(py::reinterpret_borrow<py::object>(iterable), items);
    return items;
}

}  // namespace Zezira3::Bindings
