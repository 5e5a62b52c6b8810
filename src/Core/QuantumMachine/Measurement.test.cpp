// Measurement, readout tables, classical bits and Kraus noise trajectories.
#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Core/QuantumMachine/SimulatorTesting.test.h"

#include <gtest/gtest.h>

#include <thread>

namespace Zezira3 {
namespace {

using test_support::error_text;
using test_support::max_distance;
using test_support::on_qubits;
using test_support::random_state;
using test_support::State;
using test_support::trace_of;
using Qubits = std::vector<std::size_t>;

QMeasure measure(std::size_t qubit, std::uint64_t cbit) { return QMeasure(qubit, CBit{0, cbit}); }

TEST(Measurement, DefiniteOutcomesLeaveTheStateAlone) {
    CPUQVM<double> qvm;
    // Qubit 0 in |1>, qubit 1 in |0>: p0 is 0 for qubit 0 and 1 for qubit 1.
    const State start = {0, 1, 0, 0};
    qvm.init_state(start, true);
    for (int repeat = 0; repeat < 50; ++repeat) {
        qvm.process_measure(measure(0, 0));
        qvm.process_measure(measure(1, 1));
        EXPECT_EQ(qvm.qstate().state(), start);
        EXPECT_EQ(qvm.cbit_results({0, 1, 7}), (std::vector<bool>{true, false, false}));
    }
}

TEST(Measurement, ReadoutTablesAndOverwrittenBits) {
    CPUQVM<double> qvm;
    qvm.init_state(State{1, 0}, true);
    QMeasure flipped = measure(0, 3);
    flipped.readout_matrix() = {{0.0, 1.0}, {1.0, 0.0}};
    qvm.process_measure(flipped);
    EXPECT_EQ(qvm.cbit_results({3}), (std::vector<bool>{true}));
    qvm.process_measure(measure(0, 3));
    EXPECT_EQ(qvm.cbit_results({3, 3}), (std::vector<bool>{false, false}));

    QMeasure broken = measure(0, 4);
    broken.readout_matrix() = {{0.0, 0.0}, {0.0, 1.0}};
    EXPECT_NE(error_text([&] { qvm.process_measure(broken); }), "");
    broken.readout_matrix() = {{1.0, 0.0}};
    EXPECT_NE(error_text([&] { qvm.process_measure(broken); }), "");
    EXPECT_EQ(error_text([&] { qvm.process_measure(measure(1, 0)); }),
              "QStateCPU: qubit 1 is outside the state's 1 qubits.");
}

// |+> on qubit 2 of three: each outcome about half the time, the state collapsed and
// renormalised; at 11 qubits the sums run in parallel.
TEST(Measurement, OutcomesFollowTheBornRule) {
    for (const std::size_t n : {3u, 11u}) {
        State plus(std::size_t{1} << n);
        plus[0] = plus[std::size_t{1} << 2] = std::sqrt(0.5);
        int ones = 0;
        const int shots = n == 3 ? 400 : 60;
        CPUQVM<double> qvm;
        qvm.set_max_threads(2);
        for (int shot = 0; shot < shots; ++shot) {
            qvm.init_state(plus, true);
            const bool one = qvm.qstate().measure_qubit(2);
            ones += one;
            State collapsed(plus.size());
            collapsed[one ? 4 : 0] = 1;
            EXPECT_LT(max_distance(qvm.qstate().state(), collapsed), 1e-15);
        }
        // Fair coins: shots/2 within five standard deviations, sqrt(shots)/2 each.
        EXPECT_NEAR(ones, shots / 2, 2.5 * std::sqrt(shots)) << "n=" << n;
    }
}

TEST(Measurement, SimulatorsMeasureOnSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> ones(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &ones] {
            CPUQVM<double> qvm;
            QMeasure noisy = measure(0, 0);
            noisy.readout_matrix() = {{0.5, 0.5}, {0.5, 0.5}};
            for (int shot = 0; shot < 500; ++shot) {
                qvm.init_state(State{1, 0}, true);
                qvm.process_measure(noisy);
                ones[t] += qvm.cbit_results({0})[0];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (const int count : ones) EXPECT_NEAR(count, 250, 80);
}

TEST(Noise, SingleOperatorsAndCertainChoices) {
    CPUQVM<double> qvm;
    const State start = {std::sqrt(0.5), 0, std::sqrt(0.5), 0};
    // One operator: applied as it is, without renormalisation.
    qvm.init_state(start, true);
    qvm.process_noise(KrausOperation({1}, {{0.5, 0, 0, 0.5}}));
    EXPECT_LT(max_distance(qvm.qstate().state(), State{0.5 * std::sqrt(0.5), 0, 0.5 * std::sqrt(0.5), 0}), 1e-15);

    // The first operator has probability 1 (|0> on qubit 0): always chosen.
    const std::vector<std::complex<double>> keep0 = {1, 0, 0, 0}, keep1 = {0, 0, 0, 1};
    for (int repeat = 0; repeat < 20; ++repeat) {
        qvm.init_state(start, true);
        qvm.process_noise(KrausOperation({0}, {keep0, keep1}));
        EXPECT_LT(max_distance(qvm.qstate().state(), start), 1e-15);
        // Probability 0 for the first: the second, scaled by 1/sqrt(1 - 0).
        qvm.init_state(start, true);
        qvm.process_noise(KrausOperation({0}, {keep1, keep0}));
        EXPECT_LT(max_distance(qvm.qstate().state(), start), 1e-15);
    }

    EXPECT_EQ(trace_of([&] {
                  qvm.qstate().get_expectation_value({0, 1, 2}, std::vector<std::complex<double>>(64));
              }),
              "QStateCPU 1851 Zezira3::QStateCPU<double>::get_expectation_value get_expectation_value error\n");
    EXPECT_NE(error_text([&] { qvm.process_noise(KrausOperation({0}, {})); }), "");
    EXPECT_NE(error_text([&] { qvm.process_noise(KrausOperation({0}, {keep0, {1, 0}})); }), "");
}

// Averaged over trajectories, |psi><psi| goes to sum_i K_i rho K_i^+ for a random
// channel on qubits listed in descending order (bit k of each operator's index on the
// k-th listed qubit), with one and two qubits.
TEST(Noise, AveragedTrajectoriesMatchTheChannel) {
    std::mt19937 rng(31);
    for (const Qubits& qubits : {Qubits{1}, Qubits{2, 0}}) {
        const std::size_t n = 3, d = std::size_t{1} << qubits.size(), operators = 3;
        // The blocks of a random isometry are the operators of a channel.
        const Eigen::MatrixXcd isometry =
            test_support::random_unitary(static_cast<Eigen::Index>(d * operators), rng).leftCols(static_cast<Eigen::Index>(d));
        std::vector<std::vector<std::complex<double>>> flat;
        std::vector<Eigen::MatrixXcd> full;
        for (std::size_t i = 0; i < operators; ++i) {
            const Eigen::MatrixXcd k = isometry.block(static_cast<Eigen::Index>(i * d), 0, static_cast<Eigen::Index>(d), static_cast<Eigen::Index>(d));
            std::vector<std::complex<double>> row_major;
            for (Eigen::Index r = 0; r < k.rows(); ++r)
                for (Eigen::Index c = 0; c < k.cols(); ++c) row_major.push_back(k(r, c));
            flat.push_back(row_major);
            full.push_back(on_qubits(k, qubits, n));
        }
        const State start = random_state(n, rng);
        const Eigen::VectorXcd psi = Eigen::Map<const Eigen::VectorXcd>(start.data(), static_cast<Eigen::Index>(start.size()));
        Eigen::MatrixXcd expected = Eigen::MatrixXcd::Zero(8, 8);
        for (const auto& k : full) expected += k * psi * psi.adjoint() * k.adjoint();

        const KrausOperation noise(qubits, flat);
        Eigen::MatrixXcd average = Eigen::MatrixXcd::Zero(8, 8);
        const int trajectories = 4000;
        CPUQVM<double> qvm;
        for (int t = 0; t < trajectories; ++t) {
            qvm.init_state(start, true);
            qvm.process_noise(noise);
            const auto& out = qvm.qstate().state();
            const Eigen::VectorXcd phi = Eigen::Map<const Eigen::VectorXcd>(out.data(), 8);
            average += phi * phi.adjoint() / double(trajectories);
        }
        // Entries are averages of 4000 bounded draws: a few times 1/sqrt(4000) at most.
        EXPECT_LT((average - expected).cwiseAbs().maxCoeff(), 0.05) << "qubits " << qubits[0];
        EXPECT_NEAR(average.trace().real(), 1.0, 1e-12);
    }
}

}  // namespace
}  // namespace Zezira3
