/*
 * Tests the Hellinger distance and fidelity over outcome maps with integer or string keys, and the
 * discrete and continuous KL divergence. Results are checked against closed forms, and failures
 * against the exact text of the runtime_error, found by runtime_error_text. Non-finite values, a q
 * shorter than p, an empty density and steps that cannot advance x are checked to throw other
 * exception types. Recording callbacks show the order in which the continuous form asks its
 * densities.
 */
#include "StateKit/Analysis.h"

#include "StateKit/Testing.test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace Zezira3::StateKit {
namespace {

using Testing::runtime_error_text;

using IntMap = std::unordered_map<std::int64_t, double>;
using StrMap = std::unordered_map<std::string, double>;
using Density = std::function<double(double)>;

// NaN and infinity are fed in as probabilities, density values, bounds and steps, each of which
// must be refused.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

TEST(HellingerDistance, ClosedForms) {
    EXPECT_DOUBLE_EQ(hellinger_distance(IntMap{{0, 0.5}, {1, 0.5}}, IntMap{{0, 0.5}, {1, 0.5}}), 0);
    // Disjoint supports give a sum of squared root gaps of 1 + 1 = 2, and sqrt(2) / sqrt(2) is the
    // maximum distance, 1.
    EXPECT_DOUBLE_EQ(hellinger_distance(IntMap{{0, 1}}, IntMap{{1, 1}}), 1);
    // For a point mass against a fair coin, the squared gaps are (1 - sqrt 0.5)^2 + 0.5 = 2 - sqrt
    // 2, so the distance is about 0.541.
    EXPECT_NEAR(hellinger_distance(IntMap{{0, 1}}, IntMap{{0, 0.5}, {1, 0.5}}),
                std::sqrt(2 - std::sqrt(2.0)) / std::sqrt(2.0), 1e-15);
    // Negative keys are ordinary outcomes. The swapped weights give two equal squared gaps of
    // (sqrt 0.75 - sqrt 0.25)^2.
    EXPECT_NEAR(hellinger_distance(IntMap{{-1, 0.25}, {7, 0.75}}, IntMap{{-1, 0.75}, {7, 0.25}}),
                std::sqrt(2 * std::pow(std::sqrt(0.75) - std::sqrt(0.25), 2)) / std::sqrt(2.0),
                1e-15);
    EXPECT_DOUBLE_EQ(hellinger_distance(StrMap{{"00", 0.5}, {"11", 0.5}},
                                        StrMap{{"00", 0.5}, {"11", 0.5}}),
                     0);
    // Sums within 1e-6 of 1 pass and are renormalised.
    EXPECT_DOUBLE_EQ(hellinger_distance(StrMap{{"a", 0.5000004}, {"b", 0.5000004}},
                                        StrMap{{"a", 0.5}, {"b", 0.5}}),
                     0);

    // The fidelity is checked at both ends of its range: 1 for equal distributions and 0 for
    // disjoint ones.
    EXPECT_DOUBLE_EQ(hellinger_fidelity(IntMap{{0, 0.5}, {1, 0.5}}, IntMap{{0, 0.5}, {1, 0.5}}), 1);
    EXPECT_DOUBLE_EQ(hellinger_fidelity(StrMap{{"0", 1}}, StrMap{{"1", 1}}), 0);
    const double d = hellinger_distance(IntMap{{0, 1}}, IntMap{{0, 0.5}, {1, 0.5}});
    // The fidelity is (1 - d^2)^2. Here d^2 = (2 - sqrt 2) / 2, so 1 - d^2 = sqrt(2) / 2 and the
    // fidelity is 0.5.
    EXPECT_DOUBLE_EQ(hellinger_fidelity(IntMap{{0, 1}}, IntMap{{0, 0.5}, {1, 0.5}}),
                     std::pow(1 - d * d, 2));
}

// The four texts differ in their leading newlines and wording, and each must match byte for byte.
TEST(HellingerDistance, FailureTexts) {
    const std::string negative_p =
        "\nError: "
        "\t<Code Pos> Analysis hellinger_distance\n"
        "\t<Requestment>Probability vals should be no negative.\n"
        "\t<Problem> Here be negative numbers in the first input probability distribution.\n";
    const std::string negative_q =
        "\nError: "
        "\t<Code Pos> Analysis hellinger_distance\n"
        "\t<Requestment>Probability vals should be no negative.\n"
        "\t<Problem> Here be negative numbers in the second input probability distribution.\n";
    const std::string sum_p =
        "Error:\n"
        "\t<Code Pos> Analysis hellinger_distance\n"
        "\t<Request> Probability values'sum should be 1\n"
        "\t<Problem> Here, the probability values'sum of p is not 1 using +- 1e-6 as tolerance \n";
    const std::string sum_q =
        "\nError:\n"
        "\t<Code Pos> Analysis hellinger_distance\n"
        "\t<Request> Probability values'sum should be 1\n"
        "\t<Problem> Here, the probability values'sum of q is not 1 using +- 1e-6 as tolerance \n";
    struct Case {
        IntMap p, q;
        std::string text;
    };
    // The cases check p completely, for negatives and then its sum, before q is looked at. An
    // empty p sums to 0 and so fails the sum check. A sum of 1 + 2e-6 falls outside the 1e-6
    // tolerance.
    const Case cases[] = {
        {{{0, -0.1}, {1, 1.1}}, {{0, 1}}, negative_p},
        {{{0, 0.9}}, {{0, -0.1}, {1, 1.1}}, sum_p},  // p is tested before q
        {{{0, 1}}, {{0, 1.1}, {1, -0.1}}, negative_q},
        {{{0, 1}}, {{0, 0.5}}, sum_q},
        {{{0, 1 + 2e-6}}, {{0, 1}}, sum_p},
        {{{0, 1}}, {{0, 1 + 2e-6}}, sum_q},
        {{}, {{0, 1}}, sum_p},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(runtime_error_text([&] { hellinger_distance(cases[i].p, cases[i].q); }),
                  cases[i].text)
            << "case " << i;
    }
    // An excess of 5e-7 lies inside the tolerance, so the sum is accepted.
    EXPECT_NO_THROW(hellinger_distance(IntMap{{0, 1 + 5e-7}}, IntMap{{0, 1}}));
    // The fidelity reports the distance's failures.
    EXPECT_EQ(runtime_error_text([] { hellinger_fidelity(StrMap{{"x", 0.5}}, StrMap{{"x", 1}}); }),
              sum_p);
}

// A non-finite value in either input, with either key type, throws invalid_argument rather than
// the runtime_error used for bad sums.
TEST(HellingerDistance, NonFiniteValuesAreRefused) {
    for (double value : {nan, inf}) {
        EXPECT_THROW(hellinger_distance(IntMap{{0, 1}, {1, value}}, IntMap{{0, 1}}),
                     std::invalid_argument);
        EXPECT_THROW(hellinger_distance(StrMap{{"a", 1}}, StrMap{{"a", 1}, {"b", value}}),
                     std::invalid_argument);
    }
}

TEST(KLDivergence, DiscreteClosedForms) {
    // Every term is p ln(p / q) = 0.5 ln 1, so the result is exactly zero.
    EXPECT_EQ(KL_divergence({0.5, 0.5}, {0.5, 0.5}), 0);
    // Worked value: 0.5 ln(0.5 / 0.25) + 0.5 ln(0.5 / 0.75) is about 0.3466 - 0.2027 = 0.1438.
    EXPECT_NEAR(KL_divergence({0.5, 0.5}, {0.25, 0.75}),
                0.5 * std::log(2.0) + 0.5 * std::log(2.0 / 3), 1e-15);
    // Values of q beyond the length of p are ignored.
    EXPECT_NEAR(KL_divergence({0.5, 0.5}, {0.25, 0.75, 5}), KL_divergence({0.5, 0.5}, {0.25, 0.75}),
                0);
}

// The index in the negative-value texts counts from zero. The -0.1 at position 1 of p reads "1th",
// and the -1 at position 2 of q reads "2th".
TEST(KLDivergence, DiscreteFailureTexts) {
    const std::string head =
        "Error:\n"
        "\t<Code Pos> Analysis KL_divergence\n";
    const std::string negative = head + "\t<Request> Probability values should not be negative\n";
    const std::string sum = head + "\t<Request> Probability values'sum should be 1\n";
    struct Case {
        std::vector<double> p, q;
        std::string text;
    };
    const Case cases[] = {
        {{1, 0}, {0.5, 0.5}, sum + "\t<Problem> Here, the probability values'sum of q is not 1 "
                                   "using +- 1e-6 as tolerance \n"},
        {{0.5, 0.5}, {1, 0}, sum + "\t<Problem> Here, the probability values'sum of p is not 1 "
                                   "using +- 1e-6 as tolerance \n"},
        {{0.5, -0.1, 0.6}, {0.2, 0.3, 0.5},
         negative + "\t<Problem> Here, the 1th probability value of p is negative\n"},
        {{0.5, 0.5, 0}, {0.5, 0.5, -1},
         negative + "\t<Problem> Here, the 2th probability value of q is negative\n"},
        {{}, {}, sum + "\t<Problem> Here, the probability values'sum of p is not 1 "
                       "using +- 1e-6 as tolerance \n"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(runtime_error_text([&] { KL_divergence(cases[i].p, cases[i].q); }),
                  cases[i].text)
            << "case " << i;
    }
}

TEST(KLDivergence, DiscreteRefusesUnusableInput) {
    // q shorter than p would be read past its end.
    EXPECT_THROW(KL_divergence({0.5, 0.5}, {1}), std::invalid_argument);
    // An empty q is shorter than any non-empty p and is refused in the same way.
    EXPECT_THROW(KL_divergence({0.5, 0.5}, {}), std::invalid_argument);
    // The non-finite entry sits at index 2, beside a 0 in the other vector, and it is still
    // refused.
    for (double value : {nan, inf}) {
        EXPECT_THROW(KL_divergence({0.5, 0.5, value}, {0.5, 0.5, 0}), std::invalid_argument);
        EXPECT_THROW(KL_divergence({0.5, 0.5, 0}, {0.5, 0.5, value}), std::invalid_argument);
    }
}

TEST(KLDivergence, ContinuousIsALeftRiemannSum) {
    // Uniform densities on [0, 1): the sum of ln(1 / 0.5) dx over 1 / dx steps.
    EXPECT_NEAR(KL_divergence([](double) { return 1.0; }, [](double) { return 0.5; }, 0, 1, 0.25),
                std::log(2.0), 1e-15);
    // At x = 0 both densities are 0. The exact zero expected means that point adds nothing rather
    // than a NaN.
    EXPECT_EQ(KL_divergence([](double x) { return x; }, [](double x) { return x; }, 0, 1, 0.01), 0);

    // p is asked before q at each point, and neither when the range is empty.
    std::vector<std::string> calls;
    // Each density logs its argument through to_string, which prints six decimals.
    const Density p = [&](double x) { calls.push_back("p" + std::to_string(x)); return 1.0; };
    const Density q = [&](double x) { calls.push_back("q" + std::to_string(x)); return 1.0; };
    // With dx = 0.5 on [0, 1), the samples are at 0 and 0.5 only, since the end is excluded. That
    // gives four calls, alternating p then q.
    KL_divergence(p, q, 0, 1, 0.5);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"p0.000000", "q0.000000", "p0.500000", "q0.500000"}));
    calls.clear();
    EXPECT_EQ(KL_divergence(p, q, 1, 1, 0.5), 0);
    // A start at or past the end gives 0 without asking either density.
    EXPECT_EQ(KL_divergence(p, q, 2, 1, 0.5), 0);
    EXPECT_TRUE(calls.empty());
}

