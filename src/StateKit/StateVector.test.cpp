/*
 * Tests StateVector's constructors from amplitude lists, sparse index maps, Eigen columns and
 * qubit counts. They check the padding to a power of two, the qubit list, the normalised
 * amplitudes, and the refusal of input that cannot be sized or normalised. Further tests cover
 * equality within a tolerance, purity and validity after scaling, the density matrix as an outer
 * product, and the exact warnings that repair_dim and purity write to stderr when the stored size
 * disagrees with the qubit count.
 */
#include "StateKit/StateVector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace Zezira3::StateKit {
namespace {

using C = std::complex<double>;
using Qubits = std::vector<std::uint64_t>;

// Shared check for amplitude tests: ASSERT on the size stops the test before at(i) can read past a
// state of the wrong dimension; then each real and imaginary part must match within 1e-15.
void expect_amplitudes(const StateVector& state, const std::vector<C>& expected) {
    ASSERT_EQ(state.dim(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(state.at(i).real(), expected[i].real(), 1e-15) << "amplitude " << i;
        EXPECT_NEAR(state.at(i).imag(), expected[i].imag(), 1e-15) << "amplitude " << i;
    }
}

TEST(StateVector, BuildsFromAmplitudesPaddedToAPowerOfTwoAndNormalised) {
    // The normalised amplitude of two equal parts, 1/sqrt(2), and of three, 1/sqrt(3).
    const double h = 1 / std::sqrt(2.0), t = 1 / std::sqrt(3.0);
    struct Case {
        StateVector state;
        Qubits qubits;
        std::vector<C> amplitudes;
    };
    Eigen::VectorXcd column(3);
    // Its norm is 5, so it normalises to 0.6i, 0.8, 0, and its three entries pad to four: two
    // qubits.
    column << C(0, 3), 4, 0;
    // Padding takes three amplitudes to four (qubits {1, 0}), five to eight ({2, 1, 0}), and one
    // to a single amplitude with no qubits. A map key of 3 needs two qubits and a key of 4 needs
    // three. Qubits are listed highest first.
    const Case cases[] = {
        {StateVector(std::vector<C>{1, 1}), {0}, {h, h}},
        {StateVector(std::vector<C>{1, 0, 0}), {1, 0}, {1, 0, 0, 0}},
        {StateVector(std::vector<C>{2}), {}, {1}},
        {StateVector(std::vector<C>{C(0, 1), 0, 0, 0, 0}),
         {2, 1, 0},
         {C(0, 1), 0, 0, 0, 0, 0, 0, 0}},
        {StateVector(std::map<std::uint64_t, C>{{3, 2}}), {1, 0}, {0, 0, 0, 1}},
        {StateVector(std::map<std::uint64_t, C>{{0, 1}, {4, C(0, 1)}}), {2, 1, 0},
         {h, 0, 0, 0, C(0, h), 0, 0, 0}},
        {StateVector(column), {1, 0}, {C(0, 0.6), 0.8, 0, 0}},
        // Norms that overflow or underflow a plain sum of squares still normalise, and so
        // do norms beyond the largest double, and subnormal amplitudes.
        {StateVector(std::vector<C>{1e200, 1e200}), {0}, {h, h}},
        {StateVector(std::vector<C>{1e-200, 0}), {0}, {1, 0}},
        {StateVector(std::vector<C>{1.7e308, 1.7e308}), {0}, {h, h}},
        {StateVector(std::vector<C>{C(1.3e308, 1.3e308), 0}), {0}, {C(h, h), 0}},
        {StateVector(std::map<std::uint64_t, C>{{0, 1e308}, {2, -1e308}, {3, C(0, 1e308)}}), {1, 0},
         {t, 0, -t, C(0, t)}},
        {StateVector(std::vector<C>{5e-324, 5e-324}), {0}, {h, h}},
        {StateVector(std::map<std::uint64_t, C>{{1, 1e-160}, {0, C(0, 1e-160)}}), {0}, {C(0, h), h}},
    };
    // However it was built, each state must be a one-column vector of system type Q2Q1Q0 that
    // reports itself valid.
    for (const Case& c : cases) {
        EXPECT_EQ(c.state.qubits(), c.qubits);
        EXPECT_EQ(c.state.shape(), MatrixShape::ColumnVector);
        EXPECT_EQ(c.state.col_total(), 1u);
        EXPECT_EQ(c.state.system_type(), State::SystemType::Q2Q1Q0);
        expect_amplitudes(c.state, c.amplitudes);
        EXPECT_TRUE(c.state.is_valid());
    }
}

TEST(StateVector, QubitCountsGiveTheAllZerosState) {
    const StateVector three(3);
    EXPECT_EQ(three.qubits(), (Qubits{2, 1, 0}));
    EXPECT_EQ(three.shape(), MatrixShape::ColumnVector);
    expect_amplitudes(three, {1, 0, 0, 0, 0, 0, 0, 0});
    // A default-built state equals the one-qubit all-zeros state.
    EXPECT_TRUE(StateVector() == StateVector(1));
    // No qubits: one amplitude, equal to a state built from one amplitude.
    EXPECT_EQ(StateVector(0).dim(), 1u);
    EXPECT_TRUE(StateVector(0) == StateVector(std::vector<C>{2}));
    // 26 qubits is the largest count accepted here (2^26 amplitudes); 27 is refused below.
    EXPECT_EQ(StateVector(26).dim(), std::uint64_t{1} << 26);
}

TEST(StateVector, RefusesInputItCannotSizeOrNormalise) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each input must throw std::invalid_argument: no amplitudes at all, only zeros (nothing to
    // normalise), a NaN or infinite part, or a qubit count or map index beyond the size limit.
    const std::function<void()> refused[] = {
        [] { StateVector(std::vector<C>{}); },
        [] { StateVector(std::map<std::uint64_t, C>{}); },
        [] { StateVector(Eigen::VectorXcd(0)); },
        [] { StateVector(std::vector<C>{0, 0, 0}); },
        [] { StateVector(std::map<std::uint64_t, C>{{5, 0}}); },
        [=] { StateVector(std::vector<C>{1, C(0, nan)}); },
        [=] { StateVector(std::vector<C>{inf, 1}); },
        [=] { StateVector(std::map<std::uint64_t, C>{{1, nan}}); },
        // Sizes beyond the limit are refused before anything is allocated.
        [] { StateVector(std::uint64_t{27}); },
        [] { StateVector(std::uint64_t{64}); },
        [] { StateVector(~std::uint64_t{0}); },
        [] { StateVector(std::map<std::uint64_t, C>{{std::uint64_t{1} << 40, 1}}); },
        [] { StateVector(std::map<std::uint64_t, C>{{~std::uint64_t{0}, 1}}); },
    };
    // The case index in the message names the lambda that failed to throw.
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        EXPECT_THROW(refused[i](), std::invalid_argument) << "case " << i;
    }
}

TEST(StateVector, EqualityComparesQubitsAndAmplitudesWithin1e4) {
    const StateVector state(std::vector<C>{1, 0, 0, 0});
    // A second amplitude of 5e-5 is within the 1e-4 tolerance and 2e-4 is not; normalising moves
    // the first amplitude by only about 1e-9, so the second decides.
    EXPECT_TRUE(state == StateVector(std::vector<C>{1, 5e-5, 0, 0}));
    EXPECT_FALSE(state == StateVector(std::vector<C>{1, 2e-4, 0, 0}));
    // Two amplitudes give one qubit rather than two, so the states differ even though their
    // amplitudes begin alike.
    EXPECT_FALSE(state == StateVector(std::vector<C>{1, 0}));
    StateVector copy(state);
    EXPECT_TRUE(copy == state);
}

TEST(StateVector, PurityAndValidityFollowTheNorm) {
    StateVector state(std::vector<C>{C(1, 2), 3, C(0, -1), 0.5});
    // The amplitudes' squared moduli are 5, 9, 1 and 0.25; after normalising they sum to 1, so
    // purity is 1 with a zero imaginary part.
    EXPECT_NEAR(state.purity().real(), 1.0, 1e-15);
    EXPECT_EQ(state.purity().imag(), 0.0);
    // Scaled by 2 through the matrix part: the sum of squared moduli is 4.
    state.scale(2);
    EXPECT_FALSE(state.is_valid());
    // Purity comes out as the square of that sum: 4 squared is 16.
    EXPECT_NEAR(state.purity().real(), 16.0, 1e-13);
}

TEST(StateVector, DensityMatrixIsTheProjector) {
    const StateVector zero(1);
    const CMatrix rho = zero.get_density_matrix();
    EXPECT_EQ(rho.shape(), MatrixShape::Square);
    // |0><0| for one qubit: a single 1 at the top left.
    EXPECT_EQ(rho.to_dense(), (CMatrix::Dense(2, 2) << 1, 0, 0, 0).finished());

    const StateVector psi(std::vector<C>{C(1, 1), 2, C(0, -3), 1});
    const CMatrix::Dense column = psi.get_matrix().to_dense();
    // rho must equal psi psi^dagger of the normalised column within 1e-15.
    EXPECT_TRUE(psi.get_density_matrix().to_dense().isApprox(column * column.adjoint(), 1e-15));
    EXPECT_EQ(psi.get_state_type(), StateType::StateVector);
    EXPECT_TRUE(psi.get_matrix() == static_cast<const CMatrix&>(psi));
}

TEST(StateVector, RepairDimGrowsTheColumnAndWarnsWhenItIsTooLong) {
    StateVector state(1);
    state.set_size(1, 1);
    // One row is fewer than the 2 a single qubit needs, so repair_dim grows the column back to 2.
    state.repair_dim();
    EXPECT_EQ(state.row_total(), 2u);
    EXPECT_EQ(state.col_total(), 1u);

    state.set_size(8, 1);
    testing::internal::CaptureStderr();
    // Eight rows exceed the 2 that one qubit needs; repair_dim only writes this exact warning and
    // keeps the 8 rows.
    state.repair_dim();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warring.\n"
              "\t<Code Pos>StateVector StateVector::repair_dim\n"
              "\t<Problem>Here,matrix dim greater than std::pow(qbit'num)..\n"
              "\t<Result> Do nothing.\n");
    EXPECT_EQ(state.row_total(), 8u);
}

TEST(StateVector, PurityOfAnEmptyColumnWarnsAndReturnsZero) {
    StateVector state(1);
    state.set_size(0, 1);
    testing::internal::CaptureStderr();
    // With no rows there is nothing to sum: purity warns and returns zero instead of throwing.
    EXPECT_EQ(state.purity(), C(0, 0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warring.\n"
              "\t<Code Pos>StateVector StateVector::purity\n"
              "\t<Problem>Here,size()<1 . The state vector is {}.\n"
              "\t<Result> Returned (0,0).\n");
}

TEST(StateVector, DensityMatrixBeyondTheSizeLimitIsRefused) {
    // A 14-qubit vector is accepted, but its 2^14 x 2^14 density matrix is refused.
    EXPECT_THROW(StateVector(14).get_density_matrix(), std::invalid_argument);
}

}  // namespace
}  // namespace Zezira3::StateKit
