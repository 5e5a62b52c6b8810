/*
 * Checks the multiplexor builders against dense matrices. Each circuit's unitary on a kQubits
 * register is compared with the block-diagonal matrix from multiplexor, moved onto randomly drawn
 * qubits by on_qubits. Rotation tests also pin the exact gate sequence of the Gray-code walk and
 * the angle transform. Decomposition tests cover exactness up to phase, near-unitary blocks, gate
 * layout and the error messages in their check order, and diagonal tests cover the halving and its
 * edge cases. Fixed seeds make every draw repeatable.
 */
#include "Transpiler/Synthesis/UniformlyControlledGates.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/Synthesis/SynthesisTesting.test.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <random>
#include <regex>

namespace Zezira3 {
namespace {

using test_support::C;
using test_support::equal_including_phase;
using test_support::equal_up_to_phase;
using test_support::error_text;
using test_support::on_qubits;
using test_support::random_qubits;
using test_support::random_unitary;
using test_support::trace_of;
using test_support::unitary_of;
using M = Eigen::MatrixXcd;

// Register width that every test embeds into; up to five controls plus a target fit.
constexpr std::size_t kQubits = 6;

// The multiplexor over [target, controls...] (target on bit 0): block j on control state j.
M multiplexor(const std::vector<M>& blocks) {
    // Block j lands at rows and columns 2j and 2j+1, so the target is bit 0 and the higher bits
    // are control state j.
    const Eigen::Index n = static_cast<Eigen::Index>(blocks.size());
    M out = M::Zero(2 * n, 2 * n);
    for (Eigen::Index j = 0; j < n; ++j) out.block(2 * j, 2 * j, 2, 2) = blocks[static_cast<std::size_t>(j)];
    return out;
}

std::vector<GateType> types_of(const std::vector<QGate>& gates) {
    std::vector<GateType> types;
    for (const QGate& g : gates) types.push_back(g.gate_type());
    return types;
}

TEST(UniformlyControlledRotation, IsTheMultiplexedRotationExactly) {
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> angle(-3, 3);
    for (const UCRotationAxis axis : {UCRotationAxis::Y, UCRotationAxis::Z}) {
        // m = 0 to 4 on both axes. equal_including_phase at 1e-12 demands that the walk leave no
        // global phase.
        for (std::size_t m = 0; m <= 4; ++m) {
            const std::vector<std::size_t> qubits = random_qubits(m + 1, kQubits, rng);
            const std::vector<std::size_t> controls(qubits.begin() + 1, qubits.end());
            std::vector<double> angles(std::size_t{1} << m);
            std::vector<M> blocks;
            for (double& a : angles) {
                a = angle(rng);
                // Each block is the gate factory's own matrix on qubit 0, so the expected operator
                // shares the sign convention of the gates the circuit emits.
                blocks.push_back(axis == UCRotationAxis::Y ? RY(0, a).matrix(true) : RZ(0, a).matrix(true));
            }
            const QCircuit circuit = uc_rotation_circuit(controls, qubits[0], angles, axis);
            EXPECT_TRUE(equal_including_phase(unitary_of(circuit.gate_list(), kQubits),
                                              on_qubits(multiplexor(blocks), qubits, kQubits), 1e-12))
                << "controls " << m;
        }
    }
}

TEST(UniformlyControlledRotation, FollowsTheGrayCodeWalk) {
    // One control: RY((a+b)/2), CNOT, RY((a-b)/2), CNOT.
    const std::vector<QGate> one = uc_rotation_circuit({4}, 2, {0.7, 0.3}, UCRotationAxis::Y).gate_list();
    ASSERT_EQ(one.size(), 4u);
    EXPECT_EQ(types_of(one), (std::vector{GateType::RY, GateType::CNOT, GateType::RY, GateType::CNOT}));
    EXPECT_DOUBLE_EQ(one[0].parameters()[0], 0.5);
    EXPECT_DOUBLE_EQ(one[2].parameters()[0], 0.2);
    // A CNOT's target_qubits lists the control first, then the target.
    EXPECT_EQ(one[1].target_qubits(), (std::vector<std::size_t>{4, 2}));
    // A transformed angle of zero drops its rotation, never the CNOT.
    const std::vector<QGate> equal = uc_rotation_circuit({4}, 2, {0.7, 0.7}, UCRotationAxis::Z).gate_list();
    EXPECT_EQ(types_of(equal), (std::vector{GateType::RZ, GateType::CNOT, GateType::CNOT}));
    // Two controls: CNOTs from c0, c1, c0, c1; all-zero angles leave the CNOTs alone.
    const std::vector<QGate> two = uc_rotation_circuit({5, 1}, 0, {0, 0, 0, 0}, UCRotationAxis::Y).gate_list();
    ASSERT_EQ(two.size(), 4u);
    const std::vector<std::size_t> expected_controls{5, 1, 5, 1};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(two[i].gate_type(), GateType::CNOT);
        // Element 0 of a CNOT's target_qubits is its control.
        EXPECT_EQ(two[i].target_qubits()[0], expected_controls[i]);
    }
    // 1e-11 is under the 1e-10 threshold, so no gate at all is emitted.
    EXPECT_TRUE(uc_rotation_circuit({}, 3, {1e-11}, UCRotationAxis::Y).gate_list().empty());
    EXPECT_EQ(types_of(uc_rotation_circuit({}, 3, {0.1}, UCRotationAxis::Z).gate_list()),
              std::vector{GateType::RZ});
}

TEST(UniformlyControlledRotation, RefusesAnAngleCountThatIsNotTwoToTheControls) {
    // Two controls need four angles, and the message reports the count given.
    for (const std::vector<double>& angles : {std::vector<double>{}, std::vector<double>{1, 2, 3}}) {
        EXPECT_EQ(error_text<std::invalid_argument>([&] { uc_rotation_circuit({0, 1}, 2, angles, UCRotationAxis::Y); }),
                  "uc_rotation_circuit: " + std::to_string(angles.size()) +
                      " angles for 2 controls; expected 2^2 = 4.");
    }
    // With no controls one angle is required, so an empty list is refused too.
    EXPECT_NE(error_text<std::invalid_argument>([] { uc_rotation_circuit({}, 0, {}, UCRotationAxis::Z); }), "");
    // 31 controls are refused by the size limit before anything of 2^31 entries is made.
    std::vector<std::size_t> many(31);
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = i + 1;
    EXPECT_NE(error_text<std::invalid_argument>([&] { uc_rotation_circuit(many, 0, {1.0}, UCRotationAxis::Y); }), "");
}

TEST(UniformlyControlledRotation, GrayCodesAndAngleTransform) {
    EXPECT_EQ(gray_code_table(0), std::vector<std::uint64_t>{0});
    EXPECT_EQ(gray_code_table(3), (std::vector<std::uint64_t>{0, 1, 3, 2, 6, 7, 5, 4}));
    // 2^20 entries, sixteen times the per-thread entry count in gray_code_table. The last entry
    // checks the XOR formula at the far end.
    const std::vector<std::uint64_t> large = gray_code_table(20);
    const std::uint64_t last = (std::uint64_t{1} << 20) - 1;
    EXPECT_EQ(large.back(), last ^ (last >> 1));
    // 31 bits passes the size limit, and so does 64, where 2^64 cannot even be held in 64 bits.
    EXPECT_NE(error_text<std::invalid_argument>([] { gray_code_table(31); }), "");
    EXPECT_NE(error_text<std::invalid_argument>([] { gray_code_table(64); }), "");

    EXPECT_TRUE(uc_angle_transform({}).empty());
    // One angle: a scale of 1/2^0 and a single plus sign leave it as it is.
    EXPECT_EQ(uc_angle_transform({0.4}), std::vector<double>{0.4});
    // Two controls, by hand: theta'_i = (1/4) sum_j (-1)^popcount(j & g_i) theta_j.
    const std::vector<double> t{1, 2, 4, 8};
    // Codes 0, 1, 3, 2 negate no terms, then j = 1 and 3, then j = 1 and 2, then j = 2 and 3.
    const std::vector<double> expected{15.0 / 4, (1 - 2 + 4 - 8) / 4.0, (1 - 2 - 4 + 8) / 4.0, (1 + 2 - 4 - 8) / 4.0};
    const std::vector<double> got = uc_angle_transform(t);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(got[i], expected[i]);
}

TEST(UniformlyControlledGate, IsTheMultiplexorUpToPhase) {
    std::mt19937 rng(37);
    for (std::size_t k = 0; k <= 4; ++k) {
        // k controls and a target on k + 1 distinct random qubits, with qubits[0] as the target.
        const std::vector<std::size_t> qubits = random_qubits(k + 1, kQubits, rng);
        const std::vector<std::size_t> controls(qubits.begin() + 1, qubits.end());
        std::vector<M> blocks;
        for (std::size_t j = 0; j < (std::size_t{1} << k); ++j) blocks.push_back(random_unitary(2, rng));
        const M expected = on_qubits(multiplexor(blocks), qubits, kQubits);
        const M exact = unitary_of(uc_decomposition(controls, qubits[0], blocks, false).gate_list(), kQubits);
        EXPECT_TRUE(equal_up_to_phase(exact, expected, 1e-10)) << "controls " << k;
        // Up to its diagonal: the product with the multiplexor's adjoint is diagonal.
        const M partial = unitary_of(uc_decomposition(controls, qubits[0], blocks, true).gate_list(), kQubits);
        // expected times partial's adjoint is diagonal exactly when expected equals some diagonal
        // D applied after partial.
        const M ratio = expected * partial.adjoint();
        EXPECT_LT((ratio - M(ratio.diagonal().asDiagonal())).cwiseAbs().maxCoeff(), 1e-10) << "controls " << k;
    }
}

// Unitaries within 1e-6 of unitary: the circuit is the multiplexor of their nearest
// unitaries, up to phase, as far from the input as the input is from unitary. The
// fixture U0 + 1e-9 N, U1 + 1e-9 N, U0, U1 used to miss by O(1) in about a third of
// the draws.
TEST(UniformlyControlledGate, NearUnitaryBlocksGiveTheirNearestUnitaries) {
    std::mt19937 rng(47);
    std::vector<std::vector<M>> cases;
    // Fifty four-block fixtures: two blocks moved off unitary by 1e-9 noise, then the exact ones,
    // so k = 2.
    for (int trial = 0; trial < 50; ++trial) {
        const M u0 = random_unitary(2, rng), u1 = random_unitary(2, rng);
        cases.push_back({u0 + 1e-9 * test_support::random_columns(1, 2, rng),
                         u1 + 1e-9 * test_support::random_columns(1, 2, rng), u0, u1});
    }
    // Then each block count up to eight at every perturbation size in kNearUnitaryPerturbations.
    for (std::size_t k = 0; k <= 3; ++k) {
        for (const double eps : test_support::kNearUnitaryPerturbations) {
            std::vector<M> blocks;
            for (std::size_t j = 0; j < (std::size_t{1} << k); ++j) {
                blocks.push_back(test_support::perturbed(random_unitary(2, rng), eps, rng));
            }
            cases.push_back(blocks);
        }
    }
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const std::vector<M>& blocks = cases[c];
        // Every case has a power-of-two block count, so k is its log2.
        const std::size_t k = std::bit_width(blocks.size()) - 1;
        const std::vector<std::size_t> qubits = random_qubits(k + 1, kQubits, rng);
        const std::vector<std::size_t> controls(qubits.begin() + 1, qubits.end());
        // The distance of a block-diagonal matrix is that of its farthest block.
        const M expected = multiplexor(blocks);
        const M got = unitary_of(uc_decomposition(controls, qubits[0], blocks, false).gate_list(), kQubits);
        EXPECT_TRUE(equal_up_to_phase(got, on_qubits(expected, qubits, kQubits),
                                      test_support::near_unitary_tolerance(expected)))
            << "case " << c;
    }
}

