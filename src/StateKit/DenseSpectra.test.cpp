#include "StateKit/DenseSpectra.h"

#include "StateKit/Testing.test.h"

#include <gtest/gtest.h>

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
TEST(DenseSpectra, SpectralNormIsTheLargestSingularValue) {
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

}  // namespace
}  // namespace Zezira3::StateKit
