#include "Utils/BlasCalls.h"

#include "Utils/ThreadStacks.h"

#include <omp.h>
#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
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

}  // namespace

void release_openmp_threads() {
    // On the host alone: pausing every device would first look for offload devices.
    omp_pause_resource(omp_pause_hard, omp_get_initial_device());
}

BlasThreads::BlasThreads(int threads) : m_outer(omp_get_max_threads()) {
    omp_set_num_threads(threads);
}

BlasThreads::~BlasThreads() {
    omp_set_num_threads(m_outer);
    // Also after one thread: OpenBLAS may have started a team of the count a program set.
    release_openmp_threads();
}

bool linked_count_set_by_program() {
    return &blas_is_num_threads_set_explicitly != nullptr && blas_is_num_threads_set_explicitly != 0 &&
           openblas_get_num_threads != nullptr;
}

int linked_team(int threads) {
    return linked_count_set_by_program() ? std::max(1, openblas_get_num_threads()) : threads;
}

int team_that_may_start(int team) {
    if (team <= 1) return team;
    if (!thread_limits_allow(team - 1)) return 1;
    return 1 + static_cast<int>(threads_room_allows(static_cast<std::size_t>(team - 1), openmp_stack_bytes()));
}

std::size_t openblas_mapping_bytes(int team) {
    const auto threads = static_cast<std::size_t>(std::max(team, 1));
    return (threads + 1) * kOpenBlasBuffer + (threads - 1) * (openmp_stack_bytes() + kMallocArenaBytes) + kMappingMargin;
}

OwnOpenBlasThreads::OwnOpenBlasThreads(const Lapack::OwnOpenBlas& own, int threads) : m_scope(threads) {
    own.set_num_threads(threads);
}

}  // namespace Zezira3
