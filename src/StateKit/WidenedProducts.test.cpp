#include "StateKit/WidenedProducts.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "StateKit/Testing.test.h"

#include <gtest/gtest.h>

namespace Zezira3::StateKit {
namespace {

using test_support::kron;
using test_support::max_difference;

TEST(WidenedProducts, ConjugationEqualsTheKroneckerProductWithTheIdentity) {
    std::mt19937_64 rng(3);
    const Eigen::Index side = 16;
    const Eigen::MatrixXcd rho = Testing::random_matrix(rng, side, side);
    for (const Eigen::Index u_side : {1, 2, 4, 8, 16}) {
        const Eigen::MatrixXcd u = Testing::random_matrix(rng, u_side, u_side);
        // U on the low qubits: the identity on the high ones is the left factor.
        const Eigen::Index idle = side / u_side;
        const Eigen::MatrixXcd w = kron(Eigen::MatrixXcd::Identity(idle, idle), u);
        EXPECT_LT(max_difference(widened_conjugation(u, rho), w * rho * w.adjoint()), 1e-12)
            << "U of side " << u_side;
    }
}

}  // namespace
}  // namespace Zezira3::StateKit
