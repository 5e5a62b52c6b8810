/*
 * Keeps a matrix's elements in one of two forms: a dense Eigen array (m_dense, with m_is_dense
 * set) or sparse sorted maps of rows to columns (m_entries). store_dense and make_sparse switch
 * between them, and each clears the form it leaves, so only one ever holds data. Element reads go
 * to whichever form is live. A write the dense array cannot cover turns the matrix sparse.
 * Whole-matrix work (products, norms, equality, transposes) reads a dense view through with_dense
 * and stores its result back through assign_dense or from_elements, with large copies made by the
 * parallel, huge-page-advised buffers of LargeBuffers.h.
 */
#include "StateKit/Matrix.h"

#include "StateKit/DenseDecompositions.h"
#include "StateKit/LargeBuffers.h"
#include "StateKit/VectorNorm.h"
#include "Utils/ParallelProduct.h"
#include "Utils/SizeLimit.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace Zezira3::StateKit {

namespace {

// Walks column by column to follow Eigen's column-major storage. Any NaN fails, because
// comparisons with NaN are false. A matrix with no elements passes, and so does a rectangular one
// whose leading diagonal is ones and whose other elements are zero.
template <typename Scalar>
bool passes_identity_test(const typename Matrix<Scalar>::Dense& dense) {
    for (Eigen::Index c = 0; c < dense.cols(); ++c) {
        for (Eigen::Index r = 0; r < dense.rows(); ++r) {
            const Scalar x = dense(r, c);
            // std::norm is the squared magnitude, so the bounds are 1e-12 on magnitude. A diagonal
            // 1 + 1e-13 passes; an off-diagonal 2e-12 fails.
            const bool ok = r == c ? std::norm(x - Scalar(1)) <= 1e-24 * std::min(std::norm(x), 1.0)
                                   : std::norm(x) <= 1e-24;
            if (!ok) return false;
        }
    }
    return true;
}

// Elements closer than 1e-4 in both parts are equal; a NaN is never equal.
template <typename Scalar>
bool close_elements(const Scalar& a, const Scalar& b) {
    // The tolerance is absolute, not relative: 1e6 and 1e6 + 1e-3 differ, while 1e-5 and 5e-5 are
    // equal.
    return std::abs(a.real() - b.real()) < 1e-4 && std::abs(a.imag() - b.imag()) < 1e-4;
}

// The transpose of `dense`, conjugated when asked, copied by tiles on every core.
template <typename Dense>
Dense transposed_dense(const Dense& dense, bool conjugated) {
    // Sizes are swapped for the result, and transposed_copy writes every element of it, so no
    // zeroing is needed; the input's outerStride is the stride of its columns.
    Dense result = uninitialised_dense(dense.cols(), dense.rows());
    if (conjugated) {
        transposed_copy(dense.data(), dense.outerStride(), result.data(), result.outerStride(),
                        result.rows(), result.cols(), Conjugated{});
    } else {
        transposed_copy(dense.data(), dense.outerStride(), result.data(), result.outerStride(),
                        result.rows(), result.cols());
    }
    return result;
}

// The norm of a row or column vector's dim() elements (absent ones zero), scaled where
// a double cannot hold it or its square (VectorNorm.h); a column holding every element
// is read in place.
template <typename Scalar>
ScaledNorm vector_norm(const Matrix<Scalar>& vector) {
    const bool row = vector.shape() == MatrixShape::RowVector;
    // Only a dense column with at least one column is read in place. Row vectors and sparse
    // vectors gather their dim() elements through at(), which gives zero for absent ones.
    if (!row && vector.holds_every_element() && vector.col_total() > 0) {
        // Column-major storage puts column 0 first, so the first dim() values of data() are the
        // vector.
        return vector.with_dense([&](const auto& dense) { return scaled_norm(dense.data(), vector.dim()); });
    }
    std::vector<Scalar> elements(vector.dim());
    for (std::uint64_t i = 0; i < vector.dim(); ++i) elements[i] = row ? vector.at(0, i) : vector.at(i, 0);
    return scaled_norm(elements.data(), elements.size());
}

}  // namespace

