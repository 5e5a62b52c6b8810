// The cosine-sine splitting of the quantum Shannon decomposition, and the tolerance
// comparison the whole decomposition uses.
#include "Transpiler/Synthesis/QSDecomposition.h"

#include "Utils/ErrorTrace.h"

#include <cmath>
#include <complex>

namespace Zezira3 {

namespace {

bool all_finite(const Eigen::MatrixXcd& m) {
    for (Eigen::Index i = 0; i < m.size(); ++i) {
        if (!std::isfinite(m(i).real()) || !std::isfinite(m(i).imag())) return false;
    }
    return true;
}

[[noreturn]] void csd_fail(unsigned line) {
    throw_traced("Zezira3::QSDecomposition::_cosine_sine_decomposition", "csd fail!",
                 TracePosition{"Decomposition", line});
}

}  // namespace

bool matrices_close(const Eigen::MatrixXcd& a, const Eigen::MatrixXcd& b, double tol) {
    if (!all_finite(a) || !all_finite(b)) return false;
    if (a.rows() != b.rows() || a.cols() != b.cols()) return false;
    for (Eigen::Index i = 0; i < a.size(); ++i) {
        const std::complex<double> d = a(i) - b(i);
        if (std::hypot(d.real(), d.imag()) > tol) return false;
    }
    return true;
}

void QSDecomposition::_cosine_sine_decomposition(const Eigen::MatrixXcd& U, Eigen::MatrixXcd& A,
                                                 Eigen::MatrixXcd& B, std::vector<double>& theta,
                                                 Eigen::MatrixXcd& C, Eigen::MatrixXcd& D) {
    if (U.rows() != U.cols() || U.rows() % 2 != 0) csd_fail(__LINE__);
    const Eigen::Index m = U.rows() / 2;
    if (m == 0) {
        A = B = C = D = Eigen::MatrixXcd(0, 0);
        return;
    }
    const Eigen::MatrixXcd u00 = U.topLeftCorner(m, m);
    const Eigen::MatrixXcd u01 = U.topRightCorner(m, m);
    const Eigen::MatrixXcd u10 = U.bottomLeftCorner(m, m);
    const Eigen::MatrixXcd u11 = U.bottomRightCorner(m, m);

    const Eigen::JacobiSVD<Eigen::MatrixXcd, Eigen::ComputeFullU | Eigen::ComputeFullV> svd(u00);
    A = svd.matrixU();
    C = svd.matrixV().adjoint();
    const Eigen::MatrixXd c = svd.singularValues().asDiagonal();

    // U10 Q has orthogonal columns, so its QR factor R is diagonal up to rounding, as
    // the splitting needs. Taken in their given order, zero columns (cosines of exactly
    // 1, as controlled gates have) leave the reflections free to mix the later columns
    // into off-diagonal entries of R; pivoting the largest columns first keeps R
    // diagonal, and undoing the pivot on both factors gives B R = U10 Q with R still
    // diagonal. Without zero columns the factors are the unpivoted ones up to rounding.
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXcd> qr(u10 * svd.matrixV());
    const auto& pivot = qr.colsPermutation();
    B = Eigen::MatrixXcd(qr.householderQ()) * pivot.transpose();
    const Eigen::MatrixXcd pivoted_r = qr.matrixQR().triangularView<Eigen::Upper>();
    Eigen::MatrixXcd R = pivot * pivoted_r * pivot.transpose();

    // Make the diagonal of R real and non-negative, moving its phases into B.
    if ((R.imag().array().abs() > 1e-12).any()) {
        for (Eigen::Index i = 0; i < m; ++i) {
            const double h = std::abs(R(i, i));
            if (h > 1e-11) {
                const std::complex<double> p = std::conj(R(i, i)) / h;
                R(i, i) *= p;
                B.col(i) /= p;
            }
        }
    }
    Eigen::MatrixXd s = R.real();
    for (Eigen::Index i = 0; i < m; ++i) {
        if (s(i, i) < 0) {
            s(i, i) = -s(i, i);
            B.col(i) = -B.col(i);
        }
    }

    // Each row of D from whichever of cos and sin is larger, the better-conditioned
    // divisor.
    const Eigen::MatrixXcd from_cos = B.adjoint() * u11;
    const Eigen::MatrixXcd from_sin = A.adjoint() * u01;
    D = Eigen::MatrixXcd::Zero(m, m);
    for (Eigen::Index i = 0; i < m; ++i) {
        if (s(i, i) <= c(i, i)) {
            D.row(i) = from_cos.row(i) / c(i, i);
        } else {
            D.row(i) = -from_sin.row(i) / s(i, i);
        }
    }
    for (Eigen::Index i = 0; i < m; ++i) theta.push_back(std::atan2(s(i, i), c(i, i)));

    Eigen::MatrixXcd rebuilt(2 * m, 2 * m);
    rebuilt << A * c * C, -A * s * D, B * s * C, B * c * D;
    if (!matrices_close(rebuilt, U, 0.01)) csd_fail(__LINE__);
}

}  // namespace Zezira3
