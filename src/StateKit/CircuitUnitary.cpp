#include "StateKit/CircuitUnitary.h"

#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "StateKit/LargeBuffers.h"
#include "StateKit/State.h"
#include "Utils/SizeLimit.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <complex>
#include <cstdint>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <variant>
#include <vector>

namespace Zezira3::StateKit {
namespace {

// What the worker tasks share: the circuit (only read), the next column number to
// hand out, and the matrix whose column k only the worker that drew k writes.
struct ColumnWork {
    const QCircuit& circuit;
    std::int64_t dim;
    std::atomic<std::int64_t> next{0};
    Eigen::MatrixXcd& columns;
};

void simulate_columns(ColumnWork& work) {
    try {
        CPUQVM<double> qvm;
        // The workers already use every processor: kernels in a worker stay serial.
        qvm.set_max_threads(1);
        std::vector<std::complex<double>> basis(static_cast<std::size_t>(work.dim));
        for (std::int64_t k = work.next.fetch_add(1); k < work.dim; k = work.next.fetch_add(1)) {
            const auto index = static_cast<std::size_t>(k);
            basis[index] = 1.0;
            // A basis vector is normalised by construction: no need to check it.
            qvm.init_state(basis, false);
            basis[index] = 0.0;
            const std::vector<std::complex<double>>& column = qvm.evolve(work.circuit);
            std::copy(column.begin(), column.end(), work.columns.col(k).data());
        }
    } catch (...) {
        // Hand out no further columns: the others stop after the one they are on.
        work.next.store(work.dim);
        throw;
    }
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
        } else if (const QGate* found = first_non_finite_gate(std::get<QCircuit>(element))) {
            return found;
        }
    }
    return nullptr;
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
    return circuit_unitary(circuit, std::thread::hardware_concurrency());
}

Eigen::MatrixXcd circuit_unitary(const QCircuit& circuit, std::size_t max_workers) {
    // Asked here, before any worker runs: this fills the circuit's cache of used
    // qubits, which the workers' simulators then only read.
    const std::uint64_t side = circuit_unitary_dim(circuit);
    require_finite_gates(circuit, "Unitary");
    if (side == 1) return Eigen::MatrixXcd::Ones(1, 1);

    const auto dim = static_cast<Eigen::Index>(side);
    Eigen::MatrixXcd columns(dim, dim);
    ColumnWork work{circuit, dim, {}, columns};
    // At least one worker, and no more than there are columns.
    const std::uint64_t workers =
        std::min<std::uint64_t>(std::max<std::uint64_t>(max_workers, 1), side);
    std::vector<std::future<void>> tasks;
    tasks.reserve(workers);
    try {
        for (std::uint64_t t = 0; t < workers; ++t) {
            tasks.push_back(std::async(std::launch::async, simulate_columns, std::ref(work)));
        }
    } catch (...) {
        // A task that could not start: stop those that did; their futures wait for them.
        work.next.store(dim);
        throw;
    }
    // Each get() waits for its task; the first failure in launch order is rethrown, and
    // the futures left behind wait for their tasks as they are destroyed.
    for (std::future<void>& task : tasks) task.get();
    return columns;
}

Eigen::MatrixXcd run_circuit_on_columns(const QCircuit& circuit, const Eigen::MatrixXcd& m, bool conjugated) {
    using Dense = Eigen::MatrixXcd;
    // A team costs more than it saves on a few thousand amplitudes, swept once per gate.
    constexpr Eigen::Index kSerialAmplitudes = Eigen::Index{1} << 14;
    const auto rows = static_cast<std::uint64_t>(m.rows()), cols = static_cast<std::uint64_t>(m.cols());
    CPUQVM<double> qvm;
    if (m.size() < kSerialAmplitudes) qvm.set_max_threads(1);
    QStateCPU<double>& store = qvm.qstate();
    store.set_initial_state(qubits_to_index(rows) + qubits_to_index(cols), {}, false);
    std::vector<std::complex<double>>& amplitudes = store.state();
    parallel_copy(m.data(), static_cast<std::size_t>(m.size()), amplitudes.data());
    qvm.evolve(circuit);
    if (!conjugated) {
        Dense result = uninitialised_dense(m.rows(), m.cols());
        parallel_copy(amplitudes.data(), amplitudes.size(), result.data());
        return result;
    }
    adjoint_in_place(amplitudes.data(), m.rows());
    qvm.evolve(circuit);
    Dense result = uninitialised_dense(m.rows(), m.cols());
    transposed_copy(amplitudes.data(), m.rows(), result.data(), result.outerStride(), m.rows(), m.cols(),
                    Conjugated{});
    return result;
}

}  // namespace Zezira3::StateKit