// Throws std::runtime_error with a fixed message whenever the inner sizes of a product differ.
void require_product_sizes(std::uint64_t left_cols, std::uint64_t right_rows) {
    if (left_cols != right_rows) {
        std::ostringstream message;
        message << "Error.\n"
                << "\t<Code Pos> MatrixInterface matrix_multply_on_left\n"
                << "\t<Request> col_total() == other.row_total() \n"
                << "\t<Problem>Here,col_total() != other.row_total()\n";
        throw std::runtime_error(message.str());
    }
}

// Both parts must be finite; the message carries the caller's label and the element's row and
// column.
void require_finite_element(const std::complex<double>& x, std::uint64_t row, std::uint64_t col,
                            std::string_view what) {
    if (!std::isfinite(x.real()) || !std::isfinite(x.imag())) {
        throw std::invalid_argument(
            fmt::format("{}: element ({}, {}) is not a finite number.", what, row, col));
    }
}

void require_finite_elements(const CMatrix& matrix, std::string_view what) {
    // The dense path runs allFinite over the whole array first and scans for a position only when
    // that fails. Its scan goes row by row, so the error names the first bad element in row order.
    if (matrix.holds_every_element()) {
        matrix.with_dense([&](const CMatrix::Dense& dense) {
            if (dense.allFinite()) return;
            for (Eigen::Index r = 0; r < dense.rows(); ++r) {
                for (Eigen::Index c = 0; c < dense.cols(); ++c) {
                    require_finite_element(dense(r, c), static_cast<std::uint64_t>(r),
                                           static_cast<std::uint64_t>(c), what);
                }
            }
        });
        return;
    }
    // The sparse path checks stored entries only; absent positions read as zero, which is finite.
    for (const auto& [r, row] : matrix.entries()) {
        for (const auto& [c, x] : row) require_finite_element(x, r, c, what);
    }
}

// The size check runs before any field is set. The identity test decides the shape: a 3 x 3 matrix
// within 1e-12 of the identity becomes Identity, and a 2 x 3 one that fails the test becomes
// Rectangular.
template <typename Scalar>
Matrix<Scalar>::Matrix(Dense dense) {
    check_dense_size(static_cast<std::uint64_t>(dense.rows()),
                     static_cast<std::uint64_t>(dense.cols()), "Matrix");
    m_row_total = static_cast<std::uint64_t>(dense.rows());
    m_col_total = static_cast<std::uint64_t>(dense.cols());
    if (passes_identity_test<Scalar>(dense)) {
        m_shape = MatrixShape::Identity;
    } else {
        m_shape = m_row_total == m_col_total ? MatrixShape::Square : MatrixShape::Rectangular;
    }
    store_dense(std::move(dense));
}

// The shape is Rectangular whatever the sizes. rows.size() need not equal row_total, so entries
// beyond the totals can be stored. Indices arrive in ascending order, so each emplace_hint at
// end() appends without searching.
template <typename Scalar>
Matrix<Scalar>::Matrix(const std::vector<std::vector<Scalar>>& rows, std::uint64_t row_total,
                  std::uint64_t col_total)
    : m_row_total(row_total), m_col_total(col_total), m_shape(MatrixShape::Rectangular) {
    for (std::uint64_t i = 0; i < rows.size(); ++i) {
        Row& row = m_entries.emplace_hint(m_entries.end(), i, Row{})->second;
        for (std::uint64_t j = 0; j < rows[i].size(); ++j) {
            row.emplace_hint(row.end(), j, rows[i][j]);
        }
    }
}

template <typename Scalar>
Matrix<Scalar> Matrix<Scalar>::from_elements(const Dense& dense) {
    // Copies the array and takes the rvalue path.
    return from_elements(Dense(dense));
}

template <typename Scalar>
Matrix<Scalar> Matrix<Scalar>::from_elements(Dense&& dense) {
    // Skips check_dense_size and the identity test, and leaves m_shape as a default-constructed
    // Matrix has it.
    Matrix result;
    result.m_row_total = static_cast<std::uint64_t>(dense.rows());
    result.m_col_total = static_cast<std::uint64_t>(dense.cols());
    result.store_dense(std::move(dense));
    return result;
}

template <typename Scalar>
Matrix<Scalar>::Matrix(const Matrix& other)
    : m_entries(other.m_entries),
      m_row_total(other.m_row_total),
      m_col_total(other.m_col_total),
      m_shape(other.m_shape),
      m_dense(other.m_is_dense ? parallel_copy(other.m_dense) : Dense()),
      m_is_dense(other.m_is_dense) {}

