#include "StateKit/ScaledDense.h"

#include "StateKit/PauliBasis.h"
#include "StateKit/Testing.test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace Zezira3::StateKit {
namespace {

using C = std::complex<double>;
using Dense = Eigen::MatrixXcd;

// Part by part what ldexp gives, within the doubles' exponents and beyond them, into the
// subnormals and past the largest double.
TEST(ScaledDense, PowersOfTwoScaleAsLdexp) {
    const double tiny = std::numeric_limits<double>::denorm_min();
    Dense m(1, 4);
    m << C(1.5, -3.0), C(1.7e308, 0x1p-1000), C(tiny, -0.0), C(0x1.fffffffffffffp-1020, 1e-300);
    for (const int exponent : {0, 1, -1, 60, -60, 1023, -1022, 1100, -1100, 2000, -2000}) {
        const Dense scaled = times_power_of_two(m, exponent);
        for (Eigen::Index k = 0; k < m.size(); ++k) {
            EXPECT_EQ(scaled(k), C(std::ldexp(m(k).real(), exponent), std::ldexp(m(k).imag(), exponent)))
                << exponent << " at " << k;
        }
    }
    EXPECT_EQ(unscaled({m, 0}), m);
    EXPECT_EQ(unscaled({m, 1100}), times_power_of_two(m, -1100));
}

// A basis change B M B^dagger / 2^n sums up to 4^n elements before it divides: near the
// largest double the sums overflowed on the way to finite results, and inf - inf left
// NaN. Its image is then taken scaled, and its value is infinite only where the result
// lies beyond the largest double; an ordinary matrix's is the plain image, exponent 0.
TEST(ScaledDense, ImagesWhoseSumsOverflowAreTakenScaled) {
    const double big = 1.7e308, inf = std::numeric_limits<double>::infinity();
    std::mt19937_64 rng(12);
    for (std::size_t n = 1; n <= 2; ++n) {
        const auto side = Eigen::Index{1} << (2 * n);
        Dense random = Testing::random_matrix(rng, side, side);
        random *= big / random.cwiseAbs().maxCoeff() / std::sqrt(2.0);
        for (const bool forward : {true, false}) {
            const auto change = [&](const Dense& m) { return forward ? to_pauli(n, m) : from_pauli(n, m); };
            const Dense ordinary = Testing::random_matrix(rng, side, side);
            const ScaledDense plain = scaled_image(ordinary, 0, change);
            EXPECT_EQ(plain.exponent, 0);
            EXPECT_EQ(plain.matrix, change(ordinary));
            for (const Dense& m : {Dense(big * Dense::Identity(side, side)), random}) {
                EXPECT_FALSE(change(m).allFinite()) << n << " " << forward;
                const ScaledDense image = scaled_image(m, 0, change);
                EXPECT_TRUE(image.matrix.allFinite());
                // Where nothing overflows: the same elements, scaled by 2^8 exactly.
                const Dense reference = change(Dense(m * 0x1p-8)) * 0x1p8;
                EXPECT_EQ(unscaled(image), reference) << n << " " << forward;
            }
        }
    }
    // The identity channel's Chi matrix of 2 big at (0, 0): infinite there, 0 elsewhere.
    Dense choi = Dense::Zero(4, 4);
    choi(0, 0) = choi(0, 3) = choi(3, 0) = choi(3, 3) = big;
    Dense chi = Dense::Zero(4, 4);
    chi(0, 0) = inf;
    EXPECT_EQ(unscaled(scaled_image(choi, 0, [](const Dense& m) { return to_pauli(1, m); })), chi);
}

}  // namespace
}  // namespace Zezira3::StateKit
