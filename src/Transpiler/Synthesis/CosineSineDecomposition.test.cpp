/*
 * Tests the cosine-sine splitting and matrices_close. split runs the static
 * _cosine_sine_decomposition into one Factors value, and rebuild multiplies diag(A, B), the
 * cosine-sine middle and diag(C, D) by its own code. is_exact_split accepts a split that throws
 * nothing, has unitary blocks and angles in [0, pi/2], and rebuilds the input within the
 * tolerance. The tests cover Haar-random unitaries, controlled structures whose cosines are
 * exactly 1, small edge cases, the failing inputs and the tolerance rule of matrices_close.
 */
#include "Transpiler/Synthesis/QSDecomposition.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <regex>

namespace Zezira3 {
namespace {

using test_support::C;
using test_support::controlled_on_qubits;
using test_support::equal_including_phase;
using test_support::error_text;
using test_support::random_unitary;
using test_support::trace_of;
using M = Eigen::MatrixXcd;

// The output arguments of one split gathered in one value; theta starts empty because the
// decomposition appends one angle per row of a block.
struct Factors {
    M A, B, C, D;
    std::vector<double> theta;
};

Factors split(const M& U) {
    Factors f;
    // The argument order is A, B, theta, C, D, unlike the field order.
    QSDecomposition::_cosine_sine_decomposition(U, f.A, f.B, f.theta, f.C, f.D);
    return f;
}

// diag(A, B) [[cos, -sin], [sin, cos]] diag(C, D), written out independently.
M rebuild(const Factors& f) {
    // m is half the dimension of the matrix that was split; for a 0x0 input the blocks are empty
    // and the result is a 0x0 matrix.
    const Eigen::Index m = f.A.rows();
    M cs = M::Zero(2 * m, 2 * m);
    for (Eigen::Index i = 0; i < m; ++i) {
        const double t = f.theta[static_cast<std::size_t>(i)];
        cs(i, i) = std::cos(t);
        cs(m + i, m + i) = std::cos(t);
        cs(i, m + i) = -std::sin(t);
        cs(m + i, i) = std::sin(t);
    }
    M left = M::Zero(2 * m, 2 * m), right = M::Zero(2 * m, 2 * m);
    left.topLeftCorner(m, m) = f.A;
    left.bottomRightCorner(m, m) = f.B;
    right.topLeftCorner(m, m) = f.C;
    right.bottomRightCorner(m, m) = f.D;
    return left * cs * right;
}

testing::AssertionResult is_exact_split(const M& U, double tol) {
    Factors f;
    // error_text gives the message of anything thrown, so an empty string means split returned
    // normally.
    const std::string failure = error_text([&] { f = split(U); });
    if (!failure.empty()) return testing::AssertionFailure() << failure;
    for (const M* block : {&f.A, &f.B, &f.C, &f.D}) {
        if (!block->isUnitary(1e-10)) return testing::AssertionFailure() << "a block is not unitary";
    }
    for (const double t : f.theta) {
        // The angles come from atan2 of a non-negative sine and cosine, so they must lie in [0,
        // pi/2].
        if (t < 0 || t > std::numbers::pi / 2) return testing::AssertionFailure() << "angle " << t;
    }
    return equal_including_phase(rebuild(f), U, tol);
}

TEST(CosineSineDecomposition, SplitsHaarRandomUnitariesExactly) {
    std::mt19937 rng(53);
    // Dimensions 2, 4, ..., 128, so one to seven qubits.
    for (Eigen::Index dim = 2; dim <= 128; dim *= 2) {
        EXPECT_TRUE(is_exact_split(random_unitary(dim, rng), 1e-10)) << "dimension " << dim;
    }
}

// Controlled gates have blocks with singular values exactly 1 next to others; the
// splitting must still give unitary factors that rebuild the matrix.
TEST(CosineSineDecomposition, SplitsStructuredUnitariesExactly) {
    std::mt19937 rng(59);
    const std::vector<std::pair<std::string, M>> cases = {
        {"oracle on the top two qubits, control below", controlled_on_qubits(random_unitary(4, rng), {0}, {1, 2}, 3)},
        {"one-qubit gate on the top qubit, two controls", controlled_on_qubits(random_unitary(2, rng), {0, 1}, {2}, 3)},
        {"one-qubit gate in the middle", controlled_on_qubits(random_unitary(2, rng), {0, 2}, {1}, 3)},
        {"oracle on qubits 0 and 3, controls 1 and 2", controlled_on_qubits(random_unitary(4, rng), {1, 2}, {0, 3}, 4)},
        {"Toffoli onto the top qubit", controlled_on_qubits(X(0).matrix(true), {0, 1}, {2}, 3)},
        {"swap of the top qubits, control below", controlled_on_qubits(SWAP(0, 1).matrix(true), {0}, {1, 2}, 3)},
        {"identity", M::Identity(8, 8)},
    };
    // Each case is an 8x8 or 16x16 matrix.
    for (const auto& [name, U] : cases) EXPECT_TRUE(is_exact_split(U, 1e-10)) << name;
}

TEST(CosineSineDecomposition, EdgeCases) {
    const Factors identity = split(M::Identity(8, 8));
    // For the identity, u00 has singular values 1 and u10 is zero, so each angle is atan2(0, 1),
    // exactly 0.
    for (const double t : identity.theta) EXPECT_EQ(t, 0.0);
    // Only the products A C and B D are fixed by the identity, not the blocks on their own.
    EXPECT_TRUE(equal_including_phase(identity.A * identity.C, M::Identity(4, 4), 1e-12));
    EXPECT_TRUE(equal_including_phase(identity.B * identity.D, M::Identity(4, 4), 1e-12));

    M rotation(2, 2), flip(2, 2);
    // Both matrices have u00 = 0 and u10 = 1, so c = 0, s = 1 and theta = atan2(1, 0) = pi/2;
    // since s > c, D comes from the sine branch.
    rotation << 0, -1, 1, 0;
    flip << 0, 1, 1, 0;
    for (const M& U : {rotation, flip}) {
        const Factors f = split(U);
        ASSERT_EQ(f.theta.size(), 1u);
        EXPECT_DOUBLE_EQ(f.theta[0], std::numbers::pi / 2);
        EXPECT_TRUE(equal_including_phase(rebuild(f), U, 1e-15));
    }
    // Twice a unitary has the form the check tests for, so it passes.
    EXPECT_EQ(error_text([] { split(2.0 * M::Identity(2, 2)); }), "");
    // A 0x0 matrix gives m = 0, which returns before any angle is appended.
    EXPECT_TRUE(split(M::Zero(0, 0)).theta.empty());
}

TEST(CosineSineDecomposition, FailsWhenTheFactorsDoNotRebuildTheMatrix) {
    // Here u00 = 1 and u10 = 0, so c = 1 and s = 0, and the top-right block of the rebuilt matrix
    // is -A s D = 0; the shear has 1 there, an error above the 0.01 limit, so the final check
    // throws.
    M shear(2, 2);
    shear << 1, 1, 0, 1;
    const std::string trace = trace_of([&] { split(shear); });
    // The trace names the position "Decomposition", the line of the failing check, the function
    // and the message.
    EXPECT_TRUE(std::regex_match(trace, std::regex("Decomposition \\d+ Zezira3::QSDecomposition::_cosine_sine_decomposition "
                                                   "csd fail!\n")))
        << trace;
    EXPECT_EQ(error_text([&] { split(shear); }), "csd fail!");
    // A 3x3 matrix fails the even-size check and a 4x2 matrix the square check, both before any
    // factor is computed.
    EXPECT_EQ(error_text([] { split(M::Identity(3, 3)); }), "csd fail!");
    EXPECT_EQ(error_text([] { split(M::Identity(4, 2)); }), "csd fail!");
}

TEST(MatricesClose, ComparesEntriesWithinTheTolerance) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    M with_nan = M::Identity(2, 2);
    with_nan(1, 0) = C(0, nan);
    // A NaN makes even a matrix compared with itself not close.
    EXPECT_FALSE(matrices_close(with_nan, with_nan, 1.0));
    EXPECT_FALSE(matrices_close(M::Zero(2, 2), M::Zero(2, 3), 1.0));
    // A difference of exactly the tolerance passes: hypot(0.01, 0) is not greater than 0.01, while
    // hypot(0.01, 0.001), about 0.01005, fails.
    EXPECT_TRUE(matrices_close(M::Constant(1, 1, 0.01), M::Zero(1, 1), 0.01));
    EXPECT_FALSE(matrices_close(M::Constant(1, 1, C(0.01, 0.001)), M::Zero(1, 1), 0.01));
    EXPECT_TRUE(matrices_close(M::Zero(0, 0), M::Zero(0, 0), 0.0));
}

}  // namespace
}  // namespace Zezira3
