#include "Utils/BlasJobTeam.h"

#include "Utils/ProcessThreads.test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

namespace Zezira3 {
namespace {

// The jobs of a step, as OpenBLAS's are: each waits until every job of its step has
// started, so a step whose jobs do not all run at once never ends. Where `slow`, the jobs
// but the caller's take longer than the team spins, so that the caller sleeps.
struct Step {
    std::atomic<int> arrived{0};
    int jobs = 0;
    bool slow = false;
    std::vector<std::atomic<int>>* runs = nullptr;
};

void waiting_job(void* context, int k) {
    Step& step = *static_cast<Step*>(context);
    step.arrived.fetch_add(1);
    // Yielding: on a machine with fewer processors than jobs the others still run.
    while (step.arrived.load() < step.jobs) std::this_thread::yield();
    if (step.slow && k != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    (*step.runs)[static_cast<std::size_t>(k)].fetch_add(1);
}

// Steps of every size up to the team's, one after another as a decomposition makes them:
// back to back, after pauses long enough for the helpers to sleep, and steps long enough
// for the caller to sleep. Every job runs once, all of a step's at once, and the helpers
// end with the team.
TEST(BlasJobTeam, RunsEveryJobOfAStepAtOnceAndOnce) {
    const std::size_t before = Testing::process_threads();
    {
        BlasJobTeam team(4);
        ASSERT_EQ(team.size(), 4);
        std::vector<std::atomic<int>> runs(4);
        int expected[4] = {};
        for (int s = 0; s < 2000; ++s) {
            Step step;
            step.jobs = 1 + (s * 7) % 4;
            step.slow = s % 500 == 250;
            step.runs = &runs;
            if (s % 500 == 499) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            team.run(step.jobs, waiting_job, &step);
            for (int k = 0; k < step.jobs; ++k) ++expected[k];
        }
        for (int k = 0; k < 4; ++k) EXPECT_EQ(runs[static_cast<std::size_t>(k)].load(), expected[k]) << "job " << k;
    }
    EXPECT_EQ(Testing::process_threads_settled_to(before), before);
}

// OpenBLAS's callback runs a step on the scope's team, and from a thread other than the
// scope's, or without a scope, on a team of its own.
TEST(BlasJobTeam, TheCallbackRunsAStepsJobsAtOnce) {
    std::vector<std::atomic<int>> runs(3);
    Step step;
    step.jobs = 3;
    step.runs = &runs;
    struct Job {
        Step* step;
    };
    Job data[3] = {{&step}, {&step}, {&step}};
    const auto dojob = [](int k, void* job, int argument) {
        EXPECT_EQ(argument, 17);
        waiting_job(static_cast<Job*>(job)->step, k);
    };
    run_blas_jobs(1, dojob, 3, sizeof(Job), data, 17);
    {
        BlasJobTeam team(3);
        const BlasJobTeamScope scope(team);
        step.arrived = 0;
        run_blas_jobs(1, dojob, 3, sizeof(Job), data, 17);
        step.arrived = 0;
        std::thread([&] { run_blas_jobs(1, dojob, 3, sizeof(Job), data, 17); }).join();
    }
    for (const auto& count : runs) EXPECT_EQ(count.load(), 3);
}

}  // namespace
}  // namespace Zezira3
