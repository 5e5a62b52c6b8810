#pragma once

#include <Eigen/Dense>

namespace Zezira3::StateKit {

// Cholesky's factorisation L L^dagger of the Hermitian matrix whose lower triangle `lower`
// holds (the upper triangle is not read), L written over that triangle. Whether it ran to
// its end, every pivot positive: the matrix is then positive definite but for a backward
// error of the order of n times rounding of its norm. It stops at the first pivot that is
// not, `lower` then partly factored. A matrix with an element that is not finite is none.
//
// By tiles of 128 rows, a step for each tile of the diagonal: the calling thread factors
// the diagonal tile, then the tiles below it are solved, then those right of them
// updated, each step's tiles shared among the workers of the crew (Utils/LoopCrew.h),
// which a worker that has lost its processor holds up for one tile at most; Eigen's
// kernels on each tile. Unlike OpenBLAS's teams, it keeps its pace on a machine whose
// processors are partly or all busy.
bool cholesky_completes(Eigen::MatrixXcd& lower);

}  // namespace Zezira3::StateKit
