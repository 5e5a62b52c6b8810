#pragma once

// Large dense products on the crew (Utils/ParallelLoop.h). Eigen's own products here run
// on one thread (EIGEN_DONT_PARALLELIZE): its parallel ones ran as OpenMP teams, whose
// threads outlive the call and hang a process forked afterwards. A product large enough
// to gain from more cores comes here instead.

#include "Utils/ParallelLoop.h"

#include <Eigen/Dense>

#include <cstdint>

namespace Zezira3::Kernels {

// Complex multiply-adds worth a thread of their own (threads_for): about a tenth of a
// millisecond of Eigen's product on one thread.
inline constexpr std::uint64_t kProductWorkPerThread = std::uint64_t{1} << 17;
// The fewest columns of a block: each block packs the whole left factor again.
inline constexpr std::uint64_t kProductBlockColumns = 32;

// lhs * rhs, by blocks of the result's columns on as many threads as the work fills, each
// block one of Eigen's single-threaded products; on one thread, Eigen's product itself.
template <typename Lhs, typename Rhs>
Eigen::MatrixXcd parallel_product(const Lhs& lhs, const Rhs& rhs) {
    const auto work = static_cast<std::uint64_t>(lhs.rows()) * static_cast<std::uint64_t>(lhs.cols()) *
                      static_cast<std::uint64_t>(rhs.cols());
    const int threads = threads_for(work, kProductWorkPerThread);
    if (threads == 1) return lhs * rhs;
    // A block of an expression (an adjoint) is no operand Eigen's product can read in
    // place: the right factor is formed once (a matrix is used as it is).
    decltype(auto) right = rhs.eval();
    Eigen::MatrixXcd product(lhs.rows(), rhs.cols());
    parallel_chunks(
        static_cast<std::uint64_t>(rhs.cols()), threads,
        [&](std::uint64_t begin, std::uint64_t end) {
            const auto first = static_cast<Eigen::Index>(begin), count = static_cast<Eigen::Index>(end - begin);
            product.middleCols(first, count).noalias() = lhs * right.middleCols(first, count);
        },
        kProductBlockColumns);
    return product;
}

}  // namespace Zezira3::Kernels
