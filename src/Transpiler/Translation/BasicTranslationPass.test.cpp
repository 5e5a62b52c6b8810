// The translation pass: controlled-gate normalisation and the graph translation.
#include "Transpiler/Translation/BasicTranslationPass.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/Translation/TranslationTesting.test.h"

#include <gtest/gtest.h>

#include <numbers>
#include <random>
#include <stdexcept>

namespace Zezira3 {
namespace {

using test_support::error_text;
using test_support::graph_of;
using test_support::make_gate;

constexpr double pi = std::numbers::pi;

// Builds a parameter with four threads, seed 1, the given basis and level, and an error model that
// holds nothing.
TranspilationParameter parameter_with(std::vector<GateType> basic_gates, int level = 1,
                                      std::optional<double> degree = std::nullopt) {
    ExecutionOptions options;
    options.threads = 4;
    options.seed = 1;
    return TranspilationParameter({}, "default", "default", "default", "default", "default", "default", level,
                                  std::move(basic_gates), ChipErrorModel{}, degree, options, nullptr);
}

QGate with_controls(QGate gate, std::vector<std::size_t> controls) { return gate.control(controls); }

// Each case gives the expected type, targets, controls, parameters and dagger flag after
// normalisation.
TEST(BasicTranslationPass, NormalisationOfControlledGates) {
    struct Case {
        QGate gate;
        GateType type;
        std::vector<std::size_t> targets;
        std::vector<std::size_t> controls;
        std::vector<double> params;
        bool dagger;
    };
    // Two-qubit replacements list the control first as a target; translation-only types keep the
    // control in control_qubits.
    const std::vector<Case> cases = {
        {with_controls(X(5), {3}), GateType::CNOT, {3, 5}, {}, {}, false},
        {with_controls(make_gate(GateType::Z, {1}), {0}).dagger(), GateType::CZ, {0, 1}, {}, {}, true},
        {with_controls(P(0, 0.25), {2}), GateType::CP, {2, 0}, {}, {0.25}, false},
        {with_controls(U4(4, 0.1, 0.2, 0.3, 0.4), {1}).dagger(), GateType::CU, {1, 4}, {}, {0.1, 0.2, 0.3, 0.4}, true},
        {with_controls(RY(5, 0.7), {2}), GateType::CRY, {5}, {2}, {0.7}, false},
        {with_controls(H(0), {1}).dagger(), GateType::CH, {0}, {1}, {}, true},
        {with_controls(U3(0, 1, 2, 3), {1}), GateType::CU3, {0}, {1}, {1, 2, 3}, false},
        {with_controls(RPHI(0, 1, 2), {1}), GateType::CRPHI, {0}, {1}, {1, 2}, false},
        // An ORACLE takes both qubits, ascending, as targets (its matrix is checked below).
        {with_controls(Oracle({3}, H(0).matrix(true)), {1}).dagger(), GateType::ORACLE, {1, 3}, {}, {}, true},
        // Types without a controlled kind keep their type and their control.
        {with_controls(make_gate(GateType::I, {0}), {1}), GateType::I, {0}, {1}, {}, false},
        // No controls: nothing to do.
        {SWAP(0, 1), GateType::SWAP, {0, 1}, {}, {}, false},
    };
    for (const Case& c : cases) {
        QGate gate = c.gate;
        BasicTranslationPass::normalize_controlled_gate(gate);
        EXPECT_EQ(gate.gate_type(), c.type);
        EXPECT_EQ(gate.target_qubits(), c.targets);
        EXPECT_EQ(gate.control_qubits(), c.controls);
        EXPECT_EQ(gate.parameters(), c.params);
        EXPECT_EQ(gate.is_dagger(), c.dagger);
    }
    // The controlled ORACLE's new matrix is the whole controlled operator, and the
    // dagger flag still applies to it.
    std::mt19937 rng(3);
    // A random one-qubit unitary, so the check cannot pass by a symmetry of a known gate.
    const Eigen::MatrixXcd u = test_support::random_unitary(2, rng);
    // Controls 0 and 2 lie below and above target 1, so both orders of the sorted qubits are
    // exercised.
    for (const std::size_t control : {0, 2}) {
        for (const bool dagger : {false, true}) {
            QGate gate = with_controls(Oracle({1}, u), {control});
            if (dagger) gate.apply_dagger();
            BasicTranslationPass::normalize_controlled_gate(gate);
            // When daggered, the expected target operator is the adjoint of u.
            const Eigen::MatrixXcd target = dagger ? Eigen::MatrixXcd(u.adjoint()) : u;
            // Compared including phase on three qubits, so a wrong global phase or qubit order
            // fails.
            EXPECT_TRUE(test_support::equal_including_phase(test_support::unitary_of({gate}, 3),
                                                            test_support::controlled_on_qubits(target, {control}, {1}, 3),
                                                            1e-14))
                << control << dagger;
        }
    }
    const std::string arity =
        "BasicTranslationPass: controlled gate has unsupported arity. supported arity is 1 or 2.";
    // Each gate fails normalisation. Two controls give three qubits, a controlled SWAP gives
    // three, and an X1 with no target under one control gives one.
    for (QGate gate : {with_controls(X(2), {0, 1}), with_controls(SWAP(0, 1), {2}), with_controls(QGate(GateType::X1, {}, {}), {0})}) {
        EXPECT_EQ(error_text<std::runtime_error>([&] { BasicTranslationPass::normalize_controlled_gate(gate); }), arity);
    }
}

TEST(BasicTranslationPass, CircuitFormIsDeprecated) {
    BasicTranslationPass pass("default", 1);
    EXPECT_EQ(error_text<std::runtime_error>([&] { pass.operate(QCircuit(), parameter_with({GateType::CNOT, GateType::U3})); }),
              "DAGQCircuit BasicTranslationPass::operate() has been deprecated");
}

// Compares type, qubits, parameters and dagger flag in order. Matrices are not compared, so a
// controlled ORACLE is checked separately.
void expect_same_gates(const std::vector<QGate>& actual, const std::vector<QGate>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].gate_type(), expected[i].gate_type()) << i;
        EXPECT_EQ(actual[i].target_qubits(), expected[i].target_qubits()) << i;
        EXPECT_EQ(actual[i].control_qubits(), expected[i].control_qubits()) << i;
        EXPECT_EQ(actual[i].parameters(), expected[i].parameters()) << i;
        EXPECT_EQ(actual[i].is_dagger(), expected[i].is_dagger()) << i;
    }
}

