#pragma once

// Dense 8x8, 16x16 and 32x32 matrices on three to five target qubits with 256-bit
// vectors and fused multiply-add. Only these functions are compiled for AVX2 and FMA
// (per-function target attributes); call them only when _has_fma_avx2() is true.

#include <complex>
#include <cstddef>
#include <vector>

namespace Zezira3 {

// Whether the processor has AVX2 and FMA and the operating system saves the 256-bit
// registers; asked once per process.
bool _has_fma_avx2();

// Apply the row-major 2^k x 2^k `matrix` (bit j of its index on the j-th smallest
// target) to the k = 3, 4 or 5 distinct `targets` of an n-qubit `state`, sorting
// `targets` in place. Loops of more than 512 base indices run on `team` threads (0:
// OpenMP's maximum). Nothing is checked: the caller guarantees distinct targets below
// n and a matrix of 4^k entries. Every amplitude is the sum over the columns in
// ascending order, each product accumulated by fused multiply-add, so the result does
// not depend on the thread count.
void _apply_3q_matrix_avx2(std::vector<std::complex<double>>& state, std::vector<std::size_t>& targets,
                           const std::vector<std::complex<double>>& matrix, std::size_t n, int team);
void _apply_4q_matrix_avx2(std::vector<std::complex<double>>& state, std::vector<std::size_t>& targets,
                           const std::vector<std::complex<double>>& matrix, std::size_t n, int team);
void _apply_5q_matrix_avx2(std::vector<std::complex<double>>& state, std::vector<std::size_t>& targets,
                           const std::vector<std::complex<double>>& matrix, std::size_t n, int team);

}  // namespace Zezira3
