/*
 * Turns a two-qubit ORACLE gate into CZ and U4 gates by handing its stored matrix to the shared
 * TwoQubitBasisDecomposer. The synthesis is either exact or uses a CZ fidelity derived from the
 * chip's error model and an approximation degree. Both overloads run the same shape check first.
 * The fidelity overload falls back to the exact one whenever the fidelity comes out as exactly 1.
 */
#include "Transpiler/Translation/OracleTranslation.h"

#include "Transpiler/Synthesis/TwoQubitBasisDecomposer.h"

#include <stdexcept>

namespace Zezira3 {
namespace {

// The qubits of a gate the synthesis can take. A controlled ORACLE also counts two
// qubits, but its stored matrix covers only its one target.
std::vector<std::size_t> two_qubit_oracle_qubits(const QGate& gate) {
    // qubits() counts controls too, so a one-target gate with one control passes this size check
    // and is refused by the shape check below.
    std::vector<std::size_t> qubits = gate.qubits();
    if (qubits.size() != 2) throw std::runtime_error("translate_oracle_to_cz_u4 only supports a two-qubit oracle");
    const Eigen::MatrixXcd matrix = gate.matrix(false);
    if (gate.gate_type() != GateType::ORACLE || !gate.control_qubits().empty() || matrix.rows() != 4 ||
        matrix.cols() != 4) {
        throw std::runtime_error(
            "translate_oracle_to_cz_u4: expected an ORACLE with two targets, no controls and a 4x4 matrix.");
    }
    return qubits;
}

}  // namespace

std::vector<QGate> translate_oracle_to_cz_u4(const QGate& gate) {
    const std::vector<std::size_t> qubits = two_qubit_oracle_qubits(gate);
    return TwoQubitBasisDecomposer::shared_instance().synthesize(gate.matrix(false), qubits).gate_list(false);
}

std::vector<QGate> translate_oracle_to_cz_u4(const QGate& gate, const ChipErrorModel& errors,
                                             const std::optional<double>& approximation_degree) {
    const std::vector<std::size_t> qubits = two_qubit_oracle_qubits(gate);
    const double fidelity = estimate_cz_fidelity(approximation_degree, errors, qubits[0], qubits[1]);
    // This is an exact comparison. For example, no degree and no recorded CZ error give (1 - 0) *
    // 1 = 1, which takes the exact path.
    if (fidelity == 1.0) return translate_oracle_to_cz_u4(gate);
    // The shape check above guarantees a 4x4 matrix, so this fixed-size conversion holds.
    const Eigen::Matrix4cd matrix = gate.matrix(false);
    return TwoQubitBasisDecomposer::shared_instance()
        .synthesize_with_basis_fidelity(matrix, qubits, fidelity)
        .circuit.gate_list(false);
}

double estimate_cz_fidelity(const std::optional<double>& approximation_degree, const ChipErrorModel& errors,
                            std::size_t q0, std::size_t q1) {
    if (approximation_degree && *approximation_degree == 1.0) return 1.0;
    const double scale = approximation_degree.value_or(1.0);
    const double error = errors.gate_error(gate_type_id(GateType::CZ), {q0, q1}).value_or(0.0);
    // For error 0.02 and degree 0.9 this gives 0.98 * 0.9 = 0.882.
    const double fidelity = (1.0 - error) * scale;
    if (fidelity > 1.0) return 1.0;
    // A NaN fidelity fails both comparisons and is returned unchanged.
    if (fidelity < 0.0) return 0.0;
    return fidelity;
}

}  // namespace Zezira3
