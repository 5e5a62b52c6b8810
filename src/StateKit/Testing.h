#pragma once

// Small helpers shared by the StateKit tests.

#include "StateKit/Matrix.h"

#include <initializer_list>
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
