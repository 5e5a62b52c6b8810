// Measurement, Kraus noise steps and classical results: the parts of the simulator
// that draw random numbers.
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrixUtils.h"
#include "Core/QuantumMachine/CPUQVM/AmplitudeIndices.h"
#include "Core/QuantumMachine/QuantumState.h"
#include "Core/QuantumMachine/RandomNumbers.h"
#include "Utils/ErrorTrace.h"
#include "Utils/ParallelLoop.h"

#include <Eigen/Dense>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace Zezira3 {
namespace {

using Amplitudes = std::vector<std::complex<double>>;
using Complex = std::complex<double>;

// The readout draw's engine: one for the process, shared by every simulator, so draws
// from several threads take turns.
std::mt19937_64& readout_engine(std::unique_lock<std::mutex>& lock) {
    // The returned engine is used under this mutex for as long as the caller's lock object lives,
    // so the caller must draw while it still holds that lock.
    static std::mutex mutex;
    static std::mt19937_64 engine = time_seeded_engine();
    lock = std::unique_lock<std::mutex>(mutex);
    return engine;
}

// std::discrete_distribution needs finite, non-negative weights with a positive total. The negated
// comparison also rejects NaN, and the final check catches finite weights whose sum overflows.
bool valid_readout_row(const std::vector<double>& row) {
    double sum = 0;
    for (const double weight : row) {
        if (!(weight >= 0) || !std::isfinite(weight)) return false;
        sum += weight;
    }
    return sum > 0 && std::isfinite(sum);
}

// A Kraus operator (row-major, bit k of its index on qubits[k]) times `factor`, over
// the qubits in ascending order, row-major.
Amplitudes scaled_over_sorted_qubits(const Amplitudes& op, const std::vector<std::size_t>& qubits,
                                     double factor) {
    // d is 2^k for k listed qubits; op must hold d*d entries, which process_noise checks before
    // calling.
    const auto d = static_cast<Eigen::Index>(std::size_t{1} << qubits.size());
    Eigen::MatrixXcd matrix(d, d);
    for (Eigen::Index r = 0; r < d; ++r) {
        for (Eigen::Index c = 0; c < d; ++c) matrix(r, c) = op[static_cast<std::size_t>(r * d + c)] * factor;
    }
    const Eigen::MatrixXcd sorted = GateUnitaryMatrixUtils::matrix_over_sorted_qubits(matrix, qubits);
    Amplitudes flat(static_cast<std::size_t>(d * d));
    for (Eigen::Index r = 0; r < d; ++r) {
        for (Eigen::Index c = 0; c < d; ++c) flat[static_cast<std::size_t>(r * d + c)] = sorted(r, c);
    }
    return flat;
}

}  // namespace

bool QStateCPU<double>::measure_qubit(std::size_t qubit) {
    _check_qubits({qubit}, {}, -1);
    // Each of the 2^(n-1) pairs holds two indices that differ only in bit `qubit`. For n = 3 and
    // qubit 1, step is 2, and j = 0..3 gives b = 0, 1, 4, 5 with partners 2, 3, 6, 7.
    const std::uint64_t pairs = std::uint64_t{1} << (m_qubit_num - 1);
    const std::uint64_t step = std::uint64_t{1} << qubit;
    const auto q = static_cast<unsigned>(qubit);
    Complex* a = m_amplitudes.data();

    const int threads = _threads(pairs);
    // p0 is the total probability of outcome 0, summed over the amplitudes whose bit `qubit` is
    // clear.
    const double p0 = Kernels::parallel_sum(pairs, threads, [=](std::uint64_t begin, std::uint64_t end) {
        double sum = 0;
        for (std::uint64_t j = begin; j < end; ++j) sum += std::norm(a[Kernels::insert_zero_bit(j, q)]);
        return sum;
    });

    // Outcome 0 only when the draw falls below p0, so a zero-probability outcome is
    // never chosen and never divides by zero.
    const bool one = !(_uniform_random(0, 1) < p0);
    // Renormalises the surviving half by the chosen outcome's probability: with p0 = 0.25, outcome
    // 0 scales by 2 and outcome 1 by 1/sqrt(0.75).
    const double keep = 1 / std::sqrt(one ? 1 - p0 : p0);
    Kernels::parallel_for(pairs, threads, [=](std::uint64_t j) {
        const std::uint64_t b = Kernels::insert_zero_bit(j, q);
        if (one) {
            a[b] = 0;
            a[b + step] *= keep;
        } else {
            a[b] *= keep;
            a[b + step] = 0;
        }
    });
    return one;
}

// Returns ||K psi||^2 for an operator K on one or two qubits by applying K to a copy of the state,
// which leaves this state untouched; op need not be unitary.
double QStateCPU<double>::get_expectation_value(Qubits qubits, const Amplitudes& op) const {
    if (qubits.size() != 1 && qubits.size() != 2) {
        throw_traced("Zezira3::QStateCPU<double>::get_expectation_value", "get_expectation_value error",
                     TracePosition{"src/Core/QuantumMachine/CPUQVM/QStateCPU", 1851});
    }
    QStateCPU<double> copy;
    copy.m_qubit_num = m_qubit_num;
    copy.m_amplitudes = m_amplitudes;
    copy.m_max_threads = m_max_threads;
    Amplitudes matrix = op;
    if (qubits.size() == 1) {
        copy.process_single_gate(qubits[0], matrix, false, GateType::U4);
    } else {
        copy.process_double_gate(qubits[0], qubits[1], matrix, false, GateType::ORACLE);
    }
    double sum = 0;
    for (const Complex& amplitude : copy.m_amplitudes) sum += std::norm(amplitude);
    return sum;
}

