// What a gate-by-gate run costs, in sweeps of a dense one-qubit gate.
#include "Core/QuantumMachine/RunCost.h"

#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"

#include <gtest/gtest.h>

#include <vector>

namespace Zezira3 {
namespace {

// A run of consecutive controlled phases is one pass, however long; anything else
// between two runs starts a new one. Barriers cost nothing and do not end a run.
TEST(RunCost, ARunOfPhasesIsOneSweep) {
    const std::size_t n = 20;
    const QGate cp = QGate(GateType::CP, {0, 1}, {0.3});
    const double phase_sweep = run_cost({cp}, n);
    EXPECT_GT(phase_sweep, 0);
    EXPECT_DOUBLE_EQ(run_cost({cp, CZ(2, 3), cp, CZ(1, 5)}, n), phase_sweep);
    EXPECT_DOUBLE_EQ(run_cost({cp, H(0), cp}, n), 2 * phase_sweep + gate_run_cost(H(0), n));
    EXPECT_DOUBLE_EQ(gate_run_cost(QGate(GateType::BARRIER, {0, 1, 2}, {}), n), 0);
    EXPECT_DOUBLE_EQ(run_cost({}, n), 0);
}

// The weights keep the order of the measured kernels: a dense one-qubit gate is the
// unit; a permutation is cheaper, controls cheaper still; dense products grow with their
// targets, and far more steeply while the state stays in the caches than once it streams
// from memory.
TEST(RunCost, DenseProductsWeighMoreWhileTheStateIsCached) {
    const Eigen::MatrixXcd four = Eigen::MatrixXcd::Identity(16, 16);
    const Eigen::MatrixXcd five = Eigen::MatrixXcd::Identity(32, 32);
    const Eigen::MatrixXcd six = Eigen::MatrixXcd::Identity(64, 64);
    for (const std::size_t n : {kCachedStateQubits, kCachedStateQubits + 1}) {
        EXPECT_DOUBLE_EQ(gate_run_cost(U3(0, 0.1, 0.2, 0.3), n), 1.0);
        EXPECT_LT(gate_run_cost(CNOT(0, 1), n), gate_run_cost(X(0), n));
        EXPECT_LT(gate_run_cost(X(0), n), 1.0);
        EXPECT_LT(gate_run_cost(U3(0, 0.1, 0.2, 0.3).control(1), n), 1.0);
        EXPECT_LT(gate_run_cost(RX(0, 0.4).control(std::vector<std::size_t>{1, 2}), n),
                  gate_run_cost(RX(0, 0.4).control(1), n));
        const double four_targets = gate_run_cost(Oracle({0, 1, 2, 3}, four), n);
        EXPECT_LT(gate_run_cost(QGate(GateType::TOFFOLI, {0, 1, 2}, {}), n), four_targets);
        EXPECT_LT(four_targets, gate_run_cost(Oracle({0, 1, 2, 3, 4}, five), n));
        EXPECT_DOUBLE_EQ(gate_run_cost(Oracle({0, 1, 2, 3, 4, 5}, six), n),
                         4 * gate_run_cost(Oracle({0, 1, 2, 3, 4}, five), n));
    }
    EXPECT_GT(gate_run_cost(Oracle({0, 1, 2, 3}, four), kCachedStateQubits),
              2 * gate_run_cost(Oracle({0, 1, 2, 3}, four), kCachedStateQubits + 1));
}

}  // namespace
}  // namespace Zezira3
