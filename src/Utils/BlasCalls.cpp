#include "Utils/BlasCalls.h"

#include <omp.h>

namespace Zezira3 {

void release_openmp_threads() {
    // On the host alone: pausing every device would first look for offload devices.
    omp_pause_resource(omp_pause_hard, omp_get_initial_device());
}

BlasThreads::BlasThreads(int threads) : m_outer(omp_get_max_threads()), m_threads(threads) {
    omp_set_num_threads(threads);
}

BlasThreads::~BlasThreads() {
    omp_set_num_threads(m_outer);
    if (m_threads > 1) release_openmp_threads();
}

}  // namespace Zezira3
