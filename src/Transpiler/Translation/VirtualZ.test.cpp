/*
 * Tests the virtual-Z step. They cover frame updates from RZ, RPHI output for X, X1 and RX, and CZ
 * compensation through the sorted-pair table. They also pin the exact refusal messages and their
 * order of checks. A seeded random circuit confirms that the emitted gates, followed by one
 * closing RZ per qubit, reproduce the input unitary.
 */
#include "Transpiler/Translation/VirtualZ.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"

#include <gtest/gtest.h>

#include <numbers>
#include <random>
#include <stdexcept>

namespace Zezira3 {
namespace {

using test_support::error_text;
constexpr double pi = std::numbers::pi;

// The parameters are compared exactly, so expected angles must be the very doubles the code
// produces (pi, pi / 2, or the stored frame).
void expect_rphi(const QGate& gate, std::size_t q, double theta, double phi) {
    EXPECT_EQ(gate.gate_type(), GateType::RPHI);
    EXPECT_EQ(gate.qubits(), std::vector<std::size_t>{q});
    EXPECT_EQ(gate.parameters(), (std::vector<double>{theta, phi}));
    EXPECT_FALSE(gate.is_dagger());
}

TEST(VirtualZ, RotationsTakeTheFramePhase) {
    std::vector<double> phases(3, 0.0);
    const CZCompensationTable none;
    // RZ(2, 0.3) moves phases[2] from 0 to -0.3, and the placeholder lands on qubit 0 although the
    // rotation was on qubit 2.
    const QGate dropped = decompose_to_RPhi(RZ(2, 0.3), phases, none, false);
    EXPECT_EQ(dropped.gate_type(), GateType::I);
    EXPECT_EQ(dropped.qubits(), std::vector<std::size_t>{0});
    EXPECT_EQ(phases, (std::vector<double>{0, 0, -0.3}));
    // The dagger flag is ignored: RX(1.0).dagger() still yields theta 1.0, and the -0.3 frame left
    // by the RZ becomes phi.
    expect_rphi(decompose_to_RPhi(RX(2, 1.0).dagger(), phases, none, false), 2, 1.0, -0.3);
    phases[1] = 0.5;
    expect_rphi(decompose_to_RPhi(X(1), phases, none, false), 1, pi, 0.5);
    expect_rphi(decompose_to_RPhi(X1(1), phases, none, false), 1, pi / 2, 0.5);
    // Frames accumulate across calls: 0 - 0.2 - 0.3 gives -0.5 on qubit 0.
    decompose_to_RPhi(RZ(0, 0.2), phases, none, false);
    decompose_to_RPhi(RZ(0, 0.3), phases, none, false);
    EXPECT_DOUBLE_EQ(phases[0], -0.5);
}

TEST(VirtualZ, CzCompensation) {
    std::vector<double> phases(6, 0.0);
    const CZCompensationTable table = {{{3, 5}, {0.1, 0.2}}};
    // CZ(5, 3) looks up key (3, 5), so phases[3] becomes -0.1 and phases[5] becomes -0.2, while
    // the returned gate keeps the order 5, 3.
    const QGate cz = decompose_to_RPhi(CZ(5, 3), phases, table, true);
    EXPECT_EQ(cz.gate_type(), GateType::CZ);
    EXPECT_EQ(cz.qubits(), (std::vector<std::size_t>{5, 3}));
    EXPECT_DOUBLE_EQ(phases[3], -0.1);
    EXPECT_DOUBLE_EQ(phases[5], -0.2);
    std::vector<double> untouched(6, 0.0);
    // With an empty table and compensation on, the lookup fails, and the message lists the qubits
    // in the gate's order.
    EXPECT_EQ(error_text<std::runtime_error>([&] { decompose_to_RPhi(CZ(5, 3), untouched, {}, true); }),
              "invaild compensate qubit pair 5, 3");
    EXPECT_EQ(untouched, std::vector<double>(6, 0.0));
    // With compensation off, the empty table is never consulted and no frame moves.
    decompose_to_RPhi(CZ(5, 3), untouched, {}, false);
    EXPECT_EQ(untouched, std::vector<double>(6, 0.0));
}

TEST(VirtualZ, RefusesOtherTypesAndQubitsWithoutAFrame) {
    std::vector<double> phases(2, 0.0);
    EXPECT_EQ(error_text<std::runtime_error>([&] { decompose_to_RPhi(H(0), phases, {}, false); }),
              "decompose_to_RPhi: Not case H");
    EXPECT_EQ(error_text<std::runtime_error>([&] { decompose_to_RPhi(U3(0, 1, 2, 3), phases, {}, false); }),
              "decompose_to_RPhi: Not case U3");
    // A controlled RY relabelled as CRY, one of the translation-only types, checks that the
    // refusal names it instead of failing in the name-table lookup.
    QGate renumbered = RY(1, 0.5).control(std::vector<std::size_t>{0});
    renumbered.set_gate_type(GateType::CRY);
    EXPECT_EQ(error_text<std::runtime_error>([&] { decompose_to_RPhi(renumbered, phases, {}, false); }),
              "decompose_to_RPhi: Not case CRY");
    // A qubit beyond the frames would write past the vector.
    EXPECT_EQ(error_text<std::runtime_error>([&] { decompose_to_RPhi(RZ(7, 0.1), phases, {}, false); }),
              "decompose_to_RPhi: qubit 7 has no frame phase. phases_size=2.");
    // The table has an entry for (0, 4), yet the frame check runs first and reports qubit 4.
    EXPECT_EQ(error_text<std::runtime_error>([&] { decompose_to_RPhi(CZ(0, 4), phases, {{{0, 4}, {0.1, 0.1}}}, true); }),
              "decompose_to_RPhi: qubit 4 has no frame phase. phases_size=2.");
    // None of the refused calls touched a frame.
    EXPECT_EQ(phases, std::vector<double>(2, 0.0));
}

// The emitted RPHI gates followed by RZ(-phase) on each qubit have the effect of the
// input, up to a global phase.
TEST(VirtualZ, EmittedGatesThenTheFrameEqualTheInput) {
    // A fixed seed keeps the random circuit the same on every run.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> angle(-4, 4);
    std::vector<QGate> input;
    for (int i = 0; i < 40; ++i) {
        const std::size_t q = rng() % 3;
        switch (rng() % 5) {
            case 0: input.push_back(RZ(q, angle(rng))); break;
            case 1: input.push_back(RX(q, angle(rng))); break;
            case 2: input.push_back(X(q)); break;
            case 3: input.push_back(X1(q)); break;
            // The partner qubit wraps around, so q = 2 gives CZ(2, 0).
            default: input.push_back(CZ(q, (q + 1) % 3)); break;
        }
    }
    std::vector<double> phases(3, 0.0);
    std::vector<QGate> output;
    for (const QGate& g : input) {
        QGate out = decompose_to_RPhi(g, phases, {}, false);
        if (g.gate_type() != GateType::RZ) output.push_back(out);
    }
    // phases[q] holds minus the Z rotation still pending on q, so RZ(-phases[q]) applies that
    // pending rotation at the end.
    for (std::size_t q = 0; q < 3; ++q) output.push_back(RZ(q, -phases[q]));
    EXPECT_TRUE(test_support::equal_up_to_phase(test_support::unitary_of(output, 3),
                                                test_support::unitary_of(input, 3), 1e-12));
}

}  // namespace
}  // namespace Zezira3
