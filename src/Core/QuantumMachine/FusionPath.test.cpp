// Which large circuits take the fused path: those it can carry and where its program
// sweeps the state fewer times than the gate-by-gate run.
#include "Core/QuantumMachine/FusionPath.h"

#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Core/QuantumMachine/QuantumState.h"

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

// The bound taken before transpiling never exceeds the blocks the lowering of the gate
// really becomes, so no circuit the path would speed up is sent gate by gate on it.
TEST(FusionPath, TheLoweringBoundStaysBelowTheFusedBlocks) {
    for (const std::size_t m : {3u, 5u, 6u, 7u, 9u, 12u}) {
        const Qubits controls = range_of(m - 1);
        const std::size_t t = m - 1;
        const QGate gates[] = {
            X(t).control(controls),
            QGate(GateType::Z, {t}, {}).control(controls),
            RY(t, 0.3).control(controls),
            RZ(t, -1.2).control(controls),
            U3(t, 0.3, 0.2, 0.1).control(controls),
            H(t).control(controls),
            QGate(GateType::CP, {t - 1, t}, {0.7}).control(range_of(m - 2)),
            SWAP(t - 1, t).control(range_of(m - 2)),
        };
        for (const QGate& gate : gates) {
            QCircuit circuit;
            circuit << gate;
            const std::size_t blocks = FusionPath::transpile_and_fuse(circuit).elements().size();
            EXPECT_LE(FusionPath::lowering_sweeps_at_least(gate), blocks)
                << gate_type_name(gate.gate_type()) << " on " << m << " qubits";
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
// per block. That is found only by counting the program.
TEST(FusionPath, AProgramThatSweepsMoreOftenIsNotRun) {
    std::mt19937 rng(53);
    std::uniform_real_distribution<double> angle(-3.1, 3.1);
    QCircuit phases;
    for (std::size_t q = 0; q < 18; ++q) phases << H(q);
    for (std::size_t g = 0; g < 1000; ++g) {
        const std::size_t a = rng() % 18, b = (a + 1 + rng() % 17) % 18;
        phases << (g % 3 == 0 ? CZ(a, b) : QGate(GateType::CP, {a, b}, {angle(rng)}));
    }
    ASSERT_EQ(Simulator::gate_by_gate_sweeps(phases), 19u);
    ASSERT_TRUE(FusionPath::takes_fusion_path(phases));
    EXPECT_GE(Simulator::gate_by_gate_sweeps(FusionPath::transpile_and_fuse(phases)), 19u);
    EXPECT_FALSE(FusionPath::fused_program(phases).has_value());
}

}  // namespace
}  // namespace Zezira3
