/*
 * Google Test checks of the snapping. Each special gate is placed between random one-qubit layers
 * and must snap to its coordinates, leave K2l in its expected shape and still be rebuilt. A point
 * just off the SWAP corner with negative c must reach both the flipped and unflipped branches.
 * Other tests cover the closeness threshold, the equal-coordinate candidate and the reconstruction
 * from X-Y-X Euler angles.
 */
#include "Transpiler/Synthesis/WeylSnapping.h"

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

using test_support::canonical_gate;
using test_support::equal_including_phase;
using test_support::kron;
using test_support::product_of;

constexpr double quarter_pi = std::numbers::pi / 4;

// K = w I - i (x X + y Y + z Z) in SU(2). RY(t) RX(l) are the K with w z + x y = 0,
// RY(t) RZ(l) those with w x - y z = 0.
struct Quaternion {
    double w, x, y, z;
};
Quaternion quaternion(const Eigen::Matrix2cd& K) {
    // From the first column, K(0,0) = w - iz and K(1,0) = y - ix.
    return {K(0, 0).real(), -K(1, 0).imag(), K(1, 0).real(), -K(0, 0).imag()};
}

enum class Form { BothIdentity, LeftIdentity, YX, YZ, Any };

testing::AssertionResult has_form(const WeylDecomposition& w, Form form) {
    const Quaternion k = quaternion(w.K2l);
    const Eigen::Matrix2cd I = Eigen::Matrix2cd::Identity();
    bool ok = true;
    switch (form) {
        case Form::BothIdentity: ok = w.K2l == I && w.K2r == I; break;
        case Form::LeftIdentity: ok = w.K2l == I; break;
        // The YX shape is tested on K2l only, with an absolute tolerance of 1e-14.
        case Form::YX: ok = std::abs(k.w * k.z + k.x * k.y) < 1e-14; break;
        case Form::YZ: ok = std::abs(k.w * k.x - k.y * k.z) < 1e-14; break;
        case Form::Any: break;
    }
    if (ok) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "K2l =\n" << w.K2l << "\nK2r =\n" << w.K2r;
}

TEST(WeylSnapping, EachSpecialPointSnapsItsCoordinatesAndFactors) {
    struct Case {
        std::string name;
        Eigen::Matrix4cd gate;           // placed between random one-qubit layers
        double a, b, c;                  // after the snap
        Form form;
        double tolerance;                // of the rebuilt product
    };
    // The a = b snap averages 0.5 and 0.49998, giving 0.49999.
    const double m = (0.5 + 0.49998) / 2;
    const Case cases[] = {
        {"zero", Eigen::Matrix4cd::Identity(), 0, 0, 0, Form::BothIdentity, 1e-14},
        {"swap class", SWAP(0, 1).matrix(true), quarter_pi, quarter_pi, quarter_pi, Form::BothIdentity, 1e-14},
        {"equal abc", canonical_gate(0.3, 0.3, 0.3), 0.3, 0.3, 0.3, Form::LeftIdentity, 1e-14},
        {"equal ab, -c", canonical_gate(0.3, 0.3, -0.3), 0.3, 0.3, -0.3, Form::LeftIdentity, 1e-14},
        {"a only", canonical_gate(0.4, 0, 0), 0.4, 0, 0, Form::YX, 1e-14},
        {"CZ", CZ(0, 1).matrix(true), quarter_pi, 0, 0, Form::YX, 1e-14},
        {"CNOT", CNOT(0, 1).matrix(true), quarter_pi, 0, 0, Form::YX, 1e-14},
        {"quarter ab", ISWAP(0, 1).matrix(true), quarter_pi, quarter_pi, 0, Form::YZ, 1e-14},
        {"a = b", canonical_gate(0.5, 0.5, 0.1), 0.5, 0.5, 0.1, Form::YZ, 1e-14},
        {"b = c", canonical_gate(0.6, 0.25, 0.25), 0.6, 0.25, 0.25, Form::YX, 1e-14},
        {"b = -c", canonical_gate(0.6, 0.3, -0.3), 0.6, 0.3, -0.3, Form::YX, 1e-14},
        {"near a = b", canonical_gate(0.5, 0.49998, 0.1), m, m, 0.1, Form::YZ, 3e-5},
        {"general", canonical_gate(0.7, 0.4, 0.1), 0.7, 0.4, 0.1, Form::Any, 1e-13},
    };
    std::mt19937 rng(211);
    for (const Case& c : cases) {
        for (int trial = 0; trial < 20; ++trial) {
            const Eigen::Matrix4cd U = test_support::random_local_equivalent(c.gate, rng);
            const WeylDecomposition w(U, 1e-15);
            EXPECT_NEAR(w.a, c.a, 1e-12) << c.name;
            EXPECT_NEAR(w.b, c.b, 1e-12) << c.name;
            EXPECT_NEAR(w.c, c.c, 1e-12) << c.name;
            EXPECT_TRUE(has_form(w, c.form)) << c.name;
            EXPECT_TRUE(equal_including_phase(product_of(w), U, c.tolerance)) << c.name;
        }
    }
}

