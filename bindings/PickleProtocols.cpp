#include "PickleProtocols.h"

#include <algorithm>

namespace py = pybind11;

namespace Zezira3::Bindings {

void reduce_old_pickle_protocols_as_protocol_2(py::module_& module) {
    for (const auto& [name, value] : py::reinterpret_borrow<py::dict>(module.attr("__dict__"))) {
        if (!PyType_Check(value.ptr())) continue;
        auto cls = py::reinterpret_borrow<py::type>(value);
        if (py::detail::get_type_info(reinterpret_cast<PyTypeObject*>(cls.ptr())) == nullptr) continue;
        cls.attr("__reduce_ex__") = py::cpp_function(
            [](py::handle self, int protocol) {
                const py::handle object_type(reinterpret_cast<PyObject*>(&PyBaseObject_Type));
                return object_type.attr("__reduce_ex__")(self, std::max(protocol, 2));
            },
            py::name("__reduce_ex__"), py::is_method(cls), py::arg("protocol"),
            "Reduce the object for pickling: as object.__reduce_ex__ does from protocol 2 on, for "
            "every protocol.");
    }
}

}  // namespace Zezira3::Bindings
