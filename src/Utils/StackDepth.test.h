#pragma once

#include <pthread.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

namespace Zezira3::Testing {

// How deep `body` reaches on the stack of the thread that runs it: it runs on a thread of
// its own, whose stack of `stack_bytes` is painted with a pattern first; the answer is
// how far below the body's first frame the lowest byte changed lies. 0 where no thread
// could start.
inline std::size_t stack_depth_of(const std::function<void()>& body, std::size_t stack_bytes = std::size_t{8} << 20) {
    constexpr unsigned char kPaint = 0x5a;
    void* stack = mmap(nullptr, stack_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return 0;
    std::memset(stack, kPaint, stack_bytes);
    struct Run {
        const std::function<void()>* body;
        std::uintptr_t entry = 0;
        static void* main(void* argument) {
            auto& run = *static_cast<Run*>(argument);
            run.entry = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
            (*run.body)();
            return nullptr;
        }
    } run{&body};
    pthread_attr_t attributes;
    pthread_t thread;
    bool started = pthread_attr_init(&attributes) == 0 &&
                   pthread_attr_setstack(&attributes, stack, stack_bytes) == 0 &&
                   pthread_create(&thread, &attributes, &Run::main, &run) == 0;
    pthread_attr_destroy(&attributes);
    std::size_t depth = 0;
    if (started) {
        pthread_join(thread, nullptr);
        const auto* bytes = static_cast<const unsigned char*>(stack);
        std::size_t lowest = 0;
        while (lowest < stack_bytes && bytes[lowest] == kPaint) ++lowest;
        const auto lowest_address = reinterpret_cast<std::uintptr_t>(stack) + lowest;
        depth = run.entry > lowest_address ? run.entry - lowest_address : 0;
    }
    munmap(stack, stack_bytes);
    return depth;
}

}  // namespace Zezira3::Testing
