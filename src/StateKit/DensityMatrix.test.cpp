/*
 * Tests of DensityMatrix: the all-zeros projector built from qubit counts, dense matrices and
 * ragged rows padded to a power of two, and conversion from other states without validation. The
 * validation cases probe each tolerance (trace within 1e-4, relative Hermitian error within 1e-8,
 * eigenvalues down to -1e-8) just inside and just outside its bound. Further tests cover refusal
 * of input that cannot be sized, purity, recovery of a pure state vector, repair_dim and the 1e-4
 * equality.
 */
#include "StateKit/DensityMatrix.h"

#include "StateKit/StateVector.h"
#include "StateKit/Testing.test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>

namespace Zezira3::StateKit {
namespace {

using Testing::dense;
using Testing::runtime_error_text;

using C = std::complex<double>;
using Dense = CMatrix::Dense;
using Qubits = std::vector<std::uint64_t>;

// Must match throw_invalid's message character for character, including the two spaces after the
// first DensityMatrix.
const std::string kInvalid =
    "\nError:\n"
    "\t<Code Pos> DensityMatrix  DensityMatrix::DensityMatrix\n"
    "\t<Problem> The density matrix is invalid\n";

// A random column scaled to unit norm, so psi psi^dagger has trace 1 and rank 1.
Eigen::VectorXcd random_pure_state(std::mt19937_64& rng, Eigen::Index dim) {
    return Eigen::VectorXcd(Testing::random_matrix(rng, dim, 1)).normalized();
}

TEST(DensityMatrix, QubitCountsGiveTheAllZerosProjector) {
    const DensityMatrix one;
    EXPECT_TRUE(one == DensityMatrix(1));
    EXPECT_EQ(one.qubits(), Qubits{0});
    EXPECT_EQ(one.shape(), MatrixShape::Square);
    EXPECT_EQ(one.to_dense(), dense({{1, 0}, {0, 0}}));

    // Zero qubits give the 1 x 1 matrix [1]: dim 1, an empty qubit list and still valid.
    const DensityMatrix none(0);
    EXPECT_EQ(none.dim(), 1u);
    EXPECT_TRUE(none.qubits().empty());
    EXPECT_TRUE(none.is_valid());

    const DensityMatrix three(3);
    // The qubit list runs from the highest qubit down to 0.
    EXPECT_EQ(three.qubits(), (Qubits{2, 1, 0}));
    EXPECT_EQ(three.row_total(), 8u);
    EXPECT_EQ(three.col_total(), 8u);
    EXPECT_TRUE(three.is_valid());
}

TEST(DensityMatrix, BuildsFromMatricesAndRowsPaddedToAPowerOfTwo) {
    // The larger side 3 rounds up to 4, two qubits; the zero padding leaves the trace at 1.
    const Dense third = Dense::Identity(3, 3) / 3.0;
    const DensityMatrix from_dense(third);
    EXPECT_EQ(from_dense.qubits(), (Qubits{1, 0}));
    EXPECT_EQ(from_dense.dim(), 4u);
    Dense padded = Dense::Zero(4, 4);
    padded.topLeftCorner(3, 3) = third;
    EXPECT_EQ(from_dense.to_dense(), padded);

    // Rows may differ in length; what is not given reads as zero.
    const DensityMatrix from_rows(std::vector<std::vector<C>>{{1}, {0, 0}});
    EXPECT_EQ(from_rows.to_dense(), dense({{1, 0}, {0, 0}}));
    EXPECT_EQ(from_rows.shape(), MatrixShape::Square);
    EXPECT_EQ(from_rows.qubits(), Qubits{0});

    // A non-square input is sized by its larger side.
    const DensityMatrix wide(dense({{0.5, 0, 0}, {0, 0.5, 0}}));
    EXPECT_EQ(wide.dim(), 4u);
}

TEST(DensityMatrix, ValidationAdmitsRoundingButNotNegativeWeight) {
    struct Case {
        Dense input;
        bool valid;
    };
    // Worked bounds: -1e-9 is an admitted eigenvalue, -1e-7 a refused one; C(0.5, 2e-4) fails the
    // trace test, whose imaginary part exceeds 1e-4. C(0.5, 5e-5) passes the trace test but leaves
    // an anti-Hermitian part of norm 1e-4 against ||rho||_F of about 0.71. Skewing 0.25 by 1e-9
    // gives an error of about 1.4e-9, under 1e-8 x 0.79; by 1e-7 it gives 1.4e-7, over it.
    const Case cases[] = {
        {dense({{0.5, 0}, {0, 0.5}}), true},
        {dense({{0.5, 0.5}, {0.5, 0.5}}), true},
        {dense({{1, 0}, {0, 1}}), false},  // trace 2
        {dense({{1 + 1e-9, 0}, {0, -1e-9}}), true},
        {dense({{1 + 1e-7, 0}, {0, -1e-7}}), false},
        {dense({{0.5, 0}, {0, C(0.5, 2e-4)}}), false},
        // Hermitian within 1e-8 (relative, Frobenius), as the eigenvalue test is.
        {dense({{1, 1}, {0, 0}}), false},
        {dense({{0.5, C(0, 0.5)}, {C(0, 0.5), 0.5}}), false},
        {dense({{0.5, 0}, {0, C(0.5, 5e-5)}}), false},
        {dense({{0.5, 0.25 + 1e-9}, {0.25, 0.5}}), true},
        {dense({{0.5, 0.25 + 1e-7}, {0.25, 0.5}}), false},
    };
    for (const Case& c : cases) {
        if (c.valid) {
            EXPECT_NO_THROW(DensityMatrix{c.input}) << c.input;
        } else {
            EXPECT_EQ(runtime_error_text([&] { DensityMatrix{c.input}; }), kInvalid) << c.input;
        }
    }
}

TEST(DensityMatrix, EveryPureStateIsValid) {
    // Rank-deficient states have eigenvalues that come out as tiny negative numbers.
    std::mt19937_64 rng(7);
    for (Eigen::Index dim : {2, 4, 8, 16, 32}) {
        for (int trial = 0; trial < 20; ++trial) {
            const Eigen::VectorXcd psi = random_pure_state(rng, dim);
            const Dense rho = psi * psi.adjoint();
            EXPECT_NO_THROW(DensityMatrix{rho}) << "dimension " << dim;
        }
    }
}

TEST(DensityMatrix, RefusesInputItCannotSize) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each case must throw std::invalid_argument specifically, not the runtime_error of a failed
    // validation. The largest uint64 count must be refused along with 14, 40 and 64 qubits.
    const std::function<void()> refused[] = {
        [] { DensityMatrix(Dense(0, 0)); },
        [] { DensityMatrix(Dense(0, 3)); },
        [] { DensityMatrix(std::vector<std::vector<C>>{}); },
        [] { DensityMatrix(std::vector<std::vector<C>>{{1}, {}}); },
        [=] { DensityMatrix(dense({{1, nan}, {0, 0}})); },
        [=] { DensityMatrix(std::vector<std::vector<C>>{{1, 0}, {C(0, inf), 0}}); },
        // Sizes beyond the limit are refused before anything is allocated.
        [] { DensityMatrix(std::uint64_t{14}); },
        [] { DensityMatrix(std::uint64_t{40}); },
        [] { DensityMatrix(std::uint64_t{64}); },
        [] { DensityMatrix(~std::uint64_t{0}); },
        [] { DensityMatrix(StateVector(14)); },
    };
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        EXPECT_THROW(refused[i](), std::invalid_argument) << "case " << i;
    }
}

