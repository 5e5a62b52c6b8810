/*
 * Google Test checks of WeylDecomposition. Random unitaries are rebuilt by product_of, land in the
 * chamber with determinant-1 factors, and keep their coordinates under a global phase. Named gates
 * give known coordinates, and tensor products snap to zero. The tests also cover the 4x4 size
 * check, the diagonalisation contract including the refusal of a non-symmetric matrix, and the
 * small helpers. Fixed seeds make every run repeat the same matrices.
 */
#include "Transpiler/Synthesis/WeylDecomposition.h"

#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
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
using test_support::kron;
using test_support::product_of;

constexpr double quarter_pi = std::numbers::pi / 4;

testing::AssertionResult in_chamber(const WeylDecomposition& w) {
    const double eps = 1e-12;
    // The 1e-12 slack lets boundary points such as a = pi/4, reached with rounding, pass the test
    // pi/4 >= a >= b >= |c|.
    if (quarter_pi + eps >= w.a && w.a + eps >= w.b && w.b + eps >= std::abs(w.c)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "(" << w.a << ", " << w.b << ", " << w.c << ")";
}

testing::AssertionResult unit_determinants(const WeylDecomposition& w) {
    for (const Eigen::Matrix2cd* K : {&w.K1l, &w.K1r, &w.K2l, &w.K2r}) {
        // Every one of the four factors must have determinant 1 within 1e-13.
        if (std::abs(K->determinant() - 1.0) > 1e-13) {
            return testing::AssertionFailure() << "det " << K->determinant();
        }
    }
    return testing::AssertionSuccess();
}

TEST(WeylDecomposition, HaarRandomUnitariesAreRebuiltInsideTheChamber) {
    std::mt19937 rng(101);
    for (int trial = 0; trial < 2000; ++trial) {
        const Eigen::Matrix4cd U = test_support::random_unitary(4, rng);
        const WeylDecomposition w(U, 1e-15);
        ASSERT_TRUE(equal_including_phase(product_of(w), U, 1e-10)) << trial;
        ASSERT_TRUE(in_chamber(w)) << trial;
        ASSERT_TRUE(unit_determinants(w)) << trial;
        // Every tenth trial also decomposes e^{0.1 trial i} U; for trial 30 that is a phase of 3.0
        // rad.
        if (trial % 10 == 0) {  // a global phase moves neither coordinate
            const WeylDecomposition shifted(Eigen::Matrix4cd(std::polar(1.0, 0.1 * trial) * U), 1e-15);
            EXPECT_NEAR(shifted.a, w.a, 1e-12);
            EXPECT_NEAR(shifted.b, w.b, 1e-12);
            EXPECT_NEAR(shifted.c, w.c, 1e-12);
            EXPECT_TRUE(equal_including_phase(product_of(shifted), std::polar(1.0, 0.1 * trial) * U, 1e-10));
        }
    }
}

TEST(WeylDecomposition, NamedGatesHaveTheirCoordinates) {
    struct Case {
        std::string name;
        Eigen::Matrix4cd U;
        double a, b, c;
    };
    // CZ and CNOT share the point (pi/4, 0, 0), ISWAP is at (pi/4, pi/4, 0) and SWAP is at the
    // corner.
    const Case cases[] = {
        {"identity", Eigen::Matrix4cd::Identity(), 0, 0, 0},
        {"CZ", CZ(0, 1).matrix(true), quarter_pi, 0, 0},
        {"CNOT", CNOT(0, 1).matrix(true), quarter_pi, 0, 0},
        {"SWAP", SWAP(0, 1).matrix(true), quarter_pi, quarter_pi, quarter_pi},
        {"ISWAP", ISWAP(0, 1).matrix(true), quarter_pi, quarter_pi, 0},
    };
    for (const Case& c : cases) {
        const WeylDecomposition w(c.U, 1e-15);
        EXPECT_NEAR(w.a, c.a, 1e-14) << c.name;
        EXPECT_NEAR(w.b, c.b, 1e-14) << c.name;
        EXPECT_NEAR(w.c, c.c, 1e-14) << c.name;
        EXPECT_TRUE(equal_including_phase(product_of(w), c.U, 1e-14)) << c.name;
    }
}

TEST(WeylDecomposition, TensorProductsLeaveTheRightFactorsIdentity) {
    std::mt19937 rng(103);
    for (int trial = 0; trial < 100; ++trial) {
        const Eigen::Matrix4cd U = std::polar(1.0, 0.05 * trial) * test_support::random_local(rng);
        const WeylDecomposition w(U, 1e-15);
        // The comparisons are exact because the zero snap assigns literal zeros and calls
        // setIdentity on both K2 factors.
        EXPECT_EQ(w.a, 0.0);
        EXPECT_EQ(w.b, 0.0);
        EXPECT_EQ(w.c, 0.0);
        EXPECT_EQ(w.K2l, Eigen::Matrix2cd::Identity());
        EXPECT_EQ(w.K2r, Eigen::Matrix2cd::Identity());
        // With K2 the identity, the whole matrix is e^{i phase} K1l (x) K1r.
        EXPECT_TRUE(equal_including_phase(std::polar(1.0, w.global_phase) * kron(w.K1l, w.K1r), U, 1e-13));
    }
}

TEST(WeylDecomposition, DynamicInputMustBeFourByFour) {
    // Each shape is wrong in some dimension: both dimensions, only the columns, or both too large.
    for (const auto& [rows, cols] : {std::pair{3, 3}, std::pair{4, 2}, std::pair{8, 8}}) {
        const Eigen::MatrixXcd m = Eigen::MatrixXcd::Identity(rows, cols);
        EXPECT_EQ(test_support::error_text<std::invalid_argument>([&] { WeylDecomposition(m, 1e-15); }),
                  "Expected a 4x4 matrix for target.");
    }
}

TEST(WeylDecomposition, DiagonalisationRebuildsOrRefuses) {
    std::mt19937 rng(107);
    const Eigen::Matrix4cd Up = magic_basis_transform(Eigen::Matrix4cd(test_support::random_unitary(4, rng)), true);
    const Eigen::Matrix4cd M2 = Up.transpose() * Up;
    const auto [P, D] = WeylDecomposition::_diagonalize(M2);
    // The imaginary part is exactly zero because P is cast from real eigenvectors.
    EXPECT_EQ(P.imag(), Eigen::Matrix4d::Zero());
    EXPECT_TRUE(equal_including_phase(P.transpose() * P, Eigen::Matrix4cd::Identity(), 1e-14));
    EXPECT_TRUE(equal_including_phase(P * D.asDiagonal() * P.transpose(), M2, 1e-10));
    // A matrix that is not symmetric has no such form.
    Eigen::Matrix4cd skewed = M2;
    // Changing only entry (0, 1) breaks the symmetry, so no real mix rebuilds M2 and all 33
    // attempts fail.
    skewed(0, 1) += 0.5;
    EXPECT_EQ(test_support::error_text<std::runtime_error>([&] { WeylDecomposition::_diagonalize(skewed); }),
              "Eigen decomposition reconstruction failed!");
}

TEST(WeylDecomposition, MagicBasisAndRemainders) {
    std::mt19937 rng(109);
    const Eigen::Matrix4cd U = test_support::random_unitary(4, rng);
    // Going into the magic basis and back must return U.
    EXPECT_TRUE(equal_including_phase(magic_basis_transform(magic_basis_transform(U, true), false), U, 1e-14));
    // A default-constructed record, used here only to read its basis members and flag.
    const WeylDecomposition w;
    EXPECT_TRUE(equal_including_phase(w.magic_basis * w.magic_basis_half_adjoint, Eigen::Matrix4cd::Identity(), 1e-15));
    EXPECT_FALSE(w.flipped);
    EXPECT_EQ(fmod_positive(7.0, 2.0), 1.0);
    EXPECT_EQ(fmod_positive(-1.0, 4.0), 3.0);
    EXPECT_TRUE(std::signbit(fmod_positive(-0.0, 4.0)));
    // (iX)^2 = -X^2 = -I.
    EXPECT_EQ(ipauli_x * ipauli_x, -Eigen::Matrix2cd::Identity());
    EXPECT_EQ(ipauli_z, C(0, 1) * test_support::pauli('Z'));
}

}  // namespace
}  // namespace Zezira3
