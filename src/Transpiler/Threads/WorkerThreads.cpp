#include "Transpiler/Threads/WorkerThreads.h"

#include "Transpiler/Threads/ParallelFor.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <thread>

namespace Zezira3::TranspilerThreads {

struct WorkerThreads::Helper {
    enum class State { Parked, Offered, Running, Stopping };

    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Parked;
    Body body = nullptr;
    void* context = nullptr;
    std::size_t worker = 0;
    std::thread thread;
};

WorkerThreads& WorkerThreads::instance() {
    // Never destroyed: a parked thread may still be waiting on its helper at exit.
    static WorkerThreads* const threads = [] {
        auto* made = new WorkerThreads();
        // Only the forking thread exists in a child: the parent's parked threads must not
        // be offered work there. The set's mutex is held across fork() so that the child
        // never inherits it locked by a thread it does not have.
        pthread_atfork([] { instance().m_mutex.lock(); }, [] { instance().m_mutex.unlock(); },
                       [] {
                           instance().m_mutex.unlock();
                           instance().after_fork_in_child();
                       });
        return made;
    }();
    return *threads;
}

WorkerThreads::WorkerThreads() = default;

WorkerThreads::~WorkerThreads() {
    for (const std::unique_ptr<Helper>& helper : m_helpers) {
        {
            std::lock_guard lock(helper->mutex);
            helper->state = Helper::State::Stopping;
        }
        helper->changed.notify_all();
        helper->thread.join();
    }
}

void WorkerThreads::after_fork_in_child() {
    // The helpers' threads are gone; their records (and mutexes, which a parent thread
    // may have held) are left untouched rather than destroyed.
    for (std::unique_ptr<Helper>& helper : m_helpers) static_cast<void>(helper.release());
    m_helpers.clear();
    m_parked.clear();
}

void WorkerThreads::helper_loop(Helper* helper) {
    enter_worker_thread();
    std::unique_lock lock(helper->mutex);
    while (true) {
        helper->changed.wait(lock, [helper] {
            return helper->state == Helper::State::Offered || helper->state == Helper::State::Stopping;
        });
        if (helper->state == Helper::State::Stopping) return;
        helper->state = Helper::State::Running;
        lock.unlock();
        helper->body(helper->context, helper->worker);
        lock.lock();
        helper->state = Helper::State::Parked;
        helper->changed.notify_all();
    }
}

WorkerThreads::Helper* WorkerThreads::start_helper() {
    // The record is filed before its thread starts: nothing can fail between the start
    // and the filing, so no running thread is ever left without its record.
    Helper* helper = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_helpers.push_back(std::make_unique<Helper>());
        helper = m_helpers.back().get();
    }
    try {
        helper->thread = std::thread(helper_loop, helper);
    } catch (...) {
        std::lock_guard lock(m_mutex);
        m_helpers.erase(std::find_if(m_helpers.begin(), m_helpers.end(),
                                     [helper](const std::unique_ptr<Helper>& h) { return h.get() == helper; }));
        throw;
    }
    return helper;
}

void WorkerThreads::run(std::size_t workers, Body body, void* context) {
    std::vector<Helper*> helpers;
    if (workers > 1) {
        helpers.reserve(workers - 1);
        {
            std::lock_guard lock(m_mutex);
            while (helpers.size() + 1 < workers && !m_parked.empty()) {
                helpers.push_back(m_parked.back());
                m_parked.pop_back();
            }
        }
        try {
            while (helpers.size() + 1 < workers) helpers.push_back(start_helper());
        } catch (...) {
            std::lock_guard lock(m_mutex);
            m_parked.insert(m_parked.end(), helpers.begin(), helpers.end());
            throw;
        }
    }
    for (std::size_t i = 0; i < helpers.size(); ++i) {
        Helper* helper = helpers[i];
        {
            std::lock_guard lock(helper->mutex);
            helper->body = body;
            helper->context = context;
            helper->worker = i + 1;
            helper->state = Helper::State::Offered;
        }
        helper->changed.notify_all();
    }

    std::exception_ptr failure;
    try {
        body(context, 0);
    } catch (...) {
        failure = std::current_exception();  // the helpers still read `context`: wait first
    }
    for (Helper* helper : helpers) {
        std::unique_lock lock(helper->mutex);
        if (helper->state == Helper::State::Offered) {
            helper->state = Helper::State::Parked;  // withdrawn: it never began
        } else {
            helper->changed.wait(lock, [helper] { return helper->state == Helper::State::Parked; });
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_parked.insert(m_parked.end(), helpers.begin(), helpers.end());
    }
    if (failure) std::rethrow_exception(failure);
}

std::size_t WorkerThreads::parked() const {
    std::lock_guard lock(m_mutex);
    return m_parked.size();
}

}  // namespace Zezira3::TranspilerThreads
