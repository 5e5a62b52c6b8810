#include "StateKit/DenseDecompositions.h"

#include "StateKit/Testing.test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace Zezira3::StateKit {
namespace {

using C = std::complex<double>;

// (I - 2 u u^dagger / |u|^2) D: a unitary times a rectangular diagonal, whose singular
// values are the |d_k|.
Eigen::MatrixXcd reflected_diagonal(std::mt19937_64& rng, Eigen::Index rows, Eigen::Index cols,
                                    const Eigen::VectorXcd& diagonal) {
    Eigen::MatrixXcd d = Eigen::MatrixXcd::Zero(rows, cols);
    d.diagonal() = diagonal;
    const Eigen::VectorXcd u = Testing::random_matrix(rng, rows, 1);
    return d - (2.0 / u.squaredNorm()) * u * (u.adjoint() * d);
}

// Small and large matrices (they take different routes), wide and tall, at scales whose
// squares would over- or underflow.
TEST(DenseDecompositions, SpectralNormIsTheLargestSingularValue) {
    std::mt19937_64 rng(5);
    for (const auto [rows, cols] : {std::pair<Eigen::Index, Eigen::Index>{6, 4}, {4, 7}, {520, 512}, {512, 530}}) {
        for (const double scale : {1.0, 1e200, 1e-200}) {
            const Eigen::Index k = std::min(rows, cols);
            Eigen::VectorXcd diagonal = Testing::random_matrix(rng, k, 1) * 0.25;
            diagonal(k / 2) = C(0, 3);
            const Eigen::MatrixXcd a = reflected_diagonal(rng, rows, cols, diagonal * scale);
            const auto norm = spectral_norm(a);
            ASSERT_TRUE(norm.has_value());
            EXPECT_NEAR(*norm / scale, diagonal.cwiseAbs().maxCoeff(), 1e-12)
                << rows << " x " << cols << " at " << scale;
        }
    }
    EXPECT_EQ(spectral_norm(Eigen::MatrixXcd::Zero(3, 5)), 0.0);
    EXPECT_EQ(spectral_norm(Eigen::MatrixXcd(0, 4)), 0.0);
}

// An element whose parts are finite and whose modulus is not makes the norm overflow, on
// both routes; one just below stays finite and exact to rounding.
TEST(DenseDecompositions, SpectralNormOverflowsWithAnElementsModulus) {
    for (const auto [rows, cols] : {std::pair<Eigen::Index, Eigen::Index>{1, 1}, {6, 1}, {300, 300}, {512, 600}}) {
        for (const auto [element, expected] : {std::pair<C, double>{C(1.3e308, 1.3e308), INFINITY},
                                               {C(1.2e308, -0.5e308), std::abs(C(1.2e308, -0.5e308))}}) {
            Eigen::MatrixXcd a = Eigen::MatrixXcd::Zero(rows, cols);
            a(rows - 1, 0) = element;
            const auto norm = spectral_norm(a);
            ASSERT_TRUE(norm.has_value());
            if (std::isinf(expected)) {
                EXPECT_EQ(*norm, expected) << rows << " x " << cols;
            } else {
                EXPECT_NEAR(*norm / expected, 1.0, 1e-15) << rows << " x " << cols;
            }
        }
    }
}

// Every singular value, in descending order, on both routes (below and above the side
// where LAPACK takes over).
TEST(DenseDecompositions, SingularValuesOfAReflectedDiagonal) {
    std::mt19937_64 rng(6);
    for (const auto [rows, cols] : {std::pair<Eigen::Index, Eigen::Index>{9, 6}, {5, 8}, {80, 70}, {64, 64}}) {
        const Eigen::Index k = std::min(rows, cols);
        const Eigen::VectorXcd diagonal = Testing::random_matrix(rng, k, 1);
        const Eigen::VectorXd values = singular_values(reflected_diagonal(rng, rows, cols, diagonal));
        Eigen::VectorXd expected = diagonal.cwiseAbs();
        std::sort(expected.begin(), expected.end(), std::greater<>());
        ASSERT_EQ(values.size(), k);
        EXPECT_LT((values - expected).cwiseAbs().maxCoeff(), 1e-12) << rows << " x " << cols;
    }
    EXPECT_EQ(singular_values(Eigen::MatrixXcd(0, 3)).size(), 0);
}

// A V = V diag(l) with V unitary and l ascending, on both routes; a repeated eigenvalue
// still gives orthonormal vectors.
TEST(DenseDecompositions, HermitianEigensystemDiagonalises) {
    std::mt19937_64 rng(7);
    for (const Eigen::Index n : {5, 63, 64, 100}) {
        const Eigen::MatrixXcd b = Testing::random_matrix(rng, n, n);
        Eigen::MatrixXcd a = b + b.adjoint();
        a.block(0, 0, 2, 2) = Eigen::Matrix2cd::Identity();  // with zeros beside it: 1 twice
        a.block(2, 0, n - 2, 2).setZero();
        a.block(0, 2, 2, n - 2).setZero();
        Eigen::MatrixXcd lower = a;
        lower.triangularView<Eigen::StrictlyUpper>().setConstant(C(7, 7));  // never read
        const auto system = hermitian_eigensystem(std::move(lower));
        ASSERT_TRUE(system.has_value());
        const Eigen::MatrixXcd& v = system->eigenvectors();
        const Eigen::VectorXd& l = system->eigenvalues();
        EXPECT_TRUE(std::is_sorted(l.begin(), l.end())) << n;
        EXPECT_LT((v.adjoint() * v - Eigen::MatrixXcd::Identity(n, n)).cwiseAbs().maxCoeff(), 1e-12) << n;
        EXPECT_LT((a * v - v * l.asDiagonal()).cwiseAbs().maxCoeff(), 1e-11 * a.cwiseAbs().maxCoeff()) << n;
    }
}

}  // namespace
}  // namespace Zezira3::StateKit
