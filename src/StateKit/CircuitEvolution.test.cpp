// StateVector and DensityMatrix evolving through circuits: the products with the
// circuit's unitary widened to the state's qubits, the messages, and states left
// unchanged by every failure.
#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Core/QuantumMachine/FusionPath.h"
#include "StateKit/CircuitUnitary.h"
#include "StateKit/DensityMatrix.h"
#include "StateKit/StateVector.h"
#include "StateKit/Testing.test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>

namespace Zezira3::StateKit {
namespace {

using test_support::error_text;
using test_support::kron;
using test_support::max_difference;
using Testing::dense;
using Dense = Eigen::MatrixXcd;

const std::string kOutsideDensityMatrix =
    "\nError:\n"
    "\t<Code Pos> DensityMatrix DensityMatrix::update_by_evolve\n"
    "\t<Requstment> circuit's qbits must be in systems's qbits. \n"
    "\t<Problem> Here, some qbits of circuit are in system..\n";

// Gates on qubits 0 and 1 only.
QCircuit low_circuit() {
    return QCircuit() << H(1) << CNOT(1, 0) << RY(0, 0.4) << ISWAP(0, 1);
}

// A gate controlled by its own target: the simulator refuses it.
// Built unchecked: control() refuses a control that is also a target.
QGate refused_gate() { return QGate(GateType::RX, {0}, {0}, {0.5}); }

TEST(CircuitEvolution, StateVectorIsMultipliedByTheWidenedUnitary) {
    const double h = 1 / std::sqrt(2.0);
    StateVector zero;
    const QCircuit hadamard = QCircuit() << H(0);
    EXPECT_TRUE(zero.evolve(hadamard).to_dense().isApprox(dense({{h}, {h}}), 1e-15));
    EXPECT_TRUE(zero.to_dense() == dense({{1}, {0}}));  // evolve leaves it
    EXPECT_EQ(&zero.update_by_evolve(hadamard), &zero);
    EXPECT_TRUE(zero.to_dense().isApprox(dense({{h}, {h}}), 1e-15));

    // Three qubits, the circuit on the lower two: I (x) U on the amplitudes.
    std::mt19937_64 rng(8);
    const StateVector psi(Eigen::VectorXcd(Testing::random_matrix(rng, 8, 1)));
    const Dense u = circuit_unitary(low_circuit());
    const StateVector evolved = psi.evolve(low_circuit());
    EXPECT_LT(max_difference(evolved.to_dense(), kron(Dense::Identity(2, 2), u) * psi.to_dense()),
              1e-14);
    EXPECT_EQ(evolved.qubits(), psi.qubits());
    EXPECT_EQ(evolved.shape(), MatrixShape::ColumnVector);
    EXPECT_EQ(evolved.col_total(), 1u);
    // A circuit that uses no qubit is the identity.
    EXPECT_TRUE(psi.evolve(QCircuit()) == psi);
}

TEST(CircuitEvolution, DensityMatrixIsConjugatedByTheWidenedUnitary) {
    DensityMatrix zero;
    const QCircuit flip = QCircuit() << X(0);
    EXPECT_TRUE(zero.evolve(flip).to_dense() == dense({{0, 0}, {0, 1}}));
    EXPECT_TRUE(zero.to_dense() == dense({{1, 0}, {0, 0}}));
    EXPECT_EQ(&zero.update_by_evolve(flip), &zero);
    EXPECT_TRUE(zero.to_dense() == dense({{0, 0}, {0, 1}}));

    std::mt19937_64 rng(9);
    const Dense a = Testing::random_matrix(rng, 8, 8);
    const DensityMatrix rho(Dense(a * a.adjoint() / (a * a.adjoint()).trace()));
    const Dense w = kron(Dense::Identity(2, 2), circuit_unitary(low_circuit()));
    const DensityMatrix evolved = rho.evolve(low_circuit());
    EXPECT_LT(max_difference(evolved.to_dense(), w * rho.to_dense() * w.adjoint()), 1e-14);
    EXPECT_EQ(evolved.qubits(), rho.qubits());
    EXPECT_EQ(evolved.shape(), MatrixShape::Square);
}

// Random one- and two-qubit gates on qubits 0 to qubits - 1.
QCircuit random_circuit(std::mt19937_64& rng, std::size_t qubits, int gates) {
    std::uniform_int_distribution<std::size_t> qubit(0, qubits - 1);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    QCircuit circuit;
    for (int g = 0; g < gates; ++g) {
        const std::size_t a = qubit(rng);
        std::size_t b = qubit(rng);
        while (b == a) b = qubit(rng);
        switch (g % 6) {
            case 0: circuit << H(a); break;
            case 1: circuit << U3(a, angle(rng), angle(rng), angle(rng)); break;
            case 2: circuit << CNOT(a, b); break;
            case 3: circuit << T(a); break;
            case 4: circuit << ISWAP(a, b); break;
            default: circuit << RX(b, angle(rng)).control({a}); break;
        }
    }
    return circuit;
}

// At a size where the copies and adjoints run on every core: the evolved
// |0...0><0...0| is the projector onto the evolved |0...0>.
TEST(CircuitEvolution, LargeDensityMatricesAreTheProjectorsOfTheEvolvedVectors) {
    std::mt19937_64 rng(17);
    constexpr std::uint64_t kQubits = 10;
    // Idle qubits above the circuit's.
    const QCircuit circuit = random_circuit(rng, kQubits - 1, 12);
    const Dense psi = StateVector(kQubits).evolve(circuit).to_dense();
    const Dense rho = DensityMatrix(kQubits).evolve(circuit).to_dense();
    EXPECT_LT(max_difference(rho, psi * psi.adjoint()), 1e-14);
}

TEST(CircuitEvolution, FailuresLeaveTheStateAsItWas) {
    const StateVector psi(2);
    const DensityMatrix rho(2);
    struct Case {
        const char* label;
        QCircuit circuit;
        std::string vector_error;
        std::string density_error;
    };
    const Case cases[] = {
        {"qubit beyond the state", QCircuit() << H(0) << H(3),
         "StateVector::update_by_evolve,umatrix.dim() != dim()\numatrix.dim():16\ndim():4\n",
         kOutsideDensityMatrix},
        // The qubits come first: a circuit beyond the state is refused before it runs.
        {"refused gate beyond the state", QCircuit() << refused_gate() << H(3),
         "StateVector::update_by_evolve,umatrix.dim() != dim()\numatrix.dim():16\ndim():4\n",
         kOutsideDensityMatrix},
        {"refused gate within the state", QCircuit() << H(1) << refused_gate(),
         "Repeated qubit positions found.", "Repeated qubit positions found."},
    };
    for (const Case& c : cases) {
        StateVector vector = psi;
        EXPECT_EQ(error_text<std::runtime_error>([&] { vector.update_by_evolve(c.circuit); }),
                  c.vector_error)
            << c.label;
        EXPECT_TRUE(vector == psi) << c.label;
        DensityMatrix density = rho;
        EXPECT_EQ(error_text<std::runtime_error>([&] { density.update_by_evolve(c.circuit); }),
                  c.density_error)
            << c.label;
        EXPECT_TRUE(density == rho) << c.label;
    }
    // Angles or oracle entries that are not finite numbers are refused before anything
    // runs, as are the circuit's other faults, nested or not.
    Dense nan_matrix = Dense::Identity(2, 2);
    nan_matrix(1, 1) = NAN;
    const double inf = INFINITY;
    const QCircuit non_finite[] = {
        QCircuit() << RX(0, NAN), QCircuit() << H(0) << RZ(1, inf),
        QCircuit() << (QCircuit() << X(1) << (QCircuit() << U3(0, 0.1, -inf, 0.2))),
        QCircuit() << QGate(nan_matrix, {1}),
    };
    for (const QCircuit& circuit : non_finite) {
        StateVector vector = psi;
        EXPECT_NE(error_text<std::invalid_argument>([&] { vector.update_by_evolve(circuit); })
                      .find("that is not a finite number"),
                  std::string::npos);
        EXPECT_TRUE(vector == psi);
        DensityMatrix density = rho;
        EXPECT_NE(error_text<std::invalid_argument>([&] { density.update_by_evolve(circuit); })
                      .find("that is not a finite number"),
                  std::string::npos);
        EXPECT_TRUE(density == rho);
        EXPECT_THROW(circuit_unitary(circuit), std::invalid_argument);
    }
    EXPECT_EQ(error_text<std::invalid_argument>([&] { circuit_unitary(non_finite[1]); }),
              "Unitary: the circuit's gate RZ holds a parameter or matrix element that is not a "
              "finite number.");

    // A circuit beyond the state is refused as such before anything is sized, however
    // far beyond the size limit its unitary would be. A state vector never forms the
    // unitary: its circuit only has to fit a state vector.
    const QCircuit huge = QCircuit() << H(13);
    EXPECT_EQ(error_text<std::runtime_error>([&] { DensityMatrix(2).update_by_evolve(huge); }),
              kOutsideDensityMatrix);
    EXPECT_EQ(error_text<std::runtime_error>([&] { StateVector(2).update_by_evolve(huge); }),
              "StateVector::update_by_evolve,umatrix.dim() != dim()\numatrix.dim():16384\ndim():4\n");
    EXPECT_EQ(error_text<std::runtime_error>([&] { StateVector(2).update_by_evolve(QCircuit() << H(63)); }),
              "StateVector::update_by_evolve,umatrix.dim() != dim()\numatrix.dim():2^64\ndim():4\n");
    StateVector large(14);
    EXPECT_NO_THROW(large.update_by_evolve(huge));
}

// A large circuit (18 qubits, 1100 gates) runs transpiled and fused: the same
// amplitudes as gate by gate, global phase included. Runs of two-qubit gates on one
// pair, with phases between them, make the resynthesis rewrite many blocks.
TEST(CircuitEvolution, LargeCircuitsGiveTheGateByGateAmplitudes) {
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> angle(-3.2, 3.2);
    std::uniform_int_distribution<std::size_t> qubit(0, 17);
    QCircuit circuit;
    std::size_t gates = 0;
    while (gates < 1100) {
        const std::size_t a = qubit(rng), b = (a + 1 + rng() % 17) % 18;
        for (int k = 0; k < 3; ++k, gates += 3) {
            circuit << CNOT(a, b) << U4(a, angle(rng), angle(rng), angle(rng), angle(rng))
                    << QGate(GateType::CP, {b, a}, {angle(rng)});
        }
        circuit << U3(b, angle(rng), angle(rng), angle(rng)) << CZ(a, b);
        gates += 2;
    }
    ASSERT_TRUE(FusionPath::fused_program(circuit).has_value());
    Eigen::VectorXcd start = Testing::random_matrix(rng, Eigen::Index{1} << 18, 1);
    start.normalize();
    const StateVector psi(start);
    const Dense fused = psi.evolve(circuit).to_dense();
    // The reference gate by gate, on two threads (this is the costly half).
    Dense direct;
    {
        const FusionPath::GateByGateForTesting gate_by_gate;
        EXPECT_FALSE(FusionPath::takes_fusion_path(circuit));
        CPUQVM<double> qvm;
        qvm.set_max_threads(2);
        qvm.init_state(std::vector<std::complex<double>>(start.data(), start.data() + start.size()), false);
        const std::vector<std::complex<double>>& out = qvm.evolve(circuit);
        direct = Eigen::Map<const Eigen::VectorXcd>(out.data(), static_cast<Eigen::Index>(out.size()));
    }
    EXPECT_TRUE(FusionPath::takes_fusion_path(circuit));
    EXPECT_LT(max_difference(fused, direct), 1e-10);
}

}  // namespace
}  // namespace Zezira3::StateKit
