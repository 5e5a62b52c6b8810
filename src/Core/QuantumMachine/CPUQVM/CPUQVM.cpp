#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"

#include "Utils/ErrorTrace.h"
#include "Utils/LoopCrew.h"

#include <algorithm>
#include <optional>
#include <string>

namespace Zezira3 {

const std::vector<std::complex<double>>& CPUQVM<double>::evolve(const QCircuit& circuit) {
    const std::vector<std::size_t> used = circuit.qubits();
    const std::size_t needed = used.empty() ? 0 : *std::max_element(used.begin(), used.end()) + 1;
    QStateCPU<double>& store = qstate();
    // Checked whether or not an initial state is stored: a state made as |0...0> is just
    // as short, and a gate beyond it would index past the amplitudes.
    const std::size_t available =
        store.has_initial_state() ? store.initial_state_qubits() : store.qubit_num();
    if (available < needed) {
        throw_traced("Zezira3::CPUQVM<double>::evolve",
                     "evolve: initial state has " + std::to_string(available) +
                         " qubits but circuit uses qubit index up to " + std::to_string(needed - 1),
                     TracePosition{"src/Core/QuantumMachine/CPUQVM/CPUQVM", 111});
    }
    // One crew for every loop of the run: its helpers wait between gates instead of
    // being started per gate, and end with the call. A caller that moves the amplitudes
    // in and out on a crew of its own lends it.
    std::optional<Kernels::LoopCrewScope> crew;
    if (Kernels::LoopCrew::current() == nullptr) crew.emplace();
    if (store.has_initial_state()) store.init_state();
    return run(circuit);
}

}  // namespace Zezira3
