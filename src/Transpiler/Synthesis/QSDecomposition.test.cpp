/*
 * Tests QSDecomposition::decompose against dense simulation of the gates it emits. Mode 2 must
 * match the input including its global phase and use the predicted two-qubit gate count; mode 3
 * must match up to a global phase. Other tests cover near-unitary inputs, controlled gates, qubit
 * order and small dimensions, block-diagonal inputs, the order in which bad input is refused, and
 * the traced internal errors. Each test seeds its own mt19937, so every run draws the same
 * matrices.
 */
#include "Transpiler/Synthesis/QSDecomposition.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/Synthesis/SynthesisTesting.test.h"
#include "Transpiler/Synthesis/TwoQubitBasisDecomposer.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <set>

namespace Zezira3 {
namespace {

using test_support::apply_on_qubits;
using test_support::controlled_on_qubits;
using test_support::equal_including_phase;
using test_support::equal_up_to_phase;
using test_support::error_text;
using test_support::on_qubits;
using test_support::random_qubits;
using test_support::random_unitary;
using test_support::trace_of;
using test_support::unitary_of;
using M = Eigen::MatrixXcd;

// Counts gates on exactly two qubits; each comparison adds 0 or 1.
std::size_t two_qubit_count(const std::vector<QGate>& gates) {
    std::size_t count = 0;
    for (const QGate& g : gates) count += g.qubits_num() == 2;
    return count;
}

// The gates and U over `qubits` applied to the same random columns on n qubits: enough
// to tell the operators apart where a full unitary is too costly.
testing::AssertionResult acts_as(const std::vector<QGate>& gates, const M& U,
                                 const std::vector<std::size_t>& qubits, std::size_t n,
                                 bool up_to_phase, std::mt19937& rng) {
    // random_columns(n, 4, ...) gives 2^n rows and 4 columns, so this costs four state-vector runs
    // rather than a full 2^n x 2^n product.
    const M columns = test_support::random_columns(n, 4, rng);
    M expected = columns;
    apply_on_qubits(expected, U, qubits);
    const M got = test_support::apply_gates(gates, columns);
    // The tolerance grows with the column length: for width 8 there are 256 rows, so tol = 1e-9 *
    // 16 = 1.6e-8.
    const double tol = 1e-9 * std::sqrt(double(columns.rows()));
    return up_to_phase ? equal_up_to_phase(got, expected, tol) : equal_including_phase(got, expected, tol);
}

// Mode 2 is exact with its phase and uses (9/16) 4^n - (3/2) 2^n two-qubit gates on a
// Haar-random unitary; mode 3 is exact up to a global phase.
TEST(QSDecomposition, DecomposesHaarRandomUnitaries) {
    std::mt19937 rng(71);
    for (std::size_t n = 3; n <= 7; ++n) {
        // The register is one qubit wider than the unitary, so the comparison also checks that the
        // spare qubit is left alone.
        const std::size_t width = n + 1;
        const std::vector<std::size_t> qubits = random_qubits(n, width, rng);
        const M U = random_unitary(Eigen::Index{1} << n, rng);
        for (const int mode : {2, 3}) {
            QSDecomposition qsd;
            const std::vector<QGate> gates = qsd.decompose(U, qubits, mode, true).gate_list();
            // Every emitted gate must act on at most two qubits.
            for (const QGate& g : gates) ASSERT_LE(g.qubits_num(), 2u);
            if (mode == 2) {
                // The formula gives 36 - 12 = 24 for n = 3 and 144 - 24 = 120 for n = 4. The
                // integer divisions are exact because 4^n is a multiple of 16 and 2^n a multiple
                // of 2 for n >= 2.
                const std::size_t formula = 9 * (std::size_t{1} << (2 * n)) / 16 - 3 * (std::size_t{1} << n) / 2;
                EXPECT_EQ(two_qubit_count(gates), formula) << n << " qubits";
            }
            EXPECT_TRUE(acts_as(gates, U, qubits, width, mode == 3, rng)) << n << " qubits, mode " << mode;
            // A full unitary is built only up to width 6 (64 x 64); larger cases rely on acts_as
            // alone.
            if (n <= 5) {
                const M full = unitary_of(gates, width);
                const M expected = on_qubits(U, qubits, width);
                EXPECT_TRUE(mode == 2 ? equal_including_phase(full, expected, 1e-9)
                                      : equal_up_to_phase(full, expected, 1e-9))
                    << n << " qubits, mode " << mode;
            }
        }
    }
}

// Matrices within 1e-6 of unitary, as the Oracle factory accepts them: both modes
// decompose the nearest unitary, so the circuit misses the input by no more than the
// input misses unitarity (mode 2 with its phase, mode 3 up to one). The last rows are
// U + 1e-8 N with N plainly Gaussian, which mode 3 used to miss by about 1.
TEST(QSDecomposition, NearUnitaryMatricesGiveTheirNearestUnitary) {
    std::mt19937 rng(79);
    std::vector<std::pair<std::size_t, M>> inputs;
    for (std::size_t n = 1; n <= 4; ++n) {
        for (const double eps : test_support::kNearUnitaryPerturbations) {
            inputs.emplace_back(n, test_support::perturbed(random_unitary(Eigen::Index{1} << n, rng), eps, rng));
        }
    }
    for (const std::size_t n : {3, 4}) {
        const Eigen::Index dim = Eigen::Index{1} << n;
        // These rows add unnormalised Gaussian noise scaled by 1e-8, rather than noise of a set
        // Frobenius size as perturbed gives.
        inputs.emplace_back(n, random_unitary(dim, rng) + 1e-8 * test_support::random_columns(n, dim, rng));
    }
    for (const auto& [n, input] : inputs) {
        const std::size_t width = n + 1;
        const std::vector<std::size_t> qubits = random_qubits(n, width, rng);
        // The tolerance is ten times the input's distance from unitarity plus 1e-10, so an exact
        // synthesis of the nearest unitary passes.
        const double tol = test_support::near_unitary_tolerance(input);
        const M expected = on_qubits(input, qubits, width);
        for (const int mode : {2, 3}) {
            QSDecomposition qsd;
            const M got = unitary_of(qsd.decompose(input, qubits, mode, true).gate_list(), width);
            EXPECT_TRUE(mode == 2 ? equal_including_phase(got, expected, tol) : equal_up_to_phase(got, expected, tol))
                << n << " qubits, mode " << mode << ", distance " << test_support::distance_from_unitarity(input);
        }
    }
}

TEST(QSDecomposition, DecomposesControlledGatesExactly) {
    std::mt19937 rng(73);
    const std::vector<std::pair<std::string, M>> cases = {
        {"two-qubit oracle on the top qubits, control below", controlled_on_qubits(random_unitary(4, rng), {0}, {1, 2}, 3)},
        {"one-qubit gate under two controls", controlled_on_qubits(random_unitary(2, rng), {1, 3}, {0}, 4)},
        {"phase on the controls", controlled_on_qubits(std::polar(1.0, 0.8) * M::Identity(4, 4), {2}, {0, 1}, 3)},
        {"Toffoli with an extra control", controlled_on_qubits(X(0).matrix(true), {0, 2, 3}, {1}, 4)},
    };
    for (const auto& [name, U] : cases) {
        // For example, 8 rows give n = 3.
        const std::size_t n = static_cast<std::size_t>(std::log2(U.rows()));
        std::vector<std::size_t> qubits(n);
        // The qubits are 0..n-1 and keep_order is true, so the circuit's unitary on n qubits
        // compares with U directly, without embedding.
        for (std::size_t i = 0; i < n; ++i) qubits[i] = i;
        QSDecomposition qsd;
        const std::vector<QGate> gates = qsd.decompose(U, qubits, 2, true).gate_list();
        EXPECT_TRUE(equal_including_phase(unitary_of(gates, n), U, 1e-10)) << name;
    }
}

TEST(QSDecomposition, QubitOrderAndSmallCases) {
    std::mt19937 rng(79);
    const M U = random_unitary(8, rng);
    QSDecomposition reversed;
    // With keep_order false the list {4, 1, 2} is reversed to {2, 1, 4}. Qubit 2 then holds the
    // least significant index bit, which is why the expected matrix below is embedded on {2, 1,
    // 4}.
    const std::vector<QGate> gates = reversed.decompose(U, {4, 1, 2}, 2, false).gate_list();
    // A successful call keeps the mode and keep_order it was given.
    EXPECT_EQ(reversed.mode, 2);
    EXPECT_FALSE(reversed.keep_order);
    EXPECT_TRUE(equal_including_phase(unitary_of(gates, 5), on_qubits(U, {2, 1, 4}, 5), 1e-10));
    // The top-level rotation, the only RY without a CNOT into qubit 2 or 1, targets the
    // caller's first qubit.
    std::set<std::size_t> ry_targets;
    for (const QGate& g : gates) {
        if (g.gate_type() == GateType::RY) ry_targets.insert(g.target_qubits()[0]);
    }
    // RY gates may appear only on qubit 4, the most significant working qubit after the reversal.
    EXPECT_EQ(ry_targets, std::set<std::size_t>({4}));

    QSDecomposition qsd;
    // The identity yields no gates at all.
    EXPECT_TRUE(qsd.decompose(M::Identity(16, 16), {0, 1, 2, 3}, 2, true).gate_list().empty());
    M near = M::Identity(8, 8);
    // An off-diagonal 5e-8 lies inside the 1e-6 unitarity test, and its mode 3 synthesis still
    // emits nothing.
    near(3, 5) = 5e-8;
    EXPECT_TRUE(qsd.decompose(near, {0, 1, 2}, 3, true).gate_list().empty());
    EXPECT_EQ(qsd.mode, 3);
    EXPECT_TRUE(qsd.keep_order);

    const M u2 = random_unitary(2, rng);
    // One qubit gives exactly one U4 gate, whose matrix equals u2 including phase.
    const std::vector<QGate> one = qsd.decompose(u2, {6}, 2, true).gate_list();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].gate_type(), GateType::U4);
    EXPECT_TRUE(equal_including_phase(one[0].matrix(true), u2, 1e-12));

