/*
 * Translates a flat gate list into a QProg through a TranslationPlan. It can optionally fuse each
 * qubit's consecutive one-qubit gates into one matrix, re-emitted through the plan's chain for U4
 * or U3. ProgramTranslationContext holds the read-only inputs, and _translate_range walks a slice
 * of gates with its own RunState. A qubit's run is flushed before any non-gate or multi-qubit gate
 * touches that qubit. run either handles the whole list on the caller's thread or splits it into
 * chunks and concatenates their outputs in chunk order. translate_qprog chooses fusion, builds the
 * plan and picks serial or parallel.
 */
#include "Transpiler/Translation/ProgramTranslation.h"

#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/MatrixHelpers.h"
#include "Transpiler/Threads/ParallelFor.h"
#include "Utils/SizeLimit.h"

#include <algorithm>
#include <cstdint>

namespace Zezira3 {

void append_to_program(QProg& program, QGate gate) {
    if (gate.gate_type() == GateType::Measure) {
        // The classical bit index travels in the gate's first parameter as a double and is
        // truncated to an integer here.
        const auto bit = static_cast<std::uint64_t>(gate.parameters().at(0));
        program << QMeasure(gate.target_qubits().at(0), CBit{0, bit});
    } else {
        program << std::move(gate);
    }
}

ProgramTranslationContext::ProgramTranslationContext(const std::vector<QGate>& gates, const TranslationPlan& plan,
                                                     const BasicTranslationPass::OracleHookInputs& hook, bool fuse,
                                                     bool as_u3, std::size_t qubit_count)
    : m_gates(gates), m_plan(plan), m_hook(hook), m_fuse(fuse), m_as_u3(as_u3), m_qubit_count(qubit_count) {}

// Joining A and then B on one qubit leaves B * A in the run, which matches the order in which they
// apply. A qubit at or beyond the run size throws std::out_of_range through at().
void ProgramTranslationContext::_join_run(const QGate& gate, RunState& run) const {
    const std::size_t q = gate.qubits()[0];
    Eigen::Matrix2cd& product = run.matrices.at(q);
    // The gate has no controls (it acts on one qubit): its own matrix, adjoint when
    // daggered, is what matrix(true) would widen.
    const Eigen::Matrix2cd matrix = gate.matrix_expanded();
    product = (gate.is_dagger() ? Eigen::Matrix2cd(matrix.adjoint()) : matrix) * product;
    run.pending[q] = 1;
}

void ProgramTranslationContext::_flush(std::size_t q, RunState& run, const Emit& emit) const {
    if (!run.pending.at(q)) return;
    const Eigen::Matrix2cd matrix = run.matrices[q];
    // The run is reset before the identity test, so a skipped identity run also leaves the qubit
    // with an empty run.
    run.matrices[q] = Eigen::Matrix2cd::Identity();
    run.pending[q] = 0;
    // A run that cancels up to phase, such as H followed by H, emits nothing.
    if (is_identity_up_to_phase(matrix, 1e-12)) return;
    const GateType type = m_as_u3 ? GateType::U3 : GateType::U4;
    QGate fused = m_as_u3 ? make_u3_from_unitary(q, matrix) : U4(q, matrix);
    // The fused gate goes through the plan's chain for its type, and every resulting gate is
    // emitted in order. translate_qprog adds U4 as a plan source when it fuses.
    for (QGate& g : run_translation_chain(translation_chain_of(m_plan, type), {std::move(fused)})) emit(std::move(g));
}

void ProgramTranslationContext::_translate_range(std::size_t first, std::size_t last, RunState& run,
                                                 const Emit& emit) const {
    for (std::size_t i = first; i < last; ++i) {
        const QGate& gate = m_gates[i];
        // Non-gates pass through unchanged. With fusion, only their target qubits are flushed
        // first, so runs on other qubits stay open across them.
        if (is_non_gate(gate.gate_type())) {
            if (m_fuse) {
                for (const std::size_t q : gate.target_qubits()) _flush(q, run, emit);
            }
            emit(gate);
            continue;
        }
        // A single-qubit gate either joins its qubit's run, becomes a U3 built from its widened
        // matrix, or is translated on its own.
        if (gate.qubits_num() == 1) {
            if (m_fuse) {
                _join_run(gate, run);
            } else if (m_as_u3) {
                emit(make_u3_from_unitary(gate.qubits()[0], gate.matrix(true)));
            } else {
                for (QGate& g : BasicTranslationPass::_translate_gate(gate, m_plan, m_hook)) emit(std::move(g));
            }
            continue;
        }
        // Multi-qubit gates are translated first. Their one-qubit outputs are handled like source
        // gates, while each multi-qubit output first flushes the runs on all its qubits, which
        // keeps per-qubit order.
        for (QGate& g : BasicTranslationPass::_translate_gate(gate, m_plan, m_hook)) {
            if (g.qubits_num() == 1) {
                if (m_fuse) {
                    _join_run(g, run);
                } else if (m_as_u3) {
                    emit(make_u3_from_unitary(g.qubits()[0], g.matrix(true)));
                } else {
                    emit(std::move(g));
                }
                continue;
            }
            if (m_fuse) {
                for (const std::size_t q : g.qubits()) _flush(q, run, emit);
            }
            emit(std::move(g));
        }
    }
    // Every range ends with a flush, so in the parallel path no run spans a chunk boundary and
    // chunk outputs stay independent.
    if (m_fuse) {
        for (std::size_t q = 0; q < m_qubit_count; ++q) _flush(q, run, emit);
    }
}

void ProgramTranslationContext::run(bool serial, std::size_t chunks, const ResolvedExecutionOptions& options,
                                    const Emit& emit) const {
    const std::size_t n = m_gates.size();
    if (serial) {
        // A single RunState covers the whole list, so runs are not cut at chunk borders here.
        RunState state(m_qubit_count);
        _translate_range(0, n, state, emit);
        return;
    }
    std::vector<std::vector<QGate>> outputs(chunks);
    TranspilerThreads::parallel_for(chunks, options, [&](std::size_t chunk) {
        const auto [begin, end] = TranspilerThreads::chunk_bounds(chunk, chunks, n);
        std::vector<QGate>& out = outputs[chunk];
        // Twice the chunk's gate count is only a size estimate; more output just reallocates.
        out.reserve(2 * (end - begin));
        RunState state(m_qubit_count);
        // Each chunk writes only to its own RunState and output vector, so the workers never share
        // anything mutable.
        _translate_range(begin, end, state, [&out](QGate g) { out.push_back(std::move(g)); });
    });
    // Outputs are emitted in chunk index order, which reproduces the source order across chunks.
    // Each vector is released once it has been drained.
    for (std::vector<QGate>& out : outputs) {
        for (QGate& g : out) emit(std::move(g));
        out = {};
    }
}

std::vector<GateType> program_translation_basis(const std::vector<GateType>& basic_gates) {
    std::vector<GateType> basis = basic_gates;
    // Appended so that the plan's target basis also contains measurements, barriers, echoes and
    // idles.
    basis.insert(basis.end(), {GateType::Measure, GateType::BARRIER, GateType::ECHO, GateType::IDLE});
    return basis;
}

std::size_t checked_qubit_count(std::size_t max_qubit, std::size_t chunks) {
    // Every chunk keeps a 2x2 run matrix per qubit.
    check_dense_size(max_qubit, 4 * chunks, "BasicTranslationPass run matrices");
    // Qubit indices run from 0 to max_qubit, so max_qubit + 1 run slots are needed.
    return max_qubit + 1;
}

void BasicTranslationPass::translate_qprog(const std::vector<QGate>& gates, QProg& program,
                                           std::unordered_set<GateType>& sources, std::size_t max_qubit,
                                           std::size_t gate_count, const int& optimization_level,
                                           const std::vector<GateType>& basic_gates,
                                           const ResolvedExecutionOptions* options, const ChipErrorModel& errors,
                                           const std::optional<double>& approximation_degree) const {
    const std::vector<GateType> basis = program_translation_basis(basic_gates);
    // Fused runs come out as U4 gates. A basis that cannot express every one-qubit
    // unitary (CNOT and H, say) would refuse the U4 and with it programs made of basic
    // gates only: there each gate is translated on its own, as at level 0.
    const bool fuse = optimization_level != 0 && m_library->reaches(GateType::U4, basis);
    // U4 becomes a source, so the plan carries the chain that _flush uses for fused runs.
    if (fuse) sources.insert(GateType::U4);
    const TranslationPlan plan = m_library->translate(sources, basis);

    const std::size_t n = gates.size();
    // One chunk per gate up to 20, and never fewer than 1: 0 gates give 1 chunk, 5 give 5, and
    // 1000 give 20.
    const std::size_t chunks = std::max<std::size_t>(1, std::min<std::size_t>(n, 20));
    const std::size_t qubit_count = checked_qubit_count(max_qubit, chunks);
    const OracleHookInputs hook{basic_gates, errors, approximation_degree, optimization_level};
    // as_u3 is false, so fused runs here come out as U4 gates.
    const ProgramTranslationContext context(gates, plan, hook, fuse, false, qubit_count);
    // This default is used only when the caller passes no options.
    ResolvedExecutionOptions four_threads;
    four_threads.threads = 4;
    // Both limits must hold for the serial path. For example, a 5000-gate list with gate_count
    // 1500 runs serially, but with gate_count 2500 it does not.
    const bool serial = gate_count <= 2000 && n <= 20000;
    context.run(serial, chunks, options ? *options : four_threads,
                [&program](QGate g) { append_to_program(program, std::move(g)); });
}

}  // namespace Zezira3