TEST(BasicTranslationPass, EmptyBasisLeavesTheGraphAlone) {
    const std::vector<QGate> gates = {with_controls(H(0), {1}), make_gate(GateType::RXX, {0, 1}, {0.3}), H(2)};
    DAGQCircuit dag = graph_of(gates);
    // An unchanged next_id shows that no vertex was created, not only that the gates match.
    const std::uint64_t next_id = dag.next_id;
    BasicTranslationPass("default", 1).operate(dag, parameter_with({}));
    expect_same_gates(dag.gates(), gates);
    EXPECT_EQ(dag.next_id, next_id);
}

// The expected output of one gate: its chain from the plan, reversed with the flags
// inverted when the gate is daggered.
std::vector<QGate> expected_translation(QGate gate, const std::vector<GateType>& basis) {
    // Normalised first, as operate does, so a controlled S is looked up as its translation-only
    // type.
    BasicTranslationPass::normalize_controlled_gate(gate);
    std::vector<GateType> full = basis;
    full.insert(full.end(), {GateType::Measure, GateType::BARRIER});
    // The plan is built for this one type alone. The test relies on a type's chain being the same
    // whatever other types share the plan.
    const TranslationPlan plan = EquivalenceLibrary::instance().translate({gate.gate_type()}, full);
    const TranslationChain& chain = translation_chain_of(plan, gate.gate_type());
    if (chain.empty()) return {gate};
    // Starts from the gate itself, not the oracle hook, so this helper only fits gates that the
    // hook passes through unchanged.
    std::vector<QGate> out = run_translation_chain(chain, {gate});
    if (gate.is_dagger()) {
        for (QGate& g : out) g.apply_dagger();
        std::reverse(out.begin(), out.end());
    }
    return out;
}

