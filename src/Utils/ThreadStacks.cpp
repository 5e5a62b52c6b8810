#include "Utils/ThreadStacks.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

namespace Zezira3::Kernels {
namespace {

// Kept stacks, taken and returned without a lock: a process forked while another thread
// takes or returns one finds every slot usable (at worst a stack lost to it).
std::atomic<void*> g_kept[kKeptThreadStacks];

}  // namespace

std::size_t thread_stack_guard() {
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

void* take_thread_stack() {
    for (std::atomic<void*>& slot : g_kept) {
        if (slot.load(std::memory_order_relaxed) == nullptr) continue;
        if (void* stack = slot.exchange(nullptr, std::memory_order_acquire)) return stack;
    }
    void* stack = mmap(nullptr, kThreadStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return nullptr;
    if (mprotect(stack, thread_stack_guard(), PROT_NONE) != 0) {
        munmap(stack, kThreadStackBytes);
        return nullptr;
    }
    return stack;
}

void return_thread_stack(void* stack) {
    for (std::atomic<void*>& slot : g_kept) {
        void* empty = nullptr;
        if (slot.compare_exchange_strong(empty, stack, std::memory_order_release, std::memory_order_relaxed)) return;
    }
    munmap(stack, kThreadStackBytes);
}

bool start_thread_on_kept_stack(pthread_t& thread, void*& stack, void* (*main)(void*), void* argument) {
    stack = take_thread_stack();
    bool started = false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
        if (stack != nullptr) {
            const std::size_t guard = thread_stack_guard();
            pthread_attr_setstack(&attributes, static_cast<char*>(stack) + guard, kThreadStackBytes - guard);
        } else {
            // Small, as a kept one: the stacks of a crew's helpers then fit the C library's
            // cache of stacks of ended threads. With the default 8 MiB stacks they did not,
            // and every crew's helpers each mapped and unmapped a stack, at hundreds of
            // microseconds a crew on a virtual machine.
            pthread_attr_setstacksize(&attributes, kThreadStackBytes);
        }
        started = pthread_create(&thread, &attributes, main, argument) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!started && stack != nullptr) {
        return_thread_stack(stack);
        stack = nullptr;
    }
    return started;
}

}  // namespace Zezira3::Kernels

namespace Zezira3 {

std::size_t default_thread_stack_bytes() {
    constexpr std::size_t kUsual = std::size_t{8} << 20;
    pthread_attr_t defaults;
    if (pthread_getattr_default_np(&defaults) != 0) return kUsual;
    std::size_t size = 0;
    if (pthread_attr_getstacksize(&defaults, &size) != 0) size = kUsual;
    pthread_attr_destroy(&defaults);
    return size;
}

}  // namespace Zezira3