template <typename Scalar>
Matrix<Scalar>& Matrix<Scalar>::operator=(const Matrix& other) {
    // Builds a full copy and move-assigns it; assigning a matrix to itself does nothing.
    if (this != &other) *this = Matrix(other);
    return *this;
}

// Members start default-constructed, then take other's state through the move assignment.
template <typename Scalar>
Matrix<Scalar>::Matrix(Matrix&& other) noexcept {
    *this = std::move(other);
}

template <typename Scalar>
Matrix<Scalar>& Matrix<Scalar>::operator=(Matrix&& other) noexcept {
    // A moved-from map or array is only valid and unspecified, so other is cleared explicitly and
    // left as an empty sparse matrix. Its sizes and shape are copied, not reset.
    if (this != &other) {
        m_entries = std::move(other.m_entries);
        other.m_entries.clear();
        m_dense = std::move(other.m_dense);
        other.m_dense = Dense();
        m_is_dense = other.m_is_dense;
        other.m_is_dense = false;
        m_row_total = other.m_row_total;
        m_col_total = other.m_col_total;
        m_shape = other.m_shape;
    }
    return *this;
}

template <typename Scalar>
void Matrix<Scalar>::make_sparse() {
    if (!m_is_dense) return;
    m_entries.clear();
    auto row_hint = m_entries.end();
    for (Eigen::Index i = 0; i < m_dense.rows(); ++i) {
        row_hint = m_entries.emplace_hint(m_entries.end(), static_cast<std::uint64_t>(i), Row{});
        Row& row = row_hint->second;
        for (Eigen::Index j = 0; j < m_dense.cols(); ++j) {
            row.emplace_hint(row.end(), static_cast<std::uint64_t>(j), m_dense(i, j));
        }
    }
    m_dense = Dense();
    m_is_dense = false;
}

template <typename Scalar>
void Matrix<Scalar>::store_dense(Dense&& dense) {
    m_entries.clear();
    m_dense = std::move(dense);
    m_is_dense = true;
}

template <typename Scalar>
bool Matrix<Scalar>::fits_as_storage(const Dense& dense) const {
    if (static_cast<std::uint64_t>(dense.rows()) != m_row_total ||
        static_cast<std::uint64_t>(dense.cols()) != m_col_total) {
        return false;
    }
    if (m_is_dense || m_entries.empty()) return true;
    if (m_entries.rbegin()->first >= m_row_total) return false;
    for (const auto& [i, row] : m_entries) {
        if (!row.empty() && row.rbegin()->first >= m_col_total) return false;
    }
    return true;
}

template <typename Scalar>
typename Matrix<Scalar>::Entries Matrix<Scalar>::entries() const {
    // Returns a copy. A dense matrix is first copied and then turned sparse, so its result lists
    // every position.
    if (!m_is_dense) return m_entries;
    Matrix copy(*this);
    copy.make_sparse();
    return std::move(copy.m_entries);
}

template <typename Scalar>
std::uint64_t Matrix<Scalar>::dim() const {
    // A row vector's length is its column count; every other shape counts rows.
    return m_shape == MatrixShape::RowVector ? m_col_total : m_row_total;
}

template <typename Scalar>
void Matrix<Scalar>::set_size(std::uint64_t row_total, std::uint64_t col_total) {
    // New positions are absent, so a dense array no longer covers the sizes.
    if (row_total != m_row_total || col_total != m_col_total) make_sparse();
    m_row_total = row_total;
    m_col_total = col_total;
}

template <typename Scalar>
void Matrix<Scalar>::set(std::uint64_t row, std::uint64_t col, Scalar value) {
    // An in-range write to a dense matrix happens in place. Any other write makes the matrix
    // sparse and stays sparse. The write changes no size, so the entry may sit beyond the totals.
    if (m_is_dense && row < m_row_total && col < m_col_total) {
        m_dense(static_cast<Eigen::Index>(row), static_cast<Eigen::Index>(col)) = value;
        return;
    }
    make_sparse();
    m_entries[row][col] = value;
}

