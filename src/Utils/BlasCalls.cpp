#include "Utils/BlasCalls.h"

#include <omp.h>

#include <algorithm>

// OpenBLAS's, where the linked BLAS is OpenBLAS (weak: another BLAS has none).
extern "C" {
extern int blas_is_num_threads_set_explicitly __attribute__((weak));
int openblas_get_num_threads() __attribute__((weak));
}

namespace Zezira3 {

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

int linked_team(int threads) {
    if (&blas_is_num_threads_set_explicitly != nullptr && blas_is_num_threads_set_explicitly != 0 &&
        openblas_get_num_threads != nullptr) {
        return std::max(1, openblas_get_num_threads());
    }
    return threads;
}

OwnOpenBlasThreads::OwnOpenBlasThreads(const Lapack::OwnOpenBlas& own, int threads) : m_scope(threads) {
    own.set_num_threads(threads);
}

}  // namespace Zezira3
