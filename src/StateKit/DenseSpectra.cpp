#include "StateKit/DenseSpectra.h"

#include <cmath>

#ifdef ZEZIRA3_HAVE_LAPACKE
#include <complex>
#define lapack_complex_float std::complex<float>
#define lapack_complex_double std::complex<double>
#include <lapacke.h>
#endif

namespace Zezira3::StateKit {
namespace {

// From this side on the two-stage LAPACK reduction beats Eigen's one-stage solver.
constexpr Eigen::Index kLapackSide = 192;

}  // namespace

std::optional<Eigen::VectorXd> hermitian_eigenvalues(Eigen::MatrixXcd&& lower) {
    const Eigen::Index n = lower.rows();
    if (n == 0) return Eigen::VectorXd();
#ifdef ZEZIRA3_HAVE_LAPACKE
    if (n >= kLapackSide) {
        Eigen::VectorXd values(n);
        const lapack_int info = LAPACKE_zheev_2stage(
            LAPACK_COL_MAJOR, 'N', 'L', static_cast<lapack_int>(n), lower.data(),
            static_cast<lapack_int>(lower.outerStride()), values.data());
        if (info != 0) return std::nullopt;
        return values;
    }
#endif
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> solver(lower, Eigen::EigenvaluesOnly);
    if (solver.info() != Eigen::Success) return std::nullopt;
    return solver.eigenvalues();
}

std::optional<double> spectral_norm(const Eigen::MatrixXcd& matrix) {
    if (matrix.size() == 0) return 0.0;
    const double largest = matrix.cwiseAbs().maxCoeff();
    if (largest == 0.0) return 0.0;
    // A power of two scales without rounding; the largest element then lies in [1, 2).
    const int exponent = std::ilogb(largest);
    const Eigen::MatrixXcd scaled = matrix * std::ldexp(1.0, -exponent);
    Eigen::MatrixXcd gram = scaled.rows() >= scaled.cols()
                                ? Eigen::MatrixXcd(scaled.adjoint() * scaled)
                                : Eigen::MatrixXcd(scaled * scaled.adjoint());
    const auto eigenvalues = hermitian_eigenvalues(std::move(gram));
    if (!eigenvalues) return std::nullopt;
    // Rounding may leave the largest eigenvalue of a rank-deficient Gram matrix a hair
    // below zero only when every singular value is zero, which `largest` excludes.
    return std::ldexp(std::sqrt(std::max(eigenvalues->maxCoeff(), 0.0)), exponent);
}

}  // namespace Zezira3::StateKit
