/*
 * Tests parallel_for and ParallelSection against private WorkerSlotPools of chosen capacity. They
 * check when the pool is asked and how many slots are held while tasks run, and that every granted
 * worker takes tasks and no thread outlives its section. They also check that concurrent and
 * nested sections stay within one budget, how failures and stop() end a run, and how chunk_bounds
 * clamps. Most tests finish by checking that the pool is empty again and that parallel_depth() is
 * back to 0.
 */
#include "Transpiler/Threads/ParallelFor.h"

#include "Transpiler/Routing/TimeLimit.test.h"
#include "Utils/ParallelLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace Zezira3::TranspilerThreads {
namespace {

// Default options with only the thread count set.
ResolvedExecutionOptions with_threads(std::uint64_t threads) {
    ResolvedExecutionOptions options;
    options.threads = threads;
    return options;
}

TEST(ParallelFor, NothingToDoOrNoRoomRunsSeriallyInOrder) {
    WorkerSlotPool pool(4);
    int calls = 0;
    // A zero count returns before any section is built, so the task never runs.
    parallel_for(0, with_threads(4), [&](std::size_t) { ++calls; }, pool);
    EXPECT_EQ(calls, 0);

    struct Setting {
        std::size_t count;
        std::uint64_t threads;
        std::uint64_t pool_capacity;
        std::uint64_t slots_taken_before;
        std::uint64_t in_use_during;
    };
    // In the third setting, wanted is min(5, 4) = 4, but only 1 slot is free, so the run is serial
    // and in_use reads 3 + 1 = 4. In the fourth, nothing is free, so in_use stays at the 4 already
    // taken.
    for (const Setting& s : {Setting{1, 4, 4, 0, 0},     // one task: the pool is not asked
                             Setting{5, 1, 4, 0, 0},     // one thread: not asked
                             Setting{5, 4, 4, 3, 4},     // one slot granted: kept until the end
                             Setting{5, 4, 4, 4, 4}}) {  // none granted
        // A fresh pool per setting, so no setting sees another's slots.
        WorkerSlotPool local(s.pool_capacity);
        // Pre-taken slots limit what the section can get; this lease is released at the end of
        // each iteration.
        WorkerSlotLease taken = local.acquire(s.slots_taken_before);
        std::vector<std::size_t> order;
        std::set<std::thread::id> threads;
        std::vector<std::uint64_t> in_use, depth;
        parallel_for(
            s.count, with_threads(s.threads),
            [&](std::size_t i) {
                order.push_back(i);
                threads.insert(std::this_thread::get_id());
                in_use.push_back(local.in_use());
                depth.push_back(parallel_depth());
            },
            local);
        std::vector<std::size_t> expected(s.count);
        for (std::size_t i = 0; i < s.count; ++i) expected[i] = i;
        EXPECT_EQ(order, expected);
        EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
        for (const std::uint64_t u : in_use) EXPECT_EQ(u, s.in_use_during);
        // The serial path still raises the depth through ParallelDepthScope.
        for (const std::uint64_t d : depth) EXPECT_EQ(d, 1u);
        EXPECT_EQ(parallel_depth(), 0u);
        // Only the pre-taken slots remain, so the section's own lease has been returned.
        EXPECT_EQ(local.in_use(), s.slots_taken_before);
    }
}

TEST(ParallelFor, SmallTasksAskForAWorkerPerGroupOfTasks) {
    struct Case {
        std::size_t count, tasks_per_worker;
        std::uint64_t threads, in_use_during;
    };
    // Traced: 40/16 gives 3; 33/16 gives 3; 32/16 and 17/16 give 2; 16/16 gives 1, which is
    // serial, so the pool is never asked (0). Two threads cap 3 at 2. A tasks_per_worker of 0 is
    // treated as 1, giving 5.
    for (const Case& c : {Case{40, 16, 8, 3}, Case{33, 16, 8, 3}, Case{32, 16, 8, 2}, Case{17, 16, 8, 2},
                          Case{16, 16, 8, 0}, Case{40, 16, 2, 2}, Case{5, 0, 8, 5}}) {
        WorkerSlotPool pool(8);
        std::atomic<int> wrong{0}, ran{0};
        parallel_for(
            c.count, with_threads(c.threads),
            [&](std::size_t) {
                ++ran;
                // Atomic counters, because these tasks run on several threads.
                if (pool.in_use() != c.in_use_during) ++wrong;
            },
            pool, c.tasks_per_worker);
        EXPECT_EQ(ran.load(), static_cast<int>(c.count));
        EXPECT_EQ(wrong.load(), 0) << c.count << " tasks, " << c.tasks_per_worker << " per worker";
        EXPECT_EQ(pool.in_use(), 0u);
    }
}

TEST(ParallelFor, TheGrantedWorkersShareTheTasks) {
    // Tasks 0 to 2 wait until three threads are inside: the calling thread and the two
    // other workers of a grant of 3 must all take part. Every index runs once, inside the
    // section's depth, with the library's loops on one thread; the caller's count comes
    // back.
    WorkerSlotPool pool(3);
    // Recorded so the end can check that the calling thread's loop limit was restored.
    const int loop_threads_before = Kernels::max_loop_threads();
    std::mutex mutex;
    std::condition_variable all_in;
    std::set<std::thread::id> arrived;
    std::map<std::size_t, std::thread::id> ran_on;
    std::atomic<int> single_threaded_loops{0};
    std::atomic<int> wrong_in_use{0};
    parallel_for(
        7, with_threads(8),
        [&](std::size_t i) {
            // Counts tasks that see the library's loops limited to one thread and a depth of
            // exactly 1, whether on the calling thread or on a helper.
            if (Kernels::max_loop_threads() == 1 && parallel_depth() == 1) ++single_threaded_loops;
            if (pool.in_use() != 3) ++wrong_in_use;
            std::unique_lock lock(mutex);
            ran_on[i] = std::this_thread::get_id();
            // Tasks 0 to 2 block until three distinct threads have arrived. A blocked thread
            // claims nothing more, so these three indices must run on three different threads.
            if (i < 3) {
                arrived.insert(std::this_thread::get_id());
                all_in.notify_all();
                // The wait releases the mutex, so the other arriving threads can record
                // themselves.
                all_in.wait(lock, [&] { return arrived.size() == 3; });
            }
        },
        pool);
    EXPECT_EQ(ran_on.size(), 7u);
    std::set<std::thread::id> threads;
    for (const auto& [i, id] : ran_on) threads.insert(id);
    // A grant of 3 means the calling thread plus two helpers.
    EXPECT_EQ(threads.size(), 3u);
    EXPECT_TRUE(threads.count(std::this_thread::get_id()));
    EXPECT_EQ(single_threaded_loops.load(), 7);
    EXPECT_EQ(wrong_in_use.load(), 0);
    EXPECT_EQ(pool.in_use(), 0u);
    EXPECT_EQ(parallel_depth(), 0u);
    // WorkerScope restored the calling thread's loops_alone setting.
    EXPECT_EQ(Kernels::max_loop_threads(), loop_threads_before);
}

TEST(ParallelFor, NoWorkerThreadOutlivesItsSection) {
    WorkerSlotPool pool(4);
    for (int k = 0; k < 20; ++k) {
        std::atomic<std::size_t> sum{0};
        parallel_for(1000, with_threads(4), [&](std::size_t i) { sum += i; }, pool);
        // The sum 0 + ... + 999 is 499500, so each index ran exactly once.
        EXPECT_EQ(sum.load(), 999u * 1000u / 2u);
        // Helpers are joined before run returns, so none is still counted as running.
        EXPECT_EQ(WorkerThreads::instance().running(), 0u);
    }
}

TEST(ParallelFor, ConcurrentSectionsShareOneBudget) {
    // Sections on several threads at once, nested loops inside: every task runs once, the
    // pool never lends more than it has and ends empty. (Also the workload to run under
    // ThreadSanitizer.)
    WorkerSlotPool pool(3);
    std::atomic<std::uint64_t> over_budget{0};
    std::vector<std::thread> callers;
    std::vector<std::uint64_t> sums(4, 0);
    for (std::size_t c = 0; c < sums.size(); ++c) {
        callers.emplace_back([&, c] {
            for (int round = 0; round < 50; ++round) {
                // Each task writes only its own index's slot.
                std::vector<std::uint64_t> slots(64, 0);
                parallel_for(
                    slots.size(), with_threads(3),
                    [&](std::size_t i) {
                        // Checked from inside the tasks, while slots are actually held.
                        if (pool.in_use() > pool.capacity()) ++over_budget;
                        std::uint64_t inner = 0;
                        // Nested at depth 1 or more, so this runs serially and adds 0 + 1 + 2 + 3
                        // = 6.
                        parallel_for(4, with_threads(3), [&](std::size_t j) { inner += j; }, pool);
                        slots[i] = i + inner;
                    },
                    pool);
                for (const std::uint64_t v : slots) sums[c] += v;
            }
        });
    }
    for (std::thread& t : callers) t.join();
    // Per caller: 50 rounds of (0 + ... + 63 = 2016) plus 64 × 6 = 384.
    for (const std::uint64_t sum : sums) EXPECT_EQ(sum, 50u * (63u * 64u / 2u + 64u * 6u));
    EXPECT_EQ(over_budget.load(), 0u);
    EXPECT_EQ(pool.in_use(), 0u);
}

TEST(ParallelFor, TheLowestFailingTaskIsRethrownAfterAllRan) {
    WorkerSlotPool pool(3);
    std::atomic<int> ran{0};
    try {
        parallel_for(
            8, with_threads(3),
            [&](std::size_t i) {
                ++ran;
                // Two tasks fail. Index 2 is lower, so its exception is the one rethrown,
                // whichever failed first in time.
                if (i == 5) throw std::invalid_argument("task 5");
                if (i == 2) throw std::runtime_error("task 2");
            },
            pool);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "task 2");
    }
    // In parallel, failures do not stop the other tasks: all 8 ran.
    EXPECT_EQ(ran.load(), 8);
    EXPECT_EQ(pool.in_use(), 0u);

