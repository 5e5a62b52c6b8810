#include "StateKit/TiledCholesky.h"

#include "StateKit/Testing.test.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <complex>
#include <limits>
#include <random>
#include <utility>

namespace Zezira3::StateKit {
namespace {

// One tile, a tile and a row, several with a partial last one; on one thread and on the
// crew.
TEST(TiledCholesky, FactorsPositiveDefiniteMatrices) {
    std::mt19937_64 rng(21);
    const int outer = omp_get_max_threads();
    for (const int threads : {1, 3}) {
        omp_set_num_threads(threads);
        for (const Eigen::Index n : {1, 5, 128, 129, 300}) {
            const Eigen::MatrixXcd b = Testing::random_matrix(rng, n, n);
            const Eigen::MatrixXcd a = b * b.adjoint() + Eigen::MatrixXcd::Identity(n, n);
            Eigen::MatrixXcd lower = a;
            lower.triangularView<Eigen::StrictlyUpper>().setConstant({7, 7});  // never read
            ASSERT_TRUE(cholesky_completes(lower)) << n << " on " << threads;
            const Eigen::MatrixXcd l = lower.triangularView<Eigen::Lower>();
            EXPECT_LT((l * l.adjoint() - a).cwiseAbs().maxCoeff(), 1e-12 * a.cwiseAbs().maxCoeff())
                << n << " on " << threads;
        }
    }
    omp_set_num_threads(outer);
}

// A negative eigenvalue stops it, wherever it shows among the tiles, and so does a
// positive semidefinite matrix's exact zero on the diagonal.
TEST(TiledCholesky, StopsAtAMatrixThatIsNotPositiveDefinite) {
    std::mt19937_64 rng(22);
    for (const Eigen::Index n : {3, 300}) {
        Eigen::VectorXd values = Eigen::VectorXd::LinSpaced(n, 1.0, 2.0);
        values(n / 2) = -1e-6;
        Eigen::MatrixXcd indefinite = Testing::with_eigenvalues(rng, values);
        EXPECT_FALSE(cholesky_completes(indefinite)) << n;
        Eigen::MatrixXcd diagonal = Eigen::MatrixXcd::Identity(n, n);
        diagonal(n - 1, n - 1) = -1.0;
        EXPECT_FALSE(cholesky_completes(diagonal)) << n;
        diagonal(n - 1, n - 1) = 0.0;
        EXPECT_FALSE(cholesky_completes(diagonal)) << n;
    }
}

// An element that is not finite, on the diagonal or below it, in the first tile or the
// last, is no positive definite matrix.
TEST(TiledCholesky, RefusesElementsThatAreNotFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (const Eigen::Index n : {3, 130}) {
        for (const auto [i, j] : {std::pair<Eigen::Index, Eigen::Index>{0, 0}, {n - 1, 0}, {n - 1, n - 1}}) {
            for (const std::complex<double> bad : {std::complex<double>(nan, 0), {inf, 0}, {1, nan}}) {
                Eigen::MatrixXcd m = Eigen::MatrixXcd::Identity(n, n);
                m(i, j) = bad;
                EXPECT_FALSE(cholesky_completes(m)) << n << " rows, (" << i << ", " << j << ") = " << bad;
            }
        }
    }
}

}  // namespace
}  // namespace Zezira3::StateKit
