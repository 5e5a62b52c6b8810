#pragma once

// Python sequences loaded into std::vector arguments within the library's size limit.
//
// pybind11's own list caster reserves len(seq) elements and converts every item before
// the library sees a size, so a small argument such as range(2**33), a broadcast NumPy
// view or [[0] * 2**16] * 2**16 would allocate without bound, and an iterator that never
// ends would never stop. This caster sees a sequence as the dense matrix of its items
// times the numbers in its largest item, and refuses one beyond kMaxDenseElements with
// ValueError (std::invalid_argument): before anything is reserved or copied, from the
// lengths and sizes the Python objects tell, and again as items are converted, for
// those that only tell once converted (generators, nested lists given as operators).
//
// Every std::vector of the module's element types goes through it. The specialisations
// at the end are explicit, so every binding source must see them: Conversions.h and
// both registration headers include this header.
#include "InitialisedObjects.h"
#include "IntegerArguments.h"
#include "IterableArguments.h"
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
#include <type_traits>
#include <vector>

namespace Zezira3::Bindings {

inline constexpr const char* kSequenceArgument = "list argument";

template <typename Value>
using Item = std::type_identity<Value>;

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

// The numbers an item will hold, read from the Python object before converting it:
// 1 for a number; 0 where the object does not tell.
template <typename Value>
inline constexpr bool kIsNumber = std::is_arithmetic_v<Value> || std::is_same_v<Value, std::complex<double>>;

template <typename Value>
std::uint64_t numbers_declared(pybind11::handle, Item<Value>) {
    return kIsNumber<Value> ? 1 : 0;
}
// A row: its length.
template <typename T>
std::uint64_t numbers_declared(pybind11::handle row, Item<std::vector<T>>) {
    if (PySequence_Check(row.ptr()) == 0) return 0;
    const Py_ssize_t length = PyObject_Length(row.ptr());
    if (length < 0) {
        PyErr_Clear();
        return 0;
    }
    return static_cast<std::uint64_t>(length);
}
// A Matrix object: its elements, read without copying it.
inline std::uint64_t numbers_declared(pybind11::handle matrix, Item<StateKit::CMatrix>) {
    require_initialised(matrix);
    pybind11::detail::make_caster<StateKit::CMatrix> caster;
    if (!caster.load(matrix, false)) return 0;
    return numbers_in(pybind11::detail::cast_op<const StateKit::CMatrix&>(caster));
}

// The numbers any item holds, as far as its object tells before it is converted, for
// counting the items of an iterator as they are read (IterableArguments.h), whatever the
// overload that reads them: an array its size, a Matrix its elements, a list or tuple its
// length times what its first item tells (the rows of an operator given as nested
// lists), another sequence its length; anything else counts as one.
inline std::uint64_t numbers_told(pybind11::handle item, int depth) {
    if (pybind11::isinstance<pybind11::array>(item)) {
        return static_cast<std::uint64_t>(pybind11::reinterpret_borrow<pybind11::array>(item).size());
    }
    if (const std::uint64_t elements = numbers_declared(item, Item<StateKit::CMatrix>{})) return elements;
    if (depth == 0 || PyUnicode_Check(item.ptr()) || PyBytes_Check(item.ptr()) ||
        PySequence_Check(item.ptr()) == 0) {
        return 1;
    }
    const Py_ssize_t length = PyObject_Length(item.ptr());
    if (length < 0) {
        PyErr_Clear();
        return 1;
    }
    const auto count = static_cast<std::uint64_t>(length);
    if (count == 0 || (!PyList_Check(item.ptr()) && !PyTuple_Check(item.ptr()))) return count;
    const std::uint64_t first = numbers_told(PySequence_Fast_GET_ITEM(item.ptr(), 0), depth - 1);
    // Saturates instead of wrapping, so that the size check refuses it.
    return first > UINT64_MAX / count ? UINT64_MAX : count * first;
}

inline std::uint64_t numbers_told(pybind11::handle item) {
    return numbers_told(item, 2);
}

}  // namespace Zezira3::Bindings

namespace pybind11::detail {

template <typename Vector>
struct bounded_list_caster : list_caster<Vector, typename Vector::value_type> {
    using Value = typename Vector::value_type;
    using list_caster<Vector, Value>::value;

    bool load(handle src, bool convert) {
        if (!Zezira3::Bindings::is_list_like(src)) return false;
        if (isinstance<sequence>(src)) {
            // A 0-d array calls itself a sequence but has no length: it is no list.
            if (isinstance<array>(src) && reinterpret_borrow<array>(src).ndim() == 0) return false;
            check_declared_size(reinterpret_borrow<sequence>(src));
            return convert_items(src, convert);
        }
        // Any other iterable is read whole, no further than the limit, and once per call
        // (IterableArguments.h): every overload then sees the list of its items.
        const auto items =
            Zezira3::Bindings::iterable_items(src, convert, &Zezira3::Bindings::numbers_told);
        if (!items) return false;
        check_declared_size(reinterpret_borrow<sequence>(*items));
        return convert_items(*items, convert);
    }

private:
    static void check_size(std::uint64_t items, std::uint64_t widest) {
        Zezira3::check_dense_size(items, std::max<std::uint64_t>(widest, 1),
                                  Zezira3::Bindings::kSequenceArgument);
    }

    // An array by its shape, any other sequence by its length and what its items tell.
    static void check_declared_size(const sequence& items) {
        if (isinstance<array>(items)) {
            const auto data = reinterpret_borrow<array>(items);
            const auto count = static_cast<std::uint64_t>(data.shape(0));
            check_size(count, count == 0 ? 1 : static_cast<std::uint64_t>(data.size()) / count);
            return;
        }
        const auto count = static_cast<std::uint64_t>(items.size());
        check_size(count, 1);
        if constexpr (!Zezira3::Bindings::kIsNumber<Value>) {
            using Zezira3::Bindings::numbers_declared;
            std::uint64_t widest = 1;
            for (handle item : items) {
                widest = std::max(widest, numbers_declared(item, Zezira3::Bindings::Item<Value>{}));
            }
            check_size(count, widest);
        }
    }

    bool convert_items(handle items, bool convert) {
        value.clear();
        value.reserve(reinterpret_borrow<sequence>(items).size());
        using Zezira3::Bindings::numbers_in;
        std::uint64_t widest = 1;
        for (handle item : items) {
            // pybind11 would call the library on the unconstructed value of an object
            // whose __init__ never ran.
            if constexpr (!Zezira3::Bindings::kIsNumber<Value>) Zezira3::Bindings::require_initialised(item);
            make_caster<Value> item_caster;
            if (!item_caster.load(item, convert)) return false;
            // Counted before it is copied in; this also bounds a sequence that yields
            // more items than its length says.
            widest = std::max(widest, numbers_in(cast_op<const Value&>(item_caster)));
            check_size(value.size() + 1, widest);
            value.push_back(cast_op<Value&&>(std::move(item_caster)));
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
