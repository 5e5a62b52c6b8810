/*
 * Checks the product split on pure phases, random products and entangling gates: factors must
 * rebuild U with determinant 1, scalars must give the principal phase, and each refusal must carry
 * its message.
 */
#include "Transpiler/Synthesis/TwoQubitProductSplit.h"

#include "Transpiler/Synthesis/SynthesisTesting.test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>

namespace Zezira3 {
namespace {

using test_support::C;
using test_support::equal_including_phase;

Eigen::MatrixXcd rebuilt(const TwoQubitProduct& split) {
    return std::polar(1.0, split.phase) * test_support::kron(split.L, split.R);
}

std::complex<double> det(const Eigen::Matrix2cd& m) { return m.determinant(); }

TEST(TwoQubitProductSplit, ScalarsGiveIdentityFactorsAndThePrincipalPhase) {
    const Eigen::Matrix2cd I = Eigen::Matrix2cd::Identity();
    struct Case {
        double phase_in;
        Eigen::Matrix2cd R;
        double phase_out;
    };
    for (const Case& c : {Case{0.0, I, 0.0}, Case{0.7, I, 0.7},
                          Case{2.0, -I, 2.0 - std::numbers::pi}}) {
        const TwoQubitProduct split =
            decompose_two_qubit_product_gate(std::polar(1.0, c.phase_in) * Eigen::Matrix4cd::Identity());
        EXPECT_TRUE(equal_including_phase(split.L, I, 1e-15)) << c.phase_in;
        EXPECT_TRUE(equal_including_phase(split.R, c.R, 1e-15)) << c.phase_in;
        EXPECT_NEAR(split.phase, c.phase_out, 1e-15);
    }
}

TEST(TwoQubitProductSplit, ProductsAreRebuiltWithUnitDeterminantFactors) {
    std::mt19937 rng(21);
    for (int trial = 0; trial < 200; ++trial) {
        Eigen::Matrix2cd A = test_support::random_unitary(2, rng);
        const Eigen::Matrix2cd B = test_support::random_unitary(2, rng);
        // X times a phase has a zero upper-left entry, so the upper-left block of A (x) B is zero
        // and every fourth trial takes the lower-left path.
        if (trial % 4 == 0) A = test_support::pauli('X') * std::polar(1.0, 0.3 * trial);  // upper-left block zero
        const Eigen::Matrix4cd U = test_support::kron(A, B);
        const auto [L, R, phase] = decompose_two_qubit_product_gate(U);
        EXPECT_TRUE(equal_including_phase(rebuilt({L, R, phase}), U, 1e-14)) << trial;
        EXPECT_NEAR(std::abs(det(L) - 1.0), 0.0, 1e-14);
        EXPECT_NEAR(std::abs(det(R) - 1.0), 0.0, 1e-14);
    }
}

TEST(TwoQubitProductSplit, EntanglingGatesAreRefusedWithTheirMessage) {
    const Eigen::Matrix4cd cnot = test_support::controlled_on_qubits(test_support::pauli('X'), {1}, {0}, 2);
    const Eigen::Matrix4cd swap = (Eigen::Matrix4cd() << 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1).finished();
    struct Case {
        Eigen::Matrix4cd U;
        std::string message;
    };
    const std::string prefix = "decompose_two_qubit_product_gate: ";
    // SWAP fails first: its upper-left block diag(1, 0) and lower-left block [[0, 1], [0, 0]] both
    // have determinant 0. The CNOT passes the R test but not L's, and Ud(0.001, 0, 0) passes both
    // determinant tests and fails only the trace test.
    for (const Case& c : {Case{cnot, prefix + "unable to decompose: detL < 0.9"},
                          Case{swap, prefix + "unable to decompose: detR < 0.1"},
                          Case{test_support::canonical_gate(0.001, 0, 0),
                               prefix + "decomposition failed: deviation too large"}}) {
        EXPECT_EQ(test_support::error_text<std::runtime_error>([&] { decompose_two_qubit_product_gate(c.U); }),
                  c.message);
    }
    // A deviation of about 2e-10 is accepted and read as the identity.
    const TwoQubitProduct near = decompose_two_qubit_product_gate(test_support::canonical_gate(0.00001, 0, 0));
    EXPECT_TRUE(equal_including_phase(near.L, Eigen::Matrix2cd::Identity(), 1e-9));
    EXPECT_TRUE(equal_including_phase(near.R, Eigen::Matrix2cd::Identity(), 1e-9));
}

}  // namespace
}  // namespace Zezira3
