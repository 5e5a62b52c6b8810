#include "Utils/BlasCalls.h"
#include "Utils/ProcessThreads.test.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <set>
#include <stdexcept>
#include <thread>

namespace Zezira3 {
namespace {

// The size of an OpenMP team of the calling thread's thread count, as OpenBLAS starts
// them.
int openmp_team() {
    int members = 0;
#pragma omp parallel reduction(+ : members)
    members += 1;
    return members;
}

// The runtime keeps a team's threads in a pool of the thread that formed it, for its next
// team: NumPy's OpenBLAS's, for one, in the caller's. A call's own team ends with the call,
// and the caller's pool is left as it was: a team the caller forms afterwards finds its
// threads there and starts none.
TEST(BlasCalls, ACallsTeamEndsWithItAndLeavesTheCallersPool) {
    const std::size_t before = Testing::process_threads();
    // On a thread of the test's own, whose pool ends with it.
    std::thread([] {
        const int outer = omp_get_max_threads();
        const std::set<pid_t> members = Testing::openmp_team_members(3);
        ASSERT_EQ(members.size(), 3u);
        const std::size_t pooled = Testing::process_threads();

        // A call gets its thread count, and the calling thread's comes back.
        EXPECT_EQ(blas_call(1, 0, openmp_team), 1);
        EXPECT_EQ(blas_call(4, 0, openmp_team), 4);
        EXPECT_EQ(Testing::process_threads_settled_to(pooled), pooled);
        EXPECT_EQ(omp_get_max_threads(), outer);
        // A failing call lets its threads go too.
        EXPECT_THROW(blas_call(2, 0,
                               []() -> int {
                                   openmp_team();
                                   throw std::runtime_error("failed");
                               }),
                     std::runtime_error);
        EXPECT_EQ(Testing::process_threads_settled_to(pooled), pooled);
        EXPECT_EQ(omp_get_max_threads(), outer);
        EXPECT_EQ(Testing::openmp_team_members(3), members);
    }).join();
    EXPECT_EQ(Testing::process_threads_settled_to(before), before);
}

}  // namespace
}  // namespace Zezira3
