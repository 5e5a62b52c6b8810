#pragma once

// Two-qubit ORACLE gates resynthesised into CZ and U4 gates by the process-wide
// two-qubit decomposer.
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Transpiler/Layout/ChipErrorModel.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace Zezira3 {

// The exact synthesis of the gate's stored matrix (bit k on its k-th listed qubit; the
// dagger flag is not read) on its two qubits, as CZ and U4 gates in order. Failures,
// std::runtime_error: not exactly two qubits (controls counted): "translate_oracle_to_cz_u4
// only supports a two-qubit oracle"; then anything but an uncontrolled ORACLE on two
// targets holding a 4x4 matrix: "translate_oracle_to_cz_u4: expected an ORACLE with two
// targets, no controls and a 4x4 matrix.".
std::vector<QGate> translate_oracle_to_cz_u4(const QGate& gate);

// The same, but when the fidelity estimate_cz_fidelity gives is not exactly 1, an
// approximate synthesis that may drop CZ gates whose fidelity gain that basis fidelity
// does not pay for. The same two checks first, before any error lookup.
std::vector<QGate> translate_oracle_to_cz_u4(const QGate& gate, const ChipErrorModel& errors,
                                             const std::optional<double>& approximation_degree);

// The fidelity assumed for one CZ on (q0, q1): 1.0 for a degree of exactly 1.0 (the model
// is not asked); otherwise (1 - e) * degree (degree 1.0 when absent, e the model's CZ
// error on [q0, q1], 0 when it has none), clamped into [0, 1]. A NaN degree gives NaN.
double estimate_cz_fidelity(const std::optional<double>& approximation_degree, const ChipErrorModel& errors,
                            std::size_t q0, std::size_t q1);

}  // namespace Zezira3
