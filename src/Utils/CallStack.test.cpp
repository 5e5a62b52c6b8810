#include "Utils/CallStack.h"

#include "Utils/ChildProcess.test.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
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

// The initial thread's stack mapping, as the kernel reports it.
std::size_t mapped_stack_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmStk:", 0) == 0) return std::stoul(line.substr(6)) * kKiB;
    }
    return 0;
}

bool mapped_at(std::uintptr_t address) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    unsigned char resident = 0;
    return mincore(reinterpret_cast<void*>(address & ~(page - 1)), page, &resident) == 0;
}

[[gnu::noinline]] std::uintptr_t frame() { return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)); }

// The stack is there at once, and once there a call reserves nothing more.
TEST(CallStack, TheInitialStackReachesTheDepthAtOnce) {
    Testing::in_child([] {
        constexpr std::size_t kDepth = 2048 * kKiB;
        const std::uintptr_t here = frame();
        if (mapped_at(here - kDepth)) return false;  // deeper than the process has been
        reserve_call_stack(kDepth);
        const std::size_t grown = mapped_stack_bytes();
        reserve_call_stack(kDepth);
        return mapped_at(here - kDepth + 4 * kKiB) && grown >= kDepth && mapped_stack_bytes() == grown;
    });
}

// Under a cap of the address space a growth without room fails before the stack grows,
// and one with room holds; a cap of the data segment does not count stacks.
TEST(CallStack, UnderACapTheStackGrowsOnlyIntoRoom) {
    struct Case {
        int resource;
        std::size_t room;
        bool grows;
    };
    for (const Case& c : {Case{RLIMIT_AS, 0, false}, Case{RLIMIT_AS, 512 * kKiB, false},
                          Case{RLIMIT_AS, 16384 * kKiB, true}, Case{RLIMIT_DATA, 0, true}}) {
        SCOPED_TRACE(c.room);
        Testing::in_child([c] {
            constexpr std::size_t kDepth = 4096 * kKiB;
            const std::size_t before = mapped_stack_bytes();
            if (!Testing::cap_memory(c.room, c.resource)) return false;
            bool refused = false;
            try {
                reserve_call_stack(kDepth);
            } catch (const std::bad_alloc&) {
                refused = true;
            }
            const std::size_t after = mapped_stack_bytes();
            return c.grows ? !refused && after >= kDepth : refused && after == before;
        });
    }
}

// A depth beyond the stack limit is reserved as far as the limit, whose end the kernel
// would refuse with SIGSEGV.
TEST(CallStack, TheStackLimitBoundsTheGrowth) {
    Testing::in_child([] {
        const rlimit limit{1024 * kKiB, RLIM_INFINITY};
        if (setrlimit(RLIMIT_STACK, &limit) != 0) return false;
        reserve_call_stack(8192 * kKiB);
        const std::size_t grown = mapped_stack_bytes();
        return grown > 768 * kKiB && grown <= 1024 * kKiB;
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

}  // namespace
}  // namespace Zezira3
