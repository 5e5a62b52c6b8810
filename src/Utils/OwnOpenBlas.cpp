#include "Utils/OwnOpenBlas.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>

#include <fstream>
#include <system_error>
#include <thread>

namespace Zezira3::Lapack {
namespace {

std::mutex lock;

#ifdef ZEZIRA3_OWN_OPENBLAS
// openblas_get_parallel(): 0 single-threaded, 1 POSIX threads, 2 OpenMP.
constexpr int kOpenMpBuild = 2;

bool capped(int resource) {
    rlimit limit{};
    return getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY;
}

// Whether reserving address space may fail where plain use of memory would not.
bool reservations_may_fail() {
    int overcommit = 0;
    std::ifstream("/proc/sys/vm/overcommit_memory") >> overcommit;
    return capped(RLIMIT_AS) || capped(RLIMIT_DATA) || overcommit == 2;
}

void* open_library() {
    if (dlsym(RTLD_DEFAULT, "__asan_init") != nullptr) return nullptr;
    if (void* loaded = dlopen(ZEZIRA3_OWN_OPENBLAS, RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(loaded);
        return nullptr;
    }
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

void take_lock() {
    lock.lock();
}

void give_lock() {
    lock.unlock();
}

const OwnOpenBlas* load() {
    if (reservations_may_fail()) return nullptr;
    void* handle = open_library();
    if (handle == nullptr) return nullptr;
    int (*parallel)() = nullptr;
    static OwnOpenBlas own{};
    if (!resolve(handle, "openblas_get_parallel", parallel) || parallel() != kOpenMpBuild ||
        !resolve(handle, "openblas_set_num_threads", own.set_num_threads) ||
        !resolve(handle, "zheev_2stage_", own.routines.zheev_2stage) ||
        !resolve(handle, "zheevd_", own.routines.zheevd) || !resolve(handle, "zgesdd_", own.routines.zgesdd)) {
        // Not the build the library counts on. It stays loaded: its threads, if it has
        // any, would not end with it.
        return nullptr;
    }
    // After the instance's own handlers, so that this one's runs before them at a fork
    // (they free its buffers, which a call in progress would be using) and after them in
    // both processes.
    if (pthread_atfork(take_lock, give_lock, give_lock) != 0) return nullptr;
    return &own;
}
#endif

}  // namespace

const OwnOpenBlas* own_openblas() {
#ifdef ZEZIRA3_OWN_OPENBLAS
    static const OwnOpenBlas* const own = load();
    return own;
#else
    return nullptr;
#endif
}

std::mutex& own_openblas_lock() {
    return lock;
}

}  // namespace Zezira3::Lapack
