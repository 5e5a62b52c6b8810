// The circuit walk and state preparation of the simulator: random nested circuits
// against the reference, the round trip through a circuit's dagger, and every message.
#include "Core/QuantumMachine/QuantumState.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Core/QuantumMachine/FusionPath.h"
#include "Core/QuantumMachine/SimulatorTesting.test.h"

#include <gtest/gtest.h>

#include <numeric>
#include <tuple>

namespace Zezira3 {
namespace {

using test_support::apply_gates;
using test_support::error_text;
using test_support::max_distance;
using test_support::random_state;
using test_support::random_unitary;
using test_support::State;
using test_support::trace_of;
using Qubits = std::vector<std::size_t>;

constexpr const char* kProcessGate = "Zezira3::QuantumState<class Zezira3::QStateCPU<double> >::process_gate";
constexpr const char* kInitState = "Zezira3::QuantumState<class Zezira3::QStateCPU<double> >::init_state";

// A random unitary gate on distinct qubits of `pool`.
QGate random_gate(const Qubits& pool, std::mt19937& rng) {
    static const std::vector<std::pair<GateType, std::size_t>> kinds = {
        {GateType::H, 1},     {GateType::X, 1},    {GateType::Y, 1},     {GateType::S, 1},
        {GateType::T, 1},     {GateType::RX, 1},   {GateType::U3, 1},    {GateType::RZ, 1},
        {GateType::U4, 1},    {GateType::CNOT, 2}, {GateType::CZ, 2},    {GateType::CU, 2},
        {GateType::CP, 2},    {GateType::ISWAP, 2}, {GateType::SQISWAP, 2}, {GateType::SWAP, 2},
        {GateType::RZX, 2},   {GateType::MS, 2},   {GateType::TOFFOLI, 3}, {GateType::ORACLE, 4},
    };
    std::uniform_real_distribution<double> angle(-3.2, 3.2);
    std::uniform_int_distribution<std::size_t> pick(0, kinds.size() - 1);
    auto [type, count] = kinds[pick(rng)];
    while (count > pool.size()) std::tie(type, count) = kinds[pick(rng)];
    Qubits shuffled = pool;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    const Qubits qubits(shuffled.begin(), shuffled.begin() + static_cast<std::ptrdiff_t>(count));
    if (type == GateType::ORACLE) return QGate(random_unitary(Eigen::Index{1} << count, rng), qubits);
    QGate gate(type, qubits, {angle(rng), angle(rng), angle(rng), angle(rng)});
    if (std::uniform_int_distribution<int>(0, 4)(rng) == 0) gate.apply_dagger();
    return gate;
}

// A circuit over qubits 0 .. n-1 with nested sub-circuits, controlled and daggered.
QCircuit random_circuit(std::size_t n, std::size_t depth, std::mt19937& rng, int nesting = 2) {
    Qubits all(n);
    std::iota(all.begin(), all.end(), std::size_t{0});
    QCircuit circuit;
    for (std::size_t g = 0; g < depth; ++g) {
        const int pick = std::uniform_int_distribution<int>(0, 5)(rng);
        if (nesting > 0 && pick == 0 && n >= 3) {
            // A sub-circuit on some qubits, controlled by one of the others.
            Qubits shuffled = all;
            std::shuffle(shuffled.begin(), shuffled.end(), rng);
            const Qubits inner(shuffled.begin(), shuffled.end() - 1);
            QCircuit sub;
            for (int k = 0; k < 3; ++k) sub << random_gate(inner, rng);
            if (std::uniform_int_distribution<int>(0, 1)(rng)) sub.set_control({shuffled.back()});
            sub << random_gate(inner, rng);  // appended after the control: not controlled
            if (std::uniform_int_distribution<int>(0, 1)(rng)) sub.apply_dagger();
            circuit << sub;
        } else if (nesting > 0 && pick == 1) {
            QCircuit sub = random_circuit(n, 4, rng, nesting - 1);
            circuit << sub.dagger();
        } else {
            circuit << random_gate(all, rng);
        }
    }
    return circuit;
}

State evolve(const QCircuit& circuit, const State& start) {
    CPUQVM<double> qvm;
    // Two threads take the parallel loops; the tests run side by side.
    qvm.set_max_threads(2);
    qvm.init_state(start, true);
    return qvm.evolve(circuit);
}

TEST(QuantumState, RandomCircuitsMatchTheReference) {
    std::mt19937 rng(21);
    for (std::size_t n = 1; n <= 10; ++n) {
        for (int trial = 0; trial < 4; ++trial) {
            const QCircuit circuit = random_circuit(n, 12, rng);
            const State start = random_state(n, rng);
            EXPECT_LT(max_distance(evolve(circuit, start), apply_gates(start, circuit.gate_list())), 1e-11)
                << "n=" << n << " trial " << trial;
        }
    }
}

TEST(QuantumState, CircuitThenItsDaggerReturnsTheStart) {
    std::mt19937 rng(22);
    for (const std::size_t n : {3u, 8u, 12u}) {
        const QCircuit circuit = random_circuit(n, 30, rng);
        QCircuit round_trip;
        round_trip << circuit << circuit.dagger();
        const State start = random_state(n, rng);
        EXPECT_LT(max_distance(evolve(round_trip, start), start), 1e-11) << "n=" << n;
    }
}

TEST(QuantumState, DaggeredCircuitsAndLateGatesOutsideControls) {
    std::mt19937 rng(23);
    const State start = random_state(3, rng);
    // [A, B] daggered is B+ then A+.
    const QGate a = QGate(GateType::U3, {0}, {0.3, 0.5, 0.7}), b = QGate(GateType::CU, {0, 2}, {0.1, 0.2, 0.3, 0.4});
    QCircuit pair;
    pair << a << b;
    pair.apply_dagger();
    EXPECT_LT(max_distance(evolve(pair, start), apply_gates(start, {b.dagger(), a.dagger()})), 1e-12);

    // A control set before a gate was appended does not reach that gate.
    QCircuit controlled;
    controlled << H(0);
    controlled.set_control({2});
    controlled << X(1);
    EXPECT_LT(max_distance(evolve(controlled, start),
                           apply_gates(start, {H(0).control(std::size_t{2}), X(1)})), 1e-12);
}

TEST(QuantumState, NonGatesAndEmptyCircuitsChangeNothing) {
    std::mt19937 rng(24);
    const State start = random_state(3, rng);
    QCircuit circuit;
    circuit << QGate(GateType::BARRIER, {0, 1, 2}, {}) << QGate(GateType::ECHO, {1}, {})
            << QGate(GateType::IDLE, {2}, {}) << QGate(GateType::Measure, {0}, {});
    EXPECT_EQ(evolve(circuit, start), start);
    EXPECT_EQ(evolve(QCircuit(), start), start);
}

TEST(QuantumState, RepeatedQubitsAreRefusedWithTheirTrace) {
    CPUQVM<double> qvm;
    qvm.init_state({}, true);
    qvm.init_state(State(8, 0.0), false);
    QCircuit circuit;
    circuit << QGate(GateType::X, {1}, {1}, {});
    EXPECT_EQ(trace_of([&] { qvm.evolve(circuit); }),
              std::string("QuantumState 38 ") + kProcessGate + " Repeated qubit positions found.\n");
    // Duplicate controls merge silently.
    QCircuit merged;
    merged << QGate(GateType::X, {0}, {1, 1, 2}, {});
    EXPECT_EQ(error_text([&] { qvm.evolve(merged); }), "");

    QCircuit empty_oracle;
    empty_oracle << QGate(Eigen::MatrixXcd::Identity(1, 1), {});
    EXPECT_EQ(trace_of([&] { qvm.evolve(empty_oracle); }),
              std::string("QuantumState 43 ") + kProcessGate + " gate.qubits_num() == 0.\n");
}

// A failure deep inside a daggered, controlled circuit leaves the walk state as it was,
// so the next run is not daggered or controlled by what the failed one had open.
TEST(QuantumState, WalkStateIsRestoredAfterAFailure) {
    QCircuit inner;
    inner << X(0) << QGate(GateType::X, {1}, {1}, {});
    QCircuit outer;
    outer << inner;
    outer.set_control({3});
    outer.apply_dagger();
    CPUQVM<double> qvm;
    qvm.init_state(State{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true);
    EXPECT_EQ(error_text([&] { qvm.evolve(outer); }), "Repeated qubit positions found.");
    QCircuit plain;
    plain << S(0).dagger() << X(0);
    State expected(16);
    expected[1] = 1;
    EXPECT_LT(max_distance(qvm.evolve(plain), expected), 1e-15);
}

// Consecutive CP and CZ gates share one pass over the state: controlled, daggered, inside
// daggered and controlled sub-circuits, the result is bit for bit that of running them
// one at a time (an identity between every two gates keeps them apart).
QGate cp(std::size_t first, std::size_t second, double angle) {
    return QGate(GateType::CP, {first, second}, {angle});
}

// An identity gate: it ends a run of phases and changes nothing.
QGate identity() { return QGate(GateType::I, {0}, {}); }

TEST(QuantumState, RunsOfControlledPhasesGiveTheGateByGateBits) {
    std::mt19937 rng(25);
    std::uniform_real_distribution<double> angle(-3.2, 3.2);
    // 14 qubits: the state is walked in several tiles, with qubits inside and above them.
    for (const std::size_t n : {7u, 14u}) {
        std::uniform_int_distribution<std::size_t> qubit(0, n - 2);
        const auto phase_gate = [&] {
            std::size_t a = qubit(rng), b = qubit(rng);
            while (b == a) b = qubit(rng);
            QGate gate = std::uniform_int_distribution<int>(0, 2)(rng) == 0 ? CZ(a, b) : cp(a, b, angle(rng));
            if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) gate.apply_dagger();
            const std::size_t c = qubit(rng);
            if (c != a && c != b && std::uniform_int_distribution<int>(0, 2)(rng) == 0) gate = gate.control(c);
            return gate;
        };
        for (int trial = 0; trial < 20; ++trial) {
            QCircuit together, apart;
            for (int g = 0; g < 12; ++g) {
                if (g % 5 == 4) {
                    QCircuit sub, sub_apart;
                    for (int k = 0; k < 4; ++k) {
                        const QGate gate = phase_gate();
                        sub << gate;
                        sub_apart << gate << identity();
                    }
                    if (trial % 2) sub.set_control({n - 1}), sub_apart.set_control({n - 1});
                    if (trial % 3) sub.apply_dagger(), sub_apart.apply_dagger();
                    together << sub;
                    apart << sub_apart;
                    continue;
                }
                const QGate gate = phase_gate();
                together << gate;
                apart << gate << identity();
            }
            if (trial % 4 == 1) together.apply_dagger(), apart.apply_dagger();
            const State start = random_state(n, rng);
            const State expected = evolve(apart, start);
            EXPECT_EQ(evolve(together, start), expected) << "n=" << n << " trial " << trial;
            EXPECT_LT(max_distance(expected, apply_gates(start, together.gate_list())), 1e-12)
                << "n=" << n << " trial " << trial;
        }
    }
}

// A bad gate inside a run fails with its own message, the gates before it applied. (The
// walk itself, without the simulator's check of the circuit's qubits beforehand.)
TEST(QuantumState, AFailureInsideARunOfPhasesLeavesTheEarlierGatesApplied) {
    std::mt19937 rng(26);
    const State start = random_state(3, rng);
    for (const QGate& bad : {cp(0, 5, 0.3), QGate(GateType::CZ, {0, 1}, {1}, {})}) {
        QCircuit circuit;
        circuit << cp(0, 1, 0.7) << CZ(1, 2) << bad << cp(0, 2, 0.2);
        QCircuit one_by_one;
        one_by_one << cp(0, 1, 0.7) << identity() << CZ(1, 2) << identity() << bad << identity()
                   << cp(0, 2, 0.2);
        QuantumState<QStateCPU<double>> together, apart;
        together.init_state(start, true);
        apart.init_state(start, true);
        const std::string message = error_text([&] { together.run(circuit); });
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message, error_text([&] { apart.run(one_by_one); }));
        EXPECT_EQ(together.qstate().state(), apart.qstate().state());
        EXPECT_NE(together.qstate().state(), start);
    }
}

// 18 used qubits and more than 1000 gates: transpiled and fused into blocks of at most
// four qubits, with the same result as gate by gate. Layers of a U3 on every qubit and
// CNOTs and controlled phases on a random pairing fuse into far fewer blocks, which pays.
TEST(QuantumState, LargeCircuitsAreFusedWithTheSameResult) {
    std::mt19937 rng(25);
    std::uniform_real_distribution<double> angle(-3.2, 3.2);
    QCircuit circuit;
    for (std::size_t q = 0; q < 18; ++q) circuit << H(q);
    while (circuit.elements().size() < 1001) {
        for (std::size_t q = 0; q < 18 && circuit.elements().size() < 1001; ++q) {
            circuit << U3(q, angle(rng), angle(rng), angle(rng));
        }
        const std::vector<std::size_t> order = test_support::random_qubits(18, 18, rng);
        for (std::size_t i = 0; i + 1 < 18 && circuit.elements().size() < 1001; i += 2) {
            if (i % 4 == 0) {
                circuit << CNOT(order[i], order[i + 1]);
            } else {
                circuit << QGate(GateType::CP, {order[i], order[i + 1]}, {angle(rng)});
            }
        }
    }
    circuit.qubits();
    ASSERT_EQ(circuit.gate_list().size(), 1001u);
    ASSERT_TRUE(FusionPath::fused_program(circuit).has_value());
    const State start = random_state(18, rng);
    CPUQVM<double> fused, direct;
    fused.set_max_threads(2);
    direct.set_max_threads(2);
    fused.init_state(start, true);
    direct.init_state(start, true);
    const State& by_blocks = fused.evolve(circuit);
    direct.process_circuit(circuit);
    EXPECT_LT(test_support::distance_up_to_phase(direct.qstate().state(), by_blocks), 1e-10);
}

// A projector with controls has no unitary for the lowering of the fused path, so a
// circuit holding one runs gate by gate at every size: at 18 qubits and 1001 gates (where
// the path begins) as at one gate fewer, with the shorter circuit's state followed by the
// last gate.
TEST(QuantumState, AProjectorWithControlsRunsInCircuitsOfEverySize) {
    auto circuit_of = [](std::size_t qubits, std::size_t gates) {
        QCircuit circuit;
        circuit << QGate(GateType::P0, {0}, {1, qubits - 1}, {});
        for (std::size_t g = 1; g < gates; ++g) circuit << H(g % qubits);
        return circuit;
    };
    std::mt19937 rng(27);
    for (const auto& [qubits, gates] : {std::tuple{18u, 1001u}, std::tuple{17u, 1001u}}) {
        const State start = random_state(qubits, rng);
        CPUQVM<double> whole, shorter;
        whole.set_max_threads(2);
        shorter.set_max_threads(2);
        whole.init_state(start, true);
        shorter.init_state(start, true);
        const State& result = whole.evolve(circuit_of(qubits, gates));
        shorter.evolve(circuit_of(qubits, gates - 1));
        shorter.process_gate(H((gates - 1) % qubits));
        EXPECT_EQ(result, shorter.qstate().state()) << qubits << " qubits";
    }
}

// The sweeps the walk makes: one per gate, one per run of CP and CZ (a run ends at any
// other element, a sub-circuit's edge included), none for a barrier.
TEST(QuantumState, GateByGateSweepsCountRunsOfPhasesOnce) {
    const QGate cp01 = cp(0, 1, 0.3), cz12 = CZ(1, 2), barrier = QGate(GateType::BARRIER, {0, 1, 2}, {});
    QCircuit sub;
    sub << cp01 << cz12;
    struct Case {
        QCircuit circuit;
        std::size_t sweeps;
    };
    const Case cases[] = {
        {QCircuit(), 0},
        {QCircuit() << H(0) << X(1) << barrier, 2},
        {QCircuit() << cp01 << cz12 << cp01.control(3) << CZ(0, 2), 1},
        {QCircuit() << cp01 << H(0) << cz12 << cz12, 3},
        {QCircuit() << cp01 << barrier << cp01, 2},
        {QCircuit() << cp01 << sub << cp01, 3},
        {QCircuit() << H(0) << QCircuit(sub).dagger() << X(0).control(Qubits{1, 2}), 3},
        {QCircuit() << QGate(GateType::TOFFOLI, {0, 1, 2}, {}) << identity(), 2},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(QuantumState<QStateCPU<double>>::gate_by_gate_sweeps(cases[i].circuit), cases[i].sweeps)
            << "case " << i;
    }
}

TEST(QuantumState, EvolveChecksEveryQubitAgainstThePreparedState) {
    CPUQVM<double> fresh;
    fresh.init_state({}, true);
    QCircuit on_zero;
    on_zero << X(0);
    EXPECT_EQ(trace_of([&] { fresh.evolve(on_zero); }),
              "CPUQVM 111 Zezira3::CPUQVM<double>::evolve evolve: initial state has 0 qubits but "
              "circuit uses qubit index up to 0\n");

    CPUQVM<double> two;
    two.init_state(State{0, 1, 0, 0}, true);
    QCircuit on_two;
    on_two << X(2);
    EXPECT_EQ(error_text([&] { two.evolve(on_two); }),
              "evolve: initial state has 2 qubits but circuit uses qubit index up to 2");
    // Fewer qubits than the state: the state keeps its size; each call restarts.
    EXPECT_EQ(two.evolve(on_zero), (State{1, 0, 0, 0}));
    EXPECT_EQ(two.evolve(on_zero), (State{1, 0, 0, 0}));

    // From an empty vector (|0...0>, no initial state) calls carry over.
    CPUQVM<double> carried;
    carried.init_state(State{1, 0, 0, 0}, true);
    carried.init_state({}, true);
    EXPECT_EQ(carried.evolve(on_zero), (State{0, 1, 0, 0}));
    EXPECT_EQ(carried.evolve(on_zero), (State{1, 0, 0, 0}));
}

TEST(QuantumState, InitStateValidatesBeforeStoring) {
    CPUQVM<double> qvm;
    qvm.init_state({}, true);
    EXPECT_EQ(qvm.qstate().state(), (State{1}));
    EXPECT_FALSE(qvm.qstate().has_initial_state());

    qvm.init_state(State{1, 0}, true);
    EXPECT_EQ(qvm.qstate().qubit_num(), 1u);
    const std::vector<std::pair<State, std::string>> refused = {
        {State{1}, "268 " + std::string(kInitState) +
                       " init_state: state size 1 is too small (expect at least 2 amplitudes)"},
        {State{1, 0, 0}, "274 " + std::string(kInitState) +
                             " init_state: state size 3 is not a power of 2 (expect 2^n)"},
        {State{1, 1}, "289 " + std::string(kInitState) + " init_state: state is not normalized (norm = 2)"},
        {State{{1, INFINITY}, 0}, "281 " + std::string(kInitState) + " init_state: state contains NaN or Inf"},
        {State{NAN, 0}, "281 " + std::string(kInitState) + " init_state: state contains NaN or Inf"},
    };
    for (const auto& [state, trace] : refused) {
        EXPECT_EQ(trace_of([&] { qvm.init_state(state, true); }), "QuantumState " + trace + "\n");
        EXPECT_EQ(qvm.qstate().state(), (State{1, 0}));
    }
    qvm.init_state(State{1 + 1e-11, 0}, true);
    qvm.init_state(State{1, 1}, false);
    EXPECT_EQ(qvm.qstate().state(), (State{1, 1}));

    // The store's own checks also leave it unchanged.
    QStateCPU<double>& store = qvm.qstate();
    EXPECT_EQ(error_text([&] { store.set_initial_state(2, State{1, 0}, true); }), "Error: init_state size.");
    EXPECT_EQ(error_text([&] { store.set_initial_state(1, State{1, 1}, true); }), "Error: init_state state.");
    EXPECT_EQ(store.qubit_num(), 1u);
    EXPECT_EQ(store.state(), (State{1, 1}));
    EXPECT_EQ(store.initial_state_qubits(), 1u);
}

TEST(QuantumState, StoreRefreshesFromItsInitialState) {
    QStateCPU<double> store;
    State eight(8);
    eight[5] = 1;
    store.set_initial_state(3, eight, true);
    store.state()[5] = 0;
    store.init_state();
    EXPECT_EQ(store.state(), eight);
    EXPECT_EQ(store.qubit_num(), 3u);
}

}  // namespace
}  // namespace Zezira3
