#pragma once

// What the caller says about threads, routing trials, seed and time limit, and the same
// with the automatic values filled in. One resolved record serves a whole transpile
// call, so every pass of the call shares one seed and one deadline.

#include <cstdint>
#include <optional>

namespace Zezira3 {

struct ExecutionOptions {
    // Worker threads a pass may use; 0: as many as the processor has.
    std::uint64_t threads = 0;
    // Routing trials; 0: chosen by the routing pass.
    std::uint64_t trials = 0;
    // Seed of the routing trials' generators; absent: drawn at resolution.
    std::optional<std::uint64_t> seed = std::nullopt;
    // Time limit in milliseconds; 0: none. It bounds only the work a pass may skip:
    // routing trials after the first and block resyntheses do not start once it has
    // passed. The rest of a call runs to the end (see Transpiler.h).
    std::uint64_t time_limit_ms = 0;
};

struct ResolvedExecutionOptions {
    ExecutionOptions options;
    // At least 1.
    std::uint64_t threads = 1;
    std::uint64_t seed = 0;
    // Steady-clock time (steady_clock_ns) after which passes skip work not yet started;
    // absent without a time limit.
    std::optional<std::int64_t> deadline_ns;
};

// threads 0 -> the hardware thread count (1 when unknown); no seed -> (r1 << 32) ^ r2 of
// two draws of a fresh random device; a time limit -> now + limit, saturating at the
// largest representable time rather than wrapping into the past.
ResolvedExecutionOptions resolve_execution_options(const ExecutionOptions& options);

// The steady clock in nanoseconds, the clock of `deadline_ns`.
std::int64_t steady_clock_ns();

// True once the run has a deadline and the steady clock has reached it.
bool deadline_reached(const ResolvedExecutionOptions& execution);

}  // namespace Zezira3
