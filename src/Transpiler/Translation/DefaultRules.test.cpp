// Every default rule against the unitary of its source gate, and the exact outputs the
// rewrites are known for.
#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/Translation/ControlledRules.h"
#include "Transpiler/Translation/EquivalenceLibrary.h"
#include "Transpiler/Translation/OneQubitRules.h"
#include "Transpiler/Translation/SourceGates.test.h"
#include "Transpiler/Translation/TwoQubitRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numbers>
#include <optional>
#include <vector>

namespace Zezira3 {
namespace {

using test_support::equal_up_to_phase;
using test_support::unitary_of;

constexpr double pi = std::numbers::pi;

// Angles that hit every branch of the reduced rewrites, and points just inside or just
// outside each 1e-6 shortcut window.
const std::vector<double> plain_angles = {0, pi / 2, -pi / 2, pi, 3 * pi / 2, 2 * pi - 1e-9, 4 * pi, 1.0, 2.0, -2.7};
// In the unitary test these are appended after plain_angles, so an index at or past
// plain_angles.size() marks a window angle and gets the looser tolerance.
const std::vector<double> window_angles = {5e-7, -5e-7, pi / 2 + 5e-7, pi / 2 - 5e-7, pi + 5e-7,
                                           3 * pi / 2 - 5e-7, pi / 2 + 2e-6};

struct Source {
    QGate gate;                // as the rewrite receives it
    Eigen::MatrixXcd unitary;  // over qubits 0 .. width-1
    std::size_t width;
};

// The fed gate is what the rewrite receives and the reference gate supplies the expected unitary;
// width is the fed gate's qubits_num().
Source make_source(GateType type, const std::vector<double>& params, std::size_t a, std::size_t b) {
    const test_support::SourceGate source = test_support::make_source_gate(type, params, a, b);
    const std::size_t width = source.fed.qubits_num();
    return {source.fed, unitary_of({source.reference}, width), width};
}

// Passes on an empty list. Otherwise it fails at the first gate whose type is outside the rule's
// target_types, which carries controls or the dagger flag, or which acts on a qubit not in qubits,
// and names the offence.
testing::AssertionResult emits_only(const std::vector<QGate>& out, const EquivalenceRule& rule,
                                    const std::vector<std::size_t>& qubits) {
    for (const QGate& g : out) {
        if (std::find(rule.target_types.begin(), rule.target_types.end(), g.gate_type()) == rule.target_types.end()) {
            return testing::AssertionFailure() << "emits type " << gate_type_id(g.gate_type());
        }
        if (!g.control_qubits().empty() || g.is_dagger()) return testing::AssertionFailure() << "control or dagger";
        for (const std::size_t q : g.qubits()) {
            if (std::find(qubits.begin(), qubits.end(), q) == qubits.end()) {
                return testing::AssertionFailure() << "acts on qubit " << q;
            }
        }
    }
    return testing::AssertionSuccess();
}

// Counts rules over every source list, then checks the per-source order of the sources with
// several rules, since that order decides the search's tie-break.
TEST(DefaultRules, SixtyFiveRulesInTableOrder) {
    const auto& rules = EquivalenceLibrary::instance().rules();
    std::size_t total = 0;
    for (const auto& [source, list] : rules) total += list.size();
    EXPECT_EQ(total, 65u);
    // rules.at throws for a type with no list, so each type named here must have at least one
    // rule.
    const auto rewrites_of = [&](GateType type) {
        std::vector<GateRewrite> out;
        for (const EquivalenceRule& r : rules.at(type)) out.push_back(r.rewrite);
        return out;
    };
    EXPECT_EQ(rewrites_of(GateType::U3),
              (std::vector<GateRewrite>{translate_u3_to_rz_rx, translate_u3_to_rz_x1, translate_u3_to_u4,
                                        translate_u3_to_rphi_rz, translate_u3_to_rphi}));
    EXPECT_EQ(rewrites_of(GateType::CZ),
              (std::vector<GateRewrite>{translate_cz_to_cnot_h, translate_cz_to_ms_u3, translate_cz_to_ms_rphi}));
    EXPECT_EQ(rewrites_of(GateType::H),
              (std::vector<GateRewrite>{translate_h_to_rz_x1, translate_h_to_u2, translate_h_to_rx_ry}));
    EXPECT_EQ(rewrites_of(GateType::X),
              (std::vector<GateRewrite>{translate_x_to_x1, translate_x_to_u3, translate_x_to_rx}));
    EXPECT_EQ(rewrites_of(GateType::CNOT),
              (std::vector<GateRewrite>{translate_cnot_to_cz_rz_x1, translate_cnot_to_cp_u3}));
    EXPECT_EQ(rules.at(GateType::Z1).front().rewrite, translate_s_to_rz);
    EXPECT_EQ(rules.at(GateType::CH).front().target_types,
              (std::vector<GateType>{GateType::CNOT, GateType::H, GateType::P}));
    // Types never passed to add_rule have no entry at all, not an empty list.
    EXPECT_FALSE(rules.contains(GateType::P00));
    EXPECT_FALSE(rules.contains(static_cast<GateType>(47)));
}

// Every rule, every angle of the table (and the shortcut windows), both qubit orders:
// the output is made of the rule's target types on the source's qubits and has the
// source's unitary up to a global phase.
TEST(DefaultRules, EveryRuleKeepsTheUnitaryUpToPhase) {
    // Plain angles first and window angles after, so i < n selects the strict tolerance below.
    std::vector<double> angles = plain_angles;
    angles.insert(angles.end(), window_angles.begin(), window_angles.end());
    const std::size_t n = plain_angles.size();
    for (const auto& [type, list] : EquivalenceLibrary::instance().rules()) {
        if (type == GateType::ORACLE) continue;  // synthesised; tested with the oracle translation
        const std::size_t count = test_support::parameter_count(type);
        for (std::size_t k = 0; k < list.size(); ++k) {
            const EquivalenceRule& rule = list[k];
            // Each rule runs with the source on (0, 1) and on (1, 0); types ordered before CNOT in
            // GateType skip the second pair.
            for (const auto& [a, b] : {std::pair<std::size_t, std::size_t>{0, 1}, {1, 0}}) {
                if (type < GateType::CNOT && a == 1) continue;
                // A type with no parameters runs once; otherwise every angle of both tables serves
                // as the first parameter.
                for (std::size_t i = 0; i < (count == 0 ? 1 : angles.size()); ++i) {
                    // Each first angle with every second and third of the plain table.
                    for (std::size_t j = 0; j < (count <= 1 ? 1 : n); ++j) {
                        // Four angles are always passed. The second, third and fourth come from
                        // offsets j, j+5 and j+2 of the plain table, so with n = 10 and j = 7 they
                        // are 1.0, -pi/2 and -2.7.
                        const std::vector<double> params = {angles[i], plain_angles[j], plain_angles[(j + 5) % n],
                                                            plain_angles[(j + 2) % n]};
                        const Source source = make_source(type, params, a, b);
                        SCOPED_TRACE(testing::Message() << "source type " << gate_type_id(type) << ", rule " << k
                                                        << ", qubits " << a << "," << b << ", angle " << angles[i]
                                                        << ", second angle " << plain_angles[j]);
                        const std::vector<QGate> out = rule.rewrite(source.gate);
                        // The output may use only the source's own qubits, so its unitary can be
                        // built over the same width as the source's.
                        EXPECT_TRUE(emits_only(out, rule, source.gate.qubits()));
                        // A shortcut drops an angle error below 1e-6, which moves entries by half of it.
                        const double tol = i < n ? 1e-11 : 4e-7;
                        EXPECT_TRUE(equal_up_to_phase(unitary_of(out, source.width), source.unitary, tol));
                    }
                }
            }
        }
    }
}

struct Expected {
    GateType type;
    std::vector<std::size_t> qubits;
    std::vector<double> params;
};

// ASSERT_EQ returns from this function on a size mismatch, so the loop never indexes past either
// list; parameters must match to 1e-12 and no gate may carry the dagger flag.
void expect_gates(const std::vector<QGate>& out, const std::vector<Expected>& expected) {
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "gate " << i);
        EXPECT_EQ(out[i].gate_type(), expected[i].type);
        EXPECT_EQ(out[i].qubits(), expected[i].qubits);
        EXPECT_FALSE(out[i].is_dagger());
        const std::vector<double> p = out[i].parameters();
        ASSERT_EQ(p.size(), expected[i].params.size());
        for (std::size_t k = 0; k < p.size(); ++k) EXPECT_NEAR(p[k], expected[i].params[k], 1e-12);
    }
}

