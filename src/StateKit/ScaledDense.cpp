#include "StateKit/ScaledDense.h"

#include "StateKit/VectorNorm.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace Zezira3::StateKit {

int scale_exponent(const Eigen::MatrixXcd& matrix) {
    return scale_exponent(largest_part(matrix.data(), static_cast<std::uint64_t>(matrix.size())));
}

int scale_exponent(double largest) {
    return std::isfinite(largest) && largest > 0.0 ? std::ilogb(scale_for(largest)) : 0;
}

Eigen::MatrixXcd times_power_of_two(Eigen::MatrixXcd matrix, int exponent) {
    if (exponent == 0) return matrix;
    // A product with a power of two that is a double rounds as ldexp does, once; beyond
    // the doubles' exponents, part by part.
    if (exponent >= -1022 && exponent <= 1023) {
        matrix *= std::ldexp(1.0, exponent);
    } else {
        double* parts = reinterpret_cast<double*>(matrix.data());
        for (Eigen::Index k = 0; k < 2 * matrix.size(); ++k) parts[k] = std::ldexp(parts[k], exponent);
    }
    return matrix;
}

Eigen::MatrixXcd unscaled(ScaledDense scaled) {
    return times_power_of_two(std::move(scaled.matrix), -scaled.exponent);
}

}  // namespace Zezira3::StateKit
