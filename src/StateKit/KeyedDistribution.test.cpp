/*
 * Checks that keys keep the order they were added in, that a repeated key keeps its first value,
 * and that the index grows without reserve. Also checks look-ups of absent keys, and that the
 * Hellinger functions give the same results from this type as from an unordered_map.
 */
#include "StateKit/KeyedDistribution.h"

#include "StateKit/Analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace Zezira3::StateKit {
namespace {

TEST(KeyedDistribution, KeepsTheOrderAndTheFirstValueOfAKey) {
    KeyedDistribution d;  // no reserve: the index grows as keys come
    std::vector<std::string> keys;
    // Every key exists before any is added, because the stored views point into these strings, and
    // growing the vector may move them.
    for (int i = 0; i < 1000; ++i) keys.push_back("k" + std::to_string(i));
    for (int i = 0; i < 1000; ++i) d.add(keys[i], i);
    d.add(keys[7], -1);  // already present: ignored
    ASSERT_EQ(d.size(), 1000u);
    int i = 0;
    for (const auto& [key, value] : d) {
        EXPECT_EQ(key, keys[i]);
        EXPECT_EQ(value, i);
        ++i;
    }
    ASSERT_NE(d.find("k999"), nullptr);
    EXPECT_EQ(*d.find("k999"), 999);
    EXPECT_EQ(d.find("k1000"), nullptr);
    // A table that never got a key has no slots, so find must not probe it.
    EXPECT_EQ(KeyedDistribution().find("k0"), nullptr);
}

TEST(KeyedDistribution, HellingerAgreesWithTheMapForm) {
    const std::vector<std::string> keys = {"00", "01", "10", "11", "0", "1"};
    // Zero probabilities are left out below, so p and q hold different key sets: "01" is only in
    // p, and "0" and "1" are only in q.
    const std::vector<double> p = {0.1, 0.2, 0.3, 0.4, 0, 0};
    const std::vector<double> q = {0.25, 0, 0.25, 0.25, 0.125, 0.125};
    KeyedDistribution keyed_p, keyed_q;
    std::unordered_map<std::string, double> map_p, map_q;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (p[i] > 0) keyed_p.add(keys[i], p[i]), map_p.emplace(keys[i], p[i]);
        if (q[i] > 0) keyed_q.add(keys[i], q[i]), map_q.emplace(keys[i], q[i]);
    }
    EXPECT_NEAR(hellinger_distance(keyed_p, keyed_q), hellinger_distance(map_p, map_q), 1e-15);
    EXPECT_NEAR(hellinger_fidelity(keyed_p, keyed_q), hellinger_fidelity(map_p, map_q), 1e-15);
    EXPECT_NEAR(hellinger_distance(keyed_p, keyed_p), 0, 1e-15);
}

}  // namespace
}  // namespace Zezira3::StateKit
