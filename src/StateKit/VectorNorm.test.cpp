// The scaled norm against closed forms, and against itself: a vector scaled by a power
// of two (exactly) must give the same normalised vector to the last bit, however far
// the scaling carries its squares out of range, on any number of threads.
#include "StateKit/VectorNorm.h"

#include "StateKit/Testing.test.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace Zezira3::StateKit {
namespace {

using C = std::complex<double>;

ScaledNorm norm_of(const std::vector<C>& x) { return scaled_norm(x.data(), x.size()); }

// x scale / norm, part by part, as StateVector normalises.
std::vector<C> normalised(const std::vector<C>& x) {
    const ScaledNorm norm = norm_of(x);
    std::vector<C> out;
    for (const C& a : x) out.emplace_back(a.real() * norm.scale / norm.norm, a.imag() * norm.scale / norm.norm);
    return out;
}

TEST(VectorNorm, NormsOutsideTheDoublesRangeNormaliseToClosedForms) {
    const double h = 1 / std::sqrt(2.0);
    const double big = std::numeric_limits<double>::max(), tiny = std::numeric_limits<double>::denorm_min();
    struct Case {
        std::vector<C> x;
        std::vector<C> expected;
    };
    const Case cases[] = {
        {{3, C(0, 4)}, {0.6, C(0, 0.8)}},
        {{big, big}, {h, h}},  // the norm itself overflows
        {{1e308, -1e308, 1e308, C(0, 1e308)}, {0.5, -0.5, 0.5, C(0, 0.5)}},
        {{C(1.3e308, 1.3e308), 0}, {C(h, h), 0}},
        {{1e200, 1e200}, {h, h}},    // squares overflow, the norm does not
        {{1e-200, 1e-200}, {h, h}},  // squares underflow to 0
        {{tiny, tiny}, {h, h}},      // subnormal
        {{0, tiny}, {0, 1}},
        {{1e-160, 1e-160}, {h, h}},  // a subnormal sum of squares, off in its fifth digit
        {{1e308, 1e-300, 3e307}, {1 / std::sqrt(1.09), 0, 0.3 / std::sqrt(1.09)}},
    };
    for (const Case& c : cases) {
        const std::vector<C> out = normalised(c.x);
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_NEAR(out[i].real(), c.expected[i].real(), 1e-15) << c.x[0] << " element " << i;
            EXPECT_NEAR(out[i].imag(), c.expected[i].imag(), 1e-15) << c.x[0] << " element " << i;
        }
    }
    // Ordinary magnitudes are summed once, unscaled.
    EXPECT_EQ(norm_of({3, C(0, 4)}).scale, 1.0);
    EXPECT_EQ(norm_of({3, C(0, 4)}).norm, 5.0);
}

TEST(VectorNorm, SquaresThatLoseBitsAreSummedAgainScaled) {
    // One square just above the smallest normal double, and 2^20 that round to 0: they add
    // 1e-10 of it, which a sum taken as it comes would lose.
    std::vector<C> x(std::size_t{1} << 20, 1.5e-162);
    x.emplace_back(1.5e-154);
    const ScaledNorm norm = norm_of(x);
    EXPECT_NEAR(norm.norm / norm.scale / 1.5e-154, std::sqrt(1 + 0x1p20 * 1e-16), 1e-15);
}

TEST(VectorNorm, ValuesThatAreNotFiniteOrAllZeroGiveThePlainNorm) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(norm_of({0, 0}).norm, 0.0);
    EXPECT_EQ(norm_of({1e300, C(0, inf)}).norm, inf);
    EXPECT_TRUE(std::isnan(norm_of({1e-300, C(nan, 1)}).norm));
    EXPECT_TRUE(std::isnan(norm_of({inf, nan}).norm));
    for (const ScaledNorm norm : {norm_of({0, 0}), norm_of({inf, 1}), norm_of({nan})}) EXPECT_EQ(norm.scale, 1.0);
}

TEST(VectorNorm, APowerOfTwoScalingChangesNoBitOnAnyNumberOfThreads) {
    // 2^18 elements: summed in chunks on several threads.
    std::mt19937_64 rng(34);
    const Eigen::MatrixXcd random = Testing::random_matrix(rng, Eigen::Index{1} << 18, 1);
    const std::vector<C> x(random.data(), random.data() + random.size());
    const int outer = omp_get_max_threads();
    omp_set_num_threads(1);
    const std::vector<C> expected = normalised(x);
    // 2^-990 keeps every element of x normal; 2^1000 makes the norm overflow.
    for (const int exponent : {-990, -600, -300, 300, 600, 1000}) {
        std::vector<C> scaled;
        for (const C& a : x) scaled.push_back(std::ldexp(1.0, exponent) * a);
        for (const int threads : {1, 2, 3, 8}) {
            omp_set_num_threads(threads);
            EXPECT_TRUE(normalised(scaled) == expected) << "2^" << exponent << " on " << threads << " threads";
        }
    }
    omp_set_num_threads(outer);
}

}  // namespace
}  // namespace Zezira3::StateKit