TEST(BasicTranslationPass, GraphGatesAreTranslatedInOrder) {
    // A measurement of qubit 1 whose parameter 2.0 names the classical bit. It and the barrier
    // must pass through unchanged.
    const QGate measure(GateType::Measure, {1}, {2.0});
    const QGate barrier(GateType::BARRIER, {0, 1}, {});
    const std::vector<QGate> gates = {H(0), CNOT(0, 1), U3(1, 0.1, 0.2, 0.3).dagger(), barrier,
                                      with_controls(S(1), {0}).dagger(), make_gate(GateType::RXX, {1, 0}, {0.4}), measure};
    DAGQCircuit dag = graph_of(gates);
    // The basis CNOT and U3 forces H, the controlled S and RXX through chains, while CNOT and U3
    // already lie in it.
    BasicTranslationPass("default", 1).operate(dag, parameter_with({GateType::CNOT, GateType::U3}));
    std::vector<QGate> expected;
    for (const QGate& g : gates) {
        for (QGate& out : expected_translation(g, {GateType::CNOT, GateType::U3})) expected.push_back(out);
    }
    const std::vector<QGate> translated = dag.gates();
    expect_same_gates(translated, expected);
    // Basis gates, the measurement and the barrier come through unchanged, daggered U3 included.
    EXPECT_EQ(std::count_if(translated.begin(), translated.end(),
                            [](const QGate& g) { return g.gate_type() == GateType::U3 && g.is_dagger(); }),
              std::count_if(expected.begin(), expected.end(),
                            [](const QGate& g) { return g.gate_type() == GateType::U3 && g.is_dagger(); }));
    for (const QGate& g : translated) {
        EXPECT_TRUE(g.gate_type() == GateType::CNOT || g.gate_type() == GateType::U3 || g.gate_type() == GateType::Measure ||
                    g.gate_type() == GateType::BARRIER);
    }
    std::vector<QGate> unitary_part;
    for (const QGate& g : gates) {
        // Measurement and barrier are dropped before unitaries are compared, as they have none.
        if (!is_non_gate(g.gate_type())) unitary_part.push_back(g);
    }
    std::vector<QGate> translated_part;
    for (const QGate& g : translated) {
        if (!is_non_gate(g.gate_type())) translated_part.push_back(g);
    }
    EXPECT_TRUE(test_support::equal_up_to_phase(test_support::unitary_of(translated_part, 2),
                                                test_support::unitary_of(unitary_part, 2), 1e-10));
    // Rebuilding restarts the ids, so next_id equals the number of new vertices.
    EXPECT_EQ(dag.next_id, translated.size());
}

TEST(BasicTranslationPass, DaggeredChainIsReversedWithFlagsInverted) {
    DAGQCircuit dag = graph_of({H(0).dagger()});
    // Undaggered, H becomes RZ, X1, RZ. Daggered, the three come back reversed and each daggered,
    // with X1 still in the middle.
    BasicTranslationPass("default", 1).operate(dag, parameter_with({GateType::RZ, GateType::X1}));
    const std::vector<QGate> out = dag.gates();
    ASSERT_EQ(out.size(), 3u);
    for (const QGate& g : out) EXPECT_TRUE(g.is_dagger());
    EXPECT_EQ(out[1].gate_type(), GateType::X1);
}

TEST(BasicTranslationPass, PlanFailureLeavesTheGraphUntouched) {
    const std::vector<QGate> gates = {H(0), CNOT(0, 1)};
    DAGQCircuit dag = graph_of(gates);
    // The basis U3 cannot reach CNOT. The size 3 in the message counts U3 plus the appended
    // Measure and BARRIER.
    EXPECT_EQ(error_text<std::runtime_error>([&] { BasicTranslationPass("default", 1).operate(dag, parameter_with({GateType::U3})); }),
              "EquivalenceLibrary: cannot convert source gate to target basic gates. source_gate=CNOT, "
              "target_gates_size=3.");
    // The plan fails before the graph is cleared, so the original gates remain.
    expect_same_gates(dag.gates(), gates);
}

// Serial up to 2000 gates, ten chunks beyond: the same output, and a failing rewrite
// shows which way ran (serial keeps what came before, chunked keeps nothing).
TEST(BasicTranslationPass, SerialAndChunkedTranslationsAgree) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> angle(-3, 3);
    std::vector<QGate> gates;
    // 2001 random gates over three qubits: rotations, daggered H, CZ, and RZ under a control
    // (normalised to the translation-only controlled RZ).
    for (std::size_t i = 0; i < 2001; ++i) {
        const std::size_t q = rng() % 3;
        switch (rng() % 4) {
            case 0: gates.push_back(RX(q, angle(rng))); break;
            case 1: gates.push_back(H(q).dagger()); break;
            case 2: gates.push_back(CZ(q, (q + 1) % 3)); break;
            default: gates.push_back(with_controls(RZ(q, angle(rng)), {(q + 2) % 3})); break;
        }
    }
    // 2000 gates take the serial path and 2001 the chunked one; both must match the per-gate
    // expectation exactly.
    for (const std::size_t n : {std::size_t{2000}, std::size_t{2001}}) {
        const std::vector<QGate> input(gates.begin(), gates.begin() + static_cast<std::ptrdiff_t>(n));
        DAGQCircuit dag = graph_of(input);
        BasicTranslationPass("default", 1).operate(dag, parameter_with({GateType::CNOT, GateType::U3}));
        std::vector<QGate> expected;
        for (const QGate& g : input) {
            for (QGate& out : expected_translation(g, {GateType::CNOT, GateType::U3})) expected.push_back(out);
        }
        expect_same_gates(dag.gates(), expected);
    }
    // An RX without its angle fails inside its rewrite, as the last gate.
    for (const auto& [n, left] : {std::pair<std::size_t, bool>{2000, true}, {2001, false}}) {
        std::vector<QGate> input(gates.begin(), gates.begin() + static_cast<std::ptrdiff_t>(n - 1));
        // An RX with no parameter passes normalisation and the plan, then fails inside its chain.
        input.push_back(QGate(GateType::RX, {0}, {}));
        DAGQCircuit dag = graph_of(input);
        EXPECT_THROW(BasicTranslationPass("default", 1).operate(dag, parameter_with({GateType::CNOT, GateType::U3})), std::out_of_range);
        // The serial run keeps the 1999 gates already appended; the chunked run appends nothing,
        // so the graph is left empty.
        EXPECT_EQ(dag.vertices.empty(), !left) << n;
    }
}

