// Which large circuits take the fused path: those it can carry, where its program is
// estimated to run clearly faster than the gate-by-gate run and the transpile costs less
// than the run it saves.
#include "Core/QuantumMachine/FusionPath.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Core/QuantumMachine/CircuitFile.bench.h"
#include "Core/QuantumMachine/QuantumState.h"
#include "Core/QuantumMachine/RunCost.h"
#include "Transpiler/Synthesis/LowerGate.h"
#include "Transpiler/Translation/SourceGates.test.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace Zezira3 {
namespace {

using Qubits = std::vector<std::size_t>;
using Simulator = QuantumState<QStateCPU<double>>;

Qubits range_of(std::size_t count) {
    Qubits qubits(count);
    for (std::size_t q = 0; q < count; ++q) qubits[q] = q;
    return qubits;
}

// Random layers of one- and two-qubit gates on `qubits` qubits: a U3 on every qubit,
// then CNOTs on a random pairing, until there are `gates` gates.
QCircuit random_layers(std::size_t qubits, std::size_t gates, std::mt19937& rng) {
    std::uniform_real_distribution<double> angle(-3.1, 3.1);
    QCircuit circuit;
    std::size_t count = 0;
    while (count < gates) {
        for (std::size_t q = 0; q < qubits && count < gates; ++q, ++count) {
            circuit << U3(q, angle(rng), angle(rng), angle(rng));
        }
        Qubits order = range_of(qubits);
        std::shuffle(order.begin(), order.end(), rng);
        for (std::size_t i = 0; i + 1 < qubits && count < gates; i += 2, ++count) {
            circuit << CNOT(order[i], order[i + 1]);
        }
    }
    return circuit;
}

// A Grover search over all `qubits` qubits with at least `gates` gates: the oracle and
// the diffusion each a Z under all other qubits, made of H, X under qubits - 1
// controls, H.
QCircuit grover(std::size_t qubits, std::size_t gates) {
    const std::size_t top = qubits - 1;
    const Qubits controls = range_of(top);
    QCircuit circuit;
    for (std::size_t q = 0; q < qubits; ++q) circuit << H(q);
    const auto reflection = [&] { circuit << H(top) << X(top).control(controls) << H(top); };
    while (circuit.elements().size() < gates) {
        circuit << X(1);
        reflection();
        circuit << X(1);
        for (std::size_t q = 0; q < qubits; ++q) circuit << H(q) << X(q);
        reflection();
        for (std::size_t q = 0; q < qubits; ++q) circuit << X(q) << H(q);
    }
    return circuit;
}

QGate projector(GateType type, const Qubits& targets, const Qubits& controls) {
    QGate gate(type, targets, {});
    return controls.empty() ? gate : gate.control(controls);
}

TEST(FusionPath, CarriesEveryGateButAProjectorThatWouldBeLowered) {
    struct Case {
        QGate gate;
        bool refused;
    };
    const Case cases[] = {
        {projector(GateType::P0, {0}, {1, 2}), true},
        {projector(GateType::P1, {5}, {0, 9, 3}), true},
        {projector(GateType::P00, {0, 1}, {2}), true},
        {projector(GateType::P11, {4, 2}, {7}), true},
        // On at most two qubits a projector is fused as it is, never lowered.
        {projector(GateType::P0, {0}, {}), false},
        {projector(GateType::P1, {0}, {3}), false},
        {projector(GateType::P00, {0, 1}, {}), false},
        {projector(GateType::P11, {1, 0}, {}), false},
        {X(0).control(Qubits{1, 2, 3, 4, 5}), false},
        {QGate(GateType::TOFFOLI, {0, 1, 2}, {}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FusionPath::cannot_carry(c.gate), c.refused)
            << gate_type_name(c.gate.gate_type()) << " on " << c.gate.qubits_num() << " qubits";
    }
}

// A gate of `type` on the first qubits of `qubits` (its targets) under the rest, with
// random angles; an ORACLE gets a random unitary.
QGate gate_on(GateType type, std::size_t targets, const Qubits& qubits, std::mt19937& rng) {
    std::uniform_real_distribution<double> angle(-3.1, 3.1);
    const Qubits t(qubits.begin(), qubits.begin() + static_cast<std::ptrdiff_t>(targets));
    const Qubits controls(qubits.begin() + static_cast<std::ptrdiff_t>(targets), qubits.end());
    QGate gate = X(0);
    if (type == GateType::ORACLE) {
        gate = Oracle(t, test_support::random_unitary(Eigen::Index{1} << targets, rng));
    } else {
        std::vector<double> parameters(test_support::parameter_count(type));
        for (double& p : parameters) p = angle(rng);
        gate = QGate(type, t, parameters);
    }
    return controls.empty() ? gate : gate.control(controls);
}

// The counts taken before transpiling against the lowering of each kind of gate on more
// qubits than a block (and some that fit one), alone, on random qubits of 18: the sweeps
// never exceed those of its real fused program, the gates never fall short of its real
// lowering, and for the kinds that decide most circuits (phases, rotations, one-qubit
// gates and oracles under controls, from seven qubits on) the sweeps are at least half
// the real ones, so that a circuit whose large gates would make the fused program sweep
// twice as often as gate by gate is caught before it is transpiled.
TEST(FusionPath, TheCountsBeforeTranspilingBoundTheLowering) {
    struct Kind {
        GateType type;
        std::size_t targets;
        std::vector<std::size_t> controls;
        bool tight;
    };
    const Kind kinds[] = {
        {GateType::X, 1, {2, 4, 6, 8, 11}, true},
        {GateType::Z, 1, {3, 4, 6, 11}, true},
        {GateType::RY, 1, {4, 6, 11}, true},
        {GateType::RZ, 1, {2, 4, 6, 8}, true},
        {GateType::RX, 1, {5, 7}, true},
        {GateType::U3, 1, {2, 4, 6, 8, 11}, true},
        {GateType::H, 1, {3, 5, 6, 11}, true},
        {GateType::S, 1, {5, 7}, true},
        {GateType::CNOT, 2, {1, 4, 7}, true},
        {GateType::CZ, 2, {3, 6}, true},
        {GateType::CP, 2, {1, 3, 5, 10}, true},
        {GateType::SWAP, 2, {1, 3, 5, 10}, true},
        {GateType::CU, 2, {3, 6}, true},
        {GateType::RXX, 2, {3, 4, 7}, true},
        {GateType::RYY, 2, {3, 4, 7}, true},
        {GateType::RZZ, 2, {4, 7}, true},
        {GateType::RZX, 2, {4, 7}, true},
        // Named two-qubit gates are counted by their fewest pieces.
        {GateType::ISWAP, 2, {3, 6}, false},
        {GateType::SQISWAP, 2, {4}, false},
        {GateType::TOFFOLI, 3, {0, 1, 2, 4, 7}, true},
        {GateType::ORACLE, 1, {4, 8}, true},
        {GateType::ORACLE, 2, {1, 3, 5, 8}, true},
        {GateType::ORACLE, 3, {0, 1, 2, 3, 5}, true},
        {GateType::ORACLE, 4, {0, 1, 2, 3, 4}, true},
        {GateType::ORACLE, 5, {0, 1}, true},
        {GateType::ORACLE, 6, {0}, true},
    };
    std::mt19937 rng(59);
    for (const Kind& kind : kinds) {
        for (const std::size_t c : kind.controls) {
            const Qubits qubits = test_support::random_qubits(kind.targets + c, 18, rng);
            const QGate gate = gate_on(kind.type, kind.targets, qubits, rng);
            QCircuit circuit;
            circuit << gate;
            const std::size_t sweeps = Simulator::gate_by_gate_sweeps(FusionPath::transpile_and_fuse(circuit));
            const std::size_t bound = FusionPath::lowering_sweeps_at_least(gate);
            const std::string label = gate_type_name(kind.type) + " on " + std::to_string(kind.targets) +
                                      " targets under " + std::to_string(c) + " controls";
            EXPECT_LE(bound, sweeps) << label;
            if (kind.tight && gate.qubits_num() >= 7) {
                EXPECT_LE(sweeps, 2 * bound) << label;
            }
            if (gate.qubits_num() <= static_cast<std::size_t>(FusionPath::kBlockQubits)) {
                EXPECT_EQ(bound, 0u) << label;
            }
            const std::size_t lowered = gate.qubits_num() > 2 ? lower_gate(gate).size() : 1;
            EXPECT_GE(FusionPath::lowered_gates_at_most(gate), lowered) << label;
        }
    }
    EXPECT_EQ(FusionPath::lowering_sweeps_at_least(QGate(GateType::BARRIER, range_of(12), {})), 0u);
}

TEST(FusionPath, LargeCircuitsOfSmallGatesAreFused) {
    std::mt19937 rng(41);
    for (const std::size_t qubits : {18u, 20u}) {
        const QCircuit circuit = random_layers(qubits, 1001, rng);
        ASSERT_TRUE(FusionPath::takes_fusion_path(circuit));
        const std::optional<QCircuit> fused = FusionPath::fused_program(circuit);
        ASSERT_TRUE(fused.has_value()) << qubits << " qubits";
        EXPECT_LT(Simulator::gate_by_gate_sweeps(*fused), Simulator::gate_by_gate_sweeps(circuit));
        {
            const FusionPath::GateByGateForTesting gate_by_gate;
            EXPECT_FALSE(FusionPath::takes_fusion_path(circuit));
            EXPECT_FALSE(FusionPath::fused_program(circuit).has_value());
        }
    }
}

TEST(FusionPath, SmallOrShortCircuitsRunGateByGate) {
    std::mt19937 rng(43);
    EXPECT_TRUE(FusionPath::takes_fusion_path(random_layers(18, 1001, rng)));
    EXPECT_FALSE(FusionPath::takes_fusion_path(random_layers(18, 1000, rng)));
    EXPECT_FALSE(FusionPath::takes_fusion_path(random_layers(17, 5000, rng)));
}

// Fewer sweeps are not a shorter run: a fused block of four qubits is a dense product
// that costs several sweeps of a CNOT or of a gate under controls while the state sits
// in the caches. Random CNOTs, and rotations under two controls, on 20 qubits fuse into
// fewer blocks than gates, yet those blocks ran 2.8 and 6 times slower than the gates
// they replace: such circuits run gate by gate. Layers of dense one-qubit gates are still
// fused, here and with the state in memory.
TEST(FusionPath, FewerSweepsOfDearerBlocksAreNotFused) {
    std::mt19937 rng(71);
    std::uniform_real_distribution<double> angle(-3.1, 3.1);
    QCircuit cnots, rotations;
    for (std::size_t g = 0; g < 1100; ++g) {
        const Qubits q = test_support::random_qubits(3, 20, rng);
        cnots << CNOT(q[0], q[1]);
        rotations << RX(q[0], angle(rng)).control(Qubits{q[1], q[2]});
    }
    for (const QCircuit* circuit : {&cnots, &rotations}) {
        const QCircuit fused = FusionPath::transpile_and_fuse(*circuit);
        ASSERT_LT(Simulator::gate_by_gate_sweeps(fused), Simulator::gate_by_gate_sweeps(*circuit));
        EXPECT_GT(FusionPath::kRequiredSpeedup * run_cost(fused.gate_list(), 20), run_cost(circuit->gate_list(), 20));
        EXPECT_FALSE(FusionPath::fused_program(*circuit).has_value());
    }
    const QCircuit layers = random_layers(20, 1100, rng);
    for (const std::size_t state_qubits : {20u, 24u}) {
        EXPECT_TRUE(FusionPath::fused_program(layers, state_qubits).has_value()) << state_qubits << " qubits";
    }
}

// Nesting changes nothing the path decides: 998 levels of daggers around 1000 gates run
// gate by gate, around 1200 they are fused into the same program as the flat gates.
TEST(FusionPath, ANestedCircuitIsDecidedAndFusedAsItsGates) {
    std::mt19937 rng(73);
    for (const std::size_t gates : {1000u, 1200u}) {
        const QCircuit flat = random_layers(18, gates, rng);
        const QCircuit nested = BenchCircuits::nested_by_daggers(flat, 998);
        EXPECT_EQ(FusionPath::takes_fusion_path(nested), gates > 1000);
        EXPECT_EQ(FusionPath::takes_fusion_path(flat), gates > 1000);
        const std::optional<QCircuit> fused = FusionPath::fused_program(nested);
        ASSERT_EQ(fused.has_value(), gates > 1000);
        if (fused) {
            EXPECT_TRUE(test_support::same_gates(fused->gate_list(), FusionPath::fused_program(flat)->gate_list()));
        }
    }
}

// One projector the lowering would refuse sends the whole circuit gate by gate, wherever
// it sits; the same circuit without it is fused.
TEST(FusionPath, ACircuitWithAProjectorToLowerRunsGateByGate) {
    std::mt19937 rng(47);
    const QGate projectors[] = {
        projector(GateType::P0, {3}, {0, 17}),
        projector(GateType::P1, {17}, {4, 9}),
        projector(GateType::P00, {2, 5}, {11}),
        projector(GateType::P11, {8, 1}, {0}),
    };
    for (const QGate& gate : projectors) {
        const QCircuit layers = random_layers(18, 1000, rng);
        EXPECT_TRUE(FusionPath::takes_fusion_path(QCircuit(layers) << H(0)));
        QCircuit nested;
        nested << gate;
        for (const QCircuit& circuit : {QCircuit(layers) << gate, QCircuit() << gate << layers,
                                        QCircuit(layers) << nested}) {
            EXPECT_FALSE(FusionPath::takes_fusion_path(circuit)) << gate_type_name(gate.gate_type());
            EXPECT_FALSE(FusionPath::fused_program(circuit).has_value());
        }
    }
}

// X under 17 or 19 controls lowers into hundreds of blocks each: decided before
// transpiling.
TEST(FusionPath, GroverRunsGateByGate) {
    for (const std::size_t qubits : {18u, 20u}) {
        const QCircuit circuit = grover(qubits, 1001);
        EXPECT_FALSE(FusionPath::takes_fusion_path(circuit)) << qubits << " qubits";
        EXPECT_FALSE(FusionPath::fused_program(circuit).has_value());
    }
}

// A run of controlled phases is one sweep gate by gate; its fused program takes a sweep
// per block. On 18 qubits transpiling the thousand phases would cost more than the whole
// run, which is judged before transpiling; on 24 the transpile is cheap against a sweep
// and only the count of the program finds that it does not pay.
TEST(FusionPath, AProgramThatSweepsMoreOftenIsNotRun) {
    std::mt19937 rng(53);
    std::uniform_real_distribution<double> angle(-3.1, 3.1);
    for (const std::size_t qubits : {18u, 24u}) {
        QCircuit phases;
        for (std::size_t q = 0; q < qubits; ++q) phases << H(q);
        for (std::size_t g = 0; g < 1000; ++g) {
            const std::size_t a = rng() % qubits, b = (a + 1 + rng() % (qubits - 1)) % qubits;
            phases << (g % 3 == 0 ? CZ(a, b) : QGate(GateType::CP, {a, b}, {angle(rng)}));
        }
        ASSERT_EQ(Simulator::gate_by_gate_sweeps(phases), qubits + 1);
        EXPECT_EQ(FusionPath::takes_fusion_path(phases), qubits == 24) << qubits << " qubits";
        if (qubits == 24) {
            EXPECT_GE(Simulator::gate_by_gate_sweeps(FusionPath::transpile_and_fuse(phases)), qubits + 1);
        }
        EXPECT_FALSE(FusionPath::fused_program(phases).has_value());
    }
}

// 1000 H on `qubits` qubits in turn, then 20 oracles on qubits 0 to 3, each with a
// random matrix, under qubits 4 to 7.
QCircuit oracles_after_hadamards(std::size_t qubits, std::mt19937& rng) {
    QCircuit circuit;
    for (std::size_t i = 0; i < 1000; ++i) circuit << H(i % qubits);
    for (int k = 0; k < 20; ++k) {
        circuit << Oracle({0, 1, 2, 3}, test_support::random_unitary(16, rng)).control(Qubits{4, 5, 6, 7});
    }
    return circuit;
}

// `count` random gates on 18 qubits: eight in ten a U3, H, RZ, CNOT, CZ or CP; one in
// ten an X, RY, RZ, U3 or H under one to five controls; one in ten an oracle on two to
// four qubits with a random matrix, under up to three controls.
QCircuit random_with_controls_and_oracles(std::size_t count, std::mt19937& rng) {
    std::uniform_real_distribution<double> angle(-3.1, 3.1);
    const auto qubits = [&](std::size_t n) { return test_support::random_qubits(n, 18, rng); };
    QCircuit circuit;
    for (std::size_t g = 0; g < count; ++g) {
        const unsigned draw = rng() % 10;
        if (draw < 8) {
            const Qubits q = qubits(2);
            const QGate small[] = {U3(q[0], angle(rng), angle(rng), angle(rng)), H(q[0]), RZ(q[0], angle(rng)),
                                   CNOT(q[0], q[1]), CZ(q[0], q[1]), QGate(GateType::CP, q, {angle(rng)})};
            circuit << small[rng() % 6];
        } else if (draw == 8) {
            const Qubits q = qubits(1 + 1 + rng() % 5);
            const Qubits controls(q.begin() + 1, q.end());
            const QGate one[] = {X(q[0]), RY(q[0], angle(rng)), RZ(q[0], angle(rng)),
                                 U3(q[0], angle(rng), angle(rng), angle(rng)), H(q[0])};
            circuit << one[rng() % 5].control(controls);
        } else {
            const std::size_t targets = 2 + rng() % 3, controls = rng() % 4;
            const Qubits q = qubits(targets + controls);
            const auto split = q.begin() + static_cast<std::ptrdiff_t>(targets);
            Qubits t(q.begin(), split);
            std::sort(t.begin(), t.end());
            const QGate oracle = Oracle(t, test_support::random_unitary(Eigen::Index{1} << targets, rng));
            circuit << (controls == 0 ? oracle : oracle.control(Qubits(split, q.end())));
        }
    }
    return circuit;
}

// Circuits whose large gates would make the fused program sweep the state far more often
// than the gate-by-gate run go gate by gate without a transpile: each oracle on four
// qubits under four controls lowers into thousands of blocks (decided by the count on
// 26 qubits too, where the transpile would be cheap against a sweep), and so do the
// controlled gates and oracles of a random circuit.
TEST(FusionPath, LargeOraclesAndControlledGatesRunGateByGateWithoutATranspile) {
    std::mt19937 rng(61);
    const QCircuit circuits[] = {oracles_after_hadamards(18, rng), oracles_after_hadamards(26, rng),
                                 random_with_controls_and_oracles(1500, rng)};
    for (const QCircuit& circuit : circuits) {
        EXPECT_FALSE(FusionPath::takes_fusion_path(circuit)) << circuit.qubits().size() << " qubits";
        EXPECT_FALSE(FusionPath::fused_program(circuit).has_value());
    }
}

// A thousand small gates and one oracle on six qubits: fused, the program sweeps the
// state fewer times, but the oracle lowers into thousands of gates. On 18 qubits their
// transpile would cost more than half the gate-by-gate run, so the circuit runs gate by
// gate; on 24 qubits a sweep costs 64 times more, and the circuit is fused.
TEST(FusionPath, ATranspileDearerThanTheSweepsItSavesIsNotPaid) {
    std::mt19937 rng(67);
    for (const std::size_t qubits : {18u, 24u}) {
        QCircuit circuit = random_layers(qubits, 1000, rng);
        circuit << Oracle(range_of(6), test_support::random_unitary(64, rng));
        EXPECT_EQ(FusionPath::takes_fusion_path(circuit), qubits == 24) << qubits << " qubits";
        EXPECT_EQ(FusionPath::fused_program(circuit).has_value(), qubits == 24) << qubits << " qubits";
    }
}

}  // namespace
}  // namespace Zezira3
