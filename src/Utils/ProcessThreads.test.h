#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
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

}  // namespace Zezira3::Testing
