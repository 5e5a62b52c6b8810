#pragma once

// Calls into BLAS and LAPACK. Debian's OpenBLAS runs its threads as an OpenMP team of the
// calling thread, as many as the thread's OpenMP thread count, and the OpenMP runtime
// keeps a team's threads for the thread's next team: they would outlive the call, and a
// process forked afterwards would wait forever in its first team for threads it does not
// have. So a call is given its thread count, and its threads are let go when it returns.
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

// Ends the OpenMP threads that the calling thread keeps for its next team (none when it
// is itself inside a team: they are not its to end).
void release_openmp_threads();

// For its lifetime, OpenMP's thread count of the calling thread is `threads`; afterwards
// it is as before, and the threads a team started are let go.
class BlasThreads {
public:
    explicit BlasThreads(int threads);
    BlasThreads(const BlasThreads&) = delete;
    BlasThreads& operator=(const BlasThreads&) = delete;
    ~BlasThreads();

private:
    int m_outer;
};

// Whether a program set the linked OpenBLAS's thread count (threadpoolctl): its calls then
// run on that count, whatever the calling thread's OpenMP count.
bool linked_count_set_by_program();

// The team of a call on the linked BLAS that asks for `threads`: those, or the count a
// program set for the linked OpenBLAS, which its steps are then cut into.
int linked_team(int threads);

// Of a team of `team` threads (the caller one of them), the most that may be formed now:
// one where the limits on thread counts leave no room for the others, else as many as
// the room for their stacks and malloc arenas allows (threads_room_allows).
int team_that_may_start(int team);

// The bytes OpenBLAS may map for a call whose team has `team` threads: a buffer for each
// thread and one for the caller's own steps (128 MiB each in Debian's builds; OpenBLAS
// keeps the ones it mapped and maps more only when those are in use, which is not counted
// on), and for each thread beyond the caller the OpenMP runtime's stack and the malloc
// arena the thread may reserve, with a margin for the rest.
std::size_t openblas_mapping_bytes(int team);

// call() with the linked BLAS on linked_team(threads) threads (fewer where
// team_that_may_start says so), which end when it returns or throws, where the room for
// what OpenBLAS may map and `workspace_bytes` more (what call() allocates first) is there;
// none, with call() not made, where it is not, or where the count a program set is more
// than may start.
template <typename Call>
auto blas_call(int threads, std::size_t workspace_bytes, const Call& call) -> std::optional<decltype(call())> {
    int team = linked_team(threads);
    if (const int may = team_that_may_start(team); may < team) {
        if (linked_count_set_by_program()) return std::nullopt;  // its count stands
        team = may;
    }
    const MappingClaim room(workspace_bytes + openblas_mapping_bytes(team));
    if (!room.held()) return std::nullopt;
    const BlasThreads scope(team);
    return call();
}

// For its lifetime, the library's own OpenBLAS (whose lock the caller holds) and the
// calling thread's OpenMP count are `threads` (see BlasThreads).
class OwnOpenBlasThreads {
public:
    OwnOpenBlasThreads(const Lapack::OwnOpenBlas& own, int threads);

private:
    BlasThreads m_scope;
};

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
// have ended (whose threads would otherwise count as busy); on one, on the shared OpenBLAS on the calling thread, beside
// any other such call (blas_call). Under a cap, on as many of those threads as the room
// for the call's workspace and OpenBLAS's mappings allows, else on the shared OpenBLAS on
// one; none, with nothing run, where even that has no room.
template <typename Prepare>
std::optional<std::int64_t> lapack_call(std::uint64_t work, const Prepare& prepare) {
    int threads = 1;
    if (decomposition_threads(work) > 1) {
        if (const Lapack::OwnOpenBlas* own = Lapack::own_openblas()) {
            const std::lock_guard lock(Lapack::own_openblas_lock());
            threads = team_that_may_start(lapack_threads(work));
            if (threads > 1) {
                auto call = prepare(own->routines);
                for (int team = threads; team > 1; --team) {
                    const MappingClaim room(call.workspace_bytes() + openblas_mapping_bytes(team));
                    if (!room.held()) continue;
                    const OwnOpenBlasThreads scope(*own, team);
                    return call.run();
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
