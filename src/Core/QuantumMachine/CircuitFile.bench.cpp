// Whole circuits read from text files, so that another simulator can run exactly the
// same gates: bench/compare.py writes the files, runs this binary on them and times the
// peer on the same circuits.
//
// With ZEZIRA3_CIRCUIT_DIR set, every NAME.circuit in that directory (format:
// CircuitFile.bench.h) becomes the benchmark circuit_file/NAME. Each iteration prepares |0...0> and runs the circuit with CPUQVM::evolve (which fuses
// circuits of 18 or more qubits and more than 1000 gates where that pays, FusionPath.h).
// After the last iteration the amplitudes at the indices (k * 2654435761) mod 2^N,
// k = 0 .. 4095, are written to NAME.samples as raw complex128 values, for the
// comparison of results. gate_by_gate/NAME does the same with the large-circuit path
// turned off (the yardstick of that path), writing NAME.gate_by_gate.samples.
#include "Core/QuantumMachine/CircuitFile.bench.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Core/QuantumMachine/FusionPath.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

namespace Zezira3 {
namespace {

namespace fs = std::filesystem;
using BenchCircuits::CircuitFile;
using BenchCircuits::circuit_files;
using BenchCircuits::read_circuit;

void write_samples(const fs::path& path, const std::vector<std::complex<double>>& state) {
    const std::uint64_t mask = state.size() - 1;
    std::vector<std::complex<double>> samples(4096);
    for (std::uint64_t k = 0; k < samples.size(); ++k) samples[k] = state[(k * 2654435761u) & mask];
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(samples[0])));
}

void BM_CircuitFile(benchmark::State& st, const fs::path& path, bool gate_by_gate) {
    const CircuitFile file = read_circuit(path);
    std::optional<FusionPath::GateByGateForTesting> no_path;
    if (gate_by_gate) no_path.emplace();
    file.circuit.qubits();  // refreshes the used-qubit cache outside the timing
    CPUQVM<double> qvm;
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        qvm.qstate().set_initial_state(file.qubits, {}, false);
        benchmark::DoNotOptimize(qvm.evolve(file.circuit).data());
        st.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    st.counters["gates"] = double(file.circuit.gate_count());
    write_samples(fs::path(path).replace_extension(gate_by_gate ? ".gate_by_gate.samples" : ".samples"),
                  qvm.qstate().state());
}

bool register_circuit_files() {
    for (const fs::path& path : circuit_files()) {
        for (const bool gate_by_gate : {false, true}) {
            benchmark::RegisterBenchmark((gate_by_gate ? "gate_by_gate/" : "circuit_file/") + path.stem().string(),
                                         BM_CircuitFile, path, gate_by_gate)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}

[[maybe_unused]] const bool registered = register_circuit_files();

}  // namespace
}  // namespace Zezira3
