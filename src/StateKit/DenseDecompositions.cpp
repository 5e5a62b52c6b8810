#include "StateKit/DenseDecompositions.h"

#include "StateKit/VectorNorm.h"
#include "Utils/BlasCalls.h"
#include "Utils/ParallelProduct.h"
#include "Utils/TriangleTiles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace Zezira3::StateKit {
namespace {

// From this side on the two-stage LAPACK reduction beats Eigen's one-stage solver.
constexpr Eigen::Index kLapackSide = 192;
// For eigenvectors (divide and conquer) and all singular values LAPACK wins from a
// smaller side.
constexpr Eigen::Index kLapackVectorsSide = 64;
// Below this smaller side LAPACK's singular values alone (zgesdd) cost less than forming
// the Gram matrix and its eigenvalues; from it on the Gram matrix, formed on every core,
// wins.
constexpr Eigen::Index kSingularValueSide = 512;

// The lower triangle (and diagonal) of B^dagger B, the rest left unset: tiles below the
// diagonal, each an independent product, on every core; about half the work of the whole
// product.
template <typename B>
Eigen::MatrixXcd lower_gram(const B& b) {
    constexpr Eigen::Index kTile = 64;
    const Eigen::Index n = b.cols();
    const Eigen::Index tiles = (n + kTile - 1) / kTile;
    Eigen::MatrixXcd gram(n, n);
    const auto work = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n) *
                      static_cast<std::uint64_t>(b.rows()) / 2;
    Kernels::parallel_for(
        Kernels::lower_tiles(static_cast<std::uint64_t>(tiles)), Kernels::threads_for(work, Kernels::kProductWorkPerThread),
        [&](std::uint64_t pair) {
            const Kernels::LowerTile t = Kernels::lower_tile(pair);
            const Eigen::Index i0 = t.row * kTile, j0 = t.column * kTile;
            const Eigen::Index rows = std::min(kTile, n - i0), cols = std::min(kTile, n - j0);
            gram.block(i0, j0, rows, cols).noalias() = b.middleCols(i0, rows).adjoint() * b.middleCols(j0, cols);
        },
        1);
    return gram;
}

#ifdef ZEZIRA3_HAVE_LAPACK
// Multiply-adds of LAPACK's decomposition of a side x side matrix, about.
std::uint64_t cubed(Eigen::Index side) {
    const auto n = static_cast<std::uint64_t>(side);
    return n * n * n;
}

// The singular values alone, descending, by LAPACK's divide and conquer (zgesdd), which
// overwrites `scratch`; none when it does not converge or has no room (lapack_call).
std::optional<Eigen::VectorXd> lapack_singular_values(Eigen::MatrixXcd& scratch) {
    Eigen::VectorXd values(std::min(scratch.rows(), scratch.cols()));
    const std::uint64_t work = static_cast<std::uint64_t>(scratch.rows()) * static_cast<std::uint64_t>(scratch.cols()) *
                               static_cast<std::uint64_t>(values.size());
    const auto info = lapack_call(work, [&](const auto& lapack) {
        using Int = typename std::remove_cvref_t<decltype(lapack)>::Integer;
        return Lapack::SingularValuesCall<Int>(lapack, static_cast<Int>(scratch.rows()),
                                               static_cast<Int>(scratch.cols()), scratch.data(),
                                               static_cast<Int>(scratch.outerStride()), values.data());
    });
    if (!info || *info != 0) return std::nullopt;
    return values;
}
#endif

}  // namespace

std::optional<Eigen::VectorXd> hermitian_eigenvalues(Eigen::MatrixXcd&& lower) {
    const Eigen::Index n = lower.rows();
    if (n == 0) return Eigen::VectorXd();
#ifdef ZEZIRA3_HAVE_LAPACK
    if (n >= kLapackSide) {
        Eigen::VectorXd values(n);
        const auto info = lapack_call(cubed(n), [&](const auto& lapack) {
            using Int = typename std::remove_cvref_t<decltype(lapack)>::Integer;
            return Lapack::HermitianEigenvaluesCall<Int>(lapack, static_cast<Int>(n), lower.data(),
                                                         static_cast<Int>(lower.outerStride()), values.data());
        });
        // Without room for LAPACK's call `lower` is untouched, and Eigen's solver takes it.
        if (info) {
            if (*info != 0) return std::nullopt;
            return values;
        }
    }
#endif
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> solver(lower, Eigen::EigenvaluesOnly);
    if (solver.info() != Eigen::Success) return std::nullopt;
    return solver.eigenvalues();
}

