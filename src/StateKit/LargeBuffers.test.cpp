// The large-buffer copies against Eigen's own transpose and adjoint, at sides that are
// and are not multiples of the tile, below and above the size copied by every core.
#include "StateKit/LargeBuffers.h"
#include "StateKit/Testing.test.h"

#include <gtest/gtest.h>

#include <random>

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

}  // namespace
}  // namespace Zezira3::StateKit
