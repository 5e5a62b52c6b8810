/*
 * Implements the parts of ParallelSection that are not templates. The constructor decides once
 * whether the section runs serially or how many workers it gets, from the task count,
 * tasks_per_worker, options.threads, the current depth and a pool lease. start_parallel_run resets
 * the shared index counter and one failure record per worker before WorkerThreads runs the
 * workers, and finish_parallel_run afterwards picks the failure to rethrow. WorkerScope saves and
 * restores the calling thread's loops_alone flag around worker 0's loop. chunk_bounds splits items
 * into ceil-sized chunks clamped to the item count.
 */
#include "Transpiler/Threads/ParallelFor.h"

#include "Utils/ThreadContext.h"

#include <algorithm>

namespace Zezira3::TranspilerThreads {

// The counter lives in the thread's own context, so each thread nests independently; a freshly
// started worker begins at 0.
std::uint64_t& parallel_depth() { return thread_context().transpiler_depth; }

void enter_worker_thread() { thread_context().loops_alone = true; }

ParallelSection::ParallelSection(std::size_t count, const ResolvedExecutionOptions& options,
                                 WorkerSlotPool& pool, std::size_t tasks_per_worker)
    : m_count(count), m_threads(WorkerThreads::instance()) {
    // A zero count or a nested section leaves m_workers at 1 and takes no lease.
    if (count == 0 || parallel_depth() != 0) return;
    const std::size_t per_worker = std::max<std::size_t>(tasks_per_worker, 1);
    // Ceiling division, e.g. count 40 with 16 per worker gives 2 + 1 = 3.
    const std::size_t worth = count / per_worker + (count % per_worker != 0 ? 1 : 0);
    const std::uint64_t requested = std::min<std::uint64_t>(worth, options.threads);
    // One worker would only be the calling thread, so the pool is not asked.
    if (requested < 2) return;
    m_lease = pool.acquire(requested);
    // A grant of 1 still keeps its slot in m_lease until the section is destroyed, while the run
    // stays serial.
    if (m_lease.count() >= 2) m_workers = static_cast<std::size_t>(m_lease.count());
}

ParallelSection::WorkerScope::WorkerScope(bool calling_thread) {
    if (calling_thread) {
        ThreadContext& context = thread_context();
        // Saved so the destructor can restore whatever a surrounding scope had set.
        m_loops_alone = context.loops_alone;
        context.loops_alone = true;
        m_context = &context;
    }
}

ParallelSection::WorkerScope::~WorkerScope() {
    if (m_context != nullptr) m_context->loops_alone = m_loops_alone;
}

void ParallelSection::start_parallel_run() {
    // The calling thread's context is made here, where a failure can still be thrown: the
    // workers' scopes are read inside noexcept task loops.
    thread_context();
    // Reset so that a second run() on the same section claims from index 0 again rather than from
    // past m_count.
    m_next.store(0, std::memory_order_relaxed);
    // One record per worker, written only by that worker's loop, so it needs no lock; a null error
    // means no failure.
    m_failures.assign(m_workers, Failure{0, nullptr});
}

void ParallelSection::finish_parallel_run() {
    const Failure* first = nullptr;
    // Each worker's record is its lowest failing index, so the minimum over all records is the
    // lowest failing index overall.
    for (const Failure& failure : m_failures) {
        if (failure.error && (first == nullptr || failure.index < first->index)) first = &failure;
    }
    if (first != nullptr) std::rethrow_exception(first->error);
}

ChunkBounds chunk_bounds(std::size_t chunk, std::size_t chunks, std::size_t items) {
    if (chunks == 0) return {items, items};
    // Chunk size is ceil(items / chunks): 10 items in 3 chunks gives size 4, so chunks [0,4),
    // [4,8), [8,10).
    const std::size_t size = items / chunks + (items % chunks != 0 ? 1 : 0);
    // chunk * size can pass `items` when there are more chunks than items.
    const std::size_t begin = size == 0 || chunk > items / size ? items : std::min(chunk * size, items);
    // The last chunk always ends at items, absorbing any remainder.
    const std::size_t end = chunk + 1 >= chunks ? items : std::min(begin + size, items);
    // Keeps end from falling below begin when begin was clamped to items.
    return {begin, std::max(begin, end)};
}

}  // namespace Zezira3::TranspilerThreads
