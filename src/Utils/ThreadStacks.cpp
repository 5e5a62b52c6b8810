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
