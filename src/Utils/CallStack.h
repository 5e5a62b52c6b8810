#pragma once

// The stack a call of the library runs on.
//
// The process's initial thread is the only one whose stack grows: the kernel extends its
// mapping page by page as the thread reaches below it. Under a cap of the address space
// (RLIMIT_AS) or the kernel's strict overcommit, a growth that finds no room ends the
// process with SIGSEGV; no call could fail instead. Every other thread's stack, those of
// the threads the library starts included, is mapped whole when the thread starts.
//
// So each call from Python first makes sure the stack it runs on reaches kCallStackBytes
// below the call's entry: no call of the library goes deeper (its large temporaries live
// on the heap, and Eigen keeps at most EIGEN_STACK_ALLOCATION_LIMIT bytes of a temporary
// on the stack). Within that depth the call then needs no more stack than is mapped, and
// whatever else it allocates fails with std::bad_alloc, which reaches Python as
// MemoryError, where the room is not there.

#include <cstddef>

namespace Zezira3 {

// How deep below its entry a call of the library reaches on the calling thread's stack,
// at most: circuits nested 1000 deep take about 190 KiB to walk; most calls take less
// than 64 KiB.
inline constexpr std::size_t kCallStackBytes = std::size_t{256} << 10;

// Makes sure the initial thread's stack, where the caller runs on it, is mapped `bytes`
// below the caller's frame, or as far as the stack limit (RLIMIT_STACK) lets it grow: it
// grows at once, and under a cap of the address space or strict overcommit only where the
// room for its growth can be claimed (MappingClaim); where it cannot, std::bad_alloc, with
// the stack as it was. On any other thread nothing is done: its stack is mapped whole,
// and a call deeper than it is as it was. The kernel never shrinks a stack, so later
// calls from no deeper a frame cost two comparisons, and calls on any other thread as
// much.
void reserve_call_stack(std::size_t bytes = kCallStackBytes);

}  // namespace Zezira3
