/*
 * Checks every fixed matrix and every builder against separate Pauli and Kronecker-product
 * definitions, within 1e-15. Also checks the error traces for types without a matrix and for short
 * parameter lists. Finally checks how get_unitary_matrix_order puts the smallest listed qubit on
 * bit zero for CNOT, RZX, CU, oracles and TOFFOLI. Kronecker products, differences, random
 * unitaries and error capture come from test_support.
 */
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <regex>

namespace Zezira3 {
namespace {

using test_support::error_text;
using test_support::kron;
using test_support::max_difference;
using test_support::trace_of;
using C = std::complex<double>;
using M = Eigen::MatrixXcd;

constexpr C i{0, 1};
// Matches the source's literal bit for bit, so exact-equality checks on r can pass.
constexpr double r = 0.7071067811865476;

M mat2(C a, C b, C c, C d) {
    M m(2, 2);
    m << a, b, c, d;
    return m;
}

const M I2 = M::Identity(2, 2);
const M PX = mat2(0, 1, 1, 0);
const M PY = mat2(0, -i, i, 0);
const M PZ = mat2(1, 0, 0, -1);

// exp(-i theta/2 G) for an involution G.
M rotation(const M& G, double theta) {
    return std::cos(theta / 2) * M::Identity(G.rows(), G.cols()) - i * std::sin(theta / 2) * G;
}

// |0><0| (x) I + |1><1| (x) U: control on the high bit.
M controlled(const M& U) {
    return kron(mat2(1, 0, 0, 0), I2) + kron(mat2(0, 0, 0, 1), U);
}

TEST(GateUnitaryMatrix, FixedTableMatchesIndependentDefinitions) {
    const double pi = std::numbers::pi;
    const std::vector<std::pair<GateType, M>> expected = {
        {GateType::P0, mat2(1, 0, 0, 0)},
        {GateType::P1, mat2(0, 0, 0, 1)},
        {GateType::I, I2},
        {GateType::X, PX},
        {GateType::Y, PY},
        {GateType::Z, PZ},
        {GateType::X1, rotation(PX, pi / 2)},
        {GateType::Y1, rotation(PY, pi / 2)},
        {GateType::Z1, rotation(PZ, pi / 2)},
        {GateType::H, (PX + PZ) / std::sqrt(2.0)},
        {GateType::T, mat2(1, 0, 0, std::exp(i * pi / 4.0))},
        {GateType::S, mat2(1, 0, 0, i)},
        {GateType::P00, M(Eigen::Vector4cd(1, 1, 1, 0).asDiagonal())},
        {GateType::P11, M(Eigen::Vector4cd(0, 0, 0, 1).asDiagonal())},
        {GateType::CNOT, controlled(PX)},
        {GateType::CZ, controlled(PZ)},
        {GateType::MS, rotation(kron(PX, PX), pi / 2)},
        {GateType::ISWAP, (kron(I2, I2) + kron(PZ, PZ)) / 2.0 + i * (kron(PX, PX) + kron(PY, PY)) / 2.0},
        {GateType::SWAP, (kron(I2, I2) + kron(PX, PX) + kron(PY, PY) + kron(PZ, PZ)) / 2.0},
        {GateType::TOFFOLI, kron(M(Eigen::Vector4cd(1, 1, 1, 0).asDiagonal()), I2) +
                                kron(M(Eigen::Vector4cd(0, 0, 0, 1).asDiagonal()), PX)},
    };
    // 1e-15 allows only last-digit rounding, e.g. where (PX + PZ) / sqrt(2) and the literal r
    // differ.
    for (const auto& [type, matrix] : expected) {
        EXPECT_LT(max_difference(get_unitary_matrix(type, {}), matrix), 1e-15) << gate_type_name(type);
    }
    // SQISWAP is the square root of ISWAP.
    const M sqiswap = get_unitary_matrix(GateType::SQISWAP, {});
    EXPECT_LT(max_difference(sqiswap * sqiswap, get_unitary_matrix(GateType::ISWAP, {})), 1e-15);
    // Exact: both sides are i times the same literal r.
    EXPECT_EQ(sqiswap(1, 2), i * r);

    // The literal r, and T's phase as cosine and sine give it.
    EXPECT_EQ(get_unitary_matrix(GateType::H, {})(0, 0).real(), r);
    const C t = get_unitary_matrix(GateType::T, {})(1, 1);
    EXPECT_EQ(t.real(), std::cos(0.7853981633974483));
    EXPECT_EQ(t.imag(), std::sin(0.7853981633974483));
    EXPECT_EQ(_identity_matrix2(), Eigen::Matrix2cd::Identity());
}

TEST(GateUnitaryMatrix, ParameterisedBuildersMatchClosedForms) {
    // Distinct, nonzero angles make a swapped argument order show up as a mismatch.
    const double a = 0.7, b = -1.3, g = 2.1, d = 0.4;
    // U4 as a global phase times an RZ, RY, RZ product.
    const M u4 = std::exp(i * a) * rotation(PZ, b) * rotation(PY, g) * rotation(PZ, d);
    const M u3 = mat2(std::cos(a / 2), -std::exp(i * g) * std::sin(a / 2),
                      std::exp(i * b) * std::sin(a / 2), std::exp(i * (b + g)) * std::cos(a / 2));
    const std::vector<std::tuple<GateType, std::vector<double>, M>> expected = {
        {GateType::P, {a}, mat2(1, 0, 0, std::exp(i * a))},
        {GateType::U1, {a}, mat2(1, 0, 0, std::exp(i * a))},
        {GateType::RX, {a}, rotation(PX, a)},
        {GateType::RY, {a}, rotation(PY, a)},
        {GateType::RZ, {a}, rotation(PZ, a)},
        {GateType::RPHI, {a, b}, rotation(std::cos(b) * PX + std::sin(b) * PY, a)},
        {GateType::U3, {a, b, g}, u3},
        {GateType::U2, {b, g}, mat2(1, -std::exp(i * g), std::exp(i * b), std::exp(i * (b + g))) / std::sqrt(2.0)},
        {GateType::U4, {a, b, g, d}, u4},
        {GateType::CP, {a}, controlled(mat2(1, 0, 0, std::exp(i * a)))},
        {GateType::CU, {a, b, g, d}, controlled(u4)},
        {GateType::RXX, {a}, rotation(kron(PX, PX), a)},
        {GateType::RYY, {a}, rotation(kron(PY, PY), a)},
        {GateType::RZZ, {a}, rotation(kron(PZ, PZ), a)},
        {GateType::RZX, {a}, rotation(kron(PX, PZ), a)},  // X on b1, Z on b0
    };
    for (const auto& [type, params, matrix] : expected) {
        EXPECT_LT(max_difference(get_unitary_matrix(type, params), matrix), 1e-15) << gate_type_name(type);
    }
    // U2's corner must equal the literal r exactly, not just within tolerance.
    EXPECT_EQ(get_unitary_matrix(GateType::U2, {b, g})(0, 0), C(r));
    // RZ(0) is exactly the identity: e^{-i 0} is computed as cos 0 and sin 0.
    EXPECT_EQ(get_unitary_matrix(GateType::RZ, {0.0}), I2);
    EXPECT_LT(max_difference(get_unitary_matrix(GateType::P, {std::numbers::pi}), PZ), 1e-15);
    // Parameters beyond those read are ignored.
    EXPECT_EQ(get_unitary_matrix(GateType::P, {a, 7.0}), get_unitary_matrix(GateType::P, {a}));
    EXPECT_EQ(gate_with_one_arg_functions().size(), 10u);
}

TEST(GateUnitaryMatrix, TypesWithoutAMatrixOfTheirOwn) {
    // Each id is rejected before any parameter check. The trace must name the source file, the
    // public function and the id, ending with a newline.
    for (const std::int32_t id : {38, 14, 55, 0, 1, 40, -1}) {
        const std::string trace = trace_of([&] { get_unitary_matrix(static_cast<GateType>(id), {}); });
        EXPECT_TRUE(std::regex_match(trace, std::regex("GateUnitaryMatrix\\.cpp \\d+ Zezira3::get_unitary_matrix "
                                                       "invalid gate type : " + std::to_string(id) + "\n")))
            << trace;
    }
    // The message counts what was read against what was needed.
    EXPECT_EQ(error_text([] { get_unitary_matrix(GateType::U3, {0.1, 0.2}); }),
              "gate U3 needs 3 parameters, got 2.");
    EXPECT_EQ(error_text([] { get_unitary_matrix(GateType::RX, {}); }), "gate RX needs 1 parameters, got 0.");
    // Building RX through its factory records no error text.
    EXPECT_EQ(error_text([] { RX(0, 0.1).matrix(false); }), "");
}

TEST(GateUnitaryMatrix, OrderedFormPutsTheSmallerQubitOnBitZero) {
    const M swap = get_unitary_matrix(GateType::SWAP, {});
    // Conjugating by SWAP exchanges the roles of bit 0 and bit 1.
    const auto exchanged = [&](const M& m) { return M(swap * m * swap); };
    const M cx = get_unitary_matrix(GateType::CNOT, {});
    // CNOT(3, 1): the control, qubit 3, is larger and stays on b1, so the result is unchanged.
    // CNOT(1, 3) puts the control on b0, giving the reversed-control form.
    EXPECT_EQ(get_unitary_matrix_order(CNOT(3, 1), {}), cx);
    EXPECT_EQ(get_unitary_matrix_order(CNOT(1, 3), {}), exchanged(cx));
    EXPECT_EQ(get_unitary_matrix_order(CNOT(1, 3), {}), M(_controlled_matrix4_reversed(PX)));

    const double theta = 0.9;
    const M rzx = get_unitary_matrix(GateType::RZX, {theta});
    // {0, 4} is already ascending and RZX is not reversed, so nothing moves. {4, 0} swaps X and Z
    // onto the other bits, which gives the block-diagonal matrix below.
    EXPECT_EQ(get_unitary_matrix_order(QGate(GateType::RZX, {0, 4}, {theta}), {theta}), rzx);
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    M rzx_reversed(4, 4);
    rzx_reversed << c, -i * s, 0, 0,
                    -i * s, c, 0, 0,
                    0, 0, c, i * s,
                    0, 0, i * s, c;
    EXPECT_LT(max_difference(get_unitary_matrix_order(QGate(GateType::RZX, {4, 0}, {theta}), {theta}),
                             rzx_reversed), 1e-15);

    const std::vector<double> cu = {0.1, 0.2, 0.3, 0.4};
    // CU's list {2, 0} reverses to ascending {0, 2}, so it is unchanged; {0, 2} comes out
    // exchanged.
    EXPECT_EQ(get_unitary_matrix_order(QGate(GateType::CU, {2, 0}, cu), cu), get_unitary_matrix(GateType::CU, cu));
    EXPECT_EQ(get_unitary_matrix_order(QGate(GateType::CU, {0, 2}, cu), cu),
              exchanged(get_unitary_matrix(GateType::CU, cu)));

    std::mt19937 rng(7);
    const M u = test_support::random_unitary(4, rng);
    // An oracle's bit k is its k-th listed qubit, so {5, 2} needs the exchange.
    EXPECT_EQ(get_unitary_matrix_order(Oracle({2, 5}, u), {}), u);
    EXPECT_EQ(get_unitary_matrix_order(Oracle({5, 2}, u), {}), exchanged(u));

    // Symmetric two-qubit types come out as get_unitary_matrix gives them.
    for (const GateType type : {GateType::CZ, GateType::MS, GateType::ISWAP, GateType::SQISWAP,
                                GateType::SWAP, GateType::P00, GateType::P11}) {
        // These matrices commute with SWAP, so descending targets leave them unchanged.
        EXPECT_EQ(get_unitary_matrix_order(QGate(type, {4, 1}, {}), {}), get_unitary_matrix(type, {}));
    }
}

TEST(GateUnitaryMatrix, LargerMatricesReachAscendingOrderTheSameWay) {
    // An oracle's bit k is its k-th listed qubit whatever its size.
    std::mt19937 rng(11);
    const M u = test_support::random_unitary(8, rng);
    const std::vector<std::size_t> listed = {4, 0, 2};
    // Qubit 4 is the largest of the three, so its bit 0 moves to bit 2; 0 moves to bit 0 and 2 to
    // bit 1.
    const M expected = test_support::on_qubits(u, {2, 0, 1}, 3);  // 4, 0, 2 are the 2nd, 0th, 1st smallest
    EXPECT_LT(max_difference(get_unitary_matrix_order(Oracle(listed, u), {}), expected), 1e-15);
    EXPECT_EQ(get_unitary_matrix_order(Oracle({0, 2, 4}, u), {}), u);

    // TOFFOLI(a, b, t) flips t: [0, 1, 2] and [2, 1, 0] differ.
    const M flip_high = test_support::controlled_on_qubits(PX, {0, 1}, {2}, 3);
    const M flip_low = test_support::controlled_on_qubits(PX, {1, 2}, {0}, 3);
    // {0, 1, 2} reverses to {2, 1, 0}: the target b0 is qubit 2, which sorts to the high bit.
    // Listing {2, 1, 0} instead leaves the target on qubit 0.
    EXPECT_EQ(get_unitary_matrix_order(QGate(GateType::TOFFOLI, {0, 1, 2}, {}), {}), flip_high);
    EXPECT_EQ(get_unitary_matrix_order(QGate(GateType::TOFFOLI, {2, 1, 0}, {}), {}), flip_low);
}

}  // namespace
}  // namespace Zezira3