TEST(UniformlyControlledGate, Structure) {
    std::mt19937 rng(41);
    const M u = random_unitary(2, rng);
    // With no controls the lone U4 must equal u including phase, since the nearest unitary of a
    // unitary is itself.
    const std::vector<QGate> single = uc_decomposition({}, 3, {u}, false).gate_list();
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].gate_type(), GateType::U4);
    EXPECT_TRUE(equal_including_phase(single[0].matrix(true), u, 1e-12));

    const std::vector<QGate> two = uc_decomposition({1}, 0, {u, random_unitary(2, rng)}, false).gate_list();
    // One control: U4, CNOT, U4, then only the diagonal's RZ and CNOT gates.
    ASSERT_GE(two.size(), 3u);
    EXPECT_EQ(types_of({two.begin(), two.begin() + 3}), (std::vector{GateType::U4, GateType::CNOT, GateType::U4}));
    for (std::size_t i = 3; i < two.size(); ++i) EXPECT_NE(two[i].gate_type(), GateType::U4);

    std::vector<M> four;
    for (int j = 0; j < 4; ++j) four.push_back(random_unitary(2, rng));
    // Four blocks up to the diagonal: four U4 and three CNOTs, with controls from the lowest set
    // bit of 1, 2 and 3.
    const std::vector<QGate> gates = uc_decomposition({2, 5}, 0, four, true).gate_list();
    std::vector<std::size_t> cnot_controls;
    for (const QGate& g : gates) {
        if (g.gate_type() == GateType::CNOT) cnot_controls.push_back(g.target_qubits()[0]);
    }
    EXPECT_EQ(cnot_controls, (std::vector<std::size_t>{2, 5, 2}));
    EXPECT_EQ(gates.size(), 7u);
}

