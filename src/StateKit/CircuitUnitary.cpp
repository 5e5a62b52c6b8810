#include "StateKit/CircuitUnitary.h"

#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "StateKit/LargeBuffers.h"
#include "StateKit/State.h"
#include "Transpiler/ExecutionOptions.h"
#include "Transpiler/Threads/ParallelFor.h"
#include "Utils/CallStack.h"
#include "Utils/ParallelLoop.h"
#include "Utils/SizeLimit.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace Zezira3::StateKit {
namespace {

// A column costs about (gates x side) amplitude updates; a worker is worth starting for
// this many updates of the whole matrix (tens of microseconds), no fewer.
constexpr std::uint64_t kUpdatesPerWorker = std::uint64_t{1} << 16;

// Workers for `side` columns of a circuit of `gates` gates: at most `max_workers`, one per
// column at most, and one per kUpdatesPerWorker updates.
std::uint64_t column_workers(std::uint64_t side, std::uint64_t gates, std::uint64_t max_workers) {
    const std::uint64_t updates = side * side * std::max<std::uint64_t>(gates, 1);
    const std::uint64_t worth = std::max<std::uint64_t>(updates / kUpdatesPerWorker, 1);
    return std::min({std::max<std::uint64_t>(max_workers, 1), side, worth});
}

// The largest qubit the circuit uses, or none.
std::optional<std::size_t> largest_qubit(const QCircuit& circuit) {
    const std::vector<std::size_t> used = circuit.qubits();
    if (used.empty()) return std::nullopt;
    return *std::max_element(used.begin(), used.end());
}

// The first gate, in the elements' order, holding a value that is not finite.
const QGate* first_non_finite_gate(const QCircuit& circuit) {
    for (const QCircuit::Element& element : circuit.elements()) {
        if (const auto* gate = std::get_if<QGate>(&element)) {
            if (!gate->has_finite_values()) return gate;
        } else {
            require_stack();
            if (const QGate* found = first_non_finite_gate(std::get<QCircuit>(element))) return found;
        }
    }
    return nullptr;
}

// The gates of a circuit and its sub-circuits, at every level.
struct Nesting {
    std::uint64_t gates = 0;
    std::uint64_t circuits = 0;
};

Nesting nesting_of(const QCircuit& circuit) {
    Nesting nesting;
    for (const QCircuit::Element& element : circuit.elements()) {
        if (const auto* sub = std::get_if<QCircuit>(&element)) {
            require_stack();
            const Nesting inner = nesting_of(*sub);
            nesting.gates += inner.gates;
            nesting.circuits += inner.circuits + 1;
        } else {
            ++nesting.gates;
        }
    }
    return nesting;
}

// A column's run walks every level of the circuit (about 20 ns a level); flattening it
// once copies every gate (about 400 ns a gate, the flat circuit's used-qubit cache
// included). Both measured on one thread of the development machine.
constexpr std::uint64_t kLevelWalksPerFlattenedGate = 20;

// The circuit's gates as one flat circuit with its used-qubit cache filled, where
// walking its levels once per column would cost more than flattening it once: a
// circuit nested deep around few gates. None otherwise.
std::optional<QCircuit> flat_where_it_pays(const QCircuit& circuit, const Nesting& nesting,
                                           std::uint64_t columns_per_worker) {
    if (nesting.circuits * columns_per_worker <= kLevelWalksPerFlattenedGate * nesting.gates) return std::nullopt;
    QCircuit flat;
    for (const QGate& gate : circuit.gate_list()) flat << gate;
    flat.qubits();
    return flat;
}

}  // namespace

void require_finite_gates(const QCircuit& circuit, std::string_view what) {
    if (const QGate* gate = first_non_finite_gate(circuit)) {
        throw std::invalid_argument(fmt::format(
            "{}: the circuit's gate {} holds a parameter or matrix element that is not a "
            "finite number.",
            what, gate->name()));
    }
}

std::uint64_t circuit_unitary_dim(const QCircuit& circuit) {
    const std::optional<std::size_t> largest = largest_qubit(circuit);
    if (!largest) return 1;
    // From qubit 30 on, the element count 4^(largest + 1) no longer fits 64 bits; it is
    // far past the limit anyway.
    const bool fits =
        *largest < 30 && (std::uint64_t{1} << (2 * (*largest + 1))) <= kMaxDenseElements;
    if (!fits) {
        throw std::invalid_argument(fmt::format(
            "Unitary: a circuit on qubits 0 to {} needs a unitary beyond the size limit of "
            "{} (2^26) elements.",
            *largest, kMaxDenseElements));
    }
    return std::uint64_t{1} << (*largest + 1);
}

std::uint64_t circuit_state_dim(const QCircuit& circuit, std::string_view what) {
    const std::optional<std::size_t> largest = largest_qubit(circuit);
    if (!largest) return 1;
    // A qubit index of 2^64 - 1 would wrap to 0 qubits; it is far past the limit anyway.
    const std::uint64_t qubits = *largest == SIZE_MAX ? *largest : *largest + 1;
    return checked_dimension(qubits, what);
}

