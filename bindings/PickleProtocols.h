#pragma once

// Pickling and copying the classes of both modules with every protocol, and the direct
// calls obj.__reduce__() and object.__reduce_ex__(obj, protocol).
//
// Below protocol 2, and from object.__reduce__ with any protocol, CPython hands an object
// to copyreg._reduce_ex, which calls pybind11's common base class on it to make the
// state. pybind11 then throws from the base's constructor ("new instance has no
// pybind11-registered base types"), where nothing catches it: the interpreter aborted.
// Every class gets a __reduce__ that makes the reduction of protocol 2 itself, which
// older protocols store as well. object.__reduce_ex__ calls an overridden __reduce__
// for every protocol, so pickle.dumps, copy.copy, copy.deepcopy and the direct calls
// all come to it: a class that does not pickle raises TypeError "cannot pickle
// '<module>.<Class>' object" every way, and one that pickles (StateSystemType, or a
// Python subclass with __getstate__ and __setstate__) pickles every way.
#include <pybind11/pybind11.h>

namespace Zezira3::Bindings {

// Gives every class defined in `module` that __reduce__. Called once the module is
// defined, before its calls are wrapped (CallDispatch.h).
void reduce_as_protocol_2(pybind11::module_& module);

}  // namespace Zezira3::Bindings