TEST(UniformlyControlledGate, RefusesBadInput) {
    const M id = M::Identity(2, 2);
    // Three blocks fail the power-of-two check. Two blocks need one control, not two.
    EXPECT_EQ(error_text([&] { uc_decomposition({0, 1}, 2, {id, id, id}, false); }), "need power of 2");
    EXPECT_EQ(error_text([&] { uc_decomposition({0, 1}, 2, {id, id}, false); }), "not correspond  ctrl qubits size");
    // An empty list skips the power-of-two message and reaches the control-count one.
    EXPECT_EQ(error_text([&] { uc_decomposition({}, 2, {}, false); }), "not correspond  ctrl qubits size");
    // A 3x3 block fails the shape test before any unitarity test.
    EXPECT_EQ(error_text([&] { uc_decomposition({0}, 2, {id, M::Identity(3, 3)}, false); }), "uc_circuit not valid matrix!");
    // 2I is 2x2 but not unitary. The trace line holds the file stem, a line number, the qualified
    // function name and the message.
    const std::string trace = trace_of([&] { uc_decomposition({0}, 2, {id, 2.0 * id}, false); });
    EXPECT_TRUE(std::regex_match(trace, std::regex("UniformlyControlledGates \\d+ Zezira3::uc_decomposition "
                                                   "uc_circuit not valid matrix!\n")))
        << trace;
}

