#include "Utils/CallStack.h"

#include "Utils/ChildProcess.test.h"

#include <gtest/gtest.h>

#include <alloca.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <new>
#include <string>

// The tests run on the process's initial thread (each test in a process of its own), and
// each in a child forked from it, which runs on the same stack: what they grow stays there.
namespace Zezira3 {
namespace {

constexpr std::size_t kKiB = 1024;

std::size_t mapped_stack_bytes() { return Testing::status_bytes("VmStk:"); }

bool mapped_at(std::uintptr_t address) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    unsigned char resident = 0;
    return mincore(reinterpret_cast<void*>(address & ~(page - 1)), page, &resident) == 0;
}

[[gnu::noinline]] std::uintptr_t frame() { return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)); }

// Whether reserve_call_stack(bytes) refused (std::bad_alloc).
bool refused(std::size_t bytes) {
    try {
        reserve_call_stack(bytes);
    } catch (const std::bad_alloc&) {
        return true;
    }
    return false;
}

// The stack is there at once, with room for a signal's frame below the depth, and once
// there a call reserves nothing more.
TEST(CallStack, TheInitialStackReachesTheDepthAtOnce) {
    Testing::in_child([] {
        // Deeper than the process has been.
        const std::size_t depth = mapped_stack_bytes() + 1024 * kKiB;
        const std::uintptr_t here = frame();
        const std::uintptr_t lowest = here - depth - signal_stack_room();
        if (mapped_at(lowest + 4 * kKiB)) return false;
        reserve_call_stack(depth);
        const std::size_t grown = mapped_stack_bytes();
        reserve_call_stack(depth);
        return mapped_at(lowest + 4 * kKiB) && grown >= depth && mapped_stack_bytes() == grown;
    });
}

// Under a cap of the address space a growth without room fails before the stack grows,
// and one with room holds; a cap of the data segment does not count stacks, alone or
// beside one of the address space.
TEST(CallStack, UnderACapTheStackGrowsOnlyIntoRoom) {
    constexpr std::size_t kNone = ~std::size_t{0};
    struct Case {
        std::size_t address_room, data_room;
        bool grows;
    };
    for (const Case& c : {Case{0, kNone, false}, Case{512 * kKiB, kNone, false}, Case{16384 * kKiB, kNone, true},
                          Case{kNone, 0, true}, Case{16384 * kKiB, 0, true}}) {
        SCOPED_TRACE(testing::Message() << c.address_room << " " << c.data_room);
        Testing::in_child([c] {
            constexpr std::size_t kDepth = 4096 * kKiB;
            const std::size_t before = mapped_stack_bytes();
            if (c.address_room != kNone && !Testing::cap_memory(c.address_room)) return false;
            if (c.data_room != kNone && !Testing::cap_memory(c.data_room, RLIMIT_DATA)) return false;
            const bool refusal = refused(kDepth);
            const std::size_t after = mapped_stack_bytes();
            return c.grows ? !refusal && after >= kDepth : refusal && after == before;
        });
    }
}

// A depth beyond the stack limit is reserved as far as the limit, whose end the kernel
// would refuse with SIGSEGV; the limit counts as it is at each call.
TEST(CallStack, TheStackLimitBoundsTheGrowth) {
    Testing::in_child([] {
        const rlimit limit{1024 * kKiB, RLIM_INFINITY};
        if (setrlimit(RLIMIT_STACK, &limit) != 0) return false;
        reserve_call_stack(8192 * kKiB);
        const std::size_t grown = mapped_stack_bytes();
        return grown > 768 * kKiB && grown <= 1024 * kKiB;
    });
}

// Maps `depth` bytes of the stack below the caller's frame.
[[gnu::noinline]] void touch_stack(std::size_t depth) {
    auto* below = static_cast<volatile char*>(alloca(depth));
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (std::size_t at = depth; at >= page; at -= page) below[at - page] = 0;
}

// Runs `body` from a frame `depth` below the caller's, with `mapped_below` bytes of the
// stack mapped below that frame.
template <typename Body>
[[gnu::noinline]] bool from_below(std::size_t depth, std::size_t mapped_below, const Body& body) {
    touch_stack(depth + mapped_below);
    auto* below = static_cast<volatile char*>(alloca(depth));
    asm volatile("" : : "r"(below) : "memory");
    return body();
}

// Deeper than the limit was at the first call, once a program raised it: a frame there is
// still on the initial stack, and its growth is refused where a cap leaves no room. The
// refusal's unwinding takes a few KiB below the refusing frame, which no cap would let the
// stack grow into: they are mapped first.
TEST(CallStack, AStackLimitRaisedLaterCounts) {
    Testing::in_child([] {
        const rlimit small{2048 * kKiB, RLIM_INFINITY}, large{8192 * kKiB, RLIM_INFINITY};
        if (setrlimit(RLIMIT_STACK, &small) != 0) return false;
        reserve_call_stack();
        return setrlimit(RLIMIT_STACK, &large) == 0 &&
               from_below(4096 * kKiB, 64 * kKiB, [] { return Testing::cap_memory(0) && refused(kCallStackBytes); });
    });
}

