#include "Conversions.h"

#include "StateKit/LargeBuffers.h"
#include "Utils/SizeLimit.h"

#include <algorithm>
#include <optional>

namespace py = pybind11;

namespace Zezira3::Bindings {

ComplexArray dense_to_ndarray(const Eigen::MatrixXcd& dense) {
    ComplexArray array({static_cast<py::ssize_t>(dense.rows()), static_cast<py::ssize_t>(dense.cols())});
    // Row-major out of column-major: by tiles, on every core when large.
    StateKit::transposed_copy(dense.data(), dense.outerStride(), array.mutable_data(), dense.cols(),
                              dense.cols(), dense.rows());
    return array;
}

ComplexArray matrix_to_ndarray(const StateKit::CMatrix& matrix) {
    return matrix.with_dense([](const Eigen::MatrixXcd& dense) { return dense_to_ndarray(dense); });
}

ComplexArray vector_to_ndarray(const StateKit::CMatrix& vector) {
    const std::uint64_t n = vector.dim();
    ComplexArray array({static_cast<py::ssize_t>(n)});
    std::complex<double>* out = array.mutable_data();
    // A column holding every element is copied at once; otherwise at(i) reads 0 for an
    // absent row and refuses a stored row without column 0.
    if (vector.holds_every_element() && vector.shape() != StateKit::MatrixShape::RowVector &&
        vector.col_total() == 1 && vector.row_total() >= n) {
        vector.with_dense([&](const Eigen::MatrixXcd& column) {
            StateKit::parallel_copy(column.data(), n, out);
        });
        return array;
    }
    for (std::uint64_t i = 0; i < n; ++i) out[i] = vector.at(i);
    return array;
}

std::string array_to_str(const py::array& array) {
    return py::str(array).cast<std::string>();
}

std::vector<std::vector<std::complex<double>>> ComplexRows::rows() const {
    if (!block) return value;
    const py::ssize_t count = block->shape(0), cols = block->shape(1);
    std::vector<std::vector<std::complex<double>>> copied(static_cast<std::size_t>(count));
    for (py::ssize_t i = 0; i < count; ++i) {
        copied[static_cast<std::size_t>(i)].assign(block->data(i, 0), block->data(i, 0) + cols);
    }
    return copied;
}

StateKit::CMatrix matrix_from_ndarray(DenseMatrix data) {
    return StateKit::CMatrix(std::move(data.value));
}

}  // namespace Zezira3::Bindings

namespace pybind11::detail {
namespace {

using Complex = std::complex<double>;
using FortranArray = array_t<Complex, array::f_style | array::forcecast>;

// Whether NumPy is to read `src` whole: an array, an object with the buffer protocol or
// one that declares an array interface (which may iterate as something else, as a table
// iterates over its column names). An error other than AttributeError raised while
// looking one up propagates.
bool numpy_reads(handle src) {
    if (isinstance<array>(src) || PyObject_CheckBuffer(src.ptr()) != 0) return true;
    for (const char* name : {"__array__", "__array_interface__", "__array_struct__"}) {
        const int found = PyObject_HasAttrStringWithError(src.ptr(), name);
        if (found < 0) throw error_already_set();
        if (found != 0) return true;
    }
    return false;
}

// Any other iterable, when converting, as NumPy reads a nested list: rows of numbers, or
// numbers alone as one column ([] is 0 x 1, [[]] 1 x 0); rows of different lengths make
// no matrix, nor more than one column when `column_only`. Rows and numbers are read as
// every list argument is (BoundedSequences.h): rows given as iterables too, an iterator
// once per call, within the size limit, and mappings refused, which NumPy would read as
// the sequence of their keys.
std::optional<Eigen::MatrixXcd> load_rows(handle src, bool convert, bool column_only) {
    if (!convert || !Zezira3::Bindings::is_list_like(src)) return std::nullopt;
    // Both readings below see the same items of an iterator, within a call or not.
    std::optional<Zezira3::Bindings::IterableMemory> local;
    if (!Zezira3::Bindings::IterableMemory::open()) local.emplace();
    using Rows = std::vector<std::vector<Complex>>;
    make_caster<Rows> rows_caster;
    if (rows_caster.load(src, true)) {
        const Rows& rows = cast_op<const Rows&>(rows_caster);
        if (rows.empty()) return Eigen::MatrixXcd(0, 1);
        const std::size_t cols = rows.front().size();
        if (column_only && cols != 1) return std::nullopt;
        Eigen::MatrixXcd dense(static_cast<Eigen::Index>(rows.size()), static_cast<Eigen::Index>(cols));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].size() != cols) return std::nullopt;
            dense.row(static_cast<Eigen::Index>(i)) =
                Eigen::Map<const Eigen::RowVectorXcd>(rows[i].data(), static_cast<Eigen::Index>(cols));
        }
        return dense;
    }
    make_caster<std::vector<Complex>> column_caster;
    if (!column_caster.load(src, true)) return std::nullopt;
    const auto& column = cast_op<const std::vector<Complex>&>(column_caster);
    return Eigen::Map<const Eigen::VectorXcd>(column.data(), static_cast<Eigen::Index>(column.size()));
}

