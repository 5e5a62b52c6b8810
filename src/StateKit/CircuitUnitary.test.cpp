#include "StateKit/CircuitUnitary.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

namespace Zezira3::StateKit {
namespace {

using test_support::error_text;
using test_support::kron;
using test_support::max_difference;
using test_support::unitary_of;
using Matrix = Eigen::MatrixXcd;

// One- to three-qubit gates and an oracle, a sub-circuit controlled in part and one
// daggered, on qubits 0 .. 4.
QCircuit mixed_circuit() {
    std::mt19937 rng(5);
    QCircuit inner;
    inner << H(1) << RX(2, 0.3) << CNOT(1, 2);
    inner.set_control({4});
    inner << T(2);  // appended after the control: not controlled
    QCircuit later;
    later << SQISWAP(2, 0) << RZ(4, 1.1) << QGate(GateType::TOFFOLI, {0, 4, 1}, {})
          << Oracle({3, 1}, test_support::random_unitary(4, rng));
    QCircuit circuit;
    circuit << H(0) << U3(3, 0.1, 0.2, 0.3) << ISWAP(0, 3) << inner << later.dagger() << CZ(4, 0);
    return circuit;
}

TEST(CircuitUnitary, IsTheProductOfTheGateMatrices) {
    const QCircuit circuit = mixed_circuit();
    const Matrix u = circuit_unitary(circuit);
    EXPECT_LT(max_difference(u, unitary_of(circuit.gate_list(), 5)), 1e-12);
    EXPECT_LT(max_difference(u.adjoint() * u, Matrix::Identity(32, 32)), 1e-12);
}

TEST(CircuitUnitary, IsTheSameForAnyNumberOfWorkers) {
    const QCircuit circuit = mixed_circuit();
    const Matrix alone = circuit_unitary(circuit, 1);
    // 0 still starts one worker; more workers than columns start one per column.
    for (const std::size_t workers : {0u, 2u, 3u, 7u, 32u, 1000u}) {
        EXPECT_TRUE(circuit_unitary(circuit, workers) == alone) << workers << " workers";
    }
    EXPECT_TRUE(circuit_unitary(circuit) == alone);
}

// `circuit` wrapped 300 times, each level daggered and one of them controlled by qubit 5.
QCircuit nested_300_deep(QCircuit circuit) {
    for (int level = 0; level < 300; ++level) {
        QCircuit outer;
        outer << circuit;
        if (level == 100) outer.set_control({5});
        outer.apply_dagger();
        circuit = std::move(outer);
    }
    return circuit;
}

// Nested deep around 12 gates, the circuit is flattened once before the columns run;
// around 480 gates shared by several workers, every column walks its levels (with one
// worker, which runs every column, it is flattened). Each way gives the product of the
// gate matrices.
TEST(CircuitUnitary, NestedCircuitsGiveTheProductOfTheirGates) {
    QCircuit many;
    for (int copy = 0; copy < 40; ++copy) many << mixed_circuit();
    for (const QCircuit& circuit : {nested_300_deep(mixed_circuit()), nested_300_deep(many)}) {
        const Matrix expected = unitary_of(circuit.gate_list(), 6);
        EXPECT_LT(max_difference(circuit_unitary(circuit), expected), 1e-12);
        EXPECT_LT(max_difference(circuit_unitary(circuit, 1), expected), 1e-12);
    }
}

TEST(CircuitUnitary, IsSizedByTheLargestQubitUsed) {
    const Matrix x = test_support::ket_bra(0, 1) + test_support::ket_bra(1, 0);
    Matrix swap_1_3 = Matrix::Identity(4, 4);
    swap_1_3.col(1).swap(swap_1_3.col(3));
    struct Case {
        QCircuit circuit;
        Matrix expected;
    };
    const Case cases[] = {
        {QCircuit(), Matrix::Ones(1, 1)},
        {QCircuit() << X(1), kron(x, Matrix::Identity(2, 2))},  // qubit 0 idle
        {QCircuit() << CNOT(0, 1), swap_1_3},
        {QCircuit(2), Matrix::Identity(4, 4)},  // reports qubits 0 and 1 without gates
    };
    for (const Case& c : cases) {
        EXPECT_EQ(circuit_unitary_dim(c.circuit), static_cast<std::uint64_t>(c.expected.rows()));
        EXPECT_TRUE(circuit_unitary(c.circuit) == c.expected) << circuit_unitary(c.circuit);
    }
}

TEST(CircuitUnitary, RefusesAUnitaryBeyondTheSizeLimitBeforeSimulating) {
    EXPECT_EQ(circuit_unitary_dim(QCircuit() << H(12)), 8192u);  // 13 qubits: 2^26 elements
    for (const std::size_t qubit : {std::size_t{13}, std::size_t{29}, std::size_t{30},
                                    std::size_t{63}, std::numeric_limits<std::size_t>::max()}) {
        const QCircuit circuit = QCircuit() << H(qubit);
        EXPECT_EQ(error_text<std::invalid_argument>([&] { circuit_unitary(circuit); }),
                  "Unitary: a circuit on qubits 0 to " + std::to_string(qubit) +
                      " needs a unitary beyond the size limit of 67108864 (2^26) elements.");
    }
}

TEST(CircuitUnitary, AWorkerFailureReachesTheCaller) {
    // A gate controlled by its own target: every column fails in the simulator.
    const QCircuit circuit = QCircuit() << H(2) << QGate(GateType::RX, {1}, {1}, {0.5});
    for (const std::size_t workers : {1u, 3u, 8u}) {
        EXPECT_EQ(error_text<std::runtime_error>([&] { circuit_unitary(circuit, workers); }),
                  "Repeated qubit positions found.")
            << workers << " workers";
    }
}

}  // namespace
}  // namespace Zezira3::StateKit
