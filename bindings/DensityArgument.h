#pragma once

// A probability density given from Python, for the continuous KL_divergence.
//
// pybind11's std::function caster casts what the function returns, and a failed cast is
// "Unable to cast Python instance of type <class 'str'> to C++ type '?' (#define
// PYBIND11_DETAILED_ERROR_MESSAGES ...)" (RuntimeError), with the exception a __float__
// raised dropped. Here each result is read as a float argument is read when converting
// (a float, or an object with __float__ or __index__); any other is refused with
// TypeError naming the function, what it returned and x, chained from the error that
// reading it raised. An exception the function itself raises passes unchanged, and so
// does a KeyboardInterrupt, a MemoryError or any other exception that is no Exception
// raised while reading the result.
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>

#include <functional>

namespace Zezira3::Bindings {

struct DensityArgument {
    pybind11::object function;  // None when None was given

    // The library's form: empty for None (whose first call fails with "bad function
    // call"); `name` names the function in errors.
    std::function<double(double)> as_function(const char* name) const;
};

}  // namespace Zezira3::Bindings

namespace pybind11::detail {

// Takes what std::function<double(double)> takes, under the same signature text.
template <>
struct type_caster<Zezira3::Bindings::DensityArgument> {
    using FunctionCaster = make_caster<std::function<double(double)>>;
    PYBIND11_TYPE_CASTER(Zezira3::Bindings::DensityArgument, FunctionCaster::name);

    bool load(handle src, bool convert) {
        // None only when converting, so that another overload may take it first.
        if (src.is_none() ? !convert : PyCallable_Check(src.ptr()) == 0) return false;
        value.function = reinterpret_borrow<object>(src);
        return true;
    }
};

}  // namespace pybind11::detail
