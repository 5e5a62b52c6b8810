#pragma once

// Whether the limits on thread counts let a team's threads start.
//
// The OpenMP runtime ends the process where a thread of its team cannot start ("libgomp:
// Thread creation failed"), so a team of OpenBLAS's (BlasCalls.h) is formed only where the
// limits leave room for its threads (the own instance's team, BlasJobTeam.h, which would
// run on the threads that start, by the same rule):
// - the user's thread-count limit (RLIMIT_NPROC), which the kernel checks against all the
//   threads of the process's real user, and not at all for root. The user's count is not
//   at hand, but the machine's is (/proc/loadavg), and the user's are among them: the
//   limit leaves room where the machine's threads and the team's new ones stay below it;
// - the pids.max of the process's control group and of each group above it (the unified
//   hierarchy, or the pids controller's), less its pids.current.
// The crew's and the transpiler's threads need none of this: where one of them cannot
// start, the others do its share.

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Zezira3 {

// Whether `more` threads can start beside those there now, as far as the limits go.
bool thread_limits_allow(int more);

// Whether a thread-count limit `limit` (RLIM_INFINITY for none) leaves room for `more`
// threads of a process of real user `uid`, with `machine` threads on the machine (none
// where they could not be counted).
bool user_limit_allows(rlim_t limit, uid_t uid, std::optional<long> machine, int more);

// The threads a group's pids.max leaves beside its pids.current, from the two files'
// texts: none where there is no maximum ("max") or a text is no count.
std::optional<long> pids_left(std::string_view max, std::string_view current);

// The directories of the control groups whose pids.max binds the process, from the text
// of /proc/self/cgroup: the process's group and those above it, innermost first, in the
// unified hierarchy (line "0::PATH", under `root`) and the pids controller's (a line
// "N:...pids...:PATH", under `root`/pids).
std::vector<std::string> pids_group_directories(std::string_view self_cgroup, const std::string& root);

}  // namespace Zezira3
