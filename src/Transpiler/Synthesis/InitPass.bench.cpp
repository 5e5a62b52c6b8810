// The transpile step of the simulator's large-circuit path alone, lowering included:
// with ZEZIRA3_CIRCUIT_DIR set, lowering_transpile/NAME times Transpiler::transpile of
// every NAME.circuit there (format: Core/QuantumMachine/CircuitFile.bench.h) with the
// fused path's arguments (no chip, no basic gates, its optimisation level), so that
// bench/compare.py can show the transpile share of circuit_file/NAME. Its counter
// "gates_after" is the size of the transpiled program.
#include "Core/QuantumMachine/CircuitFile.bench.h"
#include "Core/QuantumMachine/FusionPath.h"
#include "Transpiler/Transpiler.h"

#include <benchmark/benchmark.h>

namespace Zezira3 {
namespace {

void BM_LoweringTranspile(benchmark::State& st, const std::filesystem::path& path) {
    const QProg program(BenchCircuits::read_circuit(path).circuit);
    std::size_t gates = 0;
    for (auto _ : st) {
        Transpiler transpiler;
        QProg result = transpiler.transpile(program, {}, {}, FusionPath::kOptimizationLevel, {});
        gates = result.nodes().size();
        benchmark::DoNotOptimize(result);
    }
    st.counters["gates_after"] = double(gates);
}

[[maybe_unused]] const bool registered = [] {
    for (const std::filesystem::path& path : BenchCircuits::circuit_files()) {
        benchmark::RegisterBenchmark("lowering_transpile/" + path.stem().string(), BM_LoweringTranspile, path)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace
}  // namespace Zezira3