// A State that reports itself as a Unitary, which sends the converting constructor into its
// refusing branch; its empty matrices are never read.
class FakeUnitary final : public State {
public:
    void repair_dim() override {}
    CMatrix get_matrix() const override { return {}; }
    CMatrix get_density_matrix() const override { return {}; }
    StateType get_state_type() const override { return StateType::Unitary; }
};

TEST(DensityMatrix, BuildsFromOtherStatesWithoutValidation) {
    const double h = 1 / std::sqrt(2.0);
    // The expected entries of 1/2 show that the unnormalised {1, 1} arrives as the normalised
    // |+><+|.
    const DensityMatrix plus(StateVector(std::vector<C>{1, 1}));
    EXPECT_EQ(plus.qubits(), Qubits{0});
    EXPECT_EQ(plus.shape(), MatrixShape::Square);
    EXPECT_TRUE(plus.to_dense().isApprox(dense({{h * h, h * h}, {h * h, h * h}}), 1e-15));

    // Not validated: a trace-2 matrix carried over from another density matrix stays.
    DensityMatrix doubled(1);
    // Writing through set skips validation, leaving a trace-2 matrix that the State constructor
    // carries over unchanged.
    doubled.set(1, 1, 1);
    const DensityMatrix copy(static_cast<const State&>(doubled));
    EXPECT_TRUE(copy == doubled);
    EXPECT_EQ(copy.get_state_type(), StateType::DensityMatrix);

    EXPECT_EQ(runtime_error_text([] { DensityMatrix{FakeUnitary()}; }),
              "\nError: "
              "\t<Code Pos> : DensityMatrix DensityMatrix::DensityMatrix\n"
              "\t<Problem>:Failed convert.\n");
}

