#include "Transpiler/Threads/ParallelFor.h"

#include <omp.h>

namespace Zezira3::TranspilerThreads {

std::uint64_t& parallel_depth() {
    thread_local std::uint64_t depth = 0;
    return depth;
}

void enter_worker_thread() { omp_set_num_threads(1); }

ChunkBounds chunk_bounds(std::size_t chunk, std::size_t chunks, std::size_t items) {
    if (chunks == 0) return {items, items};
    const std::size_t size = items / chunks + (items % chunks != 0 ? 1 : 0);
    // chunk * size can pass `items` when there are more chunks than items.
    const std::size_t begin = size == 0 || chunk > items / size ? items : std::min(chunk * size, items);
    const std::size_t end = chunk + 1 >= chunks ? items : std::min(begin + size, items);
    return {begin, std::max(begin, end)};
}

}  // namespace Zezira3::TranspilerThreads
