#pragma once

#include <Eigen/Dense>

namespace Zezira3::StateKit {

// A matrix carried times a power of two, 2^exponent: the form in which channel conversions
// hold matrices whose elements, or the sums on the way to them, may lie beyond the
// largest double. The value is matrix / 2^exponent; the matrix itself is finite.
struct ScaledDense {
    Eigen::MatrixXcd matrix;
    int exponent = 0;
};

// The exponent e for which 2^e brings the largest part of `matrix` near 1 (scale_for's,
// VectorNorm.h); 0 for a matrix of zeros or one holding a part that is not finite.
int scale_exponent(const Eigen::MatrixXcd& matrix);
// The same from the largest part itself (largest_part's).
int scale_exponent(double largest);

// matrix 2^exponent, element by element: exact where the result stays a normal double,
// infinite only where it passes the largest one, whatever the exponent.
Eigen::MatrixXcd times_power_of_two(Eigen::MatrixXcd matrix, int exponent);

// The value, scaled.matrix / 2^exponent: infinite only where an element lies beyond the
// largest double.
Eigen::MatrixXcd unscaled(ScaledDense scaled);

// The image under a linear map `f` of the value matrix / 2^exponent, as f(matrix) with
// the same exponent where that comes out finite. Otherwise its sums overflowed (inf - inf
// leaves NaN) or the image lies beyond the largest double: then f(matrix 2^e) with the e
// that brings the largest part of the matrix near 1, and the exponents added.
template <typename Linear>
ScaledDense scaled_image(const Eigen::MatrixXcd& matrix, int exponent, const Linear& f) {
    ScaledDense image{f(matrix), exponent};
    if (image.matrix.allFinite()) return image;
    const int e = scale_exponent(matrix);
    return {f(times_power_of_two(matrix, e)), exponent + e};
}

}  // namespace Zezira3::StateKit