TEST(KLDivergence, ContinuousFailures) {
    const std::string head =
        "Error:\n"
        "\t<Code Pos> Analysis KL_divergence\n"
        "\t<Request> Probability values should not be negative\n";
    bool q_called = false;
    const Density negative = [](double) { return -1.0; };
    const Density one = [](double) { return 1.0; };
    // This q records whether it was called, so the test can show that p's failure stops the step
    // before q is asked.
    const Density watched = [&](double) { q_called = true; return 1.0; };
    EXPECT_EQ(runtime_error_text([&] { KL_divergence(negative, watched, 0, 1, 0.1); }),
              head + "\t<Problem> Here, generate a negative probability value by probability "
                     "density function p \n");
    EXPECT_FALSE(q_called);
    EXPECT_EQ(runtime_error_text([&] { KL_divergence(one, negative, 0, 1, 0.1); }),
              head + "\t<Problem> Here, generate a negative probability value by probability "
                     "density function q \n");

    const Density not_a_number = [](double) { return nan; };
    // A NaN density value raises invalid_argument, whereas a negative value raises runtime_error.
    EXPECT_THROW(KL_divergence(not_a_number, one, 0, 1, 0.1), std::invalid_argument);
    EXPECT_THROW(KL_divergence(one, [](double) { return inf; }, 0, 1, 0.1), std::invalid_argument);
    // Calling an empty std::function throws bad_function_call, which passes through unchanged.
    EXPECT_THROW(KL_divergence(Density(), one, 0, 1, 0.1), std::bad_function_call);
}

