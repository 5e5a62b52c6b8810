#pragma once

// Integer arguments (qubit counts and indices, dictionary keys, qubit lists): the
// module's integer types, std::uint64_t = std::size_t = unsigned long, and
// std::int64_t = long (the keys of hellinger_distance and hellinger_fidelity).
//
// pybind11 refuses a float for an integer, but when an object has no integer value by
// Python's __index__ it falls back to int(), which truncates: np.array(0.5) became
// qbit_total 0, np.float32(2.7) became 2. Here an integer argument takes what Python
// itself takes as an index -- int, bool, NumPy integer scalars and 0-d integer arrays --
// and nothing else matches (the usual TypeError listing the signatures). An exception
// raised by an __index__ that is not an ordinary conversion failure (a KeyboardInterrupt,
// a MemoryError...) propagates, as NumberArguments.h says. Ranges, signatures and
// conversion back to Python are pybind11's own.
//
// The specialisations are explicit, so every binding source must see them before using
// the types: BoundedSequences.h includes this header, and every binding source includes
// that.
#include "NumberArguments.h"

#include <pybind11/pybind11.h>

#include <type_traits>

namespace pybind11::detail {

static_assert(std::is_same_v<std::uint64_t, unsigned long> && std::is_same_v<std::size_t, unsigned long>,
              "the module's integer arguments are unsigned long");
static_assert(std::is_same_v<std::int64_t, long>, "the module's signed integer arguments are long");
static_assert(sizeof(unsigned long) == sizeof(unsigned long long));

// `Integer` loaded through pybind11's caster of `Wide`, an integer type of the same
// width under another name, after Python's __index__.
template <typename Integer, typename Wide>
struct index_caster {
    using WideCaster = make_caster<Wide>;
    static_assert(sizeof(Integer) == sizeof(Wide));

    PYBIND11_TYPE_CASTER(Integer, WideCaster::name);

    bool load(handle src, bool convert) {
        if (!src) return false;
        WideCaster wide;
        if (PyLong_Check(src.ptr())) {
            // An int out of range fails with OverflowError, which pybind11 clears.
            if (!wide.load(src, convert)) return false;
        } else {
            if (PyIndex_Check(src.ptr()) == 0) return false;
            const auto index = reinterpret_steal<object>(PyNumber_Index(src.ptr()));
            if (!index) return Zezira3::Bindings::ordinary_failure();
            if (!wide.load(index, false)) return false;
        }
        value = static_cast<Integer>(cast_op<Wide>(wide));
        return true;
    }

    static handle cast(Integer src, return_value_policy policy, handle parent) {
        return WideCaster::cast(static_cast<Wide>(src), policy, parent);
    }
};

template <>
struct type_caster<unsigned long> : index_caster<unsigned long, unsigned long long> {};
template <>
struct type_caster<long> : index_caster<long, long long> {};

}  // namespace pybind11::detail