template <typename Scalar>
Scalar Matrix<Scalar>::at(std::uint64_t row, std::uint64_t col) const {
    // An absent position, or a dense position out of range, reads as zero.
    if (m_is_dense) {
        if (row >= m_row_total || col >= m_col_total) return Scalar(0);
        return m_dense(static_cast<Eigen::Index>(row), static_cast<Eigen::Index>(col));
    }
    const auto r = m_entries.find(row);
    if (r == m_entries.end()) return Scalar(0);
    const auto e = r->second.find(col);
    return e == r->second.end() ? Scalar(0) : e->second;
}

template <typename Scalar>
Scalar Matrix<Scalar>::at(std::uint64_t idx) const {
    if (m_is_dense) {
        if (idx >= m_row_total) return Scalar(0);
        // Every row is stored; without columns it holds no column 0.
        if (m_col_total == 0) throw std::out_of_range("invalid map<K, T> key");
        return m_dense(static_cast<Eigen::Index>(idx), 0);
    }
    const auto r = m_entries.find(idx);
    if (r == m_entries.end()) return Scalar(0);
    const auto e = r->second.find(0);
    if (e == r->second.end()) throw std::out_of_range("invalid map<K, T> key");
    return e->second;
}

template <typename Scalar>
typename Matrix<Scalar>::Dense Matrix<Scalar>::to_dense() const {
    // A dense matrix returns a copy of its array. A sparse one starts from zeros and drops entries
    // at or beyond the totals; the sorted maps let each loop stop at the first such key.
    if (m_is_dense) return m_dense;
    Dense dense = Dense::Zero(static_cast<Eigen::Index>(m_row_total),
                              static_cast<Eigen::Index>(m_col_total));
    for (auto r = m_entries.begin(); r != m_entries.end() && r->first < m_row_total; ++r) {
        for (auto e = r->second.begin(); e != r->second.end() && e->first < m_col_total; ++e) {
            dense(static_cast<Eigen::Index>(r->first), static_cast<Eigen::Index>(e->first)) =
                e->second;
        }
    }
    return dense;
}

template <typename Scalar>
void Matrix<Scalar>::assign_dense(const Dense& dense) {
    // When the array fits, it replaces the storage. Otherwise the matrix stays sparse: the array's
    // elements overwrite or add entries, and entries outside the array's range remain. The sizes
    // change in neither case.
    if (fits_as_storage(dense)) {
        if (m_is_dense) {
            m_dense = dense;
        } else {
            store_dense(Dense(dense));
        }
        return;
    }
    make_sparse();
    auto row_hint = m_entries.begin();
    for (Eigen::Index i = 0; i < dense.rows(); ++i) {
        // Row and column keys ascend, so each hint comes from the previous insertion.
        row_hint = m_entries.try_emplace(row_hint, static_cast<std::uint64_t>(i));
        Row& row = row_hint->second;
        auto hint = row.begin();
        for (Eigen::Index j = 0; j < dense.cols(); ++j) {
            hint = row.insert_or_assign(hint, static_cast<std::uint64_t>(j), dense(i, j));
        }
    }
}

template <typename Scalar>
void Matrix<Scalar>::assign_dense(Dense&& dense) {
    // Moves the array only when it fits; otherwise it falls back to the element-wise copy into the
    // maps.
    if (fits_as_storage(dense)) {
        store_dense(std::move(dense));
        return;
    }
    assign_dense(static_cast<const Dense&>(dense));
}

template <typename Scalar>
bool Matrix<Scalar>::operator==(const Matrix& other) const {
    // Shape takes part in equality, so an Identity matrix never equals a Square one with the same
    // elements.
    if (m_shape != other.m_shape || m_row_total != other.m_row_total ||
        m_col_total != other.m_col_total) {
        return false;
    }
    return with_dense([&](const Dense& a) {
        return other.with_dense([&](const Dense& b) {
            // The chunks holding a pair that is not close; each chunk stops at its first.
            const auto count = static_cast<std::uint64_t>(a.size());
            // Equal sizes give both arrays the same length, compared in column-major order. Each
            // parallel chunk returns 1 at its first pair that is not close, so the sum is zero
            // only when every pair is close.
            const std::uint64_t differing = Kernels::parallel_sum(
                count, heavy_threads(count), [&](std::uint64_t begin, std::uint64_t end) {
                    for (std::uint64_t i = begin; i < end; ++i) {
                        if (!close_elements(a.data()[i], b.data()[i])) return std::uint64_t{1};
                    }
                    return std::uint64_t{0};
                });
            return differing == 0;
        });
    });
}

