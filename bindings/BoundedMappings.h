#pragma once

// Mapping arguments (StateVector's dict of index-amplitude pairs, the distributions of
// hellinger_distance and hellinger_fidelity) read within the library's size limit.
//
// pybind11's map caster reads a mapping that is no dict through list(m.items()), which
// asks its __len__ and reads on without bound: an endless Mapping ended in MemoryError.
// Here every mapping is read pair by pair (MappingItems, IterableArguments.h), each pair
// held while it converts, a dict as it was before any value converted, and counted as
// read, whatever __len__ says: the size-limit ValueError once more than 2^26 are read. A dict is taken in either pass, any other
// mapping when converting, as pybind11 takes them.
//
// Included by BoundedSequences.h, so that every binding source sees the explicit
// specialisations at the end.
#include "IntegerArguments.h"
#include "IterableArguments.h"
#include "NumberArguments.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <complex>
#include <cstdint>
#include <map>
#include <unordered_map>

namespace Zezira3::Bindings {

// Calls add(key_object, key, value) for each pair of `src`, key and value converted by
// the casters of Key and Value (key_object is the Python key, held during the call);
// false when `src` is no mapping or a key or value does not convert. Throws what
// MappingItems throws.
template <typename Key, typename Value, typename Add>
bool read_mapping(pybind11::handle src, bool convert, Add&& add) {
    using pybind11::detail::cast_op;
    using pybind11::detail::make_caster;
    if (!is_mapping(src) || (!convert && !PyDict_Check(src.ptr()))) return false;
    MappingItems items(src);
    pybind11::object key, value;
    while (items.next(key, value)) {
        make_caster<Key> key_caster;
        make_caster<Value> value_caster;
        if (!key_caster.load(key, convert) || !value_caster.load(value, convert)) return false;
        add(key, cast_op<Key&&>(std::move(key_caster)), cast_op<Value&&>(std::move(value_caster)));
    }
    return true;
}

}  // namespace Zezira3::Bindings

namespace pybind11::detail {

template <typename Map>
struct bounded_map_caster : map_caster<Map, typename Map::key_type, typename Map::mapped_type> {
    using Key = typename Map::key_type;
    using Value = typename Map::mapped_type;
    using map_caster<Map, Key, Value>::value;

    bool load(handle src, bool convert) {
        value.clear();
        // The first of two equal keys is kept, as pybind11 keeps it.
        return Zezira3::Bindings::read_mapping<Key, Value>(
            src, convert, [this](handle, Key&& key, Value&& number) { value.try_emplace(std::move(key), std::move(number)); });
    }
};

template <>
struct type_caster<std::map<std::uint64_t, std::complex<double>>>
    : bounded_map_caster<std::map<std::uint64_t, std::complex<double>>> {};
template <>
struct type_caster<std::unordered_map<std::int64_t, double>>
    : bounded_map_caster<std::unordered_map<std::int64_t, double>> {};

}  // namespace pybind11::detail
