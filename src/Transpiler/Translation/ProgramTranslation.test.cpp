// The program translation: plan chains per gate at level 0, fused one-qubit runs above
// it, measurements, and the serial and chunked runs.
#include "Transpiler/Translation/BasicTranslationPass.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/Translation/TranslationTesting.test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <stdexcept>

namespace Zezira3 {
namespace {

using test_support::equal_up_to_phase;
using test_support::gates_of;
using test_support::unitary_of;

// The pass receives the source set by reference and may add to it (a fused U4 is found there
// later), so the set is kept beside the program rather than rebuilt.
struct Translated {
    QProg program;
    std::unordered_set<GateType> sources;
};

// Gathers the source types and the highest qubit index (not the qubit count: {H(0)} gives 0), then
// runs translate_qprog with 4 threads, no chip errors and no approximation degree. With gate_count
// 0 and fewer than 20001 gates, the serial run is picked.
Translated translate(const std::vector<QGate>& gates, const std::vector<GateType>& basis, int level,
                     std::size_t gate_count = 0) {
    Translated out;
    std::size_t max_qubit = 0;
    for (const QGate& g : gates) {
        out.sources.insert(g.gate_type());
        for (const std::size_t q : g.qubits()) max_qubit = std::max(max_qubit, q);
    }
    ResolvedExecutionOptions options;
    options.threads = 4;
    BasicTranslationPass("default", 1)
        .translate_qprog(gates, out.program, out.sources, max_qubit, gate_count, level, basis, &options, ChipErrorModel{},
                         std::nullopt);
    return out;
}

// Unlike gates_of, this also lists measurement nodes (as Measure), in program order, so tests can
// see where a measurement lands among the gates.
std::vector<GateType> types_of(const QProg& program) {
    std::vector<GateType> types;
    for (const QProgNode& node : program.nodes()) {
        if (const auto* gate = std::get_if<QGate>(&node)) types.push_back(gate->gate_type());
        if (std::holds_alternative<QMeasure>(node)) types.push_back(GateType::Measure);
    }
    return types;
}

TEST(ProgramTranslation, LevelZeroTranslatesEveryGateOnItsOwn) {
    const std::vector<GateType> basis = {GateType::CNOT, GateType::U3};
    // Level 0 does no fusion, so each gate goes through its own plan chain.
    const Translated out = translate({H(0), S(0).dagger(), CNOT(0, 1)}, basis, 0);
    std::vector<GateType> full = basis;
    // The plan is built against the basis plus the non-gate types, so the chains taken from it are
    // the ones the pass is expected to use.
    full.insert(full.end(), {GateType::Measure, GateType::BARRIER, GateType::ECHO, GateType::IDLE});
    const TranslationPlan plan = EquivalenceLibrary::instance().translate({GateType::H, GateType::S}, full);
    std::vector<QGate> expected = run_translation_chain(translation_chain_of(plan, GateType::H), {H(0)});
    std::vector<QGate> s = run_translation_chain(translation_chain_of(plan, GateType::S), {S(0)});
    // S† is expected as S's chain reversed with each gate daggered, since (AB)† = B†A†.
    for (auto g = s.rbegin(); g != s.rend(); ++g) expected.push_back(g->dagger());
    expected.push_back(CNOT(0, 1));
    const std::vector<QGate> gates = gates_of(out.program);
    ASSERT_EQ(gates.size(), expected.size());
    for (std::size_t i = 0; i < gates.size(); ++i) {
        EXPECT_EQ(gates[i].gate_type(), expected[i].gate_type());
        EXPECT_EQ(gates[i].parameters(), expected[i].parameters());
        EXPECT_EQ(gates[i].is_dagger(), expected[i].is_dagger());
    }
    // Level 0 fuses nothing, so no U4 is ever made and none is added to the sources.
    EXPECT_FALSE(out.sources.contains(GateType::U4));
}

TEST(ProgramTranslation, FusedRuns) {
    const std::vector<GateType> u3_basis = {GateType::CZ, GateType::U3};
    // Runs that are the identity up to phase leave nothing.
    EXPECT_TRUE(translate({H(0), H(0)}, u3_basis, 1).program.nodes().empty());
    EXPECT_TRUE(translate({S(1), S(1).dagger()}, u3_basis, 2).program.nodes().empty());
    // T, T before a CZ: one U4 equal to S up to phase, translated when U4 is not basic.
    const Translated as_u4 = translate({T(0), T(0), CZ(0, 1)}, {GateType::CZ, GateType::U4}, 1);
    // The fused U4 is recorded in the caller's source set.
    EXPECT_TRUE(as_u4.sources.contains(GateType::U4));
    const std::vector<QGate> u4 = gates_of(as_u4.program);
    ASSERT_EQ(types_of(as_u4.program), (std::vector<GateType>{GateType::U4, GateType::CZ}));
    EXPECT_EQ(u4[0].qubits(), std::vector<std::size_t>{0});
    EXPECT_TRUE(equal_up_to_phase(u4[0].matrix(true), S(0).matrix(true), 1e-12));
    // With U3 basic instead, the same fused run goes through U4's chain and ends as one U3.
    const Translated as_u3 = translate({T(0), T(0), CZ(0, 1)}, u3_basis, 1);
    EXPECT_EQ(types_of(as_u3.program), (std::vector<GateType>{GateType::U3, GateType::CZ}));
    // A daggered basic gate comes through unchanged.
    const std::vector<QGate> dagger = gates_of(translate({CZ(1, 0).dagger()}, u3_basis, 1).program);
    ASSERT_EQ(dagger.size(), 1u);
    EXPECT_TRUE(dagger[0].is_dagger());
    EXPECT_EQ(dagger[0].qubits(), (std::vector<std::size_t>{1, 0}));
}

TEST(ProgramTranslation, MeasurementsFlushTheirQubitAndComeBackAsMeasurements) {
    // The Measure gate's single parameter, 5.0, becomes the classical bit index checked below.
    const QGate measure(GateType::Measure, {2}, {5.0});
    const Translated out = translate({H(2), H(3), measure}, {GateType::CNOT, GateType::U3}, 1);
    // The measurement on qubit 2 flushes H(2)'s run first; H(3)'s run is only flushed at the end,
    // so it comes after the measurement.
    ASSERT_EQ(types_of(out.program), (std::vector<GateType>{GateType::U3, GateType::Measure, GateType::U3}));
    const auto& nodes = out.program.nodes();
    EXPECT_EQ(std::get<QGate>(nodes[0]).qubits(), std::vector<std::size_t>{2});
    EXPECT_EQ(std::get<QMeasure>(nodes[1]).qubit(), 2u);
    EXPECT_EQ(std::get<QMeasure>(nodes[1]).cbit().index, 5u);
    EXPECT_EQ(std::get<QGate>(nodes[2]).qubits(), std::vector<std::size_t>{3});
    // A barrier flushes the runs of its qubits and stays a gate node.
    const Translated barrier = translate({H(0), QGate(GateType::BARRIER, {0, 1}, {}), H(0)}, {GateType::CNOT, GateType::U3}, 1);
    EXPECT_EQ(types_of(barrier.program), (std::vector<GateType>{GateType::U3, GateType::BARRIER, GateType::U3}));
}

// With CZ basic, an ORACLE outside the basis is synthesised and the synthesis's U4
// gates go through U4's chain, at level 0 too; an ORACLE in the basis is kept, also
// where the basis has nothing that a U4 could become.
TEST(ProgramTranslation, OraclesAreSynthesisedUnlessBasic) {
    // A fixed seed keeps the random unitaries, and so the test, reproducible.
    std::mt19937 rng(6);
    const std::vector<QGate> oracles = {Oracle({1, 0}, test_support::random_unitary(4, rng)),
                                        Oracle({0, 2}, test_support::random_unitary(4, rng)).dagger()};
    const std::vector<QGate> mixed = {oracles[0], H(1), oracles[1]};
    // The same expectations hold at level 0, where nothing is fused, and at level 1.
    for (const int level : {0, 1}) {
        const std::vector<QGate> synthesised = gates_of(translate(mixed, {GateType::CZ, GateType::U3}, level).program);
        for (const QGate& g : synthesised) {
            EXPECT_TRUE(g.gate_type() == GateType::CZ || g.gate_type() == GateType::U3) << gate_type_id(g.gate_type());
        }
        // Whole three-qubit unitaries are compared up to a global phase, since synthesis need not
        // keep the phase.
        EXPECT_TRUE(equal_up_to_phase(unitary_of(synthesised, 3), unitary_of(mixed, 3), 1e-9));

        const std::vector<QGate> kept =
            gates_of(translate(mixed, {GateType::ORACLE, GateType::CZ, GateType::U3}, level).program);
        std::vector<QGate> kept_oracles;
        std::copy_if(kept.begin(), kept.end(), std::back_inserter(kept_oracles),
                     [](const QGate& g) { return g.gate_type() == GateType::ORACLE; });
        // The kept oracles must equal the input oracles, dagger flag included, while H(1) is still
        // translated.
        EXPECT_TRUE(test_support::same_gates(kept_oracles, oracles));
        EXPECT_TRUE(equal_up_to_phase(unitary_of(kept, 3), unitary_of(mixed, 3), 1e-9));
        // This basis holds no one-qubit gate, yet the oracles still come out unchanged.
        EXPECT_TRUE(test_support::same_gates(gates_of(translate(oracles, {GateType::CZ, GateType::ORACLE}, level).program),
                                             oracles));
    }
}

TEST(ProgramTranslation, PlanFailureAppendsNothing) {
    Translated out;
    out.sources = {GateType::CNOT};
    // CNOT cannot be reached from a basis of only U3, so building the plan throws before anything
    // is appended.
    EXPECT_THROW(BasicTranslationPass("default", 1)
                     .translate_qprog({CNOT(0, 1)}, out.program, out.sources, 1, 0, 1, {GateType::U3}, nullptr,
                                      ChipErrorModel{}, std::nullopt),
                 std::runtime_error);
    EXPECT_TRUE(out.program.nodes().empty());
}

// Gates on qubits 0 to 2, chosen from five kinds by rng() % 5; a CNOT's target is the next qubit
// mod 3, so it never equals the control.
std::vector<QGate> random_program(std::size_t count, std::mt19937& rng) {
    std::uniform_real_distribution<double> angle(-3, 3);
    std::vector<QGate> gates;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t q = rng() % 3;
        switch (rng() % 5) {
            case 0: gates.push_back(RX(q, angle(rng))); break;
            case 1: gates.push_back(H(q).dagger()); break;
            case 2: gates.push_back(T(q)); break;
            case 3: gates.push_back(U3(q, angle(rng), angle(rng), angle(rng))); break;
            default: gates.push_back(CNOT(q, (q + 1) % 3)); break;
        }
    }
    return gates;
}

// Serial when the caller's count is at most 2000 and the list at most 20000 gates,
// chunked otherwise: a failing last gate shows which ran (the serial run keeps what it
// appended before, the chunked one appends nothing).
TEST(ProgramTranslation, SerialOrChunkedByTheThresholds) {
    std::mt19937 rng(8);
    const std::vector<GateType> basis = {GateType::CNOT, GateType::U3};
    const auto leaves_gates = [&](std::vector<QGate> gates, std::size_t gate_count) {
        gates.push_back(QGate(GateType::RX, {0}, {}));  // no angle: its rewrite fails
        Translated out;
        for (const QGate& g : gates) out.sources.insert(g.gate_type());
        // Level 0 with max_qubit 2 for the three qubits random_program uses.
        EXPECT_THROW(BasicTranslationPass("default", 1)
                         .translate_qprog(gates, out.program, out.sources, 2, gate_count, 0, basis, nullptr,
                                          ChipErrorModel{}, std::nullopt),
                     std::out_of_range);
        // True means the serial run had already appended gates before the failing one threw.
        return !out.program.nodes().empty();
    };
    const std::vector<QGate> few = random_program(5, rng);
    // Five gates with count 2000 sit at the serial limit; 2001 crosses it.
    EXPECT_TRUE(leaves_gates(few, 2000));
    EXPECT_FALSE(leaves_gates(few, 2001));
    // 19999 random gates plus the failing one make 20000, still serial; one more gate makes 20001
    // and switches to chunks.
    EXPECT_TRUE(leaves_gates(random_program(19999, rng), 0));
    EXPECT_FALSE(leaves_gates(random_program(20000, rng), 0));
}

// Chunked runs are cut at chunk borders, so more fused gates may come out, with the
// same unitary.
TEST(ProgramTranslation, SerialAndChunkedAreEquallyCorrect) {
    std::mt19937 rng(9);
    const std::vector<QGate> gates = random_program(400, rng);
    const std::vector<GateType> basis = {GateType::CNOT, GateType::U3};
    // The same 400 gates, run serially (count 2000) and chunked (count 2001).
    const std::vector<QGate> serial = gates_of(translate(gates, basis, 1, 2000).program);
    const std::vector<QGate> chunked = gates_of(translate(gates, basis, 1, 2001).program);
    const Eigen::MatrixXcd expected = unitary_of(gates, 3);
    EXPECT_TRUE(equal_up_to_phase(unitary_of(serial, 3), expected, 1e-9));
    EXPECT_TRUE(equal_up_to_phase(unitary_of(chunked, 3), expected, 1e-9));
    EXPECT_GE(chunked.size(), serial.size());
    // Both runs must emit only gates of the basis.
    for (const std::vector<QGate>* out : {&serial, &chunked}) {
        for (const QGate& g : *out) EXPECT_TRUE(g.gate_type() == GateType::CNOT || g.gate_type() == GateType::U3);
    }
}

}  // namespace
}  // namespace Zezira3
