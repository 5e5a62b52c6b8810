/*
 * Tests each fidelity overload against closed-form values, exact failure texts, refusal of values
 * that are not finite, bit-for-bit agreement between the row-major block and the rows, the
 * validity thresholds, the matrix square root, and a direct singular value reference. Most tests
 * are tables of callables run in a loop, with the row index streamed into the failure message so a
 * failing case can be found.
 */
#include "StateKit/StateFidelity.h"

#include "StateKit/Testing.test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>

namespace Zezira3::StateKit {
namespace {

using Testing::runtime_error_text;

using C = std::complex<double>;
using Amplitudes = std::vector<C>;
using Rows = std::vector<std::vector<C>>;

// With h = 1/sqrt(2), {h, h} has squared norm 1, and its fidelity with {1, 0} is |h|^2 = 0.5.
const double h = 1 / std::sqrt(2.0);
const Rows kZeroRho = {{1, 0}, {0, 0}};
const Rows kOneRho = {{0, 0}, {0, 1}};
// The maximally mixed qubit: <0|rho|0> = 0.5, the expected value in the cases that pair it with
// {1, 0}.
const Rows kMixed = {{0.5, 0}, {0, 0.5}};

TEST(StateFidelity, ClosedForms) {
    struct Case {
        std::function<double()> fidelity;
        double expected;
    };
    // {C(0, 1), 0} against {1, 0} gives |conj(i)|^2 = 1, so a global phase is ignored. Without
    // validation, {1, 1} with itself gives |1 + 1|^2 = 4: the result is not clamped to 1.
    const Case cases[] = {
        {[] { return state_fidelity(Amplitudes{1, 0}, Amplitudes{0, 1}, true); }, 0},
        {[] { return state_fidelity(Amplitudes{1, 0}, Amplitudes{h, h}, true); }, 0.5},
        {[] { return state_fidelity(Amplitudes{1, 0}, Amplitudes{C(0, 1), 0}, true); }, 1},
        {[] { return state_fidelity(Amplitudes{1, 1}, Amplitudes{1, 1}, false); }, 4},
        {[] { return state_fidelity(Amplitudes{1, 0}, kMixed, true); }, 0.5},
        {[] { return state_fidelity(kMixed, Amplitudes{1, 0}, true); }, 0.5},
        {[] { return state_fidelity(Amplitudes{h, h}, kZeroRho, true); }, 0.5},
        {[] { return state_fidelity(kZeroRho, kZeroRho, true); }, 1},
        {[] { return state_fidelity(kZeroRho, kOneRho, true); }, 0},
        {[] { return state_fidelity(kZeroRho, kMixed, true); }, 0.5},
        // Any n >= 2 is accepted for two mixed states.
        {[] {
             const Rows third = {{1.0 / 3, 0, 0}, {0, 1.0 / 3, 0}, {0, 0, 1.0 / 3}};
             return state_fidelity(third, third, true);
         },
         1},
    };
    // The tolerance is 1e-12, so these closed forms must come out essentially exact.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_NEAR(cases[i].fidelity(), cases[i].expected, 1e-12) << "case " << i;
    }
}

TEST(StateFidelity, FailureTexts) {
    struct Case {
        std::function<void()> call;
        std::string text;
    };
    // Two and three one-element rows. The pair yields the dimension text rather than the square
    // text, so dimensions are compared before shape. With validate false, the pair still yields
    // the square text: shape checks run whatever the flag.
    const Rows malformed_two = {{1}, {0}};
    const Rows malformed_three = {{1}, {0}, {0}};
    const Case cases[] = {
        {[] { state_fidelity(Amplitudes{}, Amplitudes{}, true); },
         "Error: state vector dimensions do not match"},
        {[] { state_fidelity(Amplitudes{1, 0}, Amplitudes{1, 0, 0, 0}, true); },
         "Error: state vector dimensions do not match"},
        {[] { state_fidelity(Amplitudes{1, 1}, Amplitudes{1, 1}, true); },
         "Error: state vector is invalid"},
        {[] { state_fidelity(Amplitudes{1, 0}, Amplitudes{1, 1}, true); },
         "Error: state vector is invalid"},
        {[] {
             // Three amplitudes of 1/sqrt(3) have norm 1, but length 3 is not a power of two, so
             // the vector is invalid.
             const Amplitudes third(3, 1 / std::sqrt(3.0));
             state_fidelity(third, third, true);
         },
         "Error: state vector is invalid"},
        {[] { state_fidelity(Amplitudes{1, 0, 0}, kZeroRho, true); },
         "Error: state vector and density matrix dimensions do not match"},
        {[] { state_fidelity(Amplitudes{1, 0}, Rows{{1, 0}, {0, 1}}, true); },
         "Error: state vector or density matrix is invalid"},
        {[] {
             // The 3 x 3 matrix is a valid state and the lengths match, so the refusal comes from
             // the vector's length of 3.
             const Rows third = {{1.0 / 3, 0, 0}, {0, 1.0 / 3, 0}, {0, 0, 1.0 / 3}};
             state_fidelity(third, Amplitudes{1, 0, 0}, true);
         },
         "Error: state vector or density matrix is invalid"},
        {[=] { state_fidelity(malformed_two, malformed_three, true); },
         "Error: density matrix dimensions do not match"},
        {[] { state_fidelity(kZeroRho, Rows{{1, 0}, {0, 1}}, true); },
         "Error: density matrix is invalid"},
        {[] { state_fidelity(Rows{{1, 0}}, Amplitudes{1}, true); },
         "Error: density matrix dimension must be at least 2"},
        {[] { state_fidelity(Rows{{1, 0}, {0}}, Amplitudes{1, 0}, true); },
         "Error: density matrix must be square"},
        {[=] { state_fidelity(malformed_two, kZeroRho, false); },
         "Error: density matrix must be square"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(runtime_error_text(cases[i].call), cases[i].text) << "case " << i;
    }
}

TEST(StateFidelity, NonFiniteValuesAreRefused) {
    // Both kinds are tried: NaN and infinity, in real and in imaginary parts.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Validation refuses them with its own text ...
    EXPECT_EQ(
        runtime_error_text([=] { state_fidelity(Amplitudes{nan, 0}, Amplitudes{1, 0}, true); }),
        "Error: state vector is invalid");
    // The NaN sits off the diagonal, so the invalid text does not rest on the trace alone.
    EXPECT_EQ(
        runtime_error_text([=] { state_fidelity(Rows{{1, nan}, {nan, 0}}, kZeroRho, true); }),
        "Error: density matrix is invalid");
    // ... and without validation they are refused rather than carried into the result.
    const std::function<void()> refused[] = {
        [=] { state_fidelity(Amplitudes{nan, 0}, Amplitudes{1, 0}, false); },
        [=] { state_fidelity(Amplitudes{1, 0}, Amplitudes{C(0, inf), 0}, false); },
        [=] { state_fidelity(Amplitudes{1, 0}, Rows{{1, 0}, {0, nan}}, false); },
        [=] { state_fidelity(Rows{{1, 0}, {0, nan}}, Amplitudes{1, 0}, false); },
        [=] { state_fidelity(Rows{{1, inf}, {0, 0}}, kZeroRho, false); },
    };
    // Without validation the refusal type is std::invalid_argument, not the std::runtime_error of
    // the texts.
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        EXPECT_THROW(refused[i](), std::invalid_argument) << "case " << i;
    }
}

// A row-major block read in place (strided rows included) gives the rows' value, bit for
// bit, also when the vector holds a zero; a number that is not finite is refused, also
// where it meets a zero amplitude.
TEST(StateFidelity, RowMajorBlockMatchesTheRows) {
    using RowMajor = Eigen::Matrix<C, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    // Fixed seeds keep the random inputs, and so the results, the same on every run.
    std::mt19937_64 rng(17);
    const Eigen::Index n = 8;
    // The block is the middle n columns of an n x (n + 4) matrix, so its rows are not contiguous
    // (outer stride n + 4). This exercises the in-place Ref reading.
    RowMajor wide = Testing::random_matrix(rng, n, n + 4);
    const Eigen::VectorXcd random_psi = Testing::random_matrix(rng, n, 1);
    Eigen::VectorXcd with_zero = random_psi;
    // Amplitude 5 is zeroed so that a spoilt entry in column 5 meets a zero amplitude. It must
    // still be refused rather than dropped with the zero product.
    with_zero(5) = 0;
    for (const Eigen::VectorXcd& psi : {random_psi, with_zero}) {
        const Amplitudes amplitudes(psi.data(), psi.data() + n);
        const auto block = wide.middleCols(2, n);
        Rows rows(static_cast<std::size_t>(n));
        for (Eigen::Index i = 0; i < n; ++i) rows[i].assign(&block(i, 0), &block(i, 0) + n);
        const double expected = state_fidelity(amplitudes, rows, false);
        // EXPECT_EQ, not EXPECT_NEAR: both paths must give identical doubles.
        EXPECT_EQ(state_fidelity(std::span<const C>(amplitudes), block, false), expected);
        for (const C bad : {C(std::numeric_limits<double>::infinity(), 0),
                            C(0, std::numeric_limits<double>::quiet_NaN())}) {
            RowMajor spoilt = wide;
            // Column 2 + 5 of wide is column 5 of the block taken from column 2.
            spoilt(3, 2 + 5) = bad;  // column 5: where with_zero is 0
            EXPECT_THROW(state_fidelity(std::span<const C>(amplitudes), spoilt.middleCols(2, n), false),
                         std::invalid_argument);
        }
    }
}

TEST(StateFidelity, ValidityChecks) {
    EXPECT_TRUE(is_valid_state_vector({h, C(0, h)}));
    EXPECT_FALSE(is_valid_state_vector({}));
    EXPECT_FALSE(is_valid_state_vector({1, 0, 0}));
    // (1 + 4e-9)^2 is about 1 + 8e-9, inside 1e-8. (1 + 1e-8)^2 is about 1 + 2e-8, outside it,
    // since the tolerance applies to the squared norm.
    EXPECT_TRUE(is_valid_state_vector({1 + 4e-9, 0}));
    EXPECT_FALSE(is_valid_state_vector({1 + 1e-8, 0}));

    using Dense = Eigen::MatrixXcd;
    const auto diagonal = [](double a, double b) {
        return Dense(Eigen::Vector2cd(a, b).asDiagonal());
    };
    // The trace is exactly 1, and the eigenvalue -1e-9 lies above the -1e-8 floor. The next case,
    // with -1e-7, lies below it.
    EXPECT_TRUE(is_valid_density_matrix(diagonal(1 + 1e-9, -1e-9)));
    EXPECT_FALSE(is_valid_density_matrix(diagonal(1 + 1e-7, -1e-7)));
    // The trace here is 1 + 1e-7, beyond the 1e-8 tolerance, although both eigenvalues are
    // positive.
    EXPECT_FALSE(is_valid_density_matrix(diagonal(0.5, 0.5 + 1e-7)));  // trace off
    Dense skew = diagonal(0.5, 0.5);
    skew(0, 1) = 0.1;  // not Hermitian
    EXPECT_FALSE(is_valid_density_matrix(skew));
    // A 2 x 3 matrix is refused rather than failing inside the eigen-decomposition.
    EXPECT_FALSE(is_valid_density_matrix(Dense::Identity(2, 3)));
}

TEST(StateFidelity, MatrixSquareRootOfADensityMatrix) {
    Eigen::MatrixXcd rho(2, 2);
    // Trace 1 and determinant 0.1875 - 0.05 = 0.1375 > 0, so both eigenvalues are positive: a
    // full-rank state.
    rho << 0.75, C(0.1, 0.2), C(0.1, -0.2), 0.25;
    const Eigen::MatrixXcd root = _matrix_sqrt(rho);
    EXPECT_TRUE((root * root).isApprox(rho, 1e-12));
    EXPECT_TRUE(root.isApprox(root.adjoint(), 1e-12));
}

// The singular value definition, computed directly: (sum of the singular values of
// U1 sqrt(S1) V1^dagger U2 sqrt(S2) V2^dagger)^2.
double fidelity_by_svd(const Eigen::MatrixXcd& rho1, const Eigen::MatrixXcd& rho2) {
    // The reference root U sqrt(S) V^dagger from thin factors, the same formula the header gives
    // for _matrix_sqrt.
    const auto root = [](const Eigen::MatrixXcd& m) {
        const Eigen::JacobiSVD<Eigen::MatrixXcd, Eigen::ComputeThinU | Eigen::ComputeThinV> svd(m);
        return Eigen::MatrixXcd(svd.matrixU() * svd.singularValues().cwiseSqrt().asDiagonal() *
                                svd.matrixV().adjoint());
    };
    const double sum =
        Eigen::JacobiSVD<Eigen::MatrixXcd>(root(rho1) * root(rho2)).singularValues().sum();
    return sum * sum;
}

// Converts an Eigen matrix to the vector-of-rows form taken by the overloads under test.
Rows rows_of(const Eigen::MatrixXcd& m) {
    Rows rows(static_cast<std::size_t>(m.rows()));
    for (Eigen::Index i = 0; i < m.rows(); ++i) rows[i].assign(m.row(i).begin(), m.row(i).end());
    return rows;
}

// Hermitian inputs take the eigen-decomposition; others the singular value route. Both
// give the singular value definition, also for matrices that are not states.
TEST(StateFidelity, MixedStatesMatchTheSingularValueDefinition) {
    std::mt19937_64 rng(3);
    const Eigen::MatrixXcd a = Testing::random_matrix(rng, 8, 8);
    const Eigen::MatrixXcd b = Testing::random_matrix(rng, 8, 8);
    const Eigen::MatrixXcd c = Testing::random_matrix(rng, 8, 8);
    // a a^dagger is Hermitian and positive semidefinite; dividing by its trace makes the trace 1,
    // so both are valid states.
    Eigen::MatrixXcd state1 = a * a.adjoint(), state2 = b * b.adjoint();
    state1 /= state1.trace();
    state2 /= state2.trace();
    Eigen::MatrixXcd pure = Eigen::MatrixXcd::Zero(8, 8);
    pure.col(0) = a.col(0) / a.col(0).norm();
    // The rank-one projector onto the normalised first column of a: a pure state written as a
    // density matrix.
    pure = pure.col(0) * pure.col(0).adjoint();
    // Hermitian but in general indefinite, so its case runs without validation.
    const Eigen::MatrixXcd indefinite = (c + c.adjoint()) / 8.0;
    const struct {
        const char* name;
        Eigen::MatrixXcd rho1, rho2;
        bool validate;
    } cases[] = {
        {"two states", state1, state2, true},
        {"Hermitian, not positive", indefinite, state2, false},
        {"not Hermitian", c, state2, false},
    };
    for (const auto& test : cases) {
        EXPECT_NEAR(state_fidelity(rows_of(test.rho1), rows_of(test.rho2), test.validate),
                    fidelity_by_svd(test.rho1, test.rho2), 1e-10)
            << test.name;
    }
    // A rank-deficient state's square root is fixed only to about the root of the
    // rounding error, by any method; the fidelity with a pure state is <psi|rho|psi>.
    const Eigen::VectorXcd psi = pure.col(0) / pure.col(0).norm();
    // The looser 1e-7 tolerance allows for the poorly fixed square root of the rank-one matrix.
    // pure.col(0) is psi times a scalar, and normalising it recovers psi up to a phase, which
    // <psi|rho|psi> ignores.
    EXPECT_NEAR(state_fidelity(rows_of(state1), rows_of(pure), true),
                (psi.adjoint() * state1 * psi)(0, 0).real(), 1e-7);
}

TEST(StateFidelity, ValidityOfAnEigenvalueAtTheThreshold) {
    // Hermitian matrices whose smallest eigenvalue sits just above and just below -1e-8,
    // in a rotated basis so that the matrix is not diagonal.
    const Eigen::MatrixXcd rotation = (Eigen::MatrixXcd(2, 2) << 1, C(0, 1), C(0, 1), 1).finished() / std::sqrt(2.0);
    const auto rotated = [&](double smallest) {
        const Eigen::Vector2cd values(1 - smallest, smallest);
        return Eigen::MatrixXcd(rotation * values.asDiagonal() * rotation.adjoint());
    };
    // -0.9e-8 lies above the floor of -1e-8 and -1.1e-8 below it, bracketing the threshold within
    // rounding.
    EXPECT_TRUE(is_valid_density_matrix(rotated(-0.9e-8)));
    EXPECT_FALSE(is_valid_density_matrix(rotated(-1.1e-8)));
    EXPECT_TRUE(is_valid_density_matrix(rotated(0)));
}

}  // namespace
}  // namespace Zezira3::StateKit
