#pragma once

// Small helpers shared by the StateKit tests.

#include "StateKit/Matrix.h"

#include <initializer_list>
#include <random>
#include <stdexcept>
#include <string>

namespace Zezira3::StateKit::Testing {

// A dense matrix written row by row.
inline CMatrix::Dense dense(
    std::initializer_list<std::initializer_list<std::complex<double>>> rows) {
    CMatrix::Dense d(static_cast<Eigen::Index>(rows.size()),
                     static_cast<Eigen::Index>(rows.begin()->size()));
    Eigen::Index i = 0;
    for (const auto& row : rows) {
        Eigen::Index j = 0;
        for (const std::complex<double>& x : row) d(i, j++) = x;
        ++i;
    }
    return d;
}

// A matrix of independent standard normal real and imaginary parts.
inline CMatrix::Dense random_matrix(std::mt19937_64& rng, Eigen::Index rows, Eigen::Index cols) {
    std::normal_distribution<double> normal;
    CMatrix::Dense m(rows, cols);
    for (auto& x : m.reshaped()) x = {normal(rng), normal(rng)};
    return m;
}

// Q diag(values) Q^dagger for a random unitary Q, made Hermitian to the last bit.
inline CMatrix::Dense with_eigenvalues(std::mt19937_64& rng, const Eigen::VectorXd& values) {
    const Eigen::Index n = values.size();
    const Eigen::HouseholderQR<CMatrix::Dense> qr(random_matrix(rng, n, n));
    const CMatrix::Dense q = qr.householderQ();
    const CMatrix::Dense m = q * values.asDiagonal() * q.adjoint();
    return (m + m.adjoint()) / 2.0;
}

// The text of the std::runtime_error the action throws, or "" when it throws none.
inline std::string runtime_error_text(const auto& action) {
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

}  // namespace Zezira3::StateKit::Testing
