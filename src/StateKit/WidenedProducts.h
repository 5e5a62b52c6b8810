#pragma once

#include <Eigen/Dense>

namespace Zezira3::StateKit {

// W rho W^dagger for W = I (x) U: the unitary U on the lowest qubits, widened by the
// identity on the qubits above them (the side of U divides the side of rho). No
// Kronecker product is formed.
Eigen::MatrixXcd widened_conjugation(const Eigen::MatrixXcd& u, const Eigen::MatrixXcd& rho);

}  // namespace Zezira3::StateKit
