/*
 * Tests how the pool grants slots and how the lease owns them: partial and zero grants, release on
 * destruction or reassignment, moves, and the clamp on release. Under concurrent use from many
 * threads, it checks that grants never exceed capacity and that every slot comes back.
 */
#include "Transpiler/Threads/WorkerSlotPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace Zezira3::TranspilerThreads {
namespace {

TEST(WorkerSlotPool, GrantsWhatIsFree) {
    WorkerSlotPool pool(8);
    {
        WorkerSlotLease first = pool.acquire(4);
        EXPECT_EQ(first.count(), 4u);
        WorkerSlotLease second = pool.acquire(6);
        EXPECT_EQ(second.count(), 4u);
        // A full pool grants 0 and does not fail.
        EXPECT_EQ(pool.acquire(1).count(), 0u);
        EXPECT_EQ(pool.in_use(), 8u);
        first = WorkerSlotLease();  // released
        EXPECT_EQ(pool.in_use(), 4u);
        // The temporary lease is destroyed at the end of the full expression, so in_use is back at
        // 4 on the next line.
        EXPECT_EQ(pool.acquire(10).count(), 4u);  // a temporary: released at once
        const WorkerSlotLease none = pool.acquire(0);
        EXPECT_EQ(none.count(), 0u);
        EXPECT_EQ(pool.in_use(), 4u);
    }
    EXPECT_EQ(pool.in_use(), 0u);
    // A capacity of 0 becomes 1.
    EXPECT_EQ(WorkerSlotPool(0).capacity(), 1u);
    EXPECT_EQ(&WorkerSlotPool::instance(), &WorkerSlotPool::instance());
    EXPECT_GE(WorkerSlotPool::instance().capacity(), 1u);
}

TEST(WorkerSlotPool, ReleaseClampsAndMovedFromLeasesReleaseNothing) {
    WorkerSlotPool pool(4);
    WorkerSlotLease two = pool.acquire(2);
    { WorkerSlotLease three(&pool, 3); }
    EXPECT_EQ(pool.in_use(), 0u);

    WorkerSlotLease held = pool.acquire(3);
    WorkerSlotLease moved(std::move(held));
    EXPECT_EQ(held.count(), 0u);
    EXPECT_EQ(held.pool(), nullptr);
    // Assigning into a moved-from lease releases nothing, so the 3 slots now held by `moved` still
    // count.
    held = WorkerSlotLease();
    EXPECT_EQ(pool.in_use(), 3u);
    WorkerSlotLease assigned;
    // `assigned` was empty, so nothing is released; the 3 slots pass to it.
    assigned = std::move(moved);
    EXPECT_EQ(pool.in_use(), 3u);
    assigned = WorkerSlotLease();
    EXPECT_EQ(pool.in_use(), 0u);
    { WorkerSlotLease empty; }
    EXPECT_EQ(pool.in_use(), 0u);
}

// Many threads taking and returning slots: the pool never grants more than it has, and
// every slot comes back.
TEST(WorkerSlotPool, StressNeverOvercommits) {
    WorkerSlotPool pool(5);
    std::atomic<std::uint64_t> held{0};
    std::atomic<bool> overcommitted{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(static_cast<unsigned>(t));
            for (int k = 0; k < 2000; ++k) {
                // Fixed seeds per thread give requests of 0 to 3 slots.
                WorkerSlotLease lease = pool.acquire(rng() % 4);
                // `held` sums the counts leased at this moment across threads; it is raised before
                // the check and lowered before the lease is destroyed, so it never exceeds the
                // pool's own count.
                if (held.fetch_add(lease.count()) + lease.count() > pool.capacity()) overcommitted = true;
                held.fetch_sub(lease.count());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(overcommitted.load());
    EXPECT_EQ(pool.in_use(), 0u);
}

}  // namespace
}  // namespace Zezira3::TranspilerThreads
