#pragma once

// Room in the address space for mappings whose refusal ends the process instead of
// failing a call: OpenBLAS's buffers (it prints "Memory allocation still failed after 10
// retries, giving up." and exits) and the threads of an OpenMP team (the runtime prints
// "Thread creation failed" and exits). A call that would make them first claims the room
// they may take; without it, the call takes a route whose allocations fail with
// std::bad_alloc (Eigen's decompositions), which reaches Python as MemoryError.
//
// Mappings are refused before memory runs out only under a cap of the address space
// (RLIMIT_AS), of the data segment (RLIMIT_DATA, which counts private writable mappings)
// or under the kernel's strict overcommit (vm.overcommit_memory = 2). Without them a
// claim always holds, at the cost of two getrlimit calls. With them, a claim holds when a
// mapping of its size plus the claims of the library's other calls in progress can be
// made now: the kernel is asked by mapping that much, untouched, and unmapping it at
// once (a few microseconds). So a cap counts wherever a program set it, before import or
// at any time after. Room that other code takes between a claim and the mappings it is
// for (another thread of the program allocating meanwhile) is not guarded against.

#include <cstddef>

namespace Zezira3 {

// What glibc reserves for a thread's malloc arena at the thread's first malloc or free
// (HEAP_MAX_SIZE on 64-bit systems): address space that it never returns, and that it
// gives to another thread only once this one has ended.
inline constexpr std::size_t kMallocArenaBytes = std::size_t{64} << 20;

// Whether mappings may be refused before memory runs out (above). The caps are read at
// each call; the overcommit mode once.
bool mappings_capped();
// Whether a stack's growth may be refused before memory runs out: under a cap of the
// address space or strict overcommit (a cap of the data segment does not count stacks).
bool stack_growth_capped();

// What a claim is for: private writable mappings (buffers, thread stacks mapped whole),
// or the growth of a growing stack, which a cap of the data segment does not count.
enum class MappingKind { Private, StackGrowth };

// A claim on room for `bytes` of mappings, held for its lifetime.
class MappingClaim {
public:
    explicit MappingClaim(std::size_t bytes, MappingKind kind = MappingKind::Private);
    MappingClaim(const MappingClaim&) = delete;
    MappingClaim& operator=(const MappingClaim&) = delete;
    ~MappingClaim();

    // Whether the room is there: always without caps that count the kind; under them,
    // when `bytes` beyond the other claims held could be mapped when it was made.
    bool held() const { return m_held; }

private:
    bool m_held = true;
    // What the claim adds to the claims held (0 where none are counted).
    std::size_t m_counted = 0;
};

// Of `wanted` threads of a call, each on a stack of `stack_bytes`, how many the room
// allows, `started` of them running already: all without caps. Under them, each thread
// counts its stack and, under a cap of the address space, its malloc arena: room that
// outlives the thread (glibc keeps an ended thread's arena, and caches its stack, for
// later threads), which the calls after this one would miss, NumPy's as much as the
// library's. So a call has only as many threads as keep at most a fifth of the room it
// found: the most whose stacks and arenas, less what the started ones hold already, can
// be mapped five times over now, beside the claims held. (Fewer than `started` where
// other mappings have taken room since.)
std::size_t threads_room_allows(std::size_t wanted, std::size_t stack_bytes, std::size_t started = 0);

}  // namespace Zezira3
