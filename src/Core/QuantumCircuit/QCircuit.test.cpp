#include "Core/QuantumCircuit/QCircuit.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

namespace Zezira3 {
namespace {

using test_support::error_text;
using test_support::max_difference;
using test_support::unitary_of;
using M = Eigen::MatrixXcd;
using Qubits = std::vector<std::size_t>;

// What identifies a flattened gate here: its type, qubits, angles and dagger flag.
std::string describe(const QGate& gate) {
    Qubits controls = gate.control_qubits();
    std::sort(controls.begin(), controls.end());
    controls.erase(std::unique(controls.begin(), controls.end()), controls.end());
    std::string text = gate_type_name(gate.gate_type()) + (gate.is_dagger() ? "+" : "") + " t";
    for (const std::size_t q : gate.target_qubits()) text += std::to_string(q) + ",";
    text += " c";
    for (const std::size_t q : controls) text += std::to_string(q) + ",";
    for (const double p : gate.parameters()) text += " " + std::to_string(p);
    return text;
}

std::vector<std::string> describe_all(const std::vector<QGate>& gates) {
    std::vector<std::string> out;
    for (const QGate& gate : gates) out.push_back(describe(gate));
    return out;
}

// The simulator's walk: elements forwards (backwards under an inherited dagger), each
// with the dagger flag of its segment and the controls of the entries covering it.
void walk(const QCircuit& circuit, bool dagger, const Qubits& inherited, std::vector<QGate>& out) {
    const std::size_t count = circuit.elements().size();
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = dagger ? count - 1 - k : k;
        const bool element_dagger = dagger != circuit.is_dagger_at(i);
        Qubits controls = inherited;
        const Qubits own = circuit.controls_at(i);
        controls.insert(controls.end(), own.begin(), own.end());
        if (const auto* gate = std::get_if<QGate>(&circuit.elements()[i])) {
            QGate applied = *gate;
            applied.add_controls(controls);
            if (element_dagger) applied.apply_dagger();
            out.push_back(applied);
        } else {
            walk(std::get<QCircuit>(circuit.elements()[i]), element_dagger, controls, out);
        }
    }
}

std::vector<QGate> walked(const QCircuit& circuit) {
    std::vector<QGate> out;
    walk(circuit, false, {}, out);
    return out;
}

TEST(QCircuit, NamesAndCopies) {
    const QCircuit circuit;
    EXPECT_TRUE(std::regex_match(circuit.name(), std::regex("QCircuit_\\d+")));
    const QCircuit copy = circuit;
    EXPECT_EQ(copy.name(), circuit.name());
    EXPECT_NE(QCircuit().name(), circuit.name());
}

TEST(QCircuit, DaggerOfTwoGates) {
    QCircuit circuit;
    circuit << H(0) << T(1);
    circuit.apply_dagger();
    EXPECT_EQ(describe(std::get<QGate>(circuit.elements()[0])), describe(T(1)));
    ASSERT_EQ(circuit.dagger_segments().size(), 1u);
    EXPECT_EQ(circuit.dagger_segments()[0].count, 2u);
    EXPECT_TRUE(circuit.dagger_segments()[0].dagger);
    EXPECT_EQ(circuit.covered_count(), 2u);
    EXPECT_EQ(describe_all(circuit.gate_list()), describe_all({T(1).dagger(), H(0).dagger()}));

    circuit << S(2);
    EXPECT_EQ(describe_all(circuit.gate_list()), describe_all({T(1).dagger(), H(0).dagger(), S(2)}));
    EXPECT_FALSE(circuit.is_dagger_at(2));
    EXPECT_TRUE(circuit.is_dagger_at(1));
}

TEST(QCircuit, DaggerSegmentsAccumulate) {
    QCircuit circuit;
    std::vector<QGate> first, later;
    for (std::size_t q = 0; q < 5; ++q) first.push_back(RX(q, 0.1 * q));
    for (std::size_t q = 0; q < 3; ++q) later.push_back(RY(q, 0.2 * q));
    for (const QGate& gate : first) circuit << gate;
    circuit.apply_dagger().apply_dagger();
    ASSERT_EQ(circuit.dagger_segments().size(), 1u);
    EXPECT_EQ(circuit.dagger_segments()[0].count, 5u);
    EXPECT_FALSE(circuit.dagger_segments()[0].dagger);
    EXPECT_EQ(describe_all(circuit.gate_list()), describe_all(first));

    for (const QGate& gate : later) circuit << gate;
    circuit.apply_dagger();
    ASSERT_EQ(circuit.dagger_segments().size(), 2u);
    EXPECT_EQ(circuit.dagger_segments()[0].count, 3u);
    EXPECT_EQ(circuit.dagger_segments()[1].count, 5u);
    EXPECT_TRUE(circuit.dagger_segments()[0].dagger && circuit.dagger_segments()[1].dagger);
    std::vector<QGate> expected;
    for (auto it = later.rbegin(); it != later.rend(); ++it) expected.push_back(it->dagger());
    for (auto it = first.rbegin(); it != first.rend(); ++it) expected.push_back(it->dagger());
    EXPECT_EQ(describe_all(circuit.gate_list()), describe_all(expected));
}

TEST(QCircuit, ControlEntriesCoverThePrefixPresentWhenSet) {
    QCircuit circuit;
    circuit << H(0) << CNOT(0, 1);
    circuit.set_control({7});
    circuit << X(2);
    circuit.set_control({8});
    ASSERT_EQ(circuit.control_entries().size(), 2u);
    EXPECT_EQ(circuit.control_entries()[0].count, 2u);
    EXPECT_EQ(circuit.control_entries()[0].controls, (Qubits{7, 8}));
    EXPECT_EQ(circuit.control_entries()[1].count, 3u);
    EXPECT_EQ(circuit.control_entries()[1].controls, Qubits{8});
    EXPECT_EQ(circuit.control_qubits(), (Qubits{7, 8}));
    EXPECT_EQ(circuit.controls_at(0), (Qubits{7, 8}));
    EXPECT_EQ(circuit.controls_at(2), Qubits{8});
    EXPECT_EQ(describe_all(circuit.gate_list()),
              describe_all({H(0).control(Qubits{7, 8}), CNOT(0, 1).control(Qubits{7, 8}), X(2).control(Qubits{8})}));
    EXPECT_EQ(circuit.qubits(), (Qubits{7, 8, 0, 1, 2}));

    EXPECT_EQ(error_text([&] { circuit.set_control({1}); }), "You have set an illegal control qubit 1.");
    EXPECT_EQ(error_text([&] { circuit.set_control({8}); }), "You have set an illegal control qubit 8.");
    EXPECT_EQ(error_text([&] { circuit.set_control({9, 9}); }), "You have set control qubit 9 twice");
    EXPECT_EQ(error_text([&] { circuit.set_control({9, 1, 1}); }), "You have set an illegal control qubit 1.");
}

// A refused call leaves the circuit as it was: no control of the call is kept, and no
// entry is added, whichever position the refused qubit has.
TEST(QCircuit, RefusedControlsChangeNothing) {
    for (const Qubits& controls : {Qubits{2, 0}, Qubits{0, 2}, Qubits{2, 3, 1}, Qubits{2, 3, 2}}) {
        QCircuit circuit;
        circuit << H(0) << X(1);
        circuit.set_control({5});
        circuit << RY(4, 0.3);
        const auto entries = circuit.control_entries();
        const auto gates = describe_all(circuit.gate_list());
        EXPECT_NE(error_text([&] { circuit.set_control(controls); }), "");
        ASSERT_EQ(circuit.control_entries().size(), entries.size());
        for (std::size_t k = 0; k < entries.size(); ++k) {
            EXPECT_EQ(circuit.control_entries()[k].count, entries[k].count);
            EXPECT_EQ(circuit.control_entries()[k].controls, entries[k].controls);
        }
        EXPECT_EQ(describe_all(circuit.gate_list()), gates);
        EXPECT_EQ(circuit.qubits(), (Qubits{5, 0, 1, 4}));
    }
    QCircuit circuit;
    circuit << H(0) << X(1);
    EXPECT_EQ(error_text([&] { circuit.set_control({2, 0}); }), "You have set an illegal control qubit 0.");
    EXPECT_TRUE(circuit.control_entries().empty());
    circuit.set_control({});
    EXPECT_TRUE(circuit.control_entries().empty());
}

TEST(QCircuit, UsedQubits) {
    QCircuit three(3);
    EXPECT_EQ(three.qubits(), (Qubits{0, 1, 2}));
    three << H(5);
    EXPECT_EQ(three.qubits(), (Qubits{0, 1, 2, 5}));
    EXPECT_EQ(three.used_qubit_register().size, 6u);

    QCircuit two;
    two << H(1) << H(0);
    EXPECT_EQ(two.qubits(), (Qubits{1, 0}));
    two.apply_dagger();
    EXPECT_EQ(two.qubits(), (Qubits{1, 0}));

    QCircuit nested;
    nested << CNOT(4, 3) << two;
    EXPECT_EQ(nested.qubits(), (Qubits{4, 3, 1, 0}));
    EXPECT_THROW(QCircuit(27), std::invalid_argument);
}

TEST(QCircuit, TwoQubitGatesOnly) {
    QCircuit circuit;
    circuit << H(0) << CNOT(0, 1) << QGate(GateType::TOFFOLI, {0, 1, 2}, {});
    circuit.set_control({5});
    circuit << X(3);
    EXPECT_EQ(describe_all(circuit.gate_list(true)), describe_all({H(0).control(Qubits{5})}));
}

TEST(QCircuit, DaggerLeavesTheCircuitAndTwiceRestoresIt) {
    QCircuit circuit;
    circuit << H(0) << RZ(1, 0.3) << CNOT(1, 2);
    QCircuit inner;
    inner << S(2) << T(0);
    circuit << inner;
    circuit.set_control({4});
    const auto before = describe_all(circuit.gate_list());
    const QCircuit daggered = circuit.dagger();
    EXPECT_EQ(describe_all(circuit.gate_list()), before);
    EXPECT_NE(describe_all(daggered.gate_list()), before);
    EXPECT_EQ(describe_all(daggered.dagger().gate_list()), before);
}

TEST(QCircuit, DaggerKeepsPartialControlsOnTheirElements) {
    // H(0) and the sub-circuit are controlled by 5, CNOT(0, 1) is not.
    QCircuit inner;
    inner << T(1) << RX(2, 0.4);
    QCircuit circuit;
    circuit << H(0) << inner;
    circuit.set_control({5});
    circuit << CNOT(0, 1);
    const std::vector<QGate> forward = circuit.gate_list();
    ASSERT_EQ(forward.size(), 4u);

    circuit.apply_dagger();
    std::vector<QGate> expected;
    for (auto it = forward.rbegin(); it != forward.rend(); ++it) expected.push_back(it->dagger());
    EXPECT_EQ(describe_all(circuit.gate_list()), describe_all(expected));
    EXPECT_EQ(describe_all(walked(circuit)), describe_all(expected));
    EXPECT_EQ(circuit.qubits().size(), 4u);
    // Still refused: 5 controls elements of the circuit.
    EXPECT_EQ(error_text([&] { circuit.set_control({5}); }), "You have set an illegal control qubit 5.");
}

TEST(QCircuit, DaggerKeepsEntriesThatCoverEveryElementOrNone) {
    QCircuit circuit;
    circuit.set_control({6});  // set on the empty circuit: controls nothing
    circuit << H(0);
    circuit.set_control({5});
    circuit << X(1);
    circuit.set_control({4});
    circuit << T(2);
    const std::vector<QGate> forward = circuit.gate_list();
    circuit.apply_dagger();
    ASSERT_EQ(circuit.control_entries().size(), 1u);
    EXPECT_EQ(circuit.control_entries()[0].count, 0u);
    EXPECT_EQ(circuit.control_qubits(), (Qubits{6, 5, 4}));
    std::vector<QGate> expected;
    for (auto it = forward.rbegin(); it != forward.rend(); ++it) expected.push_back(it->dagger());
    EXPECT_EQ(describe_all(circuit.gate_list()), describe_all(expected));
    const Qubits qubits = circuit.qubits();
    for (const std::size_t q : {0, 1, 2, 4, 5, 6}) EXPECT_NE(std::find(qubits.begin(), qubits.end(), q), qubits.end());

    QCircuit all;
    all << H(0) << X(1);
    all.set_control({3});
    all.apply_dagger();
    ASSERT_EQ(all.control_entries().size(), 1u);  // covers every element: untouched
    EXPECT_EQ(all.control_entries()[0].count, 2u);
    EXPECT_EQ(describe_all(all.gate_list()), describe_all({X(1).control(Qubits{3}).dagger(), H(0).control(Qubits{3}).dagger()}));
}

TEST(QCircuit, SubCircuitUnderTwoEntriesGetsTheirUnionOnce) {
    QCircuit inner;
    inner << H(0);
    QCircuit circuit;
    circuit << inner;
    circuit.set_control({3});
    circuit << X(1);
    circuit.set_control({4});
    EXPECT_EQ(describe_all(circuit.gate_list()),
              describe_all({H(0).control(Qubits{3, 4}), X(1).control(Qubits{4})}));
    EXPECT_EQ(describe_all(walked(circuit)), describe_all(circuit.gate_list()));
}

TEST(QCircuit, AppendingItselfAndClearing) {
    QCircuit circuit;
    circuit << H(0);
    circuit << circuit;
    EXPECT_EQ(describe_all(circuit.gate_list()), describe_all({H(0), H(0)}));
    const std::string name = circuit.name();
    circuit.set_control({3});
    circuit.apply_dagger();
    circuit.clear();
    EXPECT_TRUE(circuit.elements().empty() && circuit.control_entries().empty() &&
                circuit.dagger_segments().empty());
    EXPECT_EQ(circuit.covered_count(), 0u);
    EXPECT_TRUE(circuit.qubits().empty());
    EXPECT_EQ(circuit.name(), name);
}

// Walks over a circuit recurse once per level of nesting: it stops at 1000 levels, where
// a thread's stack still holds every walk with room to spare (flattening a few ten
// thousand levels overflowed the main thread's 8 MiB).
TEST(QCircuit, NestingStopsAtAThousandLevels) {
    QCircuit deepest;
    deepest << H(0);
    for (int level = 2; level <= 1000; ++level) {
        QCircuit outer;
        outer << deepest;
        deepest = std::move(outer);
    }
    const std::string message = "QCircuit: circuits nest at most 1000 deep; appending " +
                                deepest.name() + " would nest them deeper.";
    QCircuit outer;
    outer << X(1);
    EXPECT_EQ(error_text<std::invalid_argument>([&] { outer << deepest; }), message);
    EXPECT_EQ(outer.elements().size(), 1u);

    // The deepest circuit allowed is still walked whole, controlled and daggered.
    deepest.set_control({1});
    deepest.apply_dagger();
    EXPECT_EQ(describe_all(deepest.gate_list()), describe_all({H(0).control(1).dagger()}));
    EXPECT_EQ(describe_all(walked(QCircuit(deepest))), describe_all({H(0).control(1).dagger()}));
}

// A circuit built by random steps, with its unitary tracked step by step.
struct Model {
    QCircuit circuit;
    M unitary;
};

constexpr std::size_t kQubits = 5;

M full(const QGate& gate) { return unitary_of({gate}, kQubits); }

// A random gate on some of `qubits` (at least three).
QGate random_gate(std::mt19937& rng, Qubits qubits = {0, 1, 2, 3, 4}) {
    std::shuffle(qubits.begin(), qubits.end(), rng);
    std::uniform_real_distribution<double> angle(-3, 3);
    QGate gate = H(0);
    switch (rng() % 8) {
        case 0: gate = H(qubits[0]); break;
        case 1: gate = U3(qubits[0], angle(rng), angle(rng), angle(rng)); break;
        case 2: gate = CNOT(qubits[0], qubits[1]); break;
        case 3: gate = QGate(GateType::RZX, {qubits[0], qubits[1]}, {angle(rng)}); break;
        case 4: gate = QGate(GateType::CU, {qubits[0], qubits[1]}, {angle(rng), angle(rng), angle(rng), angle(rng)}); break;
        case 5: gate = QGate(GateType::TOFFOLI, {qubits[0], qubits[1], qubits[2]}, {}); break;
        case 6: gate = Oracle({qubits[0], qubits[1], qubits[2]}, test_support::random_unitary(8, rng)); break;
        default: gate = RY(qubits[0], angle(rng)).control(Qubits{qubits[1]}); break;
    }
    if (rng() % 3 == 0) gate.apply_dagger();
    return gate;
}

void add_gate(Model& model, const QGate& gate) {
    model.circuit << gate;
    model.unitary = full(gate) * model.unitary;
}

void add_circuit(Model& model, const Model& inner) {
    model.circuit << inner.circuit;
    model.unitary = inner.unitary * model.unitary;
}

void take_dagger(Model& model) {
    model.circuit.apply_dagger();
    model.unitary.adjointInPlace();
}

// Controls the model by a qubit it does not use, if one is left.
void add_control(Model& model, std::mt19937& rng) {
    const Qubits used = model.circuit.qubits();
    Qubits free;
    for (std::size_t q = 0; q < kQubits; ++q) {
        if (std::find(used.begin(), used.end(), q) == used.end()) free.push_back(q);
    }
    if (free.empty()) return;
    const std::size_t control = free[rng() % free.size()];
    model.circuit.set_control({control});
    const M projector = test_support::on_qubits(test_support::ket_bra(1, 1), {control}, kQubits);
    const M identity = M::Identity(projector.rows(), projector.cols());
    model.unitary = identity - projector + projector * model.unitary;
}

Model identity_model() { return {QCircuit(), M::Identity(1 << kQubits, 1 << kQubits)}; }

Model random_model(std::mt19937& rng, int depth) {
    Model model = identity_model();
    for (int step = 0; step < 7; ++step) {
        switch (rng() % 9) {
            case 6:
                if (depth > 0) add_circuit(model, random_model(rng, depth - 1));
                break;
            case 7: take_dagger(model); break;
            case 8: add_control(model, rng); break;
            default: add_gate(model, random_gate(rng));
        }
    }
    return model;
}

// A chain `levels` deep: each level holds the one below, maybe gates before and after it,
// and takes its dagger or a control between them. The gates of the innermost levels act
// on qubits 0 to 2 only, so that 3 and 4 are left for controls further out; once a level
// adds a gate on a control it has set, that control covers only the elements before it.
Model nested_model(std::mt19937& rng, int levels) {
    Model model = identity_model();
    add_gate(model, random_gate(rng, {0, 1, 2}));
    for (int level = 1; level < levels; ++level) {
        const Qubits gate_qubits = level < levels / 2 ? Qubits{0, 1, 2} : Qubits{0, 1, 2, 3, 4};
        Model outer = identity_model();
        if (rng() % 4 == 0) add_gate(outer, random_gate(rng, gate_qubits));
        add_circuit(outer, model);
        for (unsigned step = rng() % 4; step > 0; --step) {
            switch (rng() % 4) {
                case 0: take_dagger(outer); break;
                case 1: add_control(outer, rng); break;
                default: add_gate(outer, random_gate(rng, gate_qubits));
            }
        }
        model = std::move(outer);
    }
    return model;
}

// gate_list as it was made level by level: every sub-circuit copied, given the controls
// (set_control) and dagger (apply_dagger) of its place, then flattened.
std::vector<QGate> per_level_gate_list(const QCircuit& circuit, bool two_qubit_only = false) {
    std::vector<QGate> gates;
    for (std::size_t i = 0; i < circuit.elements().size(); ++i) {
        QCircuit::Element element = circuit.elements()[i];
        const Qubits controls = circuit.controls_at(i);
        const bool daggered = circuit.is_dagger_at(i);
        if (auto* gate = std::get_if<QGate>(&element)) {
            gate->add_controls(controls);
            if (daggered) gate->apply_dagger();
            if (!two_qubit_only || gate->qubits_num() == 2) gates.push_back(*gate);
            continue;
        }
        QCircuit& sub = std::get<QCircuit>(element);
        if (!controls.empty()) sub.set_control(controls);
        if (daggered) sub.apply_dagger();
        for (const QGate& gate : per_level_gate_list(sub, two_qubit_only)) gates.push_back(gate);
    }
    return gates;
}

// A chain `levels` deep over many qubits: each level may control what it holds by a
// qubit no level uses yet (before anything is appended, so that the entry covers
// nothing, or after), add gates on qubits 0 to 4 before and after the level below, and
// take its dagger, in random order, several times.
QCircuit deep_random_circuit(std::mt19937& rng, int levels) {
    std::size_t next_control = kQubits;
    QCircuit circuit;
    circuit << random_gate(rng);
    for (int level = 1; level < levels; ++level) {
        QCircuit outer;
        if (rng() % 8 == 0) outer.set_control({next_control++});
        if (rng() % 3 == 0) outer << random_gate(rng);
        outer << circuit;
        for (unsigned step = rng() % 5; step > 0; --step) {
            switch (rng() % 3) {
                case 0: outer.set_control({next_control++}); break;
                case 1: outer.apply_dagger(); break;
                default: outer << random_gate(rng);
            }
        }
        circuit = std::move(outer);
    }
    return circuit;
}

// The gate list of the model's circuit, after checking that it gives the model's unitary,
// that the daggered circuit gives its adjoint, and that the simulator's walk meets the
// same gates in the same order.
std::vector<QGate> checked_gate_list(const Model& model, double tolerance) {
    const std::vector<QGate> gates = model.circuit.gate_list();
    EXPECT_LT(max_difference(unitary_of(gates, kQubits), model.unitary), tolerance);
    EXPECT_EQ(describe_all(walked(model.circuit)), describe_all(gates));
    EXPECT_LT(max_difference(unitary_of(model.circuit.dagger().gate_list(), kQubits), model.unitary.adjoint()),
              tolerance);
    return gates;
}

TEST(QCircuit, GateListOfNestedDaggeredControlledCircuitsMatchesTheirUnitary) {
    std::mt19937 rng(2026);
    int controlled = 0, daggered = 0;
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const Model model = random_model(rng, 2);
        checked_gate_list(model, 1e-12);
        controlled += !model.circuit.control_entries().empty();
        daggered += !model.circuit.dagger_segments().empty();
    }
    // The random circuits exercise both bookkeepings.
    EXPECT_GT(controlled, 5);
    EXPECT_GT(daggered, 5);
}

