#pragma once

// Calls into BLAS and LAPACK. Debian's OpenBLAS runs its threads as an OpenMP team of the
// calling thread, as many as the thread's OpenMP thread count, and the OpenMP runtime
// keeps a team's threads in a pool of the calling thread for its next team: they would
// outlive the call, and a process forked afterwards would wait forever in its first team
// for threads it does not have. That pool serves every team formed on that thread, NumPy's
// and a program's own, so a call leaves it as it found it: ending it after a call made
// NumPy start its team again at its next call (a 300 x 300 product 3 to 4 times slower
// after a call of 2 us), and, where a thread-count limit was reached, the runtime ended the
// process when it could not. A call on one thread forms no team. The library's own
// instance runs its steps on threads the call starts and ends (BlasJobTeam.h); a team of
// the linked one is formed on a thread started for the call (team_call), whose pool's
// threads the runtime tells to end when that thread ends, before the call returns.
//
// OpenBLAS cuts each threaded step into as many parts as its own thread count, which
// follows the calling thread's OpenMP count at each call unless a program set it
// (openblas_set_num_threads, threadpoolctl): then that count stands, and a team of fewer
// threads than parts waits forever for a part that one of its threads would run later. So
// a call on the shared instance runs on the count a program set, where one did, and the
// library's own instance is given its count before every call.
//
// OpenBLAS's teams wait at every step for their slowest thread: one that shares its
// processor with another program holds the team up for that program's time slice at every
// step (on a busy machine, seconds for a 128 x 128 matrix that one thread decomposes in
// 2 ms, and 16 to 68 times the quiet time for the large ones). So a large decomposition
// runs on as many threads as there are processors free at the call (FreeProcessors.h),
// on the library's own OpenBLAS (OwnOpenBlas.h), whose thread count may change from call
// to call; the shared one, NumPy's, runs the library's calls on one thread. A team started
// afresh for each call costs more than the crew: smaller calls run on the calling thread
// alone.
//
// OpenBLAS ends the process when a buffer it maps is refused, and the OpenMP runtime when
// a thread of its team cannot start: under a cap of the address space or data (or strict
// overcommit), a call is made only when the room for what it may map is there
// (MappingRoom.h, openblas_mapping_bytes), on fewer threads if that is what the room
// allows, and not at all otherwise: the caller then takes another route. A team's
// threads keep their malloc arenas and stacks after the call, so under a cap a team is
// only as large as threads_room_allows lets it be; and where the limits on thread counts
// (ThreadCountLimit.h) leave no room for its threads, the call runs on the calling
// thread alone.
#include "Utils/BlasJobTeam.h"
#include "Utils/FreeProcessors.h"
#include "Utils/LapackRoutines.h"
#include "Utils/MappingRoom.h"
#include "Utils/OwnOpenBlas.h"
#include "Utils/ParallelLoop.h"
#include "Utils/ThreadCountLimit.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

