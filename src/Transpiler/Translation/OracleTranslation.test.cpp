/*
 * Checks the oracle translation against dense unitaries. It covers both overloads on random
 * two-qubit unitaries, the two refusal messages, the clamping and NaN behaviour of the CZ fidelity
 * estimate, and an approximate translation compared with a direct decomposer call. Random
 * unitaries come from fixed-seed generators, so every run sees the same matrices.
 */
#include "Transpiler/Translation/OracleTranslation.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/Synthesis/TwoQubitBasisDecomposer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>

namespace Zezira3 {
namespace {

using test_support::error_text;
using test_support::unitary_of;

std::size_t cz_count(const std::vector<QGate>& gates) {
    return std::count_if(gates.begin(), gates.end(), [](const QGate& g) { return g.gate_type() == GateType::CZ; });
}

// Builds a model with a single entry: the CZ error on exactly this qubit list, in this order.
ChipErrorModel cz_error_on(std::vector<int> qubits, double error) {
    ChipErrorModel model;
    model.gate_errors[GateErrorKey{gate_type_id(GateType::CZ), std::move(qubits)}] = error;
    return model;
}

// The stored matrix (bit k on the k-th listed qubit), never its adjoint, comes out as CZ
// and U4 gates on the oracle's qubits, the phase included.
TEST(OracleTranslation, SynthesisOfTheStoredMatrix) {
    std::mt19937 rng(21);
    // {3, 1} lists the qubits in descending order, which checks that bit k follows the k-th listed
    // qubit rather than the lower index.
    for (const std::vector<std::size_t>& qubits : {std::vector<std::size_t>{3, 1}, {0, 2}}) {
        const Eigen::MatrixXcd m = test_support::random_unitary(4, rng);
        const Eigen::MatrixXcd expected = test_support::on_qubits(m, qubits, 4);
        // The daggered oracle must give the same gates, since only the stored matrix is read.
        for (const QGate& gate : {Oracle(qubits, m), Oracle(qubits, m).dagger()}) {
            // All three calls reach the exact synthesis. The first does so directly, the second
            // gets fidelity (1 - 0) * 1 = 1, and the third has degree 1.0, which skips the 0.3
            // error altogether.
            for (const std::vector<QGate>& out :
                 {translate_oracle_to_cz_u4(gate), translate_oracle_to_cz_u4(gate, ChipErrorModel{}, std::nullopt),
                  translate_oracle_to_cz_u4(gate, cz_error_on({static_cast<int>(qubits[0]), static_cast<int>(qubits[1])}, 0.3), 1.0)}) {
                for (const QGate& g : out) {
                    EXPECT_TRUE(g.gate_type() == GateType::CZ || g.gate_type() == GateType::U4);
                    EXPECT_FALSE(g.is_dagger());
                }
                // A random unitary is expected to need three CZ gates in the exact synthesis.
                EXPECT_EQ(cz_count(out), 3u);
                EXPECT_TRUE(test_support::equal_including_phase(unitary_of(out, 4), expected, 1e-9));
            }
        }
    }
}

TEST(OracleTranslation, RefusesAnythingButAnUncontrolledTwoQubitOracle) {
    const Eigen::MatrixXcd eight = Eigen::MatrixXcd::Identity(8, 8);
    const QGate three = Oracle({0, 1, 2}, eight);
    // One target plus one control counts as two qubits, so this gate passes the first check and
    // fails on its 2x2 matrix.
    const QGate controlled = Oracle({0}, H(0).matrix(true)).control(std::vector<std::size_t>{1});
    const std::string two_qubit = "translate_oracle_to_cz_u4 only supports a two-qubit oracle";
    const std::string shape = "translate_oracle_to_cz_u4: expected an ORACLE with two targets, no controls and a 4x4 matrix.";
    EXPECT_EQ(error_text<std::runtime_error>([&] { translate_oracle_to_cz_u4(three); }), two_qubit);
    EXPECT_EQ(error_text<std::runtime_error>([&] { translate_oracle_to_cz_u4(three, ChipErrorModel{}, 0.5); }), two_qubit);
    // Two qubits counted with its control, but a 2x2 matrix: no 4x4 is read out of it.
    EXPECT_EQ(error_text<std::runtime_error>([&] { translate_oracle_to_cz_u4(controlled); }), shape);
    EXPECT_EQ(error_text<std::runtime_error>([&] { translate_oracle_to_cz_u4(controlled, ChipErrorModel{}, 0.5); }), shape);
}

TEST(OracleTranslation, CzFidelityEstimate) {
    const ChipErrorModel empty;
    const ChipErrorModel model = cz_error_on({3, 5}, 0.02);
    EXPECT_EQ(estimate_cz_fidelity(1.0, cz_error_on({3, 5}, 0.5), 3, 5), 1.0);
    EXPECT_EQ(estimate_cz_fidelity(std::nullopt, empty, 3, 5), 1.0);
    // Expects 0.9 * (1 - 0.02), compared with a floating-point tolerance.
    EXPECT_DOUBLE_EQ(estimate_cz_fidelity(0.9, model, 3, 5), 0.9 * 0.98);
    EXPECT_DOUBLE_EQ(estimate_cz_fidelity(std::nullopt, model, 3, 5), 0.98);
    // 1.5 * (1 - 0) = 1.5, which is clamped to 1.
    EXPECT_EQ(estimate_cz_fidelity(1.5, empty, 3, 5), 1.0);
    // -0.5 * 0.98 is negative and clamps to 0.
    EXPECT_EQ(estimate_cz_fidelity(-0.5, model, 3, 5), 0.0);
    EXPECT_TRUE(std::isnan(estimate_cz_fidelity(std::nan(""), empty, 3, 5)));
}

// A degree of -0.5 clamps the fidelity to 0, and the output has no CZ gates. A degree of 0.9 with
// error 0.02 must match a direct decomposer call at fidelity 0.882, in both CZ count and unitary.
TEST(OracleTranslation, ApproximationTradesCzGates) {
    std::mt19937 rng(22);
    const Eigen::MatrixXcd m = test_support::random_unitary(4, rng);
    const QGate gate = Oracle({3, 5}, m);
    // Fidelity 0: no CZ at all.
    EXPECT_EQ(cz_count(translate_oracle_to_cz_u4(gate, ChipErrorModel{}, -0.5)), 0u);
    // Fidelity 0.882: the decomposer's own choice for that basis fidelity.
    const std::vector<QGate> approximate = translate_oracle_to_cz_u4(gate, cz_error_on({3, 5}, 0.02), 0.9);
    // The direct call at the same fidelity supplies the reference count and circuit.
    const TwoQubitSynthesisResult direct =
        TwoQubitBasisDecomposer::shared_instance().synthesize_with_basis_fidelity(m, {3, 5}, 0.9 * 0.98);
    EXPECT_EQ(cz_count(approximate), direct.basis_count);
    // The dense unitary uses six qubits so that indices 3 and 5 fit.
    EXPECT_TRUE(test_support::equal_including_phase(unitary_of(approximate, 6), unitary_of(direct.circuit.gate_list(), 6), 1e-12));
    // A NaN degree reaches the decomposer, which refuses it.
    EXPECT_EQ(error_text<std::invalid_argument>([&] { translate_oracle_to_cz_u4(gate, ChipErrorModel{}, std::nan("")); }),
              "TwoQubitBasisDecomposer::synthesize_with_basis_fidelity: basis_fidelity must be finite and in [0, 1].");
}

}  // namespace
}  // namespace Zezira3
