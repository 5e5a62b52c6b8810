#include "Conversions.h"

#include "Utils/SizeLimit.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace py = pybind11;

namespace Zezira3::Bindings {

ComplexArray matrix_to_ndarray(const StateKit::CMatrix& matrix) {
    const auto rows = static_cast<py::ssize_t>(matrix.row_total());
    const auto cols = static_cast<py::ssize_t>(matrix.col_total());
    ComplexArray array({rows, cols});
    auto out = array.mutable_unchecked<2>();
    std::fill_n(array.mutable_data(), array.size(), std::complex<double>(0.0));
    for (const auto& [i, row] : matrix.entries()) {
        if (i >= matrix.row_total()) break;
        for (const auto& [j, value] : row) {
            if (j >= matrix.col_total()) break;
            out(static_cast<py::ssize_t>(i), static_cast<py::ssize_t>(j)) = value;
        }
    }
    return array;
}

ComplexArray vector_to_ndarray(const StateKit::CMatrix& vector) {
    const std::uint64_t n = vector.dim();
    ComplexArray array({static_cast<py::ssize_t>(n)});
    std::complex<double>* out = array.mutable_data();
    std::fill_n(out, n, std::complex<double>(0.0));
    for (const auto& [i, row] : vector.entries()) {
        if (i >= n) break;
        const auto e = row.find(0);
        if (e == row.end()) throw std::out_of_range("invalid map<K, T> key");
        out[i] = e->second;
    }
    return array;
}

std::string array_to_str(const py::array& array) {
    std::ostringstream text;
    text << py::str(array).cast<std::string>();
    return text.str();
}

StateKit::CMatrix matrix_from_ndarray(const DenseMatrix& data) {
    return StateKit::CMatrix(data.value);
}

}  // namespace Zezira3::Bindings

namespace pybind11::detail {
namespace {

using Complex = std::complex<double>;
using FortranArray = array_t<Complex, array::f_style | array::forcecast>;

// The array's elements in column-major order, or none when src is not a 1-D or
// 2-D array of numbers (or, without conversion, not a complex128 array).
std::optional<FortranArray> load_dense(handle src, bool convert, bool column_only) {
    if (!convert && !isinstance<array_t<Complex>>(src)) return std::nullopt;
    const auto buffer = array::ensure(src);
    if (!buffer || buffer.ndim() < 1 || buffer.ndim() > 2) return std::nullopt;
    const auto rows = static_cast<std::uint64_t>(buffer.shape(0));
    const auto cols = buffer.ndim() == 2 ? static_cast<std::uint64_t>(buffer.shape(1)) : 1u;
    if (column_only && cols != 1) return std::nullopt;
    // A matrix stores every row, even an empty one: rows without columns count too.
    Zezira3::check_dense_size(rows, std::max<std::uint64_t>(cols, 1), "array argument");
    auto converted = FortranArray::ensure(buffer);
    if (!converted) return std::nullopt;
    return converted;
}

}  // namespace

bool type_caster<Zezira3::Bindings::DenseMatrix>::load(handle src, bool convert) {
    const auto data = load_dense(src, convert, false);
    if (!data) return false;
    const Eigen::Index rows = data->shape(0);
    const Eigen::Index cols = data->ndim() == 2 ? data->shape(1) : 1;
    value.value = Eigen::Map<const Eigen::MatrixXcd>(data->data(), rows, cols);
    return true;
}

bool type_caster<Zezira3::Bindings::DenseColumn>::load(handle src, bool convert) {
    const auto data = load_dense(src, convert, true);
    if (!data) return false;
    value.value = Eigen::Map<const Eigen::VectorXcd>(data->data(), data->shape(0));
    return true;
}

}  // namespace pybind11::detail
