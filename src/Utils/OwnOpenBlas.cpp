#include "Utils/OwnOpenBlas.h"

#include "Utils/BlasJobTeam.h"
#include "Utils/MappingRoom.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <system_error>
#include <thread>

namespace Zezira3::Lapack {
namespace {

std::mutex lock;

#ifdef ZEZIRA3_OWN_OPENBLAS
// openblas_get_parallel(): 0 single-threaded, 1 POSIX threads, 2 OpenMP.
constexpr int kOpenMpBuild = 2;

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

// The instance, or nullptr when there can be none in this process.
const OwnOpenBlas* load() {
    void* handle = open_library();
    if (handle == nullptr) return nullptr;
    int (*parallel)() = nullptr;
    void (*set_threads_callback)(decltype(&run_blas_jobs)) = nullptr;
    static OwnOpenBlas own{};
    if (!resolve(handle, "openblas_get_parallel", parallel) || parallel() != kOpenMpBuild ||
        !resolve(handle, "openblas_set_threads_callback_function", set_threads_callback) ||
        !resolve(handle, "openblas_set_num_threads", own.set_num_threads) ||
        !resolve(handle, "openblas_get_num_threads", own.get_num_threads) ||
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
    // Before any call: its parallel steps run on the library's threads (BlasJobTeam.h).
    set_threads_callback(&run_blas_jobs);
    return &own;
}
#endif

}  // namespace

const OwnOpenBlas* own_openblas() {
#ifdef ZEZIRA3_OWN_OPENBLAS
    static std::atomic<const OwnOpenBlas*> loaded{nullptr};
    static std::atomic<bool> unavailable{false};
    static std::mutex loading;
    if (const OwnOpenBlas* own = loaded.load(std::memory_order_acquire)) return own;
    // Under a cap it is not loaded now, but may be at a later call without one.
    if (unavailable.load(std::memory_order_acquire) || mappings_capped()) return nullptr;
    const std::lock_guard guard(loading);
    if (const OwnOpenBlas* own = loaded.load(std::memory_order_acquire)) return own;
    if (unavailable.load(std::memory_order_acquire)) return nullptr;
    const OwnOpenBlas* own = load();
    if (own != nullptr) {
        loaded.store(own, std::memory_order_release);
    } else {
        unavailable.store(true, std::memory_order_release);
    }
    return own;
#else
    return nullptr;
#endif
}

std::mutex& own_openblas_lock() {
    return lock;
}

}  // namespace Zezira3::Lapack
