#pragma once

// Waiting by spinning, for threads that hand each other work many times a millisecond
// (the loop crew, the BLAS job team): a sleeping thread is woken tens of microseconds
// late, more on a virtual machine.

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Zezira3::Kernels {

// A pause between two looks at a value another thread will change.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Spins until done() holds or `budget` has passed; true when done() holds.
template <typename Done>
bool spin_until(const Done& done, std::chrono::nanoseconds budget) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done()) return true;
            cpu_relax();
        }
        if (std::chrono::steady_clock::now() - start >= budget) return done();
    }
}

}  // namespace Zezira3::Kernels
