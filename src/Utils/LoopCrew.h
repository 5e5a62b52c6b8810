#pragma once

// The threads that share the library's parallel loops (Utils/ParallelLoop.h), made for
// the state-vector kernels'.
//
// A simulation sweeps the state once per gate, so a loop is a few hundred microseconds of
// work at most, repeated thousands of times. Run as one OpenMP team per loop, every loop
// ended in a barrier that waited for every member of the team: on a machine whose cores
// are all busy, some member has nearly always lost its core, and each loop then waited a
// scheduler time slice for it (a hundred times the quiet run time).
//
// A crew splits a loop into chunks that its workers claim: the calling thread (worker 0)
// and helper threads. The chunks are cut into one contiguous segment per worker, the
// same for every loop of the same size, and a worker claims the chunks of its own
// segment first: consecutive gates then give each worker the same amplitudes, which its
// core still holds in its cache from the gate before (claimed from one shared counter,
// a chunk went to a different worker every gate, and gates on 16 to 20 qubits took up
// to a quarter longer). A worker whose segment is empty claims from the others', so a helper that has
// not got a core claims nothing and its share is taken over. The caller, when no chunk
// is left, waits only for the chunks that a helper has claimed and not finished.
//
// Waiting threads spin before they sleep: a sleeping thread is woken tens of
// microseconds late (more on a virtual machine), and a spinning one takes a core that
// others may want. The caller spins for as long as a helper with a core needs to
// finish its last chunk; a helper spins between loops for as long as the loop it left
// may still run plus the circuit walk to the next gate. A run of loops then costs no
// wake-up on a quiet machine, and a thread that waits longer has lost its core to
// someone else, whom its spinning would only slow down.
//
// A crew lives for one simulator call (LoopCrewScope) and starts its helpers only when
// a loop first asks for them; its destructor stops and joins them, so no thread of it
// outlives the call. Loops run outside any scope get a crew of their own, for that one
// loop: its helpers end as they run out of chunks, while the caller finishes.
//
// Starting a thread costs its starter 20 to 30 us on the development machine (a virtual
// one), and the thread runs 20 to 40 us after that. The loop is published first and the
// caller then starts the helpers one after the other: each claims chunks as soon as it
// runs, so the early ones work while the rest start, and a single loop's crew starts no
// helper that would arrive after the work. Helpers that start helpers in turn (a tree, so
// that the caller starts one whatever their number) did worse there: a new thread is
// queued on its starter's processor (whose recent load the scheduler finds light) and
// runs only when its starter sleeps or its time slice ends, which a working starter's
// does not within the loop; started by the caller, whose processor is busy, new threads
// are placed on others. A helper runs on a stack of Utils/ThreadStacks.h, which the C
// library does not free page by page when the thread ends. The crew's own code on it
// neither allocates nor frees: a thread's first malloc or free reserves it a malloc
// arena (64 MiB of address space) that glibc keeps for the rest of the process. Chunks
// that allocate make their helper reserve one, so under a cap each helper is counted
// with one (run).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include <pthread.h>

namespace Zezira3 {
struct ThreadContext;
}

namespace Zezira3::Kernels {

class LoopCrew {
public:
    using Clock = std::chrono::steady_clock;
    // Runs chunk `chunk` of a loop (what it throws, the crew catches and run rethrows).
    using ChunkBody = void (*)(const void* context, std::uint64_t chunk);

    // A crew for loops one after another, or, with `one_loop`, for a single loop: its
    // helpers then end as soon as they find no chunk of it left to claim (a later loop
    // runs on the calling thread alone).
    explicit LoopCrew(bool one_loop = false);
    LoopCrew(const LoopCrew&) = delete;
    LoopCrew& operator=(const LoopCrew&) = delete;
    // Stops the helpers and joins them.
    ~LoopCrew();

    // Calls body(context, k) once for every chunk k in [0, chunks) (fewer than 2^32), on
    // the calling thread and up to `workers` - 1 helpers, and returns when every chunk has
    // run. The first exception a chunk throws is rethrown then (the other chunks still
    // run). When a helper cannot be started the others, or the caller alone, do its share;
    // under a cap of the address space or data, helpers are started only as far as the
    // room for their stacks and malloc arenas allows (Utils/MappingRoom.h,
    // threads_room_allows). One caller at a time. Throws std::bad_alloc, before any chunk
    // runs, where the calling thread has no context and none can be made
    // (Utils/ThreadContext.h).
    void run(std::uint64_t chunks, unsigned workers, ChunkBody body, const void* context);

    // The crew of the innermost LoopCrewScope of the calling thread, or null.
    static LoopCrew* current();
    // Whether the calling thread is running a chunk of some crew's loop (a loop started
    // there must run inline: its crew is busy with the enclosing loop).
    static bool in_chunk();

