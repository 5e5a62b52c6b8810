#include "Utils/LoopCrew.h"

#include "Utils/MappingRoom.h"
#include "Utils/SpinWait.h"
#include "Utils/ThreadContext.h"
#include "Utils/ThreadStacks.h"

#include <sched.h>

#include <algorithm>
#include <new>

namespace Zezira3::Kernels {
namespace {

using Clock = LoopCrew::Clock;
using std::chrono::microseconds;
using std::chrono::nanoseconds;

// The least a helper spins for the next loop before it sleeps: longer than the circuit
// walk between two gates, far shorter than a time slice.
constexpr microseconds kHelperSpin{100};
// The least the caller spins for chunks that helpers still hold before it sleeps.
constexpr microseconds kCallerSpin{50};
// A helper that holds a chunk when the caller runs out of chunks finishes it within
// this many of the caller's chunk times if it has a core; the tail of a loop that a
// helper leaves lasts as long.
constexpr int kTailChunks = 2;
// No spin is longer than this: a thread waiting longer has lost its core.
constexpr microseconds kLongestSpin{1000};
// How long after its start is asked a helper runs, about, on a quiet machine.
constexpr microseconds kHelperStartLatency{60};
// How long the destructor spins for a stopped helper to end, then yields between tries,
// before it sleeps.
constexpr microseconds kJoinSpinAlone{20};
constexpr microseconds kJoinSpin{200};

nanoseconds spin_budget(microseconds least, nanoseconds chunk_time) {
    return std::clamp<nanoseconds>(kTailChunks * chunk_time, least, kLongestSpin);
}

// First chunk of segment `s` of `segments` over `chunks` chunks.
std::uint64_t segment_begin(unsigned s, unsigned segments, std::uint64_t chunks) {
    return s * (chunks / segments) + std::min<std::uint64_t>(s, chunks % segments);
}


void join_helper(pthread_t thread) {
#ifdef __GLIBC__
    // A blocking join sleeps and is woken some while after the thread has ended; a helper
    // that has a core ends within microseconds of the stop. After a short spin the caller
    // yields between tries: a helper that the scheduler queued on the caller's processor,
    // and that has not run yet, then runs to its end there instead of waiting for the
    // join to sleep.
    const auto ended = [thread] { return pthread_tryjoin_np(thread, nullptr) == 0; };
    if (spin_until(ended, kJoinSpinAlone)) return;
    const auto start = Clock::now();
    do {
        sched_yield();
        if (ended()) return;
    } while (Clock::now() - start < kJoinSpin);
#endif
    pthread_join(thread, nullptr);
}

}  // namespace

LoopCrew* LoopCrew::current() {
    const ThreadContext* context = existing_thread_context();
    return context != nullptr ? context->crew : nullptr;
}

bool LoopCrew::in_chunk() {
    const ThreadContext* context = existing_thread_context();
    return context != nullptr && context->in_chunk;
}

LoopCrew::LoopCrew(bool one_loop) : m_one_loop(one_loop) {}

LoopCrewScope::LoopCrewScope() : m_context(thread_context()), m_outer(m_context.crew) { m_context.crew = &m_crew; }

LoopCrewScope::~LoopCrewScope() { m_context.crew = m_outer; }

LoopCrew::~LoopCrew() {
    m_stop.store(true);
    m_loop.fetch_add(1);
    if (m_sleepers.load() != 0) m_loop.notify_all();
    for (const Helper& helper : m_helpers) {
        join_helper(helper.thread);
        if (helper.stack != nullptr) return_thread_stack(helper.stack);
    }
}

void* LoopCrew::helper_main(void* start) {
    // Its start stays the crew's to free: a thread's first malloc or free gives it a malloc
    // arena of its own, which glibc keeps for the rest of the process.
    const HelperStart& own = *static_cast<const HelperStart*>(start);
    StartedThreadContext context;
    if (!context.installed()) return nullptr;  // its segment is claimed by the others
    context.context().in_chunk = true;
    if (own.prepare_runtime) prepare_runtime_thread_data();
    own.crew->help(own.id, own.done, context.context());
    return nullptr;
}

std::uint64_t LoopCrew::unclaimed_chunks(const Loop& loop) const {
    std::uint64_t unclaimed = 0;
    for (unsigned s = 0; s < loop.segments; ++s) {
        const std::uint64_t word = m_segments[s].next.load(std::memory_order_relaxed);
        const std::uint64_t end = segment_begin(s + 1, loop.segments, loop.chunks);
        if ((word >> 32) == loop.number && (word & kIndexMask) < end) unclaimed += end - (word & kIndexMask);
    }
    return unclaimed;
}

bool LoopCrew::worth_a_helper(const Loop& loop, Clock::time_point published) const {
    const std::uint64_t unclaimed = unclaimed_chunks(loop);
    if (unclaimed == 0) return false;
    if (!m_one_loop) return true;
    // At the pace of the helpers so far, would the chunks left be done before a new helper
    // ran? Then it would only cost its start, and its join. (Of the chunks claimed, one a
    // helper may still be running; the caller claims none before its helpers are started.)
    const std::uint64_t claimed = loop.chunks - unclaimed, running = m_helpers.size();
    if (claimed <= running) return true;
    return (Clock::now() - published) * unclaimed / (claimed - running) > kHelperStartLatency;
}

void LoopCrew::start_helpers(unsigned wanted, const Loop& loop, Clock::time_point published) {
    if (m_helpers.size() + 1 >= wanted) return;
    // Under a cap, only the helpers whose stacks and malloc arenas the room allows.
    const bool capped = mappings_capped();
    if (capped) {
        wanted = static_cast<unsigned>(1 + threads_room_allows(wanted - 1, kThreadStackBytes, m_helpers.size()));
        if (m_helpers.size() + 1 >= wanted) return;
    }
    try {
        m_helpers.reserve(wanted - 1);
    } catch (const std::bad_alloc&) {
        // The workers already there share the loops.
        return;
    }
    while (m_helpers.size() + 1 < wanted && worth_a_helper(loop, published)) {
        const auto id = static_cast<unsigned>(m_helpers.size() + 1);
        Helper helper{{}, nullptr, nullptr};
        helper.start.reset(new (std::nothrow) HelperStart{this, id, loop.number - 1, capped});
        if (helper.start == nullptr ||
            !start_thread_on_kept_stack(helper.thread, helper.stack, &LoopCrew::helper_main, helper.start.get())) {
            break;
        }
        m_helpers.push_back(std::move(helper));  // within the capacity reserved
    }
}

void LoopCrew::run(std::uint64_t chunks, unsigned workers, ChunkBody body, const void* context) {
    if (chunks == 0) return;
    // Made before anything is published: where it cannot be, nothing of the loop has run.
    ThreadContext& caller = thread_context();
    workers = std::max(workers, 1u);
    const auto segments = static_cast<unsigned>(std::min<std::uint64_t>({workers, chunks, kMaxSegments}));
    const std::uint32_t number = m_loop.load() + 1;
    const std::uint64_t numbered = static_cast<std::uint64_t>(number) << 32;
    // Renumbered before the description changes: a worker still busy with the previous
    // loop, or one that has read part of the new description under the old number, can
    // no longer claim. Nobody can claim under the new number before it is published.
    for (unsigned s = 0; s < std::max(segments, m_used_segments); ++s) {
        const std::uint64_t begin = s < segments ? segment_begin(s, segments, chunks) : kIndexMask;
        m_segments[s].next.store(numbered | begin, std::memory_order_release);
    }
    m_used_segments = segments;
    m_chunks.store(chunks, std::memory_order_release);
    m_workers.store(workers, std::memory_order_release);
    m_segment_count.store(segments, std::memory_order_release);
    m_body.store(body, std::memory_order_release);
    m_context.store(context, std::memory_order_release);
    m_unfinished.store(static_cast<std::uint32_t>(chunks), std::memory_order_relaxed);
    m_loop.store(number);
    if (m_sleepers.load() != 0) m_loop.notify_all();
    // Started after the loop is published: each helper claims chunks as soon as it runs,
    // while the caller starts the next.
    const Loop loop{number, chunks, segments, body, context};
    start_helpers(static_cast<unsigned>(std::min<std::uint64_t>(workers, chunks)), loop, Clock::now());

    const nanoseconds chunk_time = claim_chunks(0, loop, caller);
    wait_for_claimed_chunks(spin_budget(kCallerSpin, chunk_time));
    if (m_error) {
        std::exception_ptr error = std::move(m_error);
        m_error = nullptr;
        std::rethrow_exception(error);
    }
}

nanoseconds LoopCrew::claim_chunks(unsigned id, const Loop& loop, ThreadContext& worker) {
    const auto start = Clock::now();
    std::uint32_t ran = 0;
    const unsigned home = id % loop.segments;
    for (unsigned step = 0; step < loop.segments; ++step) {
        const unsigned s = (home + step) % loop.segments;
        const std::uint64_t end = segment_begin(s + 1, loop.segments, loop.chunks);
        std::atomic<std::uint64_t>& next = m_segments[s].next;
        std::uint64_t word = next.load(std::memory_order_acquire);
        while ((word >> 32) == loop.number && (word & kIndexMask) < end) {
            if (!next.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
                continue;
            }
            const bool was_in_chunk = worker.in_chunk;
            try {
                worker.in_chunk = true;
                loop.body(loop.context, word & kIndexMask);
                worker.in_chunk = was_in_chunk;
            } catch (...) {
                worker.in_chunk = was_in_chunk;
                std::lock_guard lock(m_error_mutex);
                if (!m_error) m_error = std::current_exception();
            }
            ++ran;
            word = next.load(std::memory_order_acquire);
        }
    }
    if (ran == 0) return nanoseconds{0};
    const nanoseconds per_chunk = (Clock::now() - start) / ran;
    if (m_unfinished.fetch_sub(ran) == ran && m_caller_asleep.load()) m_unfinished.notify_one();
    return per_chunk;
}

void LoopCrew::wait_for_claimed_chunks(nanoseconds spin) {
    const auto finished = [this] { return m_unfinished.load(std::memory_order_acquire) == 0; };
    if (spin_until(finished, spin)) return;
    m_caller_asleep.store(true);
    for (std::uint32_t left = m_unfinished.load(); left != 0; left = m_unfinished.load()) {
        m_unfinished.wait(left);
    }
    m_caller_asleep.store(false);
}

void LoopCrew::help(unsigned id, std::uint32_t done, ThreadContext& context) {
    std::uint32_t number = done;
    const auto loop_ready = [&] {
        number = m_loop.load();
        return number != done;
    };
    nanoseconds chunk_time{0};
    for (;;) {
        if (!spin_until(loop_ready, spin_budget(kHelperSpin, chunk_time))) {
            m_sleepers.fetch_add(1);
            while (!loop_ready()) m_loop.wait(done);
            m_sleepers.fetch_sub(1);
        }
        if (m_stop.load()) return;
        done = number;
        chunk_time = nanoseconds{0};
        // Read after the loop number: a description newer than it makes the claims fail.
        const Loop loop{number, m_chunks.load(std::memory_order_acquire),
                        m_segment_count.load(std::memory_order_acquire), m_body.load(std::memory_order_acquire),
                        m_context.load(std::memory_order_acquire)};
        if (id < m_workers.load(std::memory_order_acquire)) chunk_time = claim_chunks(id, loop, context);
        // No other loop comes: the helper ends while the caller finishes, and its join
        // then finds it ended.
        if (m_one_loop) return;
    }
}

}  // namespace Zezira3::Kernels