template <typename Scalar>
Scalar Matrix<Scalar>::L2() const {
    // For vectors the result is norm / scale of the scaled norm; its imaginary part is always
    // zero.
    if (m_shape == MatrixShape::RowVector || m_shape == MatrixShape::ColumnVector) {
        // Infinite only when the norm itself is beyond the largest double.
        const ScaledNorm norm = vector_norm(*this);
        return Scalar(norm.norm / norm.scale, 0.0);
    }
    // A matrix without elements has no singular values; its norm is 0.
    if (m_row_total == 0 || m_col_total == 0) return Scalar(0);
    return with_dense([](const Dense& dense) {
        // The largest singular value alone (spectral_norm: LAPACK's singular values or the
        // Gram matrix's largest eigenvalue), which equals the singular value
        // decomposition's within rounding. A matrix holding NaN or infinity has no
        // singular values; its norm is then NaN or infinite, as the Frobenius norm says.
        if (!dense.allFinite()) return Scalar(dense.norm(), 0.0);
        // spectral_norm may give nothing; the full Jacobi SVD then answers, and its singular
        // values come in descending order, so (0) is the largest.
        if (const auto norm = spectral_norm(dense)) return Scalar(*norm, 0.0);
        Eigen::JacobiSVD<Dense> svd(dense);
        return Scalar(svd.singularValues()(0), 0.0);
    });
}

template <typename Scalar>
bool Matrix<Scalar>::is_hermitian() const {
    // The comparison uses close_elements, so it holds within 1e-4 per part. A row vector's
    // conjugate is a column vector, so no vector passes, not even a 1 x 1 one.
    return *this == hermitian_conjugate();
}

template <typename Scalar>
Matrix<Scalar> Matrix<Scalar>::hermitian_conjugate() const {
    Matrix result;
    result.m_row_total = m_col_total;
    result.m_col_total = m_row_total;
    // Row and column vectors swap shapes; Identity, Square, Rectangular and Unset keep theirs.
    switch (m_shape) {
        case MatrixShape::RowVector: result.m_shape = MatrixShape::ColumnVector; break;
        case MatrixShape::ColumnVector: result.m_shape = MatrixShape::RowVector; break;
        default: result.m_shape = m_shape; break;
    }
    if (m_is_dense) {
        result.store_dense(transposed_dense(m_dense, true));
        return result;
    }
    // Only rows present here become columns there; absent rows stay absent.
    for (const auto& [i, row] : m_entries) {
        for (std::uint64_t j = 0; j < m_col_total; ++j) {
            const auto e = row.find(j);
            Row& out = result.m_entries[j];
            out.emplace_hint(out.end(), i, std::conj(e == row.end() ? Scalar(0) : e->second));
        }
    }
    return result;
}

template <typename Scalar>
Matrix<Scalar> Matrix<Scalar>::transpose() const {
    // Goes through from_elements, so the shape is not carried over: a transposed vector loses its
    // vector shape.
    return with_dense([](const Dense& dense) { return from_elements(transposed_dense(dense, false)); });
}

template <typename Scalar>
Matrix<Scalar> Matrix<Scalar>::conjugate() const {
    Matrix result(*this);
    // The shape is reset to Unset even when the source was Identity or Hermitian-like.
    result.m_shape = MatrixShape::Unset;
    if (result.m_is_dense) {
        result.m_dense = result.m_dense.conjugate();
        return result;
    }
    for (auto& [i, row] : result.m_entries) {
        for (auto& [j, value] : row) value = std::conj(value);
    }
    return result;
}

template <typename Scalar>
Matrix<Scalar> Matrix<Scalar>::vectorize() const {
    Matrix result;
    // Stacks columns: (r, c) goes to index r + rows * c, as Eigen's column-major reshape does. In
    // a 2 x 3 matrix, (1, 2) lands at 5. The sparse path stores only the entries present.
    result.m_row_total = m_row_total * m_col_total;
    result.m_col_total = 1;
    result.m_shape = MatrixShape::ColumnVector;
    if (m_is_dense) {
        result.store_dense(m_dense.reshaped(m_dense.size(), 1));
        return result;
    }
    for (const auto& [r, row] : m_entries) {
        for (const auto& [c, value] : row) result.m_entries[r + m_row_total * c][0] = value;
    }
    return result;
}

