#pragma once

// How many threads a team that waits for its slowest member should have now: one for
// each processor of the affinity mask that no other runnable thread of the machine holds.
//
// A team of more threads than that has some thread sharing a processor with another
// program, and every step of the team then waits for that thread's next time slice.
//
// The running threads are the kernel's count in /proc/loadavg (the calling thread among
// them), read three times in a row, the fewest counting, so that a thread caught between
// waking and sleeping does not take a processor away. The count is the whole machine's
// and does not say on which processors they run, so every other running thread counts as
// taking one of the mask's: where they run elsewhere (a mask narrowed with taskset, a
// container given some of a busy host's processors) the team is smaller than it could be,
// down to one thread, never larger (a team larger than the processors free is 16 to 68
// times slower, one smaller at most its own speed-up).

#include <cstdint>
#include <optional>
#include <string_view>

namespace Zezira3 {

// The processors the calling process may run on (its affinity mask: a process started
// under taskset sees only its share), else the hardware thread count; at least 1.
std::uint64_t usable_processors();

// The processors of the affinity mask less the threads other than the caller running on
// the machine now, at least 1 and at most `most`.
int free_processors(int most);

// The running threads in the text of /proc/loadavg ("0.50 0.40 0.30 3/456 789": 3), or
// none when the text is not of that form.
std::optional<int> running_threads(std::string_view loadavg);

// The threads of the whole machine in the text of /proc/loadavg ("0.50 0.40 0.30 3/456
// 789": 456), or none when the text is not of that form.
std::optional<long> total_threads(std::string_view loadavg);

// The threads of the whole machine now (/proc/loadavg), or none where it cannot be read.
std::optional<long> machine_threads();

// Of `processors`, those not taken by `running` threads less the caller, within [1, most].
int processors_left(int processors, int running, int most);

}  // namespace Zezira3
