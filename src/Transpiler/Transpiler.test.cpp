#include "Transpiler/Transpiler.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace Zezira3 {
namespace {

using test_support::error_text;
using Edges = std::vector<std::vector<int>>;
using Mapping = std::unordered_map<int, int>;
using Names = std::vector<std::string>;

const int kLevel = 2;

std::string describe(const QProg& program) {
    std::string text;
    for (const QGate& gate : program.gate_list()) {
        text += gate.name() + (gate.is_dagger() ? "+" : "") + fmt::format("{}", gate.qubits().size()) + " ";
    }
    for (const QMeasure& measure : program.measure_nodes()) text += fmt::format("M{} ", measure.qubit());
    return text;
}

TEST(Transpiler, ProgramsOfOneAndTwoQubitGatesComeBackUnchanged) {
    QCircuit circuit;
    circuit << H(0) << RY(1, 0.2).control(2) << CNOT(0, 1);
    circuit.apply_dagger();
    QProg program;
    program << circuit << QGate(GateType::BARRIER, {0, 1, 2, 3, 4}, {}) << QGate(GateType::ECHO, {3}, {})
            << QGate(GateType::IDLE, {4}, {2.0}) << ISWAP(3, 4) << QMeasure(1, CBit{0, 1});

    Transpiler transpiler;
    const QProg returned = transpiler.transpile(program, {}, {}, kLevel, {});
    EXPECT_EQ(describe(returned), describe(program));
    // Written back from the graph: one node per gate or measurement.
    EXPECT_EQ(returned.nodes().size(), program.gate_list().size() + program.measure_nodes().size());

    QProg result;
    QProg& written = transpiler.transpile(result, program, Edges{}, Mapping{}, kLevel, Names{});
    EXPECT_EQ(&written, &result);
    EXPECT_EQ(describe(result), describe(program));
    EXPECT_TRUE(transpiler.transpile(QProg(), {}, {}, kLevel, {}).nodes().empty());
}

TEST(Transpiler, GatesOnThreeOrMoreQubitsAreNotLoweredYet) {
    QCircuit controlled;
    controlled << CNOT(0, 1);
    controlled.set_control({2});
    const std::vector<QProg> programs = {
        QProg(QCircuit() << QGate(GateType::TOFFOLI, {0, 1, 2}, {})),
        QProg(controlled),
        QProg(QCircuit() << Oracle({0, 1, 2}, Eigen::MatrixXcd::Identity(8, 8))),
    };
    for (const QProg& program : programs) {
        Transpiler transpiler;
        QProg result;
        EXPECT_EQ(error_text([&] { transpiler.transpile(result, program, {}, {}, kLevel, {}); }),
                  "Transpiler: lowering gates on three or more qubits is not available yet.");
    }
}

TEST(Transpiler, ArgumentChecks) {
    QProg program;
    program << H(0) << CNOT(0, 1);
    QProg one_qubit;
    one_qubit << H(0);
    Names twenty = {"H", "X", "Y", "Z", "S", "T", "RX", "RY", "RZ", "U1",
                    "U2", "U3", "CNOT", "CZ", "SWAP", "ISWAP", "RXX", "RYY", "cnot", "RZZ"};
    const Edges six = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}};

    struct Case {
        const QProg& program;
        Edges edges;
        Mapping mapping;
        Names basic_gates;
        std::string message;
    };
    const std::vector<Case> cases = {
        {program, {}, {}, twenty,
         "Transpiler: unsupported basic gate 'cnot'. basic_gates=[H,X,Y,Z,S,T,RX,RY,RZ,U1,U2,U3,"
         "CNOT,CZ,SWAP,ISWAP,...], size=20."},
        {program, {}, {}, {"RPhi", ""}, "Transpiler: unsupported basic gate ''. basic_gates=[RPhi,], size=2."},
        {program, {{0, 5}}, {{0, 5}},  {},
         "Transpiler.transpile: init_mapping size mismatch. init_mapping_size=1, prog_qubits=[0,1], size=2."},
        {program, {{0, 1}}, {{0, 1}, {1, 1}}, {},
         "Transpiler.transpile: init_mapping must map logical qubits to distinct physical qubits. "
         "duplicate_physical_qubit=1."},
        {one_qubit, six, {{0, 9}}, {},
         "Transpiler.transpile: physical qubit is not in chip topology. physical_qubit=9, "
         "topology_edges=[(0,1),(1,2),(2,3),(3,4),...], size=6."},
        {one_qubit, {}, {{0, 0}}, {},
         "Transpiler.transpile: physical qubit is not in chip topology. physical_qubit=0, "
         "topology_edges=[], size=0."},
        {one_qubit, {{0, 1}}, {{3, 1}}, {},
         "Transpiler.transpile: logical qubit is not in program. logical_qubit=3, prog_qubits=[0], size=1."},
        {one_qubit, {{0, 1}}, {{-1, 1}}, {},
         "Transpiler.transpile: logical qubit is not in program. logical_qubit=-1, prog_qubits=[0], size=1."},
        // What needs the passes that do not exist yet is refused, not skipped.
        {program, {{0, 1}}, {{0, 1}, {1, 0}}, {},
         "Transpiler: routing onto a chip topology is not available yet."},
        {program, {{0, 1}}, {}, {}, "Transpiler: routing onto a chip topology is not available yet."},
        {program, {}, {}, {"CZ", "U3"}, "Transpiler: translation into basic gates is not available yet."},
    };
    for (const Case& c : cases) {
        Transpiler transpiler;
        EXPECT_EQ(error_text<std::runtime_error>(
                      [&] { transpiler.transpile(c.program, c.edges, c.mapping, kLevel, c.basic_gates); }),
                  c.message);
    }
}

}  // namespace
}  // namespace Zezira3
