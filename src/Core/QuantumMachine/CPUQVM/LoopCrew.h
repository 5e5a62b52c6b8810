#pragma once

// The threads that share the state-vector kernels' parallel loops.
//
// A simulation sweeps the state once per gate, so a loop is a few hundred microseconds of
// work at most, repeated thousands of times. Run as one OpenMP team per loop, every loop
// ended in a barrier that waited for every member of the team: on a machine whose cores
// are all busy, some member has nearly always lost its core, and each loop then waited a
// scheduler time slice for it (a hundred times the quiet run time).
//
// A crew splits a loop into chunks that its workers claim from a shared counter: the
// calling thread (worker 0) and helper threads. The caller claims chunks too, and when
// none is left it waits only for the chunks that a helper has claimed and not finished.
// A helper that has not got a core simply claims nothing, and the loop goes on without
// it. Between loops the helpers wait for the next one, spinning briefly and then asleep,
// so that a run of loops costs no wake-up per loop on a quiet machine and takes no core
// from anyone when there is nothing to do.
//
// A crew lives for one simulator call (LoopCrewScope) and starts its helpers only when
// a loop first asks for them; its destructor stops and joins them, so no thread of it
// outlives the call. Loops run outside any scope get a crew of their own.

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace Zezira3::Kernels {

class LoopCrew {
public:
    // Runs chunk `chunk` of a loop (what it throws, the crew catches and run rethrows).
    using ChunkBody = void (*)(const void* context, std::uint64_t chunk);

    LoopCrew() = default;
    LoopCrew(const LoopCrew&) = delete;
    LoopCrew& operator=(const LoopCrew&) = delete;
    // Stops the helpers and joins them.
    ~LoopCrew();

    // Calls body(context, k) once for every chunk k in [0, chunks) (fewer than 2^32), on
    // the calling thread and up to `workers` - 1 helpers, and returns when every chunk has
    // run. The first exception a chunk throws is rethrown then (the other chunks still
    // run). When a helper cannot be started the others, or the caller alone, do its share.
    // One caller at a time.
    void run(std::uint64_t chunks, unsigned workers, ChunkBody body, const void* context);

    // The crew of the innermost LoopCrewScope of the calling thread, or null.
    static LoopCrew* current();
    // Whether the calling thread is running a chunk of some crew's loop (a loop started
    // there must run inline: its crew is busy with the enclosing loop).
    static bool in_chunk();

    // Helper threads this crew has running (for tests).
    std::size_t helpers() const { return m_threads.size(); }

private:
    static constexpr std::uint64_t kLocked = 0xFFFFFFFFu;

    void start_helpers(unsigned wanted);
    // Helper `id`'s loop; `done_epoch` is the last loop number before it was started.
    void help(unsigned id, std::uint32_t done_epoch);
    // Claims and runs chunks of the loop of `epoch` until none is left.
    void claim_chunks(std::uint32_t epoch, std::uint64_t chunks, ChunkBody body, const void* context);
    void wait_for_claimed_chunks();

    // Loop number (high 32 bits) and the next chunk to claim (low 32 bits; kLocked while
    // a loop is being published). A claim succeeds only while the loop number is still
    // the one its claimer read the loop's description under.
    alignas(64) std::atomic<std::uint64_t> m_claim{0};
    // The loop's description, written before its claim word is released.
    std::atomic<std::uint64_t> m_chunks{0};
    std::atomic<unsigned> m_workers{0};
    std::atomic<ChunkBody> m_body{nullptr};
    std::atomic<const void*> m_context{nullptr};
    std::atomic<bool> m_stop{false};

    // Chunks of the current loop not yet finished; the caller sleeps on it when a helper
    // that holds a chunk is slow.
    alignas(64) std::atomic<std::uint32_t> m_unfinished{0};
    std::atomic<bool> m_caller_asleep{false};

    // Bumped for every new loop and for the stop; sleeping helpers wait on it.
    alignas(64) std::atomic<std::uint32_t> m_wake{0};
    std::atomic<std::uint32_t> m_sleepers{0};

    std::mutex m_error_mutex;
    std::exception_ptr m_error;
    std::vector<std::thread> m_threads;
};

// A crew that is the calling thread's current one for the scope's lifetime (the outer
// one again afterwards).
class LoopCrewScope {
public:
    LoopCrewScope();
    LoopCrewScope(const LoopCrewScope&) = delete;
    LoopCrewScope& operator=(const LoopCrewScope&) = delete;
    ~LoopCrewScope();

private:
    LoopCrew* m_outer;
    LoopCrew m_crew;
};

}  // namespace Zezira3::Kernels
