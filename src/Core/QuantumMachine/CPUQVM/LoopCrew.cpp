#include "Core/QuantumMachine/CPUQVM/LoopCrew.h"

#include <algorithm>
#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Zezira3::Kernels {
namespace {

thread_local LoopCrew* t_current = nullptr;
// Set while the thread runs a chunk: a loop started from inside one runs inline.
thread_local bool t_in_chunk = false;

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// How long a helper spins for the next loop before it sleeps: longer than the circuit
// walk between two gates, far shorter than a time slice.
constexpr std::chrono::microseconds kHelperSpin{100};
// How long the caller spins for chunks that helpers still hold before it sleeps: a helper
// that takes longer has lost its processor, and a spinning caller would only keep its
// own from whatever runs the helper's share of the machine.
constexpr std::chrono::microseconds kCallerSpin{50};

// Spins until done() holds or `budget` has passed; true when done() holds.
template <typename Done>
bool spin_until(const Done& done, std::chrono::microseconds budget) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done()) return true;
            cpu_relax();
        }
        if (std::chrono::steady_clock::now() - start >= budget) return done();
    }
}

}  // namespace

LoopCrew* LoopCrew::current() { return t_current; }

bool LoopCrew::in_chunk() { return t_in_chunk; }

LoopCrewScope::LoopCrewScope() : m_outer(t_current) { t_current = &m_crew; }

LoopCrewScope::~LoopCrewScope() { t_current = m_outer; }

LoopCrew::~LoopCrew() {
    m_stop.store(true);
    m_wake.fetch_add(1);
    m_wake.notify_all();
    for (std::thread& thread : m_threads) thread.join();
}

void LoopCrew::start_helpers(unsigned wanted) {
    // Started before the next loop is published, so they take part in it.
    const auto epoch = static_cast<std::uint32_t>(m_claim.load() >> 32);
    while (m_threads.size() + 1 < wanted) {
        const auto id = static_cast<unsigned>(m_threads.size() + 1);
        try {
            m_threads.emplace_back([this, id, epoch] { help(id, epoch); });
        } catch (...) {
            return;  // the workers already there share the loop
        }
    }
}

void LoopCrew::run(std::uint64_t chunks, unsigned workers, ChunkBody body, const void* context) {
    if (chunks == 0) return;
    start_helpers(static_cast<unsigned>(std::min<std::uint64_t>(workers, chunks)));
    const auto epoch = static_cast<std::uint32_t>((m_claim.load() >> 32) + 1);
    const std::uint64_t numbered = static_cast<std::uint64_t>(epoch) << 32;
    // Locked first: a helper that read the previous loop's description can no longer
    // claim, and one that reads the new description before it is complete cannot either.
    m_claim.store(numbered | kLocked);
    m_chunks.store(chunks, std::memory_order_release);
    m_workers.store(workers, std::memory_order_release);
    m_body.store(body, std::memory_order_release);
    m_context.store(context, std::memory_order_release);
    m_unfinished.store(static_cast<std::uint32_t>(chunks), std::memory_order_relaxed);
    m_claim.store(numbered);
    m_wake.fetch_add(1);
    if (m_sleepers.load() != 0) m_wake.notify_all();

    claim_chunks(epoch, chunks, body, context);
    wait_for_claimed_chunks();
    if (m_error) {
        std::exception_ptr error = std::move(m_error);
        m_error = nullptr;
        std::rethrow_exception(error);
    }
}

void LoopCrew::claim_chunks(std::uint32_t epoch, std::uint64_t chunks, ChunkBody body, const void* context) {
    std::uint64_t word = m_claim.load(std::memory_order_acquire);
    while ((word >> 32) == epoch && (word & kLocked) < chunks) {
        if (!m_claim.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
            continue;
        }
        try {
            t_in_chunk = true;
            body(context, word & kLocked);
            t_in_chunk = false;
        } catch (...) {
            t_in_chunk = false;
            std::lock_guard lock(m_error_mutex);
            if (!m_error) m_error = std::current_exception();
        }
        if (m_unfinished.fetch_sub(1, std::memory_order_acq_rel) == 1 && m_caller_asleep.load()) {
            m_unfinished.notify_one();
        }
        word = m_claim.load(std::memory_order_acquire);
    }
}

void LoopCrew::wait_for_claimed_chunks() {
    const auto finished = [this] { return m_unfinished.load(std::memory_order_acquire) == 0; };
    if (spin_until(finished, kCallerSpin)) return;
    m_caller_asleep.store(true);
    for (std::uint32_t left = m_unfinished.load(); left != 0; left = m_unfinished.load()) {
        m_unfinished.wait(left);
    }
    m_caller_asleep.store(false);
}

void LoopCrew::help(unsigned id, std::uint32_t done_epoch) {
    const auto loop_ready = [&] {
        const std::uint64_t word = m_claim.load(std::memory_order_acquire);
        return m_stop.load(std::memory_order_relaxed) ||
               (static_cast<std::uint32_t>(word >> 32) != done_epoch && (word & kLocked) != kLocked);
    };
    for (;;) {
        if (!spin_until(loop_ready, kHelperSpin)) {
            m_sleepers.fetch_add(1);
            for (;;) {
                const std::uint32_t seen = m_wake.load();
                if (loop_ready()) break;
                m_wake.wait(seen);
            }
            m_sleepers.fetch_sub(1);
        }
        if (m_stop.load()) return;
        const std::uint64_t word = m_claim.load(std::memory_order_acquire);
        const auto epoch = static_cast<std::uint32_t>(word >> 32);
        done_epoch = epoch;
        // Read after the loop number: a description newer than it makes the claims fail.
        if (id >= m_workers.load(std::memory_order_acquire)) continue;
        claim_chunks(epoch, m_chunks.load(std::memory_order_acquire), m_body.load(std::memory_order_acquire),
                     m_context.load(std::memory_order_acquire));
    }
}

}  // namespace Zezira3::Kernels
