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

// What a thread keeps beyond its call (its stack and malloc arena) is at most a fifth of
// the room the call found: with what the main heap keeps of the call's own allocations
// (glibc trims it only down to what it still finds in use near its top), NumPy's next
// spectral norm of 1024 x 1024, which needs about 200 MiB, completes in 320 MiB.
constexpr std::size_t kRoomPerKeptByte = 5;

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
// A stack's growth is probed with a mapping that grows down, which the data cap does not
// count either.
bool can_map(std::size_t bytes, MappingKind kind = MappingKind::Private) {
    if (bytes == 0) return true;
    const int stack = kind == MappingKind::StackGrowth ? MAP_GROWSDOWN : 0;
    void* probe = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | stack, -1, 0);
    if (probe == MAP_FAILED) return false;
    munmap(probe, bytes);
    return true;
}

std::size_t saturated_sum(std::size_t a, std::size_t b) {
    return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

std::size_t saturated_product(std::size_t a, std::size_t b) {
    return b != 0 && a > std::numeric_limits<std::size_t>::max() / b ? std::numeric_limits<std::size_t>::max() : a * b;
}

}  // namespace

bool mappings_capped() {
    return capped(RLIMIT_AS) || capped(RLIMIT_DATA) || strict_overcommit();
}

bool stack_growth_capped() {
    return capped(RLIMIT_AS) || strict_overcommit();
}

MappingClaim::MappingClaim(std::size_t bytes, MappingKind kind) {
    if (!(kind == MappingKind::StackGrowth ? stack_growth_capped() : mappings_capped())) return;
    // Probed with the claims already held, and counted only if none changed meanwhile:
    // two calls never share the same room.
    std::size_t claimed = g_claimed.load();
    do {
        if (!can_map(saturated_sum(claimed, bytes), kind)) {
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

std::size_t threads_room_allows(std::size_t wanted, std::size_t stack_bytes, std::size_t started) {
    if (wanted == 0 || !mappings_capped()) return wanted;
    const std::size_t kept = saturated_sum(stack_bytes, capped(RLIMIT_AS) ? kMallocArenaBytes : 0);
    // The room found counts what the started threads hold: 5 (started + more) kept fit in
    // it where 5 (started + more) - started of them fit in the room left.
    const auto fits = [&](std::size_t threads) {
        const std::size_t shares = saturated_product(threads, kRoomPerKeptByte);
        const std::size_t bytes = saturated_product(shares - std::min(shares, started), kept);
        return can_map(saturated_sum(g_claimed.load(), bytes));
    };
    // The most that fit, by bisection: a few probes of microseconds each.
    std::size_t low = 0, high = wanted;
    while (low < high) {
        const std::size_t middle = low + (high - low + 1) / 2;
        if (fits(middle)) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return low;
}

}  // namespace Zezira3
