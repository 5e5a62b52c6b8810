#include "StateKit/VectorNorm.h"

#include "StateKit/LargeBuffers.h"

#include <algorithm>
#include <cmath>

namespace Zezira3::StateKit {

namespace {

// The smallest sum of squares taken as it comes. A square below the smallest normal
// double keeps only its bits above 2^-1075, so it is off by up to 2^-1075; over the 2^27
// parts of the largest vector that is within rounding (2^-53) of a sum of 2^-995 or more.
constexpr double kSmallestPlainSum = 0x1p-995;

// The sum over the elements' parts p of scaled(p)^2.
template <typename Scaled>
double sum_of_squares(const std::complex<double>* data, std::uint64_t count, Scaled scaled) {
    const double* parts = reinterpret_cast<const double*>(data);
    return Kernels::parallel_sum(
        2 * count, heavy_threads(count), [parts, scaled](std::uint64_t begin, std::uint64_t end) {
            double chunk = 0.0;
#pragma omp simd reduction(+ : chunk)
            for (std::uint64_t k = begin; k < end; ++k) {
                const double x = scaled(parts[k]);
                chunk += x * x;
            }
            return chunk;
        });
}

}  // namespace

double largest_part(const std::complex<double>* data, std::uint64_t count) {
    const double* parts = reinterpret_cast<const double*>(data);
    // One vectorised pass; x * 0 is NaN only for a part that is not finite.
    double largest = 0.0, not_finite = 0.0;
#pragma omp simd reduction(max : largest) reduction(+ : not_finite)
    for (std::uint64_t k = 0; k < 2 * count; ++k) {
        largest = std::max(largest, std::abs(parts[k]));
        not_finite += parts[k] * 0.0;
    }
    if (not_finite == 0.0) return largest;
    for (std::uint64_t k = 0; k < 2 * count; ++k) {
        if (!std::isfinite(parts[k])) return std::abs(parts[k]);
    }
    return largest;
}

double scale_for(double largest) {
    return std::ldexp(1.0, std::clamp(-std::ilogb(largest), -1022, 1023));
}

ScaledNorm scaled_norm(const std::complex<double>* data, std::uint64_t count) {
    // The plain pass multiplies by no scale: it costs what a plain sum of squares does.
    const double sum = sum_of_squares(data, count, [](double x) { return x; });
    if (std::isfinite(sum) && sum >= kSmallestPlainSum) return {std::sqrt(sum), 1.0};
    const double largest = largest_part(data, count);
    if (!std::isfinite(largest) || largest == 0.0) return {std::sqrt(sum), 1.0};
    const double scale = scale_for(largest);
    return {std::sqrt(sum_of_squares(data, count, [scale](double x) { return x * scale; })), scale};
}

}  // namespace Zezira3::StateKit