    const M u4 = random_unitary(4, rng);
    const std::vector<QGate> two = qsd.decompose(u4, {5, 2}, 2, true).gate_list();
    // A two-qubit input must give the same gate types and targets as the shared two-qubit
    // decomposer called directly.
    const std::vector<QGate> direct = TwoQubitBasisDecomposer::shared_instance().synthesize(u4, {5, 2}).gate_list();
    ASSERT_EQ(two.size(), direct.size());
    for (std::size_t i = 0; i < two.size(); ++i) {
        EXPECT_EQ(two[i].gate_type(), direct[i].gate_type());
        EXPECT_EQ(two[i].target_qubits(), direct[i].target_qubits());
    }
    // A 1x1 identity with no qubits is accepted and gives an empty circuit.
    EXPECT_TRUE(qsd.decompose(M::Identity(1, 1), {}, 2, true).gate_list().empty());
}

TEST(QSDecomposition, BlockDiagonalSkipsTheCosineSineStep) {
    std::mt19937 rng(83);
    M U = M::Zero(8, 8);
    U.topLeftCorner(4, 4) = random_unitary(4, rng);
    U.bottomRightCorner(4, 4) = random_unitary(4, rng);
    QSDecomposition qsd;
    // U is diag(A, B) split on bit 2, that is qubit 2. The cosine-sine step has nothing to rotate,
    // so no RY is emitted, while the demultiplexing still leaves RZ gates on qubit 2.
    const std::vector<QGate> gates = qsd.decompose(U, {0, 1, 2}, 2, true).gate_list();
    for (const QGate& g : gates) EXPECT_NE(g.gate_type(), GateType::RY);
    std::size_t rz_on_top = 0;
    for (const QGate& g : gates) rz_on_top += g.gate_type() == GateType::RZ && g.target_qubits()[0] == 2;
    EXPECT_GT(rz_on_top, 0u);
    EXPECT_TRUE(equal_including_phase(unitary_of(gates, 3), U, 1e-10));
}