// The point lies on the face a = pi/4, where (a, b, c) and (a, b, -c) are one class:
// the folding reaches either, and the one with c <= 0 takes the flipped row.
TEST(WeylSnapping, SwapClassFromNegativeCIsFlipped) {
    std::mt19937 rng(223);
    int flipped = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const Eigen::Matrix4cd U =
            test_support::random_local_equivalent(canonical_gate(quarter_pi, quarter_pi, -quarter_pi + 1e-6), rng);
        const WeylDecomposition w(U, 1e-15);
        EXPECT_EQ(w.a, quarter_pi);
        EXPECT_EQ(w.b, quarter_pi);
        EXPECT_EQ(w.c, quarter_pi);
        // The product is checked to 2e-6, since the snap moved c by 1e-6.
        EXPECT_TRUE(equal_including_phase(product_of(w), U, 2e-6));
        flipped += w.flipped;
    }
    EXPECT_GT(flipped, 0);
    // Across the 40 seeds, both branches must be taken at least once.
    EXPECT_LT(flipped, 40);
}

TEST(WeylSnapping, ClosenessIsTheTraceFidelityOfTheDifference) {
    WeylDecomposition w;
    w.a = 0.5;
    w.b = 0.3;
    w.c = 0.1;
    EXPECT_EQ(w._is_close(0.5, 0.3, 0.1), 1.0);
    EXPECT_EQ(w._is_close(0.5, 0.3, 0.1 + 3e-5), 1.0);  // fidelity 1 - 0.8 * 9e-10
    EXPECT_EQ(w._is_close(0.5, 0.3, 0.1 + 4e-5), 0.0);
    // A NaN coordinate always reports not close.
    EXPECT_EQ(w._is_close(NAN, 0.3, 0.1), 0.0);
    EXPECT_DOUBLE_EQ(WeylDecomposition::_closest_equal_abc(0.3, 0.3, 0.3), 0.3);
    // The bracket holds the product (b - c)^2 (c - a)^2, not the sum.
    const double m = 1.0 / 3;
    EXPECT_NEAR(WeylDecomposition::_closest_equal_abc(0.6, 0.3, 0.1),
                m + (0.6 - m) * (0.3 - m) * (0.1 - m) * (0.04 * 0.25 + 0.09 + 6) / 18, 1e-15);
}

TEST(WeylSnapping, XYXAnglesRebuildTheMatrix) {
    std::mt19937 rng(227);
    // The reference rotations come from the gate factories, not from the helpers inside the
    // snapping code.
    const auto rx = [](double t) { return Eigen::Matrix2cd(RX(0, t).matrix(true)); };
    const auto ry = [](double t) { return Eigen::Matrix2cd(RY(0, t).matrix(true)); };
    for (int trial = 0; trial < 200; ++trial) {
        const Eigen::Matrix2cd U = test_support::random_unitary(2, rng);
        const XYXAngles e = euler_angles_xyx(U);
        EXPECT_TRUE(equal_including_phase(std::polar(1.0, e.phase) * rx(e.phi) * ry(e.theta) * rx(e.lambda), U, 1e-14));
    }
}

}  // namespace
}  // namespace Zezira3
