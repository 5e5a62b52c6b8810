/*
 * Prepares and checks the CPU state vector. set_initial_state validates the size, and optionally
 * the norm, before it stores a copy of the given state in m_initial_amplitudes and the live
 * vector; init_state later restores that copy, or |0...0> when none is stored. _check_qubits
 * guards each gate's qubits and matrix size before any kernel runs. Large copies and the norm sum
 * are split across the thread team that m_max_threads sets.
 */
#include "Core/QuantumMachine/CPUQVM/QStateCPU.h"

#include "Utils/ErrorTrace.h"
#include "Utils/ParallelLoop.h"
#include "Utils/SizeLimit.h"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <stdexcept>

namespace Zezira3 {
namespace {

// The location reported with init_state's qubit-count error.
constexpr TracePosition kInitStatePosition{"src/Core/QuantumMachine/CPUQVM/QStateCPU", 231};

// Copies `source` into `target` (resized to match), in parallel for large vectors.
void parallel_copy(const std::vector<std::complex<double>>& source,
                   std::vector<std::complex<double>>& target, int team) {
    // Resizing first gives the chunked copy room to write every element.
    target.resize(source.size());
    Kernels::copy_in_chunks(source.data(), source.size(), Kernels::loop_threads(source.size(), team), target.data());
}

double squared_norm(const std::vector<std::complex<double>>& state, int team) {
    const std::complex<double>* a = state.data();
    // Each thread sums |a|^2 over its own index range, and parallel_sum adds the partial sums.
    return Kernels::parallel_sum(state.size(), Kernels::loop_threads(state.size(), team),
                                 [=](std::uint64_t begin, std::uint64_t end) {
                                     double sum = 0;
                                     for (std::uint64_t i = begin; i < end; ++i) sum += std::norm(a[i]);
                                     return sum;
                                 });
}

void make_zero_state(std::vector<std::complex<double>>& amplitudes, std::uint64_t dimension) {
    amplitudes.assign(dimension, 0.0);
    // Index 0 has every qubit bit at 0, so this is |0...0> with norm 1.
    amplitudes[0] = 1.0;
}

}  // namespace

void QStateCPU<double>::set_initial_state(std::size_t n, const Amplitudes& state, bool check) {
    const std::uint64_t dimension = checked_dimension(n, "QStateCPU::set_initial_state");
    if (state.empty()) {
        make_zero_state(m_amplitudes, dimension);
        m_qubit_num = n;
        m_has_initial_state = false;
        return;
    }
    // For example, n = 3 needs exactly 8 amplitudes; 7 or 9 throw before anything is stored.
    if (state.size() != dimension) throw std::runtime_error("Error: init_state size.");
    if (check) {
        // A sum that is not a number fails too.
        const double sum = squared_norm(state, m_max_threads);
        // A sum of 1 + 2e-10 is rejected; 1 + 5e-11 passes.
        if (!(std::abs(1 - sum) <= 1e-10)) throw std::runtime_error("Error: init_state state.");
    }
    // Members change only after every check has passed, so a throw leaves the store untouched.
    m_qubit_num = n;
    parallel_copy(state, m_initial_amplitudes, m_max_threads);
    // The live vector is copied from the stored copy, so both hold identical values.
    parallel_copy(m_initial_amplitudes, m_amplitudes, m_max_threads);
    m_has_initial_state = true;
}

void QStateCPU<double>::init_state() {
    if (!m_has_initial_state) {
        make_zero_state(m_amplitudes, checked_dimension(m_qubit_num, "QStateCPU::init_state"));
        return;
    }
    const std::size_t k = initial_state_qubits();
    // The stored state must cover at least the current qubit count; a larger one raises
    // m_qubit_num to k.
    if (k < m_qubit_num) {
        throw_traced("Zezira3::QStateCPU<double>::init_state", "init_state qubits num error.",
                     kInitStatePosition);
    }
    m_qubit_num = k;
    parallel_copy(m_initial_amplitudes, m_amplitudes, m_max_threads);
}

std::size_t QStateCPU<double>::initial_state_qubits() const {
    if (!m_has_initial_state || m_initial_amplitudes.empty()) return 0;
    // The length is a power of two, so 8 amplitudes give bit_width 4, minus 1, which is 3 qubits.
    return static_cast<std::size_t>(std::bit_width(m_initial_amplitudes.size()) - 1);
}

int QStateCPU<double>::_threads(std::uint64_t iterations) const {
    return Kernels::loop_threads(iterations, m_max_threads);
}

void QStateCPU<double>::_check_qubits(const Qubits& targets, const Qubits& controls,
                                      std::ptrdiff_t matrix_entries) const {
    if (targets.empty()) throw std::runtime_error("QStateCPU: a gate needs at least one target qubit.");
    std::uint64_t used = 0;
    // Takes one qubit: it is range-checked first, which also keeps the shift below 64, then
    // checked against the bits already taken.
    auto take = [&](std::size_t qubit) {
        if (qubit >= m_qubit_num) {
            throw std::runtime_error(fmt::format(
                "QStateCPU: qubit {} is outside the state's {} qubits.", qubit, m_qubit_num));
        }
        const std::uint64_t bit = std::uint64_t{1} << qubit;
        if (used & bit) {
            throw std::runtime_error(
                fmt::format("QStateCPU: qubit {} is used twice by one gate.", qubit));
        }
        used |= bit;
    };
    for (const std::size_t qubit : targets) take(qubit);
    // Controls may repeat among themselves (the mask is the same); never a target.
    const std::uint64_t target_bits = used;
    for (const std::size_t qubit : controls) {
        // Only an out-of-range control or one equal to a target goes through take, so repeated
        // controls never trip the duplicate test.
        if (qubit >= m_qubit_num || (target_bits >> qubit) & 1) take(qubit);
    }
    if (matrix_entries >= 0) {
        const std::uint64_t expected = std::uint64_t{1} << (2 * targets.size());
        // Two targets expect 16 entries; 32 or more targets would overflow the shift, so they
        // fail.
        if (2 * targets.size() >= 64 || static_cast<std::uint64_t>(matrix_entries) != expected) {
            throw std::runtime_error(fmt::format(
                "QStateCPU: a gate on {} target qubits needs a matrix of 4^{} entries, got {}.",
                targets.size(), targets.size(), matrix_entries));
        }
    }
}

}  // namespace Zezira3
