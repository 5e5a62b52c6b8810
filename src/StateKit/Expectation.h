#pragma once

#include "StateKit/LargeBuffers.h"

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>

namespace Zezira3::StateKit {

// psi^dagger A psi = sum_ij conj(psi_i) A_ij psi_j for an n x n matrix A, n = psi.size().
// When a number of psi or A is not finite the result is not finite either (a product with
// 0 included), so a caller may examine the inputs only when the result is not finite.

// The rows a row product (below) reads side by side: each is a stream of its own, and
// streams read together keep more of memory's bandwidth busy than one.
inline constexpr std::size_t kRowGroup = 4;

// out[r] = sum_j rows[r][j] psi[j] for r < count <= kRowGroup. Each row's sum is taken in
// the same order whatever rows are read beside it, so a row's product has the same bits in
// any group. With AVX2 and FMA where the processor has them (about the speed of BLAS's
// zgemv), else element by element.
void row_products(const std::complex<double>* const* rows, std::size_t count,
                  std::span<const std::complex<double>> psi, std::complex<double>* out);

// A given by rows: row_at(i) points at the n elements of row i. Each row is read once in
// storage order, kRowGroup rows at a time, by every core when large. The sum is cut into
// chunks by n alone and the chunks' sums are added in order, so it has the same bits on
// any number of threads, and for the same numbers however the rows are stored.
template <typename RowAt>
std::complex<double> expectation_from_rows(std::span<const std::complex<double>> psi, RowAt row_at) {
    return Kernels::parallel_sum(
        psi.size(), heavy_threads(psi.size() * psi.size()),
        [&](std::uint64_t begin, std::uint64_t end) {
            std::complex<double> sum(0.0, 0.0);
            for (std::uint64_t i = begin; i < end; i += kRowGroup) {
                const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kRowGroup, end - i));
                const std::complex<double>* rows[kRowGroup];
                std::complex<double> products[kRowGroup];
                for (std::size_t r = 0; r < count; ++r) rows[r] = row_at(static_cast<std::ptrdiff_t>(i + r));
                row_products(rows, count, psi, products);
                for (std::size_t r = 0; r < count; ++r) sum += std::conj(psi[i + r]) * products[r];
            }
            return sum;
        },
        kRowGroup);
}

// A stored row-major at `a`, element (i, j) at a[i stride + j] (stride >= n), by rows as
// above: the same bits as the rows given one by one.
std::complex<double> row_major_expectation(std::span<const std::complex<double>> psi,
                                           const std::complex<double>* a, std::size_t stride);

}  // namespace Zezira3::StateKit
