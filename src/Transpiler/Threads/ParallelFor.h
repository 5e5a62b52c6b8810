#pragma once

// The fork-join loop of the transpiler's passes: task(0) .. task(count - 1) on the
// calling thread or on worker threads granted by the WorkerSlotPool.
//
// Every parallel section of the transpiler (this loop and the routing trials) raises
// the calling thread's parallel_depth() while its tasks run, and a section entered
// with a non-zero depth runs serially without asking the pool: nested sections never
// take more threads. Worker threads start no OpenMP teams of their own.
//
// Not to be confused with the simulator's OpenMP loop helper (Kernels::parallel_for).

#include "Transpiler/ExecutionOptions.h"
#include "Transpiler/Threads/WorkerSlotPool.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

namespace Zezira3::TranspilerThreads {

// The calling thread's nesting counter (starts at 0), shared by every parallel section
// of the transpiler.
std::uint64_t& parallel_depth();

// Raises parallel_depth() for its lifetime; lowers it again (not below 0) however the
// scope is left.
class ParallelDepthScope {
public:
    ParallelDepthScope() { ++parallel_depth(); }
    ParallelDepthScope(const ParallelDepthScope&) = delete;
    ParallelDepthScope& operator=(const ParallelDepthScope&) = delete;
    ~ParallelDepthScope() {
        std::uint64_t& depth = parallel_depth();
        if (depth != 0) --depth;
    }
};

// Call first in every transpiler worker thread: OpenMP regions reached from it (Eigen's
// products, the uniformly controlled gates) then run on that thread alone.
void enter_worker_thread();

// Items [begin, end) of chunk `chunk` when `items` are split into `chunks` chunks of
// ceil(items / chunks): the last chunk ends at `items`, and no bound passes `items`
// (so a chunk count larger than the items gives empty chunks, never a range past the end).
struct ChunkBounds {
    std::size_t begin;
    std::size_t end;
};
ChunkBounds chunk_bounds(std::size_t chunk, std::size_t chunks, std::size_t items);

// Runs task(i) for every i in [0, count) and returns, or throws:
// - count 0: returns at once, the pool is not asked;
// - depth not 0, or min(count, options.threads) < 2: serial, in index order, on the
//   calling thread; a failing task ends the loop at once;
// - otherwise T = the slots granted (T <= 1: serial, the lease kept until return); T
//   workers run the indices w, w + T, w + 2T, ... each; every task runs, then the
//   exception of the lowest failing index is rethrown. A worker that cannot be started
//   ends the loop with its std::system_error once the started ones are joined.
// Each task must write only state of its own index. The depth is as before on return.
template <typename Task>
void parallel_for(std::size_t count, const ResolvedExecutionOptions& options, const Task& task,
                  WorkerSlotPool& pool = WorkerSlotPool::instance()) {
    if (count == 0) return;
    WorkerSlotLease lease;
    std::uint64_t workers = 0;
    if (parallel_depth() == 0) {
        const std::uint64_t requested = std::min<std::uint64_t>(count, options.threads);
        if (requested >= 2) {
            lease = pool.acquire(requested);
            workers = lease.count();
        }
    }
    if (workers <= 1) {
        ParallelDepthScope depth;
        for (std::size_t i = 0; i < count; ++i) task(i);
        return;
    }

    std::vector<std::exception_ptr> errors(count);
    std::vector<std::thread> threads;
    threads.reserve(workers);
    const auto work = [&count, &workers, &task, &errors](std::uint64_t w) {
        enter_worker_thread();
        ParallelDepthScope depth;
        for (std::size_t i = w; i < count; i += workers) {
            try {
                task(i);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    };
    try {
        for (std::uint64_t w = 0; w < workers; ++w) threads.emplace_back(work, w);
    } catch (...) {
        for (std::thread& thread : threads) thread.join();
        throw;
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& error : errors) {
        if (error) std::rethrow_exception(error);
    }
}

}  // namespace Zezira3::TranspilerThreads
