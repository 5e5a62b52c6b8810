// The simulator's large-circuit path without the run: with ZEZIRA3_CIRCUIT_DIR set,
// fusion_path/NAME times FusionPath::transpile_and_fuse of every NAME.circuit there, so
// that bench/compare.py can show the transpile-and-fuse share of circuit_file/NAME.
#include "Core/QuantumMachine/CircuitFile.bench.h"
#include "Core/QuantumMachine/FusionPath.h"

#include <benchmark/benchmark.h>

namespace Zezira3 {
namespace {

void BM_FusionPath(benchmark::State& st, const std::filesystem::path& path) {
    const BenchCircuits::CircuitFile file = BenchCircuits::read_circuit(path);
    file.circuit.qubits();
    for (auto _ : st) benchmark::DoNotOptimize(FusionPath::transpile_and_fuse(file.circuit));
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
