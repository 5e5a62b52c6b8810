#pragma once

// Iterables that are not sequences (generators, map and zip objects, sets, dict views)
// given as list arguments.
//
// Overloads are tried one after another, and each reads its arguments anew, so a
// one-shot iterator read by the first overload that tried it would reach every later
// one empty: Kraus(op for op in ops) became an empty channel. Within one call of a
// function or method that remember_iterables_per_call() set up, such an iterable is
// read whole once, the first time an overload meets it, and every overload (and every
// argument that is the same object) sees the same items, exactly as if the list of
// them had been given.
#include <pybind11/pybind11.h>

#include <optional>

namespace Zezira3::Bindings {

// The items of an iterable that is not a sequence, as a list: the same list for every
// request within one call; read no further than the size limit (ValueError beyond it,
// counting items). Outside such a call it is read anew, and only when converting is
// allowed (none otherwise), so that no overload consumes what another needs.
std::optional<pybind11::list> iterable_items(pybind11::handle iterable, bool convert);

// Makes every function of `module`, and every method of the classes defined in it,
// remember the iterables it reads for the duration of each call.
void remember_iterables_per_call(pybind11::module_& module);

}  // namespace Zezira3::Bindings
