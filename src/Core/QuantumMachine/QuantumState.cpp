/*
 * Runs circuits on a CPU state vector. init_state checks and loads the amplitudes. run walks
 * either a FusionPath-fused copy of the circuit or the circuit itself through process_circuit,
 * which recurses into subcircuits. The walk carries an inherited dagger flag and control stack in
 * m_dagger and m_control_stack, and WalkRestorer puts both back after each element and at exit.
 * Consecutive two-target CP/CZ gates are batched into one phase-run kernel call. Every other gate
 * goes through process_gate, which merges controls and dispatches by target count.
 */
#include "Core/QuantumMachine/QuantumState.h"

#include "Core/QuantumMachine/FusionPath.h"
#include "Utils/CallStack.h"
#include "Utils/ErrorTrace.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <variant>

namespace Zezira3 {
namespace {

constexpr std::string_view kSource = "src/Core/QuantumMachine/QuantumState";
constexpr std::string_view kProcessGate =
    "Zezira3::QuantumState<class Zezira3::QStateCPU<double> >::process_gate";
constexpr std::string_view kInitState =
    "Zezira3::QuantumState<class Zezira3::QStateCPU<double> >::init_state";

// Puts the circuit walk's dagger flag and control stack back as they were when the
// guard was made, however the scope is left.
class WalkRestorer {
public:
    // Only the stack's size is recorded, so restoring truncates it; this holds as long as
    // everything pushed meanwhile was appended at the end.
    WalkRestorer(bool& dagger, std::vector<std::size_t>& controls)
        : m_dagger(dagger), m_controls(controls), m_saved_dagger(dagger), m_saved_size(controls.size()) {}
    WalkRestorer(const WalkRestorer&) = delete;
    WalkRestorer& operator=(const WalkRestorer&) = delete;
    // Runs on normal exit and during exception unwinding, so a failing gate cannot leave a nested
    // dagger or extra controls behind.
    ~WalkRestorer() { restore(); }

