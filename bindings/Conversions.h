#pragma once

// Conversions between Python objects and the library's values, shared by every class
// of the module. Including this header brings in the casters of every argument type
// the module accepts (lists, dicts, complex numbers, callables, NumPy arrays).
#include "BoundedSequences.h"
#include "StateKit/Matrix.h"

#include <pybind11/complex.h>
#include <pybind11/eigen.h>
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <complex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Zezira3::Bindings {

// A NumPy array argument, copied into a dense matrix. Its caster refuses, with
// ValueError, an array whose size exceeds the library's limit before copying it.
struct DenseMatrix {
    Eigen::MatrixXcd value;
};

// The same for a column: a 1-D array of length m or a 2-D array of m x 1.
struct DenseColumn {
    Eigen::VectorXcd value;
};

// An operator in a list of operators (BoundedSequences.h): the reader counts it as
// an array by its size, a Matrix by its elements, and any other iterable by its rows
// times the longest; once converted, by its elements.
template <>
inline constexpr int kItemDepth<DenseMatrix> = 3;
inline std::uint64_t numbers_in(const DenseMatrix& matrix) {
    return static_cast<std::uint64_t>(matrix.value.size());
}

// A list[complex] or list[list[complex]] argument: any sequence (of sequences) of
// numbers, as the bounded list casters take them (BoundedSequences.h). A NumPy
// complex128 array of one (two) dimensions, which those casters would take element by
// element, is taken whole, after the same size check.
using ComplexArray = pybind11::array_t<std::complex<double>, pybind11::array::c_style>;

// Such an array is held as a C-ordered complex128 block (without a copy when it is one
// already) and read in place; any other sequence is read into `value`.
struct ComplexList {
    std::optional<ComplexArray> block;
    std::vector<std::complex<double>> value;

    std::span<const std::complex<double>> view() const {
        if (block) return {block->data(), static_cast<std::size_t>(block->shape(0))};
        return value;
    }
};

// The same for list[list[complex]]: a 2-D array is held as one block (a library
// constructor can take it as rows in place).
struct ComplexRows {
    std::optional<ComplexArray> block;
    std::vector<std::vector<std::complex<double>>> value;

    using RowMajor = Eigen::Matrix<std::complex<double>, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    // The block in place (only when there is one).
    Eigen::Map<const RowMajor> block_view() const {
        return {block->data(), block->shape(0), block->shape(1)};
    }
    // The rows as lists, copied out of the block when there is one.
    std::vector<std::vector<std::complex<double>>> rows() const;
};

// A list[float] argument: a 1-D array of float64 (in either pass; of
// bool, integers or other reals when converting) is held as a C-ordered float64 block.
struct RealList {
    std::optional<pybind11::array_t<double, pybind11::array::c_style>> block;
    std::vector<double> items;

    std::span<const double> view() const {
        if (block) return {block->data(), static_cast<std::size_t>(block->shape(0))};
        return items;
    }
};

// A new C-ordered complex128 array holding `dense`.
ComplexArray dense_to_ndarray(const Eigen::MatrixXcd& dense);

// A new (row_total, col_total) complex128 array; positions not stored read 0.
ComplexArray matrix_to_ndarray(const StateKit::CMatrix& matrix);

// A new 1-D complex128 array of dim() amplitudes, element i from column 0 of row i.
// A stored row without column 0 raises IndexError "invalid map<K, T> key".
ComplexArray vector_to_ndarray(const StateKit::CMatrix& vector);

// Python's str() of an array, so the text follows NumPy's print options.
std::string array_to_str(const pybind11::array& array);

// A library matrix holding every element of a dense array (taken, not copied).
StateKit::CMatrix matrix_from_ndarray(DenseMatrix data);

}  // namespace Zezira3::Bindings

namespace pybind11::detail {

// Loads like pybind11's Eigen caster: without conversion only a complex128 array,
// with conversion anything NumPy turns into a 1-D or 2-D complex array (a 1-D array
// of length m is an m x 1 column). Nested lists and every other iterable (of rows, each
// any iterable of numbers) are read as NumPy would read the nested list, but as the
// list casters read them: an iterator once per call, within the size limit, mappings
// refused. An exception NumPy raises while reading an array-like (one the caller's
// __array__ or an object element's __complex__ raises, a MemoryError) propagates unless
// it is an ordinary failure (numpy_array, IterableArguments.h).
template <>
struct type_caster<Zezira3::Bindings::DenseMatrix> {
    PYBIND11_TYPE_CASTER(Zezira3::Bindings::DenseMatrix,
                         const_name("numpy.ndarray[numpy.complex128[m, n]]"));
    bool load(handle src, bool convert);
};

template <>
struct type_caster<Zezira3::Bindings::DenseColumn> {
    PYBIND11_TYPE_CASTER(Zezira3::Bindings::DenseColumn,
                         const_name("numpy.ndarray[numpy.complex128[m, 1]]"));
    bool load(handle src, bool convert);
};

template <>
struct type_caster<Zezira3::Bindings::ComplexList> {
    using ListCaster = make_caster<std::vector<std::complex<double>>>;
    PYBIND11_TYPE_CASTER(Zezira3::Bindings::ComplexList, ListCaster::name);
    bool load(handle src, bool convert);
};

template <>
struct type_caster<Zezira3::Bindings::RealList> {
    using ListCaster = make_caster<std::vector<double>>;
    PYBIND11_TYPE_CASTER(Zezira3::Bindings::RealList, ListCaster::name);
    bool load(handle src, bool convert);
};

template <>
struct type_caster<Zezira3::Bindings::ComplexRows> {
    using ListCaster = make_caster<std::vector<std::vector<std::complex<double>>>>;
    PYBIND11_TYPE_CASTER(Zezira3::Bindings::ComplexRows, ListCaster::name);
    bool load(handle src, bool convert);
};

}  // namespace pybind11::detail
