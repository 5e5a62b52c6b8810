/*
 * Exercises ChipErrorModel's fallback chain on small hand-built tables: an empty model, each step
 * of gate_error, the stop on unusable values and on qubits above 2147483647, the mean fallbacks of
 * the per-qubit and per-pair readers, and the ordering of GateErrorKey. A randomized test rebuilds
 * the median from a sorted list of usable two-qubit entries and compares it with the model's
 * answer.
 */
#include "Transpiler/Layout/ChipErrorModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace Zezira3 {
namespace {

// Distinct gate type numbers; the model treats gate types only as opaque parts of a key.
constexpr int kCZ = 27;
constexpr int kCNOT = 26;
constexpr int kH = 11;

TEST(ChipErrorModel, EmptyModelFallsBackEverywhere) {
    const ChipErrorModel model;
    // No entries at all: the median step finds nothing, and every mean over an empty table is 0.0.
    EXPECT_FALSE(model.gate_error(kCZ, {0, 1}));
    EXPECT_FALSE(model.gate_error(kH, {0}));
    EXPECT_EQ(model.single_qubit_error(3), 0.0);
    EXPECT_EQ(model.readout_error(3), 0.0);
    EXPECT_EQ(model.two_qubit_error(1, 2), 0.0);
}

TEST(ChipErrorModel, ExamplesOfThePart) {
    ChipErrorModel model;
    model.gate_errors[{kCZ, {3, 5}}] = 0.02;
    EXPECT_EQ(model.gate_error(kCZ, {3, 5}), 0.02);
    EXPECT_EQ(model.gate_error(kCZ, {5, 3}), 0.02);  // misses, no pair entry: the median
    // Once a pair entry exists, the reversed list reaches it through the (min, max) key before the
    // median step.
    model.two_qubit_errors[{3, 5}] = 0.07;
    EXPECT_EQ(model.gate_error(kCZ, {5, 3}), 0.07);
    EXPECT_EQ(model.two_qubit_error(5, 3), 0.07);

    ChipErrorModel unusable;
    unusable.single_qubit_errors[4] = 0.01;
    // The single-qubit entry 0.01 for qubit 4 is never reached: the exact entry is found first and
    // is unusable.
    unusable.gate_errors[{kH, {4}}] = 1.5;
    EXPECT_FALSE(unusable.gate_error(kH, {4}));
    unusable.gate_errors[{kH, {4}}] = NAN;
    EXPECT_FALSE(unusable.gate_error(kH, {4}));
    EXPECT_EQ(unusable.gate_error(kH, {6}), std::nullopt);  // median over usable entries: none
    unusable.single_qubit_errors[6] = -0.1;
    EXPECT_FALSE(unusable.gate_error(kH, {6}));  // found but unusable: no further fallback

    ChipErrorModel large;
    large.gate_errors[{kH, {0}}] = 0.3;
    // 2147483648 is rejected before any lookup, although the median would give 0.3. 2147483647
    // fits, misses both the exact and single tables, and falls to the median of the one
    // single-qubit entry, 0.3.
    EXPECT_FALSE(large.gate_error(kH, {std::size_t{2147483648u}}));
    EXPECT_EQ(large.gate_error(kH, {std::size_t{2147483647u}}), 0.3);

    ChipErrorModel pairs;
    pairs.two_qubit_errors[{2, 7}] = 0.05;
    pairs.two_qubit_errors[{0, 1}] = 0.01;
    EXPECT_EQ(pairs.two_qubit_error(7, 2), 0.05);
    // (4, 5) is missing, so the mean of 0.05 and 0.01 is 0.03; DOUBLE_EQ allows for rounding in
    // the sum.
    EXPECT_DOUBLE_EQ(pairs.two_qubit_error(4, 5), 0.03);

    ChipErrorModel singles;
    singles.single_qubit_errors = {{0, 0.01}, {1, 0.03}};
    singles.readout_errors = {{2, 0.2}};
    // Qubit 5 is absent, so the mean of 0.01 and 0.03 is 0.02. Readout for qubit 9 likewise gets
    // the mean of the one stored readout value, 0.2.
    EXPECT_DOUBLE_EQ(singles.single_qubit_error(5), 0.02);
    EXPECT_EQ(singles.single_qubit_error(1), 0.03);
    EXPECT_EQ(singles.readout_error(9), 0.2);
}

TEST(ChipErrorModel, MedianFallbackMatchesASortedList) {
    ChipErrorModel even;
    const std::vector<double> four = {0.1, 0.4, 0.2, 0.3};
    // Four CNOT entries on distinct pairs. A CZ query on (8, 9) misses the exact key and finds an
    // empty pair table, so it lands on the median of all two-qubit entries whatever their type:
    // 0.25.
    for (int q = 0; q < 4; ++q) even.gate_errors[{kCNOT, {q, q + 1}}] = four[q];
    EXPECT_DOUBLE_EQ(*even.gate_error(kCZ, {8, 9}), 0.25);
    ChipErrorModel odd;
    const std::vector<double> three = {0.1, 0.3, 0.2};
    for (int q = 0; q < 3; ++q) odd.gate_errors[{kCNOT, {q, q + 1}}] = three[q];
    EXPECT_DOUBLE_EQ(*odd.gate_error(kCZ, {8, 9}), 0.2);

    std::mt19937 rng(2);
    // Draws reach below 0 and above 1, so some entries are unusable. The filter at 293 mirrors
    // usable(), since every draw is finite.
    std::uniform_real_distribution<double> value(-0.2, 1.2);
    for (int round = 0; round < 40; ++round) {
        ChipErrorModel model;
        std::vector<double> usable_two;
        const int entries = 1 + static_cast<int>(rng() % 12);
        for (int e = 0; e < entries; ++e) {
            const bool two = rng() % 2 == 0;
            const double v = value(rng);
            // Keys {e} and {e, e + 20} are unique per e, so no entry is overwritten, and the types
            // 0..2 never equal the queried 99.
            const GateErrorKey key{static_cast<int>(rng() % 3), two ? std::vector<int>{e, e + 20}
                                                                  : std::vector<int>{e}};
            model.gate_errors[key] = v;
            if (two && v >= 0 && v <= 1) usable_two.push_back(v);
        }
        std::sort(usable_two.begin(), usable_two.end());
        // Gate 99 on (100, 101) has no exact entry and the pair table is empty, so only the median
        // step can answer.
        const auto median = model.gate_error(99, {100, 101});
        if (usable_two.empty()) {
            EXPECT_FALSE(median);
            continue;
        }
        const std::size_t n = usable_two.size();
        const double expected = n % 2 ? usable_two[n / 2] : (usable_two[n / 2 - 1] + usable_two[n / 2]) / 2;
        ASSERT_TRUE(median);
        EXPECT_DOUBLE_EQ(*median, expected);
    }
}

TEST(ChipErrorModel, GateKeysOrderByTypeThenQubits) {
    EXPECT_LT((GateErrorKey{1, {9}}), (GateErrorKey{2, {0}}));
    // A proper prefix orders before its extensions, and qubit order is part of the key (311).
    EXPECT_LT((GateErrorKey{2, {3}}), (GateErrorKey{2, {3, 0}}));
    EXPECT_NE((GateErrorKey{27, {3, 5}}), (GateErrorKey{27, {5, 3}}));
}

}  // namespace
}  // namespace Zezira3