// What NumPy reads (numpy_reads) as an array's elements in column-major order, or none
// when src is not a 1-D or 2-D array of numbers (or, without conversion, not a
// complex128 array). What NumPy raises other than an ordinary failure propagates
// (numpy_array).
std::optional<FortranArray> load_dense(handle src, bool convert, bool column_only) {
    if (!convert && !isinstance<array_t<Complex>>(src)) return std::nullopt;
    const auto read = Zezira3::Bindings::numpy_array(src);
    if (!read) return std::nullopt;
    const auto buffer = reinterpret_borrow<array>(read);
    if (buffer.ndim() < 1 || buffer.ndim() > 2) return std::nullopt;
    const auto rows = static_cast<std::uint64_t>(buffer.shape(0));
    const auto cols = buffer.ndim() == 2 ? static_cast<std::uint64_t>(buffer.shape(1)) : 1u;
    if (column_only && cols != 1) return std::nullopt;
    // A matrix stores every row, even an empty one: rows without columns count too.
    Zezira3::check_dense_size(rows, std::max<std::uint64_t>(cols, 1), "array argument");
    auto converted = Zezira3::Bindings::numpy_array(buffer, dtype::of<Complex>(), array::f_style | array::forcecast);
    if (!converted) return std::nullopt;
    return reinterpret_steal<FortranArray>(converted.release());
}

}  // namespace

// A complex128 array already contiguous in either order (after the same size check
// as load_dense): copied once into a huge-page advised buffer, by tiles on every core
// when large, instead of through a Fortran-ordered NumPy copy and then an Eigen one.
// None for any other object, which load_dense takes.
std::optional<Eigen::MatrixXcd> copy_contiguous_complex(handle src) {
    if (!isinstance<array_t<Complex>>(src)) return std::nullopt;
    const auto buffer = reinterpret_borrow<array>(src);
    if (buffer.ndim() < 1 || buffer.ndim() > 2) return std::nullopt;
    if ((buffer.flags() & npy_api::NPY_ARRAY_ALIGNED_) == 0) return std::nullopt;
    const bool c_order = (buffer.flags() & array::c_style) != 0;
    const bool f_order = (buffer.flags() & array::f_style) != 0;
    if (!c_order && !f_order) return std::nullopt;
    const auto rows = static_cast<std::uint64_t>(buffer.shape(0));
    const auto cols = buffer.ndim() == 2 ? static_cast<std::uint64_t>(buffer.shape(1)) : 1u;
    Zezira3::check_dense_size(rows, std::max<std::uint64_t>(cols, 1), "array argument");
    const auto r = static_cast<Eigen::Index>(rows), c = static_cast<Eigen::Index>(cols);
    Eigen::MatrixXcd dense = Zezira3::StateKit::uninitialised_dense(r, c);
    const auto* data = static_cast<const Complex*>(buffer.data());
    if (f_order || r == 1 || c == 1) {
        Zezira3::StateKit::parallel_copy(data, static_cast<std::size_t>(dense.size()), dense.data());
    } else {
        // Row-major in: element (i, j) at data[j + i * cols].
        Zezira3::StateKit::transposed_copy(data, c, dense.data(), r, r, c);
    }
    return dense;
}

