#pragma once

#include <omp.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

namespace Zezira3::Testing {

// Threads of this process now.
inline std::size_t process_threads() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Threads of this process once it has at most `count` of them, or after ten seconds: a
// thread told to end may still be on its way out.
inline std::size_t process_threads_settled_to(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t now = process_threads();
    while (now > count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        now = process_threads();
    }
    return now;
}

// The threads (kernel ids) of an OpenMP team of `size` formed on the calling thread: the
// same ones from team to team while the thread's pool keeps them.
inline std::set<pid_t> openmp_team_members(int size) {
    std::set<pid_t> members;
    std::mutex lock;
#pragma omp parallel num_threads(size)
    {
        const std::lock_guard guard(lock);
        members.insert(gettid());
    }
    return members;
}

}  // namespace Zezira3::Testing
