#include "Utils/OwnOpenBlas.h"

#include "Utils/BlasCalls.h"
#include "Utils/ChildProcess.test.h"
#include "Utils/ProcessThreads.test.h"
#include "Utils/Spinners.test.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <omp.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <type_traits>

#ifdef ZEZIRA3_HAVE_LAPACK
// The linked OpenBLAS's thread count (OpenBLAS sets it to the calling thread's OpenMP count
// at every threaded call, unless a program set it), and the setting itself.
extern "C" int openblas_get_num_threads(void);
extern "C" void openblas_set_num_threads(int);
#endif

namespace Zezira3::Lapack {
namespace {

#if defined(ZEZIRA3_HAVE_LAPACK) && defined(ZEZIRA3_OWN_OPENBLAS)

Eigen::MatrixXcd random_hermitian(std::mt19937_64& rng, Eigen::Index n) {
    std::normal_distribution<double> normal;
    Eigen::MatrixXcd m(n, n);
    for (auto& x : m.reshaped()) x = {normal(rng), normal(rng)};
    return m + m.adjoint();
}

// call(routines) on `threads` threads of the library's instance, as lapack_call runs it.
template <typename Call>
auto on_own_instance(int threads, const Call& call) {
    const std::lock_guard lock(own_openblas_lock());
    return own_openblas_call(*own_openblas(), threads, [&] { return call(own_openblas()->routines); });
}

// An eigensystem of `a` on the given routines; LAPACK's info.
template <typename Int>
Int eigensystem_info(const Routines<Int>& lapack, Eigen::MatrixXcd a) {
    Eigen::VectorXd values(a.rows());
    const auto n = static_cast<Int>(a.rows());
    return HermitianEigensystemCall<Int>(lapack, n, a.data(), n, values.data()).run();
}

// The eigenvalues of `a` (the two-stage reduction) on the given routines; LAPACK's info.
template <typename Int>
Int eigenvalues_info(const Routines<Int>& lapack, Eigen::MatrixXcd a) {
    Eigen::VectorXd values(a.rows());
    const auto n = static_cast<Int>(a.rows());
    return HermitianEigenvaluesCall<Int>(lapack, n, a.data(), n, values.data()).run();
}

// A prepared call (LapackRoutines.h) that runs `body` and asks for no workspace.
template <typename Body>
struct PreparedRun {
    Body body;
    std::size_t workspace_bytes() const { return 0; }
    std::int64_t run() { return body(); }
};

// Large enough for OpenBLAS to share its steps among threads.
constexpr Eigen::Index kSide = 192;
// Small enough that a team held up at every step by another program (ctest runs tests side
// by side) still ends soon: OpenBLAS shares even its small matrix-vector products.
constexpr Eigen::Index kSmallSide = 32;

TEST(OwnOpenBlas, DecomposesAsTheLinkedOne) {
    ASSERT_NE(own_openblas(), nullptr);
    std::mt19937_64 rng(11);
    const Eigen::MatrixXcd a = random_hermitian(rng, kSide);
    const Eigen::MatrixXcd wide = random_hermitian(rng, kSide).topRows(kSide - 40);

    // The references on the linked instance, on one thread.
    Eigen::MatrixXcd scratch = a;
    Eigen::VectorXd expected(kSide);
    ASSERT_EQ(blas_call(1, 0,
                        [&] {
                            return HermitianEigenvaluesCall<std::int32_t>(*linked_routines(), kSide, scratch.data(),
                                                                          kSide, expected.data())
                                .run();
                        }),
              0);
    scratch = wide;
    Eigen::VectorXd expected_singular(kSide - 40);
    ASSERT_EQ(blas_call(1, 0,
                        [&] {
                            return SingularValuesCall<std::int32_t>(*linked_routines(), kSide - 40, kSide,
                                                                    scratch.data(), kSide - 40,
                                                                    expected_singular.data())
                                .run();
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
                                      return HermitianEigenvaluesCall<std::int64_t>(lapack, kSide, scratch.data(),
                                                                                    kSide, values.data())
                                          .run();
                                  }),
                  0);
        EXPECT_LT((values - expected).cwiseAbs().maxCoeff(), 1e-12 * scale) << threads << " threads";

        Eigen::MatrixXcd vectors = a;
        ASSERT_EQ(on_own_instance(threads,
                                  [&](const auto& lapack) {
                                      return HermitianEigensystemCall<std::int64_t>(lapack, kSide, vectors.data(),
                                                                                    kSide, values.data())
                                          .run();
                                  }),
                  0);
        EXPECT_LT((a * vectors - vectors * values.asDiagonal()).cwiseAbs().maxCoeff(), 1e-11 * scale) << threads;
        EXPECT_LT((vectors.adjoint() * vectors - Eigen::MatrixXcd::Identity(kSide, kSide)).cwiseAbs().maxCoeff(), 1e-12)
            << threads;

        Eigen::VectorXd singular(kSide - 40);
        scratch = wide;
        ASSERT_EQ(on_own_instance(threads,
                                  [&](const auto& lapack) {
                                      return SingularValuesCall<std::int64_t>(lapack, kSide - 40, kSide,
                                                                              scratch.data(), kSide - 40,
                                                                              singular.data())
                                          .run();
                                  }),
                  0);
        EXPECT_LT((singular - expected_singular).cwiseAbs().maxCoeff(), 1e-12 * expected_singular(0)) << threads;
    }
}

// The hazard the instance exists for: a call on another thread count than the shared
// OpenBLAS's (NumPy's) leaves that one's count as it was, and its threads end with it.
TEST(OwnOpenBlas, ACallOnAnotherThreadCountLeavesTheSharedOneAsItWas) {
    ASSERT_NE(own_openblas(), nullptr);
    const int most = omp_get_max_threads();
    if (most < 2) GTEST_SKIP() << "needs 2 threads";
    std::mt19937_64 rng(12);
    const Eigen::MatrixXcd a = random_hermitian(rng, kSmallSide);
    const std::size_t before = Testing::process_threads();
    // A threaded call sets the shared instance's count to the caller's, as NumPy's do.
    blas_call(most, 0, [&] { return eigensystem_info<std::int32_t>(*linked_routines(), a); });
    ASSERT_EQ(openblas_get_num_threads(), most);
    on_own_instance(most > 2 ? most - 1 : 1, [&](const auto& lapack) { return eigensystem_info(lapack, a); });
    EXPECT_EQ(openblas_get_num_threads(), most);
    EXPECT_EQ(Testing::process_threads_settled_to(before), before);
}

// The calling thread's OpenMP pool (NumPy's team, on Python's thread) is another's: a call
// on the instance runs its steps on threads of its own, which end with it, and leaves the
// pool as it was, so that a team the caller forms afterwards starts no thread.
TEST(OwnOpenBlas, ACallLeavesTheCallersOpenMpPool) {
    ASSERT_NE(own_openblas(), nullptr);
    std::mt19937_64 rng(15);
    const Eigen::MatrixXcd a = random_hermitian(rng, kSide);
    const std::size_t before = Testing::process_threads();
    std::thread([&] {
        const std::set<pid_t> members = Testing::openmp_team_members(3);
        ASSERT_EQ(members.size(), 3u);
        const std::size_t pooled = Testing::process_threads();
        EXPECT_EQ(on_own_instance(4, [&](const auto& lapack) { return eigensystem_info(lapack, a); }), 0);
        EXPECT_EQ(on_own_instance(4, [&](const auto& lapack) { return eigenvalues_info(lapack, a); }), 0);
        EXPECT_EQ(Testing::process_threads_settled_to(pooled), pooled);
        EXPECT_EQ(Testing::openmp_team_members(3), members);
    }).join();
    EXPECT_EQ(Testing::process_threads_settled_to(before), before);
}

// A count a program set (as threadpoolctl does for every OpenBLAS it finds) is the number
// of parts OpenBLAS cuts a step into: a team of fewer threads waited forever for a part
// one of its threads would run later. Calls on either instance still end, and their
// threads with them.
TEST(OwnOpenBlas, CallsEndWhereAProgramSetTheCount) {
    ASSERT_NE(own_openblas(), nullptr);
    const int most = omp_get_max_threads();
    if (most < 2) GTEST_SKIP() << "needs 2 threads";
    std::mt19937_64 rng(13);
    const Eigen::MatrixXcd a = random_hermitian(rng, 300);
    Testing::in_child([&] {
        openblas_set_num_threads(most);
        const std::size_t before = Testing::process_threads();
        const bool done = blas_call(1, 0, [&] { return eigensystem_info<std::int32_t>(*linked_routines(), a); }) == 0;
        return done && Testing::process_threads_settled_to(before) == before;
    });
    Testing::in_child([&] {
        own_openblas()->set_num_threads(most);
        return on_own_instance(most - 1, [&](const auto& lapack) { return eigensystem_info(lapack, a); }) == 0;
    });
}

// A large decomposition runs on no more threads than processors are free, a small one on
// the calling thread, and the caller's thread count comes back.
TEST(OwnOpenBlas, LapackCallsRunOnTheFreeProcessors) {
    const int most = omp_get_max_threads();
    // The threads a call runs on: the own instance's count, else the OpenMP count that the
    // linked one follows.
    const auto threads_of_call = [](std::uint64_t work) {
        return lapack_call(work, [](const auto& lapack) {
                   constexpr bool own = std::is_same_v<std::decay_t<decltype(lapack)>, Routines<std::int64_t>>;
                   return PreparedRun{[] {
                       return std::int64_t{own ? own_openblas()->get_num_threads() : omp_get_max_threads()};
                   }};
               }).value_or(-1);
    };
    const std::uint64_t large = std::uint64_t{1} << 30;
    EXPECT_EQ(threads_of_call(kDecompositionWorkPerThread), 1);
    EXPECT_GE(threads_of_call(large), 1);
    EXPECT_LE(threads_of_call(large), most);
    {
        const Testing::Spinners spinners(static_cast<int>(usable_processors()) - 1);
        EXPECT_EQ(threads_of_call(large), 1);
    }
    EXPECT_EQ(omp_get_max_threads(), most);
}

// A program's own OpenMP team may make a large call from one of its threads: its steps
// still run all at once (an OpenMP team formed there is one thread, on which OpenBLAS's
// parts, which wait for one another, would have run one after another).
TEST(OwnOpenBlas, ACallFromInsideAProgramsOpenMpTeamEnds) {
    ASSERT_NE(own_openblas(), nullptr);
    std::mt19937_64 rng(16);
    const Eigen::MatrixXcd a = random_hermitian(rng, 300);
    Testing::in_child([&] {
        bool done = false;
#pragma omp parallel num_threads(2)
        {
#pragma omp master
            done = lapack_call(std::uint64_t{1} << 30, [&](const auto& lapack) {
                       return PreparedRun{[&] { return std::int64_t{eigensystem_info(lapack, a)}; }};
                   }) == 0;
        }
        return done;
    });
}

// A fork while another thread is in a call waits for it to end: the child finds the
// instance between calls, and its own calls end. Forked mid-call, 10 of 12 children spun
// forever in OpenBLAS, which the missing thread had left busy.
TEST(OwnOpenBlas, AChildForkedDuringACallOnAnotherThreadCalls) {
    ASSERT_NE(own_openblas(), nullptr);
    std::mt19937_64 rng(14);
    const Eigen::MatrixXcd a = random_hermitian(rng, 300);
    std::atomic<bool> started{false}, stop{false};
    std::thread caller([&] {
        while (!stop) {
            on_own_instance(2, [&](const auto& lapack) {
                started = true;
                return eigensystem_info(lapack, a);
            });
            // The lock is no queue: a caller that takes it again at once keeps a fork out.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    while (!started) std::this_thread::yield();
    for (int trial = 0; trial < 4; ++trial) {
        std::this_thread::sleep_for(std::chrono::milliseconds(7 + 11 * trial));
        Testing::in_child([&] {
            return lapack_call(std::uint64_t{1} << 30, [&](const auto& lapack) {
                       return PreparedRun{[&] { return std::int64_t{eigensystem_info(lapack, a)}; }};
                   }) == 0;
        });
    }
    stop = true;
    caller.join();
}

#endif

}  // namespace
}  // namespace Zezira3::Lapack
