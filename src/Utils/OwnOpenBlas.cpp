#include "Utils/OwnOpenBlas.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>

#include <new>
#include <thread>

namespace Zezira3::Lapack {
namespace {

#ifdef ZEZIRA3_OWN_OPENBLAS
// openblas_get_parallel(): 0 single-threaded, 1 POSIX threads, 2 OpenMP.
constexpr int kOpenMpBuild = 2;

bool address_space_capped() {
    rlimit limit{};
    return getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY;
}

void* open_library() {
    void* handle = nullptr;
    try {
        std::thread([&handle] { handle = dlopen(ZEZIRA3_OWN_OPENBLAS, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND); }).join();
    } catch (const std::system_error&) {
        return nullptr;  // no thread to load it on
    }
    return handle;
}

template <typename Function>
bool resolve(void* handle, const char* name, Function*& function) {
    function = reinterpret_cast<Function*>(dlsym(handle, name));
    return function != nullptr;
}

const Routines<std::int64_t>* load() {
    if (address_space_capped()) return nullptr;
    void* handle = open_library();
    if (handle == nullptr) return nullptr;
    int (*parallel)() = nullptr;
    static Routines<std::int64_t> routines{};
    if (!resolve(handle, "openblas_get_parallel", parallel) || parallel() != kOpenMpBuild ||
        !resolve(handle, "zheev_2stage_", routines.zheev_2stage) || !resolve(handle, "zheevd_", routines.zheevd) ||
        !resolve(handle, "zgesdd_", routines.zgesdd)) {
        // Not the build the library counts on. It stays loaded: its threads, if it has
        // any, would not end with it.
        return nullptr;
    }
    return &routines;
}
#endif

// The lock, made anew in a child process: fork copies only the forking thread, and a lock
// held by another thread would otherwise be held there forever.
std::mutex* lock = new std::mutex;

void renew_lock_in_child() {
    lock = new (lock) std::mutex;
}

[[maybe_unused]] const bool kForkHandled = pthread_atfork(nullptr, nullptr, renew_lock_in_child) == 0;

}  // namespace

const Routines<std::int64_t>* own_openblas() {
#ifdef ZEZIRA3_OWN_OPENBLAS
    static const Routines<std::int64_t>* const routines = load();
    return routines;
#else
    return nullptr;
#endif
}

std::mutex& own_openblas_lock() {
    return *lock;
}

}  // namespace Zezira3::Lapack
