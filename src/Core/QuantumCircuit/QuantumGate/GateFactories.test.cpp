/*
 * Google Test cases for the gate factories: each named factory's type, name, targets and
 * parameters; angle extraction in the matrix overload of U4; the order of Oracle's checks and its
 * unitarity tolerance; and construct_oracle_gate, which skips Oracle's checks but still meets the
 * QGate constructor's own error.
 */
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <regex>

namespace Zezira3 {
namespace {

using test_support::error_text;
using test_support::max_difference;
using Qubits = std::vector<std::size_t>;
using Params = std::vector<double>;
using C = std::complex<double>;

TEST(GateFactories, EveryFixedFactoryBuildsItsGate) {
    struct Case {
        QGate gate;
        GateType type;
        Qubits targets;
        Params params;
    };
    const std::vector<Case> cases = {
        {X(1), GateType::X, {1}, {}},
        {X1(2), GateType::X1, {2}, {}},
        {H(3), GateType::H, {3}, {}},
        {T(4), GateType::T, {4}, {}},
        {S(5), GateType::S, {5}, {}},
        {P(1, 0.1), GateType::P, {1}, {0.1}},
        {RX(1, 0.2), GateType::RX, {1}, {0.2}},
        {RY(1, 0.3), GateType::RY, {1}, {0.3}},
        {RZ(1, 0.4), GateType::RZ, {1}, {0.4}},
        {RPHI(2, 0.5, 0.6), GateType::RPHI, {2}, {0.5, 0.6}},
        {U1(1, 0.7), GateType::U1, {1}, {0.7}},
        {U3(0, 0.1, 0.2, 0.3), GateType::U3, {0}, {0.1, 0.2, 0.3}},
        {U4(0, 0.1, 0.2, 0.3, 0.4), GateType::U4, {0}, {0.1, 0.2, 0.3, 0.4}},
        {CNOT(3, 1), GateType::CNOT, {3, 1}, {}},
        {CZ(0, 2), GateType::CZ, {0, 2}, {}},
        {SWAP(2, 5), GateType::SWAP, {2, 5}, {}},
        {ISWAP(5, 2), GateType::ISWAP, {5, 2}, {}},
        {SQISWAP(1, 0), GateType::SQISWAP, {1, 0}, {}},
        {MS(0, 1), GateType::MS, {0, 1}, {}},
    };
    // Each case also checks that the factories add no controls and no dagger flag.
    for (const Case& c : cases) {
        EXPECT_EQ(c.gate.gate_type(), c.type);
        EXPECT_EQ(c.gate.name(), gate_type_name(c.type));
        EXPECT_EQ(c.gate.target_qubits(), c.targets);
        EXPECT_TRUE(c.gate.control_qubits().empty());
        EXPECT_EQ(c.gate.parameters(), c.params);
        EXPECT_FALSE(c.gate.is_dagger());
    }
    // The repeated qubit is refused by the gate implementation, not by the factory.
    EXPECT_EQ(error_text<std::runtime_error>([] { CNOT(3, 3); }), "You have set target qubit 3 twice");
}

TEST(GateFactories, U4FromAMatrix) {
    const double pi = std::numbers::pi;
    const auto params_of = [](C a, C b, C c, C d) {
        Eigen::Matrix2cd u;
        u << a, b, c, d;
        return U4(0, u).parameters();
    };
    // Exact equality holds because atan2 returns these exact values for entries 0, 1 and i; for X:
    // alpha pi/2, beta -pi, gamma pi, delta 0.
    EXPECT_EQ(params_of(1, 0, 0, 1), (Params{0, 0, 0, 0}));
    EXPECT_EQ(params_of(0, 1, 1, 0), (Params{pi / 2, -pi, pi, 0}));
    EXPECT_EQ(params_of(1, 0, 0, C(0, 1)), (Params{pi / 4, 0, 0, pi / 2}));

    // The angles reproduce the matrix, global phase included.
    std::mt19937 rng(17);
    for (int trial = 0; trial < 20; ++trial) {
        const Eigen::Matrix2cd u = test_support::random_unitary(2, rng);
        // Twenty random unitaries must be rebuilt from their angles within 1e-14 in every entry.
        EXPECT_LT(max_difference(U4(3, u).matrix(false), u), 1e-14);
    }
}

Eigen::MatrixXcd identity(Eigen::Index n) { return Eigen::MatrixXcd::Identity(n, n); }

TEST(GateFactories, OracleChecksInOrder) {
    const QGate two = Oracle({0, 1}, identity(4));
    EXPECT_EQ(two.gate_type(), GateType::ORACLE);
    EXPECT_EQ(two.target_qubits(), (Qubits{0, 1}));
    EXPECT_EQ(two.matrix(false), identity(4));

    Eigen::MatrixXcd shear(2, 2);
    shear << 1, 1, 0, 1;
    struct Case {
        Qubits qubits;
        Eigen::MatrixXcd matrix;
        std::string message;
    };
    // Unitarity comes first: these would fail the later checks too.
    const std::vector<Case> invalid = {
        {{0}, shear, "Non-unitary matrix for QOracle-gate."},
        {{0, 0}, 2 * identity(3), "Non-unitary matrix for QOracle-gate."},
        {{0, 1}, Eigen::MatrixXcd::Identity(4, 2), "Non-unitary matrix for QOracle-gate."},
    };
    for (const Case& c : invalid) {
        EXPECT_EQ(error_text<std::invalid_argument>([&] { Oracle(c.qubits, c.matrix); }), c.message);
    }
    // These matrices are unitary but do not fit the qubit count: 2x2 for two qubits, 5x5 which
    // fits none, and 0x0 with no qubits, which stops here before the empty-list check.
    const std::vector<Case> misfit = {
        {{0, 1}, identity(2), "Error: QOracle matrix size"},
        {{0, 1}, identity(5), "Error: QOracle matrix size"},
        {{}, identity(0), "Error: QOracle matrix size"},
    };
    for (const Case& c : misfit) {
        EXPECT_EQ(error_text<std::runtime_error>([&] { Oracle(c.qubits, c.matrix); }), c.message);
    }
    // The trace line holds the source file, a line number, the function name and the message, then
    // a newline.
    const std::string trace = test_support::trace_of([] { Oracle({0, 0}, identity(4)); });
    EXPECT_TRUE(std::regex_match(trace, std::regex("GateFactories\\.cpp \\d+ Zezira3::Oracle the QOracle "
                                                   "qubit_vector has duplicate members\n")))
        << trace;
    // The same duplicate case thrown normally carries just the message.
    EXPECT_EQ(error_text<std::invalid_argument>([] { Oracle({0, 0}, identity(4)); }),
              "the QOracle qubit_vector has duplicate members");
    // A 1 x 1 unitary fits no qubits by size, but a gate on no qubits is refused.
    EXPECT_EQ(error_text<std::invalid_argument>([] { Oracle({}, -identity(1)); }),
              "the QOracle qubit_vector is empty");
}

TEST(GateFactories, OracleUnitarityTolerance) {
    // The product of this matrix with its adjoint has a diagonal entry of 1 + 5e-7, inside the
    // 1e-6 tolerance; 1 + 2e-6 below falls outside it.
    Eigen::MatrixXcd almost = identity(2);
    almost(0, 0) = std::sqrt(1 + 5e-7);
    EXPECT_NO_THROW(Oracle({0}, almost));
    almost(0, 0) = std::sqrt(1 + 2e-6);
    EXPECT_THROW(Oracle({0}, almost), std::invalid_argument);
}

TEST(GateFactories, ConstructOracleGateSkipsTheFactoryChecks) {
    Eigen::MatrixXcd shear(2, 2);
    shear << 1, 1, 0, 1;
    // A non-unitary matrix is accepted because none of Oracle's checks run.
    const QGate built = construct_oracle_gate(shear, {4});
    EXPECT_EQ(built.matrix(false), shear);

    // Raw aligned storage for the placement overload; no QGate lives there until
    // construct_oracle_gate runs.
    alignas(QGate) unsigned char storage[sizeof(QGate)];
    auto* gate = reinterpret_cast<QGate*>(storage);
    construct_oracle_gate(gate, {2, 0}, identity(4));
    EXPECT_EQ(gate->target_qubits(), (Qubits{2, 0}));
    EXPECT_EQ(gate->name(), "ORACLE");
    // The object was made with placement new, so it must be destroyed by hand before the buffer
    // goes out of scope.
    std::destroy_at(gate);

    // A 5x5 matrix, and a 4x4 matrix on one qubit, are still refused, by the QGate constructor
    // with its own message.
    EXPECT_EQ(error_text([] { construct_oracle_gate(identity(5), {0, 1}); }), "Oracle gate arg error.");
    EXPECT_EQ(error_text([] { construct_oracle_gate(identity(4), {3}); }), "Oracle gate arg error.");
}

}  // namespace
}  // namespace Zezira3
