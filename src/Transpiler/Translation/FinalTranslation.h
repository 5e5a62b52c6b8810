#pragma once

// The driver's last step when basic gates are given: the pipeline's graph rewritten
// into a program of those gates.
#include "Core/QuantumCircuit/QProg.h"
#include "Transpiler/Dag/DAGQCircuit.h"
#include "Transpiler/ExecutionOptions.h"
#include "Transpiler/Layout/ChipErrorModel.h"
#include "Transpiler/Translation/VirtualZ.h"

#include <optional>
#include <vector>

namespace Zezira3 {

// Which gates count towards the translation's serial-or-chunked decision: the static
// path counts gates of type id 28 (CU) or more, a dynamic program's segment the gates on
// exactly two qubits.
enum class FinalTranslationCount { TypeFromCU, TwoQubitGates };

// Whether the final translation into `basic_gates` can rewrite a gate of `type`: always
// without basic gates (nothing is translated then), otherwise when the equivalence
// library finds a chain from it into the program translation's basis.
bool final_translation_takes(GateType type, const std::vector<GateType>& basic_gates);

// Every gate of the graph, in vertex order, normalised (BasicTranslationPass::
// normalize_controlled_gate) and translated by a pass ("default", 1) into a new program:
// BasicTranslationPass::translate_qprog, or translate_qprog_rphi with compensation on
// when `compensation` holds a non-empty table. Measure gates come back as measurements.
// `basic_gates` must not be empty. Failures of the normalisation and the translation
// propagate; no program is returned.
QProg translate_final(const DAGQCircuit& dag, const std::vector<GateType>& basic_gates,
                      const int& optimization_level, const ResolvedExecutionOptions& options,
                      const ChipErrorModel& errors, const std::optional<double>& approximation_degree,
                      FinalTranslationCount count, const CZCompensationTable* compensation = nullptr);

}  // namespace Zezira3
