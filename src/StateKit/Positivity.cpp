#include "StateKit/Positivity.h"

#include "StateKit/DenseDecompositions.h"
#include "StateKit/LargeBuffers.h"
#include "StateKit/TiledCholesky.h"
#include "StateKit/VectorNorm.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace Zezira3::StateKit {
namespace {

// The Hermitian part H = (M + M^dagger) / 2 of a square matrix M, with the norms that
// the validity tests of density matrices read, made in one pass over M.
struct HermitianPart {
    Eigen::MatrixXcd lower;  // s H in the lower triangle; the upper triangle is not set
    double norm_squared;     // ||s M||_F^2
    double asymmetry_squared;  // ||s (M - M^dagger)||_F^2
    // s: 1, or the power of two that keeps the squares of elements beyond 1e154 finite,
    // and the moduli the eigenvalue solvers scale by.
    double scale = 1.0;
    // Every element of M is a finite number.
    bool finite = true;

    // ||M - M^dagger||_F <= 1e-8 ||M||_F: Hermitian relative to its norm, as validation
    // asks.
    bool hermitian_within_1e8() const { return asymmetry_squared <= 1e-16 * norm_squared; }
};

// H and the sums of M into `part`, whose `lower` has M's size.
void fill_hermitian_part(const Eigen::MatrixXcd& m, HermitianPart& part) {
    const Eigen::Index n = m.rows();
    part.scale = 1.0;
    part.finite = true;
    // Tiles below the diagonal and their mirror images, so that both are read from
    // cache; columns of tiles shared out among the threads, their sums added in order.
    constexpr Eigen::Index kTile = 64;
    const Eigen::Index tiles = (n + kTile - 1) / kTile;
    struct Sums {
        double norm = 0.0, asymmetry = 0.0;
        Sums& operator+=(const Sums& other) {
            norm += other.norm;
            asymmetry += other.asymmetry;
            return *this;
        }
    };
    // H and the sums of the elements times `scale`, a power of two (so exactly).
    const auto tile_column = [&](Eigen::Index tj, double scale) {
        Sums sums;
        const Eigen::Index j0 = tj * kTile, j1 = std::min(n, j0 + kTile);
        for (Eigen::Index ti = tj; ti < tiles; ++ti) {
            const Eigen::Index i0 = ti * kTile, i1 = std::min(n, i0 + kTile);
            for (Eigen::Index j = j0; j < j1; ++j) {
                for (Eigen::Index i = std::max(i0, j); i < i1; ++i) {
                    const std::complex<double> below = m(i, j) * scale;
                    const std::complex<double> above = m(j, i) * scale;
                    // Halves first: the sum of two elements beyond half the largest double
                    // overflows.
                    part.lower(i, j) = below * 0.5 + std::conj(above) * 0.5;
                    const std::complex<double> difference = below - std::conj(above);
                    if (i == j) {
                        sums.norm += std::norm(below);
                        sums.asymmetry += std::norm(difference);
                    } else {
                        sums.norm += std::norm(below) + std::norm(above);
                        sums.asymmetry += 2 * std::norm(difference);
                    }
                }
            }
        }
        return sums;
    };
    const auto count = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    const auto sums_scaled_by = [&](double scale) {
        return Kernels::parallel_sum(
            static_cast<std::uint64_t>(tiles), heavy_threads(count),
            [&](std::uint64_t begin, std::uint64_t end) {
                Sums chunk;
                for (std::uint64_t tj = begin; tj < end; ++tj) chunk += tile_column(static_cast<Eigen::Index>(tj), scale);
                return chunk;
            },
            1);
    };
    Sums sums = sums_scaled_by(1.0);
    // Squares beyond the largest double (elements of 1e200) made both sums infinite, and
    // any asymmetry then passed for rounding. The test compares the two sums, so both are
    // taken again with the elements scaled by the power of two that brings the largest
    // part near 1: a part, as a modulus may overflow where the parts do not. H is taken
    // again with them, for the eigenvalue solvers divide by its largest modulus. An
    // element that is not finite makes the sums so whatever the scale: no number to test.
    if (!std::isfinite(sums.norm) || !std::isfinite(sums.asymmetry)) {
        const double largest = largest_part(m.data(), static_cast<std::uint64_t>(m.size()));
        if (!std::isfinite(largest)) {
            part.finite = false;
        } else if (largest > 0.0) {
            part.scale = scale_for(largest);
            sums = sums_scaled_by(part.scale);
        }
    }
    part.norm_squared = sums.norm;
    part.asymmetry_squared = sums.asymmetry;
}

// The validity threshold of the eigenvalues, and the Cholesky tests' margin from it.
constexpr double kThreshold = 1e-8;
constexpr double kCholeskyMargin = 5e-9;
// The largest ||M||_F whose factorisation's backward error lies far inside the margin:
// of the order of n^1.5 rounding of the norm, 1e-10 at 8192 rows.
constexpr double kCholeskyLargestNorm = 2.0;

// Whether Cholesky's factorisation of H + shift I completes, over part.lower (which holds
// H, and no longer does).
bool shifted_cholesky_completes(HermitianPart& part, double shift) {
    part.lower.diagonal().array() += shift;
    return cholesky_completes(part.lower);
}

// ||(M - M^dagger) / 2||_F.
double skew_of(const HermitianPart& part) {
    return std::sqrt(part.asymmetry_squared) / part.scale / 2;
}

std::optional<bool> decided_by_eigenvalues(HermitianPart&& part, bool imaginary_within) {
    const auto n = static_cast<double>(part.lower.rows());
    // Everything in the units of part.lower, s H: the threshold times s may be subnormal,
    // but nothing overflows when s is not 1.
    const double threshold = kThreshold * part.scale;
    const double skew = std::sqrt(part.asymmetry_squared) / 2;
    const auto eigenvalues = hermitian_eigenvalues(std::move(part.lower));
    if (!eigenvalues) return std::nullopt;
    if (eigenvalues->size() == 0) return true;
    const double smallest = eigenvalues->minCoeff();
    const double rounding = 1e-12 * std::max(part.scale, eigenvalues->cwiseAbs().maxCoeff());
    if (smallest >= -threshold + rounding) {
        if (imaginary_within && skew > threshold) return std::nullopt;
        return true;
    }
    if (smallest < -threshold - rounding - std::sqrt(n) * skew) return false;
    return std::nullopt;
}

}  // namespace

std::optional<bool> hermitian_and_positive(const Eigen::MatrixXcd& m, bool imaginary_within) {
    HermitianPart part{Eigen::MatrixXcd(m.rows(), m.rows()), 0.0, 0.0};
    fill_hermitian_part(m, part);
    // An infinite element passed for Hermitian (inf <= 1e-16 inf), and the solvers then
    // read garbage or failed: no matrix with an element that is not finite is a state.
    if (!part.finite || !part.hermitian_within_1e8()) return false;
    const double skew = skew_of(part);
    if (part.norm_squared / (part.scale * part.scale) <= kCholeskyLargestNorm * kCholeskyLargestNorm) {
        const double n = static_cast<double>(m.rows());
        // Hermitian within 1e-8 and ||M||_F <= 2 bound the imaginary parts within 1e-8:
        // the eigenvalues would say true as well.
        if (shifted_cholesky_completes(part, kThreshold - kCholeskyMargin)) return true;
        fill_hermitian_part(m, part);
        if (!shifted_cholesky_completes(part, kThreshold + kCholeskyMargin + std::sqrt(n) * skew)) return false;
        fill_hermitian_part(m, part);
    }
    return decided_by_eigenvalues(std::move(part), imaginary_within);
}

}  // namespace Zezira3::StateKit
