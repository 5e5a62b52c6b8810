#include "Core/QuantumMachine/FusionPath.h"

#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumMachine/QuantumState.h"
#include "Transpiler/Transpiler.h"

#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

namespace Zezira3::FusionPath {
namespace {

std::atomic<int> gate_by_gate_requests{0};

// The gate-by-gate sweeps of a circuit, the yardstick of both decisions.
std::size_t gate_by_gate_sweeps(const QCircuit& circuit) {
    return QuantumState<QStateCPU<double>>::gate_by_gate_sweeps(circuit);
}

}  // namespace

std::size_t lowering_sweeps_at_least(const QGate& gate) {
    // Blocks of the fused program of one gate on m qubits under m - 1 controls, alone:
    //
    //   m         5    8   12   16   20   22
    //   X, Z      6   28  143  348  642  815
    //   U3       22   81  292  579  962 1175
    //   RY        5   13   37   58   80   90
    //
    // The bounds stay below every figure (for X at m = 20, 256 of 642), so that the
    // count before transpiling sends a circuit gate by gate only where its fused program
    // would surely sweep more; a closer call is left to the count of the real program.
    const std::size_t qubits = gate.qubits_num();
    const auto block = static_cast<std::size_t>(kBlockQubits);
    // A barrier is not lowered, whatever it spans.
    if (qubits <= block || is_non_gate(gate.gate_type())) return 0;
    const std::size_t beyond = qubits - block;
    const GateType type = gate.gate_type();
    if (type == GateType::RX || type == GateType::RY || type == GateType::RZ) return beyond;
    return beyond * beyond;
}

bool cannot_carry(const QGate& gate) {
    // Gates on three or more qubits are lowered, and the lowering refuses projectors.
    return is_projector(gate.gate_type()) && gate.qubits_num() > 2;
}

bool takes_fusion_path(const QCircuit& circuit) {
    if (gate_by_gate_requests.load(std::memory_order_relaxed) > 0) return false;
    if (circuit.qubits().size() < kMinQubits) return false;
    const std::vector<QGate> gates = circuit.gate_list();
    if (gates.size() <= kMaxGatesRunDirectly) return false;
    const std::size_t direct_sweeps = gate_by_gate_sweeps(circuit);
    std::size_t lowered_sweeps = 0;
    for (const QGate& gate : gates) {
        if (cannot_carry(gate)) return false;
        lowered_sweeps += lowering_sweeps_at_least(gate);
        if (lowered_sweeps >= direct_sweeps) return false;
    }
    return true;
}

QCircuit transpile_and_fuse(const QCircuit& circuit) {
    Transpiler transpiler;
    QProg transpiled;
    {
        const QProg program(circuit);
        const std::vector<std::vector<int>> no_chip_edges;
        const std::unordered_map<int, int> no_initial_mapping;
        const std::vector<std::string> no_basic_gates;
        transpiler.transpile(transpiled, program, no_chip_edges, no_initial_mapping, kOptimizationLevel,
                             no_basic_gates);
    }
    const QProg fused = transpiled.collect_nq_blocks(kBlockQubits);
    QCircuit result;
    for (const QGate& gate : fused.gate_list()) result << gate;
    return result;
}

std::optional<QCircuit> fused_program(const QCircuit& circuit) {
    if (!takes_fusion_path(circuit)) return std::nullopt;
    QCircuit fused = transpile_and_fuse(circuit);
    if (gate_by_gate_sweeps(fused) >= gate_by_gate_sweeps(circuit)) return std::nullopt;
    return fused;
}

GateByGateForTesting::GateByGateForTesting() { gate_by_gate_requests.fetch_add(1); }

GateByGateForTesting::~GateByGateForTesting() { gate_by_gate_requests.fetch_sub(1); }

}  // namespace Zezira3::FusionPath
