#pragma once

#include <complex>
#include <cstdint>

namespace Zezira3::StateKit {

// The Euclidean norm of a complex vector as a double and a power of two: the elements
// times `scale` have norm `norm`, so the vector normalised is x scale / norm and its norm
// is norm / scale. `scale` is 1 unless the plain sum of squares leaves the range in which
// it is the norm's square to rounding: a norm beyond the largest double (elements of
// 1e308), squares that overflow (1e200) or underflow (1e-200, subnormal elements).
struct ScaledNorm {
    double norm;
    double scale;
};

// The norm of data[0, count), summed part by part in chunks fixed by `count` and added
// in order: the same bits on every run and on any number of threads. One vectorised
// parallel pass for ordinary magnitudes; only a sum that over- or underflows is taken
// again, after one pass for the largest part, scaled by a power of two chosen from it
// (so exactly). A vector holding an infinite or NaN part, or only zeros, has scale 1 and
// the plain norm: infinite, NaN or 0.
ScaledNorm scaled_norm(const std::complex<double>* data, std::uint64_t count);

// The largest real or imaginary part of data[0, count) in magnitude, or the first that is
// not finite: finite whenever every part is, where a modulus or a square may not be.
double largest_part(const std::complex<double>* data, std::uint64_t count);

// The power of two that brings `largest` (positive, finite) to [1, 4), a subnormal one to
// 2^-51 or more: parts so scaled stay exact above the subnormals, 2^27 squares sum finite.
double scale_for(double largest);

}  // namespace Zezira3::StateKit
