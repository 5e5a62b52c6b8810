#include "Transpiler/Optimization/TwoQubitProduct.h"

#include <complex>

namespace Zezira3 {

bool is_two_qubit_product(const Eigen::Matrix4cd& U) {
    Eigen::Matrix4cd R;
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
            for (int i = 0; i < 2; ++i) {
                for (int j = 0; j < 2; ++j) R(2 * i + j, 2 * a + b) = U(2 * a + i, 2 * b + j);
            }
        }
    }
    const Eigen::Vector4d singular = Eigen::JacobiSVD<Eigen::Matrix4cd>(R).singularValues();
    int above = 0;
    for (int k = 0; k < 4; ++k) above += singular(k) > 1e-6 ? 1 : 0;
    return above == 1;
}

TwoQubitFactors split_two_qubit_product(const Eigen::Matrix4cd& U) {
    Eigen::Matrix2cd X[2][2];
    std::complex<double> s[2][2];
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
            X[a][b] = U.block<2, 2>(2 * a, 2 * b);
            s[a][b] = std::sqrt(X[a][b].determinant());
        }
    }
    TwoQubitFactors factors;
    const bool first_block = std::norm(U(0, 0)) > 1e-10 || std::norm(U(0, 1)) > 1e-10;
    factors.B = first_block ? Eigen::Matrix2cd(X[0][0] / s[0][0]) : Eigen::Matrix2cd(X[0][1] / s[0][1]);
    // The sign of each square root is the one that fits its block better. (A relative
    // test at 1e-10 would flip the sign of a near-product's blocks and turn a tiny
    // entangling rotation into an O(1) error.)
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
            const double plus = (X[a][b] - s[a][b] * factors.B).squaredNorm();
            const double minus = (X[a][b] + s[a][b] * factors.B).squaredNorm();
            factors.A(a, b) = minus < plus ? -s[a][b] : s[a][b];
        }
    }
    return factors;
}

}  // namespace Zezira3
