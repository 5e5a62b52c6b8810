#pragma once

// The stack a call of the library runs on.
//
// The process's initial thread is the only one whose stack grows: the kernel extends its
// mapping page by page as the thread reaches below it. Under a cap of the address space
// (RLIMIT_AS) or the kernel's strict overcommit, a growth that finds no room ends the
// process with SIGSEGV; no call could fail instead. Every other thread's stack, those of
// the threads the library starts included, is mapped whole when the thread starts, and a
// thread that reaches below its stack's end (or the initial thread below its stack limit)
// ends the process the same way.
//
// So each call from Python first makes sure the stack it runs on reaches kCallReserveBytes
// below the call's entry, with room for a signal below that: no call of the library goes
// deeper than kCallStackBytes (its large temporaries live on the heap, and Eigen keeps at
// most EIGEN_STACK_ALLOCATION_LIMIT bytes of a temporary on the stack). Within that depth
// the call then needs no more stack than is mapped, and whatever else it allocates fails
// with std::bad_alloc, which reaches Python as MemoryError, where the room is not there.
//
// Where the thread's stack ends above that depth, a call still runs if it has
// kCallEntryBytes: most calls need no more. The one deep part, the walk of nested
// circuits, makes sure of kNestingLevelBytes each time it descends into a sub-circuit
// (require_stack), and raises StackExhausted (RecursionError in Python) where the stack
// ends above that, as CPython does for its own deep work.
//
// A signal's frame and its handler's frames go below the stack pointer of whatever runs
// when it arrives: each depth made sure of here leaves signal_stack_room() below it.

#include <cstddef>
#include <stdexcept>

namespace Zezira3 {

// How deep below its entry a call of the library reaches on the calling thread's stack,
// at most: circuits nested 1000 deep take about 210 KiB to walk; most calls take less
// than 64 KiB.
inline constexpr std::size_t kCallStackBytes = std::size_t{256} << 10;
// The stack any call needs below its entry to start: the bindings' frames and a flat
// call's first steps. CPython leaves more than that to every call it makes.
inline constexpr std::size_t kCallEntryBytes = std::size_t{16} << 10;
// The stack a walk over nested circuits needs below it where it descends into a
// sub-circuit: a level's own frames (under 200 bytes) and the work on its gates, at most a
// kernel's on four targets with its matrix's layout (about 14 KiB; on five, the layout
// lives on the heap). As much as a call's first steps need.
inline constexpr std::size_t kNestingLevelBytes = kCallEntryBytes;
// What a call makes sure of at its entry: its deepest frames, and below them what the
// deepest walk's last descent makes sure of, so that no descent grows the stack again.
inline constexpr std::size_t kCallReserveBytes = kCallStackBytes + kNestingLevelBytes;

// Where the calling thread's stack ends less than the bytes a step needs below it.
// Python sees RecursionError.
class StackExhausted : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The room below a depth made sure of for a signal's frame, as large as the processor's
// register state makes it (AT_MINSIGSTKSZ), and a handler's few frames.
std::size_t signal_stack_room();

// At a call's entry. On the initial thread, makes sure its stack is mapped `wanted` bytes
// (and signal_stack_room() more) below the caller's frame, or as far as the stack limit
// (RLIMIT_STACK) lets it grow: it grows at once, with signals blocked while it does, and
// under a cap of the address space or strict overcommit only where the room for its
// growth can be claimed (MappingClaim); where it cannot, std::bad_alloc, with the stack as
// it was. On any thread, where its stack ends less than `needed` (and the signal room)
// below the caller, StackExhausted. Frames on a stack that is not their thread's own (an
// alternate signal stack, a coroutine's) are not checked.
//
// The kernel never shrinks a stack, so later calls from no deeper a frame cost two
// comparisons on the initial thread; on any other thread, a look-up of the thread's
// context (ThreadContext), which holds its stack's bounds once found.
void reserve_call_stack(std::size_t wanted = kCallReserveBytes, std::size_t needed = kCallEntryBytes);

// Within a call: makes sure `bytes` (and the signal room) below the caller are stack of
// its thread, grown where the initial thread's stack must grow; else StackExhausted, or
// std::bad_alloc where a cap refuses the growth.
inline void require_stack(std::size_t bytes = kNestingLevelBytes) { reserve_call_stack(bytes, bytes); }

}  // namespace Zezira3