template <typename Scalar>
Matrix<Scalar> Matrix<Scalar>::vectorize_row() const {
    Matrix result;
    result.m_row_total = 1;
    result.m_col_total = m_row_total * m_col_total;
    result.m_shape = MatrixShape::RowVector;
    if (m_is_dense) {
        result.store_dense(m_dense.reshaped(1, m_dense.size()));
        return result;
    }
    for (const auto& [r, row] : m_entries) {
        for (const auto& [c, value] : row) result.m_entries[0][r + m_row_total * c] = value;
    }
    return result;
}

template <typename Scalar>
Matrix<Scalar> Matrix<Scalar>::matrix_multply_on_left(const Matrix& other) const {
    // The product is this matrix times other; this one's column count must equal other's row
    // count.
    require_product_sizes(m_col_total, other.m_row_total);
    // The library's blocked product (by column blocks on several cores when large): the
    // same sums as the element-wise definition, in another order of addition.
    return with_dense([&](const Dense& a) {
        return other.with_dense([&](const Dense& b) { return from_elements(Kernels::parallel_product(a, b)); });
    });
}

template <typename Scalar>
Matrix<Scalar>& Matrix<Scalar>::accumulate(const Matrix& other) {
    // Works on a dense copy. A dense other adds its overlapping top-left corner, and a sparse
    // other adds at(), which is zero where absent. Assigning back keeps the matrix sparse when
    // stored entries lie beyond its sizes.
    Dense dense = to_dense();
    if (other.m_is_dense) {
        // Positions beyond the other's sizes read as zero there.
        const Eigen::Index rows = std::min(dense.rows(), other.m_dense.rows());
        const Eigen::Index cols = std::min(dense.cols(), other.m_dense.cols());
        dense.topLeftCorner(rows, cols) += other.m_dense.topLeftCorner(rows, cols);
    } else {
        for (Eigen::Index i = 0; i < dense.rows(); ++i) {
            for (Eigen::Index j = 0; j < dense.cols(); ++j) {
                dense(i, j) +=
                    other.at(static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(j));
            }
        }
    }
    assign_dense(std::move(dense));
    return *this;
}

template <typename Scalar>
Matrix<Scalar>& Matrix<Scalar>::scale(Scalar factor) {
    // Like accumulate, a sparse matrix comes back dense unless entries beyond its sizes keep it
    // sparse.
    Dense dense = to_dense();
    dense *= factor;
    assign_dense(std::move(dense));
    return *this;
}

template <typename Scalar>
Matrix<Scalar> Matrix<Scalar>::multiply_scalar(Scalar factor) const {
    Matrix result(*this);
    result.scale(factor);
    return result;
}

template <typename Scalar>
void Matrix<Scalar>::set_block(std::uint64_t block_row, std::uint64_t block_col, const Matrix& block) {
    // Positions count in units of the block's own size: block_row 2 with a 3-row block starts at
    // row 6.
    const std::uint64_t row0 = block_row * block.m_row_total;
    const std::uint64_t col0 = block_col * block.m_col_total;
    // A dense matrix that holds the whole block is written in place. Otherwise the matrix turns
    // sparse, and rows or columns beyond its sizes may be created without the sizes growing.
    if (m_is_dense && row0 + block.m_row_total <= m_row_total &&
        col0 + block.m_col_total <= m_col_total) {
        block.with_dense([&](const Dense& elements) {
            m_dense.block(static_cast<Eigen::Index>(row0), static_cast<Eigen::Index>(col0),
                         elements.rows(), elements.cols()) = elements;
        });
        return;
    }
    make_sparse();
    for (std::uint64_t i = 0; i < block.m_row_total; ++i) {
        Row& row = m_entries[row0 + i];
        auto hint = row.lower_bound(col0);
        for (std::uint64_t j = 0; j < block.m_col_total; ++j) {
            hint = row.insert_or_assign(hint, col0 + j, block.at(i, j));
            // insert_or_assign returns the element just written; the next column is greater, so
            // the hint moves one step on.
            ++hint;
        }
    }
}

