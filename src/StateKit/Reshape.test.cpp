/*
 * Checks Reshape's index mapping in both index orders, its refusals of unequal element counts and
 * of index lists of the wrong length, permutation inversion, and the reshuffle built on them. The
 * reshuffle tests compare results with the element formula, check that the two Choi and
 * superoperator plans undo each other exactly, and check the library-matrix overload's full
 * storage, its Unset shape and its zero padding.
 */
#include "StateKit/Reshape.h"

#include "StateKit/Testing.test.h"

#include <gtest/gtest.h>

#include <random>

namespace Zezira3::StateKit {
namespace {

using Testing::random_matrix;
using Testing::runtime_error_text;
using Dense = CMatrix::Dense;
using Sizes = std::vector<std::size_t>;

// The exact message init throws when the two element counts differ; ReshufflePlan passes the same
// one on.
const std::string kInitError =
    "Warrning: {Position:StateKit > CSquareMatrix > Reshape > init }, {Problem: The input "
    "parameters are incorrect. > src_total must equal dst_total}";

TEST(Reshape, MapsDestinationIndexesToSourceIndexes) {
    const Reshape flat_to_2x3({6}, {2, 3});
    EXPECT_EQ(flat_to_2x3.get_src_idxs({0, 1}, false), Sizes{1});  // row-major: 0*3 + 1
    EXPECT_EQ(flat_to_2x3.get_src_idxs({0, 1}, true), Sizes{2});   // column-major: 0 + 2*1
    // Row-major strides of {2, 3}: the last axis steps by 1 and the first by 3.
    EXPECT_EQ(flat_to_2x3.dst_strides(), (Sizes{3, 1}));

    const Reshape transpose_shape({2, 3}, {3, 2});
    EXPECT_EQ(transpose_shape.get_src_idxs({2, 1}, false), (Sizes{1, 2}));  // flat 5
    EXPECT_NO_THROW(Reshape({4}, {2, 2}));
    // Column-major: 1 + 2*2 + (2*3)*3 = 23.
    EXPECT_EQ(Reshape::get_flat_idx({2, 3, 4}, {1, 2, 3}), 23u);
    EXPECT_EQ(Reshape::get_flat_idx({}, {}), 0u);
}

TEST(Reshape, RefusesShapesOfOtherSizesAndIndexesOfOtherLengths) {
    EXPECT_EQ(runtime_error_text([] { Reshape({2, 3}, {4}); }), kInitError);
    // Shapes whose element counts overflow never match.
    const std::size_t huge = std::size_t{1} << 40;
    // With a 64-bit size_t the product 2^40 * 2^40 wraps to 0, the destination's count, yet init
    // still refuses the pair.
    EXPECT_EQ(runtime_error_text([&] { Reshape({huge, huge}, {0}); }), kInitError);
    EXPECT_EQ(runtime_error_text([] { Reshape({6}, {2, 3}).get_src_idxs({0, 0, 0}, false); }),
              "Warrning: {Position:StateKit > CSquareMatrix > Reshape >get_src_idxs }, "
              "{Problem: The input parameters are incorrect. > dst_idxs.size() must equal "
              "m_dst_sizes.size()}");
    // 16 elements against 2*2*2*3 = 24.
    EXPECT_EQ(runtime_error_text([] { ReshufflePlan(4, 4, 2, 2, 2, 3); }), kInitError);
}

TEST(Reshape, InvertsPermutations) {
    Sizes inverse;
    _invert_permutation({3, 1, 2, 0}, inverse);
    EXPECT_EQ(inverse, (Sizes{3, 1, 2, 0}));
    // inverse[perm[i]] = i gives inverse[1] = 0, inverse[2] = 1 and inverse[0] = 2.
    _invert_permutation({1, 2, 0}, inverse);
    EXPECT_EQ(inverse, (Sizes{2, 0, 1}));
}

TEST(Reshuffle, ExchangesTheFirstAndLastTensorIndexes) {
    // R(x0 d1 + x1, x2 d0 + x3) = M(x3 d1 + x1, x2 d3 + x0) with distinct sizes.
    const std::size_t d0 = 2, d1 = 3, d2 = 4, d3 = 5;
    std::mt19937_64 rng(7);
    const Dense m = random_matrix(rng, d0 * d1, d2 * d3);
    // Distinct sizes make a mixed-up axis show up as a wrong element or a wrong result size.
    const ReshufflePlan plan(d0 * d1, d2 * d3, d0, d1, d2, d3);
    const Dense r = reshuffle(plan, m);
    ASSERT_EQ(r.rows(), static_cast<Eigen::Index>(d1 * d3));
    ASSERT_EQ(r.cols(), static_cast<Eigen::Index>(d2 * d0));
    // x0 runs to d3 and x3 to d0, since after the exchange the tensor's first axis has size d3 and
    // its last has size d0.
    for (std::size_t x0 = 0; x0 < d3; ++x0) {
        for (std::size_t x1 = 0; x1 < d1; ++x1) {
            for (std::size_t x2 = 0; x2 < d2; ++x2) {
                for (std::size_t x3 = 0; x3 < d0; ++x3) {
                    EXPECT_EQ(r(x0 * d1 + x1, x2 * d0 + x3), m(x3 * d1 + x1, x2 * d3 + x0));
                }
            }
        }
    }
}

TEST(Reshuffle, ChoiAndSuperoperatorLayoutsAreInverses) {
    std::mt19937_64 rng(8);
    for (const auto [d_in, d_out] : {std::pair<std::size_t, std::size_t>{2, 2}, {2, 4}, {3, 2}}) {
        const Dense choi = random_matrix(rng, d_in * d_out, d_in * d_out);
        const ReshufflePlan to_superop(d_in * d_out, d_in * d_out, d_in, d_out, d_in, d_out);
        // The superoperator is (d_out*d_out) x (d_in*d_in); this plan reads it as (d_out, d_out,
        // d_in, d_in) and gives back d_out*d_in rows and d_in*d_out columns.
        const ReshufflePlan to_choi(d_out * d_out, d_in * d_in, d_out, d_out, d_in, d_in);
        const Dense superop = reshuffle(to_superop, choi);
        EXPECT_EQ(superop.rows(), static_cast<Eigen::Index>(d_out * d_out));
        EXPECT_EQ(superop.cols(), static_cast<Eigen::Index>(d_in * d_in));
        // Exact equality holds because a reshuffle only moves elements.
        EXPECT_EQ(reshuffle(to_choi, superop), choi);
    }
    // For d_in = d_out the reshuffle is its own inverse.
    const Dense m = random_matrix(rng, 9, 9);
    const ReshufflePlan square(9, 9, 3, 3, 3, 3);
    EXPECT_EQ(reshuffle(square, reshuffle(square, m)), m);
}

TEST(Reshuffle, LibraryMatrixResultIsStoredInFullWithShapeUnset) {
    CMatrix sparse;
    sparse.set_size(4, 4);
    sparse.set_shape(MatrixShape::Square);
    sparse.set(0, 0, 1.0);
    const CMatrix r = reshuffle(ReshufflePlan(4, 4, 2, 2, 2, 2), sparse);
    EXPECT_EQ(r.shape(), MatrixShape::Unset);
    EXPECT_EQ(r.row_total(), 4u);
    std::size_t stored = 0;
    // Counting stored elements row by row: 16 means the zeros are stored too.
    for (const auto& [i, row] : r.entries()) stored += row.size();
    EXPECT_EQ(stored, 16u);
    EXPECT_EQ(r.at(0, 0), std::complex<double>(1.0));

    // Elements beyond a smaller input read as zero.
    CMatrix small;
    small.set_size(2, 2);
    small.set(1, 1, 5.0);
    const CMatrix padded = reshuffle(ReshufflePlan(4, 4, 2, 2, 2, 2), small);
    // The 5 at M(1, 1) has x3 = 0 and x1 = 1 by row and x2 = 0 and x0 = 1 by column, so it lands
    // at R(3, 0).
    EXPECT_EQ(padded.at(1, 1), std::complex<double>(0.0));
    EXPECT_EQ(padded.to_dense().cwiseAbs().sum(), 5.0);
}

}  // namespace
}  // namespace Zezira3::StateKit
