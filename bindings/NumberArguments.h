#pragma once

// Real and complex number arguments (and the numbers of every list, row and mapping
// argument): the module's casters for double and std::complex<double>.
//
// They take what pybind11's own casters take, under the same signature text, with one
// difference: pybind11 clears whatever error converting raised, so a KeyboardInterrupt
// or a MemoryError raised in a caller's __float__ or __complex__ became "incompatible
// function arguments". Here only an ordinary conversion failure (ordinary_failure below)
// makes the argument not match; any other exception propagates out of the call
// (pybind11's dispatcher passes on what a caster's load throws) and stops overload
// resolution.
//
// The specialisations are explicit, so every binding source must see them before using
// the types: IntegerArguments.h includes this header, BoundedSequences.h includes that,
// and every binding source includes BoundedSequences.h.
#include <pybind11/complex.h>
#include <pybind11/pybind11.h>

#include <complex>

namespace Zezira3::Bindings {

// Called with an error set by a failed conversion. An ordinary failure (TypeError,
// ValueError, OverflowError: the object is no such number, or out of range) is cleared
// and false returned, so that the argument does not match; any other error
// (KeyboardInterrupt, MemoryError, RecursionError, an exception of the caller's own...)
// is thrown as pybind11::error_already_set.
inline bool ordinary_failure() {
    if (PyErr_ExceptionMatches(PyExc_TypeError) != 0 || PyErr_ExceptionMatches(PyExc_ValueError) != 0 ||
        PyErr_ExceptionMatches(PyExc_OverflowError) != 0) {
        PyErr_Clear();
        return false;
    }
    throw pybind11::error_already_set();
}

}  // namespace Zezira3::Bindings

namespace pybind11::detail {

// A float, an int (either pass), or when converting anything with __float__ or
// __index__ (PyFloat_AsDouble), as pybind11 takes them.
template <>
struct type_caster<double> {
    PYBIND11_TYPE_CASTER(double, io_name("typing.SupportsFloat | typing.SupportsIndex", "float"));

    bool load(handle src, bool convert) {
        PyObject* object = src.ptr();
        if (object == nullptr) return false;
        if (PyFloat_CheckExact(object)) {
            value = PyFloat_AS_DOUBLE(object);
            return true;
        }
        if (!convert && !PyFloat_Check(object) && !PyLong_Check(object)) return false;
        const double number = PyFloat_AsDouble(object);
        if (number == -1.0 && PyErr_Occurred() != nullptr) return Zezira3::Bindings::ordinary_failure();
        value = number;
        return true;
    }

    static handle cast(double src, return_value_policy, handle) { return PyFloat_FromDouble(src); }
};

// A complex, a float or an int (either pass), or when converting anything with
// __complex__, __float__ or __index__ (PyComplex_AsCComplex), as pybind11 takes them.
template <>
struct type_caster<std::complex<double>> {
    PYBIND11_TYPE_CASTER(
        std::complex<double>,
        io_name("complex | typing.SupportsComplex | typing.SupportsFloat | typing.SupportsIndex", "complex"));

    bool load(handle src, bool convert) {
        PyObject* object = src.ptr();
        if (object == nullptr) return false;
        if (PyComplex_CheckExact(object)) {
            const Py_complex number = PyComplex_AsCComplex(object);
            value = {number.real, number.imag};
            return true;
        }
        if (PyFloat_CheckExact(object)) {
            value = {PyFloat_AS_DOUBLE(object), 0.0};
            return true;
        }
        if (!convert && !PyComplex_Check(object) && !PyFloat_Check(object) && !PyLong_Check(object)) {
            return false;
        }
        const Py_complex number = PyComplex_AsCComplex(object);
        if (number.real == -1.0 && PyErr_Occurred() != nullptr) return Zezira3::Bindings::ordinary_failure();
        value = {number.real, number.imag};
        return true;
    }

    static handle cast(const std::complex<double>& src, return_value_policy, handle) {
        return PyComplex_FromDoubles(src.real(), src.imag());
    }
};

}  // namespace pybind11::detail
