#include "Core/QuantumMachine/RandomNumbers.h"

#include <gtest/gtest.h>

#include <array>
#include <barrier>
#include <set>
#include <thread>
#include <vector>

namespace Zezira3 {
namespace {

// Threads that make their first draw at the same moment: each has its own engine, seeded
// at that draw, and no two of them draw the same numbers. Seeded by the clock alone, two
// of 64 such threads shared a stream in about a third of the rounds.
TEST(RandomNumbers, ThreadsThatStartTogetherDrawApart) {
    constexpr int kThreads = 64;
    for (int round = 0; round < 10; ++round) {
        std::barrier start(kThreads);
        std::vector<std::array<double, 4>> draws(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                for (double& x : draws[i]) x = _uniform_random(0, 1);
            });
        }
        for (std::thread& thread : threads) thread.join();
        const std::set<std::array<double, 4>> distinct(draws.begin(), draws.end());
        ASSERT_EQ(distinct.size(), draws.size()) << "round " << round;
        for (const auto& four : draws) {
            for (const double x : four) {
                EXPECT_GE(x, 0.0);
                EXPECT_LT(x, 1.0);
            }
        }
    }
}

}  // namespace
}  // namespace Zezira3
