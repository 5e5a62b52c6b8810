#pragma once

// Stacks for threads that start and end with a call (the loop crew's helpers, the helpers
// of the BLAS job team).
//
// A stack that the C library mapped for a thread it frees page by page when the thread
// ends (madvise), and on a virtual machine every such call interrupts each processor the
// process has run on: about 10 us a thread, one after the other, when a crew of eight ends
// (7 helpers joined after 70 us rather than 20 us). A stack handed in with the thread is
// left as it is. These are mapped here, handed to threads, and kept for the next thread
// once their thread has been joined.

#include <pthread.h>

#include <cstddef>

namespace Zezira3::Kernels {

// The bytes of a stack, its lowest page included, which is a guard (no access).
inline constexpr std::size_t kThreadStackBytes = std::size_t{1} << 20;
// Stacks kept for later threads; more than that are unmapped when returned.
inline constexpr std::size_t kKeptThreadStacks = 64;

// A stack of kThreadStackBytes at the returned address (its lowest address), a kept one
// when there is one; nullptr when none can be mapped.
void* take_thread_stack();
// Takes back a stack of take_thread_stack, whose thread has been joined (or never
// started).
void return_thread_stack(void* stack);
// The part of a stack a thread may use: [stack + thread_stack_guard(), stack +
// kThreadStackBytes).
std::size_t thread_stack_guard();

// Starts main(argument) as `thread` on a stack of take_thread_stack, or, where none can be
// had, on one of kThreadStackBytes that the C library maps; `stack` is then the stack to
// return once the thread has been joined (nullptr for the C library's). False where the
// thread could not start (its stack already taken back).
bool start_thread_on_kept_stack(pthread_t& thread, void*& stack, void* (*main)(void*), void* argument);

}  // namespace Zezira3::Kernels

namespace Zezira3 {

// The stack the C library maps for a new thread whose start sets none (std::thread's):
// its default, which the stack limit of the process sets.
std::size_t default_thread_stack_bytes();

}  // namespace Zezira3

namespace Zezira3::Kernels {

}  // namespace Zezira3::Kernels