namespace Zezira3 {

// Multiply-adds of a dense decomposition worth OpenBLAS's threads: twice this, from a side
// of about 320 (a side of 256 runs on one thread).
inline constexpr std::uint64_t kDecompositionWorkPerThread = std::uint64_t{1} << 24;

// Threads a decomposition of `work` multiply-adds is worth: one for less than twice
// kDecompositionWorkPerThread, else the calling thread's most (Kernels::max_loop_threads).
inline int decomposition_threads(std::uint64_t work) {
    return Kernels::threads_for(work, kDecompositionWorkPerThread) > 1 ? Kernels::max_loop_threads() : 1;
}

// Whether a matrix-vector product A x by BLAS carries every number of A into the result
// as the definition does: every x_j finite and not zero (a BLAS may skip the column of a
// zero, and with it a number that is not finite).
inline bool blas_reads_every_column(std::span<const std::complex<double>> x) {
    return std::all_of(x.begin(), x.end(), [](const std::complex<double>& v) {
        return std::isfinite(v.real()) && std::isfinite(v.imag()) && v != std::complex<double>(0.0, 0.0);
    });
}

// For its lifetime, OpenMP's thread count of the calling thread is `threads`; afterwards
// it is as before.
class OpenMpCount {
public:
    explicit OpenMpCount(int threads);
    OpenMpCount(const OpenMpCount&) = delete;
    OpenMpCount& operator=(const OpenMpCount&) = delete;
    ~OpenMpCount();

private:
    int m_outer;
};

// Runs body(context) on a thread started for it, and returns once that thread has ended:
// the OpenMP teams it formed have been told to end too (their pool was its own). What body
// throws is rethrown here. False, with body not run, where no thread could start (or
// record its context, ThreadContext.h).
bool run_on_call_thread(void (*body)(void*), void* context);

// call() with OpenMP's count `team` on the thread that makes it: for a team, a thread
// started for it (run_on_call_thread), so that the team's threads end with the call and
// the calling thread's pool stays as it was (NumPy's team, a program's own); for one
// thread, the calling thread. None, with call() not made, where no thread could start.
template <typename Call>
auto team_call(int team, const Call& call) -> std::optional<decltype(call())> {
    if (team <= 1) {
        const OpenMpCount count(team);
        return call();
    }
    struct Run {
        int team;
        const Call& call;
        std::optional<decltype(call())> result;
    } run{team, call, std::nullopt};
    const auto body = [](void* context) {
        Run& run = *static_cast<Run*>(context);
        const OpenMpCount count(run.team);
        run.result.emplace(run.call());
    };
    if (!run_on_call_thread(body, &run)) return std::nullopt;
    return std::move(run.result);
}

// Whether a program set the linked OpenBLAS's thread count (threadpoolctl): its calls then
// run on that count, whatever the calling thread's OpenMP count.
bool linked_count_set_by_program();

// The team of a call on the linked BLAS that asks for `threads`: those, or the count a
// program set for the linked OpenBLAS, which its steps are then cut into.
int linked_team(int threads);

// The threads a call starts for a team, and the stack of each.
struct StartedThreads {
    std::size_t count;
    std::size_t stack_bytes;
};

// A team of `team` threads of the linked OpenBLAS: all of them, the one that makes the
// call included (team_call), on the OpenMP runtime's stacks; none for one thread.
StartedThreads linked_team_threads(int team);

// A team of `team` threads of the library's own OpenBLAS: its helpers (BlasJobTeam.h),
// the calling thread being the other.
StartedThreads own_team_threads(int team);

// Of a team of `team` threads that starts started(team), the most that may be formed now:
// one (no team, no thread started) where the limits on thread counts leave no room for
// those, else as many as the room for their stacks and malloc arenas allows
// (threads_room_allows), one where that is fewer than two.
int team_that_may_start(int team, StartedThreads (*started)(int));

// The bytes OpenBLAS may map for a call whose team has `team` threads and starts
// `started`: a buffer for each thread and one for the steps of the thread that makes the
// call (128 MiB each in Debian's builds; OpenBLAS keeps the ones it mapped and maps more
// only when those are in use, which is not counted on), and each started thread's stack
// and the malloc arena it may reserve, with a margin for the rest.
std::size_t openblas_mapping_bytes(int team, StartedThreads started);

// call() with the linked BLAS on linked_team(threads) threads (fewer where
// team_that_may_start says so, or on the calling thread alone where no thread can start
// for a team: team_call), which end when it returns or throws, where the room for what
// OpenBLAS may map and `workspace_bytes` more (what call() allocates first) is there;
// none, with call() not made, where it is not, or where the count a program set is more
// than may start, or no thread could start for it.
template <typename Call>
auto blas_call(int threads, std::size_t workspace_bytes, const Call& call) -> std::optional<decltype(call())> {
    int team = linked_team(threads);
    if (const int may = team_that_may_start(team, linked_team_threads); may < team) {
        if (linked_count_set_by_program()) return std::nullopt;  // its count stands
        team = may;
    }
    const MappingClaim room(workspace_bytes + openblas_mapping_bytes(team, linked_team_threads(team)));
    if (!room.held()) return std::nullopt;
    if (auto result = team_call(team, call)) return result;
    if (linked_count_set_by_program()) return std::nullopt;
    return team_call(1, call);
}

// call() on the calling thread with the library's own OpenBLAS, whose lock the caller
// holds, on a team of up to `team` threads (BlasJobTeam.h: as many as start), which end
// when it returns or throws.
template <typename Call>
auto own_openblas_call(const Lapack::OwnOpenBlas& own, int team, const Call& call) -> decltype(call()) {
    BlasJobTeam jobs(team);
    own.set_num_threads(jobs.size());
    const BlasJobTeamScope scope(jobs);
    return call();
}

// The threads a LAPACK decomposition of `work` multiply-adds runs on if called now: one
// when decomposition_threads gives one; else, on the library's own OpenBLAS, the
// processors free (at most OpenMP's maximum), and without that instance all of OpenMP's
// threads when every one has a free processor, else one.
inline int lapack_threads(std::uint64_t work) {
    const int most = decomposition_threads(work);
    if (most == 1) return 1;
    const int free = free_processors(most);
    if (Lapack::own_openblas() != nullptr) return free;
    return free == most ? most : 1;
}

// LAPACK's info of a decomposition of `work` multiply-adds: prepare(routines) makes the
// prepared call (LapackRoutines.h) for `routines`, a Lapack::Routines<Int> (prepare is
// generic over Int), and its run() is made on lapack_threads(work) threads (at most
// team_that_may_start of them), which end with it. On more than one, on the library's
// own OpenBLAS where there is one, the threads counted once the calls before it there
// have ended (whose threads would otherwise count as busy); on one, on the shared
// OpenBLAS on the calling thread, beside any other such call (blas_call). Under a cap, on
// as many of those threads as the room for the call's workspace and OpenBLAS's mappings
// allows, else on the shared OpenBLAS on one; none, with nothing run, where even that has
// no room.
template <typename Prepare>
std::optional<std::int64_t> lapack_call(std::uint64_t work, const Prepare& prepare) {
    int threads = 1;
    if (decomposition_threads(work) > 1) {
        if (const Lapack::OwnOpenBlas* own = Lapack::own_openblas()) {
            const std::lock_guard lock(Lapack::own_openblas_lock());
            threads = team_that_may_start(lapack_threads(work), own_team_threads);
            if (threads > 1) {
                auto call = prepare(own->routines);
                for (int team = threads; team > 1; --team) {
                    const MappingClaim room(call.workspace_bytes() +
                                            openblas_mapping_bytes(team, own_team_threads(team)));
                    if (!room.held()) continue;
                    return own_openblas_call(*own, team, [&] { return call.run(); });
                }
                threads = 1;
            }
        } else {
            threads = lapack_threads(work);
        }
    }
    auto call = prepare(*Lapack::linked_routines());
    const auto run = [&]() -> std::int64_t { return call.run(); };
    if (threads > 1) {
        if (const auto info = blas_call(threads, call.workspace_bytes(), run)) return info;
    }
    return blas_call(1, call.workspace_bytes(), run);
}

}  // namespace Zezira3
