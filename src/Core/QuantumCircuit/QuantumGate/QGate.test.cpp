/*
 * Checks how QGate and QMeasure are built and how their qubits are ordered. It also covers the
 * control and target checks with their messages and trace lines, the dagger flag, oracle shapes,
 * and the plain and expanded matrices. Expanded matrices run over the gate's qubits sorted
 * ascending, with the lowest qubit as bit 0 of the row index. The tests fix that layout with small
 * hand-written tables.
 */
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Core/QuantumCircuit/QuantumGate/QMeasure.h"

#include <gtest/gtest.h>

#include <regex>

namespace Zezira3 {
namespace {

using test_support::error_text;
using test_support::max_difference;
using test_support::trace_of;
using Qubits = std::vector<std::size_t>;

// Builds a matrix from nested lists. The column count comes from the first row, so the list must
// not be empty and every row must be that long.
Eigen::MatrixXcd rows(std::initializer_list<std::initializer_list<std::complex<double>>> list) {
    Eigen::MatrixXcd m(list.size(), list.begin()->size());
    Eigen::Index i = 0;
    for (const auto& row : list) {
        Eigen::Index j = 0;
        for (const auto& x : row) m(i, j++) = x;
        ++i;
    }
    return m;
}

TEST(QGate, ConstructionAndQubits) {
    const QGate gate(GateType::RX, {3, 1}, {0, 2}, {0.5});
    EXPECT_EQ(gate.name(), "RX");
    EXPECT_EQ(gate.kind(), OperationKind::Gate);
    // Controls {0, 2} come before targets {3, 1}, each in the order given.
    EXPECT_EQ(gate.qubits(), (Qubits{0, 2, 3, 1}));
    EXPECT_EQ(gate.qubits_num(), 4u);
    EXPECT_FALSE(gate.is_dagger());
    EXPECT_EQ(gate.parameters(), std::vector<double>{0.5});
    EXPECT_EQ(QGate(GateType::H, {4}, {}).qubits(), Qubits{4});
    // For an id with no name, the constructor lets std::out_of_range through.
    EXPECT_THROW(QGate(static_cast<GateType>(14), {0}, {}), std::out_of_range);

    QGate retyped = gate;
    retyped.set_gate_type(GateType::CRX);
    EXPECT_EQ(retyped.gate_type(), GateType::CRX);
    // set_gate_type leaves the name the constructor derived.
    EXPECT_EQ(retyped.name(), "RX");
}

TEST(QGate, ControlOperations) {
    const QGate gate(GateType::X, {3}, {0, 2}, {});
    EXPECT_EQ(gate.control(std::size_t{5}).control_qubits(), Qubits{5});
    // The single-qubit form has its own fixed message.
    EXPECT_EQ(error_text([&] { gate.control(std::size_t{3}); }), "Control error!!!!");
    // Any target is refused, not only the first, in both forms, and the gate is unchanged.
    const QGate pair(GateType::CNOT, {0, 1}, {});
    EXPECT_EQ(error_text([&] { pair.control(std::size_t{1}); }), "Control error!!!!");
    for (const Qubits& controls : {Qubits{3}, Qubits{5, 3}}) {
        EXPECT_EQ(error_text([&] { gate.control(controls); }), "You have set same control and target qubit 3");
    }
    EXPECT_EQ(error_text([&] { pair.control(Qubits{2, 1}); }), "You have set same control and target qubit 1");
    QGate in_place = gate;
    EXPECT_EQ(error_text([&] { in_place.set_control(Qubits{3}); }), "You have set same control and target qubit 3");
    EXPECT_EQ(in_place.control_qubits(), (Qubits{0, 2}));
    // A control given twice is refused when it is set (after the target check), and the
    // gate keeps its controls.
    EXPECT_EQ(error_text([&] { gate.control(Qubits{7, 6, 7}); }), "You have set control qubit 7 twice");
    EXPECT_EQ(error_text([&] { in_place.set_control(Qubits{1, 1}); }), "You have set control qubit 1 twice");
    // {3, 3} both overlaps the target and repeats; the overlap check runs first.
    EXPECT_EQ(error_text([&] { in_place.set_control(Qubits{3, 3}); }), "You have set same control and target qubit 3");
    EXPECT_EQ(in_place.control_qubits(), (Qubits{0, 2}));

    QGate four(GateType::X, {0}, {4}, {});
    four.add_controls({1, 1, 4});
    // Qubit 1 is added once, and 4 was already present.
    EXPECT_EQ(four.control_qubits(), (Qubits{4, 1}));

    for (const GateType type : {GateType::BARRIER, GateType::Measure, GateType::ECHO, GateType::IDLE}) {
        QGate non_gate(type, {0}, {});
        const std::string expected = "Gate " + gate_type_name(type) + " not support control.";
        // Both forms check the type first, before the targets.
        for (const std::size_t control : {std::size_t{1}, std::size_t{0}}) {
            EXPECT_EQ(error_text([&] { non_gate.control(control); }), expected);
            EXPECT_EQ(error_text([&] { non_gate.control(Qubits{control}); }), expected);
            EXPECT_EQ(error_text([&] { non_gate.set_control({control}); }), expected);
        }
        // No refused call left a control behind.
        EXPECT_TRUE(non_gate.control_qubits().empty());
    }
}

TEST(QGate, DaggerFlag) {
    const QGate gate = H(0);
    EXPECT_TRUE(gate.dagger().is_dagger());
    // Each dagger() flips the flag, so two calls clear it.
    EXPECT_FALSE(gate.dagger().dagger().is_dagger());
    QGate copy = gate;
    copy.apply_dagger();
    EXPECT_TRUE(copy.is_dagger());
    EXPECT_FALSE(gate.is_dagger());
    copy.set_dagger(false);
    EXPECT_FALSE(copy.is_dagger());
}

TEST(QGate, RefusesATargetListedTwice) {
    const std::string trace = trace_of([] { QGate(GateType::CNOT, {3, 3}, {}); });
    // A trace line reads file, line, function and message; the line number is left open.
    EXPECT_TRUE(std::regex_match(trace, std::regex("QGate\\.cpp \\d+ Zezira3::QGate::QGate "
                                                   "You have set target qubit 3 twice\n")))
        << trace;
    // A 4 x 4 identity fits two qubits, so the repeated-target check is what fails.
    EXPECT_EQ(error_text<std::runtime_error>([] { QGate(Eigen::MatrixXcd::Identity(4, 4), {1, 1}); }),
              "You have set target qubit 1 twice");
    QGate gate = CNOT(0, 1);
    EXPECT_EQ(error_text([&] { gate.set_target_qubits({2, 2}); }), "You have set target qubit 2 twice");
    // The refused list left the targets unchanged.
    EXPECT_EQ(gate.target_qubits(), (Qubits{0, 1}));
    gate.set_target_qubits({5, 4});
    EXPECT_EQ(gate.target_qubits(), (Qubits{5, 4}));
}

TEST(QGate, ImplementChecksAndTracesEveryFailure) {
    struct Case {
        GateType type;
        Qubits targets, controls;
        std::string message;
    };
    // There is one case per check, in the order implement runs them. The last is an id with no
    // name, whose message is that of the out_of_range the constructor raises.
    const std::vector<Case> cases = {
        {GateType::H, {1, 2}, {2}, "You have set same control and target qubit 2"},
        {GateType::CNOT, {3, 3}, {}, "You have set target qubit 3 twice"},
        {static_cast<GateType>(14), {0}, {}, "invalid map<K, T> key"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        try {
            gate_implementation.implement(c.type, c.targets, c.controls, {});
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        const std::string trace = testing::internal::GetCapturedStderr();
        // Exactly one line names implement, whichever check failed, because the pre-checks keep
        // the constructor from tracing first.
        EXPECT_TRUE(std::regex_match(
            trace, std::regex("QGate\\.cpp \\d+ Zezira3::QGateImplementation::implement .*\n")))
            << trace;
        EXPECT_NE(trace.find(c.message), std::string::npos);
    }
    const QGate built = gate_implementation.implement(GateType::RZ, {2}, {0, 1}, {0.3});
    // Controls 0 and 1 come before target 2.
    EXPECT_EQ(built.qubits(), (Qubits{0, 1, 2}));
}

TEST(QGate, OracleConstructorDemandsTwoToTheNSquared) {
    const QGate two = QGate(Eigen::MatrixXcd::Identity(4, 4), {0, 1});
    EXPECT_EQ(two.name(), "ORACLE");
    EXPECT_EQ(two.gate_type(), GateType::ORACLE);
    EXPECT_TRUE(two.parameters().empty());
    // Since 2^0 = 1, a 1 x 1 matrix on no qubits is accepted.
    const QGate none = QGate(Eigen::MatrixXcd::Identity(1, 1), {});
    EXPECT_TRUE(none.target_qubits().empty());

    // Refused: 4 x 4 on one qubit; 5 x 5, which is no power of two; a non-square 4 x 2; 0 x 0,
    // where no qubits need 1 x 1; and 64 qubits, whose 2^64 rows no 64-bit count holds.
    const std::vector<std::pair<Eigen::MatrixXcd, Qubits>> refused = {
        {Eigen::MatrixXcd::Identity(4, 4), {0}},
        {Eigen::MatrixXcd::Identity(5, 5), {0, 1}},  // rounded-down logarithms would pass it
        {Eigen::MatrixXcd::Identity(4, 2), {0, 1}},
        {Eigen::MatrixXcd::Identity(0, 0), {}},
        {Eigen::MatrixXcd::Identity(2, 2), Qubits(64, 0)},
    };
    for (const auto& [matrix, qubits] : refused) {
        const std::string trace = trace_of([&] { QGate(matrix, qubits); });
        EXPECT_TRUE(std::regex_match(
            trace, std::regex("QGate\\.cpp \\d+ Zezira3::QGate::QGate Oracle gate arg error\\.\n")))
            << matrix.rows() << " " << trace;
    }
}

TEST(QMeasure, NewMeasurement) {
    // CBit lists its owner before its index: owner 9, index 4.
    const QMeasure measure(3, CBit{9, 4});
    EXPECT_EQ(measure.name(), "unknown");
    EXPECT_EQ(measure.kind(), OperationKind::Measurement);
    EXPECT_TRUE(measure.target_qubits().empty());
    EXPECT_TRUE(measure.control_qubits().empty());
    // qubits() reports the measured qubit even though the target and control lists are both empty.
    EXPECT_EQ(measure.qubits(), Qubits{3});
    EXPECT_EQ(measure.qubit(), 3u);
    EXPECT_EQ(measure.cbit().index, 4u);
    EXPECT_EQ(measure.cbit().owner, 9u);
    // The default readout matrix is the 2 x 2 identity.
    EXPECT_EQ(measure.readout_matrix(), (std::vector<std::vector<double>>{{1, 0}, {0, 1}}));
}

TEST(QGateMatrix, WidenedOverControlsInAscendingOrder) {
    const Eigen::MatrixXcd cx_high = rows({{1, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, {0, 1, 0, 0}});
    const Eigen::MatrixXcd cx_low = rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}});
    // Control 1 lies below target 3, so it is bit 0 and the target is bit 1. Rows 1 (01) and 3
    // (11) exchange.
    EXPECT_EQ(X(3).control(Qubits{1}).matrix(true), cx_high);
    // Control 5 lies above target 3, so it is bit 1. Rows 2 (10) and 3 (11) exchange.
    EXPECT_EQ(X(3).control(Qubits{5}).matrix(true), cx_low);

    Eigen::MatrixXcd ccx = Eigen::MatrixXcd::Identity(8, 8);
    // Target 0 is bit 0 and controls 1 and 2 are bits 1 and 2, so rows 6 (110) and 7 (111)
    // exchange.
    ccx.row(6).swap(ccx.row(7));
    EXPECT_EQ(X(0).control(Qubits{1, 2}).matrix(true), ccx);
    // Controls given twice count once (control() refuses them; the constructor takes
    // the list as given).
    EXPECT_EQ(QGate(GateType::X, {0}, {2, 1, 2}, {}).matrix(true), ccx);

    const std::complex<double> i(0, 1);
    // S has diagonal (1, i). The expanded dagger gives its adjoint (1, -i), while the plain form
    // ignores the flag.
    EXPECT_EQ(S(0).dagger().matrix(true), rows({{1, 0}, {0, -i}}));
    EXPECT_EQ(S(0).dagger().matrix(false), rows({{1, 0}, {0, i}}));

    // CNOT takes the control, then the target: CNOT(1, 0) has control 1 above target 0, giving
    // cx_low.
    EXPECT_EQ(CNOT(1, 0).matrix(true), cx_low);
    EXPECT_EQ(CNOT(0, 1).matrix(true), cx_high);
    // The plain form is the fixed table, with the control on bit 1 and the target on bit 0,
    // whatever the order of the qubits.
    EXPECT_EQ(CNOT(0, 1).matrix(false), cx_low);
    EXPECT_EQ(CNOT(1, 0).matrix(false), cx_low);

    // ECHO and IDLE give the 2 x 2 identity in both forms.
    EXPECT_EQ(QGate(GateType::ECHO, {0}, {}).matrix(true), Eigen::MatrixXcd::Identity(2, 2));
    EXPECT_EQ(QGate(GateType::IDLE, {0}, {}).matrix(false), Eigen::MatrixXcd::Identity(2, 2));
}

TEST(QGateMatrix, ToffoliFlipsItsLastListedQubit) {
    // TOFFOLI(1, 2, 0) is X on 0 controlled by 1 and 2.
    const QGate toffoli(GateType::TOFFOLI, {1, 2, 0}, {});
    EXPECT_EQ(toffoli.matrix(true), X(0).control(Qubits{1, 2}).matrix(true));
    // TOFFOLI(0, 1, 2) flips qubit 2: rows 3 and 7 exchange.
    Eigen::MatrixXcd flip2 = Eigen::MatrixXcd::Identity(8, 8);
    // Controls 0 and 1 are bits 0 and 1, and target 2 is bit 2, so rows 3 (011) and 7 (111)
    // exchange.
    flip2.row(3).swap(flip2.row(7));
    EXPECT_EQ(QGate(GateType::TOFFOLI, {0, 1, 2}, {}).matrix(true), flip2);
    // Swapping the two controls leaves the matrix unchanged.
    EXPECT_EQ(QGate(GateType::TOFFOLI, {1, 0, 2}, {}).matrix(true), flip2);
    // With a further control, against the Kronecker construction.
    const QGate controlled(GateType::TOFFOLI, {3, 0, 1}, {2}, {});
    // The gate is X on qubit 1 controlled by 3, 0 and 2, on four qubits. The difference is held
    // under 1e-15 rather than compared exactly.
    EXPECT_LT(max_difference(controlled.matrix(true),
                             test_support::controlled_on_qubits(rows({{0, 1}, {1, 0}}), {0, 2, 3}, {1}, 4)),
              1e-15);
    // The plain form keeps the fixed roles: target on bit 0.
    Eigen::MatrixXcd table = Eigen::MatrixXcd::Identity(8, 8);
    table.row(6).swap(table.row(7));
    EXPECT_EQ(QGate(GateType::TOFFOLI, {0, 1, 2}, {}).matrix(false), table);
}

TEST(QGateMatrix, GatesWithoutAMatrixFailInBothForms) {
    // These ids have no matrix, and one of them is negative. The expanded form traces a fixed
    // message, while the plain form names the id.
    for (const std::int32_t id : {0, 1, 14, 40, 47, 54, 55, 56, 59, -3}) {
        const GateType type = static_cast<GateType>(id);
        // Built by overwriting the type, as the transpiler does.
        QGate gate(GateType::X, {0}, {});
        gate.set_gate_type(type);
        const std::string expanded = trace_of([&] { gate.matrix(true); });
        EXPECT_TRUE(std::regex_match(expanded, std::regex("QGate\\.cpp \\d+ Zezira3::QGate::matrix_expanded "
                                                          "QGate::matrix\\(\\) error gate identifier\\.\n")))
            << id << expanded;
        EXPECT_EQ(error_text([&] { gate.matrix(false); }),
                  "QGate::matrix() error gate identifier : " + std::to_string(id));
    }
}

TEST(QGateMatrix, TargetCountMustFitTheType) {
    struct Case {
        GateType type;
        Qubits targets;
        std::vector<double> params;
        std::string message;
    };
    const std::vector<Case> cases = {
        {GateType::CNOT, {0}, {},
         "QGate::matrix() gate CNOT has 1 target qubits, which its 4x4 matrix does not fit."},
        {GateType::H, {0, 1}, {},
         "QGate::matrix() gate H has 2 target qubits, which its 2x2 matrix does not fit."},
        {GateType::TOFFOLI, {0, 1, 2, 3}, {},
         "QGate::matrix() gate TOFFOLI has 4 target qubits, which its 8x8 matrix does not fit."},
        {GateType::RXX, {0, 1, 2}, {0.1},
         "QGate::matrix() gate RXX has 3 target qubits, which its 4x4 matrix does not fit."},
        {GateType::X, {}, {}, "QGate::matrix() gate X has 0 target qubits, which its 2x2 matrix does not fit."},
    };
    // Each wrong target count fails with the same message in both forms.
    for (const Case& c : cases) {
        const QGate gate(c.type, c.targets, c.params);
        EXPECT_EQ(error_text([&] { gate.matrix(false); }), c.message);
        EXPECT_EQ(error_text([&] { gate.matrix(true); }), c.message);
    }
    // ECHO keeps its 2 x 2 identity in the plain form; it cannot be widened over two targets.
    const QGate echo(GateType::ECHO, {0, 1}, {});
    // The plain form returns before the fit check, so two targets pass there.
    EXPECT_EQ(echo.matrix(false), Eigen::MatrixXcd::Identity(2, 2));
    // Widening a 2 x 2 identity over two targets fails with some error.
    EXPECT_NE(error_text([&] { echo.matrix(true); }), "");
}

TEST(QGateMatrix, TargetAlsoAControlHasNoWidenedMatrix) {
    // Only the unchecked constructor builds such a gate; every setter refuses it.
    const QGate gate(GateType::H, {0}, {0}, {});
    // The message comes from the widening step, which refuses a qubit that is both a control and a
    // target.
    EXPECT_EQ(error_text([&] { gate.matrix(true); }),
              "the control and target qubits of U must be distinct.");
}

}  // namespace
}  // namespace Zezira3