// Below the limit, where a program lowered it after the stack had grown deeper: what is
// mapped there counts, and the stack grows no further (the kernel would end the process).
TEST(CallStack, AStackLimitLoweredLaterLeavesWhatIsMapped) {
    Testing::in_child([] {
        return from_below(2048 * kKiB, 64 * kKiB, [] {
            const rlimit limit{512 * kKiB, RLIM_INFINITY};
            if (setrlimit(RLIMIT_STACK, &limit) != 0) return false;
            const std::size_t mapped = mapped_stack_bytes();
            reserve_call_stack();
            require_stack();
            bool deeper_raises = false;
            try {
                require_stack(128 * kKiB);
            } catch (const StackExhausted&) {
                deeper_raises = true;
            }
            return deeper_raises && mapped_stack_bytes() == mapped;
        });
    });
}

// Another thread's stack is mapped whole: a depth beyond it is left alone, under a cap too
// (touching below it would end the process).
TEST(CallStack, OtherThreadsStacksAreLeftAsTheyAre) {
    Testing::in_child([] {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 1024 * kKiB);
        pthread_t thread;
        bool returned = false;
        const bool started = pthread_create(
                                 &thread, &attributes,
                                 [](void* flag) -> void* {
                                     if (!Testing::cap_memory(0)) return nullptr;
                                     reserve_call_stack(8192 * kKiB);
                                     *static_cast<bool*>(flag) = true;
                                     return nullptr;
                                 },
                                 &returned) == 0;
        pthread_attr_destroy(&attributes);
        if (started) pthread_join(thread, nullptr);
        return started && returned;
    });
}

// What the steps do from a frame `left` bytes above `low`, the end of the stack they run
// on: whether a call's start (reserve_call_stack) and a walk's descent (require_stack)
// raise StackExhausted.
struct Steps {
    bool call_raises = false;
    bool descent_raises = false;
};

[[gnu::noinline]] Steps steps_from(std::uintptr_t low, std::size_t left) {
    auto* below = static_cast<volatile char*>(alloca(frame() - low - left));
    asm volatile("" : : "r"(below) : "memory");
    const auto raises = [](auto step) {
        try {
            step();
        } catch (const StackExhausted&) {
            return true;
        }
        return false;
    };
    return {raises([] { reserve_call_stack(); }), raises([] { require_stack(); })};
}

// Either step needs 16 KiB beside the signal room: with 4 KiB more both run, with 4 KiB
// less both raise.
bool steps_end_where_the_stack_does(std::uintptr_t low) {
    const Steps room = steps_from(low, signal_stack_room() + 20 * kKiB);
    const Steps too_little = steps_from(low, signal_stack_room() + 12 * kKiB);
    return !room.call_raises && !room.descent_raises && too_little.call_raises && too_little.descent_raises;
}

// The initial thread's stack ends at its limit: deeper than the limit lets it grow, a step
// raises rather than overflows.
TEST(CallStack, TheInitialStackEndsAtItsLimit) {
    Testing::in_child([] {
        std::ifstream maps("/proc/self/maps");
        std::uintptr_t top = 0;
        for (std::string line; std::getline(maps, line);) {
            if (line.ends_with("[stack]")) top = std::stoul(line.substr(line.find('-') + 1), nullptr, 16);
        }
        const rlimit limit{1024 * kKiB, RLIM_INFINITY};
        if (top == 0 || setrlimit(RLIMIT_STACK, &limit) != 0) return false;
        return steps_end_where_the_stack_does(top - limit.rlim_cur);
    });
}

// Any other thread's stack ends where it was mapped: there too a step raises. A frame on a
// stack that is not its thread's own (a coroutine's, entered with swapcontext) is not
// checked.
TEST(CallStack, AThreadsStackEndsWhereItWasMapped) {
    Testing::in_child([] {
        constexpr std::size_t kStack = 512 * kKiB;
        struct Run {
            std::uintptr_t low = 0;
            bool on_own_stack = false;
            Steps on_coroutine{true, true};
        } run;
        run.low = reinterpret_cast<std::uintptr_t>(
            mmap(nullptr, 2 * kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0));
        if (run.low == reinterpret_cast<std::uintptr_t>(MAP_FAILED)) return false;
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstack(&attributes, reinterpret_cast<void*>(run.low), kStack);
        pthread_t thread;
        const bool started = pthread_create(
                                 &thread, &attributes,
                                 [](void* argument) -> void* {
                                     auto& run = *static_cast<Run*>(argument);
                                     run.on_own_stack = steps_end_where_the_stack_does(run.low);
                                     // The coroutine's stack lies above the thread's.
                                     static ucontext_t thread_context, coroutine;
                                     static Run* current = &run;
                                     getcontext(&coroutine);
                                     coroutine.uc_stack = {reinterpret_cast<void*>(run.low + kStack), 0, kStack};
                                     coroutine.uc_link = &thread_context;
                                     makecontext(&coroutine, [] {
                                         current->on_coroutine = steps_from(current->low + kStack, 16 * kKiB);
                                     }, 0);
                                     swapcontext(&thread_context, &coroutine);
                                     return nullptr;
                                 },
                                 &run) == 0;
        pthread_attr_destroy(&attributes);
        if (started) pthread_join(thread, nullptr);
        return started && run.on_own_stack && !run.on_coroutine.call_raises && !run.on_coroutine.descent_raises;
    });
}

}  // namespace
}  // namespace Zezira3
