// Dense matrices on any number of target qubits: the dispatch between the vectorised
// kernels, the scalar kernels for three to five targets and the general kernel.
//
// Every kernel here reads its matrix with bit j of the index on the j-th smallest
// target, whatever order the caller listed the targets in, so the vectorised and the
// scalar paths agree on every processor.
#include "Core/QuantumMachine/CPUQVM/AmplitudeIndices.h"
#include "Core/QuantumMachine/CPUQVM/Avx2MatrixKernels.h"
#include "Core/QuantumMachine/CPUQVM/ComplexArithmetic.h"
#include "Core/QuantumMachine/CPUQVM/QStateCPU.h"
#include "Utils/ParallelLoop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace Zezira3 {
namespace {

using Kernels::Complex;
using Qubits = std::vector<std::size_t>;

// The row-major d x d copy of `matrix` a kernel reads: conjugate-transposed when
// daggered, the caller's matrix left alone.
std::vector<Complex> kernel_matrix(const std::vector<Complex>& matrix, std::size_t d, bool dagger) {
    // Only the first d*d entries are copied, so the caller's matrix must hold at least that many;
    // the kernel reads and packs this copy while the caller's vector keeps its values.
    std::vector<Complex> copy(matrix.begin(), matrix.begin() + static_cast<std::ptrdiff_t>(d * d));
    if (dagger) {
        for (std::size_t r = 0; r < d; ++r) {
            // Reads from the untouched source rather than the copy, so no entry is overwritten
            // before it is read; with d = 2, copy[1] becomes conj(matrix[2]) and copy[2] becomes
            // conj(matrix[1]).
            for (std::size_t c = 0; c < d; ++c) copy[r * d + c] = std::conj(matrix[c * d + r]);
        }
    }
    return copy;
}

// new member r = sum over c of m[r][c] * old member c for the group at `base`; `d`
// members, `old` the thread's scratch of d amplitudes.
template <typename Entry, typename Old>
inline void apply_to_group(Complex* a, std::uint64_t base, const std::uint64_t* offset,
                           const Entry* m, std::size_t d, Old* old) {
    // Every member of the group is gathered before any is written, because each new amplitude
    // depends on all d old ones; updating in place row by row would feed already-changed values
    // into later rows.
    for (std::size_t c = 0; c < d; ++c) {
        if constexpr (std::is_same_v<Old, Complex>) {
            old[c] = a[base + offset[c]];
        } else {
            old[c] = Kernels::pack_amplitude(a[base + offset[c]]);
        }
    }
    // Row r starts at m + r*d, and offset[r] places member r relative to base, so the same offsets
    // serve every group.
    for (std::size_t r = 0; r < d; ++r) a[base + offset[r]] = Kernels::dot(m + r * d, old, d);
}

// The scalar kernel for K = 3, 4 or 5 targets: member offsets written out once, scratch
// of fixed size on the stack.
template <std::size_t K>
void apply_fixed_size(std::vector<Complex>& state, std::size_t n, Qubits& targets,
                      const std::vector<Complex>& matrix, bool dagger, const Qubits& controls,
                      int team) {
    // With K = 4, d = 16: each group has 16 amplitudes and the matrix 256 entries.
    constexpr std::size_t d = std::size_t{1} << K;
    // Sorting rewrites the caller's target vector in place; it is what makes bit j of the matrix
    // index refer to the j-th smallest target.
    std::sort(targets.begin(), targets.end());
    std::vector<Kernels::PackedEntry> m;
    // Entries are packed once here, not once per group inside the loop.
    for (const Complex& entry : kernel_matrix(matrix, d, dagger)) m.push_back(Kernels::pack_entry(entry));
    std::array<std::uint64_t, d> offset;
    Kernels::member_offsets(targets, offset);
    const std::uint64_t mask = Kernels::control_mask(controls);
    const Kernels::ZeroBitInserter insert(targets);
    // One iteration per group: with n = 10 and K = 3 there are 128 groups of 8 amplitudes,
    // covering all 1024.
    const std::uint64_t iterations = std::uint64_t{1} << (n - K);
    Complex* a = state.data();
    const Kernels::PackedEntry* mp = m.data();
    const std::uint64_t* op = offset.data();
    // The lambda copies the raw pointers, mask and inserter by value; the scratch array of d
    // packed amplitudes lives on each iteration's stack, so the loop makes no heap allocation.
    Kernels::parallel_for(iterations, Kernels::loop_threads(iterations, team), [=](std::uint64_t i) {
        const std::uint64_t base = insert(i);
        // Groups whose control bits are not all set keep their amplitudes unchanged.
        if ((base & mask) != mask) return;
        Kernels::PackedAmplitude old[d];
        apply_to_group(a, base, op, mp, d, old);
    });
}

// The general kernel: any number of targets, scratch allocated once per chunk.
void apply_any_size(std::vector<Complex>& state, std::size_t n, Qubits& targets,
                    const std::vector<Complex>& matrix, bool dagger, const Qubits& controls,
                    int team) {
    const std::size_t k = targets.size();
    const std::size_t d = std::size_t{1} << k;
    std::sort(targets.begin(), targets.end());
    // Unlike the fixed-size kernel, entries stay unpacked Complex values, and apply_to_group then
    // copies old amplitudes without packing them.
    const std::vector<Complex> m = kernel_matrix(matrix, d, dagger);
    std::vector<std::uint64_t> offset(d);
    Kernels::member_offsets(targets, offset);
    const std::uint64_t mask = Kernels::control_mask(controls);
    const Kernels::ZeroBitInserter insert(targets);
    const std::uint64_t iterations = std::uint64_t{1} << (n - k);
    Complex* a = state.data();
    // The chunk lambda captures by reference, so m, offset, mask and insert are shared by all
    // chunks rather than copied.
    Kernels::parallel_chunks(iterations, Kernels::loop_threads(iterations, team),
                             [&](std::uint64_t begin, std::uint64_t end) {
                                 // One scratch vector per chunk, reused by every group in [begin,
                                 // end), since d is only known at run time.
                                 std::vector<Complex> old(d);
                                 for (std::uint64_t i = begin; i < end; ++i) {
                                     const std::uint64_t base = insert(i);
                                     if ((base & mask) != mask) continue;
                                     apply_to_group(a, base, offset.data(), m.data(), d, old.data());
                                 }
                             });
}

}  // namespace

