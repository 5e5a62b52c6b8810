#include "Core/QuantumMachine/RandomNumbers.h"

#include <chrono>
#include <cstdint>

namespace Zezira3 {

void _seed_random_engine(std::mt19937_64& engine) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ticks = std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(
        since_epoch);
    engine.seed(static_cast<std::uint64_t>(ticks.count()));
}

std::mt19937_64 time_seeded_engine() {
    std::mt19937_64 engine;
    _seed_random_engine(engine);
    return engine;
}

std::mt19937_64& _thread_random_engine() {
    thread_local std::mt19937_64 engine = time_seeded_engine();
    return engine;
}

double _uniform_random(double a, double b) {
    return a + (b - a) * std::generate_canonical<double, 64>(_thread_random_engine());
}

}  // namespace Zezira3
