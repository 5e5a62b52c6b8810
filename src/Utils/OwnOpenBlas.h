#pragma once

// The library's own instance of OpenBLAS, for decompositions on a number of threads other
// than one or all.
//
// OpenBLAS keeps one thread count for the whole process, and a call given another count
// than its last one changes it and frees the buffers of the threads it drops, which a call
// on another thread (NumPy's, at the full count) may be using. The OpenBLAS the library is
// linked with, which NumPy shares, is therefore only ever called on one thread or on all
// of OpenMP's. This instance is another library, Debian's OpenMP build of OpenBLAS with
// 64-bit integers (libopenblas64.so.0), with its own thread count and buffers: only the
// library calls it, always under own_openblas_lock(), so no call of it runs while another
// changes its count.
//
// It is loaded on first use: privately (its symbols, the same names as the shared
// instance's, bind to its own), with every symbol bound at once, and on a thread of its
// own, since OpenBLAS takes its largest team from the loading thread's OpenMP thread
// count. It is not loaded, and none is available, when the library was built without it,
// the file is missing or is not the OpenMP build, or the process's address space is
// capped (OpenBLAS reserves a buffer of 128 MiB for each thread when it loads, and ends
// the process when it cannot).

#include "Utils/LapackRoutines.h"

#include <cstdint>
#include <mutex>

namespace Zezira3::Lapack {

// The instance's routines, or nullptr when there is none (see above).
const Routines<std::int64_t>* own_openblas();

// Held around every call of own_openblas()'s routines, and around setting the thread
// count such a call runs on.
std::mutex& own_openblas_lock();

}  // namespace Zezira3::Lapack
