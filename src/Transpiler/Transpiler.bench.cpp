// The transpiler's graph work on whole circuits, for the comparison with qiskit's
// DAGCircuit in bench/compare.py. With ZEZIRA3_CIRCUIT_DIR set, every NAME.circuit there
// (format: Core/QuantumMachine/CircuitFile.bench.h) gives
// - transpiler_round_trip/NAME: program -> graph with edges -> two-qubit blocks ->
//   program (DAGQCircuit::from_qprog, build, collect_2q_blocks, to_qprog);
// - transpiler_optimization/NAME: the same program through the graph, OptimizationPass
//   at level 2 and back to a program.
// The program is made from the file outside the timing.
#include "Core/QuantumMachine/CircuitFile.bench.h"
#include "Transpiler/Dag/DAGQCircuit.h"
#include "Transpiler/Optimization/OptimizationPass.h"

#include <benchmark/benchmark.h>

namespace Zezira3 {
namespace {

void BM_RoundTrip(benchmark::State& st, const std::filesystem::path& path) {
    const QProg program = BenchCircuits::read_program(path);
    std::size_t blocks = 0;
    for (auto _ : st) {
        DAGQCircuit dag;
        dag.from_qprog(program);
        dag.build();
        blocks = dag.collect_2q_blocks().size();
        benchmark::DoNotOptimize(dag.to_qprog());
    }
    st.counters["gates"] = double(program.nodes().size());
    st.counters["blocks"] = double(blocks);
}

void BM_Optimization(benchmark::State& st, const std::filesystem::path& path) {
    const QProg program = BenchCircuits::read_program(path);
    const TranspilationParameter param({}, "default", "default", "light_sabre", "default", "default", "default", 2,
                                       {}, ChipErrorModel{}, 1.0, ExecutionOptions{.threads = 4}, nullptr);
    const OptimizationPass pass("pre", 1);
    std::size_t gates = 0;
    for (auto _ : st) {
        DAGQCircuit dag;
        dag.from_qprog(program);
        dag.build();
        OptimizationPass(pass).operate(dag, param);
        QProg result = dag.to_qprog();
        gates = result.nodes().size();
        benchmark::DoNotOptimize(result);
    }
    st.counters["gates_after"] = double(gates);
}

[[maybe_unused]] const bool registered = [] {
    for (const std::filesystem::path& path : BenchCircuits::circuit_files()) {
        const std::string name = path.stem().string();
        benchmark::RegisterBenchmark("transpiler_round_trip/" + name, BM_RoundTrip, path)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark("transpiler_optimization/" + name, BM_Optimization, path)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace
}  // namespace Zezira3
