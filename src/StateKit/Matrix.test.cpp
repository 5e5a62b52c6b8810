/*
 * Tests pin down what CMatrix does as seen from outside: the shape each constructor chooses, reads
 * of absent elements, equality with its tolerance, norms, products, in-place arithmetic, the
 * string layout, and that dense and map storage give the same results. Each test builds matrices
 * either with Testing::dense, which goes through the dense constructor and so stores every
 * element, or element by element through set and set_vector_element, which keeps them in the maps.
 * Computed results such as products and transposes keep the Unset shape. Because shape takes part
 * in equality, several tests check shape and elements together.
 */
#include "StateKit/Matrix.h"

#include "StateKit/Testing.test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <stdexcept>

namespace Zezira3::StateKit {
namespace {

using Testing::dense;
using Testing::runtime_error_text;

using C = std::complex<double>;
using Dense = CMatrix::Dense;

TEST(Matrix, DefaultIsEmptyAndUnset) {
    CMatrix m;
    EXPECT_EQ(m.row_total(), 0u);
    EXPECT_EQ(m.col_total(), 0u);
    EXPECT_EQ(m.dim(), 0u);
    EXPECT_EQ(m.shape(), MatrixShape::Unset);
    // An empty matrix has an L2 of exactly zero.
    EXPECT_EQ(m.L2(), C(0));
}

TEST(Matrix, DenseConstructorChoosesTheShapeByTheIdentityTest) {
    struct Case {
        Dense input;
        MatrixShape shape;
        std::uint64_t dim;
    };
    // A difference of 1e-13 from the identity still passes the identity test while 1.001 fails it,
    // so the test has a tolerance somewhere between the two. A 2x3 with ones on its leading
    // diagonal also counts as Identity, and so does an empty 0x3. Its dim is the row total 2
    // because it is not a row vector.
    const Case cases[] = {
        {Dense::Identity(2, 2), MatrixShape::Identity, 2},
        {dense({{1, 0}, {0, 1.0 + 1e-13}}), MatrixShape::Identity, 2},
        {dense({{1, 0}, {0, 1.001}}), MatrixShape::Square, 2},
        {dense({{1, 0, 0}, {0, 1, 0}}), MatrixShape::Identity, 2},
        {dense({{1, 0, 0}, {0, 1, 1e-3}}), MatrixShape::Rectangular, 2},
        {Dense(0, 3), MatrixShape::Identity, 0},
    };
    for (const Case& c : cases) {
        const CMatrix m(c.input);
        EXPECT_EQ(m.shape(), c.shape) << c.input;
        EXPECT_EQ(m.dim(), c.dim);
        EXPECT_EQ(m.row_total(), static_cast<std::uint64_t>(c.input.rows()));
        EXPECT_EQ(m.col_total(), static_cast<std::uint64_t>(c.input.cols()));
    }
}

TEST(Matrix, DenseConstructorStoresZerosExplicitly) {
    // Row 1 holds only zeros yet is stored with both of its columns, so entries() has two rows of
    // two elements each.
    const CMatrix m(dense({{0, 2}, {0, 0}}));
    ASSERT_EQ(m.entries().size(), 2u);
    EXPECT_EQ(m.entries().at(1).size(), 2u);
    EXPECT_EQ(m.at(0, 1), C(2));
}

TEST(Matrix, EqualityComparesShapeSizesAndElementsWithin1e4) {
    const CMatrix identity(Dense::Identity(2, 2));
    EXPECT_TRUE(identity == CMatrix(Dense::Identity(2, 2)));
    // Same elements, but a product result keeps the unset shape.
    EXPECT_FALSE(identity == identity.matrix_multply_on_left(identity));

    // Only element (0, 0) varies. A difference of 0.99e-4 in both the real and imaginary parts
    // still compares equal, while 1e-4 in either part alone does not. So the tolerance is applied
    // to each part and the bound is strict.
    const auto with_corner = [](C x) { return CMatrix(dense({{x, 2}, {3, 4}})); };
    EXPECT_TRUE(with_corner(0) == with_corner(C(0.99e-4, 0.99e-4)));
    EXPECT_FALSE(with_corner(0) == with_corner(C(1e-4, 0)));
    EXPECT_FALSE(with_corner(0) == with_corner(C(0, 1e-4)));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN element makes two otherwise identical matrices unequal.
    EXPECT_FALSE(with_corner(nan) == with_corner(nan));
}

TEST(Matrix, ElementAccessReadsAbsentElementsAsZero) {
    const CMatrix m(dense({{1, 2}, {3, 4}}));
    // Positions beyond the sizes read as zero. at(i) reads column 0 of row i, so at(1) is element
    // (1, 0) = 3, and the absent row 7 reads as zero.
    EXPECT_EQ(m.at(5, 5), C(0));
    EXPECT_EQ(m.at(1), C(3));
    EXPECT_EQ(m.at(7), C(0));

    CMatrix row_without_column_zero;
    row_without_column_zero.set(0, 1, 1.0);
    // Row 0 is stored but has no column 0, so at(0) throws the map lookup's std::out_of_range
    // rather than reading zero.
    try {
        row_without_column_zero.at(0);
        FAIL() << "expected std::out_of_range";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
}

TEST(Matrix, L2IsTheEuclideanNormForVectorsAndTheLargestSingularValueOtherwise) {
    // Built element by element as a ColumnVector, its L2 is the Euclidean norm sqrt(9 + 16) = 5
    // exactly, and its conjugate, a row vector, gives the same.
    CMatrix column;
    column.set_size(2, 1);
    column.set_shape(MatrixShape::ColumnVector);
    column.set_vector_element(0, 3.0);
    column.set_vector_element(1, 4.0);
    EXPECT_EQ(column.L2(), C(5, 0));
    EXPECT_EQ(column.hermitian_conjugate().L2(), C(5, 0));

    // diag(2, 1) has largest singular value 2, and the all-ones 2x2 has singular values 2 and 0,
    // so both give 2.
    EXPECT_NEAR(CMatrix(dense({{2, 0}, {0, 1}})).L2().real(), 2.0, 1e-15);
    EXPECT_NEAR(CMatrix(dense({{1, 1}, {1, 1}})).L2().real(), 2.0, 1e-14);
    EXPECT_EQ(CMatrix(Dense(0, 3)).L2(), C(0));
}

TEST(Matrix, VectorNormsAndNormalisationTakeElementsOfAnyMagnitude) {
    // (x, x), whose norm x sqrt 2 is beyond the largest double for 1.7e308, and whose
    // squares over- or underflow for the others: a row and a column, each stored densely
    // and element by element.
    const double h = 1 / std::sqrt(2.0), inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();
    // Each pair is (x, expected norm of (x, x)). For 1.7e308 the exact norm exceeds the largest
    // double, so infinity is expected. For denorm_min the exact norm tiny times sqrt 2 rounds back
    // to tiny.
    const std::pair<double, double> cases[] = {{1e200, 1e200 * std::sqrt(2.0)}, {1e-200, 1e-200 * std::sqrt(2.0)},
                                               {1.7e308, inf}, {tiny, tiny}};
    for (const auto& [x, norm] : cases) {
        CMatrix sparse_column, sparse_row;
        sparse_column.set_size(2, 1);
        sparse_row.set_size(1, 2);
        for (CMatrix* v : {&sparse_column, &sparse_row}) {
            v->set_shape(v == &sparse_row ? MatrixShape::RowVector : MatrixShape::ColumnVector);
            v->set_vector_element(0, x);
            v->set_vector_element(1, x);
        }
        CMatrix column(dense({{x}, {x}})), row(dense({{x, x}}));
        column.set_shape(MatrixShape::ColumnVector);
        row.set_shape(MatrixShape::RowVector);
        for (CMatrix v : {column, row, sparse_column, sparse_row}) {
            const double l2 = v.L2().real();
            // The equality branch covers the infinite case, where the ratio inf/inf would be NaN
            // and fail. Otherwise the relative error must be below 1e-15.
            EXPECT_TRUE(l2 == norm || std::abs(l2 / norm - 1) < 1e-15) << x << ": " << l2;
            v.normalize();
            // Every element must come out as 1/sqrt 2 whatever x is, even when the norm itself is
            // infinite.
            EXPECT_TRUE(v.to_dense().isApprox(Dense::Constant(v.row_total(), v.col_total(), h), 1e-15)) << x;
        }
    }
}

TEST(Matrix, TransposeAndHermitianConjugate) {
    const CMatrix m(dense({{1, 2, 3}, {4, C(5, 1), 6}}));
    // Transposing gives the Unset shape and does not conjugate, so 5+i stays 5+i at (1, 1).
    const CMatrix t = m.transpose();
    EXPECT_EQ(t.shape(), MatrixShape::Unset);
    EXPECT_EQ(t.row_total(), 3u);
    EXPECT_EQ(t.col_total(), 2u);
    EXPECT_EQ(t.at(0, 1), C(4));
    EXPECT_EQ(t.at(1, 1), C(5, 1));
    EXPECT_EQ(t.at(2, 0), C(3));
    EXPECT_TRUE(m.T() == t);

    // Unlike the transpose, this conjugate reports Rectangular and turns 5+i into 5-i.
    const CMatrix h = m.hermitian_conjugate();
    EXPECT_EQ(h.shape(), MatrixShape::Rectangular);
    EXPECT_EQ(h.at(1, 1), C(5, -1));
    EXPECT_TRUE(m.adjoint() == h);

    // A column vector's conjugate becomes a RowVector and back again. Its dim follows the vector's
    // length, 3 for the 1x3 row.
    CMatrix column;
    column.set_size(3, 1);
    column.set_shape(MatrixShape::ColumnVector);
    column.set_vector_element(2, C(0, 1));
    const CMatrix row = column.hermitian_conjugate();
    EXPECT_EQ(row.shape(), MatrixShape::RowVector);
    EXPECT_EQ(row.dim(), 3u);
    EXPECT_EQ(row.at(0, 2), C(0, -1));
    EXPECT_EQ(row.hermitian_conjugate().shape(), MatrixShape::ColumnVector);
}

TEST(Matrix, HermitianTest) {
    // i above the diagonal and -i below equals its own conjugate transpose; i in both places does
    // not.
    EXPECT_TRUE(CMatrix(dense({{1, C(0, 1)}, {C(0, -1), 2}})).is_hermitian());
    EXPECT_FALSE(CMatrix(dense({{1, C(0, 1)}, {C(0, 1), 2}})).is_hermitian());
}

TEST(Matrix, VectorizeStacksColumns) {
    // Columns are stacked: [[1,2],[3,4]] gives 1, 3, 2, 4, as a 4-row ColumnVector or as a 1x4
    // RowVector.
    const CMatrix m(dense({{1, 2}, {3, 4}}));
    const CMatrix v = m.vectorize();
    EXPECT_EQ(v.shape(), MatrixShape::ColumnVector);
    EXPECT_EQ(v.row_total(), 4u);
    const C expected[] = {1, 3, 2, 4};
    for (std::uint64_t i = 0; i < 4; ++i) EXPECT_EQ(v.at(i, 0), expected[i]);

    const CMatrix r = m.vectorize_row();
    EXPECT_EQ(r.shape(), MatrixShape::RowVector);
    EXPECT_EQ(r.dim(), 4u);
    for (std::uint64_t i = 0; i < 4; ++i) EXPECT_EQ(r.at(0, i), expected[i]);
}

TEST(Matrix, ProductChecksSizesAndMatchesEigen) {
    const CMatrix a(dense({{1, 2, 3}, {4, 5, 6}}));
    const CMatrix b(dense({{1, 2}, {3, 4}}));
    // a's 3 columns do not match b's 2 rows, and the exact error text is checked.
    EXPECT_EQ(runtime_error_text([&] { a.matrix_multply_on_left(b); }),
              "Error.\n\t<Code Pos> MatrixInterface matrix_multply_on_left\n"
              "\t<Request> col_total() == other.row_total() \n"
              "\t<Problem>Here,col_total() != other.row_total()\n");

    // The product of random 3x4 and 4x2 factors must match Eigen's within 1e-14. The result stores
    // 3 rows, one for each row of the 3x2 product.
    const Dense x = Dense::Random(3, 4);
    const Dense y = Dense::Random(4, 2);
    const CMatrix product = CMatrix(x).matrix_multply_on_left(CMatrix(y));
    EXPECT_EQ(product.shape(), MatrixShape::Unset);
    EXPECT_TRUE(product.to_dense().isApprox(x * y, 1e-14));
    EXPECT_EQ(product.entries().size(), 3u);
}

TEST(Matrix, KroneckerProductPlacesScaledBlocks) {
    // Each element of x scales a copy of the identity placed as a 2x2 block, so the ones at (0, 1)
    // and (1, 0) become identity blocks at (0, 2) and (2, 0).
    const CMatrix x(dense({{0, 1}, {1, 0}}));
    const CMatrix k = x.kron(CMatrix(Dense::Identity(2, 2)));
    EXPECT_EQ(k.shape(), MatrixShape::Unset);
    EXPECT_EQ(k.row_total(), 4u);
    Dense expected = Dense::Zero(4, 4);
    expected.block(0, 2, 2, 2) = Dense::Identity(2, 2);
    expected.block(2, 0, 2, 2) = Dense::Identity(2, 2);
    EXPECT_EQ(k.to_dense(), expected);

    const Dense a = Dense::Random(2, 3);
    const Dense b = Dense::Random(3, 2);
    const Dense kab = CMatrix(a).kron(CMatrix(b)).to_dense();
    // Element (i, j) is a(i/3, j/2) times b(i%3, j%2), where 3 and 2 are b's sizes; for example
    // (4, 3) gives a(1, 1) times b(1, 1).
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) EXPECT_EQ(kab(i, j), a(i / 3, j / 2) * b(i % 3, j % 2));
}

TEST(Matrix, InPlaceArithmetic) {
    // Adding the identity turns 1 into 2 and 4 into 5, then scaling by i turns 3 into 3i.
    // multiply_scalar returns a new matrix holding 6i and leaves m at 3i.
    CMatrix m(dense({{1, 2}, {3, 4}}));
    m.accumulate(CMatrix(Dense::Identity(2, 2)));
    EXPECT_EQ(m.at(0, 0), C(2));
    EXPECT_EQ(m.at(1, 1), C(5));
    m.scale(C(0, 1));
    EXPECT_EQ(m.at(1, 0), C(0, 3));
    EXPECT_EQ(m.multiply_scalar(2.0).at(1, 0), C(0, 6));
    EXPECT_EQ(m.at(1, 0), C(0, 3));

    CMatrix big;
    big.set_size(4, 4);
    // Block coordinates count in units of the block's size, so block (1, 0) covers rows 2-3 and
    // columns 0-1. The 4x4 sizes are unchanged.
    big.set_block(1, 0, CMatrix(dense({{1, 2}, {3, 4}})));
    EXPECT_EQ(big.at(2, 0), C(1));
    EXPECT_EQ(big.at(3, 1), C(4));
    EXPECT_EQ(big.row_total(), 4u);

    // (3, 4) divided by its norm 5 gives (0.6, 0.8).
    CMatrix v(dense({{3}, {4}}));
    v.set_shape(MatrixShape::ColumnVector);
    v.normalize();
    EXPECT_NEAR(v.at(0).real(), 0.6, 1e-15);
    EXPECT_NEAR(v.at(1).real(), 0.8, 1e-15);
    EXPECT_EQ(CMatrix(dense({{1, 2}, {3, 4}})).trace(), C(5));
}

TEST(Matrix, MoveAssignmentTakesTheElementsAndLeavesTheSizes) {
    // After the move the source keeps its 2x2 sizes but stores nothing, so each of its positions
    // now reads as zero.
    CMatrix from(dense({{1, 2}, {3, 4}}));
    CMatrix to;
    to = std::move(from);
    EXPECT_EQ(to.at(1, 1), C(4));
    EXPECT_EQ(from.row_total(), 2u);  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(from.entries().empty());
}

TEST(Matrix, EigenSolverOfADiagonalMatrix) {
    // The eigenvalue order is not checked, only the smallest and largest real parts.
    const auto solver = CMatrix(dense({{2, 0}, {0, 3}})).get_eigen_solver();
    auto values = solver.eigenvalues();
    EXPECT_NEAR(values.real().minCoeff(), 2.0, 1e-14);
    EXPECT_NEAR(values.real().maxCoeff(), 3.0, 1e-14);
}

TEST(Matrix, ToStringLayout) {
    // Each element prints as real+imagj, so a negative imaginary part appears as "+-". Every
    // layout ends with "] " after the last row.
    EXPECT_EQ(CMatrix(dense({{1}})).to_string(true), "[ [1+0j]\n] ");
    EXPECT_EQ(CMatrix(dense({{1, 2}, {3, 4}})).to_string(false), "[ [1+0j 2+0j] [3+0j 4+0j] ] ");
    EXPECT_EQ(CMatrix(dense({{C(0.5, -0.25)}})).to_string(false), "[ [0.5+-0.25j] ] ");
}

TEST(Matrix, RowListConstructorKeepsTheDeclaredSizes) {
    // Rows may be shorter than declared and may be missing. Row 1 has only column 0, so (1, 1)
    // reads zero, and the row total stays 3 although row 2 is absent.
    const CMatrix m({{1, 2}, {3}}, 3, 2);
    EXPECT_EQ(m.shape(), MatrixShape::Rectangular);
    EXPECT_EQ(m.row_total(), 3u);
    EXPECT_EQ(m.at(1, 0), C(3));
    EXPECT_EQ(m.at(1, 1), C(0));
}

// A matrix whose every position is stored keeps its elements in one dense array; the
// same elements stored one by one stay in the maps. Both must behave alike, also under
// changes that leave the declared sizes or write beyond them.
TEST(Matrix, FullyStoredAndMapStoredMatricesBehaveAlike) {
    // The same 2x2 written through set stays in the maps, while the dense-built one holds every
    // element.
    const auto map_stored = [] {
        CMatrix m;
        m.set_size(2, 2);
        m.set_shape(MatrixShape::Square);
        m.set(0, 0, 1);
        m.set(0, 1, 2);
        m.set(1, 0, 3);
        m.set(1, 1, 4);
        return m;
    };
    const CMatrix block(dense({{5, 6}, {7, 8}}));
    // The changes include ones that move the declared sizes or write beyond them, where the dense
    // array could no longer hold every stored element.
    const std::pair<const char*, std::function<void(CMatrix&)>> changes[] = {
        {"grow, then set a new position", [](CMatrix& m) { m.set_size(3, 3); m.set(2, 2, 9); }},
        {"shrink", [](CMatrix& m) { m.set_size(1, 2); }},
        {"set beyond the sizes", [](CMatrix& m) { m.set(5, 5, 9); }},
        {"set within the sizes", [](CMatrix& m) { m.set(1, 0, 9); }},
        {"block beyond the sizes", [&](CMatrix& m) { m.set_block(1, 1, block); }},
        {"block within the sizes", [&](CMatrix& m) { m.set_block(0, 0, block); }},
        {"accumulate a larger matrix", [](CMatrix& m) { m.accumulate(CMatrix(Dense::Ones(3, 3))); }},
        {"scale", [](CMatrix& m) { m.scale(C(0, 2)); }},
        {"normalize", [](CMatrix& m) { m.normalize(); }},
    };
    for (const auto& [name, change] : changes) {
        CMatrix full(dense({{1, 2}, {3, 4}}));
        CMatrix sparse = map_stored();
        change(full);
        change(sparse);
        // Any difference between the two storages would show in the stored entries, the sizes, an
        // out-of-range read, the dense copy, or the derived conjugate and vectorisation.
        EXPECT_EQ(full.entries(), sparse.entries()) << name;
        EXPECT_EQ(full.row_total(), sparse.row_total()) << name;
        EXPECT_EQ(full.col_total(), sparse.col_total()) << name;
        EXPECT_EQ(full.at(5, 5), sparse.at(5, 5)) << name;
        EXPECT_TRUE(full.to_dense() == sparse.to_dense()) << name;
        EXPECT_EQ(full.hermitian_conjugate().entries(), sparse.hermitian_conjugate().entries()) << name;
        EXPECT_EQ(full.vectorize().entries(), sparse.vectorize().entries()) << name;
    }
}

TEST(Matrix, RowsWithoutColumnsAreStoredButHoldNoColumnZero) {
    // A 2x0 input stores two rows with no columns, so at(1) throws like any stored row lacking
    // column 0, while the absent row 2 reads as zero.
    const CMatrix m(Dense(2, 0));
    EXPECT_THROW(m.at(1), std::out_of_range);
    EXPECT_EQ(m.at(2), C(0));
    EXPECT_EQ(m.entries().size(), 2u);
}

}  // namespace
}  // namespace Zezira3::StateKit
