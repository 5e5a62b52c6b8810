#pragma once

// Pickling and copying the classes of both modules with every protocol.
//
// Below protocol 2, object.__reduce_ex__ hands an object to copyreg._reduce_ex, which
// calls pybind11's common base class on it to make the state. pybind11 then throws from
// the base's constructor ("new instance has no pybind11-registered base types"), where
// nothing catches it: pickle.dumps(obj, 0) and protocol 1 aborted the interpreter. Every
// class is reduced for protocols 0 and 1 as for protocol 2, through
// copyreg.__newobj__ and the state, which older protocols store as well: a class that
// does not pickle raises TypeError "cannot pickle '<module>.<Class>' object" with every
// protocol, and one that pickles (StateSystemType, or a Python subclass with
// __getstate__ and __setstate__) pickles with every protocol. Protocols from 2 on, and
// so copy.copy and copy.deepcopy, are reduced as before.
#include <pybind11/pybind11.h>

namespace Zezira3::Bindings {

// Gives every class defined in `module` that __reduce_ex__. Called once the module is
// defined, before its calls are wrapped (CallDispatch.h).
void reduce_old_pickle_protocols_as_protocol_2(pybind11::module_& module);

}  // namespace Zezira3::Bindings
