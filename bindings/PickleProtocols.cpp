#include "PickleProtocols.h"

#include <string>

namespace py = pybind11;

namespace Zezira3::Bindings {
namespace {

py::type_error cannot_pickle(py::handle self) {
    return py::type_error(std::string("cannot pickle '") + Py_TYPE(self.ptr())->tp_name + "' object");
}

// The attribute, or none when the object has none; any other error propagates.
py::object optional_attribute(py::handle object, const char* name) {
    PyObject* value = nullptr;
    if (PyObject_GetOptionalAttrString(object.ptr(), name, &value) < 0) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(value);
}

template <typename Expected>
Expected checked(py::object value, const char* what) {
    if (!py::isinstance<Expected>(value)) {
        throw py::type_error(std::string(what) + ", not '" + Py_TYPE(value.ptr())->tp_name + "'");
    }
    return py::reinterpret_steal<Expected>(value.release());
}

struct NewArguments {
    py::tuple args;
    py::dict kwargs;
    bool given = false;
};

// What __getnewargs_ex__ or __getnewargs__ gives, checked as object.__reduce_ex__ does.
NewArguments new_arguments(py::handle self) {
    if (py::object method = optional_attribute(self, "__getnewargs_ex__")) {
        const auto pair = checked<py::tuple>(method(), "__getnewargs_ex__ should return a tuple");
        if (pair.size() != 2) {
            throw py::type_error("__getnewargs_ex__ should return a tuple of length 2, not " +
                                 std::to_string(pair.size()));
        }
        return {checked<py::tuple>(py::object(pair[0]), "first item of the tuple returned by __getnewargs_ex__ must be a tuple"),
                checked<py::dict>(py::object(pair[1]), "second item of the tuple returned by __getnewargs_ex__ must be a dict"),
                true};
    }
    if (py::object method = optional_attribute(self, "__getnewargs__")) {
        return {checked<py::tuple>(method(), "__getnewargs__ should return a tuple"), py::dict(), true};
    }
    return {py::tuple(), py::dict(), false};
}

// The state protocol 2 stores: what an overridden __getstate__ returns. Without one (or
// with object's own), an object of these classes holds C++ data that no state carries,
// so it does not pickle, unless __getnewargs__ rebuilds it; then the state is object's.
py::object state(py::handle self, bool rebuilt_from_arguments) {
    const py::handle own(reinterpret_cast<PyObject*>(&PyBaseObject_Type));
    const py::object getstate = py::type::handle_of(self).attr("__getstate__");
    if (!rebuilt_from_arguments && getstate.is(own.attr("__getstate__"))) throw cannot_pickle(self);
    return self.attr("__getstate__")();
}

// object.__reduce_ex__(self, 2), which cannot be called here: it would call this
// __reduce__ again.
py::tuple reduce(py::handle self) {
    if (Py_TYPE(self.ptr())->tp_new == nullptr) throw cannot_pickle(self);
    const NewArguments arguments = new_arguments(self);
    const py::module_ copyreg = py::module_::import("copyreg");
    const py::handle cls = py::type::handle_of(self);
    py::object newobj, newargs;
    if (arguments.kwargs.empty()) {
        newobj = copyreg.attr("__newobj__");
        py::list items;
        items.append(cls);
        for (py::handle item : arguments.args) items.append(item);
        newargs = py::tuple(items);
    } else {
        newobj = copyreg.attr("__newobj_ex__");
        newargs = py::make_tuple(cls, arguments.args, arguments.kwargs);
    }
    return py::make_tuple(newobj, newargs, state(self, arguments.given), py::none(), py::none());
}

}  // namespace

void reduce_as_protocol_2(py::module_& module) {
    for (const auto& [name, value] : py::reinterpret_borrow<py::dict>(module.attr("__dict__"))) {
        if (!PyType_Check(value.ptr())) continue;
        auto cls = py::reinterpret_borrow<py::type>(value);
        if (py::detail::get_type_info(reinterpret_cast<PyTypeObject*>(cls.ptr())) == nullptr) continue;
        cls.attr("__reduce__") = py::cpp_function(&reduce, py::name("__reduce__"), py::is_method(cls),
                                                  "Reduce the object for pickling, as object.__reduce_ex__ does "
                                                  "from protocol 2 on, for every protocol.");
    }
}

}  // namespace Zezira3::Bindings
