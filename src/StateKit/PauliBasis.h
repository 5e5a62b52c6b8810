#pragma once

#include "StateKit/Matrix.h"

#include <cstddef>

namespace Zezira3::StateKit {

// The change between the standard basis and the basis of Pauli strings for matrices
// of superoperator size (4^n x 4^n). Row r of the basis matrix B_n is the row-major
// vectorisation of the Pauli string P_r1 (x) ... (x) P_rn, with r = r1*4^(n-1) + ... + rn,
// each factor in the order I, X, Y, Z and the first (most significant) factor on the
// highest qubit. B_n B_n^dagger = 2^n I.
//
// With column-stacked superoperators this makes the Pauli transfer matrix
// PTM(i, j) = tr(P_i E(P_j)) / 2^n, and the Chi matrix the Choi matrix in the Pauli
// basis (2^n at (0, 0) for the identity channel).

// B_n M B_n^dagger / 2^n. Throws "Not an n-qubit channel." unless M has 4^n rows,
// and the product's size error unless it has 4^n columns.
CMatrix::Dense to_pauli(std::size_t n, const CMatrix::Dense& matrix);
CMatrix to_pauli(std::size_t n, const CMatrix& matrix);

// B_n^dagger M B_n / 2^n, the inverse of to_pauli. Throws the product's size error
// unless M is 4^n x 4^n.
CMatrix::Dense from_pauli(std::size_t n, const CMatrix::Dense& matrix);
CMatrix from_pauli(std::size_t n, const CMatrix& matrix);

// B_n itself, every element stored.
CMatrix pauli_basis(std::size_t n);

}  // namespace Zezira3::StateKit