    // Serially a failure ends the loop at once.
    std::vector<std::size_t> serial;
    // With one thread the section is serial, so the first failure ends the loop after index 2.
    EXPECT_THROW(parallel_for(
                     8, with_threads(1),
                     [&](std::size_t i) {
                         serial.push_back(i);
                         if (i == 2) throw std::runtime_error("task 2");
                     },
                     pool),
                 std::runtime_error);
    EXPECT_EQ(serial, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(parallel_depth(), 0u);
}

TEST(ParallelFor, AStoppedSectionStartsNoFurtherTask) {
    // 10^12 tasks, task 50 stops the section: it returns at once instead of walking
    // through the rest. Indices are claimed in order and a claimed index always runs, so
    // the tasks that ran are 0 .. K - 1 for some K past 50; task 7's failure still arrives.
    constexpr std::size_t kCount = 1'000'000'000'000;
    for (const std::uint64_t capacity : {1u, 2u, 4u}) {
        WorkerSlotPool pool(capacity);
        std::mutex mutex;
        std::set<std::size_t> ran;
        // The string returned is the message of the caught exception, or a marker if none was
        // thrown.
        const std::string error = test_support::run_within(std::chrono::seconds(60), "a stopped section", [&] {
            ParallelSection section(kCount, with_threads(4), pool);
            try {
                section.run([&](std::size_t i, std::size_t) {
                    {
                        std::lock_guard lock(mutex);
                        ran.insert(i);
                    }
                    // Index 50 stops the section. Indices already claimed still run, so a few past
                    // 50 may run too.
                    if (i == 50) section.stop();
                    // Index 7's failure is recorded and rethrown after the workers end, even
                    // though the stop came later.
                    if (i == 7) throw std::runtime_error("task 7");
                });
            } catch (const std::runtime_error& e) {
                return std::string(e.what());
            }
            return std::string("no exception");
        });
        EXPECT_EQ(error, "task 7");
        ASSERT_FALSE(ran.empty());
        EXPECT_EQ(*ran.begin(), 0u);
        // The largest index equals the count minus one only if the indices that ran are contiguous
        // from 0.
        EXPECT_EQ(*ran.rbegin(), ran.size() - 1) << "grant " << capacity;
        // A pool of capacity 1 grants at most one slot, so the run is serial, and the throw at 7
        // comes before index 50's stop.
        if (capacity == 1) {
            // Serially the failure of task 7 already ended the run.
            EXPECT_EQ(ran.size(), 8u);
        } else {
            EXPECT_GT(ran.size(), 50u);
            // The stop is checked before every claim, so only a small number of indices past 50
            // run.
            EXPECT_LT(ran.size(), 100'000u);
        }
        EXPECT_EQ(pool.in_use(), 0u);
        EXPECT_EQ(parallel_depth(), 0u);
    }
    // Serially, a stop ends the run after the task that called it.
    WorkerSlotPool pool(1);
    std::vector<std::size_t> order;
    ParallelSection section(kCount, with_threads(1), pool);
    // The serial loop checks the stop after each task, so index 3 is the last to run.
    section.run([&](std::size_t i, std::size_t) {
        order.push_back(i);
        if (i == 3) section.stop();
    });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(ParallelFor, NestedLoopsRunSeriallyAndTakeNoSlots) {
    WorkerSlotPool pool(4);
    std::atomic<int> nested_on_own_thread{0};
    std::atomic<int> nested_slots_seen_wrong{0};
    parallel_for(
        2, with_threads(4),
        [&](std::size_t) {
            const auto outer = std::this_thread::get_id();
            // The inner sections start at depth 1 and run serially on the outer task's thread: 2
            // outer tasks × 3 inner = 6.
            parallel_for(
                3, with_threads(4),
                [&](std::size_t) {
                    if (std::this_thread::get_id() == outer && parallel_depth() == 2) ++nested_on_own_thread;
                    // The outer section holds min(2, 4) = 2 slots; the inner ones take none.
                    if (pool.in_use() != 2) ++nested_slots_seen_wrong;
                },
                pool);
        },
        pool);
    EXPECT_EQ(nested_on_own_thread.load(), 6);
    EXPECT_EQ(nested_slots_seen_wrong.load(), 0);
    EXPECT_EQ(pool.in_use(), 0u);
}

TEST(ParallelFor, ChunkBoundsStayWithinTheItems) {
    struct Case {
        std::size_t chunk, chunks, items, begin, end;
    };
    // Traced: 3 items in 10 chunks have size 1, so chunk 0 is [0,1) and chunks 5 and 9 are clamped
    // to [3,3). For 0 items, size 0 gives [0,0). Chunk 3 of 4 over 7 items has size 2, so it
    // begins at 6 and, as the last chunk, ends at 7.
    for (const Case& c : {Case{0, 3, 10, 0, 4}, Case{1, 3, 10, 4, 8}, Case{2, 3, 10, 8, 10},
                          Case{0, 10, 3, 0, 1}, Case{2, 10, 3, 2, 3}, Case{5, 10, 3, 3, 3},
                          Case{9, 10, 3, 3, 3}, Case{0, 1, 0, 0, 0}, Case{3, 4, 7, 6, 7}}) {
        const ChunkBounds bounds = chunk_bounds(c.chunk, c.chunks, c.items);
        EXPECT_EQ(bounds.begin, c.begin) << c.chunk << "/" << c.chunks << " of " << c.items;
        EXPECT_EQ(bounds.end, c.end) << c.chunk << "/" << c.chunks << " of " << c.items;
    }
}

}  // namespace
}  // namespace Zezira3::TranspilerThreads