bool type_caster<Zezira3::Bindings::DenseMatrix>::load(handle src, bool convert) {
    if (auto copied = copy_contiguous_complex(src)) {
        value.value = std::move(*copied);
        return true;
    }
    if (!numpy_reads(src)) {
        auto rows = load_rows(src, convert, false);
        if (!rows) return false;
        value.value = std::move(*rows);
        return true;
    }
    const auto data = load_dense(src, convert, false);
    if (!data) return false;
    const Eigen::Index rows = data->shape(0);
    const Eigen::Index cols = data->ndim() == 2 ? data->shape(1) : 1;
    value.value = Eigen::Map<const Eigen::MatrixXcd>(data->data(), rows, cols);
    return true;
}

bool type_caster<Zezira3::Bindings::DenseColumn>::load(handle src, bool convert) {
    if (!numpy_reads(src)) {
        const auto rows = load_rows(src, convert, true);
        if (!rows) return false;
        value.value = rows->col(0);
        return true;
    }
    const auto data = load_dense(src, convert, true);
    if (!data) return false;
    value.value = Eigen::Map<const Eigen::VectorXcd>(data->data(), data->shape(0));
    return true;
}

// An exact NumPy array with `ndim` dimensions whose items the list caster would take
// as numbers of type T: of that dtype in either pass, of any bool, integer or real dtype
// (and complex ones for a complex T) when converting, as NumPy casts them the same way
// item by item. A C-ordered array of T, copied only when it is not one already.
template <typename T>
std::optional<array_t<T, array::c_style | array::forcecast>> numeric_array(handle src, int ndim,
                                                                            bool convert) {
    if (!Zezira3::Bindings::is_exact_array(src)) return std::nullopt;
    const auto buffer = reinterpret_borrow<array>(src);
    if (buffer.ndim() != ndim) return std::nullopt;
    const char kind = buffer.dtype().kind();
    const bool exact = buffer.dtype().is(dtype::of<T>());
    const bool castable = kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f' ||
                          (kind == 'c' && !std::is_floating_point_v<T>);
    if (!exact && !(convert && castable)) return std::nullopt;
    const auto rows = static_cast<std::uint64_t>(buffer.shape(0));
    const auto cols = ndim == 2 ? static_cast<std::uint64_t>(buffer.shape(1)) : 1u;
    Zezira3::check_dense_size(rows, std::max<std::uint64_t>(cols, 1),
                              Zezira3::Bindings::kSequenceArgument);
    auto converted = Zezira3::Bindings::numpy_array(buffer, dtype::of<T>(), array::c_style | array::forcecast);
    if (!converted) return std::nullopt;
    return reinterpret_steal<array_t<T, array::c_style | array::forcecast>>(converted.release());
}

// Every list-or-array caster below: a numeric array of `ndim` dimensions is held as
// `block`; anything else is read into `items` by the bounded list caster.
template <typename T, typename Block, typename Items>
bool load_block_or_items(handle src, bool convert, int ndim, std::optional<Block>& block, Items& items) {
    block.reset();
    if (auto data = numeric_array<T>(src, ndim, convert)) {
        block = std::move(*data);
        return true;
    }
    make_caster<Items> list;
    if (!list.load(src, convert)) return false;
    items = cast_op<Items&&>(std::move(list));
    return true;
}

bool type_caster<Zezira3::Bindings::RealList>::load(handle src, bool convert) {
    return load_block_or_items<double>(src, convert, 1, value.block, value.items);
}

bool type_caster<Zezira3::Bindings::ComplexList>::load(handle src, bool convert) {
    return load_block_or_items<Complex>(src, convert, 1, value.block, value.value);
}

bool type_caster<Zezira3::Bindings::ComplexRows>::load(handle src, bool convert) {
    return load_block_or_items<Complex>(src, convert, 2, value.block, value.value);
}

}  // namespace pybind11::detail
