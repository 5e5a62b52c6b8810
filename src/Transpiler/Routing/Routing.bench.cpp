// Routing of whole circuits read from text files, so that another router can route
// exactly the same gates on the same coupling map: bench/routing_rows.py writes the
// files, runs this binary on them and times the peer on the same work.
//
// With ZEZIRA3_ROUTING_DIR set, every NAME.routing in that directory becomes the
// benchmark routing_file/NAME. A file holds, one item per line:
//     method WORD | trials T | threads T | seed S   (routing method, execution options;
//                                                    threads 0 = all, the default)
//     edge a b                             (one coupling of the chip)
//     one gate per line as in a circuit file (CircuitFile.bench.h), in order
// The circuit starts on the trivial layout (qubit q on physical qubit q). Each
// iteration routes a fresh graph of the circuit with RoutingPass; only the routing is
// timed. After the last iteration NAME.result receives "swaps K" (SWAPs in the routed
// circuit) and "uncoupled K" (two-qubit gates on uncoupled qubits, 0 when routing
// worked).
#include "Core/QuantumMachine/CircuitFile.bench.h"
#include "Transpiler/Routing/RoutingPass.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Zezira3 {
namespace {

namespace fs = std::filesystem;

struct RoutingFile {
    std::string method = "light_sabre";
    ExecutionOptions options{0, 1, 1, 0};
    std::vector<std::vector<int>> edges;
    std::vector<QGate> gates;
};

RoutingFile read_routing_file(const fs::path& path) {
    std::ifstream in(path);
    RoutingFile file;
    std::string word;
    std::size_t a = 0, b = 0;
    std::uint64_t n = 0;
    while (in >> word) {
        if (word == "method" && in >> file.method) continue;
        if (word == "trials" && in >> file.options.trials) continue;
        if (word == "threads" && in >> file.options.threads) continue;
        if (word == "seed" && in >> n) file.options.seed = n;
        else if (word == "edge" && in >> a >> b) file.edges.push_back({int(a), int(b)});
        else file.gates.push_back(BenchCircuits::read_gate(in, word, path));
    }
    return file;
}

void write_result(const fs::path& path, const DAGQCircuit& routed,
                  const std::vector<std::vector<int>>& edges) {
    std::set<std::pair<std::size_t, std::size_t>> coupled;
    for (const std::vector<int>& e : edges) {
        coupled.emplace(e[0], e[1]);
        coupled.emplace(e[1], e[0]);
    }
    std::size_t swaps = 0, uncoupled = 0;
    for (const QGate& gate : routed.gates()) {
        if (gate.gate_type() == GateType::SWAP) ++swaps;
        if (gate.qubits_num() != 2) continue;
        const auto q = gate.qubits();
        if (!coupled.count({q[0], q[1]})) ++uncoupled;
    }
    std::ofstream(path) << "swaps " << swaps << "\nuncoupled " << uncoupled << "\n";
}

void BM_RoutingFile(benchmark::State& st, const fs::path& path) {
    const RoutingFile file = read_routing_file(path);
    const TranspilationParameter param(file.edges, "default", "default", file.method, "default",
                                       "default", "default", 2, {}, ChipErrorModel{}, std::nullopt,
                                       file.options, nullptr);
    std::unordered_map<int, int> trivial;
    for (const std::size_t q : collect_used_qubits(file.gates)) trivial[int(q)] = int(q);
    RoutingPass pass("default", 0);
    DAGQCircuit routed;
    for (auto _ : st) {
        DAGQCircuit dag;
        dag.append_gates(file.gates);
        dag.qubit_mapping = trivial;
        const auto start = std::chrono::steady_clock::now();
        pass.operate(dag, param);
        st.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        routed = std::move(dag);
    }
    st.counters["gates"] = double(file.gates.size());
    write_result(fs::path(path).replace_extension(".result"), routed, file.edges);
}

bool register_routing_files() {
    for (const fs::path& path : BenchCircuits::files_in("ZEZIRA3_ROUTING_DIR", ".routing")) {
        benchmark::RegisterBenchmark("routing_file/" + path.stem().string(), BM_RoutingFile, path)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}

[[maybe_unused]] const bool registered = register_routing_files();

}  // namespace
}  // namespace Zezira3
