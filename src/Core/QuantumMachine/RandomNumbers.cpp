#include "Core/QuantumMachine/RandomNumbers.h"

#include "Utils/ThreadContext.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>

namespace Zezira3 {

void _seed_random_engine(std::mt19937_64& engine) {
    // The clock alone gave engines seeded in the same tick (threads that make their first
    // draw together) the same stream; the count of engines seeded so far sets each apart.
    static std::atomic<std::uint64_t> seeded{0};
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ticks = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(since_epoch)
            .count());
    const std::uint64_t number = seeded.fetch_add(1, std::memory_order_relaxed);
    std::seed_seq words{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32),
                        static_cast<std::uint32_t>(number), static_cast<std::uint32_t>(number >> 32)};
    engine.seed(words);
}

std::mt19937_64 time_seeded_engine() {
    std::mt19937_64 engine;
    _seed_random_engine(engine);
    return engine;
}

std::mt19937_64& _thread_random_engine() {
    // Held through the C library's thread-specific data, not thread-local storage
    // (Utils/ThreadContext.h), and freed when its thread ends.
    static const ThreadSpecificPointer engines([](void* engine) { delete static_cast<std::mt19937_64*>(engine); });
    if (void* engine = engines.get()) return *static_cast<std::mt19937_64*>(engine);
    auto engine = std::make_unique<std::mt19937_64>(time_seeded_engine());
    if (!engines.set(engine.get())) throw std::bad_alloc();
    return *engine.release();
}

double _uniform_random(double a, double b) {
    return a + (b - a) * std::generate_canonical<double, 64>(_thread_random_engine());
}

}  // namespace Zezira3
