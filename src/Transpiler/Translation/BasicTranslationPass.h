#pragma once

// The translation stage: rewrites gates into a set of basic gates through the plan the
// equivalence library finds for the gate types present. The graph form translates a
// pipeline graph in place; the program translations (ProgramTranslation.cpp,
// RphiProgramTranslation.cpp) turn the driver's final gate list into a program, fusing
// runs of one-qubit gates.
#include "Transpiler/Layout/ChipErrorModel.h"
#include "Transpiler/TranspilationPass.h"
#include "Transpiler/Translation/EquivalenceLibrary.h"
#include "Transpiler/Translation/VirtualZ.h"

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace Zezira3 {

class BasicTranslationPass : public TranspilationPass {
public:
    // Keeps a pointer to the process-wide EquivalenceLibrary.
    BasicTranslationPass(std::string name, int pass_option);

    // Always std::runtime_error "DAGQCircuit BasicTranslationPass::operate() has been
    // deprecated".
    DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& param) override;

    // Translates the graph's gates into param.basic_gates (plus Measure and BARRIER), in
    // vertex order: every gate normalised first, then rewritten by its type's chain; a
    // daggered gate's rewrite is reversed with every flag inverted. Up to 2000 gates on
    // the calling thread, more in ten chunks through parallel_for. Empty basic gates:
    // the graph is left exactly as it is. The new vertices have no edges. A failure of
    // the normalisation or the plan leaves the graph untouched; one inside a rewrite
    // leaves the vertices appended before it (serial) or an empty graph (chunked).
    void operate(DAGQCircuit& dag, const TranspilationParameter& param) override;

    // A gate with controls becomes a two-qubit gate, in place: a controlled X, Z, P or
    // U4 a new CNOT, CZ, CP or CU on (control, target) with the dagger flag kept; a
    // controlled ORACLE a new ORACLE on both qubits in ascending order holding the
    // controlled matrix, dagger flag kept; a controlled Y, X1, Y1, Z1, H, T, S, 14, RX,
    // RY, RZ, RPHI, U1, U2 or U3 keeps its qubits and takes the translation-only type 40
    // to 54 (CY ... CU3); any other type is left alone. More than two qubits:
    // std::runtime_error "BasicTranslationPass: controlled gate has unsupported arity.
    // supported arity is 1 or 2.".
    static void normalize_controlled_gate(QGate& gate);

    // The list a gate's chain starts from: for a one-qubit ORACLE, the U4 of its stored
    // matrix; for a two-qubit ORACLE when CZ is in `basis`, its synthesis into CZ and U4
    // (approximation degree 1.0 below level 1, the given one otherwise); for any other
    // gate, the gate alone. The dagger flag is not read.
    static std::vector<QGate> _translate_oracle(const QGate& gate, const std::vector<GateType>& basis,
                                                const ChipErrorModel& errors,
                                                const std::optional<double>& approximation_degree,
                                                int optimization_level);

    // Appends to `program` the gate list rewritten into `basic_gates` (Measure, BARRIER,
    // ECHO and IDLE pass through; Measure gates become measurements of their first
    // target into the classical bit their first parameter names). Above level 0, runs of
    // one-qubit gates on a qubit are multiplied into one matrix and emitted as one U4
    // (translated when U4 is not basic) when the run is not the identity up to phase;
    // into a basis that U4 cannot reach, every gate is translated on its own instead.
    // `sources` (the types present) is extended in place with the types the translation
    // itself emits. Serial when gate_count <= 2000 and the list holds at most 20000
    // gates; otherwise up to 20 chunks through parallel_for (`options`, or 4 threads when
    // null), runs cut at chunk borders. max_qubit is the largest qubit index used.
    void translate_qprog(const std::vector<QGate>& gates, QProg& program, std::unordered_set<GateType>& sources,
                         std::size_t max_qubit, std::size_t gate_count, const int& optimization_level,
                         const std::vector<GateType>& basic_gates, const ResolvedExecutionOptions* options,
                         const ChipErrorModel& errors, const std::optional<double>& approximation_degree) const;

    // The same into CZ and RPHI gates in per-qubit frames (X rotations become RPHI, Z
    // rotations turn the frame; with `compensate_switch` and MS not basic, each CZ turns
    // its qubits' frames by the table's pair). With MS among `basic_gates`, the CZ gates
    // this call appended are then written as MS and RPHI gates. Nothing happens for an
    // empty gate list or empty basic gates. Serial when two_qubit_count <= 2000 and the
    // list holds at most 20000 gates, else ten chunks.
    void translate_qprog_rphi(const std::vector<QGate>& gates, QProg& program, std::unordered_set<GateType>& sources,
                              std::size_t max_qubit, std::size_t two_qubit_count, int optimization_level,
                              const std::vector<GateType>& basic_gates, const CZCompensationTable* compensation,
                              const bool& compensate_switch, const ResolvedExecutionOptions* options,
                              const ChipErrorModel& errors, const std::optional<double>& approximation_degree) const;

    // What the oracle hook needs besides the gate.
    struct OracleHookInputs {
        const std::vector<GateType>& basis;
        const ChipErrorModel& errors;
        const std::optional<double>& approximation_degree;
        int optimization_level;
    };

    // One gate through the oracle hook and its type's chain. A type without a chain (in
    // the basis, ORACLE included) comes out as it is; a daggered gate's rewrite comes out
    // reversed, every flag inverted.
    static std::vector<QGate> _translate_gate(const QGate& gate, const TranslationPlan& plan,
                                              const OracleHookInputs& hook);

    // std::runtime_error "BasicTranslationPass: unsupported operation node. supported
    // nodes=[QGate,QMeasure]."
    [[noreturn]] static void _unsupported_node();

private:
    const EquivalenceLibrary* m_library;
};

}  // namespace Zezira3
