// The simulator's large-circuit path without the run: with ZEZIRA3_CIRCUIT_DIR set,
// fusion_path/NAME times FusionPath::fused_program of every NAME.circuit there (the
// decision, and the transpile and fusion when the path is taken), so that
// bench/compare.py can show that share of circuit_file/NAME and which way the circuit
// went. Counters: "fused" (1 when the path is taken), "sweeps" (the gate-by-gate run's)
// and "fused_sweeps" (the fused program's, transpiled and fused outside the timing even
// when the path is not taken; 0 for a circuit the path cannot carry).
#include "Core/QuantumMachine/CircuitFile.bench.h"
#include "Core/QuantumMachine/FusionPath.h"
#include "Core/QuantumMachine/QuantumState.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace Zezira3 {
namespace {

using Simulator = QuantumState<QStateCPU<double>>;

void BM_FusionPath(benchmark::State& st, const std::filesystem::path& path) {
    const BenchCircuits::CircuitFile file = BenchCircuits::read_circuit(path);
    file.circuit.qubits();
    bool fused = false;
    for (auto _ : st) {
        std::optional<QCircuit> program = FusionPath::fused_program(file.circuit);
        fused = program.has_value();
        benchmark::DoNotOptimize(program);
    }
    const std::vector<QGate> gates = file.circuit.gate_list();
    const bool carried = std::none_of(gates.begin(), gates.end(), FusionPath::cannot_carry);
    st.counters["fused"] = fused ? 1 : 0;
    st.counters["sweeps"] = double(Simulator::gate_by_gate_sweeps(file.circuit));
    st.counters["fused_sweeps"] =
        carried ? double(Simulator::gate_by_gate_sweeps(FusionPath::transpile_and_fuse(file.circuit))) : 0;
}

[[maybe_unused]] const bool registered = [] {
    for (const std::filesystem::path& path : BenchCircuits::circuit_files()) {
        benchmark::RegisterBenchmark("fusion_path/" + path.stem().string(), BM_FusionPath, path)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace
}  // namespace Zezira3
