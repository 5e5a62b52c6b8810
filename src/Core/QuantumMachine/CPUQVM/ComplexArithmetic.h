#pragma once

// Complex products as the kernels form them: the textbook formula with separate
// multiplications, without the NaN and infinity recovery of std::complex's operator*
// (which costs a library call per product).

#include <complex>

namespace Zezira3::kernels {

using Complex = std::complex<double>;

inline Complex mul(const Complex& a, const Complex& b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// a*x + b*y, the two products added in that order.
inline Complex mul_add(const Complex& a, const Complex& x, const Complex& b, const Complex& y) {
    const Complex ax = mul(a, x), by = mul(b, y);
    return {ax.real() + by.real(), ax.imag() + by.imag()};
}

// i*a and -i*a.
inline Complex times_i(const Complex& a) { return {-a.imag(), a.real()}; }
inline Complex times_minus_i(const Complex& a) { return {a.imag(), -a.real()}; }

}  // namespace Zezira3::kernels
