#include "StateKit/TiledCholesky.h"

#include "Utils/LoopCrew.h"
#include "Utils/ParallelLoop.h"
#include "Utils/ParallelProduct.h"
#include "Utils/TriangleTiles.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace Zezira3::StateKit {
namespace {

constexpr Eigen::Index kTile = 128;

}  // namespace

bool cholesky_completes(Eigen::MatrixXcd& a) {
    const Eigen::Index n = a.rows();
    // The factorisation reads the real parts of the diagonal alone.
    if (!a.diagonal().allFinite()) return false;
    const Eigen::Index tiles = (n + kTile - 1) / kTile;
    const auto side = static_cast<std::uint64_t>(n);
    const int threads = Kernels::threads_for(side * side * side / 3, Kernels::kProductWorkPerThread);
    // One crew for every step: its helpers wait between the loops instead of starting anew.
    std::optional<Kernels::LoopCrewScope> crew;
    if (threads > 1) crew.emplace();
    const auto tile = [&](Eigen::Index i, Eigen::Index j) {
        return a.block(i * kTile, j * kTile, std::min(kTile, n - i * kTile), std::min(kTile, n - j * kTile));
    };
    for (Eigen::Index k = 0; k < tiles; ++k) {
        Eigen::Ref<Eigen::MatrixXcd> diagonal = tile(k, k);
        const Eigen::LLT<Eigen::Ref<Eigen::MatrixXcd>, Eigen::Lower> factor(diagonal);
        if (factor.info() != Eigen::Success) return false;
        const auto below = static_cast<std::uint64_t>(tiles - k - 1);
        if (below == 0) break;
        // A(i, k) L(k, k)^-dagger = L(i, k).
        Kernels::parallel_for(
            below, threads,
            [&](std::uint64_t t) {
                auto panel = tile(k + 1 + static_cast<Eigen::Index>(t), k);
                diagonal.triangularView<Eigen::Lower>().adjoint().solveInPlace<Eigen::OnTheRight>(panel);
            },
            1);
        // A(i, j) -= L(i, k) L(j, k)^dagger below the diagonal, and on it.
        Kernels::parallel_for(
            Kernels::lower_tiles(below), threads,
            [&](std::uint64_t index) {
                const Kernels::LowerTile t = Kernels::lower_tile(index);
                const Eigen::Index i = k + 1 + t.row, j = k + 1 + t.column;
                if (i == j) {
                    tile(i, i).selfadjointView<Eigen::Lower>().rankUpdate(tile(i, k), -1.0);
                } else {
                    tile(i, j).noalias() -= tile(i, k) * tile(j, k).adjoint();
                }
            },
            1);
    }
    // A NaN passes for a positive pivot (the test is x <= 0), and makes every pivot after
    // it one: an element that is not finite shows on the diagonal of the factor.
    return a.diagonal().real().allFinite();
}

}  // namespace Zezira3::StateKit
