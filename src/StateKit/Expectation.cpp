#include "StateKit/Expectation.h"

#if defined(__GNUC__) && defined(__x86_64__)
#define ZEZIRA3_ROW_PRODUCTS_AVX2 1
#include <immintrin.h>
#endif

namespace Zezira3::StateKit {
namespace {

using Complex = std::complex<double>;

// Row by row, element by element.
void row_products_plain(const Complex* const* rows, std::size_t count, std::span<const Complex> psi, Complex* out) {
    for (std::size_t r = 0; r < count; ++r) {
        double re = 0.0, im = 0.0;
        for (std::size_t j = 0; j < psi.size(); ++j) {
            const Complex a = rows[r][j], x = psi[j];
            re += a.real() * x.real() - a.imag() * x.imag();
            im += a.real() * x.imag() + a.imag() * x.real();
        }
        out[r] = {re, im};
    }
}

#ifdef ZEZIRA3_ROW_PRODUCTS_AVX2
// kRows rows side by side, two elements at a time. Per row: p gathers a x by parts
// (re re, im im, re re, im im), q gathers a against x with its parts swapped (re im, im re,
// ...); re = p0 - p1 + p2 - p3 and im = q0 + q1 + q2 + q3, and an odd last element is
// added alone. Nothing of one row's sum depends on the rows beside it.
template <std::size_t kRows>
__attribute__((target("avx2,fma"), always_inline)) inline void row_products_avx2(const Complex* const* rows,
                                                                                  std::span<const Complex> psi,
                                                                                  Complex* out) {
    const std::size_t n = psi.size();
    const double* x = reinterpret_cast<const double*>(psi.data());
    __m256d p[kRows], q[kRows];
    for (std::size_t r = 0; r < kRows; ++r) p[r] = q[r] = _mm256_setzero_pd();
    std::size_t j = 0;
    for (; j + 2 <= n; j += 2) {
        const __m256d xs = _mm256_loadu_pd(x + 2 * j), swapped = _mm256_permute_pd(xs, 0b0101);
        for (std::size_t r = 0; r < kRows; ++r) {
            const __m256d as = _mm256_loadu_pd(reinterpret_cast<const double*>(rows[r] + j));
            p[r] = _mm256_fmadd_pd(as, xs, p[r]);
            q[r] = _mm256_fmadd_pd(as, swapped, q[r]);
        }
    }
    for (std::size_t r = 0; r < kRows; ++r) {
        alignas(32) double ps[4], qs[4];
        _mm256_store_pd(ps, p[r]);
        _mm256_store_pd(qs, q[r]);
        double re = (ps[0] - ps[1]) + (ps[2] - ps[3]), im = (qs[0] + qs[1]) + (qs[2] + qs[3]);
        if (j < n) {
            const Complex a = rows[r][j], b = psi[j];
            re += a.real() * b.real() - a.imag() * b.imag();
            im += a.real() * b.imag() + a.imag() * b.real();
        }
        out[r] = {re, im};
    }
}

__attribute__((target("avx2,fma"))) void row_products_avx2(const Complex* const* rows, std::size_t count,
                                                           std::span<const Complex> psi, Complex* out) {
    static_assert(kRowGroup == 4);
    switch (count) {
        case 4: return row_products_avx2<4>(rows, psi, out);
        case 3: return row_products_avx2<3>(rows, psi, out);
        case 2: return row_products_avx2<2>(rows, psi, out);
        default: return row_products_avx2<1>(rows, psi, out);
    }
}
#endif

}  // namespace

void row_products(const Complex* const* rows, std::size_t count, std::span<const Complex> psi, Complex* out) {
#ifdef ZEZIRA3_ROW_PRODUCTS_AVX2
    static const bool has_avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (has_avx2) return row_products_avx2(rows, count, psi, out);
#endif
    row_products_plain(rows, count, psi, out);
}

Complex row_major_expectation(std::span<const Complex> psi, const Complex* a, std::size_t stride) {
    return expectation_from_rows(psi, [&](std::ptrdiff_t i) { return a + static_cast<std::size_t>(i) * stride; });
}

}  // namespace Zezira3::StateKit
