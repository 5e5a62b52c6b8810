#include "Utils/BlasJobTeam.h"

#include "Utils/MappingRoom.h"
#include "Utils/SpinWait.h"
#include "Utils/ThreadContext.h"
#include "Utils/ThreadStacks.h"

#include <chrono>
#include <new>

namespace Zezira3 {
namespace {

// How long a helper spins for the next step, and the caller for the helpers' jobs, before
// it sleeps: about what the OpenMP runtime spins with a processor for each of its threads
// (its 300,000 tries), far longer than the gaps between most steps.
constexpr std::chrono::microseconds kSpin{2000};

using Kernels::spin_until;

// The team of the current scope, and the thread that owns it.
std::atomic<BlasJobTeam*> g_team{nullptr};
std::atomic<pthread_t> g_owner{};

}  // namespace

BlasJobTeam::BlasJobTeam(int threads) {
    if (threads <= 1) return;
    const auto wanted = static_cast<std::size_t>(threads - 1);
    m_prepare_runtime = mappings_capped();
    try {
        m_helpers.reserve(wanted);
        m_mailboxes.reset(new Mailbox[wanted]);
    } catch (const std::bad_alloc&) {
        return;  // the calling thread alone
    }
    for (std::size_t i = 0; i < wanted; ++i) {
        Helper helper{};
        if (!Kernels::start_thread_on_kept_stack(helper.thread, helper.stack, &BlasJobTeam::helper_main, this)) break;
        m_helpers.push_back(helper);  // within the capacity reserved
    }
    // Each helper takes its number once it can work: the steps never wait for one that
    // cannot.
    const auto all_arrived = [this] { return m_arrived.load() == m_helpers.size(); };
    if (!spin_until(all_arrived, kSpin)) {
        for (std::size_t now = m_arrived.load(); now != m_helpers.size(); now = m_arrived.load()) m_arrived.wait(now);
    }
}

BlasJobTeam::~BlasJobTeam() {
    m_stop.store(true);
    for (int id = 1; id < size(); ++id) {
        Mailbox& box = m_mailboxes[id - 1];
        box.posted.fetch_add(1);
        if (box.asleep.load()) box.posted.notify_one();
    }
    for (const Helper& helper : m_helpers) {
        pthread_join(helper.thread, nullptr);
        if (helper.stack != nullptr) Kernels::return_thread_stack(helper.stack);
    }
}

void* BlasJobTeam::helper_main(void* argument) {
    BlasJobTeam& team = *static_cast<BlasJobTeam*>(argument);
    // A thread without its context takes no number, and so no job.
    StartedThreadContext context;
    int id = 0;
    if (context.installed()) {
        if (team.m_prepare_runtime) prepare_runtime_thread_data();
        id = team.m_working.fetch_add(1) + 1;
    }
    team.m_arrived.fetch_add(1);
    team.m_arrived.notify_one();
    if (id != 0) team.help(id);
    return nullptr;
}

// The flags that say a thread sleeps, and the counts it sleeps on, are read and written in
// one order for all threads (sequentially consistent): a thread that sets its flag and then
// finds no change, and one that changes the count and then finds the flag unset, cannot
// both happen.
void BlasJobTeam::help(int id) {
    Mailbox& box = m_mailboxes[id - 1];
    std::uint32_t seen = 0;
    for (;;) {
        const auto posted = [&] { return box.posted.load() != seen; };
        if (!spin_until(posted, kSpin)) {
            box.asleep.store(true);
            while (!posted()) box.posted.wait(seen);
            box.asleep.store(false);
        }
        seen = box.posted.load();
        if (m_stop.load()) return;
        m_job(m_context, id);
        if (m_unfinished.fetch_sub(1) == 1 && m_caller_asleep.load()) {
            m_unfinished.notify_one();
        }
    }
}

void BlasJobTeam::run(int jobs, Job job, void* context) noexcept {
    if (jobs <= 1 || jobs > size()) {
        for (int k = 0; k < jobs; ++k) job(context, k);
        return;
    }
    // The helpers of the last step have all finished it: none reads these meanwhile.
    m_job = job;
    m_context = context;
    m_unfinished.store(jobs - 1, std::memory_order_relaxed);
    for (int id = 1; id < jobs; ++id) {
        Mailbox& box = m_mailboxes[id - 1];
        box.posted.fetch_add(1);
        if (box.asleep.load()) box.posted.notify_one();
    }
    job(context, 0);
    const auto finished = [this] { return m_unfinished.load() == 0; };
    if (spin_until(finished, kSpin)) return;
    m_caller_asleep.store(true);
    for (int left = m_unfinished.load(); left != 0; left = m_unfinished.load()) m_unfinished.wait(left);
    m_caller_asleep.store(false);
}

BlasJobTeamScope::BlasJobTeamScope(BlasJobTeam& team) noexcept
    : m_outer_team(g_team.load(std::memory_order_acquire)), m_outer_owner(g_owner.load(std::memory_order_relaxed)) {
    g_owner.store(pthread_self(), std::memory_order_relaxed);
    g_team.store(&team, std::memory_order_release);
}

BlasJobTeamScope::~BlasJobTeamScope() {
    g_owner.store(m_outer_owner, std::memory_order_relaxed);
    g_team.store(m_outer_team, std::memory_order_release);
}

extern "C" void run_blas_jobs(int /*sync*/, void (*dojob)(int, void*, int), int jobs, std::size_t size, void* data,
                              int argument) noexcept {
    struct Step {
        void (*dojob)(int, void*, int);
        std::size_t size;
        char* data;
        int argument;
    } step{dojob, size, static_cast<char*>(data), argument};
    const auto job = [](void* context, int k) {
        const Step& s = *static_cast<const Step*>(context);
        s.dojob(k, s.data + static_cast<std::size_t>(k) * s.size, s.argument);
    };
    BlasJobTeam* team = g_team.load(std::memory_order_acquire);
    if (team != nullptr && pthread_equal(g_owner.load(std::memory_order_relaxed), pthread_self()) &&
        jobs <= team->size()) {
        team->run(jobs, job, &step);
        return;
    }
    // Not a step of the scope's call (none comes otherwise): a team for this step alone,
    // as its jobs wait for one another.
    BlasJobTeam alone(jobs);
    alone.run(jobs, job, &step);
}

}  // namespace Zezira3
