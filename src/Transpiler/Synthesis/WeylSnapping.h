#pragma once

// Snapping a Weyl decomposition to a special point: the closeness test, the candidate for
// equal coordinates and the nine specialisations are members of WeylDecomposition; the
// X-Y-X Euler angles they use live here.
#include "Transpiler/Synthesis/WeylDecomposition.h"

#include <Eigen/Dense>

namespace Zezira3 {

// U = e^{i phase} RX(phi) RY(theta) RX(lambda).
struct XYXAngles {
    double theta;
    double phi;
    double lambda;
    double phase;
};

// The X-Y-X Euler angles of a 2x2 unitary: from the Z-Y-Z angles of H U H, phi and lambda
// each moved to fmod(x + 2 pi, 2 pi) - pi (a half turn that also undoes the sign H puts
// on theta), the phase compensating.
XYXAngles euler_angles_xyx(const Eigen::Matrix2cd& U);

}  // namespace Zezira3
