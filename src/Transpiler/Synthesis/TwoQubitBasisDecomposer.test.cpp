/*
 * Tests drive the shared decomposer through its three entries and judge each circuit three ways:
 * its form (only undaggered, uncontrolled U4 gates on one of the two qubits and CZ on the pair in
 * the given order), its simulated unitary against the target with global phase, and its CZ count
 * against the test_support oracle cz_count_needed. Targets run from Haar-random unitaries to
 * phases, products and named gates, all drawn from fixed-seed mt19937 generators so runs repeat.
 * Further tests pin the error messages and the order of the checks, nearly unitary inputs, and
 * agreement of eight threads with a serial run.
 */
#include "Transpiler/Synthesis/TwoQubitBasisDecomposer.h"

#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/Synthesis/SynthesisTesting.test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace Zezira3 {
namespace {

using test_support::C;
using test_support::canonical_gate;
using test_support::cz_count_needed;
using test_support::equal_including_phase;

const TwoQubitBasisDecomposer& decomposer() { return TwoQubitBasisDecomposer::shared_instance(); }

// Counts CZ gates only, the basis count the circuit spends; the gate list is held in one local
// vector so begin and end refer to the same container.
std::size_t cz_count(const QCircuit& circuit) {
    const std::vector<QGate> gates = circuit.gate_list();
    return std::count_if(gates.begin(), gates.end(), [](const QGate& g) { return g.gate_type() == GateType::CZ; });
}

// Every gate a U4 on one of the two qubits or CZ(qubits[0], qubits[1]).
testing::AssertionResult well_formed(const QCircuit& circuit, const std::vector<std::size_t>& qubits) {
    for (const QGate& g : circuit.gate_list()) {
        // A U4 needs no controls and a single target equal to one of the two qubits; a CZ must
        // list both qubits as targets in the given order, so CZ(qubits[1], qubits[0]) fails here
        // although CZ is symmetric, and any gate flagged dagger fails too.
        const bool u4 = g.gate_type() == GateType::U4 && g.control_qubits().empty() &&
                        (g.target_qubits() == std::vector{qubits[0]} || g.target_qubits() == std::vector{qubits[1]});
        const bool cz = g.gate_type() == GateType::CZ && g.control_qubits().empty() && g.target_qubits() == qubits;
        if (!(u4 || cz) || g.is_dagger()) return testing::AssertionFailure() << "unexpected gate " << g.name();
    }
    return testing::AssertionSuccess();
}

// The circuit's unitary on qubits 0 and 1 (qubit q on bit q).
Eigen::MatrixXcd unitary(const QCircuit& circuit) { return test_support::unitary_of(circuit.gate_list(), 2); }

// Synthesises U, checks the form, the exact equality (phase included) and the CZ count
// read from U's invariants; returns the circuit.
QCircuit check_exact(const Eigen::Matrix4cd& U, const std::string& label) {
    const QCircuit circuit = decomposer().synthesize(U, {0, 1});
    EXPECT_TRUE(well_formed(circuit, {0, 1})) << label;
    EXPECT_TRUE(equal_including_phase(unitary(circuit), U, 1e-10)) << label;
    // Tying the count to U's invariants checks that synthesize picks the fewest CZ gates, not
    // merely a correct circuit.
    EXPECT_EQ(cz_count(circuit), static_cast<std::size_t>(cz_count_needed(U))) << label;
    return circuit;
}

TEST(TwoQubitBasisDecomposer, HaarRandomUnitariesTakeThreeCZAndAreExact) {
    std::mt19937 rng(301);
    for (int trial = 0; trial < 3000; ++trial) {
        const Eigen::Matrix4cd U = test_support::random_unitary(4, rng);
        const QCircuit circuit = check_exact(U, std::to_string(trial));
        ASSERT_EQ(cz_count(circuit), 3u) << trial;
        // Stops at the first trial whose EXPECTs inside check_exact failed, so one bad target is
        // reported once with its trial number instead of flooding the log.
        ASSERT_FALSE(testing::Test::HasFailure()) << trial;
    }
}

TEST(TwoQubitBasisDecomposer, QubitOrderFollowsTheTargetsBits) {
    std::mt19937 rng(303);
    for (int trial = 0; trial < 20; ++trial) {
        const Eigen::Matrix4cd U = test_support::random_unitary(4, rng);
        // Reversed and not contiguous: the circuit is simulated on four qubits and compared with U
        // embedded by on_qubits, which checks that bit 0 of U goes to qubits[0] rather than to the
        // lower-numbered qubit.
        const std::vector<std::size_t> qubits = {3, 1};  // bit 0 of U on qubit 3
        const QCircuit circuit = decomposer().synthesize(U, qubits);
        EXPECT_TRUE(well_formed(circuit, qubits));
        EXPECT_TRUE(equal_including_phase(test_support::unitary_of(circuit.gate_list(), 4),
                                          test_support::on_qubits(U, qubits, 4), 1e-10));
    }
}

TEST(TwoQubitBasisDecomposer, GateClassesTakeTheCZCountTheirInvariantsNeed) {
    struct Case {
        std::string name;
        Eigen::Matrix4cd gate;
        int cz;
    };
    // The table runs from 0 CZ for a product through the CZ class (CNOT in either direction) at 1
    // and the c = 0 cases at 2 to 3 for SWAP and the general points; b = -c and equal coordinates
    // still need 3.
    const Case cases[] = {
        {"product", Eigen::Matrix4cd::Identity(), 0},
        {"CZ", CZ(0, 1).matrix(true), 1},
        {"CNOT", CNOT(0, 1).matrix(true), 1},
        {"CNOT reversed", CNOT(1, 0).matrix(true), 1},
        {"ISWAP", ISWAP(0, 1).matrix(true), 2},
        {"SQISWAP", SQISWAP(0, 1).matrix(true), 2},
        {"c = 0", canonical_gate(0.7, 0.4, 0), 2},
        {"c = 0, a = b", canonical_gate(0.5, 0.5, 0), 2},
        {"SWAP", SWAP(0, 1).matrix(true), 3},
        {"equal abc", canonical_gate(0.3, 0.3, 0.3), 3},
        {"b = -c", canonical_gate(0.6, 0.3, -0.3), 3},
        {"general", canonical_gate(0.7, 0.4, 0.1), 3},
    };
    std::mt19937 rng(307);
    for (const Case& c : cases) {
        EXPECT_EQ(cz_count_needed(c.gate), c.cz) << c.name;  // the test's own oracle first
        for (int trial = 0; trial < 100; ++trial) {
            // Trial 0 uses the gate itself; the other 99 wrap it in random one-qubit unitaries,
            // which leave its invariants and so its needed CZ count unchanged.
            const Eigen::Matrix4cd U = trial == 0 ? c.gate : test_support::random_local_equivalent(c.gate, rng);
            const QCircuit circuit = check_exact(U, c.name + " " + std::to_string(trial));
            ASSERT_EQ(cz_count(circuit), static_cast<std::size_t>(c.cz)) << c.name << " " << trial;
        }
    }
}

TEST(TwoQubitBasisDecomposer, ProductsAndPhasesAreExactWithFewestGates) {
    const Eigen::Matrix2cd I = Eigen::Matrix2cd::Identity();
    const Eigen::Matrix2cd X = test_support::pauli('X');
    std::mt19937 rng(311);
    const Eigen::Matrix2cd A = test_support::random_unitary(2, rng);
    struct Case {
        std::string name;
        Eigen::Matrix4cd U;
        int gates;  // -1: not fixed
    };
    // Gate counts follow the header's phase rule: a phase within 1e-12 of 1 gives nothing, a
    // larger phase or a one-qubit gate one U4 that also carries the phase, A (x) A one U4 per
    // qubit, and -CZ the CZ plus a U4 carrying the -1.
    const Case cases[] = {
        {"identity", Eigen::Matrix4cd::Identity(), 0},
        {"phase within 1e-12", std::polar(1.0, 1e-13) * Eigen::Matrix4cd::Identity(), 0},
        {"phase 0.3", std::polar(1.0, 0.3) * Eigen::Matrix4cd::Identity(), 1},
        {"phase -1", -Eigen::Matrix4cd::Identity(), 1},
        {"phase i", C(0, 1) * Eigen::Matrix4cd::Identity(), 1},
        {"X on qubits[0]", test_support::kron(I, X), 1},
        {"X on qubits[1]", test_support::kron(X, I), 1},
        {"i X on qubits[0]", C(0, 1) * test_support::kron(I, X), 1},
        {"-X on qubits[1], phase", std::polar(1.0, 2.5) * test_support::kron(X, I), 1},
        {"A (x) A", test_support::kron(A, A), 2},
        {"CZ", CZ(0, 1).matrix(true), 1},
        {"-CZ", -CZ(0, 1).matrix(true), 2},
        {"e^{0.4i} CNOT", std::polar(1.0, 0.4) * CNOT(0, 1).matrix(true), -1},
    };
    for (const Case& c : cases) {
        const QCircuit circuit = check_exact(c.U, c.name);
        if (c.gates >= 0) {
            EXPECT_EQ(circuit.gate_list().size(), static_cast<std::size_t>(c.gates)) << c.name;
        }
    }
}

TEST(TwoQubitBasisDecomposer, GivenBasisCounts) {
    std::mt19937 rng(313);
    const Eigen::Matrix4cd general = test_support::random_unitary(4, rng);
    const Eigen::Matrix4cd product = test_support::random_local(rng);
    const Eigen::Matrix4cd cnot_class = test_support::random_local_equivalent(CNOT(0, 1).matrix(true), rng);
    for (const Eigen::Matrix4cd& U : {general, product, cnot_class}) {
        const WeylDecomposition T(U, 1e-15);
        const std::array<C, 4> traces = decomposer()._traces(T);
        const int needed = cz_count_needed(U);
        for (std::size_t k = 0; k <= 3; ++k) {
            const QCircuit circuit = decomposer().synthesize_with_basis_count(U, {0, 1}, k);
            EXPECT_TRUE(well_formed(circuit, {0, 1}));
            EXPECT_EQ(cz_count(circuit), k);
            const Eigen::MatrixXcd V = unitary(circuit);
            // |tr(U^dagger V)| = |tr_k|: an approximation below the needed count.
            EXPECT_NEAR(std::abs((Eigen::MatrixXcd(U).adjoint() * V).trace()), std::abs(traces[k]), 1e-10) << k;
            // Exact, phase included, once the count reaches a fidelity of 1 (a product
            // needs 0, and also succeeds with 2 or 3 but not with 1).
            const bool exact = std::abs(traces[k]) == 4.0;
            // Worked: for the CNOT-class target needed is 1, so k = 0 is approximate and k = 1, 2,
            // 3 exact; for the Haar target only k = 3 is exact.
            EXPECT_EQ(exact, static_cast<int>(k) >= needed && !(needed == 0 && k == 1)) << k;
            if (exact) {
                EXPECT_TRUE(equal_including_phase(V, U, 1e-10)) << k;
            }
        }
    }
    // An approximation carries no phase for the factors it leaves out: without a basis
    // gate, e^{0.7i} Ud(a, b, c) is approximated by the identity and comes out empty.
    const Eigen::Matrix4cd interaction = std::polar(1.0, 0.7) * canonical_gate(0.5, 0.3, 0.05);
    EXPECT_TRUE(decomposer().synthesize_with_basis_count(interaction, {0, 1}, 0).gate_list().empty());
}

TEST(TwoQubitBasisDecomposer, GivenBasisFidelity) {
    std::mt19937 rng(317);
    const Eigen::Matrix4cd general = test_support::random_local_equivalent(canonical_gate(0.7, 0.4, 0.1), rng);
    // fid_2 = (16 cos^2 0.1 + 4) / 20 beats 0.99^3 once weighted by 0.99^2.
    const double fid2 = (16 * std::cos(0.1) * std::cos(0.1) + 4) / 20;
    struct Case {
        double basis_fidelity;
        std::uint64_t count;
        double trace_fidelity;
        double expected;
    };
    // Worked for 0.99: fid_2 is about 0.99203, times 0.9801 about 0.97227, above 0.99^3 = 0.97030
    // for three exact gates. At basis fidelity 0 every k >= 1 scores 0 while fid_0 is at least 4 /
    // 20 = 0.2, so k = 0 wins; -1 marks fidelities left unchecked.
    for (const Case& c : {Case{1.0, 3, 1.0, 1.0}, Case{0.99, 2, fid2, 0.99 * 0.99 * fid2}, Case{0.0, 0, -1, -1}}) {
        const TwoQubitSynthesisResult result = decomposer().synthesize_with_basis_fidelity(general, {4, 2}, c.basis_fidelity);
        EXPECT_EQ(result.basis_count, c.count) << c.basis_fidelity;
        EXPECT_EQ(cz_count(result.circuit), c.count);
        EXPECT_TRUE(well_formed(result.circuit, {4, 2}));
        if (c.trace_fidelity >= 0) {
            EXPECT_NEAR(result.trace_fidelity, c.trace_fidelity, 1e-12);
            EXPECT_NEAR(result.expected_fidelity, c.expected, 1e-12);
        }
    }
    // With fidelity 1 the choice is that of synthesize.
    for (const Eigen::Matrix4cd& U : {Eigen::Matrix4cd(test_support::random_local(rng)),
                                      Eigen::Matrix4cd(CZ(0, 1).matrix(true)), Eigen::Matrix4cd(ISWAP(0, 1).matrix(true))}) {
        const TwoQubitSynthesisResult result = decomposer().synthesize_with_basis_fidelity(U, {0, 1}, 1.0);
        EXPECT_EQ(result.basis_count, cz_count(decomposer().synthesize(U, {0, 1})));
        EXPECT_EQ(result.trace_fidelity, 1.0);
        EXPECT_TRUE(equal_including_phase(unitary(result.circuit), U, 1e-10));
    }
}

TEST(TwoQubitBasisDecomposer, RefusesBadInputWithItsMessages) {
    const Eigen::MatrixXcd cz = CZ(0, 1).matrix(true);
    Eigen::MatrixXcd with_nan = cz, with_inf = cz;
    with_nan(1, 1) = NAN;
    with_inf(2, 3) = INFINITY;
    const std::string shape = "Expected a 4x4 matrix for target.";
    const std::string two = "Expected exactly two qubits for decomposition.";
    const std::string count = "basis_count must be <= 3.";
    const std::string unitary_text = "Expected a finite unitary matrix for target.";
    const std::string fid_two = "TwoQubitBasisDecomposer::synthesize_with_basis_fidelity: expected exactly two qubits.";
    const std::string fid_range =
        "TwoQubitBasisDecomposer::synthesize_with_basis_fidelity: basis_fidelity must be finite and in [0, 1].";
    using Qubits = std::vector<std::size_t>;
    struct Case {
        std::string label;
        std::function<void()> call;
        std::string message;
    };
    const auto& d = decomposer();
    const double inf = std::numeric_limits<double>::infinity();
    // Several cases break more than one rule to fix the order of checks: a 3x3 matrix with three
    // qubits and count 9 reports the shape, count 4 on the non-unitary 2 CZ reports the count, and
    // equal qubits with a NaN fidelity report the qubits.
    const Case cases[] = {
        {"3x3", [&] { d.synthesize(Eigen::MatrixXcd::Identity(3, 3), {0, 1}); }, shape},
        {"4x2", [&] { d.synthesize(Eigen::MatrixXcd::Identity(4, 2), {0, 1}); }, shape},
        {"count 3x3", [&] { d.synthesize_with_basis_count(Eigen::MatrixXcd::Identity(3, 3), {0, 1, 2}, 9); }, shape},
        {"one qubit", [&] { d.synthesize(cz, {0}); }, two},
        {"three qubits", [&] { d.synthesize(cz, {0, 1, 2}); }, two},
        {"same qubit", [&] { d.synthesize(cz, {2, 2}); }, two},
        {"count three qubits", [&] { d.synthesize_with_basis_count(cz, {0, 1, 2}, 9); }, two},
        {"count same qubit", [&] { d.synthesize_with_basis_count(cz, {1, 1}, 1); }, two},
        {"count 4", [&] { d.synthesize_with_basis_count(cz, {0, 1}, 4); }, count},
        {"count 4 before unitarity", [&] { d.synthesize_with_basis_count(2.0 * cz, {0, 1}, 4); }, count},
        {"2 CZ", [&] { d.synthesize(2.0 * cz, {0, 1}); }, unitary_text},
        {"NaN", [&] { d.synthesize(with_nan, {0, 1}); }, unitary_text},
        {"infinity", [&] { d.synthesize(with_inf, {0, 1}); }, unitary_text},
        {"count 2 CZ", [&] { d.synthesize_with_basis_count(2.0 * cz, {0, 1}, 1); }, unitary_text},
        {"count NaN", [&] { d.synthesize_with_basis_count(with_nan, {0, 1}, 3); }, unitary_text},
        {"fidelity one qubit", [&] { d.synthesize_with_basis_fidelity(cz, Qubits{5}, 0.5); }, fid_two},
        {"fidelity same qubit", [&] { d.synthesize_with_basis_fidelity(cz, {5, 5}, NAN); }, fid_two},
        {"fidelity NaN", [&] { d.synthesize_with_basis_fidelity(cz, {0, 1}, NAN); }, fid_range},
        {"fidelity infinity", [&] { d.synthesize_with_basis_fidelity(cz, {0, 1}, inf); }, fid_range},
        {"fidelity -0.1", [&] { d.synthesize_with_basis_fidelity(cz, {0, 1}, -0.1); }, fid_range},
        {"fidelity 1.1", [&] { d.synthesize_with_basis_fidelity(cz, {0, 1}, 1.1); }, fid_range},
        {"fidelity 2 CZ", [&] { d.synthesize_with_basis_fidelity(2.0 * cz, {0, 1}, 0.5); }, unitary_text},
        {"fidelity NaN entry", [&] { d.synthesize_with_basis_fidelity(with_nan, {0, 1}, 0.5); }, unitary_text},
    };
    for (const Case& c : cases) {
        // error_text gets the message of the std::invalid_argument each call raises, and it must
        // match word for word.
        EXPECT_EQ(test_support::error_text<std::invalid_argument>(c.call), c.message) << c.label;
    }
    // Within the tolerance of the Oracle factory a matrix still counts as unitary.
    Eigen::MatrixXcd nearly = cz;
    // A shift of 1e-8 on one diagonal entry is well inside the 1e-6 unitarity tolerance, so the
    // target is accepted and its nearest unitary still needs one CZ.
    nearly(0, 0) += 1e-8;
    EXPECT_EQ(cz_count(d.synthesize(nearly, {0, 1})), 1u);
}

// Every entry accepts a target within 1e-6 of unitary and synthesises its nearest
// unitary: the circuit, phase included, misses the target by no more than the target
// misses unitarity. Special points are included, where the Weyl snapping takes over.
TEST(TwoQubitBasisDecomposer, NearUnitaryTargetsGiveTheirNearestUnitary) {
    std::mt19937 rng(337);
    const std::vector<std::pair<std::string, Eigen::Matrix4cd>> classes = {
        {"Haar", test_support::random_unitary(4, rng)},
        {"identity", Eigen::Matrix4cd::Identity()},
        {"product", test_support::random_local(rng)},
        {"CZ class", test_support::random_local_equivalent(CZ(0, 1).matrix(true), rng)},
        {"SWAP class", test_support::random_local_equivalent(SWAP(0, 1).matrix(true), rng)},
        {"Ud(0.5, 0.5, 0.1)", test_support::random_local_equivalent(canonical_gate(0.5, 0.5, 0.1), rng)},
    };
    const auto& d = decomposer();
    for (const auto& [label, U] : classes) {
        for (const double eps : test_support::kNearUnitaryPerturbations) {
            for (int trial = 0; trial < 5; ++trial) {
                const Eigen::MatrixXcd target = test_support::perturbed(U, eps, rng);
                // The tolerance is derived from the perturbed target itself, so larger
                // perturbations are allowed a larger miss.
                const double tol = test_support::near_unitary_tolerance(target);
                const std::string where = label + " eps " + std::to_string(eps);
                EXPECT_TRUE(equal_including_phase(unitary(d.synthesize(target, {0, 1})), target, tol)) << where;
                // Count 3 and basis fidelity 1 both reach trace fidelity 1, so all three entries
                // must reproduce the nearest unitary with its phase.
                EXPECT_TRUE(equal_including_phase(unitary(d.synthesize_with_basis_count(target, {0, 1}, 3)), target, tol))
                    << where;
                const TwoQubitSynthesisResult result = d.synthesize_with_basis_fidelity(target, {0, 1}, 1.0);
                EXPECT_TRUE(equal_including_phase(unitary(result.circuit), target, tol)) << where;
            }
        }
    }
}

TEST(TwoQubitBasisDecomposer, ThreadsThroughTheSharedInstanceAgreeWithOne) {
    std::mt19937 rng(331);
    std::vector<Eigen::Matrix4cd> targets;
    for (int i = 0; i < 200; ++i) {
        // Every fourth target is in the ISWAP class and takes two CZ gates, the rest are Haar
        // random and take three, so the threads exercise both counts.
        targets.push_back(i % 4 == 0 ? test_support::random_local_equivalent(ISWAP(0, 1).matrix(true), rng)
                                     : Eigen::Matrix4cd(test_support::random_unitary(4, rng)));
    }
    // Gate types, targets and parameters are compared with exact double equality, so even a
    // last-bit difference between threads counts as a mismatch.
    const auto describe = [](const QCircuit& circuit) {
        std::vector<std::tuple<GateType, std::vector<std::size_t>, std::vector<double>>> gates;
        for (const QGate& g : circuit.gate_list()) gates.emplace_back(g.gate_type(), g.target_qubits(), g.parameters());
        return gates;
    };
    std::vector<decltype(describe(QCircuit()))> serial;
    for (const auto& U : targets) serial.push_back(describe(decomposer().synthesize(U, {0, 1})));

    constexpr int thread_count = 8;
    std::vector<int> mismatches(thread_count, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < targets.size(); ++i) {
                // Each thread starts 25 targets further on, e.g. thread 3 at i = 190 takes target
                // (190 + 75) % 200 = 65, so threads work on different targets at once while each
                // still covers all 200.
                const std::size_t j = (i + 25 * t) % targets.size();
                const QCircuit circuit = TwoQubitBasisDecomposer::shared_instance().synthesize(targets[j], {0, 1});
                // Each thread writes only its own slot and the counters are read only after join,
                // so they need no lock.
                mismatches[t] += describe(circuit) != serial[j];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < thread_count; ++t) EXPECT_EQ(mismatches[t], 0) << t;
}

}  // namespace
}  // namespace Zezira3
