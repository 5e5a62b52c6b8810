#pragma once

// Calls into BLAS and LAPACK. Debian's OpenBLAS runs its threads as an OpenMP team of the
// calling thread, and the OpenMP runtime keeps a team's threads for the thread's next
// team: they would outlive the call, and a process forked afterwards would wait forever
// in its first team for threads it does not have. So they are let go as soon as the call
// returns; the next call starts its own, tens of microseconds next to a call worth them.

namespace Zezira3 {

// Ends the OpenMP threads that the calling thread keeps for its next team (none when it
// is itself inside a team: they are not its to end).
void release_openmp_threads();

// call(), then release_openmp_threads(), however call() ends.
template <typename Call>
auto blas_call(const Call& call) {
    struct Release {
        ~Release() { release_openmp_threads(); }
    } release;
    return call();
}

}  // namespace Zezira3
