// The driver's final translation: whole programs transpiled into basic gates, and the
// count that decides between a serial and a chunked translation.
#include "Transpiler/Translation/FinalTranslation.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/Translation/TranslationTesting.test.h"
#include "Transpiler/Transpiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <unordered_map>

namespace Zezira3 {
namespace {

using test_support::equal_up_to_phase;
using test_support::graph_of;
using test_support::make_gate;
using test_support::unitary_of;

// `prog` is the program given to the transpiler. `gates` holds the same gates in the same order,
// to build the reference unitary. `measured` holds the (qubit, bit) pairs in the order they were
// measured.
struct Program {
    QProg prog;
    std::vector<QGate> gates;
    std::vector<std::pair<std::size_t, std::uint64_t>> measured;
};

// Controlled one-qubit gates of every kind, two-qubit gates with and without
// parameters, daggered gates, then measurements of some qubits.
Program random_program(std::size_t n, std::size_t count, std::mt19937& rng) {
    std::uniform_real_distribution<double> angle(-3.5, 3.5);
    const std::vector<GateType> one = {GateType::X,  GateType::Y,  GateType::Z,  GateType::X1, GateType::Y1,
                                       GateType::Z1, GateType::H,  GateType::T,  GateType::S,  GateType::P,
                                       GateType::RX, GateType::RY, GateType::RZ, GateType::U1, GateType::U2,
                                       GateType::U3, GateType::U4, GateType::RPHI};
    const std::vector<GateType> two = {GateType::RXX, GateType::SWAP, GateType::CU,      GateType::CNOT,
                                       GateType::CZ,  GateType::CP,   GateType::ISWAP,   GateType::SQISWAP,
                                       GateType::MS,  GateType::RZZ,  GateType::RYY,     GateType::RZX};
    // Four random angles, cut down to the parameter count of each type: one for the single-angle
    // types, two for U2 and RPHI, three for U3, four for U4 and CU, and none otherwise.
    const auto params = [&](GateType type) {
        std::vector<double> p = {angle(rng), angle(rng), angle(rng), angle(rng)};
        switch (type) {
            case GateType::P: case GateType::RX: case GateType::RY: case GateType::RZ: case GateType::U1:
            case GateType::RXX: case GateType::CP: case GateType::RZZ: case GateType::RYY: case GateType::RZX:
                p.resize(1); break;
            case GateType::U2: case GateType::RPHI: p.resize(2); break;
            case GateType::U3: p.resize(3); break;
            case GateType::U4: case GateType::CU: break;
            default: p.clear();
        }
        return p;
    };
    Program program;
    for (std::size_t i = 0; i < count; ++i) {
        const std::vector<std::size_t> q = test_support::random_qubits(2, n, rng);
        QGate gate = make_gate(GateType::I, {q[0]});
        // With equal chances: a plain one-qubit gate, the same kind of gate controlled by the
        // second qubit, or a two-qubit gate.
        switch (rng() % 3) {
            case 0: {
                const GateType type = one[rng() % one.size()];
                gate = make_gate(type, {q[0]}, params(type));
                break;
            }
            case 1: {
                const GateType type = one[rng() % one.size()];
                gate = make_gate(type, {q[0]}, params(type)).control(std::vector<std::size_t>{q[1]});
                break;
            }
            default: {
                const GateType type = two[rng() % two.size()];
                gate = make_gate(type, {q[0], q[1]}, params(type));
                break;
            }
        }
        // About one gate in four is daggered.
        if (rng() % 4 == 0) gate.apply_dagger();
        program.gates.push_back(gate);
        program.prog << gate;
    }
    // Measures every second qubit q into bit n - q. With n = 5, qubits 0, 2 and 4 go into bits 5,
    // 3 and 1.
    for (std::size_t q = 0; q < n; q += 2) {
        const std::uint64_t bit = n - q;
        program.measured.emplace_back(q, bit);
        program.prog << QMeasure(q, CBit{0, bit});
    }
    return program;
}

// Every output gate must be in the basis. No gate may touch a qubit after that qubit's
// measurement. The measurements must keep their order and bits. The output gates must match the
// input gates' unitary up to phase.
void expect_translated(const QProg& out, const Program& in, std::size_t n, const std::vector<GateType>& basis) {
    std::vector<QGate> gates;
    std::vector<std::pair<std::size_t, std::uint64_t>> measured;
    for (const QProgNode& node : out.nodes()) {
        if (const auto* gate = std::get_if<QGate>(&node)) {
            EXPECT_NE(std::find(basis.begin(), basis.end(), gate->gate_type()), basis.end())
                << "type id " << gate_type_id(gate->gate_type());
            // Runs of unmeasured qubits may be flushed after the measurements of others.
            for (const auto& [qubit, bit] : measured) {
                const std::vector<std::size_t> qubits = gate->qubits();
                EXPECT_EQ(std::find(qubits.begin(), qubits.end(), qubit), qubits.end()) << "a gate after measuring " << qubit;
            }
            gates.push_back(*gate);
        } else if (const auto* measure = std::get_if<QMeasure>(&node)) {
            measured.emplace_back(measure->qubit(), measure->cbit().index);
        } else {
            // Any node that is neither a gate nor a measurement fails the test.
            ADD_FAILURE() << "node of kind " << node.index();
        }
    }
    EXPECT_EQ(measured, in.measured);
    EXPECT_TRUE(equal_up_to_phase(unitary_of(gates, n), unitary_of(in.gates, n), 1e-8));
}

// Programs of 40 gates on 3, 4 and 5 qubits, run through three bases at levels 0 to 2, with no
// coupling edges and no initial mapping.
TEST(FinalTranslation, ProgramsComeBackInTheBasicGates) {
    std::mt19937 rng(31);
    const std::vector<std::vector<std::string>> bases = {{"CNOT", "U3"}, {"CZ", "RZ", "X1"}, {"MS", "U3"}};
    for (const std::size_t n : {3, 4, 5}) {
        const Program program = random_program(n, 40, rng);
        for (const std::vector<std::string>& names : bases) {
            std::vector<GateType> basis;
            for (const std::string& name : names) basis.push_back(gate_type_of(name));
            for (const int level : {0, 1, 2}) {
                SCOPED_TRACE(testing::Message() << n << " qubits, basis " << names[0] << ", level " << level);
                Transpiler transpiler;
                expect_translated(transpiler.transpile(program.prog, {}, {}, level, names), program, n, basis);
            }
        }
    }
}

// |x> (qubit q on bit q) to the basis state with bit position[q] set from bit q of x.
Eigen::MatrixXcd placement(const std::vector<std::size_t>& position, std::size_t n) {
    // A 2^n by 2^n permutation matrix. For example, with n = 2 and position {1, 0}, x = 1 (qubit 0
    // set) maps to y = 2.
    const Eigen::Index dim = Eigen::Index{1} << n;
    Eigen::MatrixXcd p = Eigen::MatrixXcd::Zero(dim, dim);
    for (Eigen::Index x = 0; x < dim; ++x) {
        Eigen::Index y = 0;
        for (std::size_t q = 0; q < n; ++q) {
            if ((x >> q) & 1) y |= Eigen::Index{1} << position[q];
        }
        p(y, x) = 1;
    }
    return p;
}

// On a line of n physical qubits, from a given initial placement: every two-qubit gate
// on a coupled pair, only basis gates, and the operator that of the input between the
// initial placement and the final one, which the measurements (logical q into bit q)
// reveal.
TEST(FinalTranslation, ProgramsRoutedOntoAChip) {
    std::mt19937 rng(37);
    const std::vector<std::vector<std::string>> bases = {{"CNOT", "U3"}, {"CZ", "RZ", "X1"}, {"MS", "U3"}};
    std::size_t moved = 0;
    for (const std::size_t n : {3, 4, 5}) {
        std::vector<std::vector<int>> edges;
        // Couples each physical qubit p with p + 1, so the qubits form a line.
        for (std::size_t p = 0; p + 1 < n; ++p) edges.push_back({static_cast<int>(p), static_cast<int>(p + 1)});
        std::vector<std::size_t> every_qubit(n);
        std::iota(every_qubit.begin(), every_qubit.end(), std::size_t{0});
        std::vector<std::size_t> initial = every_qubit;
        std::shuffle(initial.begin(), initial.end(), rng);
        std::unordered_map<int, int> mapping;
        for (std::size_t q = 0; q < n; ++q) mapping[static_cast<int>(q)] = static_cast<int>(initial[q]);
        Program program = random_program(n, 30, rng);
        // Drops random_program's own measurements and measures every qubit q into bit q, so the
        // final position of each logical qubit can be read back from the measurements.
        program.prog = QProg();
        for (const QGate& g : program.gates) program.prog << g;
        for (std::size_t q = 0; q < n; ++q) program.prog << QMeasure(q, CBit{0, q});
        const Eigen::MatrixXcd logical = unitary_of(program.gates, n);
        for (const std::vector<std::string>& names : bases) {
            for (const int level : {0, 1, 2}) {
                SCOPED_TRACE(testing::Message() << n << " qubits, basis " << names[0] << ", level " << level);
                Transpiler transpiler;
                const QProg out = transpiler.transpile(program.prog, edges, mapping, level, names,
                                                       ExecutionOptions{2, 0, 11, 0});
                std::vector<QGate> gates;
                // Filled with n, which is not a valid qubit, so a logical qubit that is never
                // measured makes the sorted check below fail.
                std::vector<std::size_t> final_position(n, n);
                for (const QProgNode& node : out.nodes()) {
                    if (const auto* gate = std::get_if<QGate>(&node)) {
                        EXPECT_NE(std::find(names.begin(), names.end(), gate_type_name(gate->gate_type())), names.end())
                            << "type id " << gate_type_id(gate->gate_type());
                        const std::vector<std::size_t> q = gate->qubits();
                        if (q.size() == 2) {
                            // On the line, a pair is coupled exactly when its two indices differ
                            // by 1.
                            EXPECT_EQ(std::max(q[0], q[1]) - std::min(q[0], q[1]), 1u) << "uncoupled pair";
                        }
                        gates.push_back(*gate);
                    } else if (const auto* measure = std::get_if<QMeasure>(&node)) {
                        ASSERT_LT(measure->cbit().index, n);
                        final_position[measure->cbit().index] = measure->qubit();
                    }
                }
                std::vector<std::size_t> sorted = final_position;
                std::sort(sorted.begin(), sorted.end());
                ASSERT_EQ(sorted, every_qubit) << "every logical qubit measured once, on its own physical qubit";
                // Moves the input from its initial placement into logical order, applies the
                // logical unitary, then moves it to the final placement.
                const Eigen::MatrixXcd expected = placement(final_position, n) * logical * placement(initial, n).adjoint();
                EXPECT_TRUE(equal_up_to_phase(unitary_of(gates, n), expected, 1e-8));
                // Counts the runs where routing changed the placement, so the check below can
                // confirm the placement handling was actually exercised.
                moved += final_position != initial;
            }
        }
    }
    EXPECT_GT(moved, 0u) << "no routing moved a qubit: the placements were not tested";
}

std::size_t one_qubit_gates(const QProg& program) {
    std::size_t count = 0;
    for (const QProgNode& node : program.nodes()) {
        if (const auto* gate = std::get_if<QGate>(&node)) count += gate->qubits_num() == 1;
    }
    return count;
}

// The static path counts gates of type CU (28) or above, a segment the gates on two
// qubits; beyond 2000 the translation is chunked and one-qubit runs are cut at the
// chunk borders (T gates on qubit 0 between two-qubit gates on 1 and 2: one run when
// serial, one per chunk when chunked).
TEST(FinalTranslation, CountDecidesSerialOrChunked) {
    const ResolvedExecutionOptions options = resolve_execution_options(ExecutionOptions{4, 0, 1, 0});
    // Builds 2001 pairs of the given two-qubit gate followed by T(0), translates them under the
    // given counting rule, and counts the one-qubit gates in the result.
    const auto fused_runs = [&](QGate two_qubit, FinalTranslationCount count) {
        std::vector<QGate> gates;
        for (int i = 0; i < 2001; ++i) {
            gates.push_back(two_qubit);
            gates.push_back(T(0));
        }
        const QProg out = translate_final(graph_of(gates), {GateType::CNOT, GateType::SWAP, GateType::U3}, 1, options,
                                          ChipErrorModel{}, std::nullopt, count);
        return one_qubit_gates(out);
    };
    // The 2001 SWAPs are counted, which is more than 2000, so the translation is chunked and
    // yields 20 one-qubit gates.
    EXPECT_EQ(fused_runs(SWAP(1, 2), FinalTranslationCount::TypeFromCU), 20u);
    // CNOT is not counted under TypeFromCU, so the translation stays serial and the T gates fuse
    // into one.
    EXPECT_EQ(fused_runs(CNOT(1, 2), FinalTranslationCount::TypeFromCU), 1u);
    // The same CNOTs count as two-qubit gates, so this run is chunked again.
    EXPECT_EQ(fused_runs(CNOT(1, 2), FinalTranslationCount::TwoQubitGates), 20u);
}

}  // namespace
}  // namespace Zezira3
