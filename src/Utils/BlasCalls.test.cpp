#include "Utils/BlasCalls.h"
#include "Utils/ProcessThreads.test.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <stdexcept>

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

TEST(BlasCalls, ACallRunsOnItsThreadsWhichEndWithIt) {
    const std::size_t before = Testing::process_threads();
    const int outer = omp_get_max_threads();
    // Unless released, the runtime keeps a team's threads for the thread's next team.
    omp_set_num_threads(3);
    EXPECT_EQ(openmp_team(), 3);
    EXPECT_GT(Testing::process_threads(), before);
    release_openmp_threads();
    EXPECT_EQ(Testing::process_threads_settled_to(before), before);
    omp_set_num_threads(outer);
    // A call gets its thread count, and the calling thread's comes back.
    EXPECT_EQ(blas_call(1, 0, openmp_team), 1);
    EXPECT_EQ(blas_call(4, 0, openmp_team), 4);
    EXPECT_EQ(Testing::process_threads_settled_to(before), before);
    EXPECT_EQ(omp_get_max_threads(), outer);
    // A failing call lets its threads go too.
    EXPECT_THROW(blas_call(2, 0,
                           []() -> int {
                               openmp_team();
                               throw std::runtime_error("failed");
                           }),
                 std::runtime_error);
    EXPECT_EQ(Testing::process_threads_settled_to(before), before);
    EXPECT_EQ(omp_get_max_threads(), outer);
}

}  // namespace
}  // namespace Zezira3
