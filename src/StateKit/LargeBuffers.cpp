#include "StateKit/LargeBuffers.h"

#include <sys/mman.h>

#include <cstdint>

namespace Zezira3::StateKit {

void advise_huge_pages(void* data, std::size_t bytes) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
    // Advice only: where the kernel has no huge pages to give, nothing changes.
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

Eigen::MatrixXcd uninitialised_dense(Eigen::Index rows, Eigen::Index cols) {
    Eigen::MatrixXcd dense(rows, cols);
    advise_huge_pages(dense.data(), static_cast<std::size_t>(dense.size()) * sizeof(dense(0, 0)));
    return dense;
}

Eigen::MatrixXcd parallel_copy(const Eigen::MatrixXcd& dense) {
    Eigen::MatrixXcd copy = uninitialised_dense(dense.rows(), dense.cols());
    parallel_copy(dense.data(), static_cast<std::size_t>(dense.size()), copy.data());
    return copy;
}

}  // namespace Zezira3::StateKit
