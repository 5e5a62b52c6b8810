#pragma once

// What the library keeps for each thread, without thread-local storage.
//
// Python loads the library with dlopen (the extension modules link it), and glibc gives
// such a library's thread-local variables to a thread in a block that it allocates with
// malloc at the thread's first use of one. Where that allocation fails (a capped address
// space or data size), glibc ends the process ("cannot allocate memory for thread-local
// data: ABORT"). So the library and its modules have no thread-local variables: their
// few values of each thread are found through the C library's thread-specific data (a
// pthread key), whose slots live in the thread's own descriptor.
//
// A thread the library starts holds its context on its own stack and installs it before
// it does any work; where the C library cannot record it (a key past the first 32, whose
// slots it allocates), the thread does none. Any other thread's context is allocated at
// its first need, where a failure is std::bad_alloc (a MemoryError in Python).

#include <cstdint>

#include <pthread.h>

namespace Zezira3 {

namespace Kernels {
class LoopCrew;
}

// A pointer of each thread (null until the thread sets one), kept by the C library.
// `destroy`, where given, is called with a thread's pointer when the thread ends, if not
// null then.
class ThreadSpecificPointer {
public:
    explicit ThreadSpecificPointer(void (*destroy)(void*) = nullptr) noexcept;
    ThreadSpecificPointer(const ThreadSpecificPointer&) = delete;
    ThreadSpecificPointer& operator=(const ThreadSpecificPointer&) = delete;

    void* get() const noexcept { return m_valid ? pthread_getspecific(m_key) : nullptr; }
    // False where the C library has no room for the thread's slot, or no key was left
    // for this pointer (the process holds 1024): the pointer then stays as it was.
    bool set(void* value) const noexcept { return m_valid && pthread_setspecific(m_key, value) == 0; }

private:
    pthread_key_t m_key{};
    bool m_valid = false;
};

struct ThreadContext {
    // The crew of the innermost LoopCrewScope (Utils/LoopCrew.h), or null.
    Kernels::LoopCrew* crew = nullptr;
    // Set while the thread runs a chunk of some crew's loop: a loop started there runs
    // inline (its crew is busy with the enclosing loop).
    bool in_chunk = false;
    // The library's parallel loops and LAPACK's teams run on this thread alone: it is one
    // of several workers that already share the processors (Transpiler/Threads).
    bool loops_alone = false;
    // The nesting of the transpiler's parallel sections (Transpiler/Threads/ParallelFor.h).
    std::uint64_t transpiler_depth = 0;
    // The bounds [low, high) of the thread's stack (Utils/CallStack.h), found at its first
    // need: both 0 until then.
    std::uintptr_t stack_low = 0;
    std::uintptr_t stack_high = 0;
};

// The calling thread's context, null where it has none yet.
ThreadContext* existing_thread_context() noexcept;

// The calling thread's context, made at its first need (and freed when the thread ends);
// throws std::bad_alloc where none can be made.
ThreadContext& thread_context();

// For its lifetime, a context on the stack of a thread the library started (which has
// none before) is the thread's own.
class StartedThreadContext {
public:
    StartedThreadContext() noexcept;
    StartedThreadContext(const StartedThreadContext&) = delete;
    StartedThreadContext& operator=(const StartedThreadContext&) = delete;
    ~StartedThreadContext();

    // False where the C library could not record it: the thread must then do no work.
    bool installed() const noexcept { return m_installed; }
    ThreadContext& context() noexcept { return m_context; }

private:
    ThreadContext m_context;
    bool m_installed;
};

// Allocates what the C++ runtime keeps for the calling thread (the record of exceptions
// in flight, thread-local storage of the runtime's own library): a thread the library
// started makes this first call where room for it was found before the thread started,
// rather than at its first exception, which under a cap is likely a std::bad_alloc, when
// no room is left and glibc would end the process.
void prepare_runtime_thread_data() noexcept;

}  // namespace Zezira3
