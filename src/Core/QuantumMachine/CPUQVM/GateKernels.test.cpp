// Every gate type through its kernel, against the tensor-contraction reference: with and
// without dagger and controls, targets in either order, on the serial and the parallel
// loop, on the vectorised and the scalar path.
#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrixUtils.h"
#include "Core/QuantumMachine/CPUQVM/Avx2MatrixKernels.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Core/QuantumMachine/SimulatorTesting.test.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Zezira3 {
namespace {

using test_support::apply_gate;
using test_support::apply_on_qubits;
using test_support::max_distance;
using test_support::random_qubits;
using test_support::random_state;
using test_support::random_unitary;
using test_support::State;
using Qubits = std::vector<std::size_t>;

// Pairs a gate type with its target count, so that many distinct qubits are drawn for targets
// before any controls are drawn from the same pool.
struct GateKind {
    GateType type;
    std::size_t targets;
};

// Every type the kernels take, with its target count (ORACLE is drawn separately).
const std::vector<GateKind> kGateKinds = {
    {GateType::P0, 1},    {GateType::P1, 1},   {GateType::I, 1},    {GateType::X, 1},
    {GateType::Y, 1},     {GateType::Z, 1},    {GateType::X1, 1},   {GateType::Y1, 1},
    {GateType::Z1, 1},    {GateType::H, 1},    {GateType::T, 1},    {GateType::S, 1},
    {GateType::P, 1},     {GateType::RX, 1},   {GateType::RY, 1},   {GateType::RZ, 1},
    {GateType::RPHI, 1},  {GateType::U1, 1},   {GateType::U2, 1},   {GateType::U3, 1},
    {GateType::U4, 1},    {GateType::P00, 2},  {GateType::P11, 2},  {GateType::CNOT, 2},
    {GateType::CZ, 2},    {GateType::CU, 2},   {GateType::CP, 2},   {GateType::MS, 2},
    {GateType::RYY, 2},   {GateType::RXX, 2},  {GateType::RZZ, 2},  {GateType::RZX, 2},
    {GateType::ISWAP, 2}, {GateType::SQISWAP, 2}, {GateType::SWAP, 2}, {GateType::TOFFOLI, 3},
};

// Two threads are enough to take the parallel loops; more only wait longer for busy
// cores on a shared machine.
State run_gate(const QGate& gate, const State& start, bool scalar_only, int threads = 2) {
    // A fresh simulator for each call, so nothing from an earlier gate leaks into the result; the
    // stored start state is what evolve begins from.
    CPUQVM<double> qvm;
    // Chooses between the vectorised and the scalar kernels, so one gate can be checked on both
    // paths.
    qvm.qstate().set_generic_path(scalar_only);
    qvm.set_max_threads(threads);
    qvm.init_state(start, true);
    QCircuit circuit;
    circuit << gate;
    return qvm.evolve(circuit);
}

// Builds the label for a failed check: name, "+" when daggered, then targets and controls, each
// followed by a comma; an H dagger on target 3 with controls 0 and 1 gives "H+ t3, c0,1,".
std::string describe(const QGate& gate) {
    std::string text = gate.name() + (gate.is_dagger() ? "+" : "") + " t";
    for (const std::size_t q : gate.target_qubits()) text += std::to_string(q) + ",";
    text += " c";
    for (const std::size_t q : gate.control_qubits()) text += std::to_string(q) + ",";
    return text;
}

// The reference result is formed once and both paths are held to the same 1e-12 bound; the n in
// the message is the bit width of the state size minus one, so 4096 amplitudes report n=12.
void expect_matches_reference(const QGate& gate, const State& start) {
    const State expected = apply_gate(start, gate);
    for (const bool scalar_only : {false, true}) {
        EXPECT_LT(max_distance(run_gate(gate, start, scalar_only), expected), 1e-12)
            << describe(gate) << (scalar_only ? " scalar" : " vectorised") << " n="
            << std::bit_width(start.size()) - 1;
    }
}

// 6 qubits: every loop runs on one thread; 12 qubits: every one- and two-target loop
// runs in parallel.
TEST(GateKernels, EveryTypeMatchesTheReference) {
    // A fixed seed makes every drawn state, qubit set and angle the same on each run, so a failure
    // can be reproduced.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> angle(-3.2, 3.2);
    for (const std::size_t n : {6u, 12u}) {
        const State start = random_state(n, rng);
        for (const GateKind& kind : kGateKinds) {
            // Up to two controls: with TOFFOLI that is five distinct qubits, which fits within
            // six.
            for (const std::size_t control_count : {0u, 1u, 2u}) {
                for (const bool dagger : {false, true}) {
                    for (int order = 0; order < 2; ++order) {
                        // Targets and controls come from one draw of distinct qubits, so a control
                        // never coincides with a target.
                        const Qubits drawn = random_qubits(kind.targets + control_count, n, rng);
                        Qubits targets(drawn.begin(), drawn.begin() + static_cast<std::ptrdiff_t>(kind.targets));
                        std::sort(targets.begin(), targets.end());
                        // Sorting and then reversing covers the targets in both ascending and
                        // descending order.
                        if (order == 1) std::reverse(targets.begin(), targets.end());
                        const Qubits controls(drawn.begin() + static_cast<std::ptrdiff_t>(kind.targets), drawn.end());
                        // Four angles are passed for every kind, whatever its parameter count.
                        QGate gate(kind.type, targets, controls,
                                   {angle(rng), angle(rng), angle(rng), angle(rng)});
                        gate.set_dagger(dagger);
                        expect_matches_reference(gate, start);
                    }
                }
            }
        }
    }
}

// Oracles on one to six targets, in shuffled order, with and without controls; at 15
// qubits the loops of five targets run in parallel too.
TEST(GateKernels, OraclesOfEverySizeMatchTheReference) {
    std::mt19937 rng(12);
    // At n=7, six targets plus one control use all seven qubits.
    for (const std::size_t n : {7u, 15u}) {
        const State start = random_state(n, rng);
        for (std::size_t k = 1; k <= 6; ++k) {
            for (const std::size_t control_count : {0u, 1u}) {
                for (const bool dagger : {false, true}) {
                    const Qubits drawn = random_qubits(k + control_count, n, rng);
                    const Qubits targets(drawn.begin(), drawn.begin() + static_cast<std::ptrdiff_t>(k));
                    // The oracle's matrix has side 2^k, for example 64 x 64 at k=6.
                    QGate gate(random_unitary(Eigen::Index{1} << k, rng), targets);
                    gate.set_control(Qubits(drawn.begin() + static_cast<std::ptrdiff_t>(k), drawn.end()));
                    gate.set_dagger(dagger);
                    expect_matches_reference(gate, start);
                }
            }
        }
    }
}

// The worked examples of the multi-qubit paths: targets (2, 0, 1) and a four-target
// gate listed in descending order put matrix bit 0 on the smallest target everywhere.
TEST(GateKernels, MultiTargetMatricesUseBitZeroOnTheSmallestTarget) {
    std::mt19937 rng(13);
    const State start = random_state(6, rng);
    // Three, four and five targets, each listed out of ascending order, so each of the
    // multi-target kernel sizes sees unsorted input.
    for (const Qubits& targets : {Qubits{2, 0, 1}, Qubits{5, 4, 2, 0}, Qubits{4, 3, 2, 1, 0}}) {
        const Eigen::MatrixXcd u = random_unitary(Eigen::Index{1} << targets.size(), rng);
        Qubits sorted = targets;
        std::sort(sorted.begin(), sorted.end());
        const State expected = apply_on_qubits(start, u, sorted);
        for (const bool scalar_only : {false, true}) {
            CPUQVM<double> qvm;
            qvm.qstate().set_generic_path(scalar_only);
            qvm.init_state(start, true);
            std::vector<std::complex<double>> matrix(u.data(), u.data() + u.size());
            // Eigen stores columns first: transpose to row-major.
            for (Eigen::Index r = 0; r < u.rows(); ++r)
                for (Eigen::Index c = 0; c < u.cols(); ++c) matrix[static_cast<std::size_t>(r * u.cols() + c)] = u(r, c);
            Qubits listed = targets;
            // The targets are passed as false here, and process_multi_gate sorts the list in
            // place; the next line checks that it comes back ascending.
            qvm.qstate().process_multi_gate(listed, matrix, false);
            EXPECT_EQ(listed, sorted);
            EXPECT_LT(max_distance(qvm.qstate().state(), expected), 1e-12);
        }
    }
}

// The vectorised sums, formed in the documented order with std::fma, bit for bit.
State fma_reference(const State& start, const Eigen::MatrixXcd& u, const Qubits& sorted) {
    // The output is a separate copy, so every sum reads only the untouched start amplitudes.
    State out = start;
    const std::size_t d = static_cast<std::size_t>(u.rows());
    for (std::size_t i = 0; i < start.size(); ++i) {
        // Row takes bit sorted[k] of i as its bit k, and rest clears the target bits; with sorted
        // {0, 2} and i = 5, row = 3 and rest = 0.
        std::size_t row = 0, rest = i;
        for (std::size_t k = 0; k < sorted.size(); ++k) {
            row |= ((i >> sorted[k]) & 1) << k;
            rest &= ~(std::size_t{1} << sorted[k]);
        }
        double re = 0, im = 0;
        for (std::size_t c = 0; c < d; ++c) {
            // Rebuilds the index of column c by putting bit k of c on qubit sorted[k]; with sorted
            // {0, 2}, c = 2 gives j = rest | 4.
            std::size_t j = rest;
            for (std::size_t k = 0; k < sorted.size(); ++k) j |= ((c >> k) & 1) << sorted[k];
            const std::complex<double> v = start[j], m = u(static_cast<Eigen::Index>(row), static_cast<Eigen::Index>(c));
            // The first term rounds the real product and then subtracts the imaginary product by
            // fma, as the vectorised first product does.
            if (c == 0) {
                re = std::fma(-v.imag(), m.imag(), v.real() * m.real());
                im = std::fma(v.imag(), m.real(), v.real() * m.imag());
            } else {
                // Later terms follow the vectorised accumulation order exactly: real part,
                // imaginary part, negated real part, then the last imaginary term.
                re = std::fma(v.real(), m.real(), re);
                im = std::fma(v.real(), m.imag(), im);
                re = std::fma(-v.imag(), m.imag(), re);
                im = std::fma(v.imag(), m.real(), im);
            }
        }
        out[i] = {re, im};
    }
    return out;
}

bool bitwise_equal(const State& a, const State& b) {
    // Compares bytes rather than values, so 0.0 and -0.0 count as different; a result must match
    // to the last bit.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
}

// Every scheme of the vectorised kernels (qubits 0 and 1 both targets, one of them, none;
// all qubits targets), on one thread and in parallel, against the fma reference and the
// scalar kernels.
TEST(Avx2Kernels, EverySchemeMatchesTheFmaOrderExactly) {
    // The AVX2 functions may only be called when the processor has AVX2 and FMA.
    if (!_has_fma_avx2()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
    std::mt19937 rng(14);
    // The cases cover qubits 0 and 1 both targets ({0,1,3}), only qubit 0 ({4,0,2}), only qubit 1
    // ({1,2,4}), neither ({2,3,4}), and every qubit a target ({0,1,2} on three qubits, a single
    // base index).
    const std::vector<std::pair<std::size_t, Qubits>> cases = {
        {3, {0, 1, 2}}, {4, {3, 2, 1, 0}}, {5, {0, 1, 2, 3, 4}}, {6, {0, 1, 3}}, {6, {4, 0, 2}},
        {6, {1, 2, 4}}, {6, {2, 3, 4}},    {6, {5, 2, 3}},       {7, {0, 3, 1, 6}},
        {7, {1, 5, 3, 2}}, {8, {7, 2, 4, 3}}, {8, {0, 1, 2, 5, 7}}, {9, {1, 3, 4, 6, 8}},
        {9, {0, 2, 4, 6, 8}}, {9, {2, 4, 5, 7, 8}},
        // 2^(n-k) = 512 and 1024 base indices: the last serial and the first parallel loop.
        {12, {0, 5, 9}}, {13, {2, 7, 12}}, {15, {1, 3, 8, 11, 14}},
    };
    for (const auto& [n, targets] : cases) {
        const State start = random_state(n, rng);
        const Eigen::MatrixXcd u = random_unitary(Eigen::Index{1} << targets.size(), rng);
        Qubits sorted = targets;
        std::sort(sorted.begin(), sorted.end());
        const State expected = fma_reference(start, u, sorted);
        std::vector<std::complex<double>> matrix(static_cast<std::size_t>(u.size()));
        for (Eigen::Index r = 0; r < u.rows(); ++r)
            for (Eigen::Index c = 0; c < u.cols(); ++c) matrix[static_cast<std::size_t>(r * u.cols() + c)] = u(r, c);
        // Runs on one thread and with 0, the OpenMP maximum.
        for (const int threads : {1, 0}) {
            State state = start;
            // A fresh copy of the list each time, because each call sorts it in place and the
            // order must be checked again.
            Qubits listed = targets;
            if (targets.size() == 3) _apply_3q_matrix_avx2(state, listed, matrix, n, threads);
            if (targets.size() == 4) _apply_4q_matrix_avx2(state, listed, matrix, n, threads);
            if (targets.size() == 5) _apply_5q_matrix_avx2(state, listed, matrix, n, threads);
            EXPECT_TRUE(bitwise_equal(state, expected)) << "n=" << n << " k=" << targets.size() << " threads=" << threads;
            EXPECT_EQ(listed, sorted);
        }
        // An oracle's own matrix has bit k on its k-th listed qubit.
        const QGate gate(u, sorted);
        // The scalar path forms products without fused multiply-add, so it is held only to a
        // tolerance, not to bitwise equality.
        EXPECT_LT(max_distance(run_gate(gate, start, true), expected), 1e-12);
    }
}

// The thread count changes nothing in the result, on any kernel.
TEST(GateKernels, ResultDoesNotDependOnTheThreadCount) {
    std::mt19937 rng(15);
    // Fourteen qubits leave enough base indices for the parallel loops of every gate below,
    // including the six-target oracle, which goes beyond the five-target vectorised kernels.
    const State start = random_state(14, rng);
    const std::vector<QGate> gates = {
        QGate(GateType::H, {13}, {}),        QGate(GateType::U3, {0}, {2}, {0.3, 0.2, 0.1}),
        QGate(GateType::RXX, {3, 9}, {0.7}), QGate(GateType::CU, {5, 1}, {0.1, 0.2, 0.3, 0.4}),
        QGate(random_unitary(8, rng), {6, 1, 11}), QGate(random_unitary(64, rng), {0, 2, 4, 6, 8, 10}),
    };
    for (const QGate& gate : gates) {
        for (const bool scalar_only : {false, true}) {
            // Bitwise equality between one thread and the OpenMP maximum, on both paths.
            EXPECT_TRUE(bitwise_equal(run_gate(gate, start, scalar_only, 1), run_gate(gate, start, scalar_only, 0)))
                << describe(gate);
        }
    }
}

// Edge cases of the one- and two-target kernels, with exact results where the kernels
// only move or negate amplitudes.
TEST(GateKernels, FixedGatesTwiceAreExactIdentities) {
    std::mt19937 rng(16);
    const State start = random_state(5, rng);
    // These gates only move or negate amplitudes, so applying each one twice must return the start
    // state bit for bit.
    for (const QGate& gate : {QGate(GateType::X, {2}, {}), QGate(GateType::Y, {0}, {}), QGate(GateType::Z, {4}, {}),
                              QGate(GateType::CNOT, {1, 3}, {}), QGate(GateType::CZ, {0, 4}, {}),
                              QGate(GateType::SWAP, {2, 0}, {})}) {
        QCircuit circuit;
        circuit << gate << gate;
        CPUQVM<double> qvm;
        qvm.init_state(start, true);
        EXPECT_TRUE(bitwise_equal(qvm.evolve(circuit), start)) << describe(gate);
    }
    QCircuit s_then_sdg;
    // S and then its dagger must also restore every bit exactly, which holds only if both phases
    // are formed without rounding.
    s_then_sdg << QGate(GateType::S, {3}, {}) << QGate(GateType::S, {3}, {}).dagger();
    CPUQVM<double> qvm;
    qvm.init_state(start, true);
    EXPECT_TRUE(bitwise_equal(qvm.evolve(s_then_sdg), start));
}

TEST(GateKernels, DispatchersRefuseUnknownTypesAndBadQubits) {
    QStateCPU<double> store;
    // Four qubits from an empty vector give |0000>; the final check relies on no refused call
    // having changed it.
    store.set_initial_state(4, {}, true);
    std::vector<std::complex<double>> two(4), four(16), eight(64);
    using test_support::error_text;
    // A three-target type given to the two-qubit dispatcher is refused, and its numeric type
    // appears in the message.
    EXPECT_EQ(error_text([&] { store.process_double_gate(0, 1, four, false, GateType::TOFFOLI); }),
              "Error: gate type: 39");
    EXPECT_EQ(error_text([&] { store.process_single_gate(0, two, false, static_cast<GateType>(14)); }),
              "Error: gate type: 14");
    // The same qubit as both operands is caught before any amplitude is touched.
    EXPECT_EQ(error_text([&] { store.process_double_gate(2, 2, four, false, GateType::CNOT); }),
              "QStateCPU: qubit 2 is used twice by one gate.");
    EXPECT_EQ(error_text([&] { store.process_single_controlled_gate(1, {1}, two, false, GateType::X); }),
              "QStateCPU: qubit 1 is used twice by one gate.");
    // Qubit 4 lies one past the last index of a four-qubit state.
    EXPECT_EQ(error_text([&] { store.process_single_gate(4, two, false, GateType::X); }),
              "QStateCPU: qubit 4 is outside the state's 4 qubits.");
    Qubits three = {0, 1, 2};
    // Sixty-three entries, one short of the 64 that three targets need.
    std::vector<std::complex<double>> short_matrix(63);
    EXPECT_EQ(error_text([&] { store.process_multi_gate(three, short_matrix, true); }),
              "QStateCPU: a gate on 3 target qubits needs a matrix of 4^3 entries, got 63.");
    // A repeated target is refused here even though the matrix size is right.
    Qubits repeated = {0, 1, 1};
    EXPECT_EQ(error_text([&] { store.process_multi_gate(repeated, eight, false); }),
              "QStateCPU: qubit 1 is used twice by one gate.");
    // Nothing changed on the way.
    State zero(16);
    zero[0] = 1;
    EXPECT_EQ(store.state(), zero);

    // Sixty-three is not a perfect square, so no side length can be found.
    EXPECT_EQ(error_text([&] { _adjoint_row_major(short_matrix, true); }), "Matrix size is not a perfect square.");
    // The adjoint of [[1, 2i], [3, 4]] is its conjugate transpose, [[1, 3], [-2i, 4]], written
    // back in row-major order.
    std::vector<std::complex<double>> m = {1, {0, 2}, 3, 4};
    _adjoint_row_major(m, true);
    EXPECT_EQ(m, (std::vector<std::complex<double>>{1, 3, {0, -2}, 4}));
}

}  // namespace
}  // namespace Zezira3
