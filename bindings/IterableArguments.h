#pragma once

// Iterables that are not sequences (iterators, generators, map, filter and zip objects,
// sets, dict views) given as list arguments.
//
// Overloads are tried one after another, and each reads its arguments anew, so a
// one-shot iterator read by the first overload that tried it would reach every later
// one empty: Kraus(op for op in ops) became an empty channel. While an IterableMemory
// lives (every call of the modules' functions and methods opens one, CallDispatch.h),
// such an iterable is read whole once, the first time an overload meets it, and every
// overload (and every argument that is the same object) sees the same items, exactly
// as if the list of them had been given.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace Zezira3::Bindings {

// Whether `object` is a mapping: a dict, or an object with __getitem__ and a callable
// items(), as pybind11's map caster recognises one (UserDict, every Mapping subclass,
// mappingproxy...).
bool is_mapping(pybind11::handle object);

// Whether `object` is taken where a list is: any iterable but a str, bytes or mapping
// (a mapping iterates over its keys, which no list argument means).
bool is_list_like(pybind11::handle object);

// The numbers an item holds, as far as its Python object tells without being read.
using ItemNumbers = std::uint64_t (*)(pybind11::handle item);

// The items of an iterable that is not a sequence, as a list: the same list for every
// request within one IterableMemory. Read no further than the size limit, which counts
// them as a matrix of the items read so far times the most numbers `numbers` finds in
// one of them: ValueError as soon as that passes the limit, before another item is read
// (so an endless generator of operators stops after 2^26 elements, not 2^26 operators).
// Outside an IterableMemory it is read anew, and only when converting is allowed (none
// otherwise), so that no overload consumes what another needs.
std::optional<pybind11::list> iterable_items(pybind11::handle iterable, bool convert,
                                             ItemNumbers numbers);

// The iterables read during one call, with their items. Memories nest when a callback
// calls another function of the modules; the innermost one is used.
class IterableMemory {
public:
    IterableMemory();
    ~IterableMemory();
    IterableMemory(const IterableMemory&) = delete;
    IterableMemory& operator=(const IterableMemory&) = delete;

private:
    friend std::optional<pybind11::list> iterable_items(pybind11::handle, bool, ItemNumbers);

    std::vector<std::pair<pybind11::object, pybind11::list>> m_read;
    IterableMemory* m_outer;
};

}  // namespace Zezira3::Bindings
