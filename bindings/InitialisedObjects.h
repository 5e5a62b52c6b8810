#pragma once

// Objects of the modules' classes whose __init__ never ran (Cls.__new__(Cls)).
//
// pybind11 allocates such an instance without constructing its C++ value, and when a
// method reaches it, allocates raw memory in its place and calls the method on that:
// the method reads unconstructed memory (a crash, or garbage such as a dimension of
// 7308339910637985854). Every call refuses them (CallDispatch.h), and so do list
// arguments whose items are such objects (BoundedSequences.h).
#include <pybind11/pybind11.h>

#include <string>

namespace Zezira3::Bindings {

// Whether `object` is an instance of a class of either module (or of a Python subclass
// of one) whose C++ value was never constructed.
bool is_uninitialised(PyObject* object);

// "the <module>.<Class> object is uninitialised; its __init__ was never called"
std::string uninitialised_message(PyObject* object);

// TypeError with that message for such an object; nothing for any other.
void require_initialised(pybind11::handle object);

}  // namespace Zezira3::Bindings
