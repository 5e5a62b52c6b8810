// Two-qubit synthesis and multi-controlled X on inputs read from files, so that another
// library can work on exactly the same ones: bench/synthesis_rows.py writes the files,
// runs this binary on them and times the peer on the same inputs.
//
// With ZEZIRA3_SYNTHESIS_DIR set:
// - every NAME.unitaries (raw complex128, row-major 4x4 matrices one after another; bit 0
//   of the index on the first qubit) becomes two_qubit_synthesis/NAME: each iteration
//   synthesises all of them with the shared TwoQubitBasisDecomposer on qubits (0, 1).
//   After the last iteration NAME.cz gets the CZ count of every circuit (int32) and
//   NAME.circuits the unitary each circuit makes (complex128, row-major 4x4).
// - mcx.controls (control counts, blank-separated) makes mcx_no_ancilla/N for each N:
//   X on qubit N controlled by qubits 0 .. N-1 through decompose_multi_controlled_x,
//   with the counters gates, two_qubit_gates (CNOTs and singly controlled rotations) and
//   cx_equivalent (a controlled rotation counted as the two CX it takes).
#include "Core/QuantumMachine/CircuitFile.bench.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/MatrixHelpers.h"
#include "Transpiler/Synthesis/MultiControlledGates.h"
#include "Transpiler/Synthesis/TwoQubitBasisDecomposer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace Zezira3 {
namespace {

namespace fs = std::filesystem;

std::vector<Eigen::MatrixXcd> read_unitaries(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::complex<double>> values((fs::file_size(path) + 15) / 16);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(fs::file_size(path)));
    if (!in || values.size() % 16 != 0) throw std::runtime_error(path.string() + ": not a list of 4x4 complex128 matrices");
    std::vector<Eigen::MatrixXcd> unitaries;
    for (std::size_t k = 0; k < values.size(); k += 16) {
        Eigen::MatrixXcd U(4, 4);
        for (int i = 0; i < 16; ++i) U(i / 4, i % 4) = values[k + static_cast<std::size_t>(i)];
        unitaries.push_back(U);
    }
    return unitaries;
}

// The unitary of a circuit of U4 and CZ gates on qubits (0, 1), qubit q on bit q.
Eigen::Matrix4cd circuit_unitary(const QCircuit& circuit) {
    Eigen::Matrix4cd total = Eigen::Matrix4cd::Identity();
    for (const QGate& gate : circuit.gate_list()) {
        Eigen::Matrix4cd G;
        if (gate.qubits_num() == 2) {
            G = gate.matrix(true);
        } else {
            const Eigen::Matrix2cd m = gate.matrix(true);
            G = gate.target_qubits()[0] == 0 ? kron_2x2(Eigen::Matrix2cd::Identity(), m)
                                             : kron_2x2(m, Eigen::Matrix2cd::Identity());
        }
        total = G * total;
    }
    return total;
}

template <typename T>
void write_raw(const fs::path& path, const std::vector<T>& values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
}

void BM_TwoQubitSynthesis(benchmark::State& st, const fs::path& path) {
    const std::vector<Eigen::MatrixXcd> unitaries = read_unitaries(path);
    const TwoQubitBasisDecomposer& decomposer = TwoQubitBasisDecomposer::shared_instance();
    const std::vector<std::size_t> qubits = {0, 1};
    std::vector<QCircuit> circuits(unitaries.size());
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < unitaries.size(); ++i) circuits[i] = decomposer.synthesize(unitaries[i], qubits);
        st.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    st.counters["unitaries"] = double(unitaries.size());
    std::vector<std::int32_t> cz_counts;
    std::vector<std::complex<double>> made;
    for (const QCircuit& circuit : circuits) {
        const std::vector<QGate> gates = circuit.gate_list();
        cz_counts.push_back(static_cast<std::int32_t>(std::count_if(
            gates.begin(), gates.end(), [](const QGate& g) { return g.gate_type() == GateType::CZ; })));
        const Eigen::Matrix4cd U = circuit_unitary(circuit);
        for (int i = 0; i < 16; ++i) made.push_back(U(i / 4, i % 4));
    }
    write_raw(fs::path(path).replace_extension(".cz"), cz_counts);
    write_raw(fs::path(path).replace_extension(".circuits"), made);
}

void BM_MultiControlledX(benchmark::State& st, std::size_t n) {
    std::vector<std::size_t> controls(n);
    std::iota(controls.begin(), controls.end(), std::size_t{0});
    const QGate x = X(n);
    std::vector<QGate> gates;
    for (auto _ : st) {
        gates = decompose_multi_controlled_x(x, controls, n);
        benchmark::DoNotOptimize(gates.data());
    }
    st.counters["gates"] = double(gates.size());
    double two_qubit = 0, cx = 0;
    for (const QGate& g : gates) {
        if (g.qubits_num() != 2) continue;
        two_qubit += 1;
        cx += g.gate_type() == GateType::CNOT ? 1 : 2;  // a controlled rotation takes two CX
    }
    st.counters["two_qubit_gates"] = two_qubit;
    st.counters["cx_equivalent"] = cx;
}

bool register_synthesis_files() {
    const char* dir = std::getenv("ZEZIRA3_SYNTHESIS_DIR");
    if (dir == nullptr) return false;
    for (const fs::path& path : BenchCircuits::files_in("ZEZIRA3_SYNTHESIS_DIR", ".unitaries")) {
        benchmark::RegisterBenchmark("two_qubit_synthesis/" + path.stem().string(), BM_TwoQubitSynthesis, path)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    std::ifstream counts(fs::path(dir) / "mcx.controls");
    for (std::size_t n = 0; counts >> n;) {
        benchmark::RegisterBenchmark("mcx_no_ancilla/" + std::to_string(n), BM_MultiControlledX, n)
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}

[[maybe_unused]] const bool registered = register_synthesis_files();

}  // namespace
}  // namespace Zezira3
