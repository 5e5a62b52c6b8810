#include "Utils/BlasCalls.h"
#include "Utils/ProcessThreads.test.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Zezira3 {
namespace {

// An OpenMP team of four, as OpenBLAS starts them on the calling thread.
int openmp_team() {
    int members = 0;
#pragma omp parallel num_threads(4) reduction(+ : members)
    members += 1;
    return members;
}

TEST(BlasCalls, TheOpenMPThreadsOfACallEndWithIt) {
    const std::size_t before = Testing::process_threads();
    // Without the release the runtime keeps the team's threads for the next team.
    EXPECT_EQ(openmp_team(), 4);
    EXPECT_GT(Testing::process_threads(), before);
    release_openmp_threads();
    EXPECT_EQ(Testing::process_threads_settled_to(before), before);
    // The call's value comes back; a failing call lets the threads go too.
    EXPECT_EQ(blas_call(openmp_team), 4);
    EXPECT_EQ(Testing::process_threads_settled_to(before), before);
    EXPECT_THROW(blas_call([] {
                     openmp_team();
                     throw std::runtime_error("failed");
                 }),
                 std::runtime_error);
    EXPECT_EQ(Testing::process_threads_settled_to(before), before);
}

}  // namespace
}  // namespace Zezira3
