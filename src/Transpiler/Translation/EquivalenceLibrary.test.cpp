// The translation search over the default rules: the plans it chooses, that they reach
// the basis with the source's unitary, and its failures.
#include "Transpiler/Translation/EquivalenceLibrary.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/Translation/ControlledRules.h"
#include "Transpiler/Translation/OneQubitRules.h"
#include "Transpiler/Translation/SourceGates.test.h"
#include "Transpiler/Translation/TwoQubitRules.h"

#include <gtest/gtest.h>

#include <numbers>
#include <random>
#include <stdexcept>

namespace Zezira3 {
namespace {

using enum GateType;
using test_support::error_text;

// Returns the singleton through a const reference, so these tests can reach only its const members
// and the static ranking.
const EquivalenceLibrary& library() { return EquivalenceLibrary::instance(); }

// Takes the bare steps out of the plan's step functions so they can be compared. A source with no
// entry in the plan gives an empty vector, because translation_chain_of returns an empty chain for
// it.
std::vector<TranslationStep> chain_steps(const TranslationPlan& plan, GateType source) {
    std::vector<TranslationStep> out;
    for (const TranslationStepFunction& f : translation_chain_of(plan, source)) out.push_back(f.step);
    return out;
}

// Two steps match only when both the gate type and the rewrite function pointer are equal. On a
// mismatch the message lists the type ids of the actual steps, so a failure shows the chain the
// search really chose.
testing::AssertionResult same_steps(const std::vector<TranslationStep>& actual,
                                    const std::vector<TranslationStep>& expected) {
    bool same = actual.size() == expected.size();
    // The loop stops at the first step that differs, because `same` is part of its condition.
    for (std::size_t i = 0; same && i < actual.size(); ++i) {
        same = actual[i].gate_type == expected[i].gate_type && actual[i].rewrite == expected[i].rewrite;
    }
    if (same) return testing::AssertionSuccess();
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << "steps (type id):";
    for (const TranslationStep& s : actual) failure << " " << gate_type_id(s.gate_type);
    return failure;
}

// The chains of the known plans; rule numbers of the default table in the comments.
const std::vector<TranslationStep> h_chain = {{H, translate_h_to_rz_x1},        // 4
                                              {RZ, translate_rz_to_u1},         // 19
                                              {U1, translate_u1_to_u3},         // 24
                                              {X1, translate_x1_to_rx},         // 33
                                              {RX, translate_rx_to_u3}};        // 30

TEST(EquivalenceLibrary, KnownPlans) {
    // U3 is already in the basis, so nothing needs translating and the plan has no entry at all.
    EXPECT_TRUE(library().translate({U3}, {U3}).empty());
    // H needs five steps to reach {U3}. The H rule emits RZ and X1, and each of those is then
    // followed down to U3 in the order the search visits them.
    EXPECT_TRUE(same_steps(chain_steps(library().translate({H}, {U3}), H), h_chain));

    // CZ is rewritten into CNOT and H. CNOT is already in the basis, so the rest of the chain is
    // H's chain from above, in the same order.
    std::vector<TranslationStep> cz_chain = {{CZ, translate_cz_to_cnot_h}};  // 45
    cz_chain.insert(cz_chain.end(), h_chain.begin(), h_chain.end());
    EXPECT_TRUE(same_steps(chain_steps(library().translate({CZ}, {CNOT, U3}), CZ), cz_chain));

    // With MS in the basis, the highest-ranked CZ rule lands directly on MS and U3, so the chain
    // is a single step.
    EXPECT_TRUE(same_steps(chain_steps(library().translate({CZ}, {MS, U3}), CZ),
                           {{CZ, translate_cz_to_ms_u3}}));  // 58

    // CH: the search reaches RZ and U1 twice (below H and below P); the plan keeps the
    // later pair.
    const std::set<GateType> basis = {CNOT, U3};
    // Calls the raw search here rather than translate, so the duplicate steps can be seen before
    // translate removes them.
    InProgressMarks marks;
    std::vector<TranslationStep> raw;
    ASSERT_TRUE(library()._search({CH}, basis, marks, raw));
    EXPECT_TRUE(same_steps(raw, {{CH, translate_ch_to_cnot_h_p}, {H, translate_h_to_rz_x1}, {RZ, translate_rz_to_u1},
                                 {U1, translate_u1_to_u3}, {X1, translate_x1_to_rx}, {RX, translate_rx_to_u3},
                                 {P, translate_p_to_rz}, {RZ, translate_rz_to_u1}, {U1, translate_u1_to_u3}}));
    // Every entry in the in-progress marks is false once the search has returned, so each mark set
    // on the way down was cleared on the way back.
    for (const auto& [set, flag] : marks) EXPECT_FALSE(flag);
    // The plan is the raw list above with the earlier copy of each repeated type removed.
    // CH,H,RZ,U1,X1,RX,P,RZ,U1 becomes CH,H,X1,RX,P,RZ,U1, so RZ and U1 now run after P, once the
    // P rewrite has produced its RZ.
    EXPECT_TRUE(same_steps(chain_steps(library().translate({CH}, {CNOT, U3}), CH),
                           {{CH, translate_ch_to_cnot_h_p}, {H, translate_h_to_rz_x1}, {X1, translate_x1_to_rx},
                            {RX, translate_rx_to_u3}, {P, translate_p_to_rz}, {RZ, translate_rz_to_u1},
                            {U1, translate_u1_to_u3}}));
}

TEST(EquivalenceLibrary, RankingPutsEntanglersFirstAndKeepsTableOrderOnTies) {
    // In {MS, U3} every basis target scores 1, because only CNOT, CP and CZ score 100. The MS+U3
    // rule therefore scores 2, the MS+RPHI rule scores 1, and the CNOT+H rule scores 0.
    const RankedRules ranked = EquivalenceLibrary::_rank_rules(library().rules().at(CZ), {MS, U3});
    std::vector<std::pair<std::uint64_t, GateRewrite>> order;
    for (const auto& [score, rule] : ranked) order.emplace_back(score, rule.rewrite);
    EXPECT_EQ(order, (std::vector<std::pair<std::uint64_t, GateRewrite>>{
                         {2, translate_cz_to_ms_u3}, {1, translate_cz_to_ms_rphi}, {0, translate_cz_to_cnot_h}}));
    // With CNOT and H both in the basis, the CNOT+H rule scores 100 + 1 = 101 and moves to the
    // front.
    const RankedRules cnot_first = EquivalenceLibrary::_rank_rules(library().rules().at(CZ), {CNOT, U3, H});
    EXPECT_EQ(cnot_first.begin()->first, 101u);
    EXPECT_EQ(cnot_first.begin()->second.rewrite, translate_cz_to_cnot_h);
    // The three H rules tie on score here, so the multimap keeps them in their registration order.
    const RankedRules ties = EquivalenceLibrary::_rank_rules(library().rules().at(H), {U3});
    std::vector<GateRewrite> tie_order;
    for (const auto& [score, rule] : ties) tie_order.push_back(rule.rewrite);
    EXPECT_EQ(tie_order, (std::vector<GateRewrite>{translate_h_to_rz_x1, translate_h_to_u2, translate_h_to_rx_ry}));
}

TEST(EquivalenceLibrary, FailuresNameTheTypeAndTheirOwnCount) {
    // error_text gives the message of the std::runtime_error that translate throws; an empty text
    // means nothing was thrown.
    const auto message = [](std::unordered_set<GateType> sources, std::vector<GateType> basis) {
        return error_text<std::runtime_error>([&] { library().translate(sources, basis); });
    };
    // CNOT has rules, but none of them reaches {U3}, so the failure is the "cannot convert source"
    // kind.
    EXPECT_EQ(message({CNOT}, {U3}),
              "EquivalenceLibrary: cannot convert source gate to target basic gates. source_gate=CNOT, "
              "target_gates_size=1.");
    // P00 has no rule at all, so the search itself fails with the "gate cannot be converted" kind.
    EXPECT_EQ(message({P00}, {U3}),
              "EquivalenceLibrary: gate cannot be converted to target basic gates. gate=P00, target_gates_size=1.");
    // The search counts distinct basis types, translate counts the list.
    EXPECT_EQ(message({P00}, {U3, U3}),
              "EquivalenceLibrary: gate cannot be converted to target basic gates. gate=P00, target_gates_size=1.");
    // Here translate reports basis.size(), so the duplicated U3 counts twice and the size is 2.
    EXPECT_EQ(message({CNOT}, {U3, U3}),
              "EquivalenceLibrary: cannot convert source gate to target basic gates. source_gate=CNOT, "
              "target_gates_size=2.");
    // The translation-only types are refused by their own names, not by the name table's
    // lookup error; an id without any name by its number.
    const std::vector<std::pair<GateType, std::string>> controlled = {
        {CY, "CY"},   {CX1, "CX1"}, {CY1, "CY1"}, {CZ1, "CZ1"},     {CH, "CH"},   {CT, "CT"},   {CS, "CS"},
        {CRX, "CRX"}, {CRY, "CRY"}, {CRZ, "CRZ"}, {CRPHI, "CRPHI"}, {CU1, "CU1"}, {CU2, "CU2"}, {CU3, "CU3"}};
    // Each controlled translation-only type fails against {U3}, and its message names it through
    // translation_type_name.
    for (const auto& [type, name] : controlled) {
        EXPECT_EQ(message({type}, {U3}),
                  "EquivalenceLibrary: cannot convert source gate to target basic gates. source_gate=" + name +
                      ", target_gates_size=1.");
    }
    // The number 47 is a type id with no name, so the message shows the number itself.
    EXPECT_EQ(message({static_cast<GateType>(47)}, {U3}),
              "EquivalenceLibrary: gate cannot be converted to target basic gates. gate=47, target_gates_size=1.");
}

// Whether a type reaches a basis is whether translate finds a chain for it.
TEST(EquivalenceLibrary, ReachesAgreesWithTranslate) {
    // A mix of bases that some types reach and others do not, so both the true and the false
    // answers of reaches get compared.
    const std::vector<std::vector<GateType>> bases = {{U3}, {CZ, U4}, {CZ, RZ, X1}, {CNOT, H}, {CZ, ORACLE}, {CNOT},
                                                      {MS, RPHI}, {RX, RZ}};
    for (const std::vector<GateType>& basis : bases) {
        for (const GateType type : {U4, ORACLE, CNOT, H, SWAP}) {
            // A type counts as translated when translate threw nothing for it.
            const bool translated = error_text<std::runtime_error>([&] { library().translate({type}, basis); }).empty();
            EXPECT_EQ(library().reaches(type, basis), translated) << gate_type_id(type);
        }
    }
    // Two fixed answers, so that agreement cannot come from both functions being wrong in the same
    // way.
    EXPECT_TRUE(library().reaches(U4, {CZ, RZ, X1}));
    EXPECT_FALSE(library().reaches(U4, {CZ, ORACLE}));
}

TEST(EquivalenceLibrary, StepRewritesOnlyItsType) {
    // The H on qubit 0 expands in place into RZ, X1, RZ, and the CNOT after it is copied through
    // unchanged.
    const std::vector<QGate> out = apply_translation_step({H, translate_h_to_rz_x1}, {Zezira3::H(0), Zezira3::CNOT(0, 1)});
    ASSERT_EQ(out.size(), 4u);
    const std::vector<GateType> types = {out[0].gate_type(), out[1].gate_type(), out[2].gate_type(), out[3].gate_type()};
    EXPECT_EQ(types, (std::vector<GateType>{RZ, X1, RZ, CNOT}));
    // Both RZ gates carry the angle pi/2.
    EXPECT_DOUBLE_EQ(out[0].parameters()[0], std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(out[2].parameters()[0], std::numbers::pi / 2);
    EXPECT_EQ(out[3].qubits(), (std::vector<std::size_t>{0, 1}));
}

// The chain run gate by gate gives what the step functions give one after the other
// over the whole list, order included.
TEST(EquivalenceLibrary, ChainRunEqualsTheStepsInTurn) {
    // A fixed seed, so the random gates are the same on every run.
    std::mt19937 rng(77);
    const std::vector<GateType> types = {H, CH, CZ, RXX, SWAP, MS, U2, Y, CU3};
    for (const std::vector<GateType>& basis : std::vector<std::vector<GateType>>{{CNOT, U3}, {CZ, RZ, X1}, {MS, U3}}) {
        // One plan covers every listed type. translate throws if any of them fails to reach the
        // basis, which would fail the test at this line.
        const TranslationPlan plan = library().translate({types.begin(), types.end()}, basis);
        for (const GateType type : types) {
            std::vector<QGate> gates;
            for (int i = 0; i < 4; ++i) {
                const std::vector<std::size_t> q = test_support::random_qubits(2, 3, rng);
                // Each gate is built on a random pair of the 3 qubits with random angles; only the
                // gate meant for translation (`fed`) is used here.
                gates.push_back(test_support::make_source_gate(type, test_support::random_angles(rng), q[0], q[1]).fed);
            }
            std::vector<QGate> stepped = gates;
            // The reference result: each step function applied in turn to the whole list.
            for (const TranslationStepFunction& step : translation_chain_of(plan, type)) stepped = step(stepped);
            const std::vector<QGate> chained = run_translation_chain(translation_chain_of(plan, type), gates);
            ASSERT_EQ(chained.size(), stepped.size());
            for (std::size_t i = 0; i < chained.size(); ++i) {
                EXPECT_EQ(chained[i].gate_type(), stepped[i].gate_type());
                EXPECT_EQ(chained[i].qubits(), stepped[i].qubits());
                // Parameters are compared exactly, not within a tolerance, because both paths must
                // perform the same arithmetic.
                EXPECT_EQ(chained[i].parameters(), stepped[i].parameters());
            }
        }
    }
}

// For a table of (sources, basis): every chain leaves only basis types, and a random
// circuit of the sources keeps its unitary up to phase.
TEST(EquivalenceLibrary, PlansReachTheBasisWithTheSameUnitary) {
    // Every one-qubit, two-qubit and controlled source type that the default rules cover.
    const std::vector<GateType> one_qubit = {I, X, Y, Z, X1, Y1, Z1, H, T, S, P, RX, RY, RZ, RPHI, U1, U2, U3, U4};
    const std::vector<GateType> two_qubit = {CNOT, CZ, CP, CU, MS, RXX, RYY, RZZ, RZX, ISWAP, SQISWAP, SWAP};
    const std::vector<GateType> controlled = {CY, CX1, CY1, CZ1, CH, CT, CS, CRX, CRY, CRZ, CRPHI, CU1, CU2, CU3};
    std::vector<GateType> all = one_qubit;
    all.insert(all.end(), two_qubit.begin(), two_qubit.end());
    all.insert(all.end(), controlled.begin(), controlled.end());
    const std::vector<std::vector<GateType>> bases = {
        {CNOT, U3}, {CZ, RZ, X1}, {MS, U3}, {CZ, U3}, {CNOT, RX, RZ}, {CP, U3}, {ISWAP, U3, CNOT}, {CZ, RPHI, RZ}};
    std::mt19937 rng(2024);
    for (const std::vector<GateType>& basis : bases) {
        SCOPED_TRACE(testing::Message() << "basis starting with " << gate_type_id(basis[0]) << ", size " << basis.size());
        // translate throws if any of the types fails to reach this basis, so every type must reach
        // every listed basis.
        const TranslationPlan plan = library().translate({all.begin(), all.end()}, basis);
        std::vector<QGate> fed;
        std::vector<QGate> reference;
        // Two rounds put each type into the circuit twice, on random pairs of 3 qubits.
        for (int round = 0; round < 2; ++round) {
            for (const GateType type : all) {
                const std::vector<std::size_t> q = test_support::random_qubits(2, 3, rng);
                const test_support::SourceGate g =
                    test_support::make_source_gate(type, test_support::random_angles(rng), q[0], q[1]);
                fed.push_back(g.fed);
                reference.push_back(g.reference);
            }
        }
        std::vector<QGate> translated;
        for (const QGate& g : fed) {
            // Each gate runs through the chain of its own type. A type already in the basis has an
            // empty chain, so its gate passes through unchanged.
            for (QGate& out : run_translation_chain(translation_chain_of(plan, g.gate_type()), {g})) {
                EXPECT_NE(std::find(basis.begin(), basis.end(), out.gate_type()), basis.end())
                    << "type id " << gate_type_id(out.gate_type()) << " from " << gate_type_id(g.gate_type());
                translated.push_back(std::move(out));
            }
        }
        // The 8x8 unitaries of the translated gates and the reference gates must agree up to a
        // global phase, within a tolerance of 1e-9.
        EXPECT_TRUE(test_support::equal_up_to_phase(test_support::unitary_of(translated, 3),
                                                    test_support::unitary_of(reference, 3), 1e-9));
    }
}

}  // namespace
}  // namespace Zezira3