    // Helper threads this crew has running (for tests).
    std::size_t helpers() const { return m_helpers.size(); }

private:
    // Workers beyond this many share the segments of the first ones.
    static constexpr unsigned kMaxSegments = 64;
    static constexpr std::uint64_t kIndexMask = 0xFFFFFFFFu;

    // A loop's description, as a worker read it.
    struct Loop {
        std::uint32_t number;
        std::uint64_t chunks;
        unsigned segments;
        ChunkBody body;
        const void* context;
    };

    // Starts helpers up to `wanted` workers, one after another, to join `loop` (published
    // at `published`) and the loops after it, while one is worth starting.
    void start_helpers(unsigned wanted, const Loop& loop, Clock::time_point published);
    // The chunks of `loop` still there to claim.
    std::uint64_t unclaimed_chunks(const Loop& loop) const;
    // Whether another helper would find chunks of `loop` to claim: for a crew of many
    // loops while any is left (it serves the later loops too); for a single loop's crew
    // while more are left than the workers so far would finish before it ran.
    bool worth_a_helper(const Loop& loop, Clock::time_point published) const;
    // What a helper is started with: `done` is the last loop number before it was started;
    // with `prepare_runtime` (under a cap) it first makes what the C++ runtime keeps for
    // it, while the room found for it is there.
    struct HelperStart {
        LoopCrew* crew;
        unsigned id;
        std::uint32_t done;
        bool prepare_runtime;
    };
    // A helper thread's entry: installs the thread's context (a thread that cannot runs
    // no chunk) and runs help() with the start it is given.
    static void* helper_main(void* start);
    // Helper `id`'s loop, on the thread whose context is `context`.
    void help(unsigned id, std::uint32_t done, ThreadContext& context);
    // Claims and runs chunks of `loop` until none is left, its own segment's first, with
    // `worker`'s context marked as in a chunk meanwhile; then counts the ones it ran off
    // the unfinished chunks. Returns the time it took per chunk it ran (zero when it ran
    // none).
    std::chrono::nanoseconds claim_chunks(unsigned id, const Loop& loop, ThreadContext& worker);
    // Waits until the helpers have finished the chunks they claimed, spinning up to
    // `spin` first.
    void wait_for_claimed_chunks(std::chrono::nanoseconds spin);

    // Per segment: the loop number (high 32 bits) and the next chunk of the segment to
    // claim (low 32 bits). A claim succeeds only while the loop number is still the one
    // its claimer read the loop's description under; every segment word gets the new
    // number before a new description is written.
    struct alignas(64) Segment {
        std::atomic<std::uint64_t> next{0};
    };
    Segment m_segments[kMaxSegments];
    // Segments the last loop used (only the caller reads or writes it).
    unsigned m_used_segments = 0;

    // The loop's description, written before its number is published.
    alignas(64) std::atomic<std::uint64_t> m_chunks{0};
    std::atomic<unsigned> m_workers{0};
    std::atomic<unsigned> m_segment_count{0};
    std::atomic<ChunkBody> m_body{nullptr};
    std::atomic<const void*> m_context{nullptr};
    std::atomic<bool> m_stop{false};
    const bool m_one_loop;

    // The number of the last published loop, bumped once more for the stop; sleeping
    // helpers wait on it.
    alignas(64) std::atomic<std::uint32_t> m_loop{0};
    std::atomic<std::uint32_t> m_sleepers{0};

    // Chunks of the current loop not yet finished; the caller sleeps on it when a helper
    // that holds a chunk is slow.
    alignas(64) std::atomic<std::uint32_t> m_unfinished{0};
    std::atomic<bool> m_caller_asleep{false};

    std::mutex m_error_mutex;
    std::exception_ptr m_error;
    // A helper thread, its stack (Utils/ThreadStacks.h; null for one of the C library's)
    // and its start.
    struct Helper {
        pthread_t thread;
        void* stack;
        std::unique_ptr<HelperStart> start;
    };
    std::vector<Helper> m_helpers;
};

// A crew that is the calling thread's current one for the scope's lifetime (the outer
// one again afterwards). Throws std::bad_alloc where the calling thread has no context
// and none can be made (Utils/ThreadContext.h).
class LoopCrewScope {
public:
    LoopCrewScope();
    LoopCrewScope(const LoopCrewScope&) = delete;
    LoopCrewScope& operator=(const LoopCrewScope&) = delete;
    ~LoopCrewScope();

private:
    ThreadContext& m_context;
    LoopCrew* m_outer;
    LoopCrew m_crew;
};

}  // namespace Zezira3::Kernels