std::size_t count_of(const std::vector<QGate>& gates, GateType type) {
    return std::count_if(gates.begin(), gates.end(), [&](const QGate& g) { return g.gate_type() == type; });
}

// With CZ basic, an ORACLE with a chain is synthesised by the oracle hook: with the
// parameter's approximation degree from level 1 on, exactly (degree 1.0) below.
TEST(BasicTranslationPass, OracleHookTakesTheDegreeFromLevelOne) {
    std::mt19937 rng(4);
    const Eigen::MatrixXcd m = test_support::random_unitary(4, rng);
    // A daggered two-qubit ORACLE on qubits {2, 0} with a random matrix, so its synthesis needs
    // real CZ gates.
    const std::vector<QGate> gates = {Oracle({2, 0}, m).dagger()};
    for (const int level : {0, 1}) {
        DAGQCircuit dag = graph_of(gates);
        // The degree is 0.0 in both runs. Level 0 overrides it with exact synthesis, while level 1
        // passes 0.0 through.
        BasicTranslationPass("default", 1).operate(dag, parameter_with({GateType::CZ, GateType::U4}, level, 0.0));
        const std::vector<QGate> out = dag.gates();
        // Exact synthesis of a random two-qubit unitary gives three CZ here; with degree 0.0 none
        // remain.
        EXPECT_EQ(count_of(out, GateType::CZ), level == 0 ? 3u : 0u);
        // Whatever the level, only CZ and U4 come out.
        EXPECT_EQ(count_of(out, GateType::CZ) + count_of(out, GateType::U4), out.size());
        if (level == 0) {
            // The unitary is checked only at level 0, as degree 0.0 allows an approximate result.
            EXPECT_TRUE(test_support::equal_up_to_phase(test_support::unitary_of(out, 3), test_support::unitary_of(gates, 3), 1e-9));
        }
    }
    // An ORACLE in the basis stays as it is in the graph.
    DAGQCircuit kept = graph_of(gates);
    // With ORACLE basic it has no chain, so even with CZ basic the hook is never reached.
    BasicTranslationPass("default", 1).operate(kept, parameter_with({GateType::ORACLE, GateType::CZ, GateType::U3}));
    expect_same_gates(kept.gates(), gates);
}

// A one-qubit ORACLE, or one under a control, is translated as the unitary it is, with
// CZ basic or not; the oracle rule's own refusal of these shapes is never met.
TEST(BasicTranslationPass, OraclesOnOneTargetAreTheirUnitary) {
    std::mt19937 rng(5);
    const Eigen::MatrixXcd u = test_support::random_unitary(2, rng);
    // Covers a daggered one-qubit ORACLE, and an ORACLE on qubit 0 under control 1, which
    // normalisation turns into a two-qubit ORACLE.
    const std::vector<QGate> gates = {Oracle({1}, u).dagger(), CNOT(0, 1),
                                      with_controls(Oracle({0}, u), {1}).dagger()};
    // One basis without CZ and two with it, one of them lacking U4, so the one-qubit U4 must
    // itself be translated.
    for (const std::vector<GateType>& basis : {std::vector<GateType>{GateType::CNOT, GateType::U3},
                                               {GateType::CZ, GateType::U4}, {GateType::CZ, GateType::RZ, GateType::X1}}) {
        DAGQCircuit dag = graph_of(gates);
        // Level 0 makes any CZ synthesis exact, so the unitaries can be compared tightly.
        BasicTranslationPass("default", 1).operate(dag, parameter_with(basis, 0));
        const std::vector<QGate> out = dag.gates();
        for (const QGate& g : out) {
            // Every output gate must be in the basis, checked by name on failure.
            EXPECT_NE(std::find(basis.begin(), basis.end(), g.gate_type()), basis.end()) << g.name();
        }
        EXPECT_TRUE(test_support::equal_up_to_phase(test_support::unitary_of(out, 2), test_support::unitary_of(gates, 2), 1e-9));
    }
}

}  // namespace
}  // namespace Zezira3