void _adjoint_row_major(std::vector<std::complex<double>>& matrix, bool dagger) {
    // Does nothing when not daggered or when the matrix is empty; otherwise it rewrites the
    // caller's matrix in place.
    if (!dagger || matrix.empty()) return;
    const std::size_t length = matrix.size();
    const auto side = static_cast<std::size_t>(std::sqrt(static_cast<double>(length)));
    // For 16 entries side is 4; for 12 entries side is 3 and 9 != 12, so the call throws before
    // touching the matrix.
    if (side * side != length) throw std::runtime_error("Matrix size is not a perfect square.");
    for (Complex& z : matrix) z = std::conj(z);
    // After every entry is conjugated, each off-diagonal pair is swapped once by taking only c >
    // r; diagonal entries are conjugated but not moved.
    for (std::size_t r = 0; r < side; ++r) {
        for (std::size_t c = r + 1; c < side; ++c) std::swap(matrix[r * side + c], matrix[c * side + r]);
    }
}

void QStateCPU<double>::process_multi_gate(Qubits& targets, Amplitudes& matrix, bool dagger) {
    _check_qubits(targets, {}, static_cast<std::ptrdiff_t>(matrix.size()));
    const std::size_t k = targets.size();
    // The vectorised kernels take an already-adjointed matrix, so on this path the caller's matrix
    // is rewritten in place, whereas the scalar kernels below adjoint a private copy.
    if (k >= 3 && k <= 5 && !m_generic_path && _has_fma_avx2()) {
        _adjoint_row_major(matrix, dagger);
        if (k == 3) _apply_3q_matrix_avx2(m_amplitudes, targets, matrix, m_qubit_num, m_max_threads);
        if (k == 4) _apply_4q_matrix_avx2(m_amplitudes, targets, matrix, m_qubit_num, m_max_threads);
        if (k == 5) _apply_5q_matrix_avx2(m_amplitudes, targets, matrix, m_qubit_num, m_max_threads);
        return;
    }
    // Three to five targets fall back to the scalar kernels with no controls; any other count goes
    // to the general kernel.
    if (k == 3) return _apply_3q_matrix(targets, matrix, dagger, {});
    if (k == 4) return _apply_4q_matrix(targets, matrix, dagger, {});
    if (k == 5) return _apply_5q_matrix(targets, matrix, dagger, {});
    _multi_gate(targets, matrix, dagger);
}

void QStateCPU<double>::process_multi_controlled_gate(Qubits& targets, const Qubits& controls,
                                                      Amplitudes& matrix, bool dagger) {
    _check_qubits(targets, controls, static_cast<std::ptrdiff_t>(matrix.size()));
    const std::size_t k = targets.size();
    // Controlled gates never take the vectorised path: three to five targets use the fixed-size
    // kernels with the controls passed through.
    if (k == 3) return _apply_3q_matrix(targets, matrix, dagger, controls);
    if (k == 4) return _apply_4q_matrix(targets, matrix, dagger, controls);
    if (k == 5) return _apply_5q_matrix(targets, matrix, dagger, controls);
    _multi_controlled_gate(targets, controls, matrix, dagger);
}

void QStateCPU<double>::_apply_3q_matrix(Qubits& targets, const Amplitudes& matrix, bool dagger,
                                         const Qubits& controls) {
    apply_fixed_size<3>(m_amplitudes, m_qubit_num, targets, matrix, dagger, controls, m_max_threads);
}

void QStateCPU<double>::_apply_4q_matrix(Qubits& targets, const Amplitudes& matrix, bool dagger,
                                         const Qubits& controls) {
    apply_fixed_size<4>(m_amplitudes, m_qubit_num, targets, matrix, dagger, controls, m_max_threads);
}

void QStateCPU<double>::_apply_5q_matrix(Qubits& targets, const Amplitudes& matrix, bool dagger,
                                         const Qubits& controls) {
    apply_fixed_size<5>(m_amplitudes, m_qubit_num, targets, matrix, dagger, controls, m_max_threads);
}

void QStateCPU<double>::_multi_gate(Qubits& targets, const Amplitudes& matrix, bool dagger) {
    apply_any_size(m_amplitudes, m_qubit_num, targets, matrix, dagger, {}, m_max_threads);
}

void QStateCPU<double>::_multi_controlled_gate(Qubits& targets, const Qubits& controls,
                                               const Amplitudes& matrix, bool dagger) {
    apply_any_size(m_amplitudes, m_qubit_num, targets, matrix, dagger, controls, m_max_threads);
}

}  // namespace Zezira3
