#include "StateKit/WidenedProducts.h"

namespace Zezira3::StateKit {

Eigen::MatrixXcd widened_conjugation(const Eigen::MatrixXcd& u, const Eigen::MatrixXcd& rho) {
    const Eigen::Index side = u.rows();
    // Qubit q is bit q of an index, so in the column-major rho every run of `side`
    // consecutive elements holds the low qubits' values for fixed high qubits and
    // column: W rho is U times rho's elements seen as `side` rows.
    const Eigen::Index runs = rho.size() / side;
    Eigen::MatrixXcd left(rho.rows(), rho.cols());
    Eigen::Map<Eigen::MatrixXcd>(left.data(), side, runs).noalias() =
        u * Eigen::Map<const Eigen::MatrixXcd>(rho.data(), side, runs);
    // On the right, W^dagger mixes the columns within each run of `side` of them.
    Eigen::MatrixXcd result(rho.rows(), rho.cols());
    for (Eigen::Index first = 0; first < rho.cols(); first += side) {
        result.middleCols(first, side).noalias() = left.middleCols(first, side) * u.adjoint();
    }
    return result;
}

}  // namespace Zezira3::StateKit