    void restore() {
        m_dagger = m_saved_dagger;
        m_controls.resize(m_saved_size);
    }

private:
    bool& m_dagger;
    std::vector<std::size_t>& m_controls;
    bool m_saved_dagger;
    std::size_t m_saved_size;
};

// Row r, column c lands at r * cols + c, so a 2x2 matrix becomes m00, m01, m10, m11.
std::vector<std::complex<double>> _matrix_to_row_major(const Eigen::MatrixXcd& matrix) {
    std::vector<std::complex<double>> flat(static_cast<std::size_t>(matrix.size()));
    const auto columns = static_cast<std::size_t>(matrix.cols());
    for (Eigen::Index r = 0; r < matrix.rows(); ++r) {
        for (Eigen::Index c = 0; c < matrix.cols(); ++c) {
            flat[static_cast<std::size_t>(r) * columns + static_cast<std::size_t>(c)] = matrix(r, c);
        }
    }
    return flat;
}

}  // namespace

// Controlled CP and CZ still qualify; their controls travel with the run entry.
bool joins_phase_run(const QGate& gate) {
    const GateType type = gate.gate_type();
    return (type == GateType::CP || type == GateType::CZ) && gate.targets().size() == 2;
}

void QuantumState<QStateCPU<double>>::init_state(const Amplitudes& state, bool check) {
    const std::size_t length = state.size();
    // An empty state hands set_initial_state the current qubit count and no amplitudes instead of
    // loading anything.
    if (length == 0) {
        m_qstate.set_initial_state(m_qstate.qubit_num(), {}, true);
        return;
    }
    if (length == 1) {
        throw_traced(kInitState,
                     "init_state: state size 1 is too small (expect at least 2 amplitudes)",
                     TracePosition{kSource, 268});
    }
    // n is log2 of the length rounded down: length 6 gives n = 2, and 4 != 6 rejects it. n >= 64
    // is refused before the shift could overflow.
    const auto n = static_cast<std::size_t>(std::log2(static_cast<double>(length)));
    if (n >= 64 || length != std::size_t{1} << n) {
        throw_traced(kInitState,
                     "init_state: state size " + std::to_string(length) +
                         " is not a power of 2 (expect 2^n)",
                     TracePosition{kSource, 274});
    }
    // With check false no amplitude is inspected here; the flag is also passed on to
    // set_initial_state.
    if (check) {
        for (const auto& amplitude : state) {
            // hypot is infinite or NaN when either component is, so one test covers both parts.
            if (!std::isfinite(std::hypot(amplitude.real(), amplitude.imag()))) {
                throw_traced(kInitState, "init_state: state contains NaN or Inf",
                             TracePosition{kSource, 281});
            }
        }
        double sum = 0;
        for (const auto& amplitude : state) {
            sum += amplitude.real() * amplitude.real() + amplitude.imag() * amplitude.imag();
        }
        if (std::abs(1 - sum) > 1e-10) {
            std::ostringstream message;
            message << "init_state: state is not normalized (norm = " << sum << ")";
            throw_traced(kInitState, message.str(), TracePosition{kSource, 289});
        }
    }
    m_qstate.set_initial_state(n, state, check);
}

const QuantumState<QStateCPU<double>>::Amplitudes& QuantumState<QStateCPU<double>>::run(
    const QCircuit& circuit) {
    // An empty optional means no fused program was produced, and the circuit is walked as given;
    // the returned reference is to the live state.
    if (const std::optional<QCircuit> fused = FusionPath::fused_program(circuit, m_qstate.qubit_num())) {
        process_circuit(*fused);
    } else {
        process_circuit(circuit);
    }
    return m_qstate.state();
}

// Counts one sweep per maximal run of two-target CP/CZ gates and one per other real gate,
// recursing into subcircuits; non-gates count nothing. A subcircuit ends a run, so CZ, CP, H, CZ
// gives 3.
std::size_t QuantumState<QStateCPU<double>>::gate_by_gate_sweeps(const QCircuit& circuit) {
    std::size_t sweeps = 0;
    // Runs are counted forwards; the walk under a dagger meets the same runs backwards.
    bool in_phase_run = false;
    for (const QCircuit::Element& element : circuit.elements()) {
        const auto* gate = std::get_if<QGate>(&element);
        if (gate != nullptr && joins_phase_run(*gate)) {
            if (!in_phase_run) ++sweeps;
            in_phase_run = true;
            continue;
        }
        in_phase_run = false;
        if (gate == nullptr) {
            require_stack();
            sweeps += gate_by_gate_sweeps(std::get<QCircuit>(element));
        } else if (!is_non_gate(gate->gate_type())) {
            ++sweeps;
        }
    }
    return sweeps;
}

void QuantumState<QStateCPU<double>>::process_circuit(const QCircuit& circuit) {
    // Restores the inherited flag and stack when the whole circuit finishes or throws.
    WalkRestorer restore_on_exit(m_dagger, m_control_stack);
    const bool dagger = m_dagger;
    const auto& elements = circuit.elements();
    const std::size_t count = elements.size();
    for (std::size_t k = 0; k < count; ++k) {
        // A batched run consumes `taken` elements in walk order; adding taken - 1 lets the loop's
        // increment land on the first element after it.
        if (const std::size_t taken = _process_phase_run(circuit, k, dagger); taken > 0) {
            k += taken - 1;
            continue;
        }
        // Under an inherited dagger the circuit runs backwards, each element inverted.
        const std::size_t i = dagger ? count - 1 - k : k;
        // The flag and controls set below vanish before the next element. With count 4 under a
        // dagger, k = 0 reaches element 3.
        WalkRestorer restore_after_element(m_dagger, m_control_stack);
        // An element is inverted when exactly one of the inherited flag and its own flag is set.
        m_dagger = dagger != circuit.is_dagger_at(i);
        for (const ControlEntry& entry : circuit.control_entries()) {
            // A control entry applies to the first entry.count elements; its controls are appended
            // here and dropped again by the per-element guard.
            if (i < entry.count) {
                m_control_stack.insert(m_control_stack.end(), entry.controls.begin(), entry.controls.end());
            }
        }
        if (const auto* gate = std::get_if<QGate>(&elements[i])) {
            process_gate(*gate);
        } else {
            require_stack();
            process_circuit(std::get<QCircuit>(elements[i]));
        }
    }
}

// Returns how many elements from walk position k went into one phase-run kernel call. It returns 0
// when fewer than two consecutive phase gates qualify, and the caller then processes element k
// normally.
std::size_t QuantumState<QStateCPU<double>>::_process_phase_run(const QCircuit& circuit, std::size_t k,
                                                               bool dagger) {
    const auto& elements = circuit.elements();
    const std::size_t count = elements.size();
    const auto phase_gate_at = [&](std::size_t m) -> const QGate* {
        const auto* gate = std::get_if<QGate>(&elements[dagger ? count - 1 - m : m]);
        return gate != nullptr && joins_phase_run(*gate) ? gate : nullptr;
    };
    // Most gates start no run: decided before anything is built.
    if (k + 1 >= count || phase_gate_at(k) == nullptr || phase_gate_at(k + 1) == nullptr) return 0;
    std::vector<QStateCPU<double>::PhaseGate> run;
    for (std::size_t m = k; m < count; ++m) {
        const std::size_t i = dagger ? count - 1 - m : m;
        const QGate* gate = phase_gate_at(m);
        if (gate == nullptr) break;
        const GateType type = gate->gate_type();
        // The controls and dagger process_gate would resolve for this element.
        std::vector<std::size_t> controls(gate->controls().begin(), gate->controls().end());
        for (const ControlEntry& entry : circuit.control_entries()) {
            if (i < entry.count) controls.insert(controls.end(), entry.controls.begin(), entry.controls.end());
        }
        controls.insert(controls.end(), m_control_stack.begin(), m_control_stack.end());
        std::sort(controls.begin(), controls.end());
        // Sorted without repeats so binary_search can test the targets below.
        controls.erase(std::unique(controls.begin(), controls.end()), controls.end());
        const std::size_t first = gate->targets()[0], second = gate->targets()[1];
        // A gate process_gate would refuse ends the run and fails there, as it would.
        if (std::binary_search(controls.begin(), controls.end(), first) ||
            std::binary_search(controls.begin(), controls.end(), second)) {
            break;
        }
        // CZ applies -1, which is its own inverse. CP takes the phase from its matrix's last
        // diagonal entry and inverts it by conjugation.
        std::complex<double> phase(-1.0, 0.0);
        if (type == GateType::CP) {
            // The effective inversion combines the gate's own flag, the inherited flag and the
            // element's flag in the circuit.
            const bool gate_dagger = gate->is_dagger() != (dagger != circuit.is_dagger_at(i));
            phase = gate->matrix(false)(3, 3);
            if (gate_dagger) phase = std::conj(phase);
        }
        run.push_back({first, second, std::move(controls), phase, type == GateType::CZ});
    }
    // A single gate gains nothing from the run kernel.
    if (run.size() < 2) return 0;
    m_qstate.process_phase_run(run);
    return run.size();
}

// Controls from the gate and the inherited stack are merged, sorted and freed of repeats. A target
// found among them is refused before any kernel runs.
void QuantumState<QStateCPU<double>>::process_gate(const QGate& gate) {
    const GateType type = gate.gate_type();
    if (is_non_gate(type)) return;
    // The kernels get the undaggered matrix and invert it themselves when this flag is set.
    const bool dagger = gate.is_dagger() != m_dagger;
    std::vector<std::size_t> targets = gate.target_qubits();

    std::vector<std::size_t> controls = gate.control_qubits();
    controls.insert(controls.end(), m_control_stack.begin(), m_control_stack.end());
    std::sort(controls.begin(), controls.end());
    controls.erase(std::unique(controls.begin(), controls.end()), controls.end());
    for (const std::size_t target : targets) {
        if (std::binary_search(controls.begin(), controls.end(), target)) {
            throw_traced(kProcessGate, "Repeated qubit positions found.", TracePosition{kSource, 38});
        }
    }

    // One and two targets keep the gate's own order (the kernels know each type's
    // roles); three or more get the matrix over the targets in ascending order.
    const std::size_t k = targets.size();
    std::vector<std::complex<double>> matrix =
        _matrix_to_row_major(k >= 3 ? gate.matrix_expanded() : gate.matrix(false));
    if (k == 0) throw_traced(kProcessGate, "gate.qubits_num() == 0.", TracePosition{kSource, 43});

    if (k == 1) {
        if (controls.empty()) return m_qstate.process_single_gate(targets[0], matrix, dagger, type);
        return m_qstate.process_single_controlled_gate(targets[0], controls, matrix, dagger, type);
    }
    if (k == 2) {
        if (controls.empty()) {
            return m_qstate.process_double_gate(targets[0], targets[1], matrix, dagger, type);
        }
        return m_qstate.process_double_controlled_gate(targets[0], targets[1], controls, matrix,
                                                       dagger, type);
    }
    // Sorted to match matrix_expanded, whose rows follow the targets in ascending order.
    std::sort(targets.begin(), targets.end());
    if (controls.empty()) return m_qstate.process_multi_gate(targets, matrix, dagger);
    m_qstate.process_multi_controlled_gate(targets, controls, matrix, dagger);
}

}  // namespace Zezira3
