#pragma once

#include <random>

namespace Zezira3 {

// Re-seeds `engine` with the system time in 100-nanosecond units since 1970 and the number
// of engines seeded before it in the process (std::seed_seq of both): no two engines of
// the process are seeded from the same values, those seeded in the same tick included.
// Throws std::bad_alloc where the seed sequence cannot be made.
void _seed_random_engine(std::mt19937_64& engine);

// A new engine seeded as _seed_random_engine seeds one.
std::mt19937_64 time_seeded_engine();

// The calling thread's engine, seeded on the thread's first draw; throws std::bad_alloc
// where the thread has none and none can be made.
std::mt19937_64& _thread_random_engine();

// a + (b - a) w, w the canonical draw of the calling thread's engine: in [a, b).
double _uniform_random(double a, double b);

}  // namespace Zezira3
