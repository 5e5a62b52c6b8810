#include "Transpiler/Threads/WorkerThreads.h"

#include "Utils/ChildProcess.test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Zezira3::TranspilerThreads {
namespace {

// Worker 0 waits until `expected` workers have arrived, so every offer is taken up.
struct Meeting {
    std::size_t expected;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::size_t> workers;
    std::set<std::thread::id> threads;
    bool worker_zero_on_caller = false;
    std::thread::id caller = std::this_thread::get_id();
    bool throw_in_zero = false;

    static void body(void* context, std::size_t worker) {
        auto& m = *static_cast<Meeting*>(context);
        std::unique_lock lock(m.mutex);
        m.workers.push_back(worker);
        m.threads.insert(std::this_thread::get_id());
        m.changed.notify_all();
        if (worker != 0) return;
        m.worker_zero_on_caller = std::this_thread::get_id() == m.caller;
        m.changed.wait(lock, [&m] { return m.workers.size() == m.expected; });
        if (m.throw_in_zero) throw std::runtime_error("worker 0");
    }
};

TEST(WorkerThreads, WorkerZeroRunsOnTheCallerAndTheOthersOnThreadsOfTheirOwn) {
    WorkerThreads threads;
    for (const std::size_t workers : {1u, 3u, 3u, 5u}) {
        Meeting meeting;
        meeting.expected = workers;
        threads.run(workers, &Meeting::body, &meeting);
        std::multiset<std::size_t> seen(meeting.workers.begin(), meeting.workers.end());
        std::multiset<std::size_t> expected;
        for (std::size_t w = 0; w < workers; ++w) expected.insert(w);
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(meeting.threads.size(), workers);
        EXPECT_TRUE(meeting.worker_zero_on_caller);
    }
    // No thread outlives its section.
    EXPECT_EQ(threads.running(), 0u);
}

TEST(WorkerThreads, FailureOfWorkerZeroArrivesAfterTheOthersEnded) {
    WorkerThreads threads;
    Meeting meeting;
    meeting.expected = 3;
    meeting.throw_in_zero = true;
    EXPECT_THROW(threads.run(3, &Meeting::body, &meeting), std::runtime_error);
    EXPECT_EQ(meeting.workers.size(), 3u);
    EXPECT_EQ(threads.running(), 0u);
}

// Where threads cannot start (here a capped address space, whose room holds no thread's
// stack but those the C library kept from threads that ended), the calling thread and the
// threads that started take every task.
TEST(WorkerThreads, ThreadsThatCannotStartLeaveTheirShareToTheOthers) {
    struct Tasks {
        std::atomic<std::size_t> next{0}, done{0};
        static void body(void* context, std::size_t) {
            auto& tasks = *static_cast<Tasks*>(context);
            while (tasks.next.fetch_add(1) < 1000) ++tasks.done;
        }
    };
    Testing::in_child([] {
        if (!Testing::cap_memory(std::size_t{4} << 20)) return false;
        WorkerThreads threads;
        Tasks tasks;
        threads.run(64, &Tasks::body, &tasks);
        return tasks.done == 1000 && threads.running() == 0;
    });
}

}  // namespace
}  // namespace Zezira3::TranspilerThreads
