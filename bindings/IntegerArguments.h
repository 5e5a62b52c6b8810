#pragma once

// Integer arguments (qubit counts and indices, dictionary keys, qubit lists): the
// module's one integer type, std::uint64_t = std::size_t = unsigned long.
//
// pybind11 refuses a float for an integer, but when an object has no integer value by
// Python's __index__ it falls back to int(), which truncates: np.array(0.5) became
// qbit_total 0, np.float32(2.7) became 2. Here an integer argument takes what Python
// itself takes as an index -- int, bool, NumPy integer scalars and 0-d integer arrays --
// and nothing else matches (the usual TypeError listing the signatures). Ranges,
// signatures and conversion back to Python are pybind11's own.
//
// The specialisation is explicit, so every binding source must see it before using the
// type: BoundedSequences.h includes this header, and every binding source includes that.
#include <pybind11/pybind11.h>

#include <type_traits>

namespace pybind11::detail {

static_assert(std::is_same_v<std::uint64_t, unsigned long> && std::is_same_v<std::size_t, unsigned long>,
              "the module's integer arguments are unsigned long");
static_assert(sizeof(unsigned long) == sizeof(unsigned long long));

template <>
struct type_caster<unsigned long> {
    // The same width under another name: pybind11's own caster does the converting.
    using Wide = make_caster<unsigned long long>;

    PYBIND11_TYPE_CASTER(unsigned long, Wide::name);

    bool load(handle src, bool convert) {
        if (!src) return false;
        Wide wide;
        if (PyLong_Check(src.ptr())) {
            if (!wide.load(src, convert)) return false;
        } else {
            if (PyIndex_Check(src.ptr()) == 0) return false;
            const auto index = reinterpret_steal<object>(PyNumber_Index(src.ptr()));
            if (!index) {
                PyErr_Clear();
                return false;
            }
            if (!wide.load(index, false)) return false;
        }
        value = cast_op<unsigned long long>(wide);
        return true;
    }

    static handle cast(unsigned long src, return_value_policy policy, handle parent) {
        return Wide::cast(static_cast<unsigned long long>(src), policy, parent);
    }
};

}  // namespace pybind11::detail
