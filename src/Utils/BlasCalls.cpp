#include "Utils/BlasCalls.h"

#include "Utils/ThreadContext.h"
#include "Utils/ThreadStacks.h"

#include <omp.h>
#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

// OpenBLAS's, where the linked BLAS is OpenBLAS (weak: another BLAS has none).
extern "C" {
extern int blas_is_num_threads_set_explicitly __attribute__((weak));
int openblas_get_num_threads() __attribute__((weak));
}

namespace Zezira3 {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
// OpenBLAS's buffer (BUFFER_SIZE of Debian's builds: 32 << 22 bytes).
constexpr std::size_t kOpenBlasBuffer = 128 * kMiB;
// The team's bookkeeping, thread-local storage and guard pages, and what a call
// allocates besides its workspace.
constexpr std::size_t kMappingMargin = 16 * kMiB;

// A stack size as the OpenMP runtime reads OMP_STACKSIZE: a number, then B, K, M or G
// (kibibytes without one), blanks around; 0 when the text is no such size.
std::size_t parsed_stack_size(std::string_view text) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    std::size_t digits = 0, value = 0;
    for (; digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])); ++digits) {
        if (value > (SIZE_MAX >> 40) / 10) return 0;
        value = value * 10 + static_cast<std::size_t>(text[digits] - '0');
    }
    if (digits == 0) return 0;
    text.remove_prefix(digits);
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    if (text.size() > 1) return 0;
    switch (text.empty() ? 'k' : std::tolower(static_cast<unsigned char>(text.front()))) {
        case 'b': return value;
        case 'k': return value << 10;
        case 'm': return value << 20;
        case 'g': return value << 30;
        default: return 0;
    }
}

// The stack of a thread the OpenMP runtime starts: the size the environment sets for it,
// else the C library's default for new threads.
std::size_t openmp_stack_bytes() {
    std::size_t stack = 0;
    for (const char* name : {"OMP_STACKSIZE", "GOMP_STACKSIZE"}) {
        if (const char* text = std::getenv(name)) stack = std::max(stack, parsed_stack_size(text));
    }
    return stack != 0 ? stack : default_thread_stack_bytes();
}

// The stack of each thread of a team: the thread started for the call gets the larger of
// the runtime's stack and the C library's default (it runs the LAPACK driver, which the
// caller's own thread used to run), and the others are counted with it.
std::size_t team_stack_bytes() {
    return std::max(openmp_stack_bytes(), default_thread_stack_bytes());
}

struct CallThreadStart {
    void (*body)(void*);
    void* context;
    bool prepare_runtime;
    bool ran = false;
    std::exception_ptr error;
};

void* call_thread_main(void* argument) {
    CallThreadStart& start = *static_cast<CallThreadStart*>(argument);
    StartedThreadContext context;
    if (!context.installed()) return nullptr;
    if (start.prepare_runtime) prepare_runtime_thread_data();
    start.ran = true;
    try {
        start.body(start.context);
    } catch (...) {
        start.error = std::current_exception();
    }
    return nullptr;
}

}  // namespace

OpenMpCount::OpenMpCount(int threads) : m_outer(omp_get_max_threads()) {
    omp_set_num_threads(threads);
}

OpenMpCount::~OpenMpCount() { omp_set_num_threads(m_outer); }

bool run_on_call_thread(void (*body)(void*), void* context) {
    // Under a cap, the runtime's data for the thread is made while the room found for the
    // call is held.
    CallThreadStart start{body, context, mappings_capped()};
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attributes, team_stack_bytes()) == 0 &&
                         pthread_create(&thread, &attributes, &call_thread_main, &start) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) return false;
    // Its OpenMP pool ends in the thread's own exit (the runtime's thread-specific data).
    pthread_join(thread, nullptr);
    if (start.error) std::rethrow_exception(start.error);
    return start.ran;
}

bool linked_count_set_by_program() {
    return &blas_is_num_threads_set_explicitly != nullptr && blas_is_num_threads_set_explicitly != 0 &&
           openblas_get_num_threads != nullptr;
}

int linked_team(int threads) {
    return linked_count_set_by_program() ? std::max(1, openblas_get_num_threads()) : threads;
}

StartedThreads linked_team_threads(int team) {
    return {team > 1 ? static_cast<std::size_t>(team) : 0, team_stack_bytes()};
}

StartedThreads own_team_threads(int team) {
    return {team > 1 ? static_cast<std::size_t>(team - 1) : 0, Kernels::kThreadStackBytes};
}

int team_that_may_start(int team, StartedThreads (*started)(int)) {
    if (team <= 1) return team;
    const StartedThreads threads = started(team);
    // The members the call does not start (the calling thread, where it is one).
    const std::size_t others = static_cast<std::size_t>(team) - threads.count;
    if (!thread_limits_allow(static_cast<int>(threads.count))) return 1;
    const std::size_t allowed = others + threads_room_allows(threads.count, threads.stack_bytes);
    return allowed >= 2 ? static_cast<int>(allowed) : 1;
}

std::size_t openblas_mapping_bytes(int team, StartedThreads started) {
    const auto threads = static_cast<std::size_t>(std::max(team, 1));
    return (threads + 1) * kOpenBlasBuffer + started.count * (started.stack_bytes + kMallocArenaBytes) +
           kMappingMargin;
}

}  // namespace Zezira3
