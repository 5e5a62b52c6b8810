#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace Zezira3::Testing {

// Threads that keep running (runnable, as another program's busy loop is) while it lives.
class Spinners {
public:
    explicit Spinners(int count) {
        for (int k = 0; k < count; ++k) {
            m_threads.emplace_back([this] {
                while (!m_stop.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    Spinners(const Spinners&) = delete;
    Spinners& operator=(const Spinners&) = delete;
    ~Spinners() {
        m_stop = true;
        for (auto& thread : m_threads) thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

}  // namespace Zezira3::Testing