TEST(DensityMatrix, PurityIsTheTraceOfTheSquare) {
    // Exact: the only nonzero term is 1 x 1.
    EXPECT_EQ(DensityMatrix(1).purity(), C(1, 0));
    EXPECT_NEAR(DensityMatrix(dense({{0.5, 0}, {0, 0.5}})).purity().real(), 0.5, 1e-15);
    const Dense mixed = Dense::Identity(8, 8) / 8.0;
    EXPECT_NEAR(DensityMatrix(mixed).purity().real(), 1.0 / 8, 1e-15);

    std::mt19937_64 rng(11);
    const Eigen::VectorXcd a = random_pure_state(rng, 4);
    const Eigen::VectorXcd b = random_pure_state(rng, 4);
    // A 0.3 / 0.7 mixture of two random pure states; purity is checked against Eigen's own trace
    // of rho squared.
    const Dense rho = 0.3 * a * a.adjoint() + 0.7 * b * b.adjoint();
    const C purity = DensityMatrix(rho).purity();
    EXPECT_NEAR(purity.real(), (rho * rho).trace().real(), 1e-14);
    EXPECT_NEAR(purity.imag(), 0.0, 1e-14);
}

TEST(DensityMatrix, ToStatevectorRecoversPureStates) {
    const std::vector<C> zero = DensityMatrix(1).to_statevector();
    ASSERT_EQ(zero.size(), 2u);
    // Only the modulus is checked, since the eigenvector's phase is the solver's choice.
    EXPECT_NEAR(std::abs(zero[0]), 1.0, 1e-12);

    // Both eigenvalues are 0.5, neither near 0 nor near 1, so the state is not pure and the result
    // is empty.
    EXPECT_TRUE(DensityMatrix(dense({{0.5, 0}, {0, 0.5}})).to_statevector().empty());

    std::mt19937_64 rng(3);
    const Eigen::VectorXcd psi = random_pure_state(rng, 8);
    const std::vector<C> found = DensityMatrix(Dense(psi * psi.adjoint())).to_statevector();
    ASSERT_EQ(found.size(), 8u);
    const Eigen::Map<const Eigen::VectorXcd> phi(found.data(), 8);
    // Equal up to a global phase.
    EXPECT_NEAR(std::abs(phi.dot(psi)), 1.0, 1e-10);

    // Validation refuses [[1, 1], [0, 0]]; written into |0><0| it reaches to_statevector.
    DensityMatrix skewed(1);
    // set bypasses validation, giving the non-Hermitian [[1, 1], [0, 0]].
    skewed.set(0, 1, C(1, 0));
    EXPECT_FALSE(skewed.is_valid());
    EXPECT_EQ(runtime_error_text([&] { skewed.to_statevector(); }),
              "\nError:\n"
              "\t<Code Pos> DensityMatrix DensityMatrix::to_statevector\n"
              "\t<Problem> Not a valid density matrix (non-hermitian).\n");
}

TEST(DensityMatrix, RepairDimGrowsAndRefusesAMatrixTooLarge) {
    DensityMatrix state(1);
    // repair_dim widens to the qubit dimension 2, since 2 is at least both sides of 1.
    state.set_size(1, 1);
    state.repair_dim();
    EXPECT_EQ(state.row_total(), 2u);
    EXPECT_EQ(state.col_total(), 2u);

    // A 4 x 4 matrix for one qubit exceeds 2: repair_dim throws and leaves the size at 4.
    state.set_size(4, 4);
    EXPECT_EQ(runtime_error_text([&] { state.repair_dim(); }),
              "\nError:\n"
              "\t<Code Pos> DensityMatrix DensityMatrix::repair_dim\n"
              "\t<Requstment>matrix dim shouldn't be greater than std::pow(qbit'num). \n"
              "\t<Problem>Here,matrix dim greater than std::pow(qbit'num)..\n");
    EXPECT_EQ(state.row_total(), 4u);
}

TEST(DensityMatrix, EqualityComparesQubitsAndElements) {
    const Dense rho = dense({{0.5, 0}, {0, 0.5}});
    // The added off-diagonal 5e-5 is Hermitian, so the state stays valid, and it lies within the
    // 1e-4 equality tolerance.
    EXPECT_TRUE(DensityMatrix(rho) == DensityMatrix(Dense(rho + dense({{0, 5e-5}, {5e-5, 0}}))));
    // Both have the qubit list {0}; the diagonals 0.5 and 1 differ.
    EXPECT_FALSE(DensityMatrix(rho) == DensityMatrix(1));
    // The same 1 x 1 matrix, both without qubits.
    EXPECT_TRUE(DensityMatrix(0) == DensityMatrix(std::vector<std::vector<C>>{{1}}));
    EXPECT_TRUE(DensityMatrix(1).get_matrix() == DensityMatrix(1).get_density_matrix());
}

}  // namespace
}  // namespace Zezira3::StateKit
