#pragma once

// The threads that run the parallel steps of the library's own OpenBLAS (OwnOpenBlas.h).
//
// OpenBLAS cuts each parallel step into jobs that wait for one another (the packed panels
// of a product are shared), so a step's jobs must all run at once, each on a thread of its
// own. Its OpenMP build runs them as an OpenMP team of the calling thread, and the OpenMP
// runtime keeps such a team's threads in a pool of that thread, which every team formed
// there shares: NumPy's, a program's own. A pool the library formed on a thread of its own
// instead left two pools in the process, and the runtime, finding more of its threads than
// processors, then waits by sleeping rather than spinning: every step of a decomposition
// paid a wake-up, 2.4 times the time of a spectral norm of 1024 x 1024, 10 times that of
// the fidelity of two 9-qubit mixed states. So the instance hands its steps to the library
// (OpenBLAS's threads callback, installed when it loads) and they run on a team of threads
// that the library starts for the call and joins when it ends: the process's OpenMP pools
// are left as they were found, and none of the team's threads outlives the call.
//
// The team waits as the OpenMP runtime does when it has the processors: it spins between
// steps (a step follows the last within microseconds to a few milliseconds of LAPACK's
// own work on the calling thread), and sleeps only after that.

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Zezira3 {

class BlasJobTeam {
public:
    // Runs job `k` of a step: body(context, k).
    using Job = void (*)(void* context, int k);

    // A team of the calling thread and up to `threads` - 1 helpers, as many as start; it is
    // made once each of them is ready for the first step.
    explicit BlasJobTeam(int threads);
    BlasJobTeam(const BlasJobTeam&) = delete;
    BlasJobTeam& operator=(const BlasJobTeam&) = delete;
    // Stops the helpers and joins them.
    ~BlasJobTeam();

    // The calling thread and the helpers that started.
    int size() const noexcept { return 1 + m_working.load(); }

    // Runs job(context, k) for every k in [0, jobs), all at once: job 0 on the calling
    // thread, job k on helper k; returns when all have run. With more jobs than size(),
    // they run one after another (jobs that wait for one another then wait forever). The
    // jobs throw nothing.
    void run(int jobs, Job job, void* context) noexcept;

private:
    struct Helper {
        pthread_t thread;
        void* stack;
    };
    // What the caller posts to one helper: the count of steps it was given a job in (the
    // job is the step's m_job with its number as k), and whether it sleeps on that count.
    struct alignas(64) Mailbox {
        std::atomic<std::uint32_t> posted{0};
        std::atomic<bool> asleep{false};
    };
    static void* helper_main(void* team);
    void help(int id);

    // The step's job, written before it is posted; the same until every job has run.
    Job m_job = nullptr;
    void* m_context = nullptr;
    std::atomic<bool> m_stop{false};
    // Jobs of the current step not yet finished by helpers; the caller sleeps on it last.
    alignas(64) std::atomic<int> m_unfinished{0};
    std::atomic<bool> m_caller_asleep{false};
    // Helpers that have started, and those of them that can work (numbered 1 on).
    std::atomic<std::size_t> m_arrived{0};
    std::atomic<int> m_working{0};

    // Under a cap, each helper first makes what the C++ runtime keeps for it, while the
    // room found for it is there (ThreadContext.h).
    bool m_prepare_runtime = false;
    std::vector<Helper> m_helpers;
    std::unique_ptr<Mailbox[]> m_mailboxes;
};

// For its lifetime, the steps that the library's own OpenBLAS hands over from the calling
// thread run on `team` (the instance's calls are serialised under its lock, which the
// scope's owner holds); afterwards, on the outer scope's team, if any.
class BlasJobTeamScope {
public:
    explicit BlasJobTeamScope(BlasJobTeam& team) noexcept;
    BlasJobTeamScope(const BlasJobTeamScope&) = delete;
    BlasJobTeamScope& operator=(const BlasJobTeamScope&) = delete;
    ~BlasJobTeamScope();

private:
    BlasJobTeam* m_outer_team;
    pthread_t m_outer_owner;
};

// OpenBLAS's threads callback (openblas_set_threads_callback_function): runs `jobs` jobs of
// `size` bytes each at `data`, dojob(k, data + k * size, argument), on the team of the
// current BlasJobTeamScope; on a team started for the step where the call is not its
// owner's or the team is too small (neither of which the library's calls make), whose
// jobs, where not all of its threads start, run one after another and wait forever.
extern "C" void run_blas_jobs(int sync, void (*dojob)(int, void*, int), int jobs, std::size_t size, void* data,
                              int argument) noexcept;

}  // namespace Zezira3