TEST(KLDivergence, ContinuousRefusesLoopsThatWouldNotEnd) {
    const Density one = [](double) { return 1.0; };
    // Epsilon is the gap between 1 and the next double above it. Below 1 the gap is half of that.
    const double eps = std::numeric_limits<double>::epsilon();
    struct Case {
        double x_start, x_end, dx;
    };
    // Each refused case would leave x stuck or never reach the end. At 1e20 the spacing between
    // doubles is 16384, so adding 1e-4 leaves x where it was. At 1, a step of eps/2 is a tie that
    // rounds back to 1.
    const Case refused[] = {
        {0, 1, 0}, {0, 1, -0.1}, {0, 1, nan}, {0, 1, inf},
        {-inf, 0, 0.1}, {0, inf, 0.1}, {nan, 1, 0.1}, {0, nan, 0.1},
        {1e20, 1e20 + 1e6, 1e-4},  // x + dx == x
        {-1e20, 0, 1e-4},
        {1, 2, eps / 2},  // half the gap above 1: rounds back to 1
        {0, 1, eps / 4},  // half the gap just below 1
    };
    for (const Case& c : refused) {
        EXPECT_THROW(KL_divergence(one, one, c.x_start, c.x_end, c.dx), std::invalid_argument)
            << c.x_start << " " << c.x_end << " " << c.dx;
    }
    // The smallest steps that still move x through the whole range.
    EXPECT_EQ(KL_divergence(one, one, 1, 1 + 4 * eps, eps), 0);
    // Just below 1, eps/2 is a full gap, so eight moves reach 1.
    EXPECT_EQ(KL_divergence(one, one, 1 - 4 * eps, 1, eps / 2), 0);
}

}  // namespace
}  // namespace Zezira3::StateKit
