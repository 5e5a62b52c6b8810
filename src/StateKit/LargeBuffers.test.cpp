// The large-buffer copies against Eigen's own transpose and adjoint, at sides that are
// and are not multiples of the tile, below and above the size copied by every core.
#include "StateKit/LargeBuffers.h"
#include "StateKit/Testing.test.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace Zezira3::StateKit {
namespace {

using Dense = Eigen::MatrixXcd;

TEST(LargeBuffers, TransposingCopiesAndTheAdjointInPlace) {
    std::mt19937_64 rng(5);
    for (const Eigen::Index side : {1, 2, 31, 33, 64, 100, 1031}) {
        const Dense m = Testing::random_matrix(rng, side, side);
        Dense copied(side, side), adjoint_copied(side, side);
        transposed_copy(m.data(), side, copied.data(), side, side, side);
        transposed_copy(m.data(), side, adjoint_copied.data(), side, side, side, Conjugated{});
        EXPECT_TRUE(copied == m.transpose()) << side;
        EXPECT_TRUE(adjoint_copied == m.adjoint()) << side;
        Dense in_place = m;
        for (std::ptrdiff_t ti = 0; ti < transpose_tiles(side); ++ti) adjoint_tile_row(in_place.data(), side, ti);
        EXPECT_TRUE(in_place == m.adjoint()) << side;
    }
    // Rectangular, between strides wider than the matrix.
    const Dense wide = Testing::random_matrix(rng, 40, 70);
    Dense out = Dense::Zero(80, 50);
    transposed_copy(wide.data(), wide.rows(), out.data(), out.rows(), 70, 40);
    EXPECT_TRUE(out.topLeftCorner(70, 40) == wide.transpose());
    EXPECT_TRUE(out.bottomRows(10).isZero() && out.rightCols(10).isZero());
}

// The blocked copy, by each kernel the processor has, against element-by-element
// assignment: every shape from one element to a few blocks and tiles past them, strides equal to the side and wider (multiples of
// a cache line's four elements and not), both buffers starting at each place within a
// line, and column ranges that begin anywhere. Elements outside the result stay as they
// were.
TEST(LargeBuffers, BlockedTransposeEqualsTheElementwiseOneForEveryShapeAndPlacement) {
    using Complex = std::complex<double>;
    std::mt19937_64 rng(11);
    std::normal_distribution<double> normal;
    const Complex untouched(-7.0, 7.0);
    std::vector<TransposeKernel> kernels;
    for (const TransposeKernel kernel : {TransposeKernel::Elements, TransposeKernel::Avx}) {
        if (has_transpose_kernel(kernel)) kernels.push_back(kernel);
    }
    EXPECT_TRUE(has_transpose_kernel(TransposeKernel::Elements));
    const std::vector<std::ptrdiff_t> sides = {1, 2, 3, 4, 5, 7, 8, 9, 12, 13, 16, 17, 31, 33, 36, 40, 67};
    int cases = 0;
    for (const std::ptrdiff_t rows : sides) {
        for (const std::ptrdiff_t cols : sides) {
            // Cheap enough to try every combination below on a sample of the shapes.
            if ((rows * 7 + cols * 3) % 4 != 0 && rows != cols) continue;
            for (const std::ptrdiff_t in_extra : {0, 1, 4}) {
                for (const std::ptrdiff_t out_extra : {0, 3, 8}) {
                    const std::ptrdiff_t in_stride = cols + in_extra, out_stride = rows + out_extra;
                    for (const std::ptrdiff_t in_offset : {0, 1, 2, 3}) {
                        const std::ptrdiff_t out_offset = (in_offset * 3 + rows) % 4;
                        std::vector<Complex> in(static_cast<std::size_t>(in_offset + in_stride * rows + 4));
                        for (Complex& x : in) x = {normal(rng), normal(rng)};
                        const std::size_t out_size = static_cast<std::size_t>(out_offset + out_stride * cols + 4);
                        for (const bool conjugated : {false, true}) {
                            std::vector<Complex> expected(out_size, untouched), out(out_size, untouched);
                            const Complex* from = in.data() + in_offset;
                            for (std::ptrdiff_t i = 0; i < rows; ++i) {
                                for (std::ptrdiff_t j = 0; j < cols; ++j) {
                                    const Complex x = from[i * in_stride + j];
                                    expected[static_cast<std::size_t>(out_offset + i + j * out_stride)] =
                                        conjugated ? std::conj(x) : x;
                                }
                            }
                            // All columns at once, then the same in two ranges split anywhere;
                            // by each kernel the processor has.
                            Complex* to = out.data() + out_offset;
                            const std::ptrdiff_t split = (cols * 5) / 7;
                            for (const TransposeKernel kernel : kernels) {
                                std::fill(out.begin(), out.end(), untouched);
                                transpose_columns(from, in_stride, to, out_stride, rows, 0, cols, conjugated, kernel);
                                ASSERT_EQ(out, expected)
                                    << rows << " x " << cols << ", strides " << in_stride << ", " << out_stride
                                    << ", offsets " << in_offset << ", " << out_offset << ", kernel "
                                    << static_cast<int>(kernel);
                                std::fill(out.begin(), out.end(), untouched);
                                transpose_columns(from, in_stride, to, out_stride, rows, 0, split, conjugated, kernel);
                                transpose_columns(from, in_stride, to, out_stride, rows, split, cols, conjugated, kernel);
                                ASSERT_EQ(out, expected) << rows << " x " << cols << " split at " << split << ", kernel "
                                                         << static_cast<int>(kernel);
                            }
                            ++cases;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(cases, 1000);
}

}  // namespace
}  // namespace Zezira3::StateKit
