/*
 * Checks the Pauli basis change against Pauli strings built by hand. Rows of B_n must be row-major
 * vectorised Kronecker products with the highest qubit first. to_pauli and from_pauli must keep
 * the identity and undo each other. CMatrix inputs must return fully stored, and wrong sizes must
 * throw the exact messages.
 */
#include "StateKit/PauliBasis.h"

#include "StateKit/Testing.test.h"

#include <gtest/gtest.h>

#include <random>

namespace Zezira3::StateKit {
namespace {

using Testing::dense;
using Testing::random_matrix;
using Testing::runtime_error_text;
using C = std::complex<double>;
using Dense = CMatrix::Dense;

// The size error of a product, which both functions raise when a dimension other than the row
// count is not 4^n.
const std::string kProductError =
    "Error.\n"
    "\t<Code Pos> MatrixInterface matrix_multply_on_left\n"
    "\t<Request> col_total() == other.row_total() \n"
    "\t<Problem>Here,col_total() != other.row_total()\n";

const Dense kI = dense({{1, 0}, {0, 1}});
const Dense kX = dense({{0, 1}, {1, 0}});
const Dense kY = dense({{0, C(0, -1)}, {C(0, 1), 0}});
const Dense kZ = dense({{1, 0}, {0, -1}});

// Element (i, j) of a scales the b-sized block at row i*b.rows(), column j*b.cols(), so the first
// factor lands on the higher qubit.
Dense kron(const Dense& a, const Dense& b) {
    Dense k(a.rows() * b.rows(), a.cols() * b.cols());
    for (Eigen::Index i = 0; i < a.rows(); ++i) {
        for (Eigen::Index j = 0; j < a.cols(); ++j) {
            k.block(i * b.rows(), j * b.cols(), b.rows(), b.cols()) = a(i, j) * b;
        }
    }
    return k;
}

// Row-major vectorisation, as a row.
Eigen::RowVectorXcd row_major(const Dense& m) {
    // Transposing first makes Eigen's column-major reshape read m row by row: [[a, b], [c, d]]
    // gives a, b, c, d.
    return m.transpose().reshaped().transpose();
}

TEST(PauliBasis, RowsAreVectorisedPauliStringsHighestQubitFirst) {
    const Dense b1 = pauli_basis(1).to_dense();
    const Dense paulis[] = {kI, kX, kY, kZ};
    for (int r = 0; r < 4; ++r) EXPECT_EQ(b1.row(r), row_major(paulis[r])) << r;

    const Dense b2 = pauli_basis(2).to_dense();
    EXPECT_EQ(b2.row(0), row_major(kron(kI, kI)));
    EXPECT_EQ(b2.row(1), row_major(kron(kI, kX)));
    EXPECT_EQ(b2.row(5), row_major(kron(kX, kX)));
    // Index 4*2+3 = 11 is Y (2) on the high qubit and Z (3) on the low one.
    EXPECT_EQ(b2.row(4 * 2 + 3), row_major(kron(kY, kZ)));
    EXPECT_TRUE((b2 * b2.adjoint()).isApprox(4.0 * Dense::Identity(16, 16)));
}

TEST(PauliBasis, TheIdentityIsUnchangedAndTheChangeIsInvertible) {
    EXPECT_EQ(to_pauli(1, Dense(Dense::Identity(4, 4))), Dense::Identity(4, 4));
    EXPECT_EQ(from_pauli(1, Dense(Dense::Identity(4, 4))), Dense::Identity(4, 4));
    std::mt19937_64 rng(11);
    for (std::size_t n = 1; n <= 3; ++n) {
        const auto side = Eigen::Index{1} << (2 * n);
        const Dense m = random_matrix(rng, side, side);
        const Dense pauli = to_pauli(n, m);
        EXPECT_EQ(pauli.rows(), side);
        EXPECT_EQ(pauli.cols(), side);
        EXPECT_TRUE(from_pauli(n, pauli).isApprox(m, 1e-13)) << n;
    }
}

TEST(PauliBasis, LibraryMatricesComeBackStoredInFull) {
    CMatrix identity(Dense(Dense::Identity(4, 4)));
    const CMatrix pauli = to_pauli(1, identity);
    EXPECT_EQ(pauli.shape(), MatrixShape::Unset);
    EXPECT_EQ(pauli.entries().size(), 4u);
    EXPECT_EQ(pauli.entries().at(0).size(), 4u);
    EXPECT_EQ(from_pauli(1, pauli).to_dense(), Dense::Identity(4, 4));
}

TEST(PauliBasis, RefusesMatricesOfOtherSizes) {
    // Four rows for two qubits fail the row count first, so the channel message comes rather than
    // the product one.
    EXPECT_EQ(runtime_error_text([] { to_pauli(2, Dense(Dense::Identity(4, 4))); }),
              "\nError: "
              "\t<Code Pos> : QuantumChannel to_pauli()\n"
              "\t<Problem>:Not an n-qubit channel.\n");
    EXPECT_EQ(runtime_error_text([] { to_pauli(1, Dense(Dense::Zero(4, 2))); }), kProductError);
    EXPECT_EQ(runtime_error_text([] { from_pauli(2, Dense(Dense::Identity(4, 4))); }),
              kProductError);
    EXPECT_EQ(runtime_error_text([] { from_pauli(1, Dense(Dense::Zero(4, 16))); }), kProductError);
    // 20 qubits would need 4^20 rows, and the size check refuses that before any element is built.
    EXPECT_THROW(pauli_basis(20), std::invalid_argument);
}

}  // namespace
}  // namespace Zezira3::StateKit
