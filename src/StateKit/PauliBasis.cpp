#include "StateKit/PauliBasis.h"

#include "Utils/SizeLimit.h"

#include <Eigen/SparseCore>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace Zezira3::StateKit {

namespace {

using Complex = std::complex<double>;
using Dense = CMatrix::Dense;
using SparseBasis = Eigen::SparseMatrix<Complex, Eigen::RowMajor>;

// 4^n, or 0 when it does not fit (no matrix has that many rows).
std::uint64_t pauli_count(std::size_t n) {
    return n < 32 ? std::uint64_t{1} << (2 * n) : 0;
}

// B_n. Every Pauli string has exactly one nonzero element per row, so row r of B_n
// holds 2^n nonzeros: for each row a of the string, at column a * 2^n + b where b is
// a with the bits of the X and Y factors flipped.
SparseBasis sparse_basis(std::size_t n) {
    const auto side = Eigen::Index{1} << n;
    const Eigen::Index count = side * side;
    std::vector<Eigen::Triplet<Complex>> entries;
    entries.reserve(static_cast<std::size_t>(count * side));
    for (Eigen::Index r = 0; r < count; ++r) {
        for (Eigen::Index a = 0; a < side; ++a) {
            Eigen::Index b = 0;
            Complex value(1.0, 0.0);
            for (std::size_t q = 0; q < n; ++q) {
                const auto pauli = (r >> (2 * q)) & 3;  // the factor on qubit q
                const Eigen::Index bit = (a >> q) & 1;
                switch (pauli) {
                    case 0: b |= bit << q; break;                                   // I
                    case 1: b |= (bit ^ 1) << q; break;                             // X
                    case 2: b |= (bit ^ 1) << q; value *= Complex(0, bit ? 1 : -1); break;  // Y
                    default: b |= bit << q; value *= bit ? -1.0 : 1.0; break;       // Z
                }
            }
            entries.emplace_back(r, a * side + b, value);
        }
    }
    SparseBasis basis(count, count);
    basis.setFromTriplets(entries.begin(), entries.end());
    return basis;
}

double inverse_dimension(std::size_t n) {
    return 1.0 / static_cast<double>(std::uint64_t{1} << n);
}

}  // namespace

Dense to_pauli(std::size_t n, const Dense& matrix) {
    if (static_cast<std::uint64_t>(matrix.rows()) != pauli_count(n)) {
        throw std::runtime_error(
            "\nError: "
            "\t<Code Pos> : QuantumChannel to_pauli()\n"
            "\t<Problem>:Not an n-qubit channel.\n");
    }
    require_product_sizes(static_cast<std::uint64_t>(matrix.cols()), pauli_count(n));
    const SparseBasis basis = sparse_basis(n);
    return (basis * matrix * basis.adjoint()) * inverse_dimension(n);
}

CMatrix to_pauli(std::size_t n, const CMatrix& matrix) {
    return CMatrix::from_elements(to_pauli(n, matrix.to_dense()));
}

Dense from_pauli(std::size_t n, const Dense& matrix) {
    require_product_sizes(pauli_count(n), static_cast<std::uint64_t>(matrix.rows()));
    require_product_sizes(static_cast<std::uint64_t>(matrix.cols()), pauli_count(n));
    const SparseBasis basis = sparse_basis(n);
    return (basis.adjoint() * matrix * basis) * inverse_dimension(n);
}

CMatrix from_pauli(std::size_t n, const CMatrix& matrix) {
    return CMatrix::from_elements(from_pauli(n, matrix.to_dense()));
}

CMatrix pauli_basis(std::size_t n) {
    const std::uint64_t count = checked_dimension(2 * n, "Pauli basis");
    check_dense_size(count, count, "Pauli basis");
    return CMatrix::from_elements(Dense(sparse_basis(n)));
}

}  // namespace Zezira3::StateKit