template <typename Scalar>
Matrix<Scalar> Matrix<Scalar>::kron(const Matrix& other) const {
    return with_dense([&](const Dense& a) {
        return other.with_dense([&](const Dense& b) {
            // a(i, j) * b fills the block at rows i * b.rows() and columns j * b.cols(). For a 2 x
            // 2 a and a 3 x 3 b, a(1, 0) scales the block at rows 3 to 5 and columns 0 to 2 of the
            // 6 x 6 result.
            Dense product(a.rows() * b.rows(), a.cols() * b.cols());
            for (Eigen::Index j = 0; j < a.cols(); ++j) {
                for (Eigen::Index i = 0; i < a.rows(); ++i) {
                    product.block(i * b.rows(), j * b.cols(), b.rows(), b.cols()) = b * a(i, j);
                }
            }
            return from_elements(std::move(product));
        });
    });
}

template <typename Scalar>
void Matrix<Scalar>::set_vector_element(std::uint64_t idx, Scalar value) {
    // Only RowVector writes along row 0; every other shape, non-vectors included, writes column 0.
    if (m_shape == MatrixShape::RowVector) {
        set(0, idx, value);
    } else {
        set(idx, 0, value);
    }
}

template <typename Scalar>
Matrix<Scalar>& Matrix<Scalar>::normalize() {
    Dense dense = to_dense();
    if (m_shape == MatrixShape::RowVector || m_shape == MatrixShape::ColumnVector) {
        // By the scaled norm, which a double holds whatever the elements' magnitude.
        const ScaledNorm norm = vector_norm(*this);
        // Multiplying by scale before dividing by norm divides by the true norm, norm / scale,
        // without forming it.
        for (Eigen::Index i = 0; i < dense.size(); ++i) dense.data()[i] = dense.data()[i] * norm.scale / norm.norm;
    } else {
        // Matrices are divided by their spectral norm, from L2().
        const Scalar norm = L2();
        for (Eigen::Index i = 0; i < dense.size(); ++i) dense.data()[i] /= norm;
    }
    assign_dense(std::move(dense));
    return *this;
}

template <typename Scalar>
Scalar Matrix<Scalar>::trace() const {
    Scalar sum(0);
    // Runs to dim(), so a 2 x 3 matrix sums (0, 0) and (1, 1). A row vector runs over its columns,
    // where at() gives zero beyond row 0.
    for (std::uint64_t i = 0; i < dim(); ++i) sum += at(i, i);
    return sum;
}

template <typename Scalar>
typename Matrix<Scalar>::EigenSolver Matrix<Scalar>::get_eigen_solver() const {
    // Eigenvectors are computed as well; a failed decomposition throws std::runtime_error.
    EigenSolver solver = with_dense([](const Dense& dense) { return EigenSolver(dense, true); });
    if (solver.info() != Eigen::Success) {
        std::ostringstream message;
        message << "Error: "
                << "\t<Code Pos> : MatrixInterface Matrix::get_eigen_solver()\n"
                << "\t<Problem>:Eigen::ComplexEigenSolver<Eigen::MatrixXcd> failed solving and "
                   "preparing eigen val and eigen vector .\n";
        throw std::runtime_error(message.str());
    }
    return solver;
}

template <typename Scalar>
std::string Matrix<Scalar>::to_string(bool rows_on_lines) const {
    std::ostringstream text;
    text.precision(15);
    // Writes "[ [a+bj c+dj] ... ] " at 15 significant digits, ending rows with a newline or a
    // space. A negative imaginary part prints as "+-", so 1 - 2i gives "1+-2j".
    text << "[" << " ";
    for (std::uint64_t i = 0; i < m_row_total; ++i) {
        text << "[";
        for (std::uint64_t j = 0; j < m_col_total; ++j) {
            const Scalar x = at(i, j);
            if (j > 0) text << " ";
            text << x.real() << "+" << x.imag() << "j";
        }
        text << "]" << (rows_on_lines ? "\n" : " ");
    }
    text << "]" << " ";
    return text.str();
}

// The member definitions live in this file, so complex<double> is the only Scalar these classes
// can be used with.
template class Matrix<std::complex<double>>;
template class SquareMatrix<std::complex<double>>;

}  // namespace Zezira3::StateKit
