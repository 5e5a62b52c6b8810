#pragma once

// The threads behind the transpiler's parallel sections, started once and parked between
// sections instead of being started and joined for every call: waking a parked thread
// costs a few microseconds, starting one tens, and on a loaded machine a new thread may
// wait a whole scheduler slice for a core.
//
// How many run at once is not decided here: a section runs only as many workers as its
// WorkerSlotPool lease holds slots (the calling thread being one of them), so the pool's
// budget bounds the threads working at any time. Parked threads cost no CPU.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace Zezira3::TranspilerThreads {

class WorkerThreads {
public:
    using Body = void (*)(void* context, std::size_t worker);

    // The process-wide set (never destroyed: parked threads end with the process). A
    // child made by fork() starts with none parked: the parent's threads do not exist
    // there.
    static WorkerThreads& instance();

    WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;
    ~WorkerThreads();

    // Runs body(context, 0) on the calling thread and offers body(context, w), for w in
    // 1 .. workers - 1, to parked threads (started when too few are parked). When
    // body(context, 0) returns, an offer that no thread has taken up yet is withdrawn, so
    // its body never runs; the call waits for the bodies that did start, then returns.
    // A body must not throw, and must leave nothing for a withdrawn worker to do (the
    // sections hand out task indices from a shared counter that worker 0 drains).
    //
    // A thread that cannot be started: nothing has run yet; the threads already in hand
    // are parked again and the std::system_error is rethrown.
    void run(std::size_t workers, Body body, void* context);

    // Threads parked now (for tests).
    std::size_t parked() const;

private:
    struct Helper;
    static void helper_loop(Helper* helper);
    Helper* start_helper();
    void after_fork_in_child();

    mutable std::mutex m_mutex;
    std::vector<Helper*> m_parked;
    // Every helper ever started; they live as long as this set.
    std::vector<std::unique_ptr<Helper>> m_helpers;
};

}  // namespace Zezira3::TranspilerThreads