TEST(QSDecomposition, RefusesBadInputInOrder) {
    QSDecomposition qsd;
    const auto message = [&](const M& U, std::vector<std::size_t> qubits, int mode) {
        return error_text([&] { qsd.decompose(U, qubits, mode, true); });
    };
    M bad = M::Identity(4, 4);
    bad(0, 1) = 0.5;
    // The input breaks the unitarity, repeated-qubit and mode rules together; the mode check comes
    // first.
    EXPECT_EQ(message(bad, {0, 0, 0}, 1), "supports qsd or csd");
    EXPECT_EQ(message(M::Identity(8, 8), {4, 2, 4}, 2), "input repeated qubits, need check");
    // A 4x4 matrix gives floor(log2 4) = 2, which differs from the 3 qubits given.
    EXPECT_EQ(message(M::Identity(4, 4), {0, 1, 2}, 2), "matrix dim not matching qubits size");
    // floor(log2 3) = 1 matches the one qubit, so the power-of-two check is the first to fail.
    EXPECT_EQ(message(M::Identity(3, 3), {0}, 2), "matrix dim need 2**qnum");
    EXPECT_EQ(message(M::Identity(3, 3), {0, 1}, 2), "matrix dim not matching qubits size");
    // An empty matrix passes the qubit-count check and fails the power-of-two check.
    EXPECT_EQ(message(M::Zero(0, 0), {}, 2), "matrix dim need 2**qnum");
    EXPECT_EQ(message(bad, {0, 1}, 3), "is not a unitary matrix");
    // A 4x2 matrix has dimension 4 for two qubits, so it fails only at the squareness part of the
    // unitarity check.
    EXPECT_EQ(message(M::Identity(4, 2), {0, 1}, 2), "is not a unitary matrix");
    // The 1x1 matrix i is unitary but not within 1e-7 of 1, so it is refused.
    EXPECT_NE(message(test_support::C(0, 1) * M::Identity(1, 1), {}, 2), "");
    // A failed call leaves the record's settings as they were.
    EXPECT_EQ(qsd.mode, 2);
    EXPECT_FALSE(qsd.keep_order);
    // A perturbation of 1e-7 is within the unitarity test.
    M perturbed = M::Identity(4, 4);
    perturbed(2, 2) += 1e-7;
    // An empty message means the call did not throw.
    EXPECT_EQ(message(perturbed, {0, 1}, 2), "");
}

