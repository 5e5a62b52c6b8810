/*
 * Turns caller options into the concrete values a transpile call runs with, and supplies the
 * steady clock the deadline is compared against. The deadline is fixed from the clock at
 * resolution, so the time limit counts from that call.
 */
#include "Transpiler/ExecutionOptions.h"

#include <chrono>
#include <limits>
#include <random>
#include <thread>

namespace Zezira3 {

std::int64_t steady_clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool deadline_reached(const ResolvedExecutionOptions& execution) {
    // Without a deadline this is never true, however long the run takes.
    return execution.deadline_ns.has_value() && steady_clock_ns() >= *execution.deadline_ns;
}

ResolvedExecutionOptions resolve_execution_options(const ExecutionOptions& options) {
    ResolvedExecutionOptions resolved;
    resolved.options = options;
    if (options.threads == 0) {
        const unsigned hardware = std::thread::hardware_concurrency();
        resolved.threads = hardware == 0 ? 1 : hardware;
    } else {
        resolved.threads = options.threads;
    }
    if (options.seed) {
        resolved.seed = *options.seed;
    } else {
        std::random_device device;
        const std::uint64_t r1 = static_cast<std::uint32_t>(device());
        const std::uint64_t r2 = static_cast<std::uint32_t>(device());
        resolved.seed = (r1 << 32) ^ r2;
    }
    if (options.time_limit_ms != 0) {
        constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
        constexpr std::uint64_t kNsPerMs = 1'000'000;
        const std::int64_t now = steady_clock_ns();
        // Counts whole milliseconds before the clock's maximum. With now at kLatest minus
        // 5'000'000 ns, room is 5: a 6 ms limit gives kLatest, while 5 ms gives exactly now plus
        // 5'000'000.
        const auto room = static_cast<std::uint64_t>(kLatest - now) / kNsPerMs;
        resolved.deadline_ns = options.time_limit_ms > room
                                   ? kLatest
                                   : now + static_cast<std::int64_t>(options.time_limit_ms * kNsPerMs);
    }
    return resolved;
}

}  // namespace Zezira3
