#include "StateKit/LargeBuffers.h"

#include <sys/mman.h>

#include <cstdint>

#if defined(__GNUC__) && defined(__x86_64__)
#define ZEZIRA3_TRANSPOSE_AVX 1
#include <immintrin.h>
#endif

namespace Zezira3::StateKit {
namespace {

using Complex = std::complex<double>;

// The side of the tiles of the transposing copies: a tile's rows in and its rows out
// each lie in 8 pages, which the first-level TLB and cache hold together.
constexpr std::ptrdiff_t kCacheTile = 8;
// Complex numbers in a 64-byte cache line.
constexpr std::ptrdiff_t kLine = 4;

// out(i, j) = in(j, i) (conjugated when asked) for i in [i0, i1), j in [j0, j1), by tiles.
void transpose_elements(const Complex* in, std::ptrdiff_t in_stride, Complex* out, std::ptrdiff_t out_stride,
                        std::ptrdiff_t i0, std::ptrdiff_t i1, std::ptrdiff_t j0, std::ptrdiff_t j1, bool conjugated) {
    for (std::ptrdiff_t jt = j0; jt < j1; jt += kCacheTile) {
        const std::ptrdiff_t je = std::min(j1, jt + kCacheTile);
        for (std::ptrdiff_t it = i0; it < i1; it += kCacheTile) {
            const std::ptrdiff_t ie = std::min(i1, it + kCacheTile);
            for (std::ptrdiff_t j = jt; j < je; ++j) {
                for (std::ptrdiff_t i = it; i < ie; ++i) {
                    const Complex x = in[j + i * in_stride];
                    out[i + j * out_stride] = conjugated ? std::conj(x) : x;
                }
            }
        }
    }
}

#ifdef ZEZIRA3_TRANSPOSE_AVX
// Elements from `row` to the next cache line, the same for every row `stride` apart; 0
// where rows start at different places within a line.
std::ptrdiff_t to_line(const Complex* row, std::ptrdiff_t stride) {
    const auto address = reinterpret_cast<std::uintptr_t>(row);
    if (stride % kLine != 0 || address % sizeof(Complex) != 0) return 0;
    return static_cast<std::ptrdiff_t>((kLine - address / sizeof(Complex) % kLine) % kLine);
}

// to[0, 4) = the lanes of (low, high) that _mm256_permute2f128_pd picks by kLanes, the imaginary
// parts' signs flipped by `sign` or not.
template <int kLanes>
__attribute__((target("avx"), always_inline)) inline void store_lanes(double* to, __m256d low, __m256d high,
                                                                      __m256d sign) {
    _mm256_storeu_pd(to, _mm256_xor_pd(_mm256_permute2f128_pd(low, high, kLanes), sign));
}

// As transpose_elements for i1 - i0 and j1 - j0 multiples of 4, by blocks of 4 x 4: four
// rows of `in` read as eight halves of 256 bits, swapped by 128-bit lanes into four rows
// of `out`.
__attribute__((target("avx"))) void transpose_blocks(const Complex* in, std::ptrdiff_t in_stride, Complex* out,
                                                     std::ptrdiff_t out_stride, std::ptrdiff_t i0, std::ptrdiff_t i1,
                                                     std::ptrdiff_t j0, std::ptrdiff_t j1, bool conjugated) {
    // Flips the sign of the imaginary parts, or of nothing.
    const __m256d sign = conjugated ? _mm256_set_pd(-0.0, 0.0, -0.0, 0.0) : _mm256_setzero_pd();
    const std::ptrdiff_t s = 2 * in_stride, t = 2 * out_stride;
    for (std::ptrdiff_t jt = j0; jt < j1; jt += kCacheTile) {
        const std::ptrdiff_t je = std::min(j1, jt + kCacheTile);
        for (std::ptrdiff_t it = i0; it < i1; it += kCacheTile) {
            const std::ptrdiff_t ie = std::min(i1, it + kCacheTile);
            for (std::ptrdiff_t j = jt; j < je; j += kLine) {
                for (std::ptrdiff_t i = it; i < ie; i += kLine) {
                    const double* p = reinterpret_cast<const double*>(in + j + i * in_stride);
                    double* o = reinterpret_cast<double*>(out + i + j * out_stride);
                    // Row a of the block: a0 holds its elements 0 and 1, a1 its 2 and 3.
                    const __m256d a0 = _mm256_loadu_pd(p), a1 = _mm256_loadu_pd(p + 4);
                    const __m256d b0 = _mm256_loadu_pd(p + s), b1 = _mm256_loadu_pd(p + s + 4);
                    const __m256d c0 = _mm256_loadu_pd(p + 2 * s), c1 = _mm256_loadu_pd(p + 2 * s + 4);
                    const __m256d d0 = _mm256_loadu_pd(p + 3 * s), d1 = _mm256_loadu_pd(p + 3 * s + 4);
                    // Row b of the result: element b of each row, by halves.
                    store_lanes<0x20>(o, a0, b0, sign);
                    store_lanes<0x20>(o + 4, c0, d0, sign);
                    store_lanes<0x31>(o + t, a0, b0, sign);
                    store_lanes<0x31>(o + t + 4, c0, d0, sign);
                    store_lanes<0x20>(o + 2 * t, a1, b1, sign);
                    store_lanes<0x20>(o + 2 * t + 4, c1, d1, sign);
                    store_lanes<0x31>(o + 3 * t, a1, b1, sign);
                    store_lanes<0x31>(o + 3 * t + 4, c1, d1, sign);
                }
            }
        }
    }
}
#endif

}  // namespace

bool has_transpose_kernel(TransposeKernel kernel) {
#ifdef ZEZIRA3_TRANSPOSE_AVX
    static const bool has_avx = __builtin_cpu_supports("avx");
    if (kernel == TransposeKernel::Avx) return has_avx;
#endif
    return kernel == TransposeKernel::Elements;
}

void transpose_columns(const Complex* in, std::ptrdiff_t in_stride, Complex* out, std::ptrdiff_t out_stride,
                       std::ptrdiff_t rows, std::ptrdiff_t j_begin, std::ptrdiff_t j_end, bool conjugated) {
    static const TransposeKernel best =
        has_transpose_kernel(TransposeKernel::Avx) ? TransposeKernel::Avx : TransposeKernel::Elements;
    transpose_columns(in, in_stride, out, out_stride, rows, j_begin, j_end, conjugated, best);
}

void transpose_columns(const Complex* in, std::ptrdiff_t in_stride, Complex* out, std::ptrdiff_t out_stride,
                       std::ptrdiff_t rows, std::ptrdiff_t j_begin, std::ptrdiff_t j_end, bool conjugated,
                       TransposeKernel kernel) {
#ifdef ZEZIRA3_TRANSPOSE_AVX
    // The blocks start where a row of `in` and a row of `out` begin a cache line.
    const std::ptrdiff_t jb = std::min(j_end, j_begin + to_line(in + j_begin, in_stride));
    const std::ptrdiff_t ib = std::min(rows, to_line(out + j_begin * out_stride, out_stride));
    const std::ptrdiff_t je = jb + (j_end - jb) / kLine * kLine, ie = ib + (rows - ib) / kLine * kLine;
    if (kernel == TransposeKernel::Avx && jb < je && ib < ie) {
        transpose_blocks(in, in_stride, out, out_stride, ib, ie, jb, je, conjugated);
        // The edges: whole columns left and right of the blocks, rows above and below.
        transpose_elements(in, in_stride, out, out_stride, 0, rows, j_begin, jb, conjugated);
        transpose_elements(in, in_stride, out, out_stride, 0, rows, je, j_end, conjugated);
        transpose_elements(in, in_stride, out, out_stride, 0, ib, jb, je, conjugated);
        transpose_elements(in, in_stride, out, out_stride, ie, rows, jb, je, conjugated);
        return;
    }
#else
    (void)kernel;
#endif
    transpose_elements(in, in_stride, out, out_stride, 0, rows, j_begin, j_end, conjugated);
}

void advise_huge_pages(void* data, std::size_t bytes) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
    // Advice only: where the kernel has no huge pages to give, nothing changes.
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

Eigen::MatrixXcd uninitialised_dense(Eigen::Index rows, Eigen::Index cols) {
    Eigen::MatrixXcd dense(rows, cols);
    advise_huge_pages(dense.data(), static_cast<std::size_t>(dense.size()) * sizeof(dense(0, 0)));
    return dense;
}

Eigen::MatrixXcd parallel_copy(const Eigen::MatrixXcd& dense) {
    Eigen::MatrixXcd copy = uninitialised_dense(dense.rows(), dense.cols());
    parallel_copy(dense.data(), static_cast<std::size_t>(dense.size()), copy.data());
    return copy;
}

}  // namespace Zezira3::StateKit
