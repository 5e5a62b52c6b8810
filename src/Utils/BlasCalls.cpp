#include "Utils/BlasCalls.h"

#include <omp.h>

namespace Zezira3 {

void release_openmp_threads() {
    // On the host alone: pausing every device would first look for offload devices.
    omp_pause_resource(omp_pause_hard, omp_get_initial_device());
}

}  // namespace Zezira3
