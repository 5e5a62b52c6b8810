#include "Utils/MappingRoom.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>

namespace Zezira3 {
namespace {

// The bytes the library's calls in progress have claimed under a cap.
std::atomic<std::size_t> g_claimed{0};

// A forked child has none of the threads whose claims were counted.
[[maybe_unused]] const int g_forget_claims_in_children =
    pthread_atfork(nullptr, nullptr, [] { g_claimed.store(0, std::memory_order_relaxed); });

bool capped(int resource) {
    rlimit limit{};
    return getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY;
}

bool strict_overcommit() {
    static const bool strict = [] {
        int mode = 0;
        std::ifstream("/proc/sys/vm/overcommit_memory") >> mode;
        return mode == 2;
    }();
    return strict;
}

// Whether `bytes` of private writable memory can be mapped now, as OpenBLAS maps its
// buffers: counted against both caps and, under strict overcommit, the commit limit
// (which ignores MAP_NORESERVE); elsewhere the flag keeps the probe from being charged.
bool can_map(std::size_t bytes) {
    if (bytes == 0) return true;
    void* probe = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED) return false;
    munmap(probe, bytes);
    return true;
}

std::size_t saturated_sum(std::size_t a, std::size_t b) {
    return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

}  // namespace

bool mappings_capped() {
    return capped(RLIMIT_AS) || capped(RLIMIT_DATA) || strict_overcommit();
}

MappingClaim::MappingClaim(std::size_t bytes) {
    if (!mappings_capped()) return;
    // Probed with the claims already held, and counted only if none changed meanwhile:
    // two calls never share the same room.
    std::size_t claimed = g_claimed.load();
    do {
        if (!can_map(saturated_sum(claimed, bytes))) {
            m_held = false;
            return;
        }
    } while (!g_claimed.compare_exchange_weak(claimed, saturated_sum(claimed, bytes)));
    m_counted = saturated_sum(claimed, bytes) - claimed;
}

MappingClaim::~MappingClaim() {
    if (m_counted == 0) return;
    // Not below zero: a child forked while the claim was held starts from none.
    std::size_t claimed = g_claimed.load();
    while (!g_claimed.compare_exchange_weak(claimed, claimed - std::min(claimed, m_counted))) {
    }
}

}  // namespace Zezira3
