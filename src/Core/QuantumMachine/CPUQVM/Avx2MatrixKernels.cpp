// The vectorised dense kernels. A "run" is four consecutive amplitudes, loaded and
// stored as two 256-bit halves and held split into a vector of real parts and one of
// imaginary parts, lane l holding amplitude p + l. The two lowest targets decide how
// runs map to groups:
//
//   scheme 4 (qubits 0 and 1 are not targets): a run holds member m of four adjacent
//     groups, so every lane carries a result;
//   scheme 2 (exactly one of qubits 0, 1 is a target): a run holds members m, m+1 of
//     two groups; a column's vector is the run, or the run with its lanes reordered;
//   scheme 1 (qubits 0 and 1 are targets): a run holds members 4q .. 4q+3 of one group;
//     each member is broadcast to all lanes and lane l of the result run at 4q sums row
//     4q + l, with the matrix entries of the four rows laid side by side.
//
// For every output amplitude the sum runs over the columns in ascending order: the first
// product rounded, the rest accumulated by fused multiply-add (re: +re v re M, then
// -im v im M; im: +re v im M, then +im v re M).
#include "Core/QuantumMachine/CPUQVM/Avx2MatrixKernels.h"

#include "Core/QuantumMachine/CPUQVM/AmplitudeIndices.h"
#include "Utils/ParallelLoop.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZEZIRA3_AVX2 __attribute__((target("avx2,fma")))
#endif

namespace Zezira3 {

bool _has_fma_avx2() {
#if defined(__x86_64__) || defined(__i386__)
    // libgcc's answer includes the check (XGETBV) that the operating system saves the
    // 256-bit registers.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return has;
#else
    return false;
#endif
}

#if defined(__x86_64__) || defined(__i386__)
namespace {

using Qubits = std::vector<std::size_t>;

struct Run {
    __m256d re;
    __m256d im;
};

// Four amplitudes at `p` (interleaved real, imaginary) split into lanes 0..3.
ZEZIRA3_AVX2 inline Run load_run(const double* p) {
    const __m256d a = _mm256_loadu_pd(p);      // r0 i0 r1 i1
    const __m256d b = _mm256_loadu_pd(p + 4);  // r2 i2 r3 i3
    // unpack gives r0 r2 r1 r3; the permute restores r0 r1 r2 r3.
    return {_mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), _MM_SHUFFLE(3, 1, 2, 0)),
            _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), _MM_SHUFFLE(3, 1, 2, 0))};
}

