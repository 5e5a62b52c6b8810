// Whole transpilations into basic gates, for the comparison with qiskit's transpile in
// bench/translation_rows.py, which writes the files, runs this binary on them and times
// qiskit on the same circuits.
//
// With ZEZIRA3_CIRCUIT_DIR set, every NAME.circuit there (format:
// Core/QuantumMachine/CircuitFile.bench.h) that has a NAME.settings beside it becomes the
// benchmark translation/NAME. The settings, one per line:
//     level L
//     basis NAME NAME ...
//     seed S
//     edges a b a b ...        (optional: coupled pairs; none means no chip)
// Each iteration transpiles the circuit (4 threads, the seed fixed); a failure ends the
// benchmark with its message as the error. After the last
// one, NAME.result receives "two_qubit_gates C" and "depth D" of the output, the depth
// counted as layers in which every gate follows the previous gates on its qubits.
#include "Core/QuantumMachine/CircuitFile.bench.h"
#include "Transpiler/Transpiler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <variant>

namespace Zezira3 {
namespace {

namespace fs = std::filesystem;

struct Settings {
    int level = 1;
    std::vector<std::string> basis;
    std::uint64_t seed = 0;
    std::vector<std::vector<int>> edges;
};

Settings read_settings(const fs::path& path) {
    std::ifstream in(path);
    Settings settings;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "level") {
            words >> settings.level;
        } else if (key == "seed") {
            words >> settings.seed;
        } else if (key == "basis") {
            for (std::string name; words >> name;) settings.basis.push_back(name);
        } else if (key == "edges") {
            for (int p = 0, q = 0; words >> p >> q;) settings.edges.push_back({p, q});
        } else if (!key.empty()) {
            throw std::runtime_error(path.string() + ": unknown setting " + key);
        }
    }
    return settings;
}

struct Shape {
    std::size_t two_qubit_gates = 0;
    std::size_t depth = 0;
};

Shape shape_of(const QProg& program) {
    Shape shape;
    std::unordered_map<std::size_t, std::size_t> layer;
    for (const QProgNode& node : program.flatten_nodes()) {
        std::vector<std::size_t> qubits;
        if (const auto* gate = std::get_if<QGate>(&node)) {
            qubits = gate->qubits();
            if (qubits.size() == 2) ++shape.two_qubit_gates;
        } else if (const auto* measure = std::get_if<QMeasure>(&node)) {
            qubits = {measure->qubit()};
        }
        std::size_t top = 0;
        for (const std::size_t q : qubits) top = std::max(top, layer[q]);
        for (const std::size_t q : qubits) layer[q] = top + 1;
        shape.depth = std::max(shape.depth, top + 1);
    }
    return shape;
}

void BM_Transpile(benchmark::State& st, const fs::path& path) {
    const QProg program = BenchCircuits::read_program(path);
    const Settings settings = read_settings(fs::path(path).replace_extension(".settings"));
    program.qubits();  // refreshes the used-qubit cache outside the timing
    ExecutionOptions options;
    options.threads = 4;
    options.seed = settings.seed;
    QProg result;
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        try {
            Transpiler transpiler;
            result = transpiler.transpile(program, settings.edges, {}, settings.level, settings.basis, options);
        } catch (const std::exception& e) {
            st.SkipWithError(e.what());
            break;
        }
        st.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (st.error_occurred()) return;
    const Shape shape = shape_of(result);
    std::ofstream(fs::path(path).replace_extension(".result"))
        << "two_qubit_gates " << shape.two_qubit_gates << "\ndepth " << shape.depth << "\n";
}

bool register_transpile_files() {
    for (const fs::path& path : BenchCircuits::circuit_files()) {
        if (!fs::exists(fs::path(path).replace_extension(".settings"))) continue;
        benchmark::RegisterBenchmark("translation/" + path.stem().string(), BM_Transpile, path)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}

[[maybe_unused]] const bool registered = register_transpile_files();

}  // namespace
}  // namespace Zezira3
