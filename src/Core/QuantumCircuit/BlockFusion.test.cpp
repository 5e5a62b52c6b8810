/*
 * Checks QProg::collect_nq_blocks and its BlockFusion helpers against dense operators built
 * independently in the test-support header. Each fused program is turned back into a matrix
 * through unitary_of and compared with the matrix of the program it came from, so the grouping is
 * free to change as long as the product stays the same. Other tests cover random programs,
 * hand-traced block shapes, projectors, refused gates, size limits, the layering helper, the
 * mapping of gates to local bits and concurrent calls. Error messages are compared through
 * error_text, so a changed message text breaks these tests.
 */
#include "Core/QuantumCircuit/BlockFusion.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <numbers>
#include <random>

namespace Zezira3 {
namespace {

using namespace BlockFusion;
using test_support::error_text;
using test_support::max_difference;
using test_support::on_qubits;
using test_support::random_unitary;
using test_support::unitary_of;
using Qubits = std::vector<std::size_t>;

// The operator of a program's gates on n qubits; barriers, echoes and idles act as the
// identity.
Eigen::MatrixXcd operator_of(const QProg& program, std::size_t n) {
    // is_non_gate also covers gate records of type Measure, which collect_nq_blocks keeps. Here
    // they are dropped together with barriers, echoes and idles, so none of them reaches the
    // matrix(true) call inside unitary_of.
    std::vector<QGate> gates = program.gate_list();
    std::erase_if(gates, [](const QGate& gate) { return is_non_gate(gate.gate_type()); });
    return unitary_of(gates, n);
}

// std::get<QGate> throws std::bad_variant_access on any node that is not a gate, so this suits
// only fused programs without measurements.
std::vector<QGate> fused_gates(const QProg& fused) {
    std::vector<QGate> gates;
    for (const QProgNode& node : fused.nodes()) gates.push_back(std::get<QGate>(node));
    return gates;
}

// A random gate on one or two of n qubits, of a kind chosen among the fixed and
// parametric types, controlled one-qubit gates and two-qubit oracles; some daggered.
QGate random_gate(std::size_t n, std::mt19937& rng) {
    std::uniform_int_distribution<std::size_t> qubit(0, n - 1);
    std::uniform_real_distribution<double> angle(-std::numbers::pi, std::numbers::pi);
    const std::size_t a = qubit(rng);
    // Every caller passes n of at least 3, so a second qubit distinct from a always exists.
    std::size_t b = qubit(rng);
    while (b == a) b = qubit(rng);
    QGate gate = [&] {
        // Twelve kinds: 0 to 10 are listed and 11 falls to RZZ. Angles are drawn only for
        // parametric kinds, so the random stream depends on the kinds chosen.
        switch (std::uniform_int_distribution<int>(0, 11)(rng)) {
        case 0: return H(a);
        case 1: return T(a);
        case 2: return U3(a, angle(rng), angle(rng), angle(rng));
        case 3: return RX(a, angle(rng));
        case 4: return CNOT(a, b);
        case 5: return CZ(a, b);
        case 6: return SWAP(a, b);
        case 7: return ISWAP(a, b);
        case 8: return SQISWAP(a, b);
        case 9: return RY(a, angle(rng)).control(b);
        case 10: return Oracle({a, b}, random_unitary(4, rng));
        default: return QGate(GateType::RZZ, {a, b}, {angle(rng)});
        }
    }();
    // About one gate in three is daggered, so the adjoint path of matrix(true) is exercised too.
    if (rng() % 3 == 0) gate.apply_dagger();
    return gate;
}

void expect_fused_program_is_equivalent(const QProg& program, std::size_t n, int N) {
    const QProg fused = program.collect_nq_blocks(N);
    // _block_to_gate sorts and deduplicates its qubits and builds only uncontrolled U4 or Oracle
    // gates. No block may exceed N qubits.
    for (const QGate& gate : fused_gates(fused)) {
        const Qubits targets = gate.target_qubits();
        EXPECT_LE(targets.size(), static_cast<std::size_t>(N));
        EXPECT_TRUE(std::is_sorted(targets.begin(), targets.end()));
        EXPECT_TRUE(gate.control_qubits().empty());
    }
    EXPECT_LT(max_difference(operator_of(fused, n), operator_of(program, n)), 1e-10);
}

TEST(BlockFusion, RandomProgramsKeepTheirUnitary) {
    std::mt19937 rng(20240611);
    for (const int N : {2, 3, 4}) {
        for (int trial = 0; trial < 12; ++trial) {
            SCOPED_TRACE(testing::Message() << "N=" << N << " trial=" << trial);
            const std::size_t n = 3 + trial % 4;
            QProg program;
            QCircuit daggered;
            for (int g = 0; g < 30; ++g) {
                // Gates 9, 19 and 29 form a sub-circuit that is daggered as a whole and appended
                // after the 27 plain gates.
                if (g % 10 == 9) {
                    daggered << random_gate(n, rng);
                } else {
                    program << random_gate(n, rng);
                }
            }
            daggered.apply_dagger();
            program << daggered;
            expect_fused_program_is_equivalent(program, n, N);
        }
    }
}

// With block size 4, grouping these gates by the rules alone puts two blocks each
// before the other, so neither could be emitted (in the first program only one block
// of two gates would be). Such programs are rare among random ones.
TEST(BlockFusion, JoinsThatWouldMakeACycleAreRefused) {
    std::mt19937 rng(11);
    const std::vector<std::vector<Qubits>> programs = {
        {{4, 2}, {0, 5}, {1, 6}, {2, 6}, {1}, {1}, {5, 2}, {1}, {6, 4}, {5, 3}},
        {{6, 2}, {5, 2}, {6, 4}, {4}, {4, 6}, {2}, {0}, {3, 5}, {5, 4}, {6}, {5}, {3, 2}, {1, 2}, {3}},
    };
    for (const std::vector<Qubits>& gate_qubits : programs) {
        QProg program;
        for (const Qubits& qubits : gate_qubits) {
            // A one-qubit oracle needs a 2x2 unitary and a two-qubit oracle a 4x4 one.
            program << Oracle(qubits, random_unitary(qubits.size() == 1 ? 2 : 4, rng));
        }
        const QProg fused = program.collect_nq_blocks(4);
        // collect_nq_blocks throws if ordering leaves gates out, so reaching these checks means
        // every gate was emitted in some block.
        EXPECT_GT(fused.nodes().size(), 1u);
        EXPECT_LT(max_difference(operator_of(fused, 7), operator_of(program, 7)), 1e-10);
    }
}

TEST(BlockFusion, BlocksOfTheDocumentedShapes) {
    const Eigen::Matrix2cd x{{0, 1}, {1, 0}};
    struct Case {
        const char* name;
        std::vector<QGate> gates;
        std::vector<Qubits> expected_qubits;
    };
    // The five-qubit chain with N = 4, traced: CNOT(0,1) starts block {1,0}. CNOT(1,2) and
    // CNOT(2,3) each have one predecessor in that block, and it grows to 3 and then 4 qubits.
    // CNOT(3,4) would make 5, and its layer holds no earlier gate, so it starts block {4,3}.
    const std::vector<Case> cases = {
        {"X on qubit 2", {X(2)}, {{2}}},
        {"CNOT chain of three qubits", {CNOT(0, 1), CNOT(1, 2)}, {{0, 1, 2}}},
        {"CNOT chain of five qubits", {CNOT(0, 1), CNOT(1, 2), CNOT(2, 3), CNOT(3, 4)}, {{0, 1, 2, 3}, {3, 4}}},
        {"two X in one layer", {X(0), X(1)}, {{0, 1}}},
        {"controlled gate, control above", {RY(1, 0.3).control(4), H(4)}, {{1, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProg program;
        for (const QGate& gate : c.gates) program << gate;
        const QProg fused = program.collect_nq_blocks(4);
        const std::vector<QGate> gates = fused_gates(fused);
        std::vector<Qubits> qubits;
        for (const QGate& gate : gates) qubits.push_back(gate.target_qubits());
        EXPECT_EQ(qubits, c.expected_qubits);
        for (const QGate& gate : gates) {
            // The gates here are unitary, so a one-qubit block must come out as U4 and a wider one
            // as ORACLE.
            EXPECT_EQ(gate.gate_type(), gate.target_qubits().size() == 1 ? GateType::U4 : GateType::ORACLE);
        }
        EXPECT_LT(max_difference(operator_of(fused, 5), operator_of(program, 5)), 1e-12);
    }

    // The one-qubit block's angles describe X itself, global phase included.
    QProg program;
    program << X(2);
    const QGate gate = fused_gates(program.collect_nq_blocks(4)).front();
    // Rebuilding a U4 from the four stored parameters alone must give X's matrix with its phase,
    // not just X up to a phase.
    EXPECT_LT(max_difference(U4(2, gate.parameters()[0], gate.parameters()[1], gate.parameters()[2],
                                gate.parameters()[3])
                                 .matrix(true),
                             x),
              1e-12);
}

TEST(BlockFusion, EmptyProgramsBarriersAndMeasurements) {
    EXPECT_TRUE(QProg().collect_nq_blocks(4).nodes().empty());

    QProg only_measures;
    // The Kraus operation leaves no node in the result; only the measurement on qubit 3 remains.
    only_measures << QMeasure(3, CBit{0, 1}) << KrausOperation({0}, {});
    const QProg measured = only_measures.collect_nq_blocks(4);
    ASSERT_EQ(measured.nodes().size(), 1u);
    EXPECT_EQ(std::get<QMeasure>(measured.nodes()[0]).qubit(), 3u);

    // Non-gates vanish, whatever their width; measurements come after every block.
    QProg program;
    // The five-qubit barrier would be refused by grouping_qubits, but non-gates are skipped before
    // grouping. H(0) and CNOT(0,1) share qubit 0 and fuse into one block. The two measurements
    // follow it in their original order.
    program << H(0) << QMeasure(0, CBit{0, 0}) << QGate(GateType::BARRIER, {0, 1, 2, 3, 4}, {})
            << QGate(GateType::ECHO, {1}, {}) << QGate(GateType::IDLE, {2}, {5.0}) << CNOT(0, 1)
            << QMeasure(1, CBit{0, 1});
    const QProg fused = program.collect_nq_blocks(4);
    ASSERT_EQ(fused.nodes().size(), 3u);
    EXPECT_EQ(std::get<QGate>(fused.nodes()[0]).target_qubits(), (Qubits{0, 1}));
    EXPECT_EQ(std::get<QMeasure>(fused.nodes()[1]).qubit(), 0u);
    EXPECT_EQ(std::get<QMeasure>(fused.nodes()[2]).qubit(), 1u);
    EXPECT_NE(fused.name(), program.name());
    EXPECT_LT(max_difference(operator_of(fused, 2), operator_of(program, 2)), 1e-12);
}

// Projectors are not unitary: blocks holding them keep their exact matrices, on one qubit
// as on several, and fusion does not refuse them.
TEST(BlockFusion, ProjectorsKeepTheirExactOperator) {
    // Each product is non-unitary, so _block_to_gate takes its construct_oracle_gate path. The
    // isUnitary check below confirms every case reaches it.
    const std::vector<std::vector<QGate>> programs = {
        {QGate(GateType::P0, {1}, {})},
        {H(0), QGate(GateType::P1, {0}, {}), T(0)},
        {H(0), CNOT(0, 1), QGate(GateType::P0, {1}, {})},
        {H(0), H(1), QGate(GateType::P00, {0, 1}, {}), CNOT(1, 2)},
        {QGate(GateType::P11, {2, 0}, {}), X(1), CZ(1, 2)},
    };
    for (std::size_t i = 0; i < programs.size(); ++i) {
        SCOPED_TRACE(i);
        QProg program;
        for (const QGate& gate : programs[i]) program << gate;
        const QProg fused = program.collect_nq_blocks(4);
        const Eigen::MatrixXcd expected = operator_of(program, 3);
        EXPECT_FALSE(expected.isUnitary(1e-6));
        EXPECT_LT(max_difference(operator_of(fused, 3), expected), 1e-12);
    }
}

TEST(BlockFusion, GatesThatCannotBeFusedAreRefused) {
    // Each refused gate counts more than two qubits over targets and controls, or none at all (the
    // X with no qubits). grouping_qubits throws this text for all of them.
    const std::string wide = "QProg::collect_nq_blocks not support circuits with more than two qubits";
    const std::vector<QGate> refused = {
        QGate(GateType::TOFFOLI, {0, 1, 2}, {}),
        CNOT(0, 1).control(2),
        SWAP(3, 1).control(0),
        H(0).control({1, 2}),
        Oracle({0, 1, 2}, Eigen::MatrixXcd::Identity(8, 8)),
        QGate(GateType::X, {}, {}),
    };
    for (const QGate& gate : refused) {
        QProg program;
        program << H(0) << gate;
        EXPECT_EQ(error_text([&] { program.collect_nq_blocks(4); }), wide) << gate.name();
    }

    // A controlled sub-circuit widens its gates as well.
    QCircuit circuit;
    circuit << CNOT(0, 1);
    // Setting control 2 on the sub-circuit gives CNOT(0,1) a third qubit.
    circuit.set_control({2});
    EXPECT_EQ(error_text([&] { QProg(circuit).collect_nq_blocks(4); }), wide);

    // Kept records without a matrix fail with the gate's own error.
    for (const GateType type : {GateType::GATE_NOP, GateType::Measure}) {
        QProg program;
        program << QGate(type, {0}, {});
        EXPECT_EQ(error_text([&] { program.collect_nq_blocks(4); }),
                  "QGate::matrix() error gate identifier.");
    }
}

TEST(BlockFusion, BlocksBeyondTheSizeLimitAreRefusedBeforeAllocation) {
    Qubits qubits(14);
    for (std::size_t q = 0; q < qubits.size(); ++q) qubits[q] = q;
    // Fourteen qubits pass the qubit limit, but 16384 x 16384 is 2^28 elements, above 2^26.
    // check_dense_size throws before U is allocated. With 70 qubits, checked_dimension already
    // refuses.
    EXPECT_EQ(error_text<std::invalid_argument>([&] { _block_to_gate({H(0)}, qubits); }),
              "fused block: a 16384 x 16384 matrix exceeds the size limit of 67108864 (2^26) elements.");
    qubits.resize(70);
    for (std::size_t q = 0; q < qubits.size(); ++q) qubits[q] = q;
    EXPECT_EQ(error_text<std::invalid_argument>([&] { _block_to_gate({H(0)}, qubits); }),
              "fused block: 70 qubits exceed the size limit of 26 qubits.");

    // One layer of fourteen gates would be one block for a block size of 20.
    QProg program;
    // None of the H gates has a predecessor. Each joins the block of the gate before it in the
    // layer, since the qubits are disjoint and 14 fit within 20. The single 14-qubit block then
    // hits the dense limit.
    for (std::size_t q = 0; q < 14; ++q) program << H(q);
    EXPECT_THROW(program.collect_nq_blocks(20), std::invalid_argument);
}

TEST(BlockFusion, SplitLayersPlacesEachGateAfterItsLatestNeighbour) {
    struct Case {
        std::vector<Qubits> lists;
        std::vector<std::vector<int>> layers;
    };
    // Second case, traced: {0,1} takes layer 0 and {1,2} layer 1. {3} takes layer 0 and {0} layer
    // 1, since qubit 0 is free from layer 1. {2,3} must wait for qubit 2, free from layer 2. An
    // empty qubit list joins no layer.
    const std::vector<Case> cases = {
        {{}, {}},
        {{{0, 1}, {1, 2}, {3}, {0}, {2, 3}}, {{0, 2}, {1, 3}, {4}}},
        {{{5}, {5}, {5}}, {{0}, {1}, {2}}},
        {{{0}, {}, {1}}, {{0, 2}}},
        // Qubit numbers far apart cost nothing.
        {{{std::size_t{1} << 40, 0}, {std::size_t{1} << 40}}, {{0}, {1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(_split_layers(c.lists), c.layers);
}

TEST(BlockFusion, StateStepsAndTheirErrors) {
    // Local bits follow the block's qubits in ascending order, whatever their distance.
    const Qubits block = {2, 5, 9};
    const QGate gate = ISWAP(9, 2);
    // ISWAP(9,2) acts on qubits 2 and 9, which sit at positions 0 and 2 of the block, so its local
    // bits are {0, 2}.
    const std::vector<LocalGate> local = _local_gates({gate}, block);
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(local[0].bits, (std::vector<unsigned>{0, 2}));
    // U starts uninitialised. Each column is reset to a basis vector before the gates are applied
    // to it.
    Eigen::MatrixXcd U(8, 8);
    _block_unitary_columns(U, local, 3);
    EXPECT_LT(max_difference(U, on_qubits(gate.matrix(true), {0, 2}, 3)), 1e-12);

    EXPECT_EQ(error_text([&] { _local_gates({QGate(GateType::TOFFOLI, {0, 1, 2}, {})}, {0, 1, 2}); }),
              "get_circuit_state not support circuits with more than two qubits");
    EXPECT_THROW(_local_gates({H(4)}, block), std::invalid_argument);

    // Three qubits need 8 amplitudes, not 6.
    Eigen::VectorXcd state = Eigen::VectorXcd::Zero(6);
    EXPECT_EQ(error_text([&] { get_circuit_state(state, {}, 3); }),
              "init_state.size() != std::pow(2, qubits.size())");

    // An error inside the (parallel) column loop comes out of it as itself.
    Eigen::MatrixXcd too_tall(128, 128);
    EXPECT_EQ(error_text([&] { _block_unitary_columns(too_tall, {}, 6); }),
              "init_state.size() != std::pow(2, qubits.size())");
}

TEST(BlockFusion, ConcurrentCallsAgree) {
    std::mt19937 rng(3);
    QProg program;
    for (int g = 0; g < 60; ++g) program << random_gate(6, rng);
    program.qubits();
    // The reference is computed once on this thread. Four runs on the same const program then each
    // have to reproduce it within 1e-14.
    const Eigen::MatrixXcd expected = operator_of(program.collect_nq_blocks(4), 6);
    std::vector<std::future<QProg>> runs;
    for (int t = 0; t < 4; ++t) {
        runs.push_back(std::async(std::launch::async, [&] { return program.collect_nq_blocks(4); }));
    }
    for (auto& run : runs) EXPECT_LT(max_difference(operator_of(run.get(), 6), expected), 1e-14);
}

}  // namespace
}  // namespace Zezira3
