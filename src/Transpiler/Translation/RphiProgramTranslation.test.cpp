// The program translation into CZ (or MS) and RPHI gates in per-qubit frames.
#include "Transpiler/Translation/BasicTranslationPass.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/Translation/TranslationTesting.test.h"
#include "Transpiler/Translation/TwoQubitRules.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace Zezira3 {
namespace {

using test_support::error_text;
using test_support::gates_of;
using test_support::unitary_of;

// The defaults give a CZ and U3 basis at level 1 with no compensation and a two-qubit count of 0,
// so short lists run serially.
struct Settings {
    std::vector<GateType> basic_gates = {GateType::CZ, GateType::U3};
    int level = 1;
    CZCompensationTable table;
    bool compensate = false;
    std::size_t two_qubit_count = 0;
};

// The table is always passed by address, so the pass never falls back to an empty table here.
// options is nullptr, so the pass resolves its own execution options.
QProg translate_rphi(const std::vector<QGate>& gates, const Settings& run, QProg program = QProg()) {
    std::unordered_set<GateType> sources;
    std::size_t max_qubit = 0;
    for (const QGate& g : gates) {
        sources.insert(g.gate_type());
        for (const std::size_t q : g.qubits()) max_qubit = std::max(max_qubit, q);
    }
    BasicTranslationPass("default", 1)
        .translate_qprog_rphi(gates, program, sources, max_qubit, run.two_qubit_count, run.level, run.basic_gates,
                              &run.table, run.compensate, nullptr, ChipErrorModel{}, std::nullopt);
    return program;
}

std::vector<QGate> with_compensation_applied(const std::vector<QGate>& gates, const CZCompensationTable& table) {
    // The frames of a compensated CZ's qubits turn by -p and -r, as after RZ(p) and RZ(r):
    // the gate the table describes is CZ followed by RZ(-p) and RZ(-r), which the frames
    // then undo.
    std::vector<QGate> out;
    for (const QGate& g : gates) {
        out.push_back(g);
        // Non-CZ gates, or an empty table, add nothing, so an empty table returns the gates
        // unchanged.
        if (g.gate_type() != GateType::CZ || table.empty()) continue;
        // The table is keyed by the ordered pair: CZ(2, 0) looks up {0, 2}, with p for qubit 0 and
        // r for qubit 2.
        const std::size_t a = std::min(g.qubits()[0], g.qubits()[1]);
        const std::size_t b = std::max(g.qubits()[0], g.qubits()[1]);
        const auto& [p, r] = table.at({a, b});
        out.push_back(RZ(a, -p));
        out.push_back(RZ(b, -r));
    }
    return out;
}

// U_in U_out^dagger is diagonal and a product of one-qubit phases: the frames dropped
// at the end.
testing::AssertionResult differs_by_frames(const Eigen::MatrixXcd& in, const Eigen::MatrixXcd& out, std::size_t n) {
    // If the output differs from the input only by per-qubit Z frames, d is diagonal.
    const Eigen::MatrixXcd d = in * out.adjoint();
    const Eigen::MatrixXcd off = d - Eigen::MatrixXcd(d.diagonal().asDiagonal());
    if (off.cwiseAbs().maxCoeff() > 1e-9) return testing::AssertionFailure() << "off-diagonal " << off.cwiseAbs().maxCoeff();
    // Each diagonal entry must factor by its set bits. For k = 5 (bits 0 and 2), d(5,5) must equal
    // d(0,0)·(d(1,1)/d(0,0))·(d(4,4)/d(0,0)).
    for (Eigen::Index k = 0; k < d.rows(); ++k) {
        std::complex<double> product = d(0, 0);
        for (std::size_t q = 0; q < n; ++q) {
            if ((k >> q) & 1) product *= d(Eigen::Index{1} << q, Eigen::Index{1} << q) / d(0, 0);
        }
        if (std::abs(product - d(k, k)) > 1e-9) return testing::AssertionFailure() << "not a product at " << k;
    }
    return testing::AssertionSuccess();
}

// Like the other test's generator, but with RZ (to move frames) and CZ on (q+2) % n and q, which
// differ for n = 3.
std::vector<QGate> random_program(std::size_t count, std::size_t n, std::mt19937& rng) {
    std::uniform_real_distribution<double> angle(-3, 3);
    std::vector<QGate> gates;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t q = rng() % n;
        switch (rng() % 6) {
            case 0: gates.push_back(RX(q, angle(rng))); break;
            case 1: gates.push_back(H(q).dagger()); break;
            case 2: gates.push_back(RZ(q, angle(rng))); break;
            case 3: gates.push_back(U3(q, angle(rng), angle(rng), angle(rng))); break;
            case 4: gates.push_back(CNOT(q, (q + 1) % n)); break;
            default: gates.push_back(CZ((q + 2) % n, q)); break;
        }
    }
    return gates;
}

