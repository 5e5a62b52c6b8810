#include "Transpiler/Optimization/TwoQubitProduct.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/MatrixHelpers.h"

#include <gtest/gtest.h>

#include <random>

namespace Zezira3 {
namespace {

using test_support::random_unitary;

Eigen::Matrix4cd two_qubit(const QGate& gate) { return gate.matrix(true); }
Eigen::Matrix2cd one_qubit(const QGate& gate) { return gate.matrix(true); }

TEST(TwoQubitProduct, RecognisesProducts) {
    EXPECT_FALSE(is_two_qubit_product(two_qubit(CNOT(0, 1))));
    EXPECT_FALSE(is_two_qubit_product(two_qubit(ISWAP(0, 1))));
    EXPECT_TRUE(is_two_qubit_product(kron_2x2(one_qubit(H(0)), one_qubit(T(0)))));
    EXPECT_TRUE(is_two_qubit_product(Eigen::Matrix4cd::Identity()));
    // CZ . (I (x) X) . CZ = Z (x) X: a product.
    const Eigen::Matrix4cd cz = two_qubit(CZ(0, 1));
    EXPECT_TRUE(is_two_qubit_product(cz * kron_2x2(Eigen::Matrix2cd::Identity(), one_qubit(X(0))) * cz));
}

TEST(TwoQubitProduct, SplitReproducesRandomProducts) {
    std::mt19937 rng(6);
    for (int round = 0; round < 50; ++round) {
        const Eigen::Matrix2cd A = random_unitary(2, rng), B = random_unitary(2, rng);
        // Every fourth case has a zero top-left block, so the split starts from X_01.
        const Eigen::Matrix2cd A_used =
            round % 4 == 0 ? Eigen::Matrix2cd(one_qubit(X(0)) * one_qubit(RZ(0, 0.1 * round))) : A;
        const Eigen::Matrix4cd U = kron_2x2(A_used, B);
        ASSERT_TRUE(is_two_qubit_product(U));
        const TwoQubitFactors f = split_two_qubit_product(U);
        EXPECT_LT((kron_2x2(f.A, f.B) - U).cwiseAbs().maxCoeff(), 1e-12);
        EXPECT_LT(std::abs(f.B.determinant() - 1.0), 1e-12);
    }
}

// exp(-i e/2 Z (x) Z) is a near-product for small e: the split must give the nearby
// product I (x) RZ(e), within e of the block, never Z (x) RZ(e) (which a sign test at
// 1e-10 relative picks, an O(1) error).
TEST(TwoQubitProduct, NearProductsSplitIntoTheNearbyProduct) {
    for (const double e : {1e-9, 1e-7, 1e-6}) {
        const Eigen::Matrix4cd cnot = two_qubit(CNOT(0, 1));
        const Eigen::Matrix4cd U = cnot * kron_2x2(one_qubit(RZ(0, e)), Eigen::Matrix2cd::Identity()) * cnot;
        ASSERT_TRUE(is_two_qubit_product(U)) << e;
        const TwoQubitFactors f = split_two_qubit_product(U);
        EXPECT_LE((kron_2x2(f.A, f.B) - U).cwiseAbs().maxCoeff(), 1.01 * e) << e;
        EXPECT_TRUE(is_equal_up_to_phase(f.A, Eigen::MatrixXcd::Identity(2, 2), 1e-12)) << e;
    }
}

}  // namespace
}  // namespace Zezira3
