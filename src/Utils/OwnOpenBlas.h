#pragma once

// The library's own instance of OpenBLAS, for decompositions on a number of threads other
// than one.
//
// OpenBLAS keeps one thread count for the whole process, and a call given another count
// than its last one changes it and frees the buffers of the threads it drops, which a call
// on another thread (NumPy's) may be using. The OpenBLAS the library is linked with, which
// NumPy shares, is therefore only ever called on one thread (or on the count a program set
// for it, BlasCalls.h). This instance is another library, Debian's OpenMP build of
// OpenBLAS with 64-bit integers (libopenblas64.so.0), with its own thread count and
// buffers. The library calls it only under own_openblas_lock(), and sets its count before
// each call (own_openblas_call, BlasCalls.h), so no call of it runs while another changes
// its count. (A program that sets its count itself, as threadpoolctl does with every
// OpenBLAS it finds, while a call of the library runs on another thread, is not guarded
// against.)
//
// It is loaded on first use: privately (its symbols, the same names as the shared
// instance's, bind to its own), with every symbol bound at once, and on a thread of its
// own, since OpenBLAS takes its largest team from the loading thread's OpenMP thread
// count. Before any call, its parallel steps are handed to the library (OpenBLAS's threads
// callback): they run on threads of the call (BlasJobTeam.h), not on OpenMP teams. None is
// available when the library was built without it, the file is missing, is not the OpenMP
// build or has no threads callback, the process has loaded that file already (it would
// not be the library's own), or runs under AddressSanitizer (which refuses private
// binding). Nor is it loaded while mappings may be refused (MappingRoom.h: the address
// space or data capped, or the kernel's strict overcommit): OpenBLAS maps a buffer of 128
// MiB for each processor when it loads, ends the process when it cannot, and keeps them,
// which a program that capped its memory would miss; a later call without a cap loads it.
// Once loaded, its calls claim the room for what they may map, as every call does
// (BlasCalls.h), caps set afterwards included.
//
// A fork waits for a call in progress on another thread: the lock is taken before the
// fork and given back in both processes, so the child finds the instance between calls.

#include "Utils/LapackRoutines.h"

#include <cstdint>
#include <mutex>

namespace Zezira3::Lapack {

struct OwnOpenBlas {
    Routines<std::int64_t> routines;
    // OpenBLAS's openblas_set_num_threads of this instance: the count its steps are cut
    // into, whatever the calling thread's OpenMP count.
    void (*set_num_threads)(int);
    int (*get_num_threads)();
};

// The instance, loaded at the first call that finds none and no cap, or nullptr (see
// above).
const OwnOpenBlas* own_openblas();

// Held around every call of own_openblas()'s routines, and around setting its count.
std::mutex& own_openblas_lock();

}  // namespace Zezira3::Lapack
