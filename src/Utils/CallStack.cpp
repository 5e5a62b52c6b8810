#include "Utils/CallStack.h"

#include "Utils/MappingRoom.h"

#include <alloca.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace Zezira3 {
namespace {

using Address = std::uintptr_t;

// The kernel keeps a growing stack this many pages above the mapping below it
// (stack_guard_gap, unless the kernel was booted with another).
constexpr Address kStackGuardGapPages = 256;

// The initial thread's stack, as found at the first call: [floor, top) is where it may
// grow, [mapped_low, top) where it is known to be mapped. No other thread's stack lies in
// [floor, top): the kernel places no mapping in a stack's guard gap unless asked for that
// address. The stack limit is read where the stack grows, as a program may change it.
// Where the stack is not found, no thread counts as on it.
struct InitialStack {
    InitialStack();

    Address page = 4096;
    Address top = 0;
    Address floor = 1;
    std::atomic<Address> mapped_low{0};
};

Address page_floor(Address at, Address page) { return at & ~(page - 1); }

// Finds the mapping labelled [stack] in /proc/self/maps, and the end of the one below it,
// reading the file a piece at a time: no allocation, which a cap may refuse.
bool find_stack_mapping(Address& start, Address& end, Address& below_end) {
    const int file = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    constexpr char kLabel[] = " [stack]";
    constexpr std::size_t kLabelLength = sizeof(kLabel) - 1;
    Address line_start = 0, line_end = 0, previous_end = 0;
    int field = 0;  // 0 the start address, 1 the end address, 2 the rest of the line
    char tail[kLabelLength] = {};  // the line's last characters
    std::size_t tail_length = 0;
    bool found = false;
    char piece[4096];
    for (ssize_t length; !found && (length = read(file, piece, sizeof piece)) > 0;) {
        for (ssize_t i = 0; i < length && !found; ++i) {
            const char c = piece[i];
            if (c == '\n') {
                if (tail_length == kLabelLength && std::memcmp(tail, kLabel, kLabelLength) == 0) {
                    start = line_start;
                    end = line_end;
                    below_end = previous_end;
                    found = true;
                }
                previous_end = line_end;
                line_start = line_end = 0;
                field = 0;
                tail_length = 0;
                continue;
            }
            if (field < 2) {
                Address& value = field == 0 ? line_start : line_end;
                if (c >= '0' && c <= '9') {
                    value = value * 16 + static_cast<Address>(c - '0');
                } else if (c >= 'a' && c <= 'f') {
                    value = value * 16 + static_cast<Address>(c - 'a' + 10);
                } else {
                    ++field;
                }
            }
            if (tail_length == kLabelLength) {
                std::memmove(tail, tail + 1, kLabelLength - 1);
                tail[kLabelLength - 1] = c;
            } else {
                tail[tail_length++] = c;
            }
        }
    }
    close(file);
    return found;
}

// The lowest address the stack limit lets the initial stack reach, or 0 where none is set.
Address stack_limit_floor(const InitialStack& stack) {
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    const Address size = static_cast<Address>(limit.rlim_cur);
    return size >= stack.top ? 0 : page_floor(stack.top - size + stack.page - 1, stack.page);
}

InitialStack::InitialStack() : page(static_cast<Address>(sysconf(_SC_PAGESIZE))) {
    Address start = 0, end = 0, below_end = 0;
    if (!find_stack_mapping(start, end, below_end)) return;
    top = end;
    floor = std::max(below_end + kStackGuardGapPages * page, page);
    mapped_low.store(start, std::memory_order_relaxed);
}

bool mapped(Address page_address, Address page) {
    unsigned char resident = 0;
    return mincore(reinterpret_cast<void*>(page_address), page, &resident) == 0;
}

// Reads a byte of every page of [lowest, from), top down, once the stack pointer has
// moved below `lowest`: the kernel extends the stack to each. A read maps the shared zero
// page, so the pages hold no memory until written (unless the compiler's stack-clash
// probes write them as the stack pointer moves).
[[gnu::noinline]] void reach_down(Address lowest, Address from, Address page) {
    const auto here = reinterpret_cast<Address>(__builtin_frame_address(0));
    if (here <= lowest) return;
    volatile unsigned char* below = static_cast<volatile unsigned char*>(alloca(here - lowest));
    asm volatile("" : : "r"(below) : "memory");
    for (Address at = from - page; at >= lowest && at < from; at -= page) {
        (void)*reinterpret_cast<volatile unsigned char*>(at);
    }
}

// Grows the initial stack, which the calling thread runs on, down to `want` (a page), so
// far as the stack limit allows.
[[gnu::noinline]] void grow_initial_stack(InitialStack& stack, Address want) {
    want = std::max(want, stack_limit_floor(stack));
    Address known = stack.mapped_low.load(std::memory_order_relaxed);
    if (want >= known) return;
    if (!mapped(want, stack.page)) {
        if (errno != ENOMEM) return;
        // The mapping is one piece from its start up: the lowest mapped page lies by
        // bisection between `want` (not mapped) and `known` (mapped).
        Address low = want;
        while (known - low > stack.page) {
            const Address middle = page_floor(low + (known - low) / 2, stack.page);
            (mapped(middle, stack.page) ? known : low) = middle;
        }
        // Under a cap the growth is claimed as a mapping would be, and held while it grows.
        const MappingClaim growth(known - want, MappingKind::StackGrowth);
        if (!growth.held()) throw std::bad_alloc();
        reach_down(want, known, stack.page);
    }
    stack.mapped_low.store(want, std::memory_order_relaxed);
}

}  // namespace

void reserve_call_stack(std::size_t bytes) {
    const auto here = reinterpret_cast<Address>(__builtin_frame_address(0));
    static InitialStack stack;
    if (here >= stack.top || here < stack.floor) return;  // another thread's stack, mapped whole
    const Address want = page_floor(here - std::min<Address>(bytes, here - stack.floor), stack.page);
    if (want >= stack.mapped_low.load(std::memory_order_relaxed)) return;
    grow_initial_stack(stack, want);
}

}  // namespace Zezira3
