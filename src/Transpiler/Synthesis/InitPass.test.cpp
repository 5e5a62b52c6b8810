// The lowering pass in both forms, against the dense unitaries of the tests' own
// applicator: every gate type with 0 to 3 controls, daggered and not, in both target
// orders, gives exactly its matrix(true), global phase included.
#include "Transpiler/Synthesis/InitPass.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/Synthesis/LowerGate.h"
#include "Transpiler/Synthesis/MultiControlledGates.h"
#include "Transpiler/Synthesis/QSDecomposition.h"
#include "Transpiler/Synthesis/SynthesisTesting.test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <random>

namespace Zezira3 {
namespace {

using test_support::C;
using test_support::equal_including_phase;
using test_support::error_text;
using test_support::on_qubits;
using test_support::random_qubits;
using test_support::random_unitary;
using test_support::same_gates;
using test_support::unitary_of;
using M = Eigen::MatrixXcd;

// Enough qubits for the widest case, three targets and three controls.
constexpr std::size_t kQubits = 6;

// The pass reads no field of the record.
const TranspilationParameter& any_parameters() {
    // The record is built once, on the first call, and shared by every test that asks for it.
    static const TranspilationParameter param({}, "default", "default", "default", "default", "default",
                                              "default", 2, {}, ChipErrorModel{}, std::nullopt,
                                              ExecutionOptions{.threads = 1, .seed = 1}, nullptr);
    return param;
}

// The gates go into a circuit in order, and a fresh pass lowers it through the circuit form.
std::vector<QGate> lowered_by_circuit_form(const std::vector<QGate>& gates) {
    QCircuit circuit;
    for (const QGate& g : gates) circuit << g;
    return InitPass("default", 1)._lower_circuit(circuit).gate_list();
}

// The graph is built from the same circuit, lowered in place through the graph form, and read back
// in vertex order.
std::vector<QGate> lowered_by_graph_form(const std::vector<QGate>& gates) {
    QCircuit circuit;
    for (const QGate& g : gates) circuit << g;
    DAGQCircuit dag;
    dag.from_circuit(circuit);
    InitPass("default", 1)._lower_dag(dag);
    return dag.gates();
}

// The qubits are sorted before the gate's matrix, controls and dagger included, is embedded in n
// qubits.
M expected_unitary(const QGate& g, std::size_t n) {
    std::vector<std::size_t> qubits = g.qubits();
    std::sort(qubits.begin(), qubits.end());
    return on_qubits(g.matrix(true), qubits, n);
}

// Checks both promises of the lowering: no result gate on more than two qubits, and a product
// equal to the gate's matrix within tol, global phase included.
testing::AssertionResult is_exact_lowering(const std::vector<QGate>& lowered, const QGate& g,
                                           std::size_t n, double tol = 1e-10) {
    for (const QGate& h : lowered) {
        if (h.qubits_num() > 2) return testing::AssertionFailure() << "a gate on " << h.qubits_num() << " qubits";
    }
    return equal_including_phase(unitary_of(lowered, n), expected_unitary(g, n), tol);
}

// Failure text such as "RZ^dag targets 3 controls 0 1 2".
std::string describe(const QGate& g) {
    std::string text = gate_type_name(g.gate_type()) + (g.is_dagger() ? "^dag" : "") + " targets";
    for (const std::size_t q : g.target_qubits()) text += " " + std::to_string(q);
    text += " controls";
    for (const std::size_t q : g.control_qubits()) text += " " + std::to_string(q);
    return text;
}

// The number of targets and of parameters that the factory needs for a type.
struct TypeCase {
    GateType type;
    std::size_t targets;
    std::size_t parameters;
};

// ORACLE appears once for each target count from one to three; its matrix is drawn at random, so
// it takes no parameters.
const TypeCase kTypes[] = {
    {GateType::I, 1, 0},     {GateType::X, 1, 0},      {GateType::Y, 1, 0},      {GateType::Z, 1, 0},
    {GateType::X1, 1, 0},    {GateType::Y1, 1, 0},     {GateType::Z1, 1, 0},     {GateType::H, 1, 0},
    {GateType::T, 1, 0},     {GateType::S, 1, 0},      {GateType::P, 1, 1},      {GateType::RX, 1, 1},
    {GateType::RY, 1, 1},    {GateType::RZ, 1, 1},     {GateType::RPHI, 1, 2},   {GateType::U1, 1, 1},
    {GateType::U2, 1, 2},    {GateType::U3, 1, 3},     {GateType::U4, 1, 4},     {GateType::CNOT, 2, 0},
    {GateType::CZ, 2, 0},    {GateType::CU, 2, 4},     {GateType::CP, 2, 1},     {GateType::MS, 2, 0},
    {GateType::RYY, 2, 1},   {GateType::RXX, 2, 1},    {GateType::RZZ, 2, 1},    {GateType::RZX, 2, 1},
    {GateType::ISWAP, 2, 0}, {GateType::SQISWAP, 2, 0}, {GateType::SWAP, 2, 0},  {GateType::TOFFOLI, 3, 0},
    {GateType::ORACLE, 1, 0}, {GateType::ORACLE, 2, 0}, {GateType::ORACLE, 3, 0},
};

// Random angles away from the constructions' skips of angles below 1e-8.
double random_angle(std::mt19937& rng) {
    std::uniform_real_distribution<double> magnitude(0.3, 2.8);
    return (rng() % 2 ? 1 : -1) * magnitude(rng);
}

// 35 cases: 20 on one target give 160 gates, and 15 on two or three targets, in both orders, give
// 240, each lowered through both forms.
TEST(InitPass, EveryTypeWithControlsIsLoweredExactlyInBothForms) {
    std::mt19937 rng(101);
    for (const TypeCase& t : kTypes) {
        for (std::size_t controls = 0; controls <= 3; ++controls) {
            for (const bool descending : {false, true}) {
                // A one-target list is the same reversed, so that case would only repeat.
                if (descending && t.targets == 1) continue;
                for (const bool dagger : {false, true}) {
                    const std::vector<std::size_t> qubits = random_qubits(t.targets + controls, kQubits, rng);
                    std::vector<std::size_t> targets(qubits.begin(), qubits.begin() + static_cast<std::ptrdiff_t>(t.targets));
                    // Both target orders are tried, for example {1, 4} and {4, 1}, because the
                    // constructions sort the targets before reading the matrix.
                    std::sort(targets.begin(), targets.end());
                    if (descending) std::reverse(targets.begin(), targets.end());
                    const std::vector<std::size_t> ctrl(qubits.begin() + static_cast<std::ptrdiff_t>(t.targets), qubits.end());
                    std::vector<double> params;
                    for (std::size_t i = 0; i < t.parameters; ++i) params.push_back(random_angle(rng));
                    // The oracle's matrix has side 2^targets, so 8 for three targets.
                    QGate g = t.type == GateType::ORACLE
                                  ? Oracle(targets, random_unitary(Eigen::Index{1} << t.targets, rng))
                                  : gate_implementation.implement(t.type, targets, {}, params);
                    // Controls and dagger are set after construction, so matrix(true) and both
                    // lowerings see them.
                    g.set_control(ctrl);
                    g.set_dagger(dagger);
                    EXPECT_TRUE(is_exact_lowering(lowered_by_circuit_form({g}), g, kQubits)) << "circuit form: " << describe(g);
                    EXPECT_TRUE(is_exact_lowering(lowered_by_graph_form({g}), g, kQubits)) << "graph form: " << describe(g);
                }
            }
        }
    }
}

// Controlled gates whose uncontrolled decomposition is exact only up to a phase, or
// empty: the lowering keeps the phase on the controls.
// ORACLE matrices within 1e-6 of unitary, as the Oracle factory accepts them: both forms
// lower the nearest unitary, so the result misses the gate's matrix by no more than the
// matrix misses unitarity, global phase included.
TEST(InitPass, NearUnitaryOraclesAreLoweredInBothForms) {
    std::mt19937 rng(97);
    for (const double eps : test_support::kNearUnitaryPerturbations) {
        const M m8 = test_support::perturbed(random_unitary(8, rng), eps, rng);
        const M m4 = test_support::perturbed(random_unitary(4, rng), eps, rng);
        const M m2 = test_support::perturbed(random_unitary(2, rng), eps, rng);
        // Each gate is paired with its undaggered source matrix, from which the tolerance is
        // derived.
        const std::vector<std::pair<QGate, M>> cases = {
            {Oracle({4, 1, 3}, m8), m8},
            {Oracle({4, 1, 3}, m8).dagger(), m8},
            {Oracle({2, 0}, m4).control({5}), m4},
            {Oracle({1, 5}, m4).control({0, 3}).dagger(), m4},
            {Oracle({3}, m2).control({0, 4}), m2},
        };
        for (const auto& [g, matrix] : cases) {
            const double tol = test_support::near_unitary_tolerance(matrix);
            EXPECT_TRUE(is_exact_lowering(lowered_by_circuit_form({g}), g, kQubits, tol)) << describe(g) << " eps " << eps;
            EXPECT_TRUE(is_exact_lowering(lowered_by_graph_form({g}), g, kQubits, tol)) << describe(g) << " eps " << eps;
        }
    }
}

// Four qubits are enough for every gate in the list.
TEST(InitPass, ControlledPhasesSurviveTheLowering) {
    const M x = X(0).matrix(true);
    const M ix = test_support::kron(x, M::Identity(2, 2));  // X on the second target
    const std::vector<QGate> gates = {
        Oracle({0, 1}, ix).control(std::vector<std::size_t>{2}),
        Oracle({1, 0}, ix).control(std::vector<std::size_t>{2, 3}),
        Oracle({0, 1}, std::polar(1.0, 0.7) * M::Identity(4, 4)).control(std::vector<std::size_t>{2}),
        Oracle({0, 1, 3}, std::polar(1.0, -1.1) * M::Identity(8, 8)).control(std::vector<std::size_t>{2}),
        Oracle({2}, std::polar(1.0, 0.4) * M::Identity(2, 2)).control(std::vector<std::size_t>{0, 1}),
        gate_implementation.implement(GateType::U4, {1}, {0, 2}, {0.9, 0, 0, 0}),
    };
    for (const QGate& g : gates) {
        EXPECT_TRUE(is_exact_lowering(lowered_by_circuit_form({g}), g, 4)) << "circuit form: " << describe(g);
        EXPECT_TRUE(is_exact_lowering(lowered_by_graph_form({g}), g, 4)) << "graph form: " << describe(g);
    }
}

// In both forms, each controlled projector must throw with the exact message.
TEST(InitPass, ProjectorsWithControlsAreRefused) {
    const std::vector<QGate> projectors = {
        gate_implementation.implement(GateType::P0, {0}, {1, 2}, {}),
        gate_implementation.implement(GateType::P1, {0}, {1, 2}, {}),
        gate_implementation.implement(GateType::P00, {0, 1}, {2}, {}),
        gate_implementation.implement(GateType::P11, {1, 0}, {2}, {}),
    };
    for (const QGate& p : projectors) {
        const std::string expected =
            "Gate " + gate_type_name(p.gate_type()) + " with controls is a projector, not a unitary: it cannot be lowered.";
        EXPECT_EQ(error_text<std::runtime_error>([&] { lowered_by_circuit_form({p}); }), expected);
        // The graph is left as it was: the lowerable gate before it is still there.
        QCircuit circuit;
        // The Toffoli comes first: had it been lowered before the throw, the graph would hold its
        // fifteen gates instead of one vertex.
        circuit << QGate(GateType::TOFFOLI, {0, 1, 2}, {}) << p;
        DAGQCircuit dag;
        dag.from_circuit(circuit);
        EXPECT_EQ(error_text<std::runtime_error>([&] { InitPass("default", 1)._lower_dag(dag); }), expected);
        EXPECT_EQ(dag.vertices.size(), 2u);
    }
}

TEST(InitPass, SmallGatesAndBarriersStayAndOrderIsKept) {
    const QGate barrier(GateType::BARRIER, {0, 1, 2, 3, 4}, {});
    const QGate toffoli(GateType::TOFFOLI, {0, 1, 2}, {});
    const QGate rz = RZ(3, 0.7).control(std::vector<std::size_t>{0, 1, 2});
    const std::vector<QGate> input = {H(0), barrier, toffoli, CNOT(3, 4), rz, X(5)};

    // In the graph form the expected order is H, the barrier, the fifteen Toffoli gates, the CNOT,
    // the lowered RZ, then X.
    std::vector<QGate> expected = {H(0), barrier};
    for (const QGate& g : toffoli_sequence(0, 1, 2)) expected.push_back(g);
    expected.push_back(CNOT(3, 4));
    for (const QGate& g : lower_gate(rz)) expected.push_back(g);
    expected.push_back(X(5));
    EXPECT_TRUE(same_gates(lowered_by_graph_form(input), expected));

    const std::vector<QGate> by_circuit = lowered_by_circuit_form(input);
    // The 17 shared gates plus the CNOT, at least one RZ piece and X make at least 20.
    ASSERT_GE(by_circuit.size(), 20u);
    // The first 17 gates (H, the barrier and the Toffoli sequence) must match; after the CNOT the
    // circuit form lowers the RZ its own way, so only the final X is compared too.
    EXPECT_TRUE(same_gates({by_circuit.begin(), by_circuit.begin() + 17},
                           {expected.begin(), expected.begin() + 17}));
    EXPECT_TRUE(same_gates({by_circuit.back()}, {X(5)}));

    const std::vector<QGate> small = {H(0), CNOT(0, 1), barrier, RZ(2, 0.1), ISWAP(3, 2)};
    EXPECT_TRUE(same_gates(lowered_by_circuit_form(small), small));
    EXPECT_TRUE(same_gates(lowered_by_graph_form(small), small));

    // The graph form renumbers and rebuilds the edges even when nothing is lowered.
    QCircuit circuit;
    for (const QGate& g : small) circuit << g;
    DAGQCircuit dag;
    dag.from_circuit(circuit);
    // Removing H(0) leaves the ids 1 to 4, so the renumbering has something to do.
    dag.remove_vertexs_need_build({0});
    InitPass("default", 1).operate(dag, any_parameters());
    std::uint64_t id = 0;
    for (const DAGVertex& v : dag.vertices) EXPECT_EQ(v.id, id++);
    EXPECT_EQ(dag.next_id, 4u);
    EXPECT_EQ(dag.vertices.back().predecessors.size(), 2u);  // ISWAP(3, 2) after the barrier and RZ(2)

    // The circuit form returns its lowered circuit as a graph without edges.
    const DAGQCircuit from_circuit = InitPass("default", 1).operate(QCircuit() << toffoli, any_parameters());
    EXPECT_TRUE(same_gates(from_circuit.gates(), toffoli_sequence(0, 1, 2)));
    for (const DAGVertex& v : from_circuit.vertices) EXPECT_TRUE(v.predecessors.empty());
}

TEST(InitPass, FixedConstructions) {
    // A Toffoli in either form, and an X with two controls in the graph form, become the
    // fifteen gates of the Toffoli sequence (controls first, target last).
    const QGate toffoli(GateType::TOFFOLI, {4, 1, 3}, {});
    EXPECT_TRUE(same_gates(lowered_by_circuit_form({toffoli}), toffoli_sequence(4, 1, 3)));
    EXPECT_TRUE(same_gates(lowered_by_graph_form({toffoli}), toffoli_sequence(4, 1, 3)));
    // X(2) with controls {5, 0} goes through the two-control case of decompose_multi_controlled_x.
    EXPECT_TRUE(same_gates(lowered_by_graph_form({X(2).control(std::vector<std::size_t>{5, 0})}), toffoli_sequence(5, 0, 2)));

    // A daggered RZ with three controls gives the adjoint of the undaggered lowering.
    const QGate rz = RZ(3, 0.9).control(std::vector<std::size_t>{0, 1, 2});
    std::vector<QGate> adjoint = lowered_by_graph_form({rz});
    // Each gate is daggered and the order reversed, which is the adjoint of the product.
    for (QGate& g : adjoint) g.apply_dagger();
    std::reverse(adjoint.begin(), adjoint.end());
    EXPECT_TRUE(same_gates(lowered_by_graph_form({rz.dagger()}), adjoint));

    // Oracles: without controls the Shannon decomposition on the sorted qubits; with one
    // target the multi-controlled unitary of its 2x2 matrix.
    std::mt19937 rng(103);
    const QGate oracle = Oracle({3, 0, 1}, random_unitary(8, rng));
    const std::vector<QGate> shannon =
        QSDecomposition().decompose(oracle.matrix(true), {0, 1, 3}, 2, true).gate_list();
    EXPECT_TRUE(same_gates(lowered_by_graph_form({oracle}), shannon));
    EXPECT_TRUE(same_gates(lowered_by_circuit_form({oracle}), shannon));
    const QGate single = Oracle({2}, random_unitary(2, rng)).control(std::vector<std::size_t>{0, 1});
    // A one-target oracle with controls goes straight to the multi-controlled unitary, with no
    // Shannon step.
    EXPECT_TRUE(same_gates(lowered_by_graph_form({single}), decompose_multi_controlled_u(single, {0, 1}, 2)));
}

// A Toffoli with extra controls: the Shannon decomposition of its matrix while it is
// small, the multi-controlled X beyond, which stays small at any size.
TEST(InitPass, ToffoliWithManyControls) {
    // 4, 5 and 7 qubits: small enough to compare dense unitaries.
    for (const std::size_t extra : {1u, 2u, 4u}) {
        std::vector<std::size_t> controls;
        for (std::size_t i = 0; i < extra; ++i) controls.push_back(3 + i);
        const QGate g = QGate(GateType::TOFFOLI, {2, 0, 1}, {}).control(controls);
        EXPECT_TRUE(is_exact_lowering(lowered_by_circuit_form({g}), g, 3 + extra)) << extra;
        EXPECT_TRUE(is_exact_lowering(lowered_by_graph_form({g}), g, 3 + extra)) << extra;
    }
    std::vector<std::size_t> many;
    // Twenty extra controls make 23 qubits, too many for a dense check, so only the gate count and
    // the two-qubit bound are checked.
    for (std::size_t i = 3; i < 23; ++i) many.push_back(i);
    const QGate huge = QGate(GateType::TOFFOLI, {0, 1, 2}, {}).control(many);
    const std::vector<QGate> lowered = lowered_by_graph_form({huge});
    EXPECT_LT(lowered.size(), 20000u);
    for (const QGate& h : lowered) ASSERT_LE(h.qubits_num(), 2u);
}

TEST(InitPass, MultiControlledUnitaryBeyondItsBoundIsRefused) {
    std::vector<std::size_t> controls;
    // Thirteen controls exceed the bound of the circuit form's construction.
    for (std::size_t i = 1; i <= 13; ++i) controls.push_back(i);
    const QGate g = RY(0, 0.5).control(controls);
    EXPECT_EQ(error_text<std::invalid_argument>([&] { lowered_by_circuit_form({g}); }),
              "multi_controlled_u: 13 controls need 1062881 gates, beyond the bound of 1000000 gates.");
    // The graph form's construction has no such growth.
    const std::vector<QGate> lowered = lowered_by_graph_form({g});
    // The graph form sends RY straight to the split-chain su2 construction.
    for (const QGate& h : lowered) ASSERT_LE(h.qubits_num(), 2u);
}

}  // namespace
}  // namespace Zezira3
