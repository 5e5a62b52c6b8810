#include "Utils/ThreadCountLimit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Zezira3 {
namespace {

TEST(ThreadCountLimit, TheUsersLimitLeavesRoomBeyondEveryThreadOfTheMachine) {
    const struct {
        rlim_t limit;
        uid_t uid;
        std::optional<long> machine;
        int more;
        bool allows;
    } cases[] = {
        {RLIM_INFINITY, 1000, 300, 7, true},
        {1000, 0, 5000, 7, true},         // root is not limited
        {1000, 1000, 300, 7, true},
        {307, 1000, 300, 7, false},       // the user's threads may be all of the machine's
        {308, 1000, 300, 7, true},
        {20, 1000, 12, 0, true},          // no thread to start
        {1000, 1000, std::nullopt, 1, false},  // the machine's threads unknown
    };
    for (const auto& c : cases) {
        EXPECT_EQ(user_limit_allows(c.limit, c.uid, c.machine, c.more), c.allows)
            << "limit " << c.limit << ", uid " << c.uid << ", " << c.machine.value_or(-1) << " threads, " << c.more
            << " more";
    }
}

TEST(ThreadCountLimit, AGroupLeavesItsMaximumLessItsCount) {
    const struct {
        std::string_view max, current;
        std::optional<long> left;
    } cases[] = {
        {"max\n", "12\n", std::nullopt},
        {"100\n", "12\n", 88},
        {"12\n", "12\n", 0},
        {"10\n", "12\n", 0},  // more than the maximum (threads of processes moved in)
        {"100", "", std::nullopt},
        {"1x0\n", "12\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pids_left(c.max, c.current), c.left) << c.max << " / " << c.current;
}

TEST(ThreadCountLimit, TheGroupsAboveTheProcessBindItToo) {
    using Directories = std::vector<std::string>;
    const struct {
        std::string_view self;
        Directories directories;
    } cases[] = {
        {"0::/user.slice/session-3.scope\n",
         {"/cg/user.slice/session-3.scope", "/cg/user.slice", "/cg"}},
        {"0::/\n", {"/cg"}},
        // A hybrid machine: the unified hierarchy's line, and the pids controller's.
        {"9:name=systemd:/\n8:pids:/job/7\n4:memory:/x\n0::/\n",
         {"/cg", "/cg/pids/job/7", "/cg/pids/job", "/cg/pids"}},
        {"5:cpu,pids:/a/\n", {"/cg/pids/a", "/cg/pids"}},
        {"4:memory:/x\n3:pidsx:/y\n", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(pids_group_directories(c.self, "/cg"), c.directories) << c.self;
}

}  // namespace
}  // namespace Zezira3
