#include "DensityArgument.h"

#include <fmt/format.h>

#include <string>

namespace py = pybind11;

namespace Zezira3::Bindings {
namespace {

// repr() of `object`, shortened; a repr that fails is not the error to report.
std::string short_repr(py::handle object) {
    PyObject* text = PyObject_Repr(object.ptr());
    if (text == nullptr) {
        PyErr_Clear();
        return "<unprintable>";
    }
    std::string repr = py::reinterpret_steal<py::str>(text).cast<std::string>();
    constexpr std::size_t kLongest = 80;
    if (repr.size() > kLongest) repr = repr.substr(0, kLongest - 3) + "...";
    return repr;
}

double density_value(const py::object& function, const char* name, double x) {
    const py::object result = function(x);
    const double value = PyFloat_AsDouble(result.ptr());
    if (value != -1.0 || PyErr_Occurred() == nullptr) return value;
    // KeyboardInterrupt, SystemExit and the like are not about the value, nor is a
    // MemoryError: they pass unchanged.
    if (PyErr_ExceptionMatches(PyExc_Exception) == 0 || PyErr_ExceptionMatches(PyExc_MemoryError) != 0) {
        throw py::error_already_set();
    }
    // Taken aside while repr() runs Python code.
    PyObject* cause = PyErr_GetRaisedException();
    const std::string type = Py_TYPE(result.ptr())->tp_name;
    const std::string message = fmt::format(
        "KL_divergence: the probability density function {} returned {} of type {} at x = {}, not a "
        "float.",
        name, short_repr(result), type, x);
    PyErr_SetRaisedException(cause);
    py::raise_from(PyExc_TypeError, message.c_str());
    throw py::error_already_set();
}

}  // namespace

std::function<double(double)> DensityArgument::as_function(const char* name) const {
    if (function.is_none()) return {};
    return [function = function, name](double x) { return density_value(function, name, x); };
}

}  // namespace Zezira3::Bindings