// Builds the controlled form of base with control() and relabels it to the translation-only type,
// the form in which the controlled rewrites receive a source.
QGate controlled_as(GateType type, QGate base, std::size_t control) {
    QGate gate = base.control(std::vector<std::size_t>{control});
    gate.set_gate_type(type);
    return gate;
}

TEST(DefaultRules, KnownOutputs) {
    using enum GateType;
    // Angles 0 and 4*pi expect no gates at all, while -pi/2 and 1.0 expect the three- and
    // five-gate forms below.
    expect_gates(translate_rx_to_rz_x1(Zezira3::RX(0, 0)), {});
    expect_gates(translate_rx_to_rz_x1(Zezira3::RX(0, 4 * pi)), {});
    expect_gates(translate_rx_to_rz_x1(Zezira3::RX(0, -pi / 2)), {{RZ, {0}, {-pi}}, {X1, {0}, {}}, {RZ, {0}, {-pi}}});
    expect_gates(translate_rx_to_rz_x1(Zezira3::RX(0, 1.0)),
                 {{RZ, {0}, {pi / 2}}, {X1, {0}, {}}, {RZ, {0}, {1.0 + pi}}, {X1, {0}, {}}, {RZ, {0}, {5 * pi / 2}}});
    expect_gates(translate_ry_to_rz_x1(Zezira3::RY(0, pi / 2)), {{RZ, {0}, {-pi / 2}}, {X1, {0}, {}}, {RZ, {0}, {pi / 2}}});
    expect_gates(translate_ry_to_rz_x1(Zezira3::RY(0, 2.0)),
                 {{RZ, {0}, {-pi}}, {X1, {0}, {}}, {RZ, {0}, {pi - 2.0}}, {X1, {0}, {}}});
    // With theta = 0, the RZ-X1 and RPHI-RZ rewrites expect one RZ of phi + lambda = 0.7, while
    // the RZ-RX rewrite keeps three gates with RX(0).
    const QGate u3_flat = Zezira3::U3(0, 0, 0.3, 0.4);
    expect_gates(translate_u3_to_rz_rx(u3_flat), {{RZ, {0}, {0.4 - pi / 2}}, {RX, {0}, {0}}, {RZ, {0}, {0.3 + pi / 2}}});
    expect_gates(translate_u3_to_rz_x1(u3_flat), {{RZ, {0}, {0.7}}});
    expect_gates(translate_u3_to_rphi_rz(u3_flat), {{RZ, {0}, {0.7}}});
    // The expected first angle 2*pi - 1.2 - pi/2 is -1.2 - pi/2 shifted by a full turn.
    expect_gates(translate_u3_to_rz_x1(Zezira3::U3(0, pi / 2, 0, -1.2)),
                 {{RZ, {0}, {2 * pi - 1.2 - pi / 2}}, {X1, {0}, {}}, {RZ, {0}, {pi / 2}}});
    // At theta = 3*pi/2 only the gate counts are fixed: three, three and five.
    const QGate u3_three_halves = Zezira3::U3(0, 3 * pi / 2, 0.5, 0.25);
    EXPECT_EQ(translate_u3_to_rphi_rz(u3_three_halves).size(), 3u);
    EXPECT_EQ(translate_u3_to_rz_rx_x1(u3_three_halves).size(), 3u);
    EXPECT_EQ(translate_u3_to_rz_x1(u3_three_halves).size(), 5u);
    expect_gates(translate_t_to_u1(Zezira3::T(3)), {{U1, {3}, {pi / 4}}});
    expect_gates(translate_x_to_rx(Zezira3::X(3)), {{RX, {3}, {pi}}});
    expect_gates(translate_x1_to_rx(Zezira3::X1(3)), {{RX, {3}, {pi / 2}}});
    // A daggered S still expects RZ(pi/2).
    expect_gates(translate_s_to_rz(Zezira3::S(1).dagger()), {{RZ, {1}, {pi / 2}}});
    // CT's fixed angle pi/4 halves to pi/8 in each phase, with control 2 and target 7 in both
    // CNOTs.
    expect_gates(translate_cp_to_cnot_p(controlled_as(CT, Zezira3::T(7), 2)),
                 {{P, {2}, {pi / 8}}, {CNOT, {2, 7}, {}}, {P, {7}, {-pi / 8}}, {CNOT, {2, 7}, {}}, {P, {7}, {pi / 8}}});
    expect_gates(translate_crx_to_cnot_u1_u3(controlled_as(CX1, Zezira3::X1(1), 0)),
                 {{U1, {1}, {pi / 2}}, {CNOT, {0, 1}, {}}, {U3, {1}, {-pi / 4, 0, 0}}, {CNOT, {0, 1}, {}},
                  {U3, {1}, {pi / 4, -pi / 2, 0}}});
    // SWAP expects three CNOTs whose middle one has control and target exchanged.
    expect_gates(translate_swap_to_cnot(Zezira3::SWAP(2, 5)), {{CNOT, {2, 5}, {}}, {CNOT, {5, 2}, {}}, {CNOT, {2, 5}, {}}});
    // CU2(f, l) gives exactly the CU3(pi/2, f, l) output.
    const QGate cu2 = controlled_as(CU2, gate_implementation.implement(U2, {4}, {}, {0.3, -1.1}), 6);
    const QGate cu3 = controlled_as(CU3, Zezira3::U3(4, pi / 2, 0.3, -1.1), 6);
    const std::vector<QGate> from_cu2 = translate_cu2_to_cnot_u1_u3(cu2);
    std::vector<Expected> as_cu3;
    // The expected list is the CU3 output itself, so the two outputs are compared gate by gate to
    // 1e-12.
    for (const QGate& g : translate_cu3_to_cnot_u1_u3(cu3)) as_cu3.push_back({g.gate_type(), g.qubits(), g.parameters()});
    expect_gates(from_cu2, as_cu3);
}

