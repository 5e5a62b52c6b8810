/*
 * Checks the parsing of /proc/loadavg's text, the arithmetic of processors_left on fixed counts,
 * and free_processors on the live machine with spinning threads on every processor but the
 * caller's.
 */
#include "Utils/FreeProcessors.h"
#include "Utils/Spinners.test.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace Zezira3 {
namespace {

TEST(FreeProcessors, RunningAndTotalThreadsAreReadFromLoadavg) {
    const struct {
        std::string_view text;
        std::optional<int> running;
        std::optional<long> total;
    } cases[] = {
        {"0.50 0.40 0.30 3/456 789\n", 3, 456},
        {"12.10 8.00 3.41 17/171 20586\n", 17, 171},
        {"0.00 0.00 0.00 0/1 1", 0, 1},
        {"0.00 0.00 0.00 2/40", 2, 40},
        {"", std::nullopt, std::nullopt},
        {"0.50 0.40 3/456 789", std::nullopt, std::nullopt},  // an average missing
        {"0.50 0.40 0.30 x/456 789", std::nullopt, std::nullopt},
        {"0.50 0.40 0.30 -2/456 789", std::nullopt, std::nullopt},
        {"0.50 0.40 0.30 3 456", std::nullopt, std::nullopt},
        {"0.50 0.40 0.30 3/ 789", std::nullopt, std::nullopt},
        {"0.50 0.40 0.30 3/4x6 789", std::nullopt, std::nullopt},
    };
    // Each text goes to both readers: a malformed one must give none from each.
    for (const auto& c : cases) {
        EXPECT_EQ(running_threads(c.text), c.running) << c.text;
        EXPECT_EQ(total_threads(c.text), c.total) << c.text;
    }
    // The live file counts at least this process's own thread.
    EXPECT_GE(machine_threads().value_or(0), 1);
}

TEST(FreeProcessors, OtherRunningThreadsTakeProcessors) {
    const struct {
        int processors, running, most, left;
    } cases[] = {
        {8, 1, 8, 8},   // the caller alone
        {8, 3, 8, 6},   // two others
        {8, 9, 8, 1},   // every processor taken: the caller's own thread still runs
        {8, 40, 8, 1},
        {8, 1, 4, 4},   // no more than asked
        {4, 0, 8, 4},   // the count read before the caller counted itself
        {2, 1, 0, 1},
    };
    // For example, {8, 40, 8}: 39 others exceed the 8 processors, and the clamp's floor leaves 1.
    for (const auto& c : cases) {
        EXPECT_EQ(processors_left(c.processors, c.running, c.most), c.left)
            << c.processors << " processors, " << c.running << " running, at most " << c.most;
    }
}

TEST(FreeProcessors, ThreadsThatKeepRunningAreNotCountedFree) {
    const auto processors = static_cast<int>(usable_processors());
    EXPECT_GE(free_processors(processors), 1);
    EXPECT_LE(free_processors(processors), processors);
    // A `most` of 1 caps the answer whatever else the machine runs.
    EXPECT_EQ(free_processors(1), 1);
    const int busy = processors - 1;
    // Expecting 1 means the processors - 1 spinners, together with the caller, are read as
    // `processors` running threads, so processors_left leaves processors - (processors - 1) = 1.
    const Testing::Spinners spinners(busy);
    // Whatever else the machine runs, the spinners are counted.
    EXPECT_EQ(free_processors(processors), 1);
}

}  // namespace
}  // namespace Zezira3
