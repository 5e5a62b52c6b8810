/*
 * Decides whether a gate type can be finally translated, and runs the final translation of a graph
 * into basic gates. translate_final copies the graph's gates and normalises each controlled gate.
 * In the same pass over the gates it collects the distinct gate types, the highest qubit index and
 * a count that depends on the chosen counting rule. These are handed to one BasicTranslationPass,
 * which fills a fresh program.
 */
#include "Transpiler/Translation/FinalTranslation.h"

#include "Transpiler/Translation/BasicTranslationPass.h"
#include "Transpiler/Translation/ProgramTranslation.h"

#include <algorithm>
#include <unordered_set>

namespace Zezira3 {

bool final_translation_takes(GateType type, const std::vector<GateType>& basic_gates) {
    return basic_gates.empty() ||
           EquivalenceLibrary::instance().reaches(type, program_translation_basis(basic_gates));
}

QProg translate_final(const DAGQCircuit& dag, const std::vector<GateType>& basic_gates,
                      const int& optimization_level, const ResolvedExecutionOptions& options,
                      const ChipErrorModel& errors, const std::optional<double>& approximation_degree,
                      FinalTranslationCount count, const CZCompensationTable* compensation) {
    const BasicTranslationPass pass("default", 1);
    // A copy of the gates, so normalising them leaves the graph untouched.
    std::vector<QGate> gates = dag.gates();
    std::unordered_set<GateType> sources;
    std::size_t max_qubit = 0;
    std::size_t counted = 0;
    for (QGate& gate : gates) {
        // Normalisation comes before the type is recorded, so `sources` holds the types the pass
        // will really meet.
        BasicTranslationPass::normalize_controlled_gate(gate);
        sources.insert(gate.gate_type());
        const std::vector<std::size_t> qubits = gate.qubits();
        // Starts from 0, so an empty graph reports qubit 0 as the highest index.
        for (const std::size_t q : qubits) max_qubit = std::max(max_qubit, q);
        // TypeFromCU compares numeric type ids. For example, a CNOT is not counted under
        // TypeFromCU but is counted under TwoQubitGates, while a SWAP is counted under TypeFromCU.
        const bool counts = count == FinalTranslationCount::TypeFromCU
                                ? gate_type_id(gate.gate_type()) >= gate_type_id(GateType::CU)
                                : qubits.size() == 2;
        if (counts) ++counted;
    }
    QProg program;
    // Only a non-null, non-empty table chooses the rphi path; a null or an empty table goes to the
    // plain translation.
    if (compensation != nullptr && !compensation->empty()) {
        pass.translate_qprog_rphi(gates, program, sources, max_qubit, counted, optimization_level, basic_gates,
                                  compensation, true, &options, errors, approximation_degree);
    } else {
        pass.translate_qprog(gates, program, sources, max_qubit, counted, optimization_level, basic_gates, &options,
                             errors, approximation_degree);
    }
    return program;
}

}  // namespace Zezira3
