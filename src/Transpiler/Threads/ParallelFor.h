#pragma once

// The fork-join sections of the transpiler's passes: task(0) .. task(count - 1) on the
// calling thread, alone or with worker threads of the section, as many as the WorkerSlotPool
// grants. parallel_for is the plain loop; the routing trials use ParallelSection
// directly for per-worker state.
//
// Every parallel section of the transpiler raises the calling thread's parallel_depth()
// while its tasks run, and a section entered with a non-zero depth runs serially without
// asking the pool: nested sections never take more threads. Tasks of a parallel run run
// the library's parallel loops on their own thread.
//
// Not to be confused with the library's chunked loop helper (Kernels::parallel_for,
// Utils/ParallelLoop.h).

#include "Transpiler/ExecutionOptions.h"
#include "Transpiler/Threads/WorkerSlotPool.h"
#include "Transpiler/Threads/WorkerThreads.h"
#include "Utils/ThreadContext.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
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

// Call first in every transpiler worker thread, once its context is installed
// (WorkerThreads): the library's parallel loops reached from it (Utils/ParallelLoop.h: the
// uniformly controlled gates, large products) then run on that thread alone.
void enter_worker_thread();

// Items [begin, end) of chunk `chunk` when `items` are split into `chunks` chunks of
// ceil(items / chunks): the last chunk ends at `items`, and no bound passes `items`
// (so a chunk count larger than the items gives empty chunks, never a range past the end).
struct ChunkBounds {
    std::size_t begin;
    std::size_t end;
};
ChunkBounds chunk_bounds(std::size_t chunk, std::size_t chunks, std::size_t items);

// One parallel section: how `count` independent tasks are spread, decided when it is
// made, and the slots it holds until it ends. With `tasks_per_worker` k (at least 1), a
// worker is wanted only for every k tasks: small tasks are not worth waking a thread for.
// Let wanted = min(ceil(count / k), options.threads).
// - count 0: nothing runs, the pool is not asked;
// - depth not 0, or wanted < 2: serial, the pool is not asked;
// - otherwise a lease of `wanted` slots is asked for; a grant T <= 1 means serial (the
//   lease kept until the section ends), T >= 2 parallel with T workers.
// run(task) calls task(i, worker) once for every i in [0, count), worker < workers(),
// unless a task stops the section (stop()):
// - serially in index order on the calling thread (worker 0); a failing task ends the
//   run at once with its exception;
// - in parallel on the calling thread (worker 0) and up to T - 1 threads started for the
//   section and joined before it ends (WorkerThreads), which take the next index from a
//   shared counter, so a worker that gets a core late (or never, on a loaded machine)
//   leaves its tasks to the others.
//   Every task runs (after a stop, every task started); then the exception of the
//   lowest failing index is rethrown. Workers whose thread cannot be started run no
//   task; the others, the calling thread at least, run them all.
// Which worker runs which index varies from run to run: each task must write only state
// of its own index, or state of its own worker (per-worker state is never shared by two
// tasks at once). parallel_depth() is raised while tasks run and is as before on return;
// the library's parallel loops reached from a task of a parallel run use one thread.
class ParallelSection {
public:
    ParallelSection(std::size_t count, const ResolvedExecutionOptions& options,
                    WorkerSlotPool& pool = WorkerSlotPool::instance(), std::size_t tasks_per_worker = 1);
    ParallelSection(const ParallelSection&) = delete;
    ParallelSection& operator=(const ParallelSection&) = delete;

    // 1 for a serial section.
    std::size_t workers() const { return m_workers; }

    // Called from a task of the running section: no task starts after this call. Tasks
    // already started finish (and their failures count); an index handed to a worker is
    // always run. For sections whose remaining tasks would all do nothing, such as
    // routing trials once the deadline has passed.
    void stop() { m_stopped.store(true, std::memory_order_relaxed); }

    template <typename Task>
    void run(const Task& task) {
        if (m_workers <= 1) {
            ParallelDepthScope depth;
            for (std::size_t i = 0; i < m_count && !m_stopped.load(std::memory_order_relaxed); ++i) {
                task(i, std::size_t{0});
            }
            return;
        }
        const auto body = [](void* context, std::size_t worker) {
            auto& run = *static_cast<ParallelRun<Task>*>(context);
            run.section->claim_tasks(worker, [&run](std::size_t i, std::size_t w) { (*run.task)(i, w); });
        };
        ParallelRun<Task> run{this, &task};
        start_parallel_run();
        m_threads.run(m_workers, body, &run);
        finish_parallel_run();
    }

private:
    template <typename Task>
    struct ParallelRun {
        ParallelSection* section;
        const Task* task;
    };
    struct Failure {
        std::size_t index;
        std::exception_ptr error;
    };

    // Worker `worker`'s loop: the next unclaimed index until none is left or the section
    // is stopped, each task inside its own catch-all (the worker's first failure is its
    // lowest). The stop is looked at before an index is claimed, never between claiming
    // and running it: a stop cannot drop an index below one that runs.
    template <typename Call>
    void claim_tasks(std::size_t worker, const Call& call) noexcept {
        WorkerScope scope(worker == 0);
        while (!m_stopped.load(std::memory_order_relaxed)) {
            const std::size_t i = m_next.fetch_add(1, std::memory_order_relaxed);
            if (i >= m_count) break;
            try {
                call(i, worker);
            } catch (...) {
                if (!m_failures[worker].error) m_failures[worker] = {i, std::current_exception()};
            }
        }
    }

    // Raises parallel_depth(); on the calling thread also keeps the library's parallel
    // loops to that thread (ThreadContext::loops_alone).
    class WorkerScope {
    public:
        explicit WorkerScope(bool calling_thread);
        WorkerScope(const WorkerScope&) = delete;
        WorkerScope& operator=(const WorkerScope&) = delete;
        ~WorkerScope();

    private:
        ParallelDepthScope m_depth;
        ThreadContext* m_context = nullptr;
        bool m_loops_alone = false;
    };

    void start_parallel_run();
    // Rethrows the lowest failing index's exception.
    void finish_parallel_run();

    std::size_t m_count;
    WorkerSlotLease m_lease;
    std::size_t m_workers = 1;
    WorkerThreads& m_threads;
    std::atomic<std::size_t> m_next{0};
    std::atomic<bool> m_stopped{false};
    std::vector<Failure> m_failures;
};

// Runs task(i) for every i in [0, count) as one ParallelSection (see there: serial or
// parallel, the lowest failing index's exception, tasks_per_worker). Each task must
// write only state of its own index.
template <typename Task>
void parallel_for(std::size_t count, const ResolvedExecutionOptions& options, const Task& task,
                  WorkerSlotPool& pool = WorkerSlotPool::instance(), std::size_t tasks_per_worker = 1) {
    if (count == 0) return;
    ParallelSection section(count, options, pool, tasks_per_worker);
    section.run([&task](std::size_t i, std::size_t) { task(i); });
}

}  // namespace Zezira3::TranspilerThreads
