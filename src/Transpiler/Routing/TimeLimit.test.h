#pragma once

// Runs test work under a wall-clock bound, so that a search that never ends fails the
// test run instead of hanging it. The bound is generous: it catches livelocks, not
// slowness.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <thread>
#include <utility>

namespace Zezira3::test_support {

// The result of `work()`, or its exception. When `work` has not finished after
// `limit`, the process ends at once with a message naming `what`: a thread that does
// not end cannot be stopped or joined, and a test binary must not wait for it.
template <typename Work>
auto run_within(std::chrono::seconds limit, const char* what, Work&& work) {
    std::packaged_task<decltype(work())()> task(std::forward<Work>(work));
    auto result = task.get_future();
    std::thread runner(std::move(task));
    if (result.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "\n%s did not finish within %lld s (livelock?)\n", what,
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    runner.join();
    return result.get();
}

// The default bound for routing tests.
inline constexpr std::chrono::seconds kRoutingTimeLimit{60};

}  // namespace Zezira3::test_support