TEST(QSDecomposition, InternalFailuresAreTraced) {
    QSDecomposition qsd;
    // Setting mode directly skips decompose's mode check, so _demultiplex reaches its own traced
    // error.
    qsd.mode = 5;
    const std::string trace = trace_of([&] { qsd._demultiplex({M::Identity(2, 2), M::Identity(2, 2)}, {0, 1}); });
    EXPECT_TRUE(std::regex_match(trace, std::regex("Decomposition \\d+ Zezira3::QSDecomposition::_demultiplex "
                                                   "QSDecomposition DecompositionMode error.\n")))
        << trace;
    qsd.mode = 2;
    // A list with one block is refused without a trace.
    EXPECT_EQ(error_text([&] { qsd._qs_demultiplex({M::Identity(2, 2)}, {0, 1}); }), "um_vec size != 2 ");
    // The block 2I is not unitary, so the demultiplexing fails its rebuild check and writes a
    // trace.
    const std::string wrong = trace_of([&] { qsd._qs_demultiplex({2.0 * M::Identity(2, 2), M::Identity(2, 2)}, {0, 1}); });
    EXPECT_TRUE(std::regex_match(wrong, std::regex("Decomposition \\d+ Zezira3::QSDecomposition::_qs_demultiplex "
                                                   "Demultiplexing of unitary not correct!\n")))
        << wrong;
    qsd.mode = 3;
    // In mode 3 an empty block list is refused.
    EXPECT_NE(error_text([&] { qsd._demultiplex({}, {0, 1}); }), "");
}

}  // namespace
}  // namespace Zezira3
