// Row products against the sums they stand for, and psi^dagger A psi with the same bits
// whichever rows are read together, however the rows are stored, and on any number of
// threads.
#include "StateKit/Expectation.h"
#include "StateKit/Testing.test.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <random>
#include <vector>

namespace Zezira3::StateKit {
namespace {

using C = std::complex<double>;

TEST(Expectation, RowProductsAreTheRowSumsWhateverRowsAreReadBeside) {
    std::mt19937_64 rng(3);
    for (const Eigen::Index n : {1, 2, 3, 4, 5, 8, 33, 100}) {
        const Eigen::MatrixXcd rows = Testing::random_matrix(rng, n, static_cast<Eigen::Index>(kRowGroup));
        const Eigen::VectorXcd psi = Testing::random_matrix(rng, n, 1);
        const std::span<const C> x(psi.data(), static_cast<std::size_t>(n));
        const C* pointers[kRowGroup];
        for (std::size_t r = 0; r < kRowGroup; ++r) pointers[r] = rows.col(static_cast<Eigen::Index>(r)).data();
        C together[kRowGroup];
        row_products(pointers, kRowGroup, x, together);
        for (std::size_t r = 0; r < kRowGroup; ++r) {
            const C expected = rows.col(static_cast<Eigen::Index>(r)).transpose() * psi;
            EXPECT_NEAR(std::abs(together[r] - expected), 0.0, 1e-13 * static_cast<double>(n)) << n << ", row " << r;
            // Alone, and after each other row, the same bits.
            for (std::size_t before = 0; before < kRowGroup; ++before) {
                const C* pair[2] = {pointers[before], pointers[r]};
                C alone, both[2];
                row_products(&pointers[r], 1, x, &alone);
                row_products(pair, 2, x, both);
                EXPECT_EQ(alone, together[r]) << n << ", row " << r;
                EXPECT_EQ(both[1], together[r]) << n << ", row " << r << " after " << before;
            }
        }
    }
}

TEST(Expectation, TheSameBitsHoweverStoredAndOnAnyNumberOfThreads) {
    // 600 x 600: several threads' worth, and a row count that is no multiple of the group.
    std::mt19937_64 rng(4);
    const Eigen::Index n = 600, stride = 611;
    const Eigen::MatrixXcd stored = Testing::random_matrix(rng, stride, n);  // column j: row j of A
    const Eigen::VectorXcd psi = Testing::random_matrix(rng, n, 1);
    const std::span<const C> x(psi.data(), static_cast<std::size_t>(n));
    std::vector<std::vector<C>> rows(static_cast<std::size_t>(n));
    for (Eigen::Index i = 0; i < n; ++i) rows[static_cast<std::size_t>(i)].assign(&stored(0, i), &stored(0, i) + n);
    const int outer = omp_get_max_threads();
    omp_set_num_threads(1);
    const C expected = row_major_expectation(x, stored.data(), static_cast<std::size_t>(stride));
    const C naive = psi.dot(stored.topRows(n).transpose() * psi);
    EXPECT_NEAR(std::abs(expected - naive), 0.0, 1e-10);
    for (const int threads : {1, 2, 3, 8}) {
        omp_set_num_threads(threads);
        EXPECT_EQ(row_major_expectation(x, stored.data(), static_cast<std::size_t>(stride)), expected) << threads;
        EXPECT_EQ(expectation_from_rows(x, [&](std::ptrdiff_t i) { return rows[static_cast<std::size_t>(i)].data(); }),
                  expected)
            << threads;
    }
    omp_set_num_threads(outer);
}

}  // namespace
}  // namespace Zezira3::StateKit
