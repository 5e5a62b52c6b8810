// The quantum Shannon decomposition on the unitaries bench/compare.py writes: with
// ZEZIRA3_CIRCUIT_DIR set, every NAME.unitary there (a 2^n x 2^n matrix as raw complex128
// values, row by row) becomes the benchmark shannon/NAME, which decomposes it on qubits
// 0 .. n-1 in mode 2 and reports its CZ and CNOT counts.
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumMachine/CircuitFile.bench.h"
#include "Transpiler/Synthesis/QSDecomposition.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace Zezira3 {
namespace {

namespace fs = std::filesystem;

Eigen::MatrixXcd read_unitary(const fs::path& path) {
    const auto bytes = fs::file_size(path);
    const auto dim = static_cast<Eigen::Index>(std::llround(std::sqrt(double(bytes / sizeof(std::complex<double>)))));
    Eigen::Matrix<std::complex<double>, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> rows(dim, dim);
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(rows.data()), static_cast<std::streamsize>(bytes))) {
        throw std::runtime_error(path.string() + ": cannot read the matrix");
    }
    return rows;
}

void BM_Shannon(benchmark::State& st, const fs::path& path) {
    const Eigen::MatrixXcd U = read_unitary(path);
    std::vector<std::size_t> qubits(static_cast<std::size_t>(std::log2(double(U.rows()))));
    for (std::size_t i = 0; i < qubits.size(); ++i) qubits[i] = i;
    std::vector<QGate> gates;
    for (auto _ : st) {
        QSDecomposition qsd;
        gates = qsd.decompose(U, qubits, 2, true).gate_list();
    }
    double cz = 0, cnot = 0;
    for (const QGate& g : gates) {
        cz += g.gate_type() == GateType::CZ;
        cnot += g.gate_type() == GateType::CNOT;
    }
    st.counters["cz"] = cz;
    st.counters["cnot"] = cnot;
    st.counters["gates"] = static_cast<double>(gates.size());
}

[[maybe_unused]] const bool registered = [] {
    for (const fs::path& path : BenchCircuits::files_in("ZEZIRA3_CIRCUIT_DIR", ".unitary")) {
        benchmark::RegisterBenchmark("shannon/" + path.stem().string(), BM_Shannon, path)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace
}  // namespace Zezira3
