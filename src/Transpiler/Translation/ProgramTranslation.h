#pragma once

// The machinery shared by the two program translations of BasicTranslationPass: a gate
// list cut into chunks, each chunk translated through the plan with runs of one-qubit
// gates fused per qubit.
#include "Transpiler/Translation/BasicTranslationPass.h"

#include <Eigen/Dense>

#include <cstddef>
#include <functional>
#include <vector>

namespace Zezira3 {

// One chunk's runs: per qubit the product of the one-qubit gates not yet emitted (later
// gates multiply from the left) and whether it holds any.
struct RunState {
    explicit RunState(std::size_t qubit_count)
        : matrices(qubit_count, Eigen::Matrix2cd::Identity()), pending(qubit_count, 0) {}
    std::vector<Eigen::Matrix2cd> matrices;
    std::vector<char> pending;
};

// Appends a gate to a program: a Measure gate as the measurement of its first target
// into the classical bit its first parameter names, any other gate as a gate node.
void append_to_program(QProg& program, QGate gate);

// The basis a program translation rewrites into: `basic_gates`, then Measure, BARRIER,
// ECHO and IDLE, which pass through.
std::vector<GateType> program_translation_basis(const std::vector<GateType>& basic_gates);

// max_qubit + 1, after checking that `chunks` run states of that many 2x2 matrices stay
// within the size limit (std::invalid_argument otherwise).
std::size_t checked_qubit_count(std::size_t max_qubit, std::size_t chunks);

// What one translation reads while its chunks run (only read, from any thread).
class ProgramTranslationContext {
public:
    using Emit = std::function<void(QGate)>;

    // `as_u3`: the RPHI form, where fused runs and unfused one-qubit gates become U3
    // gates (make_u3_from_unitary) instead of U4 gates and their chains.
    ProgramTranslationContext(const std::vector<QGate>& gates, const TranslationPlan& plan,
                              const BasicTranslationPass::OracleHookInputs& hook, bool fuse, bool as_u3,
                              std::size_t qubit_count);

    // Translates gates [first, last) with `run`, emitting in order; with fusion every
    // pending run is flushed at the end, in ascending qubit order.
    void _translate_range(std::size_t first, std::size_t last, RunState& run, const Emit& emit) const;

    // Runs the range body over the whole list on the calling thread when `serial`,
    // emitting into `emit`; otherwise over `chunks` chunks through parallel_for and
    // then passes every chunk's output, chunk by chunk, to `emit` on the calling thread
    // (a failing chunk throws before anything is emitted).
    void run(bool serial, std::size_t chunks, const ResolvedExecutionOptions& options, const Emit& emit) const;

private:
    void _flush(std::size_t qubit, RunState& run, const Emit& emit) const;
    void _join_run(const QGate& gate, RunState& run) const;

    const std::vector<QGate>& m_gates;
    const TranslationPlan& m_plan;
    BasicTranslationPass::OracleHookInputs m_hook;
    bool m_fuse;
    bool m_as_u3;
    std::size_t m_qubit_count;
};

}  // namespace Zezira3
