#include "CallDispatch.h"

#include "InitialisedObjects.h"
#include "IterableArguments.h"
#include "Utils/CallStack.h"

#include <new>

namespace py = pybind11;

namespace Zezira3::Bindings {
namespace {

using FastCall = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// pybind11's dispatcher, which every one of its functions shares.
FastCall pybind11_dispatcher = nullptr;

// Sets TypeError naming the function and returns false when an argument is an object
// whose __init__ never ran.
bool arguments_initialised(const py::detail::function_record& record, PyObject* const* args,
                           Py_ssize_t count) {
    // A constructor's first argument is the object it is about to initialise.
    for (Py_ssize_t i = record.is_constructor ? 1 : 0; i < count; ++i) {
        if (is_uninitialised(args[i])) {
            // Property accessors have no name of their own.
            const std::string function = record.name != nullptr && *record.name != '\0'
                                             ? std::string(record.name) + "(): "
                                             : std::string();
            PyErr_SetString(PyExc_TypeError, (function + uninitialised_message(args[i])).c_str());
            return false;
        }
    }
    return true;
}

PyObject* dispatch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // What pybind11's dispatcher throws rather than sets: whatever fails outside its own
    // handler, such as the message of a call that no overload takes, which holds each
    // argument's repr (hundreds of megabytes for a long list). Thrown on through CPython's
    // frames, a C++ exception ends the process.
    try {
        // Before anything runs: the stack the call may reach is there, or MemoryError
        // (RecursionError where the thread's stack ends too soon).
        reserve_call_stack();
        const Py_ssize_t count = nargs + (kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0);
        const auto* record = py::detail::function_record_ptr_from_PyObject(self);
        if (record != nullptr && !arguments_initialised(*record, args, count)) return nullptr;
        IterableMemory memory;
        return pybind11_dispatcher(self, args, nargs, kwnames);
    } catch (py::error_already_set& error) {
        error.restore();
#ifdef __GLIBCXX__
    } catch (abi::__forced_unwind&) {
        throw;  // a thread being cancelled: not an error
#endif
    } catch (...) {
        // std::bad_alloc becomes MemoryError, as pybind11's translators say.
        py::detail::try_translate_exceptions();
    }
    return nullptr;
}

void wrap(PyObject* function) {
    if (function == nullptr || !PyCFunction_Check(function)) return;
    PyObject* record = PyCFunction_GET_SELF(function);
    if (record == nullptr || py::detail::function_record_ptr_from_PyObject(record) == nullptr) return;
    PyMethodDef* definition = reinterpret_cast<PyCFunctionObject*>(function)->m_ml;
    const auto wrapped = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&dispatch));
    if (definition->ml_meth == wrapped) return;
    const auto dispatcher = reinterpret_cast<FastCall>(reinterpret_cast<void (*)()>(definition->ml_meth));
    if (pybind11_dispatcher == nullptr) pybind11_dispatcher = dispatcher;
    if (dispatcher != pybind11_dispatcher) return;
    definition->ml_meth = wrapped;
}

// A method (held as an instance method or a static method) or each accessor of a
// property (a function, or an instance method holding one).
void wrap_member(PyObject* member) {
    if (PyInstanceMethod_Check(member)) {
        wrap(PyInstanceMethod_GET_FUNCTION(member));
    } else if (PyObject_TypeCheck(member, &PyProperty_Type)) {
        for (const char* accessor : {"fget", "fset", "fdel"}) {
            const auto function = py::reinterpret_borrow<py::object>(member).attr(accessor);
            if (!PyObject_TypeCheck(function.ptr(), &PyProperty_Type)) wrap_member(function.ptr());
        }
    } else if (PyObject_TypeCheck(member, &PyStaticMethod_Type)) {
        wrap(py::reinterpret_borrow<py::object>(member).attr("__func__").ptr());
    } else {
        wrap(member);
    }
}

// A call too deep for its thread's stack raises RecursionError, as CPython's own deep work
// does there. The module's own translators come before any other module's.
void translate_stack_exhaustion() {
    py::register_local_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const StackExhausted& exhausted) {
            PyErr_SetString(PyExc_RecursionError, exhausted.what());
        }
    });
}

}  // namespace

void wrap_calls(py::module_& module) {
    translate_stack_exhaustion();
    for (const auto& [name, value] : py::reinterpret_borrow<py::dict>(module.attr("__dict__"))) {
        wrap(value.ptr());
        if (!PyType_Check(value.ptr())) continue;
        // The type's own dictionary (its __dict__ attribute is a read-only proxy).
        const auto members = py::reinterpret_steal<py::dict>(
            PyType_GetDict(reinterpret_cast<PyTypeObject*>(value.ptr())));
        for (const auto& [member, attribute] : members) wrap_member(attribute.ptr());
    }
    // Once now, where the room allows it: a cap set right after import then finds the
    // stack there, as it would after a first call.
    try {
        reserve_call_stack();
    } catch (const std::bad_alloc&) {
    } catch (const StackExhausted&) {
    }
}

}  // namespace Zezira3::Bindings
