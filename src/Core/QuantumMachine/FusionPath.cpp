#include "Core/QuantumMachine/FusionPath.h"

#include "Core/QuantumCircuit/QProg.h"
#include "Transpiler/Transpiler.h"

#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

namespace Zezira3::FusionPath {
namespace {

std::atomic<int> gate_by_gate_requests{0};

}  // namespace

bool takes_fusion_path(const QCircuit& circuit) {
    if (gate_by_gate_requests.load(std::memory_order_relaxed) > 0) return false;
    return circuit.qubits().size() >= kMinQubits && circuit.gate_list().size() > kMaxGatesRunDirectly;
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

GateByGateForTesting::GateByGateForTesting() { gate_by_gate_requests.fetch_add(1); }

GateByGateForTesting::~GateByGateForTesting() { gate_by_gate_requests.fetch_sub(1); }

}  // namespace Zezira3::FusionPath
