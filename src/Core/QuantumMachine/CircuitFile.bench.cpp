// Whole circuits read from text files, so that another simulator can run exactly the
// same gates: bench/compare.py writes the files, runs this binary on them and times the
// peer on the same circuits.
//
// With ZEZIRA3_CIRCUIT_DIR set, every NAME.circuit in that directory becomes the
// benchmark circuit_file/NAME. A file is one gate per line after a first line
// "qubits N":
//     H q | X q | U3 q theta phi lambda | CNOT control target | CP control target angle |
//     SWAP a b
// Each iteration prepares |0...0> and runs the circuit with CPUQVM::evolve (which fuses
// circuits of 18 or more qubits and more than 1000 gates). After the last iteration the
// amplitudes at the indices (k * 2654435761) mod 2^N, k = 0 .. 4095, are written to
// NAME.samples as raw complex128 values, for the comparison of results.
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace Zezira3 {
namespace {

namespace fs = std::filesystem;

struct CircuitFile {
    std::size_t qubits = 0;
    QCircuit circuit;
};

CircuitFile read_circuit(const fs::path& path) {
    std::ifstream in(path);
    CircuitFile file;
    std::string word;
    if (!(in >> word >> file.qubits) || word != "qubits") {
        throw std::runtime_error(path.string() + ": the first line is not \"qubits N\"");
    }
    std::size_t a = 0, b = 0;
    double x = 0, y = 0, z = 0;
    while (in >> word) {
        if (word == "H" && in >> a) file.circuit << H(a);
        else if (word == "X" && in >> a) file.circuit << X(a);
        else if (word == "U3" && in >> a >> x >> y >> z) file.circuit << U3(a, x, y, z);
        else if (word == "CNOT" && in >> a >> b) file.circuit << CNOT(a, b);
        else if (word == "CP" && in >> a >> b >> x) file.circuit << QGate(GateType::CP, {a, b}, {x});
        else if (word == "SWAP" && in >> a >> b) file.circuit << SWAP(a, b);
        else throw std::runtime_error(path.string() + ": cannot read the gate " + word);
    }
    return file;
}

void write_samples(const fs::path& path, const std::vector<std::complex<double>>& state) {
    const std::uint64_t mask = state.size() - 1;
    std::vector<std::complex<double>> samples(4096);
    for (std::uint64_t k = 0; k < samples.size(); ++k) samples[k] = state[(k * 2654435761u) & mask];
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(samples[0])));
}

void BM_CircuitFile(benchmark::State& st, const fs::path& path) {
    const CircuitFile file = read_circuit(path);
    file.circuit.qubits();  // refreshes the used-qubit cache outside the timing
    CPUQVM<double> qvm;
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        qvm.qstate().set_initial_state(file.qubits, {}, false);
        benchmark::DoNotOptimize(qvm.evolve(file.circuit).data());
        st.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    st.counters["gates"] = double(file.circuit.gate_list().size());
    write_samples(fs::path(path).replace_extension(".samples"), qvm.qstate().state());
}

bool register_circuit_files() {
    const char* dir = std::getenv("ZEZIRA3_CIRCUIT_DIR");
    if (dir == nullptr) return false;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".circuit") paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        benchmark::RegisterBenchmark("circuit_file/" + path.stem().string(), BM_CircuitFile, path)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}

[[maybe_unused]] const bool registered = register_circuit_files();

}  // namespace
}  // namespace Zezira3
