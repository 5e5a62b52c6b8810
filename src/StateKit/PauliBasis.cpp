#include "StateKit/PauliBasis.h"

#include "Utils/ParallelLoop.h"
#include "Utils/SizeLimit.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace Zezira3::StateKit {

namespace {

using Complex = std::complex<double>;
using Dense = CMatrix::Dense;

// 4^n, or 0 when it does not fit (no matrix has that many rows).
std::uint64_t pauli_count(std::size_t n) {
    return n < 32 ? std::uint64_t{1} << (2 * n) : 0;
}

// x i^power, without a multiplication.
Complex times_i_power(const Complex& x, std::uint8_t power) {
    switch (power & 3) {
        case 0: return x;
        case 1: return {-x.imag(), x.real()};
        case 2: return -x;
        default: return {x.imag(), -x.real()};
    }
}

// B_n without storing it. A Pauli string has one nonzero element per row: in row a, at
// column a ^ flips (its X and Y factors flip bits), a power of i from its Y and Z
// factors. So row r of B_n holds 2^n nonzeros, at columns a * 2^n + (a ^ flips(r)), and
// applying B_n costs 2^n additions per element instead of a 4^n-long dot product.
class PauliStrings {
public:
    explicit PauliStrings(std::size_t n)
        : m_side(Eigen::Index{1} << n),
          m_count(m_side * m_side),
          m_flips(m_count),
          m_powers(m_count * m_side) {
        for (Eigen::Index r = 0; r < m_count; ++r) {
            for (std::size_t q = 0; q < n; ++q) {
                const auto pauli = (r >> (2 * q)) & 3;  // the factor on qubit q
                if (pauli == 1 || pauli == 2) m_flips[r] |= Eigen::Index{1} << q;  // X, Y
            }
            for (Eigen::Index a = 0; a < m_side; ++a) {
                std::uint8_t power = 0;
                for (std::size_t q = 0; q < n; ++q) {
                    const auto pauli = (r >> (2 * q)) & 3;
                    const bool bit = (a >> q) & 1;
                    if (pauli == 2) power += bit ? 1 : 3;  // Y: -i in row 0, i in row 1
                    if (pauli == 3 && bit) power += 2;     // Z: -1 in row 1
                }
                m_powers[r * m_side + a] = power & 3;
            }
        }
    }

    // The nonzero element of string r in row a: its column in B_n and its power of i.
    Eigen::Index column(Eigen::Index r, Eigen::Index a) const {
        return a * m_side + (a ^ m_flips[r]);
    }
    std::uint8_t power(Eigen::Index r, Eigen::Index a) const { return m_powers[r * m_side + a]; }

    // B_n x. Columns are independent, so large inputs share them out among the cores;
    // each element is summed in the same order whatever the thread count.
    Dense times(const Dense& x) const {
        Dense out(m_count, x.cols());
        for_each_column(x.cols(), [&](Eigen::Index j) {
            const Complex* in = x.col(j).data();
            for (Eigen::Index r = 0; r < m_count; ++r) {
                Complex sum(0.0, 0.0);
                for (Eigen::Index a = 0; a < m_side; ++a) {
                    sum += times_i_power(in[column(r, a)], power(r, a));
                }
                out(r, j) = sum;
            }
        });
        return out;
    }

    // B_n^dagger x
    Dense adjoint_times(const Dense& x) const {
        Dense out = Dense::Zero(m_count, x.cols());
        for_each_column(x.cols(), [&](Eigen::Index j) {
            const Complex* in = x.col(j).data();
            Complex* result = out.col(j).data();
            for (Eigen::Index r = 0; r < m_count; ++r) {
                for (Eigen::Index a = 0; a < m_side; ++a) {
                    result[column(r, a)] += times_i_power(in[r], 4 - power(r, a));
                }
            }
        });
        return out;
    }

    Dense matrix() const {
        Dense basis = Dense::Zero(m_count, m_count);
        for (Eigen::Index r = 0; r < m_count; ++r) {
            for (Eigen::Index a = 0; a < m_side; ++a) {
                basis(r, column(r, a)) = times_i_power(Complex(1.0, 0.0), power(r, a));
            }
        }
        return basis;
    }

private:
    // body(j) for every column j of a product of `columns` columns, shared out among
    // threads when large: a thread pays from about 2^17 additions (a 4-qubit channel
    // takes 2^20 per product, a 3-qubit one 2^15, run on one thread).
    template <typename Body>
    void for_each_column(Eigen::Index columns, const Body& body) const {
        const auto additions = static_cast<std::uint64_t>(m_count * m_side * columns);
        Kernels::parallel_for(
            static_cast<std::uint64_t>(columns), Kernels::threads_for(additions, std::uint64_t{1} << 17),
            [&body](std::uint64_t j) { body(static_cast<Eigen::Index>(j)); }, 1);
    }

    Eigen::Index m_side;
    Eigen::Index m_count;
    std::vector<Eigen::Index> m_flips;
    std::vector<std::uint8_t> m_powers;  // of string r in row a, at r * side + a
};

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
    // B M B^dagger = (B (B M)^dagger)^dagger; both products on one crew, whose threads
    // start once.
    const PauliStrings basis(n);
    const Kernels::LoopCrewScope crew;
    return basis.times(basis.times(matrix).adjoint()).adjoint() * inverse_dimension(n);
}

CMatrix to_pauli(std::size_t n, const CMatrix& matrix) {
    return CMatrix::from_elements(to_pauli(n, matrix.to_dense()));
}

Dense from_pauli(std::size_t n, const Dense& matrix) {
    require_product_sizes(pauli_count(n), static_cast<std::uint64_t>(matrix.rows()));
    require_product_sizes(static_cast<std::uint64_t>(matrix.cols()), pauli_count(n));
    // B^dagger M B = (B^dagger (B^dagger M)^dagger)^dagger, on one crew as above.
    const PauliStrings basis(n);
    const Kernels::LoopCrewScope crew;
    return basis.adjoint_times(basis.adjoint_times(matrix).adjoint()).adjoint() *
           inverse_dimension(n);
}

CMatrix from_pauli(std::size_t n, const CMatrix& matrix) {
    return CMatrix::from_elements(from_pauli(n, matrix.to_dense()));
}

CMatrix pauli_basis(std::size_t n) {
    const std::uint64_t count = checked_dimension(2 * n, "Pauli basis");
    check_dense_size(count, count, "Pauli basis");
    return CMatrix::from_elements(PauliStrings(n).matrix());
}

}  // namespace Zezira3::StateKit