// Fixes the entangler counts: one MS when CZ is rewritten to MS, and two CZ in the SQISWAP
// rewrite.
TEST(DefaultRules, DerivedSequencesUseTwoEntanglers) {
    const std::vector<QGate> cz_as_ms = translate_cz_to_ms_u3(Zezira3::CZ(3, 1));
    EXPECT_EQ(std::count_if(cz_as_ms.begin(), cz_as_ms.end(), [](const QGate& g) { return g.gate_type() == GateType::MS; }), 1);
    const std::vector<QGate> sqiswap = translate_sqiswap_to_cz_rz_x1(Zezira3::SQISWAP(3, 1));
    EXPECT_EQ(std::count_if(sqiswap.begin(), sqiswap.end(), [](const QGate& g) { return g.gate_type() == GateType::CZ; }), 2);
}

// The controlled RPHI is placed on the sorted pair, so a control above the target keeps
// its role (listing the pair as (control, target) with the ascending-order matrix
// would swap the two qubits' roles).
TEST(DefaultRules, ControlledRphiOracleKeepsTheControlAboveTheTarget) {
    // Covers a control above the target, (2, 0), and below it, (0, 2).
    for (const auto& [c, t] : {std::pair<std::size_t, std::size_t>{2, 0}, {0, 2}}) {
        const QGate controlled = Zezira3::RPHI(t, 1.1, 0.4).control(std::vector<std::size_t>{c});
        QGate fed = controlled;
        fed.set_gate_type(GateType::CRPHI);
        const std::vector<QGate> out = translate_crphi_to_oracle(fed);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].gate_type(), GateType::ORACLE);
        // The oracle holds the exact controlled matrix, so the unitaries must match including
        // global phase; three qubits leave qubit 1 idle between the pair.
        EXPECT_TRUE(test_support::equal_including_phase(unitary_of(out, 3), unitary_of({controlled}, 3), 1e-14));
    }
}

}  // namespace
}  // namespace Zezira3