ZEZIRA3_AVX2 inline void store_run(double* p, const Run& run) {
    const __m256d re = _mm256_permute4x64_pd(run.re, _MM_SHUFFLE(3, 1, 2, 0));  // r0 r2 r1 r3
    const __m256d im = _mm256_permute4x64_pd(run.im, _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_pd(p, _mm256_unpacklo_pd(re, im));      // r0 i0 r1 i1
    _mm256_storeu_pd(p + 4, _mm256_unpackhi_pd(re, im));  // r2 i2 r3 i3
}

// The first term of a sum, v times the entry (mr, mi): the real part's product rounded,
// then the imaginary product subtracted by fused multiply-add; likewise the imaginary part.
ZEZIRA3_AVX2 inline Run first_product(const Run& v, __m256d mr, __m256d mi) {
    return {_mm256_fnmadd_pd(v.im, mi, _mm256_mul_pd(v.re, mr)),
            _mm256_fmadd_pd(v.im, mr, _mm256_mul_pd(v.re, mi))};
}

// One more term accumulated in the documented order.
ZEZIRA3_AVX2 inline void add_product(Run& sum, const Run& v, __m256d mr, __m256d mi) {
    sum.re = _mm256_fmadd_pd(v.re, mr, sum.re);
    sum.im = _mm256_fmadd_pd(v.re, mi, sum.im);
    sum.re = _mm256_fnmadd_pd(v.im, mi, sum.re);
    sum.im = _mm256_fmadd_pd(v.im, mr, sum.im);
}

// Sum over c of row[c] * v[c] in every lane; `row` holds D interleaved complex entries.
template <unsigned D>
ZEZIRA3_AVX2 inline Run row_sum(const Run* v, const double* row) {
    Run sum = first_product(v[0], _mm256_broadcast_sd(row), _mm256_broadcast_sd(row + 1));
    for (unsigned c = 1; c < D; ++c) {
        add_product(sum, v[c], _mm256_broadcast_sd(row + 2 * c), _mm256_broadcast_sd(row + 2 * c + 1));
    }
    return sum;
}

// What a body needs: the matrix copy (interleaved, row-major), the member offsets and,
// for scheme 1, the entries of rows 4q .. 4q+3 in column c side by side (four real
// parts, then four imaginary parts, at 8 (q/4 D + c)).
template <unsigned K>
struct GroupLayout {
    static constexpr unsigned D = 1u << K;
    alignas(32) double matrix[2 * D * D];
    alignas(32) double rows_of_four[2 * D * D];
    std::uint64_t offset[D];
};

// Scheme 4: groups b, b+1, b+2, b+3.
template <unsigned K>
ZEZIRA3_AVX2 inline void four_groups(const GroupLayout<K>& g, std::uint64_t b, double* a) {
    constexpr unsigned D = GroupLayout<K>::D;
    Run v[D];
    for (unsigned m = 0; m < D; ++m) v[m] = load_run(a + 2 * (b + g.offset[m]));
    for (unsigned r = 0; r < D; ++r) store_run(a + 2 * (b + g.offset[r]), row_sum<D>(v, g.matrix + 2 * D * r));
}

// Scheme 2: groups b and b+2 (qubit 0 a target) or b and b+1 (qubit 1 a target).
template <unsigned K>
ZEZIRA3_AVX2 inline void two_groups(const GroupLayout<K>& g, std::uint64_t b, double* a,
                                    bool qubit0_is_target) {
    constexpr unsigned D = GroupLayout<K>::D;
    Run v[D];
    for (unsigned m = 0; m < D; m += 2) {
        v[m] = load_run(a + 2 * (b + g.offset[m]));
        // Column m + 1: member m + 1 moved to the lanes where member m stood.
        if (qubit0_is_target) {
            v[m + 1] = {_mm256_permute_pd(v[m].re, 0b0101), _mm256_permute_pd(v[m].im, 0b0101)};
        } else {
            v[m + 1] = {_mm256_permute2f128_pd(v[m].re, v[m].re, 0x01),
                        _mm256_permute2f128_pd(v[m].im, v[m].im, 0x01)};
        }
    }
    for (unsigned r = 0; r < D; r += 2) {
        const Run s0 = row_sum<D>(v, g.matrix + 2 * D * r);
        const Run s1 = row_sum<D>(v, g.matrix + 2 * D * (r + 1));
        Run out;
        if (qubit0_is_target) {
            // lanes: s0[0], s1[0], s0[2], s1[2]
            out.re = _mm256_blend_pd(s0.re, _mm256_permute_pd(s1.re, 0b0101), 0b1010);
            out.im = _mm256_blend_pd(s0.im, _mm256_permute_pd(s1.im, 0b0101), 0b1010);
        } else {
            // lanes: s0[0], s0[1], s1[0], s1[1]
            out.re = _mm256_permute2f128_pd(s0.re, s1.re, 0x20);
            out.im = _mm256_permute2f128_pd(s0.im, s1.im, 0x20);
        }
        store_run(a + 2 * (b + g.offset[r]), out);
    }
}

// Scheme 1: one group b; qubits 0 and 1 are its two lowest targets.
template <unsigned K>
ZEZIRA3_AVX2 inline void one_group(const GroupLayout<K>& g, std::uint64_t b, double* a) {
    constexpr unsigned D = GroupLayout<K>::D;
    Run member[D];  // member c in every lane
    for (unsigned q = 0; q < D; q += 4) {
        const Run run = load_run(a + 2 * (b + g.offset[q]));
        member[q] = {_mm256_permute4x64_pd(run.re, 0x00), _mm256_permute4x64_pd(run.im, 0x00)};
        member[q + 1] = {_mm256_permute4x64_pd(run.re, 0x55), _mm256_permute4x64_pd(run.im, 0x55)};
        member[q + 2] = {_mm256_permute4x64_pd(run.re, 0xAA), _mm256_permute4x64_pd(run.im, 0xAA)};
        member[q + 3] = {_mm256_permute4x64_pd(run.re, 0xFF), _mm256_permute4x64_pd(run.im, 0xFF)};
    }
    for (unsigned q = 0; q < D; q += 4) {
        const double* column = g.rows_of_four + 2 * D * q;
        Run sum = first_product(member[0], _mm256_load_pd(column), _mm256_load_pd(column + 4));
        for (unsigned c = 1; c < D; ++c) {
            add_product(sum, member[c], _mm256_load_pd(column + 8 * c), _mm256_load_pd(column + 8 * c + 4));
        }
        store_run(a + 2 * (b + g.offset[q]), sum);
    }
}

template <unsigned K, unsigned Step>
ZEZIRA3_AVX2 void run_group_steps(const GroupLayout<K>& g, const Kernels::ZeroBitInserter& insert,
                                  std::uint64_t begin, std::uint64_t end, double* a, bool qubit0_is_target) {
    for (std::uint64_t s = begin; s < end; ++s) {
        const std::uint64_t b = insert(s * Step);
        if constexpr (Step == 4) four_groups<K>(g, b, a);
        if constexpr (Step == 2) two_groups<K>(g, b, a, qubit0_is_target);
        if constexpr (Step == 1) one_group<K>(g, b, a);
    }
}

// The steps are shared out by Kernels::parallel_chunks; each chunk runs in a function
// compiled for AVX2 (the chunk's lambda itself is not).
template <unsigned K, unsigned Step>
void run_groups(const GroupLayout<K>& g, const Kernels::ZeroBitInserter& insert, std::uint64_t iterations,
                int threads, double* a, bool qubit0_is_target) {
    Kernels::parallel_chunks(iterations / Step, threads, [&](std::uint64_t begin, std::uint64_t end) {
        run_group_steps<K, Step>(g, insert, begin, end, a, qubit0_is_target);
    });
}

template <unsigned K>
ZEZIRA3_AVX2 void apply_matrix_with(GroupLayout<K>& g, std::vector<std::complex<double>>& state, Qubits& targets,
                                    const std::vector<std::complex<double>>& matrix, std::size_t n,
                                    int team) {
    constexpr unsigned D = 1u << K;
    std::sort(targets.begin(), targets.end());
    std::copy_n(reinterpret_cast<const double*>(matrix.data()), 2 * D * D, g.matrix);
    for (unsigned q = 0; q < D; q += 4) {
        for (unsigned c = 0; c < D; ++c) {
            for (unsigned l = 0; l < 4; ++l) {
                const std::complex<double> entry = matrix[(q + l) * D + c];
                g.rows_of_four[2 * D * q + 8 * c + l] = entry.real();
                g.rows_of_four[2 * D * q + 8 * c + 4 + l] = entry.imag();
            }
        }
    }
    Kernels::member_offsets(targets, g.offset);
    const Kernels::ZeroBitInserter insert(targets);
    const std::uint64_t iterations = std::uint64_t{1} << (n - K);
    const int threads = Kernels::loop_threads(iterations, team);
    double* a = reinterpret_cast<double*>(state.data());
    if (targets[1] == 1) {
        run_groups<K, 1>(g, insert, iterations, threads, a, true);
    } else if (targets[0] < 2) {
        run_groups<K, 2>(g, insert, iterations, threads, a, targets[0] == 0);
    } else {
        run_groups<K, 4>(g, insert, iterations, threads, a, false);
    }
}

// A layout larger than Eigen keeps a temporary on the stack (32 KiB for five targets)
// lives on the heap, as Eigen's do: a call reaches no deeper on its thread's stack than
// Utils/CallStack.h allows for.
template <unsigned K>
void apply_matrix_avx2(std::vector<std::complex<double>>& state, Qubits& targets,
                       const std::vector<std::complex<double>>& matrix, std::size_t n, int team) {
    if constexpr (sizeof(GroupLayout<K>) > EIGEN_STACK_ALLOCATION_LIMIT) {
        const auto layout = std::make_unique<GroupLayout<K>>();
        apply_matrix_with<K>(*layout, state, targets, matrix, n, team);
    } else {
        GroupLayout<K> layout;
        apply_matrix_with<K>(layout, state, targets, matrix, n, team);
    }
}

}  // namespace