// Collapses the qubit, then reports a bit drawn from the readout row of the actual outcome. Index
// 0 reports false and any other index true, so rows {0, 1} and {1, 0} report the flipped outcome.
// In deferred mode nothing is measured and the pair is only recorded.
void QuantumState<QStateCPU<double>>::process_measure(const QMeasure& measure) {
    if (m_defer_measurements) return _defer_measure(measure);
    const auto& table = measure.readout_matrix();
    if (table.size() < 2 || !valid_readout_row(table[0]) || !valid_readout_row(table[1])) {
        throw std::runtime_error(
            "process_measure: the readout table needs rows 0 and 1 of non-negative weights "
            "with a positive sum.");
    }
    const bool outcome = m_qstate.measure_qubit(measure.qubit());
    const std::vector<double>& row = table[outcome ? 1 : 0];
    std::discrete_distribution<std::size_t> report(row.begin(), row.end());
    // Declared before the engine is taken so the mutex stays held through report(engine) until the
    // function returns.
    std::unique_lock<std::mutex> lock;
    std::mt19937_64& engine = readout_engine(lock);
    m_cbit_values[measure.cbit().index] = report(engine) != 0;
}

// Keeps parallel lists of qubits and classical bits. Measuring again into a recorded bit replaces
// its qubit in place, so the last measurement wins and the bit keeps its first position.
void QuantumState<QStateCPU<double>>::_defer_measure(const QMeasure& measure) {
    const std::size_t qubit = measure.qubit(), cbit = measure.cbit().index;
    const auto known = std::find(m_deferred_cbits.begin(), m_deferred_cbits.end(), cbit);
    if (known != m_deferred_cbits.end()) {
        m_deferred_qubits[static_cast<std::size_t>(known - m_deferred_cbits.begin())] = qubit;
        return;
    }
    m_deferred_qubits.push_back(qubit);
    m_deferred_cbits.push_back(cbit);
}

// Bits never written read as false; the order and any repeats in cbits are kept.
std::vector<bool> QuantumState<QStateCPU<double>>::cbit_results(const std::vector<std::size_t>& cbits) {
    std::vector<bool> values;
    values.reserve(cbits.size());
    for (const std::size_t cbit : cbits) {
        const auto found = m_cbit_values.find(cbit);
        values.push_back(found != m_cbit_values.end() && found->second);
    }
    return values;
}

// One quantum-trajectory step: operator K_i is chosen with probability ||K_i psi||^2 and
// applied renormalised. Each operator is read in one order in both steps: row-major,
// bit k of its index on the k-th listed qubit.
void QuantumState<QStateCPU<double>>::process_noise(const KrausOperation& noise) {
    const std::vector<std::size_t> qubits = noise.qubits();
    const auto& operators = noise.operators();
    if (operators.empty()) throw std::runtime_error("process_noise: a Kraus operation needs at least one operator.");
    // Keeps 2 * qubits.size() below 64 so the shift for the entry count cannot overflow.
    if (qubits.size() >= 32) throw std::runtime_error("process_noise: too many qubits for a Kraus operator.");
    const std::size_t entries = std::size_t{1} << (2 * qubits.size());
    for (std::size_t i = 0; i < operators.size(); ++i) {
        if (operators[i].size() != entries) {
            throw std::runtime_error(fmt::format(
                "process_noise: Kraus operator {} has {} entries, but {} qubits need {}.", i,
                operators[i].size(), qubits.size(), entries));
        }
    }
    // The kernel takes the qubits sorted, so the matrix is reordered from listed to ascending
    // order before it is applied.
    auto apply = [&](const Amplitudes& op, double factor) {
        std::vector<std::size_t> sorted = qubits;
        std::sort(sorted.begin(), sorted.end());
        Amplitudes matrix = scaled_over_sorted_qubits(op, qubits, factor);
        m_qstate.process_multi_gate(sorted, matrix, false);
    };
    // A single operator is applied as given, with no draw and no renormalisation.
    if (operators.size() == 1) return apply(operators[0], 1.0);

    // Walks cumulative probabilities against one uniform draw. With p = 0.2, 0.5 and draw 0.6,
    // operator 1 is chosen and scaled by 1/sqrt(0.5). With draw 0.8 none is, and the last operator
    // takes the remaining 0.3 without its own expectation value being computed.
    double sum = 0, draw = 0;
    for (std::size_t i = 0; i + 1 < operators.size(); ++i) {
        const double p = m_qstate.get_expectation_value(qubits, operators[i]);
        sum += p;
        if (i == 0) draw = std::generate_canonical<double, 64>(_thread_random_engine());
        if (sum > draw) return apply(operators[i], 1 / std::sqrt(p));
    }
    apply(operators.back(), 1 / std::sqrt(1 - sum));
}

}  // namespace Zezira3
