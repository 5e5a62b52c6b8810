#include "Utils/ThreadContext.h"

#include <new>

namespace Zezira3 {
namespace {

// The contexts this file allocated; a started thread's own (on its stack) is taken out of
// the slot before the thread ends.
const ThreadSpecificPointer g_context([](void* context) { delete static_cast<ThreadContext*>(context); });

}  // namespace

ThreadSpecificPointer::ThreadSpecificPointer(void (*destroy)(void*)) noexcept
    : m_valid(pthread_key_create(&m_key, destroy) == 0) {}

ThreadContext* existing_thread_context() noexcept { return static_cast<ThreadContext*>(g_context.get()); }

ThreadContext& thread_context() {
    if (ThreadContext* context = existing_thread_context()) return *context;
    auto* context = new ThreadContext;
    if (!g_context.set(context)) {
        delete context;
        throw std::bad_alloc();
    }
    return *context;
}

StartedThreadContext::StartedThreadContext() noexcept : m_installed(g_context.set(&m_context)) {}

StartedThreadContext::~StartedThreadContext() {
    if (m_installed) g_context.set(nullptr);
}

void prepare_runtime_thread_data() noexcept {
    // One exception thrown and caught makes all of it: the runtime's record of the
    // thread's exceptions, and whatever the unwinder keeps for the thread.
    try {
        throw 0;
    } catch (int) {
    }
}

}  // namespace Zezira3