Eigen::MatrixXcd circuit_unitary(const QCircuit& circuit) {
    return circuit_unitary(circuit, usable_processors());
}

Eigen::MatrixXcd circuit_unitary(const QCircuit& circuit, std::size_t max_workers) {
    // Asked here, before any worker runs: this fills the circuit's cache of used
    // qubits, which the workers' simulators then only read.
    const std::uint64_t side = circuit_unitary_dim(circuit);
    require_finite_gates(circuit, "Unitary");
    if (side == 1) return Eigen::MatrixXcd::Ones(1, 1);

    const auto dim = static_cast<Eigen::Index>(side);
    Eigen::MatrixXcd columns(dim, dim);
    ResolvedExecutionOptions options;
    const Nesting nesting = nesting_of(circuit);
    options.threads = column_workers(side, nesting.gates, max_workers);
    const std::uint64_t columns_per_worker = (side + options.threads - 1) / options.threads;
    const std::optional<QCircuit> flat = flat_where_it_pays(circuit, nesting, columns_per_worker);
    const QCircuit& run = flat ? *flat : circuit;
    // The columns are the tasks of one parallel section: the calling thread simulates
    // columns too, and a worker that gets a core late finds them taken and is not waited
    // for. Each worker keeps one single-threaded simulator (the workers already use the
    // processors) and one basis vector.
    TranspilerThreads::ParallelSection section(side, options);
    struct Worker {
        CPUQVM<double> qvm;
        std::vector<std::complex<double>> basis;
    };
    std::vector<std::unique_ptr<Worker>> workers(section.workers());
    // After a failure the remaining columns are skipped: every column meets the same gates.
    std::atomic<bool> failed{false};
    section.run([&](std::size_t k, std::size_t w) {
        if (failed.load(std::memory_order_relaxed)) return;
        try {
            if (!workers[w]) {
                workers[w] = std::make_unique<Worker>();
                workers[w]->qvm.set_max_threads(1);
                workers[w]->basis.assign(side, 0.0);
            }
            Worker& worker = *workers[w];
            worker.basis[k] = 1.0;
            // A basis vector is normalised by construction: no need to check it.
            worker.qvm.init_state(worker.basis, false);
            worker.basis[k] = 0.0;
            const std::vector<std::complex<double>>& column = worker.qvm.evolve(run);
            std::copy(column.begin(), column.end(), columns.col(static_cast<Eigen::Index>(k)).data());
        } catch (...) {
            failed.store(true, std::memory_order_relaxed);
            throw;
        }
    });
    return columns;
}

Eigen::MatrixXcd run_circuit_on_columns(const QCircuit& circuit, const Eigen::MatrixXcd& m, bool conjugated) {
    using Dense = Eigen::MatrixXcd;
    // A team costs more than it saves on a few thousand amplitudes, swept once per gate.
    constexpr Eigen::Index kSerialAmplitudes = Eigen::Index{1} << 14;
    const auto rows = static_cast<std::uint64_t>(m.rows()), cols = static_cast<std::uint64_t>(m.cols());
    const auto count = static_cast<std::uint64_t>(m.size());
    CPUQVM<double> qvm;
    if (m.size() < kSerialAmplitudes) qvm.set_max_threads(1);
    QStateCPU<double>& store = qvm.qstate();
    store.set_initial_state(qubits_to_index(rows) + qubits_to_index(cols), {}, false);
    std::vector<std::complex<double>>& amplitudes = store.state();
    // Every parallel step here runs on the crew that runs the circuit: an OpenMP team
    // would leave its threads spinning for milliseconds after each step, on the
    // processors the crew's helpers need; and the workers find the amplitudes they have
    // just copied still in their caches.
    const int threads = Kernels::loop_threads(count, store.max_threads());
    std::optional<Kernels::LoopCrewScope> crew;
    if (threads > 1) crew.emplace();
    Kernels::copy_in_chunks(m.data(), count, threads, amplitudes.data());
    qvm.evolve(circuit);
    Dense result = uninitialised_dense(m.rows(), m.cols());
    if (!conjugated) {
        Kernels::copy_in_chunks(amplitudes.data(), count, threads, result.data());
        return result;
    }
    std::complex<double>* a = amplitudes.data();
    const std::ptrdiff_t side = m.rows();
    // Tile row ti holds tiles - ti tiles: small chunks, so that the workers even them out.
    Kernels::parallel_for(
        static_cast<std::uint64_t>(transpose_tiles(side)), threads,
        [=](std::uint64_t ti) { adjoint_tile_row(a, side, static_cast<std::ptrdiff_t>(ti)); },
        /*min_chunk_iterations=*/1);
    qvm.evolve(circuit);
    std::complex<double>* out = result.data();
    const std::ptrdiff_t out_stride = result.outerStride(), width = m.cols();
    Kernels::parallel_for(static_cast<std::uint64_t>(transpose_tiles(width)), threads, [=](std::uint64_t tj) {
        transpose_column_tile<std::complex<double>>(a, side, out, out_stride, side, width,
                                                    static_cast<std::ptrdiff_t>(tj), Conjugated{});
    });
    return result;
}

}  // namespace Zezira3::StateKit