TEST(RphiProgramTranslation, OutputDiffersFromTheInputByTheDroppedFrames) {
    std::mt19937 rng(12);
    const std::vector<QGate> gates = random_program(60, 3, rng);
    const Eigen::MatrixXcd in = unitary_of(gates, 3);
    Settings compensated;
    // One entry for each ordered pair of the three qubits, so any CZ in the program finds its
    // compensation.
    compensated.table = {{{0, 1}, {0.3, -0.2}}, {{1, 2}, {0.1, 0.7}}, {{0, 2}, {-0.4, 0.25}}};
    compensated.compensate = true;
    Settings ms;
    ms.basic_gates = {GateType::MS, GateType::CZ};
    ms.table = compensated.table;
    ms.compensate = true;  // off anyway once MS is basic
    Settings level0;
    level0.level = 0;
    Settings chunked;
    // A two-qubit count of 2001 forces the chunked run.
    chunked.two_qubit_count = 2001;
    Settings plain;
    for (const Settings* run : {&level0, &compensated, &ms, &chunked, &plain}) {
        SCOPED_TRACE(testing::Message() << "level " << run->level << ", compensate " << run->compensate << ", two-qubit count " << run->two_qubit_count << ", basic gates " << run->basic_gates.size());
        const std::vector<QGate> out = gates_of(translate_rphi(gates, *run));
        // Only the MS setting expects MS gates where the others keep CZ.
        const bool with_ms = run == &ms;
        for (const QGate& g : out) {
            EXPECT_TRUE(g.gate_type() == GateType::RPHI || g.gate_type() == (with_ms ? GateType::MS : GateType::CZ))
                << gate_type_id(g.gate_type());
            EXPECT_FALSE(g.is_dagger());
        }
        // This mirrors the pass, which applies compensation only when it is requested and MS is
        // not basic.
        const bool compensated_cz = run->compensate && !with_ms;
        const std::vector<QGate> hardware = with_compensation_applied(out, compensated_cz ? run->table : CZCompensationTable{});
        EXPECT_TRUE(differs_by_frames(in, unitary_of(hardware, 3), 3));
    }
}

TEST(RphiProgramTranslation, ZRotationsOnlyMoveTheFrame) {
    Settings level0;
    level0.level = 0;
    // H at level 0: one U3, split into rotations; only the X rotations appear.
    const std::vector<QGate> h = gates_of(translate_rphi({H(0)}, level0));
    ASSERT_FALSE(h.empty());
    for (const QGate& g : h) EXPECT_EQ(g.gate_type(), GateType::RPHI);
    // Two RZ on one qubit with fusion: no gate at all.
    EXPECT_TRUE(translate_rphi({RZ(1, 0.3), RZ(1, 0.4)}, Settings{}).nodes().empty());
    EXPECT_TRUE(translate_rphi({RZ(1, 0.3), RZ(1, -0.3)}, Settings{}).nodes().empty());
}

TEST(RphiProgramTranslation, CompensationTableAndMs) {
    Settings compensated;
    compensated.compensate = true;
    // With compensation on and an empty table, the pair (2, 0) has no entry; the message names the
    // pair as written in the gate.
    EXPECT_EQ(error_text<std::runtime_error>([&] { translate_rphi({CZ(2, 0)}, compensated); }),
              "invaild compensate qubit pair 2, 0");
    Settings ms = compensated;
    // With MS basic, compensation is switched off, so the same empty table no longer throws.
    ms.basic_gates = {GateType::MS};
    const std::vector<QGate> out = gates_of(translate_rphi({CZ(2, 0), H(0)}, ms));
    EXPECT_EQ(std::count_if(out.begin(), out.end(), [](const QGate& g) { return g.gate_type() == GateType::MS; }), 1);
    EXPECT_EQ(std::count_if(out.begin(), out.end(), [](const QGate& g) { return g.gate_type() == GateType::CZ; }), 0);
    // Nothing to translate: the program is untouched, even when MS is basic.
    QProg before;
    before << CZ(0, 1);
    // An empty gate list returns before the MS rewrite, so the CZ already in the program is not
    // rewritten.
    EXPECT_EQ(translate_rphi({}, ms, before).nodes().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<QGate>(translate_rphi({}, ms, before).nodes()[0]));
}

// The MS rewrite touches only what this translation appended: gates already in the
// program (of any type, CZ included) stay as they were.
TEST(RphiProgramTranslation, MsRewriteKeepsEarlierNodes) {
    Settings ms;
    ms.basic_gates = {GateType::MS, GateType::U3};
    QProg program;
    program << H(3) << CZ(3, 4) << QMeasure(3, CBit{0, 1});
    // The Measure gate's parameter 2.0 becomes the last node's classical bit index.
    const QProg out = translate_rphi({CZ(0, 1), QGate(GateType::Measure, {0}, {2.0})}, ms, program);
    const auto& nodes = out.nodes();
    ASSERT_GE(nodes.size(), 4u);
    EXPECT_EQ(std::get<QGate>(nodes[0]).gate_type(), GateType::H);
    EXPECT_EQ(std::get<QGate>(nodes[1]).gate_type(), GateType::CZ);
    EXPECT_EQ(std::get<QMeasure>(nodes[2]).qubit(), 3u);
    EXPECT_EQ(std::get<QMeasure>(nodes.back()).cbit().index, 2u);
    std::size_t ms_count = 0;
    // Between the three earlier nodes and the final measurement lie only the rewritten CZ's gates,
    // with exactly one MS among them.
    for (std::size_t i = 3; i + 1 < nodes.size(); ++i) {
        const GateType type = std::get<QGate>(nodes[i]).gate_type();
        EXPECT_TRUE(type == GateType::RPHI || type == GateType::MS);
        ms_count += type == GateType::MS;
    }
    EXPECT_EQ(ms_count, 1u);
}

}  // namespace
}  // namespace Zezira3