// Deep chains of daggers and controls, the controls of some levels covering only the
// elements before a later gate: the one walk gives the gates of the unitary built step
// by step, and the simulator's walk meets them in the same order.
TEST(QCircuit, DeepChainsOfDaggersAndControlsMatchTheirUnitary) {
    std::mt19937 rng(2031);
    int controlled = 0, uncontrolled = 0;
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        for (const QGate& gate : checked_gate_list(nested_model(rng, 120), 1e-11)) {
            controlled += !gate.control_qubits().empty();
            uncontrolled += gate.control_qubits().empty();
        }
    }
    EXPECT_GT(controlled, 50);
    EXPECT_GT(uncontrolled, 50);
}

// The one walk gives what copying and flattening level by level gave: the same gates in
// the same order, each with the same controls in the same order and the same dagger flag,
// for deep chains that mix daggers, controls over every element, over some and over
// none; and gate_count counts them.
TEST(QCircuit, OneWalkGivesTheGatesOfFlatteningLevelByLevel) {
    std::mt19937 rng(2029);
    std::size_t partial_entries = 0, segments = 0;
    for (int trial = 0; trial < 8; ++trial) {
        const QCircuit circuit = deep_random_circuit(rng, 150);
        for (const QCircuit& tried : {circuit, circuit.dagger()}) {
            const std::vector<QGate> gates = tried.gate_list();
            EXPECT_TRUE(test_support::same_gates(gates, per_level_gate_list(tried))) << "trial " << trial;
            EXPECT_TRUE(test_support::same_gates(tried.gate_list(true), per_level_gate_list(tried, true)));
            EXPECT_EQ(tried.gate_count(), gates.size());
            EXPECT_EQ(describe_all(walked(tried)), describe_all(gates));
        }
        for (const QCircuit* level = &circuit; level != nullptr;) {
            for (const ControlEntry& entry : level->control_entries()) {
                partial_entries += entry.count < level->elements().size();
            }
            segments += level->dagger_segments().size();
            const QCircuit* next = nullptr;
            for (const QCircuit::Element& element : level->elements()) {
                if (const auto* sub = std::get_if<QCircuit>(&element)) next = sub;
            }
            level = next;
        }
    }
    EXPECT_GT(partial_entries, 100u);
    EXPECT_GT(segments, 300u);
}

TEST(QCircuit, GateCountCountsEveryGateOfEveryLevel) {
    EXPECT_EQ(QCircuit().gate_count(), 0u);
    QCircuit inner;
    inner << H(0) << QGate(GateType::BARRIER, {0, 1}, {}) << CNOT(0, 1);
    QCircuit circuit;
    circuit << X(2) << inner << QCircuit() << inner;
    circuit.set_control({5});
    circuit.apply_dagger();
    EXPECT_EQ(circuit.gate_count(), 7u);
    EXPECT_EQ(circuit.gate_list().size(), 7u);
    for (int level = 0; level < 998; ++level) {
        QCircuit outer;
        outer << circuit;
        circuit = outer.dagger();
    }
    EXPECT_EQ(circuit.gate_count(), 7u);
    EXPECT_EQ(describe_all(circuit.gate_list()), describe_all(per_level_gate_list(circuit)));
}

}  // namespace
}  // namespace Zezira3
