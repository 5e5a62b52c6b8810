#include "Utils/LoopCrew.h"
#include "Utils/ParallelLoop.h"
#include "Utils/ChildProcess.test.h"
#include "Utils/ProcessThreads.test.h"
#include "Utils/ThreadContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Zezira3::Kernels {
namespace {

using Testing::process_threads;
using Testing::process_threads_settled_to;

// Runs a loop of `chunks` chunks on `workers` workers of `crew`, each chunk adding one to
// its own counter.
std::vector<int> run_counting(LoopCrew& crew, std::uint64_t chunks, unsigned workers) {
    std::vector<std::atomic<int>> runs(chunks);
    const auto body = [](const void* context, std::uint64_t k) {
        (*static_cast<std::vector<std::atomic<int>>*>(const_cast<void*>(context)))[k].fetch_add(1);
    };
    crew.run(chunks, workers, body, &runs);
    std::vector<int> counts;
    for (const auto& r : runs) counts.push_back(r.load());
    return counts;
}

TEST(LoopCrew, EveryChunkOfEveryLoopRunsExactlyOnce) {
    LoopCrew crew;
    // Many loops back to back, so that helpers meet loops published while they are still
    // finishing or waiting; more workers than chunks, and one worker alone.
    for (int round = 0; round < 2000; ++round) {
        const std::uint64_t chunks = 1 + static_cast<std::uint64_t>(round % 37);
        const unsigned workers = 1 + static_cast<unsigned>(round % 5);
        const std::vector<int> counts = run_counting(crew, chunks, workers);
        ASSERT_EQ(counts, std::vector<int>(chunks, 1)) << "round " << round;
    }
    EXPECT_LE(crew.helpers(), 4u);
}

TEST(LoopCrew, WorkersBeyondTheSegmentsShareThem) {
    // Past the most segments a loop is cut into, helpers start in the segments of the
    // first workers; loops of fewer chunks than workers leave most helpers without one.
    LoopCrew crew;
    for (int round = 0; round < 50; ++round) {
        for (const std::uint64_t chunks : {std::uint64_t{200}, std::uint64_t{3}, std::uint64_t{64}}) {
            ASSERT_EQ(run_counting(crew, chunks, 70), std::vector<int>(chunks, 1))
                << "round " << round << ", " << chunks << " chunks";
        }
    }
}

TEST(LoopCrew, AChunkFailureArrivesAfterTheOtherChunksAndTheCrewGoesOn) {
    for (const bool one_loop : {false, true}) {
        LoopCrew crew(one_loop);
        for (const unsigned workers : {1u, 4u}) {
            std::vector<std::atomic<int>> runs(64);
            struct Context {
                std::vector<std::atomic<int>>* runs;
            } context{&runs};
            const auto body = [](const void* c, std::uint64_t k) {
                (*static_cast<const Context*>(c)->runs)[k].fetch_add(1);
                if (k == 5 || k == 40) throw std::runtime_error("chunk " + std::to_string(k));
            };
            EXPECT_THROW(crew.run(64, workers, body, &context), std::runtime_error);
            for (std::size_t k = 0; k < runs.size(); ++k) EXPECT_EQ(runs[k].load(), 1) << k;
            EXPECT_EQ(run_counting(crew, 16, workers), std::vector<int>(16, 1));
        }
    }
}

TEST(LoopCrew, NoThreadOutlivesItsCrew) {
    const std::size_t before = process_threads();
    {
        const LoopCrewScope scope;
        ASSERT_NE(LoopCrew::current(), nullptr);
        std::vector<std::uint64_t> seen(1 << 16, 0);
        for (int gate = 0; gate < 50; ++gate) {
            parallel_for(seen.size(), 4, [p = seen.data()](std::uint64_t i) { ++p[i]; });
        }
        EXPECT_EQ(seen, std::vector<std::uint64_t>(seen.size(), 50));
        EXPECT_EQ(LoopCrew::current()->helpers(), 3u);
    }
    EXPECT_EQ(LoopCrew::current(), nullptr);
    // A loop outside any scope brings a crew of its own and ends it.
    std::vector<std::uint64_t> once(1 << 12, 0);
    parallel_for(once.size(), 3, [p = once.data()](std::uint64_t i) { p[i] = i; });
    std::vector<std::uint64_t> expected(once.size());
    std::iota(expected.begin(), expected.end(), std::uint64_t{0});
    EXPECT_EQ(once, expected);
    EXPECT_EQ(process_threads(), before);
}

// Each chunk waits until `workers` threads have entered chunks of the loop (or ten
// seconds have passed) and counts the distinct threads it saw.
struct Rendezvous {
    explicit Rendezvous(unsigned workers) : workers(workers) {}
    void arrive() {
        std::unique_lock lock(mutex);
        threads.insert(std::this_thread::get_id());
        if (threads.size() >= workers) all_there.notify_all();
        all_there.wait_for(lock, std::chrono::seconds(10), [&] { return threads.size() >= workers; });
    }
    const unsigned workers;
    std::mutex mutex;
    std::condition_variable all_there;
    std::set<std::thread::id> threads;
};

TEST(LoopCrew, EveryHelperTakesPartAndAllAreJoinedWhenTheCrewEnds) {
    // Helpers start after the loop is published, one by one, while chunks are left to
    // claim: here none is finished before all the workers are in one.
    const std::size_t before = process_threads();
    for (const bool one_loop : {false, true}) {
        for (const unsigned workers : {2u, 5u, 8u}) {
            std::size_t during = 0;
            {
                LoopCrew crew(one_loop);
                Rendezvous rendezvous(workers);
                const auto body = [](const void* context, std::uint64_t) {
                    static_cast<Rendezvous*>(const_cast<void*>(context))->arrive();
                };
                crew.run(2 * workers, workers, body, &rendezvous);
                EXPECT_EQ(rendezvous.threads.size(), workers) << workers << (one_loop ? ", one loop" : "");
                EXPECT_EQ(crew.helpers(), workers - 1);
                // Helpers of a crew for one loop end with it, before the crew does.
                during = one_loop ? process_threads_settled_to(before) : process_threads();
                // Another loop runs every chunk once (on the calling thread alone after
                // a single loop's crew).
                EXPECT_EQ(run_counting(crew, 3 * workers, workers), std::vector<int>(3 * workers, 1));
            }
            EXPECT_EQ(during, one_loop ? before : before + workers - 1);
            EXPECT_EQ(process_threads_settled_to(before), before) << workers << (one_loop ? ", one loop" : "");
        }
    }
}

TEST(LoopCrew, ALoopStartedInsideAChunkRunsInline) {
    const LoopCrewScope scope;
    std::vector<std::vector<int>> rows(16, std::vector<int>(4096, 0));
    parallel_chunks(rows.size(), 4, [&](std::uint64_t begin, std::uint64_t end) {
        for (std::uint64_t r = begin; r < end; ++r) {
            parallel_for(rows[r].size(), 4, [p = rows[r].data()](std::uint64_t i) { ++p[i]; });
        }
    });
    for (const std::vector<int>& row : rows) EXPECT_EQ(row, std::vector<int>(row.size(), 1));
}

TEST(LoopCrew, ScopesNestAndRestoreTheOuterCrew) {
    const LoopCrewScope outer;
    LoopCrew* const outer_crew = LoopCrew::current();
    {
        const LoopCrewScope inner;
        EXPECT_NE(LoopCrew::current(), outer_crew);
    }
    EXPECT_EQ(LoopCrew::current(), outer_crew);
}

// Under a cap of the address space, a helper is started only where its stack and the
// malloc arena it keeps take at most a fifth of the room the crew found, over all its
// loops (seven helpers kept 448 MiB of arenas whatever the room); the caller runs the
// rest.
TEST(LoopCrew, UnderACapOnlyTheHelpersTheRoomAllowsStart) {
    const struct {
        std::size_t room_mib, most_helpers;
    } cases[] = {{200, 0}, {800, 2}};
    for (const auto& c : cases) {
        Testing::in_child([&c] {
            if (!Testing::cap_memory(c.room_mib << 20)) return false;
            LoopCrew crew;
            bool every_chunk_once = true;
            for (int loop = 0; loop < 4; ++loop) {
                // Each helper's first allocation reserves its arena.
                every_chunk_once = every_chunk_once && run_counting(crew, 4096, 8) == std::vector<int>(4096, 1);
                const auto body = [](const void*, std::uint64_t) { delete new char[64]; };
                crew.run(64, 8, body, nullptr);
            }
            return crew.helpers() <= c.most_helpers && every_chunk_once;
        });
    }
}

// A thread's context is its own: a thread the library starts installs one on its stack
// before any work, and any other thread gets one at its first need.
TEST(LoopCrew, EachThreadHasAContextOfItsOwn) {
    ThreadContext& mine = thread_context();
    EXPECT_EQ(&thread_context(), &mine);
    std::thread([&mine] {
        EXPECT_EQ(existing_thread_context(), nullptr);
        {
            StartedThreadContext started;
            ASSERT_TRUE(started.installed());
            EXPECT_EQ(existing_thread_context(), &started.context());
        }
        EXPECT_EQ(existing_thread_context(), nullptr);
        EXPECT_NE(&thread_context(), &mine);
    }).join();
}

TEST(ParallelLoop, ChunksCoverTheLoopAndSumsAddInChunkOrder) {
    // Every split of a loop covers it once, in order, with no empty chunk when there are
    // fewer chunks than iterations.
    for (const std::uint64_t iterations : {1ull, 2ull, 7ull, 513ull, 4096ull, 100003ull}) {
        for (const int threads : {2, 3, 8}) {
            const std::uint64_t chunks = chunk_count(iterations, threads);
            std::uint64_t next = 0;
            for (std::uint64_t k = 0; k < chunks; ++k) {
                const ChunkRange range = chunk_range(k, chunks, iterations);
                ASSERT_EQ(range.begin, next);
                ASSERT_LT(range.begin, range.end);
                next = range.end;
            }
            EXPECT_EQ(next, iterations);
        }
    }
    // Terms whose sum depends on the order of addition: the parallel sum equals the sum of
    // the chunks' partial sums taken in chunk order, on any number of threads and every
    // time (the chunks depend on the iterations alone).
    std::vector<double> terms(1 << 15);
    for (std::size_t i = 0; i < terms.size(); ++i) terms[i] = 1.0 / static_cast<double>(i + 1) * ((i % 7) ? 1e-8 : 1e8);
    const auto term = [&](std::uint64_t begin, std::uint64_t end) {
        double s = 0;
        for (std::uint64_t i = begin; i < end; ++i) s += terms[i];
        return s;
    };
    const auto in_chunk_order = [&](std::uint64_t chunks) {
        double sum = 0;
        for (std::uint64_t k = 0; k < chunks; ++k) {
            const ChunkRange range = chunk_range(k, chunks, terms.size());
            sum += term(range.begin, range.end);
        }
        return sum;
    };
    const double expected = in_chunk_order(terms.size() / kMinChunkIterations);
    for (const int threads : {1, 2, 3, 4, 8}) {
        for (int repeat = 0; repeat < 5; ++repeat) EXPECT_EQ(parallel_sum(terms.size(), threads, term), expected) << threads;
    }
    // Chunks of one iteration at least, no more than kSumChunks of them; a value of
    // several sums.
    struct Sums {
        double sum = 0;
        std::uint64_t terms = 0;
        Sums& operator+=(const Sums& other) {
            sum += other.sum;
            terms += other.terms;
            return *this;
        }
    };
    const auto sums = [&](std::uint64_t begin, std::uint64_t end) { return Sums{term(begin, end), end - begin}; };
    for (const int threads : {1, 3}) {
        const Sums total = parallel_sum(terms.size(), threads, sums, 1);
        EXPECT_EQ(total.sum, in_chunk_order(kSumChunks)) << threads;
        EXPECT_EQ(total.terms, terms.size()) << threads;
        EXPECT_EQ(parallel_sum(std::uint64_t{5}, threads, sums, 1).terms, 5u);
        EXPECT_EQ(parallel_sum(std::uint64_t{0}, threads, sums).terms, 0u);
    }
}

}  // namespace
}  // namespace Zezira3::Kernels
