#pragma once

// Python list arguments loaded into std::vector arguments within the library's size
// limit.
//
// pybind11's own list caster reserves len(seq) elements and converts every item before
// the library sees a size, so a small argument such as range(2**33), a broadcast NumPy
// view or [[0] * 2**16] * 2**16 would allocate without bound, and an iterator that never
// ends would never stop. This caster takes its items from the one reader of list
// arguments (IterableArguments.h), which holds them and counts them as the dense matrix
// of the items times the numbers in the largest, looking as deep into each as the item
// type goes (rows by their length, operators by their rows): one beyond
// kMaxDenseElements is refused with ValueError (std::invalid_argument) before anything
// is converted, and again as items convert, for those that only tell once converted.
//
// Every std::vector of the module's element types goes through it. The specialisations
// at the end are explicit, so every binding source must see them: Conversions.h and
// both registration headers include this header. So are those of the numbers
// (NumberArguments.h, IntegerArguments.h) and of the mappings (BoundedMappings.h),
// which it includes.
#include "BoundedMappings.h"
#include "InitialisedObjects.h"
#include "IntegerArguments.h"
#include "IterableArguments.h"
#include "NumberArguments.h"
#include "StateKit/Matrix.h"
#include "Utils/SizeLimit.h"

#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

namespace Zezira3::Bindings {

// How deep the reader looks into an item converted to Value (IterableArguments.h): a
// number not at all, a Matrix at the object alone, a row at its items, anything deeper
// one level more. Specialised for other item types where they are declared.
template <typename Value>
inline constexpr int kItemDepth = std::is_same_v<Value, StateKit::CMatrix> ? 1 : 0;
template <typename T>
inline constexpr int kItemDepth<std::vector<T>> = kItemDepth<T> == 0 ? 2 : kItemDepth<T> + 1;

template <typename Value>
inline constexpr bool kIsNumber = std::is_arithmetic_v<Value> || std::is_same_v<Value, std::complex<double>>;

// The numbers a converted item holds.
inline std::uint64_t numbers_in(const std::complex<double>&) { return 1; }
inline std::uint64_t numbers_in(double) { return 1; }
inline std::uint64_t numbers_in(std::size_t) { return 1; }
template <typename T>
std::uint64_t numbers_in(const std::vector<T>& row) {
    return row.size();
}
inline std::uint64_t numbers_in(const StateKit::CMatrix& matrix) {
    const std::uint64_t rows = matrix.row_total();
    const std::uint64_t cols = matrix.col_total();
    // Saturates instead of wrapping, so that the size check refuses it.
    return rows != 0 && cols > UINT64_MAX / rows ? UINT64_MAX : rows * cols;
}

}  // namespace Zezira3::Bindings

namespace pybind11::detail {

template <typename Vector>
struct bounded_list_caster : list_caster<Vector, typename Vector::value_type> {
    using Value = typename Vector::value_type;
    using list_caster<Vector, Value>::value;

    bool load(handle src, bool convert) {
        // The converting pass, the last, may read an iterable outside a call's memory.
        std::optional<Zezira3::Bindings::IterableMemory> local;
        if (convert && !Zezira3::Bindings::IterableMemory::open()) local.emplace();
        const auto list = Zezira3::Bindings::read_list(src, Zezira3::Bindings::kItemDepth<Value>);
        if (!list) return false;
        check_size(list->extent.items, list->extent.widest);
        return convert_items(list->items, list->extent.items, convert);
    }

private:
    static void check_size(std::uint64_t items, std::uint64_t widest) {
        Zezira3::check_dense_size(items, std::max<std::uint64_t>(widest, 1),
                                  Zezira3::Bindings::kSequenceArgument);
    }

    // The items as they are now: a list may change while its items convert (a
    // __float__ may clear it), and the count is checked again as each converts.
    bool convert_items(const Zezira3::Bindings::HeldItems& items, std::uint64_t counted, bool convert) {
        using Zezira3::Bindings::numbers_in;
        value.clear();
        // Storage grows with the items converted, not with the count: reserved for all of
        // them, a long list whose first item is no operator or row took gigabytes (2^26
        // operators) before that item failed, and under a capped address space the
        // allocation failure, not the type error, ended overload resolution. Numbers, of
        // 16 bytes at most, are still reserved for: grown by doubling, a list of 2^24 of
        // them took half as long again to convert (0.30 s against 0.20 s), copied and the
        // pages of each larger buffer touched anew.
        if constexpr (Zezira3::Bindings::kIsNumber<Value>) {
            value.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(items.size(), counted)));
        }
        std::uint64_t widest = 1;
        Zezira3::Bindings::SignalCheck signals;
        for (Py_ssize_t i = 0;; ++i) {
            const object item = items.item(i);
            if (!item) break;
            // pybind11 would call the library on the unconstructed value of an object
            // whose __init__ never ran.
            if constexpr (!Zezira3::Bindings::kIsNumber<Value>) Zezira3::Bindings::require_initialised(item);
            make_caster<Value> item_caster;
            if (!item_caster.load(item, convert)) return false;
            // Counted before it is copied in.
            widest = std::max(widest, numbers_in(cast_op<const Value&>(item_caster)));
            if (value.size() + 1 > Zezira3::kMaxDenseElements / widest) check_size(value.size() + 1, widest);
            value.push_back(cast_op<Value&&>(std::move(item_caster)));
            signals();
        }
        return true;
    }
};

template <>
struct type_caster<std::vector<std::complex<double>>>
    : bounded_list_caster<std::vector<std::complex<double>>> {};
template <>
struct type_caster<std::vector<std::vector<std::complex<double>>>>
    : bounded_list_caster<std::vector<std::vector<std::complex<double>>>> {};
template <>
struct type_caster<std::vector<double>> : bounded_list_caster<std::vector<double>> {};
template <>
struct type_caster<std::vector<std::size_t>> : bounded_list_caster<std::vector<std::size_t>> {};
template <>
struct type_caster<std::vector<Zezira3::StateKit::CMatrix>>
    : bounded_list_caster<std::vector<Zezira3::StateKit::CMatrix>> {};

}  // namespace pybind11::detail
