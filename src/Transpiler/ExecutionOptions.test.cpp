/*
 * Checks how resolve_execution_options turns requested options into resolved ones: a thread count
 * of zero becomes the hardware concurrency (or 1 when that is reported as 0), a missing seed is
 * drawn afresh on each call, and a time limit in milliseconds becomes an absolute steady-clock
 * deadline in nanoseconds that saturates instead of wrapping. It also checks that
 * TranspilationParameter builds its chip topology tables from the edge list. Its execution
 * settings come from the resolved options when a pointer is passed, and from the options given
 * when the pointer is null.
 */
#include "Transpiler/ExecutionOptions.h"

#include "Transpiler/TranspilationParameter.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace Zezira3 {
namespace {

TEST(ExecutionOptions, Resolution) {
    EXPECT_EQ(resolve_execution_options({.threads = 4}).threads, 4u);
    // hardware_concurrency may report 0 when it cannot tell; the expectation then falls back to
    // one thread, the same rule the resolver is held to.
    const unsigned hardware = std::thread::hardware_concurrency();
    EXPECT_EQ(resolve_execution_options({.threads = 0}).threads, hardware == 0 ? 1u : hardware);

    EXPECT_EQ(resolve_execution_options({.seed = 1234}).seed, 1234u);
    EXPECT_NE(resolve_execution_options({}).seed, resolve_execution_options({}).seed);  // almost surely

    EXPECT_FALSE(resolve_execution_options({.time_limit_ms = 0}).deadline_ns);
    // The deadline is computed between these two clock reads, so it must lie within [before + 5
    // ms, after + 5 ms]: 5 ms is 5'000'000 ns.
    const std::int64_t before = steady_clock_ns();
    const ResolvedExecutionOptions limited = resolve_execution_options({.time_limit_ms = 5});
    const std::int64_t after = steady_clock_ns();
    ASSERT_TRUE(limited.deadline_ns);
    EXPECT_GE(*limited.deadline_ns, before + 5'000'000);
    EXPECT_LE(*limited.deadline_ns, after + 5'000'000);
    // The resolved record keeps the requested options unchanged next to the derived deadline.
    EXPECT_EQ(limited.options.time_limit_ms, 5u);

    // A huge limit saturates instead of wrapping into a deadline in the past.
    const auto forever = resolve_execution_options({.time_limit_ms = std::numeric_limits<std::uint64_t>::max()});
    EXPECT_EQ(forever.deadline_ns, std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(deadline_reached(forever));
    // A deadline one nanosecond behind the current clock must already count as reached, so the
    // comparison includes the deadline itself or earlier.
    ResolvedExecutionOptions past;
    past.deadline_ns = steady_clock_ns() - 1;
    EXPECT_TRUE(deadline_reached(past));

    // The simulator's options.
    const auto simulator = resolve_execution_options({.threads = 4, .trials = 0, .seed = std::nullopt, .time_limit_ms = 0});
    EXPECT_EQ(simulator.threads, 4u);
    EXPECT_FALSE(simulator.deadline_ns);
}

TEST(TranspilationParameter, BuildsTheTopologyAndTakesTheResolvedOptions) {
    // with_chip passes default ExecutionOptions, so seed 7 and 3 threads can only come from the
    // resolved record behind the pointer.
    ResolvedExecutionOptions resolved = resolve_execution_options({.threads = 3, .seed = 7});
    const TranspilationParameter with_chip({{0, 1}, {1, 2}}, "i", "l", "r", "t", "o", "s", 1,
                                           {GateType::CZ}, ChipErrorModel{}, 0.5, ExecutionOptions{},
                                           &resolved);
    EXPECT_EQ(with_chip.execution.seed, 7u);
    EXPECT_EQ(with_chip.execution.threads, 3u);
    EXPECT_EQ(with_chip.chip_topology.distances[0][2], 2);
    EXPECT_EQ(with_chip.chip_topology.largest_component.size(), 3u);
    EXPECT_EQ(with_chip.routing_method, "r");
    EXPECT_EQ(with_chip.scheduling_method, "s");

    // With no edges and a null pointer, execution comes from the options given (seed 9, 2
    // threads), and every topology table stays empty.
    const TranspilationParameter no_chip({}, "i", "l", "r", "t", "o", "s", 2, {}, ChipErrorModel{},
                                         std::nullopt, ExecutionOptions{.threads = 2, .seed = 9}, nullptr);
    EXPECT_EQ(no_chip.execution.seed, 9u);
    EXPECT_EQ(no_chip.execution.threads, 2u);
    EXPECT_TRUE(no_chip.chip_topology.physical_qubits.empty());
    EXPECT_TRUE(no_chip.chip_topology.distances.empty() && no_chip.chip_topology.adjacency.empty() &&
                no_chip.chip_topology.largest_component.empty());
}

}  // namespace
}  // namespace Zezira3
