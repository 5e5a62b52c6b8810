#pragma once

#include "StateKit/LargeBuffers.h"

#include <Eigen/Dense>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>

namespace Zezira3::StateKit {

// psi^dagger A psi = sum_ij conj(psi_i) A_ij psi_j for an n x n matrix A, n = psi.size().
// When a number of psi or A is not finite the result is not finite either (a product with
// 0 included), so a caller may examine the inputs only when the result is not finite.

// A given by rows: row_at(i) points at the n elements of row i. Each row is read once in
// storage order, the row products vectorised, by every core when large.
template <typename RowAt>
std::complex<double> expectation_from_rows(std::span<const std::complex<double>> psi, RowAt row_at) {
    const auto n = static_cast<std::ptrdiff_t>(psi.size());
    const Eigen::Map<const Eigen::VectorXcd> v(psi.data(), n);
    return Kernels::parallel_sum(
        psi.size(), heavy_threads(psi.size() * psi.size()),
        [&](std::uint64_t begin, std::uint64_t end) {
            std::complex<double> sum(0.0, 0.0);
            for (auto i = static_cast<std::ptrdiff_t>(begin); i < static_cast<std::ptrdiff_t>(end); ++i) {
                const std::complex<double> dot = Eigen::Map<const Eigen::VectorXcd>(row_at(i), n).cwiseProduct(v).sum();
                sum += std::conj(psi[static_cast<std::size_t>(i)]) * dot;
            }
            return sum;
        },
        1);
}

// A stored row-major at `a`, element (i, j) at a[i stride + j] (stride >= n). Where the
// library is built with BLAS, by bands of rows on as many threads as the work fills, each
// band one matrix-vector product (zgemv, on one thread) then psi^dagger y over the band;
// otherwise, and when psi holds a zero (a BLAS may skip the column of a zero, and with it
// a number that is not finite) or a number that is not finite, by rows as above. Either
// way the bands or chunks depend on n alone and their sums are added in order: the same
// bits on any number of threads.
std::complex<double> row_major_expectation(std::span<const std::complex<double>> psi,
                                           const std::complex<double>* a, std::size_t stride);

}  // namespace Zezira3::StateKit