TEST(DiagonalDecomposition, IsTheDiagonalUpToPhase) {
    std::mt19937 rng(43);
    std::uniform_real_distribution<double> phase(-std::numbers::pi, std::numbers::pi);
    // One to five qubits with random unit-modulus entries, compared up to the global phase the
    // decomposition drops.
    for (std::size_t k = 1; k <= 5; ++k) {
        const std::vector<std::size_t> qubits = random_qubits(k, kQubits, rng);
        std::vector<C> diagonal(std::size_t{1} << k);
        M expected = M::Zero(static_cast<Eigen::Index>(diagonal.size()), static_cast<Eigen::Index>(diagonal.size()));
        for (std::size_t j = 0; j < diagonal.size(); ++j) {
            diagonal[j] = std::polar(1.0, phase(rng));
            expected(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(j)) = diagonal[j];
        }
        const M got = unitary_of(diagonal_decomposition(qubits, diagonal).gate_list(), kQubits);
        EXPECT_TRUE(equal_up_to_phase(got, on_qubits(expected, qubits, kQubits), 1e-12)) << "qubits " << k;
    }
}

TEST(DiagonalDecomposition, EdgeCases) {
    EXPECT_TRUE(diagonal_decomposition({}, {}).gate_list().empty());
    // One entry runs no round and is only a global phase, so nothing is emitted.
    EXPECT_TRUE(diagonal_decomposition({3}, {std::polar(1.0, 0.4)}).gate_list().empty());
    // Phases 0 and 0.9 give one RZ(0.9) on qubit 3 with no controls; the mean 0.45 is dropped.
    const std::vector<QGate> rz = diagonal_decomposition({3}, {C(1), std::polar(1.0, 0.9)}).gate_list();
    ASSERT_EQ(rz.size(), 1u);
    EXPECT_EQ(rz[0].gate_type(), GateType::RZ);
    EXPECT_EQ(rz[0].target_qubits(), std::vector<std::size_t>{3});
    EXPECT_NEAR(rz[0].parameters()[0], 0.9, 1e-15);

    // Six entries fail the power-of-two check before any other check.
    EXPECT_EQ(error_text([] { diagonal_decomposition({0, 1, 2}, std::vector<C>(6, C(1))); }), "diag size must be 2^k");
    // A modulus off by 2e-10 exceeds 1e-10 and is traced.
    const std::string trace = trace_of([] { diagonal_decomposition({0}, {C(1.0000000002), C(1)}); });
    EXPECT_TRUE(std::regex_match(trace, std::regex("UniformlyControlledGates \\d+ Zezira3::diagonal_decomposition "
                                                   "val error\n")))
        << trace;
    // A modulus off by 5e-11 stays inside the tolerance, so no error is raised.
    EXPECT_EQ(error_text([] { diagonal_decomposition({0}, {C(1.00000000005), C(1)}); }), "");
    // Four entries need two qubits. A single qubit is refused only after the entries pass their
    // check.
    EXPECT_NE(error_text<std::invalid_argument>([] { diagonal_decomposition({0}, std::vector<C>(4, C(1))); }), "");
}

TEST(UniformlyControlledGates, SmallHelpers) {
    EXPECT_EQ(to_binary_string(6), "110");
    EXPECT_EQ(to_binary_string(0), "0");
    EXPECT_TRUE(equal_including_phase(hadamard_matrix(), H(0).matrix(true), 1e-15));
    // rz_diag_matrix(x) equals the RZ gate of angle -x, so the two conventions have opposite
    // signs.
    EXPECT_TRUE(equal_including_phase(rz_diag_matrix(0.8), RZ(0, -0.8).matrix(true), 1e-15));
}

}  // namespace
}  // namespace Zezira3
