#include "Utils/OwnOpenBlas.h"

#include "Utils/BlasCalls.h"
#include "Utils/ProcessThreads.test.h"
#include "Utils/Spinners.test.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <omp.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <mutex>
#include <random>
#include <thread>
#include <type_traits>

#ifdef ZEZIRA3_HAVE_LAPACK
// The linked OpenBLAS's thread count: OpenBLAS sets it to the calling thread's OpenMP count
// at every threaded call.
extern "C" int openblas_get_num_threads(void);
#endif

namespace Zezira3::Lapack {
namespace {

#if defined(ZEZIRA3_HAVE_LAPACK) && defined(ZEZIRA3_OWN_OPENBLAS)

Eigen::MatrixXcd random_matrix(std::mt19937_64& rng, Eigen::Index rows, Eigen::Index cols) {
    std::normal_distribution<double> normal;
    Eigen::MatrixXcd m(rows, cols);
    for (auto& x : m.reshaped()) x = {normal(rng), normal(rng)};
    return m;
}

// The routines on `threads` threads, as lapack_call runs them on the library's instance.
template <typename Call>
auto on_own_instance(int threads, const Call& call) {
    const std::lock_guard lock(own_openblas_lock());
    const BlasThreads scope(threads);
    return call(*own_openblas());
}

// Large enough for OpenBLAS to share its steps among threads.
constexpr Eigen::Index kSide = 192;
// Small enough that a team held up at every step by another program (ctest runs tests side
// by side) still ends soon: OpenBLAS shares even its small matrix-vector products.
constexpr Eigen::Index kSmallSide = 32;

TEST(OwnOpenBlas, DecomposesAsTheLinkedOne) {
    ASSERT_NE(own_openblas(), nullptr);
    std::mt19937_64 rng(11);
    const Eigen::MatrixXcd b = random_matrix(rng, kSide, kSide);
    const Eigen::MatrixXcd a = b + b.adjoint();
    const Eigen::MatrixXcd wide = random_matrix(rng, kSide - 40, kSide);

    // The references on the linked instance, on one thread.
    Eigen::MatrixXcd scratch = a;
    Eigen::VectorXd expected(kSide);
    ASSERT_EQ(blas_call(1,
                        [&] {
                            return hermitian_eigenvalues<std::int32_t>(*linked_routines(), kSide, scratch.data(),
                                                                       kSide, expected.data());
                        }),
              0);
    scratch = wide;
    Eigen::VectorXd expected_singular(kSide - 40);
    ASSERT_EQ(blas_call(1,
                        [&] {
                            return singular_values<std::int32_t>(*linked_routines(), kSide - 40, kSide,
                                                                 scratch.data(), kSide - 40, expected_singular.data());
                        }),
              0);
    const double scale = expected.cwiseAbs().maxCoeff();

    // A team larger than the processors free is the slowness the library avoids: the counts
    // are the library's at the call (on a quiet machine, each of them).
    for (const int wanted : {1, 2, 3}) {
        const int threads = free_processors(wanted);
        Eigen::VectorXd values(kSide);
        scratch = a;
        ASSERT_EQ(on_own_instance(threads,
                                  [&](const auto& lapack) {
                                      return hermitian_eigenvalues<std::int64_t>(lapack, kSide, scratch.data(), kSide,
                                                                                 values.data());
                                  }),
                  0);
        EXPECT_LT((values - expected).cwiseAbs().maxCoeff(), 1e-12 * scale) << threads << " threads";

        Eigen::MatrixXcd vectors = a;
        ASSERT_EQ(on_own_instance(threads,
                                  [&](const auto& lapack) {
                                      return hermitian_eigensystem<std::int64_t>(lapack, kSide, vectors.data(), kSide,
                                                                                 values.data());
                                  }),
                  0);
        EXPECT_LT((a * vectors - vectors * values.asDiagonal()).cwiseAbs().maxCoeff(), 1e-11 * scale) << threads;
        EXPECT_LT((vectors.adjoint() * vectors - Eigen::MatrixXcd::Identity(kSide, kSide)).cwiseAbs().maxCoeff(), 1e-12)
            << threads;

        Eigen::VectorXd singular(kSide - 40);
        scratch = wide;
        ASSERT_EQ(on_own_instance(threads,
                                  [&](const auto& lapack) {
                                      return singular_values<std::int64_t>(lapack, kSide - 40, kSide, scratch.data(),
                                                                           kSide - 40, singular.data());
                                  }),
                  0);
        EXPECT_LT((singular - expected_singular).cwiseAbs().maxCoeff(), 1e-12 * expected_singular(0)) << threads;
    }
}

// The hazard the instance exists for: a call on a thread count of its own leaves the
// shared OpenBLAS (NumPy's) at the count it had, and its threads end with the call.
TEST(OwnOpenBlas, ACallOnAnyThreadCountLeavesTheSharedOneAsItWas) {
    ASSERT_NE(own_openblas(), nullptr);
    const int most = omp_get_max_threads();
    if (most < 3) GTEST_SKIP() << "needs 3 threads";
    std::mt19937_64 rng(12);
    const Eigen::MatrixXcd b = random_matrix(rng, kSmallSide, kSmallSide);
    Eigen::MatrixXcd scratch = b + b.adjoint();
    Eigen::VectorXd values(kSmallSide);
    // A threaded call sets the shared instance's count to the caller's, as NumPy's do.
    blas_call(most, [&] {
        return hermitian_eigensystem<std::int32_t>(*linked_routines(), kSmallSide, scratch.data(), kSmallSide,
                                                   values.data());
    });
    ASSERT_EQ(openblas_get_num_threads(), most);
    const std::size_t before = Testing::process_threads();
    scratch = b + b.adjoint();
    on_own_instance(most - 1, [&](const auto& lapack) {
        return hermitian_eigensystem<std::int64_t>(lapack, kSmallSide, scratch.data(), kSmallSide, values.data());
    });
    EXPECT_EQ(openblas_get_num_threads(), most);
    EXPECT_EQ(Testing::process_threads_settled_to(before), before);
}

// A large decomposition runs on no more threads than processors are free, a small one on
// the calling thread, and the caller's thread count comes back.
TEST(OwnOpenBlas, LapackCallsRunOnTheFreeProcessors) {
    const int most = omp_get_max_threads();
    const auto threads_of_call = [](std::uint64_t work) {
        return lapack_call(work, [](const auto&) { return omp_get_max_threads(); });
    };
    const std::uint64_t large = std::uint64_t{1} << 30;
    EXPECT_EQ(threads_of_call(kDecompositionWorkPerThread), 1);
    EXPECT_GE(threads_of_call(large), 1);
    EXPECT_LE(threads_of_call(large), most);
    {
        cpu_set_t mask;
        ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
        const Testing::Spinners spinners(CPU_COUNT(&mask) - 1);
        EXPECT_EQ(threads_of_call(large), 1);
    }
    EXPECT_EQ(omp_get_max_threads(), most);
}

// A child forked while another thread holds the lock (that thread is not in the child)
// still decomposes.
TEST(OwnOpenBlas, AChildForkedWhileAnotherThreadCallsStillCalls) {
    ASSERT_NE(own_openblas(), nullptr);
    std::mutex& lock = own_openblas_lock();
    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&] {
        const std::lock_guard guard(lock);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    const pid_t child = fork();
    if (child == 0) {
        alarm(60);  // a hang ends the child, and the test fails
        std::mt19937_64 rng(13);
        const Eigen::MatrixXcd b = random_matrix(rng, kSmallSide, kSmallSide);
        Eigen::MatrixXcd scratch = b + b.adjoint();
        Eigen::VectorXd values(kSmallSide);
        const auto info = lapack_call(std::uint64_t{1} << 30, [&](const auto& lapack) -> std::int64_t {
            using Int = typename std::remove_cvref_t<decltype(lapack)>::Integer;
            return hermitian_eigenvalues<Int>(lapack, kSmallSide, scratch.data(), kSmallSide, values.data());
        });
        _exit(info == 0 ? 0 : 1);
    }
    release.set_value();
    holder.join();
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

#endif

}  // namespace
}  // namespace Zezira3::Lapack
