// Speed of the state-vector simulator's kernels and of whole circuits, as effective
// memory bandwidth: bytes of state read and written per second (every gate reads and
// writes the whole vector once), printed beside the bandwidth of a plain parallel copy
// of a vector of the same size, measured in the same run.
//
// Columns: GB/s (the kernel), copy_GB/s, of_copy (the ratio).
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <random>

namespace Zezira3 {
namespace {

using Amplitudes = std::vector<std::complex<double>>;
using Clock = std::chrono::steady_clock;

double state_bytes(std::size_t n) { return double(sizeof(std::complex<double>)) * double(std::uint64_t{1} << n); }

// Best of five parallel copies between two vectors of 2^n amplitudes, in bytes read and
// written per second; measured once per size.
double copy_bandwidth(std::size_t n) {
    static std::map<std::size_t, double> measured;
    if (const auto found = measured.find(n); found != measured.end()) return found->second;
    const auto count = static_cast<std::int64_t>(std::uint64_t{1} << n);
    Amplitudes from(static_cast<std::size_t>(count), 0.5), to(static_cast<std::size_t>(count));
    double best = INFINITY;
    for (int repeat = 0; repeat < 5; ++repeat) {
        const auto start = Clock::now();
        const std::complex<double>* a = from.data();
        std::complex<double>* b = to.data();
#pragma omp parallel for schedule(static)
        for (std::int64_t i = 0; i < count; ++i) b[i] = a[i];
        benchmark::DoNotOptimize(to.data());
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return measured[n] = 2 * state_bytes(n) / best;
}

// A store of n qubits with every amplitude equal (no zeros for the kernels to skip).
void prepare(QStateCPU<double>& store, std::size_t n) {
    store.set_initial_state(n, {}, false);
    const double amplitude = 1 / std::sqrt(double(std::uint64_t{1} << n));
    auto& state = store.state();
    const auto count = static_cast<std::int64_t>(state.size());
#pragma omp parallel for schedule(static)
    for (std::int64_t i = 0; i < count; ++i) state[static_cast<std::size_t>(i)] = amplitude;
}

// Times `sweep` (which makes `sweeps` passes over the state) and reports the bandwidth.
template <typename Sweep>
void measure(benchmark::State& st, std::size_t n, double sweeps, Sweep&& sweep) {
    double seconds = 0;
    for (auto _ : st) {
        const auto start = Clock::now();
        sweep();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        st.SetIterationTime(elapsed);
        seconds += elapsed;
    }
    const double bandwidth = 2 * state_bytes(n) * sweeps * double(st.iterations()) / seconds;
    const double copy = copy_bandwidth(n);
    st.counters["GB/s"] = bandwidth / 1e9;
    st.counters["copy_GB/s"] = copy / 1e9;
    st.counters["of_copy"] = bandwidth / copy;
}

Amplitudes random_matrix(std::size_t k) {
    std::mt19937 rng(7);
    std::normal_distribution<double> normal;
    Amplitudes m(std::size_t{1} << (2 * k));
    for (auto& z : m) z = {normal(rng), normal(rng)};
    return m;
}

// --- kernels -----------------------------------------------------------------------

enum class Kernel { H_low, H_high, U3_middle, CNOT, Double_general, Controlled_U3, Toffoli_X };

void BM_Kernel(benchmark::State& st, Kernel kernel) {
    const auto n = static_cast<std::size_t>(st.range(0));
    QStateCPU<double> store;
    prepare(store, n);
    Amplitudes two = random_matrix(1), four = random_matrix(2);
    measure(st, n, 1, [&] {
        switch (kernel) {
        case Kernel::H_low: return store.process_single_gate(0, two, false, GateType::H);
        case Kernel::H_high: return store.process_single_gate(n - 1, two, false, GateType::H);
        case Kernel::U3_middle: return store.process_single_gate(n / 2, two, false, GateType::U3);
        case Kernel::CNOT: return store.process_double_gate(0, n - 1, four, false, GateType::CNOT);
        case Kernel::Double_general: return store.process_double_gate(1, n - 2, four, false, GateType::ORACLE);
        case Kernel::Controlled_U3:
            return store.process_single_controlled_gate(0, {n - 1}, two, false, GateType::U3);
        case Kernel::Toffoli_X: return store.process_single_controlled_gate(n / 2, {0, n - 1}, two, false, GateType::X);
        }
    });
}

// A dense matrix on k targets; `low` puts the targets on qubits 0, 1, 2, ... (both
// lowest qubits targets), otherwise on 2, 3, 4, ...
void BM_Dense(benchmark::State& st, std::size_t k, bool low, bool scalar) {
    const auto n = static_cast<std::size_t>(st.range(0));
    QStateCPU<double> store;
    prepare(store, n);
    store.set_generic_path(scalar);
    const Amplitudes matrix = random_matrix(k);
    std::vector<std::size_t> targets;
    for (std::size_t j = 0; j < k; ++j) targets.push_back(low ? j : 2 + 3 * j);
    measure(st, n, 1, [&] {
        Amplitudes m = matrix;
        std::vector<std::size_t> t = targets;
        store.process_multi_gate(t, m, false);
    });
}

#define ZEZIRA3_KERNEL(name, kernel) \
    BENCHMARK_CAPTURE(BM_Kernel, name, kernel)->DenseRange(20, 26, 2)->UseManualTime()->Unit(benchmark::kMillisecond)

ZEZIRA3_KERNEL(one_qubit_H_on_0, Kernel::H_low);
ZEZIRA3_KERNEL(one_qubit_H_on_top, Kernel::H_high);
ZEZIRA3_KERNEL(one_qubit_U3, Kernel::U3_middle);
ZEZIRA3_KERNEL(two_qubit_CNOT, Kernel::CNOT);
ZEZIRA3_KERNEL(two_qubit_general, Kernel::Double_general);
ZEZIRA3_KERNEL(controlled_U3, Kernel::Controlled_U3);
ZEZIRA3_KERNEL(two_controls_X, Kernel::Toffoli_X);

#define ZEZIRA3_DENSE(name, k, low, scalar) \
    BENCHMARK_CAPTURE(BM_Dense, name, k, low, scalar)->DenseRange(20, 26, 2)->UseManualTime()->Unit(benchmark::kMillisecond)

ZEZIRA3_DENSE(dense3_avx2, 3, false, false);
ZEZIRA3_DENSE(dense3_scalar, 3, false, true);
ZEZIRA3_DENSE(dense3_low_avx2, 3, true, false);
ZEZIRA3_DENSE(dense3_low_scalar, 3, true, true);
ZEZIRA3_DENSE(dense4_avx2, 4, false, false);
ZEZIRA3_DENSE(dense4_scalar, 4, false, true);
ZEZIRA3_DENSE(dense5_avx2, 5, false, false);
ZEZIRA3_DENSE(dense5_scalar, 5, false, true);

// --- whole circuits ----------------------------------------------------------------

QCircuit qft(std::size_t n) {
    QCircuit circuit;
    for (std::size_t j = n; j-- > 0;) {
        circuit << H(j);
        for (std::size_t k = j; k-- > 0;) {
            circuit << QGate(GateType::CP, {k, j}, {M_PI / double(std::uint64_t{1} << (j - k))});
        }
    }
    for (std::size_t j = 0; j < n / 2; ++j) circuit << SWAP(j, n - 1 - j);
    return circuit;
}

// `layers` of a random one-qubit rotation on every qubit, then CNOTs on a random pairing.
QCircuit random_layers(std::size_t n, std::size_t layers) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> angle(-3.1, 3.1);
    std::vector<std::size_t> order(n);
    for (std::size_t q = 0; q < n; ++q) order[q] = q;
    QCircuit circuit;
    for (std::size_t layer = 0; layer < layers; ++layer) {
        for (std::size_t q = 0; q < n; ++q) circuit << U3(q, angle(rng), angle(rng), angle(rng));
        std::shuffle(order.begin(), order.end(), rng);
        for (std::size_t q = 0; q + 1 < n; q += 2) circuit << CNOT(order[q], order[q + 1]);
    }
    return circuit;
}

void BM_Circuit(benchmark::State& st, bool fourier) {
    const auto n = static_cast<std::size_t>(st.range(0));
    const QCircuit circuit = fourier ? qft(n) : random_layers(n, 4);
    circuit.qubits();
    const double gates = double(circuit.gate_list().size());
    CPUQVM<double> qvm;
    prepare(qvm.qstate(), n);
    measure(st, n, gates, [&] { benchmark::DoNotOptimize(qvm.evolve(circuit).data()); });
    st.counters["gates"] = gates;
}

// Over 1000 gates on 18 or more qubits: evolve fuses the circuit into blocks of at most
// four qubits; process_circuit runs it gate by gate. GB/s counts one sweep per gate of the
// original circuit for both, so the ratio of the two is the gain of fusion.
void BM_Fusion(benchmark::State& st, bool fused) {
    const auto n = static_cast<std::size_t>(st.range(0));
    const QCircuit circuit = random_layers(n, 1200 / (n + n / 2) + 1);
    circuit.qubits();
    const double gates = double(circuit.gate_list().size());
    CPUQVM<double> qvm;
    prepare(qvm.qstate(), n);
    measure(st, n, gates, [&] {
        if (fused) {
            benchmark::DoNotOptimize(qvm.evolve(circuit).data());
        } else {
            qvm.process_circuit(circuit);
        }
    });
    st.counters["gates"] = gates;
}

BENCHMARK_CAPTURE(BM_Fusion, random_layers_fused, true)->DenseRange(20, 22, 2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Fusion, random_layers_gate_by_gate, false)->DenseRange(20, 22, 2)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_Circuit, qft, true)->DenseRange(20, 22, 2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Circuit, random_layers, false)->DenseRange(20, 24, 2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Zezira3
