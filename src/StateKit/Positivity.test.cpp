#include "StateKit/Positivity.h"

#include "StateKit/Testing.test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <random>

namespace Zezira3::StateKit {
namespace {

// The smallest eigenvalue decides against -1e-8, whichever test settles it: Cholesky's
// factorisation above -5e-9 and below -1.5e-8, the eigenvalues between, and for matrices
// of a norm above 2 (the second scale: norm 4); one tile and several.
TEST(Positivity, TheSmallestEigenvalueDecides) {
    std::mt19937_64 rng(31);
    for (const Eigen::Index n : {64, 300}) {
        for (const double scale : {1.0, 4.0 * std::sqrt(static_cast<double>(n))}) {
            for (const double smallest : {0.0, -1e-9, -4e-9, -6e-9, -9e-9, -1.1e-8, -1.4e-8, -1.6e-8, -1e-7}) {
                Eigen::VectorXd values = Eigen::VectorXd::Constant(n, scale / static_cast<double>(n));
                values(n / 3) = smallest;
                const Eigen::MatrixXcd m = Testing::with_eigenvalues(rng, values);
                for (const bool imaginary_within : {false, true}) {
                    const auto decided = hermitian_and_positive(m, imaginary_within);
                    ASSERT_TRUE(decided.has_value()) << n << " " << scale << " " << smallest;
                    EXPECT_EQ(*decided, smallest >= -1e-8) << n << " rows, scale " << scale << ", smallest " << smallest;
                }
            }
        }
    }
}

// A rank-one state, whose other eigenvalues are rounding either side of 0, is valid.
TEST(Positivity, PureStatesAreValid) {
    std::mt19937_64 rng(32);
    for (const Eigen::Index n : {2, 64, 300}) {
        Eigen::VectorXcd psi = Testing::random_matrix(rng, n, 1);
        psi.normalize();
        EXPECT_EQ(hermitian_and_positive(psi * psi.adjoint(), false), true) << n;
    }
}

// Beyond 1e-8 of its norm from Hermitian: false, before any eigenvalue; within it, the
// Hermitian part decides, and where only the general solver could tell, none.
TEST(Positivity, AsymmetryAndWhereOnlyTheGeneralSolverTells) {
    Eigen::MatrixXcd m = Eigen::MatrixXcd::Identity(4, 4) / 4.0;
    m(1, 0) = {0.0, 1e-6};
    EXPECT_EQ(hermitian_and_positive(m, false), false);
    m(1, 0) = {0.0, 1e-10};
    EXPECT_EQ(hermitian_and_positive(m, true), true);
    // 10 I + 3e-8 i X: Hermitian within 1e-8 of its norm, of eigenvalues 10 +- 3e-8 i,
    // whose imaginary parts only M's own eigenvalues show.
    Eigen::MatrixXcd skewed = 10.0 * Eigen::MatrixXcd::Identity(2, 2);
    skewed(0, 1) = skewed(1, 0) = {0.0, 3e-8};
    EXPECT_EQ(hermitian_and_positive(skewed, false), true);
    EXPECT_EQ(hermitian_and_positive(skewed, true), std::nullopt);
}

// Elements of finite parts whose moduli, sums or eigenvalues lie beyond the largest double
// are decided in units that bring the largest part near 1, where nothing overflows.
TEST(Positivity, ElementsBeyondTheLargestDoubleAreDecidedScaled) {
    const std::complex<double> a(1.3e308, 1.3e308);  // a modulus beyond the largest double
    const auto matrix = [](std::complex<double> m00, std::complex<double> m01, std::complex<double> m10,
                           std::complex<double> m11) {
        Eigen::MatrixXcd m(2, 2);
        m << m00, m01, m10, m11;
        return m;
    };
    const struct {
        Eigen::MatrixXcd m;
        bool positive;
    } cases[] = {
        {matrix(0.5, a, 0.0, 0.5), false},
        {matrix(0.5, a, std::conj(a), 0.5), false},
        {matrix(0.5, 1.7e308, 1.7e308, 0.5), false},
        {matrix(1.7e308, 1e308, 1e308, 1.7e308), true},  // eigenvalues 2.7e308 and 0.7e308
        {matrix(1.7e308, 0.0, 0.0, -1.7e308), false},
    };
    for (const auto& c : cases) {
        for (const bool imaginary_within : {false, true}) {
            EXPECT_EQ(hermitian_and_positive(c.m, imaginary_within), c.positive) << c.m;
        }
    }
}

// An infinite element passed for Hermitian (inf <= 1e-16 inf) and went to the solvers,
// which read garbage or failed: whatever the element, its place and the size (Eigen's
// eigenvalues, and LAPACK's from 192 rows), a matrix holding one is no state.
TEST(Positivity, AnElementThatIsNotFiniteIsNoState) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    for (const Eigen::Index n : {2, 64, 200}) {
        for (const std::complex<double> value : {std::complex<double>(inf, 0.0), {0.0, -inf}, {nan, 0.0}, {0.0, nan}}) {
            for (const auto& [i, j] : {std::pair<Eigen::Index, Eigen::Index>{1, 0}, {1, 1}, {0, 1}}) {
                Eigen::MatrixXcd m = Eigen::MatrixXcd::Identity(n, n) / static_cast<double>(n);
                m(i, j) = value;
                for (const bool imaginary_within : {false, true}) {
                    EXPECT_EQ(hermitian_and_positive(m, imaginary_within), false)
                        << n << " " << value << " at " << i << ", " << j;
                }
            }
        }
    }
}

}  // namespace
}  // namespace Zezira3::StateKit
