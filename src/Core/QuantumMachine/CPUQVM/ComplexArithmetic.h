#pragma once

// Complex products as the kernels form them: the textbook formula with separate
// multiplications, (ar br - ai bi, ar bi + ai br), and sums of products added in
// increasing column order; no fused multiply-add and no NaN recovery (std::complex's
// operator* calls a library routine for that on every product).
//
// On x86-64 both parts of a product are formed in one SSE2 register: with a matrix
// entry split once into (re, re) and (-im, im) and an amplitude held with its swapped
// copy (im, re), a product is two multiplications and one addition, rounded exactly as
// the scalar formula (the negation is exact).

#include <complex>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Zezira3::Kernels {

using Complex = std::complex<double>;

#if defined(__SSE2__)

struct PackedEntry {
    __m128d re;  // re, re
    __m128d im;  // -im, im
};

struct PackedAmplitude {
    __m128d value;    // re, im
    __m128d swapped;  // im, re
};

inline PackedEntry pack_entry(const Complex& z) {
    return {_mm_set1_pd(z.real()), _mm_set_pd(z.imag(), -z.imag())};
}

inline PackedAmplitude pack_amplitude(const Complex& z) {
    const __m128d value = _mm_loadu_pd(reinterpret_cast<const double*>(&z));
    return {value, _mm_shuffle_pd(value, value, 1)};
}

inline __m128d product(const PackedEntry& m, const PackedAmplitude& a) {
    return _mm_add_pd(_mm_mul_pd(m.re, a.value), _mm_mul_pd(m.im, a.swapped));
}

inline Complex unpack(__m128d v) {
    Complex z;
    _mm_storeu_pd(reinterpret_cast<double*>(&z), v);
    return z;
}

// sum over c < d of row[c] * v[c].
inline Complex dot(const PackedEntry* row, const PackedAmplitude* v, std::size_t d) {
    __m128d sum = product(row[0], v[0]);
    for (std::size_t c = 1; c < d; ++c) sum = _mm_add_pd(sum, product(row[c], v[c]));
    return unpack(sum);
}

inline Complex mul(const Complex& a, const Complex& b) {
    return unpack(product(pack_entry(a), pack_amplitude(b)));
}

#else

struct PackedEntry {
    Complex z;
};

struct PackedAmplitude {
    Complex z;
};

inline PackedEntry pack_entry(const Complex& z) { return {z}; }
inline PackedAmplitude pack_amplitude(const Complex& z) { return {z}; }

inline Complex mul(const Complex& a, const Complex& b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

inline Complex dot(const PackedEntry* row, const PackedAmplitude* v, std::size_t d) {
    Complex sum = mul(row[0].z, v[0].z);
    for (std::size_t c = 1; c < d; ++c) sum += mul(row[c].z, v[c].z);
    return sum;
}

#endif

// m * a for an entry split once.
inline Complex mul(const PackedEntry& m, const Complex& a) {
    const PackedAmplitude v = pack_amplitude(a);
    return dot(&m, &v, 1);
}

// sum over c < d of row[c] * v[c], for matrices too large to keep split.
inline Complex dot(const Complex* row, const Complex* v, std::size_t d) {
    Complex sum = mul(row[0], v[0]);
    for (std::size_t c = 1; c < d; ++c) sum += mul(row[c], v[c]);
    return sum;
}

// i*a and -i*a.
inline Complex times_i(const Complex& a) { return {-a.imag(), a.real()}; }
inline Complex times_minus_i(const Complex& a) { return {a.imag(), -a.real()}; }

}  // namespace Zezira3::Kernels
