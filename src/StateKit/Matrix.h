#pragma once

#include <Eigen/Dense>

#include <complex>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Zezira3::StateKit {

// What a matrix is taken to be. It decides dim() and takes part in equality.
enum class MatrixShape : std::int32_t {
    RowVector = 0,
    ColumnVector = 1,
    Square = 2,
    Rectangular = 3,
    Identity = 4,
    Unset = 5,
};

// The library's sparse, value-typed complex matrix. Elements are stored by position
// (row -> column -> value); an absent element reads as zero, and stored elements may
// be explicit zeros. The declared sizes are independent of what is stored.
//
// Operations that write every position store explicit entries for all of them. Such a
// matrix, whose stored elements are exactly the positions within its declared sizes,
// keeps them in one dense array rather than in ordered maps; any other keeps the maps.
// Which storage is used is not observable: every operation reads and writes the same
// elements either way. Dense work runs on the dense array (with_dense) or a dense copy
// (to_dense).
template <typename Scalar>
class Matrix {
public:
    using Row = std::map<std::uint64_t, Scalar>;
    using Entries = std::map<std::uint64_t, Row>;
    using Dense = Eigen::Matrix<Scalar, Eigen::Dynamic, Eigen::Dynamic>;
    using EigenSolver = Eigen::ComplexEigenSolver<Dense>;

    Matrix() = default;
    // Stores every element, zeros included; the shape comes from the identity test.
    explicit Matrix(Dense dense);
    // Element (i, j) = rows[i][j] for every given element; sizes as declared, shape Rectangular.
    Matrix(const std::vector<std::vector<Scalar>>& rows, std::uint64_t row_total,
           std::uint64_t col_total);

    // A computed result: the sizes and every element of `dense`, shape Unset (unlike
    // the dense constructor, no identity test).
    static Matrix from_elements(const Dense& dense);
    static Matrix from_elements(Dense&& dense);

    // Large dense arrays are copied by every core.
    Matrix(const Matrix& other);
    Matrix& operator=(const Matrix& other);
    // Both take the other's elements; the other keeps its sizes and shape.
    Matrix(Matrix&& other) noexcept;
    Matrix& operator=(Matrix&& other) noexcept;

    std::uint64_t row_total() const { return m_row_total; }
    std::uint64_t col_total() const { return m_col_total; }
    // The column total for a row vector, the row total otherwise.
    std::uint64_t dim() const;
    MatrixShape shape() const { return m_shape; }
    // True when the stored elements are exactly the positions within the sizes (held
    // as one dense array).
    bool holds_every_element() const { return m_is_dense; }
    void set_shape(MatrixShape shape) { m_shape = shape; }
    void set_size(std::uint64_t row_total, std::uint64_t col_total);
    // The stored elements by row and column (a copy: built from the dense array when
    // the matrix holds every element).
    Entries entries() const;

    Scalar at(std::uint64_t row, std::uint64_t col) const;
    // Element (idx, 0); a stored row without column 0 is an error.
    Scalar at(std::uint64_t idx) const;
    void set(std::uint64_t row, std::uint64_t col, Scalar value);

    bool operator==(const Matrix& other) const;
    // (norm, 0): for a row or column vector the Euclidean norm of its dim() elements
    // (infinite only where it is beyond the largest double), else the largest singular value.
    Scalar L2() const;
    bool is_hermitian() const;
    Matrix hermitian_conjugate() const;
    Matrix adjoint() const { return hermitian_conjugate(); }
    Matrix transpose() const;
    Matrix T() const { return transpose(); }
    Matrix conjugate() const;
    Matrix vectorize() const;
    Matrix vectorize_row() const;
    Matrix matrix_multply_on_left(const Matrix& other) const;
    Matrix& accumulate(const Matrix& other);
    Matrix& scale(Scalar factor);
    Matrix multiply_scalar(Scalar factor) const;
    void set_block(std::uint64_t block_row, std::uint64_t block_col, const Matrix& block);
    Matrix kron(const Matrix& other) const;
    void set_vector_element(std::uint64_t idx, Scalar value);
    // Every element divided by L2(); a vector's by its norm taken scaled, so that it
    // normalises whatever its elements' magnitude.
    Matrix& normalize();
    Scalar trace() const;
    EigenSolver get_eigen_solver() const;
    // "[ [a+bj c+dj] [..] ] " with rows ended by a newline (flag true) or a blank.
    std::string to_string(bool rows_on_lines) const;

    // Every position within the declared sizes, absent elements as zeros.
    Dense to_dense() const;
    // Calls `use` with the same dense matrix as to_dense() gives, without copying when
    // the matrix holds every element; returns what `use` returns.
    template <typename Use>
    decltype(auto) with_dense(Use&& use) const {
        if (m_is_dense) return use(static_cast<const Dense&>(m_dense));
        return use(static_cast<const Dense&>(to_dense()));
    }
    // Stores every element of `dense` at the same position, keeping sizes and shape.
    void assign_dense(const Dense& dense);
    void assign_dense(Dense&& dense);

private:
    // Moves the dense array's elements into the maps (every position stored).
    void make_sparse();
    // Takes `dense`, of the declared sizes, as the whole storage.
    void store_dense(Dense&& dense);
    // True when `dense` can become the whole storage: it has the declared sizes and no
    // stored element lies outside them.
    bool fits_as_storage(const Dense& dense) const;

    Entries m_entries;  // the stored elements, unless m_is_dense
    std::uint64_t m_row_total = 0;
    std::uint64_t m_col_total = 0;
    MatrixShape m_shape = MatrixShape::Unset;
    Dense m_dense;  // every element within the declared sizes, when m_is_dense
    bool m_is_dense = false;
};

// A matrix that is square by construction; the first base of DensityMatrix and Unitary.
template <typename Scalar>
class SquareMatrix : public Matrix<Scalar> {
public:
    using Matrix<Scalar>::Matrix;
    SquareMatrix() = default;
    explicit SquareMatrix(const Matrix<Scalar>& matrix) : Matrix<Scalar>(matrix) {}
};

// Throws the error of a product whose left factor has `left_cols` columns and whose
// right factor has `right_rows` rows, unless the two agree. Dense code that stands in
// for matrix_multply_on_left reports a size mismatch through it.
void require_product_sizes(std::uint64_t left_cols, std::uint64_t right_rows);

extern template class Matrix<std::complex<double>>;
extern template class SquareMatrix<std::complex<double>>;

using CMatrix = Matrix<std::complex<double>>;
using CSquareMatrix = SquareMatrix<std::complex<double>>;

// The one refusal of a NaN or infinite element in what states and channels are built
// from: std::invalid_argument "{what}: element ({row}, {col}) is not a finite number.".
void require_finite_element(const std::complex<double>& x, std::uint64_t row, std::uint64_t col,
                            std::string_view what);
// The same for every stored element of `matrix`, the first found by row, then column.
void require_finite_elements(const CMatrix& matrix, std::string_view what);

}  // namespace Zezira3::StateKit
