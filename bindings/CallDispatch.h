#pragma once

// Every function and method of both modules is called through one wrapper around
// pybind11's dispatcher, which pybind11 shares among all its functions:
//
// - the calling thread's stack reaches as deep as any call goes, or the call raises
//   MemoryError before it starts (Utils/CallStack.h), and StackExhausted, wherever a
//   call throws it, is RecursionError;
// - an object whose __init__ never ran, given as any argument (self included, except
//   the object an __init__ is initialising), is refused with TypeError before any
//   overload is tried (InitialisedObjects.h);
// - the call holds an IterableMemory, so that every overload sees the same items of a
//   one-shot iterable (IterableArguments.h).
#include <pybind11/pybind11.h>

namespace Zezira3::Bindings {

// Wraps every function of `module`, and every method and property accessor of the
// classes defined in it, and reserves the stack calls reserve where the room allows it.
// Called once the module is defined.
void wrap_calls(pybind11::module_& module);

}  // namespace Zezira3::Bindings
