#pragma once

#include "Core/QuantumMachine/CPUQVM/QStateCPU.h"
#include "Core/QuantumMachine/QProgProcessor.h"

#include <complex>
#include <cstddef>
#include <map>
#include <vector>

namespace Zezira3 {

// Whether `gate` joins a run of consecutive controlled phases (CP and CZ), which the
// simulator applies in one pass over the state.
bool joins_phase_run(const QGate& gate);

// A simulator over an amplitude store of type Store. Only the CPU store in double
// precision is built.
template <typename Store>
class QuantumState;

// Runs circuits on the store gate by gate (consecutive controlled phases share one pass
// over the state, with the same result). The circuit walk resolves, for every gate,
// its effective dagger flag (the gate's own XOR the enclosing circuits') and its full
// control list (its own plus every enclosing circuit's), and hands the gate's own
// matrix to the kernel for its type and target count. The walk state is restored on
// every exit, so an object stays usable after a failed run.
//
// One thread at a time per object; the kernels parallelise inside it.
template <>
class QuantumState<QStateCPU<double>> : public QProgProcessor {
public:
    using Amplitudes = std::vector<std::complex<double>>;

    QuantumState() = default;

    void process_gate(const QGate& gate) override;
    void process_noise(const KrausOperation& noise) override;
    void process_measure(const QMeasure& measure) override;
    void process_circuit(const QCircuit& circuit) override;
    std::vector<bool> cbit_results(const std::vector<std::size_t>& cbits) override;

    // Validates `state` (at least 2 amplitudes, a power of 2; with `check` finite and of
    // norm 1 within 1e-10) and stores it as the initial state; an empty vector asks for
    // |0...0> on the current qubit count. A failed call changes nothing.
    void init_state(const Amplitudes& state, bool check);
    // Runs the circuit on the amplitudes as they are; a circuit of 18 or more qubits and
    // more than 1000 gates is transpiled and fused into blocks of at most four qubits
    // first where that pays (FusionPath.h). Returns the amplitude vector.
    const Amplitudes& run(const QCircuit& circuit);

    // The sweeps over the state that process_circuit makes for `circuit`: one per gate,
    // one per run of consecutive CP and CZ gates (see _process_phase_run), none for a
    // non-gate.
    static std::size_t gate_by_gate_sweeps(const QCircuit& circuit);

    QStateCPU<double>& qstate() { return m_qstate; }
    const QStateCPU<double>& qstate() const { return m_qstate; }

    // Team size of the kernels' parallel loops (0: OpenMP's maximum). Set 1 when several
    // simulators run at once on threads of their own.
    void set_max_threads(int threads) { m_qstate.set_max_threads(threads); }

    bool measure_deferred() const { return m_defer_measurements; }

protected:
    void _defer_measure(const QMeasure& measure);

    // Runs the consecutive CP and CZ gates of `circuit` from walk position `k` (under
    // `dagger`, the circuit runs backwards) in one pass over the state when there are at
    // least two, with the result and failures of running them one by one. Returns how many
    // elements it ran: 0 when the element at `k` starts no such run.
    std::size_t _process_phase_run(const QCircuit& circuit, std::size_t k, bool dagger);

private:
    bool m_dagger = false;
    std::vector<std::size_t> m_control_stack;
    bool m_defer_measurements = false;
    std::vector<std::size_t> m_deferred_qubits;
    std::vector<std::size_t> m_deferred_cbits;
    // Classical-bit index -> the last value recorded for it.
    std::map<std::size_t, bool> m_cbit_values;
    QStateCPU<double> m_qstate;
};

}  // namespace Zezira3