std::optional<HermitianEigensystem> hermitian_eigensystem(Eigen::MatrixXcd&& lower) {
    const Eigen::Index n = lower.rows();
#ifdef ZEZIRA3_HAVE_LAPACK
    if (n >= kLapackVectorsSide) {
        // The routine overwrites its input with the eigenvectors: keep `lower` for Eigen.
        Eigen::MatrixXcd vectors = lower;
        Eigen::VectorXd values(n);
        const auto info = lapack_call(cubed(n), [&](const auto& lapack) {
            using Int = typename std::remove_cvref_t<decltype(lapack)>::Integer;
            return Lapack::HermitianEigensystemCall<Int>(lapack, static_cast<Int>(n), vectors.data(),
                                                         static_cast<Int>(vectors.outerStride()), values.data());
        });
        if (info == 0) return HermitianEigensystem(std::move(values), std::move(vectors));
    }
#endif
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> solver(lower, Eigen::ComputeEigenvectors);
    if (solver.info() != Eigen::Success) return std::nullopt;
    return HermitianEigensystem(solver.eigenvalues(), solver.eigenvectors());
}

int hermitian_eigensystem_threads(Eigen::Index side) {
#ifdef ZEZIRA3_HAVE_LAPACK
    if (side >= kLapackVectorsSide) return lapack_threads(cubed(side));
#endif
    return 1;
}

Eigen::VectorXd singular_values(Eigen::MatrixXcd matrix) {
    const Eigen::Index count = std::min(matrix.rows(), matrix.cols());
#ifdef ZEZIRA3_HAVE_LAPACK
    if (count >= kLapackVectorsSide) {
        // The routine consumes its input: keep `matrix` for Eigen should it fail.
        Eigen::MatrixXcd scratch = matrix;
        if (auto values = lapack_singular_values(scratch)) return *values;
    }
#endif
    if (count == 0) return Eigen::VectorXd();
    return Eigen::BDCSVD<Eigen::MatrixXcd>(matrix).singularValues();
}

std::optional<double> spectral_norm(const Eigen::MatrixXcd& matrix) {
    if (matrix.size() == 0) return 0.0;
    // Scaled by the power of two that brings the largest real or imaginary part near 1
    // (exactly): the moduli of elements whose parts are finite may overflow (1e308 + 1e308i),
    // and the solvers scale by the largest of them. The norm is at least every modulus, so
    // scaled back it overflows exactly when it should.
    const double largest = largest_part(matrix.data(), static_cast<std::uint64_t>(matrix.size()));
    if (largest == 0.0) return 0.0;
    const double scale = scale_for(largest);
#ifdef ZEZIRA3_HAVE_LAPACK
    if (std::min(matrix.rows(), matrix.cols()) < kSingularValueSide) {
        Eigen::MatrixXcd scratch = matrix * scale;
        if (const auto values = lapack_singular_values(scratch)) return (*values)(0) / scale;
        // Not converged, or no room for the call: the Gram matrix below.
    }
#endif
    const Eigen::MatrixXcd scaled = matrix * scale;
    // The solvers read the lower triangle alone: only its tiles are formed.
    const auto eigenvalues = hermitian_eigenvalues(
        scaled.rows() >= scaled.cols() ? lower_gram(scaled) : lower_gram(scaled.adjoint()));
    if (!eigenvalues) return std::nullopt;
    // Rounding may leave the largest eigenvalue of a rank-deficient Gram matrix a hair
    // below zero only when every singular value is zero, which `largest` excludes.
    return std::sqrt(std::max(eigenvalues->maxCoeff(), 0.0)) / scale;
}

}  // namespace Zezira3::StateKit
