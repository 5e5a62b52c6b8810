#pragma once

// The threads behind the transpiler's parallel sections. They are started for one section
// and joined before it returns, so no thread of the transpiler outlives the call that
// needed it. The calling thread works as worker 0; a thread that has not begun by the time
// worker 0 is done is withdrawn (it ends without running its body), so on a loaded
// machine a section does not wait for a late thread to do work the others already did.
//
// How many run at once is not decided here: a section runs only as many workers as its
// WorkerSlotPool lease holds slots (the calling thread being one of them).

#include <atomic>
#include <cstddef>

namespace Zezira3::TranspilerThreads {

class WorkerThreads {
public:
    using Body = void (*)(void* context, std::size_t worker);

    // The process-wide object; it holds no threads between sections.
    static WorkerThreads& instance();

    // Runs body(context, 0) on the calling thread and body(context, w), for w in
    // 1 .. workers - 1, on new threads. When body(context, 0) returns, a thread that has
    // not begun its body yet is withdrawn; every thread is joined before the call returns.
    // A body must not throw, and must leave nothing for a withdrawn worker to do (the
    // sections hand out task indices from a shared counter that worker 0 drains).
    //
    // Where a thread cannot be started (a capped address space or thread count), it and
    // the workers after it are not run, as if withdrawn: the calling thread and the
    // threads already started do their share. So are the workers beyond those whose
    // stacks and malloc arenas the room allows under a cap of the address space or data
    // (Utils/MappingRoom.h, threads_room_allows), and one whose thread cannot hold its
    // context (Utils/ThreadContext.h).
    void run(std::size_t workers, Body body, void* context);

    // Threads of this object running now (for tests: 0 whenever no section runs).
    std::size_t running() const { return m_running.load(); }

private:
    std::atomic<std::size_t> m_running{0};
};

}  // namespace Zezira3::TranspilerThreads
