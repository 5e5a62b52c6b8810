// Large circuits with gates on three or more qubits take the simulator's fused path
// (transpiled, so lowered, then fused): the same amplitudes as gate by gate, global
// phase included, and the same on every run.
#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Core/QuantumMachine/FusionPath.h"
#include "StateKit/StateVector.h"
#include "StateKit/Testing.test.h"
#include "Utils/CallStack.h"
#include "Utils/StackDepth.test.h"

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <vector>

namespace Zezira3::StateKit {
namespace {

using test_support::max_difference;
using test_support::random_qubits;
using test_support::random_unitary;
using Dense = Eigen::MatrixXcd;

// Random gates on n qubits: TOFFOLIs in every qubit order, rotations and phases under
// two or three controls, oracles on three and four unsorted qubits and two-target
// oracles under a control, between layers of U3 and CNOT; with `near_identity`, also
// two-qubit oracles within 1e-7 of the identity.
QCircuit random_circuit(std::size_t n, std::size_t gate_count, bool near_identity, std::mt19937& rng) {
    std::uniform_real_distribution<double> angle(-3.1, 3.1);
    QCircuit circuit;
    std::size_t gates = 0;
    const auto add = [&](const QGate& g) {
        circuit << g;
        ++gates;
    };
    while (gates < gate_count) {
        // Two layers of a U3 on every qubit and CNOTs on a random pairing between the
        // large gates: fused, they take far fewer blocks than gates, so the path pays.
        for (int layer = 0; layer < 2; ++layer) {
            for (std::size_t qubit = 0; qubit < n; ++qubit) add(U3(qubit, angle(rng), angle(rng), angle(rng)));
            const std::vector<std::size_t> order = random_qubits(n, n, rng);
            for (std::size_t i = 0; i + 1 < n; i += 2) add(CNOT(order[i], order[i + 1]));
        }
        const std::vector<std::size_t> q = random_qubits(5, n, rng);
        switch (rng() % 7) {
            case 0:
                add(QGate(GateType::TOFFOLI, {q[0], q[1], q[2]}, {}));
                break;
            case 1:
                add(RZ(q[0], angle(rng)).control(std::vector<std::size_t>{q[1], q[2]}));
                add(RY(q[3], angle(rng)).control(std::vector<std::size_t>{q[0], q[1], q[2]}));
                break;
            case 2:
                add(QGate(GateType::CP, {q[0], q[1]}, {angle(rng)}).control(std::vector<std::size_t>{q[2], q[3]}));
                add(X(q[4]).control(std::vector<std::size_t>{q[0], q[1], q[2]}));
                break;
            case 3:
                add(Oracle({q[0], q[1], q[2]}, random_unitary(8, rng)));
                break;
            case 4:
                add(Oracle({q[0], q[1], q[2], q[3]}, random_unitary(16, rng)));
                break;
            case 5:
                add(Oracle({q[0], q[1]}, random_unitary(4, rng)).control(std::vector<std::size_t>{q[2]}));
                add(QGate(GateType::TOFFOLI, {q[3], q[4], q[0]}, {}).control(std::vector<std::size_t>{q[1]}));
                break;
            default:
                if (near_identity) {
                    // e^{i 1e-7 G} for a random Hermitian G of norm about 1.
                    const Dense h = random_unitary(4, rng);
                    const Eigen::SelfAdjointEigenSolver<Dense> generator((h + h.adjoint()) / 2);
                    Eigen::VectorXcd phases(4);
                    for (int i = 0; i < 4; ++i) phases(i) = std::polar(1.0, 1e-7 * generator.eigenvalues()(i));
                    const Dense nearly_one =
                        generator.eigenvectors() * phases.asDiagonal() * generator.eigenvectors().adjoint();
                    add(Oracle({q[0], q[1]}, nearly_one));
                } else {
                    add(ISWAP(q[0], q[1]).control(std::vector<std::size_t>{q[2]}));
                }
                break;
        }
    }
    return circuit;
}

struct Case {
    std::size_t qubits;
    std::size_t gates;
    bool near_identity;
    double tolerance;
};

TEST(LargeCircuitLowering, FusedPathGivesTheGateByGateAmplitudes) {
    // The near-identity blocks are synthesised within the decomposer's own
    // approximation of about 1e-6 each. On 18 qubits these circuits run gate by gate: the
    // transpile of their lowered gates would cost more than half the gate-by-gate run.
    const Case cases[] = {{20, 1100, false, 1e-8}, {20, 1100, true, 1e-5}};
    std::mt19937 rng(107);
    for (const Case& c : cases) {
        const QCircuit circuit = random_circuit(c.qubits, c.gates, c.near_identity, rng);
        ASSERT_TRUE(FusionPath::fused_program(circuit).has_value());
        std::mt19937_64 state_rng(c.qubits);
        Eigen::VectorXcd start = Testing::random_matrix(state_rng, Eigen::Index{1} << c.qubits, 1);
        start.normalize();
        const StateVector psi(start);
        const Dense fused = psi.evolve(circuit).to_dense();
        if (!c.near_identity) {
            EXPECT_TRUE(fused == psi.evolve(circuit).to_dense()) << "runs differ";
        }
        // The reference gate by gate, on two threads (this is the costly part).
        Dense direct;
        {
            const FusionPath::GateByGateForTesting gate_by_gate;
            CPUQVM<double> qvm;
            qvm.set_max_threads(2);
            qvm.init_state(std::vector<std::complex<double>>(start.data(), start.data() + start.size()), false);
            const std::vector<std::complex<double>>& out = qvm.evolve(circuit);
            direct = Eigen::Map<const Eigen::VectorXcd>(out.data(), static_cast<Eigen::Index>(out.size()));
        }
        EXPECT_LT(max_difference(fused, direct), c.tolerance) << c.qubits << " qubits";
    }
}

// The transpile behind the fused path (lowering, synthesis, block fusion) runs on the
// calling thread within the stack a call from Python reserves, bindings' frames aside.
TEST(LargeCircuitLowering, FusedPathStaysWithinTheCallStack) {
    std::mt19937 rng(108);
    const QCircuit circuit = random_circuit(20, 1100, false, rng);
    bool fused = false;
    const std::size_t depth = Zezira3::Testing::stack_depth_of([&] { fused = FusionPath::fused_program(circuit).has_value(); });
    EXPECT_TRUE(fused);
    EXPECT_GT(depth, 0u);
    EXPECT_LE(depth, kCallStackBytes - 32 * 1024) << depth / 1024 << " KiB";
}

}  // namespace
}  // namespace Zezira3::StateKit
