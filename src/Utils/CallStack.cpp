#include "Utils/CallStack.h"

#include "Utils/MappingRoom.h"
#include "Utils/ThreadContext.h"

#include <fmt/format.h>

#include <alloca.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

// Kernels from 5.14 on tell the size of a signal's frame on this processor.
#ifndef AT_MINSIGSTKSZ
#define AT_MINSIGSTKSZ 51
#endif

namespace Zezira3 {
namespace {

using Address = std::uintptr_t;

// The kernel keeps a growing stack this many pages above the mapping below it
// (stack_guard_gap, unless the kernel was booted with another).
constexpr Address kStackGuardGapPages = 256;

// The frames of a signal handler below the kernel's signal frame: CPython's handler, which
// only records the signal, or a profiler's, and the dynamic linker's resolution of a
// function the handler calls first.
constexpr Address kSignalHandlerBytes = Address{8} << 10;

Address page_floor(Address at, Address page) { return at & ~(page - 1); }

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
    // signal_stack_room(), found once.
    Address signal_room = 0;
};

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

Address find_signal_room(Address page) {
    Address frame = getauxval(AT_MINSIGSTKSZ);
    if (frame == 0) frame = SIGSTKSZ;  // a kernel that does not tell
    return page_floor(frame + kSignalHandlerBytes + page - 1, page);
}

InitialStack::InitialStack()
    : page(static_cast<Address>(sysconf(_SC_PAGESIZE))), signal_room(find_signal_room(page)) {
    Address start = 0, end = 0, below_end = 0;
    if (!find_stack_mapping(start, end, below_end)) return;
    top = end;
    floor = std::max(below_end + kStackGuardGapPages * page, page);
    mapped_low.store(start, std::memory_order_relaxed);
}

InitialStack& initial_stack() {
    static InitialStack stack;
    return stack;
}

bool mapped(Address page_address, Address page) {
    unsigned char resident = 0;
    return mincore(reinterpret_cast<void*>(page_address), page, &resident) == 0;
}

[[noreturn]] void throw_exhausted(Address left, Address needed) {
    throw StackExhausted(fmt::format(
        "Stack overflow: {} KiB of the thread's stack are left, less than the {} KiB the call's next step needs.",
        left >> 10, needed >> 10));
}

// Reads a byte of every page of [lowest, from), top down, once the stack pointer has
// moved below `lowest`: the kernel extends the stack to each. A read maps the shared zero
// page, so the pages hold no memory until written (unless the compiler's stack-clash
// probes write them as the stack pointer moves). The stack pointer then lies at the end
// of the room claimed, where a signal's frame would need more: signals wait meanwhile.
[[gnu::noinline]] void reach_down(Address lowest, Address from, Address page) {
    const auto here = reinterpret_cast<Address>(__builtin_frame_address(0));
    if (here <= lowest) return;
    volatile unsigned char* below = static_cast<volatile unsigned char*>(alloca(here - lowest));
    asm volatile("" : : "r"(below) : "memory");
    for (Address at = from - page; at >= lowest && at < from; at -= page) {
        (void)*reinterpret_cast<volatile unsigned char*>(at);
    }
}

// Grows the initial stack, which the calling thread runs on at `here`, so that it is
// mapped `depth` bytes below `here`, as far as the stack limit allows; `needed` of them
// it must reach.
[[gnu::noinline]] void grow_initial_stack(InitialStack& stack, Address here, Address depth, Address needed) {
    const Address page = stack.page;
    // The frame's own page is mapped, whatever was recorded (other code may have grown the
    // stack below the record).
    Address known = std::min(stack.mapped_low.load(std::memory_order_relaxed), page_floor(here, page));
    // The lowest page the stack may grow to now; below it, only what is mapped already
    // counts (a program may have lowered the limit since).
    const Address allowed = std::max(stack.floor, stack_limit_floor(stack));
    const Address must = here - needed;
    if (must < allowed && (must < stack.floor || !mapped(page_floor(must, page), page))) {
        throw_exhausted(here > allowed ? here - allowed : 0, needed);
    }
    const Address want = std::max(page_floor(here - depth, page), allowed);
    if (want >= known) return;
    if (!mapped(want, page)) {
        if (errno != ENOMEM) return;
        // The mapping is one piece from its start up: the lowest mapped page lies by
        // bisection between `want` (not mapped) and `known` (mapped).
        Address low = want;
        while (known - low > page) {
            const Address middle = page_floor(low + (known - low) / 2, page);
            (mapped(middle, page) ? known : low) = middle;
        }
        // Under a cap the growth is claimed as a mapping would be, and held while it grows.
        const MappingClaim growth(known - want, MappingKind::StackGrowth);
        if (!growth.held()) throw std::bad_alloc();
        // Faults stay deliverable, so that a fault handler (faulthandler's) still reports one.
        sigset_t held, previous;
        sigfillset(&held);
        for (const int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP}) sigdelset(&held, fault);
        pthread_sigmask(SIG_SETMASK, &held, &previous);
        reach_down(want, known, page);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    stack.mapped_low.store(want, std::memory_order_relaxed);
}

// The bounds of the calling thread's stack, as the C library knows them; false where it
// cannot tell now (no memory for the answer), and an empty range where it cannot at all.
bool find_thread_stack(Address& low, Address& high) {
    pthread_attr_t attributes;
    const int failure = pthread_getattr_np(pthread_self(), &attributes);
    if (failure == ENOMEM) return false;
    void* start = nullptr;
    std::size_t size = 0;
    if (failure == 0) {
        if (pthread_attr_getstack(&attributes, &start, &size) != 0) size = 0;
        pthread_attr_destroy(&attributes);
    }
    if (size == 0) {
        low = high = 1;  // nothing is on [1, 1)
    } else {
        low = reinterpret_cast<Address>(start);
        high = low + size;
    }
    return true;
}

// A frame on any stack but the initial thread's: its thread's stack, mapped whole, must
// reach `needed` below it.
void check_thread_stack(Address here, Address needed) {
    ThreadContext* context = existing_thread_context();
    if (context == nullptr) {
        try {
            context = &thread_context();
        } catch (const std::bad_alloc&) {
            return;  // not known, as on a stack not the thread's own
        }
    }
    if (context->stack_high == 0 && !find_thread_stack(context->stack_low, context->stack_high)) return;
    if (here < context->stack_low || here >= context->stack_high) return;  // not the thread's own stack
    if (here - context->stack_low < needed) throw_exhausted(here - context->stack_low, needed);
}

}  // namespace

std::size_t signal_stack_room() { return initial_stack().signal_room; }

void reserve_call_stack(std::size_t wanted, std::size_t needed) {
    const auto here = reinterpret_cast<Address>(__builtin_frame_address(0));
    InitialStack& stack = initial_stack();
    const Address must = needed + stack.signal_room;
    if (here >= stack.top || here < stack.floor) return check_thread_stack(here, must);
    const Address depth = std::max<Address>(wanted, needed) + stack.signal_room;
    // (The frame may lie below the mapping known, where other code grew the stack.)
    if (here >= stack.mapped_low.load(std::memory_order_relaxed) + depth) return;
    grow_initial_stack(stack, here, depth, must);
}

}  // namespace Zezira3