void _apply_3q_matrix_avx2(std::vector<std::complex<double>>& state, std::vector<std::size_t>& targets,
                           const std::vector<std::complex<double>>& matrix, std::size_t n, int team) {
    apply_matrix_avx2<3>(state, targets, matrix, n, team);
}

void _apply_4q_matrix_avx2(std::vector<std::complex<double>>& state, std::vector<std::size_t>& targets,
                           const std::vector<std::complex<double>>& matrix, std::size_t n, int team) {
    apply_matrix_avx2<4>(state, targets, matrix, n, team);
}

void _apply_5q_matrix_avx2(std::vector<std::complex<double>>& state, std::vector<std::size_t>& targets,
                           const std::vector<std::complex<double>>& matrix, std::size_t n, int team) {
    apply_matrix_avx2<5>(state, targets, matrix, n, team);
}

#else

// Never called where _has_fma_avx2() is false.
void _apply_3q_matrix_avx2(std::vector<std::complex<double>>&, std::vector<std::size_t>&,
                           const std::vector<std::complex<double>>&, std::size_t, int) {}
void _apply_4q_matrix_avx2(std::vector<std::complex<double>>&, std::vector<std::size_t>&,
                           const std::vector<std::complex<double>>&, std::size_t, int) {}
void _apply_5q_matrix_avx2(std::vector<std::complex<double>>&, std::vector<std::size_t>&,
                           const std::vector<std::complex<double>>&, std::size_t, int) {}

#endif

}  // namespace Zezira3
