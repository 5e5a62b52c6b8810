#include "StateKit/QuantumChannel.h"

#include "StateKit/LargeBuffers.h"
#include "StateKit/PauliBasis.h"
#include "StateKit/Reshape.h"
#include "StateKit/ScaledDense.h"
#include "StateKit/VectorNorm.h"
#include "StateKit/Warning.h"
#include "Utils/ParallelProduct.h"
#include "Utils/SizeLimit.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>

#ifdef ZEZIRA3_HAVE_CBLAS
#include "Utils/BlasCalls.h"

#include <cblas.h>
#endif

namespace Zezira3::StateKit {

namespace {

using Dense = CMatrix::Dense;

bool is_known(ChannelRepresentation representation) {
    switch (representation) {
        case ChannelRepresentation::Kraus:
        case ChannelRepresentation::Choi:
        case ChannelRepresentation::SuperOp:
        case ChannelRepresentation::Chi:
        case ChannelRepresentation::PTM: return true;
    }
    return false;
}

// The operators as the columns of one matrix: column i is vec(ops[i]).
Dense stacked_columns(const std::vector<CMatrix>& ops, std::size_t rows, std::size_t cols) {
    Dense columns(static_cast<Eigen::Index>(rows * cols), static_cast<Eigen::Index>(ops.size()));
    for (std::size_t i = 0; i < ops.size(); ++i) {
        columns.col(static_cast<Eigen::Index>(i)) = ops[i].to_dense().reshaped();
    }
    return columns;
}

// superop * rho, column-stacked. A large superoperator is read by several cores, each
// taking bands of rows (each element the same sum). On one thread, BLAS's matrix-vector
// product where the library has it, it reads every column (blas_reads_every_column) and
// there is room for it: several times Eigen's.
Eigen::VectorXcd apply_superoperator(const Dense& superop, const Dense& rho) {
    const int threads = heavy_threads(static_cast<std::size_t>(superop.size()));
#ifdef ZEZIRA3_HAVE_CBLAS
    if (threads == 1 &&
        blas_reads_every_column(std::span<const std::complex<double>>(rho.data(), static_cast<std::size_t>(rho.size())))) {
        const std::complex<double> one(1.0, 0.0), zero(0.0, 0.0);
        Eigen::VectorXcd image = Eigen::VectorXcd::Zero(superop.rows());
        // Not made where a memory cap leaves no room for OpenBLAS's buffer: Eigen's below.
        const bool made = blas_call(1, 0, [&] {
            cblas_zgemv(CblasColMajor, CblasNoTrans, static_cast<int>(superop.rows()), static_cast<int>(superop.cols()),
                        &one, superop.data(), static_cast<int>(superop.outerStride()), rho.data(), 1, &zero,
                        image.data(), 1);
            return true;
        }).has_value();
        if (made) return image;
    }
#endif
    const auto stacked = rho.reshaped();
    if (threads == 1) return superop * stacked;
    Eigen::VectorXcd image(superop.rows());
    const Eigen::Index band = 16;
    const Eigen::Index bands = (superop.rows() + band - 1) / band;
    Kernels::parallel_for(
        static_cast<std::uint64_t>(bands), threads,
        [&](std::uint64_t b) {
            const Eigen::Index first = static_cast<Eigen::Index>(b) * band;
            const Eigen::Index rows = std::min(band, superop.rows() - first);
            image.segment(first, rows).noalias() = superop.middleRows(first, rows) * stacked;
        },
        1);
    return image;
}

}  // namespace

QuantumChannel::QuantumChannel(ChannelRepresentation representation, const QuantumChannel& source,
                               std::string_view class_name)
    : m_output_dim(source.m_output_dim),
      m_input_dim(source.m_input_dim),
      m_representation(representation) {
    if (!is_known(source.m_representation)) {
        const std::string name(class_name);
        throw std::runtime_error(
            "\nError: "
            "\t<Code Pos> " + name + " " + name + "::" + name + "\n"
            "\t<Requestment>Supported QuantumChannel representation are Choi, Kraus, Chi, "
            "SuperOp, PTM.\n"
            "\t<Problem> The input other is not in these.\n");
    }
}

bool QuantumChannel::is_equal_with(const QuantumChannel& other) const {
    if (m_output_dim != other.m_output_dim || m_input_dim != other.m_input_dim) return false;
    if (m_representation != other.m_representation) {
        write_warning(
            "Warrning: QuantumChannel | is_equal_with | This function is just for compare inner "
            "data of same type QuantumChannel. Returned false.\n");
        return false;
    }
    if (m_representation != ChannelRepresentation::Kraus) return CMatrix::operator==(other);
    return m_left == other.m_left && m_right == other.m_right;
}

ScaledDense QuantumChannel::scaled_choi_matrix() const {
    switch (m_representation) {
        case ChannelRepresentation::Kraus: return scaled_choi_matrix_of_operators();
        case ChannelRepresentation::Choi: return {to_dense(), 0};
        case ChannelRepresentation::Chi:
            return with_dense([&](const Dense& chi) {
                return scaled_image(chi, 0, [&](const Dense& m) { return from_pauli(qubit_count(), m); });
            });
        case ChannelRepresentation::SuperOp:
        case ChannelRepresentation::PTM: {
            const ReshufflePlan to_choi(m_output_dim * m_output_dim, m_input_dim * m_input_dim,
                                        m_output_dim, m_output_dim, m_input_dim, m_input_dim);
            if (m_representation == ChannelRepresentation::SuperOp) {
                return {with_dense([&](const Dense& superop) { return reshuffle(to_choi, superop); }), 0};
            }
            const ScaledDense superop = scaled_superoperator();
            return {reshuffle(to_choi, superop.matrix), superop.exponent};
        }
    }
    throw std::logic_error("QuantumChannel: unknown representation");
}

ScaledDense QuantumChannel::scaled_superoperator() const {
    switch (m_representation) {
        case ChannelRepresentation::SuperOp: return {to_dense(), 0};
        case ChannelRepresentation::PTM:
            return with_dense([&](const Dense& ptm) {
                return scaled_image(ptm, 0, [&](const Dense& m) { return from_pauli(qubit_count(), m); });
            });
        case ChannelRepresentation::Kraus:
        case ChannelRepresentation::Choi:
        case ChannelRepresentation::Chi: {
            const std::size_t side = m_input_dim * m_output_dim;
            const ReshufflePlan to_superop(side, side, m_input_dim, m_output_dim, m_input_dim,
                                           m_output_dim);
            if (m_representation == ChannelRepresentation::Choi) {
                return {with_dense([&](const Dense& choi) { return reshuffle(to_superop, choi); }), 0};
            }
            const ScaledDense choi = scaled_choi_matrix();
            return {reshuffle(to_superop, choi.matrix), choi.exponent};
        }
    }
    throw std::logic_error("QuantumChannel: unknown representation");
}

Dense QuantumChannel::choi_matrix() const {
    return unscaled(scaled_choi_matrix());
}

Dense QuantumChannel::superoperator() const {
    return unscaled(scaled_superoperator());
}

ScaledDense QuantumChannel::scaled_choi_matrix_of_operators() const {
    // J = V_L V_R^dagger with the vectorised operators as the columns of V.
    check_dense_size(m_output_dim, m_input_dim, "Kraus operator");
    const std::size_t side = m_input_dim * m_output_dim;
    check_dense_size(side, side, "Choi matrix");
    const Dense left = stacked_columns(m_left, m_output_dim, m_input_dim);
    const Dense right = is_pair_form() ? stacked_columns(m_right, m_output_dim, m_input_dim) : Dense();
    const Dense& r = is_pair_form() ? right : left;
    // Every sum on the way to an element of J adds k products of parts up to a and b, of
    // moduli up to 2ab: below the largest double nothing overflows. Beyond it (parts beyond
    // 1e154), products and sums overflowed on the way to elements that may be finite (inf -
    // inf gave NaN): V_L and V_R are then scaled by the powers of two that bring their
    // largest parts near 1.
    const auto largest = [](const Dense& v) {
        return largest_part(v.data(), static_cast<std::uint64_t>(v.size()));
    };
    const double bound = 2.0 * static_cast<double>(left.cols()) * largest(left) * largest(r);
    if (bound <= std::numeric_limits<double>::max()) {
        return {Kernels::parallel_product(left, r.adjoint()), 0};
    }
    const int left_exponent = scale_exponent(left), right_exponent = scale_exponent(r);
    return {Kernels::parallel_product(times_power_of_two(left, left_exponent),
                                      times_power_of_two(r, right_exponent).adjoint()),
            left_exponent + right_exponent};
}

std::size_t QuantumChannel::qubit_count() const {
    return m_input_dim < 2 ? 1 : static_cast<std::size_t>(std::bit_width(m_input_dim) - 1);
}

void QuantumChannel::set_representation_matrix(ScaledDense matrix, std::string_view class_name,
                                               std::string_view matrix_name) {
    // Computed unscaled, a conversion of the finite operators or representation matrices a
    // channel holds is finite. Scaled back, an element is infinite where it lies beyond the
    // largest double, which no channel holds.
    const bool scaled = matrix.exponent != 0;
    Dense value = unscaled(std::move(matrix));
    if (scaled && !value.allFinite()) {
        for (Eigen::Index i = 0; i < value.rows(); ++i) {
            for (Eigen::Index j = 0; j < value.cols(); ++j) {
                const std::complex<double> x = value(i, j);
                if (std::isfinite(x.real()) && std::isfinite(x.imag())) continue;
                throw std::invalid_argument(fmt::format(
                    "{}: the channel's values overflow: element ({}, {}) of its {} lies beyond the "
                    "largest double.",
                    class_name, i, j, matrix_name));
            }
        }
    }
    CMatrix::operator=(CMatrix::from_elements(std::move(value)));
}

void QuantumChannel::check_input_dimension(const State& state, std::string_view class_name) const {
    if (state.qubit_dimension() != m_input_dim) {
        const std::string name(class_name);
        throw std::runtime_error(
            "\nError: "
            "\t<Code Pos> " + name + " " + name + "::evolve\n"
            "\t<Requestment>The count of state's qbits should be same with " + name +
            "'s input dim.\n"
            "\t<Problem> Here, they are different..\n");
    }
}

DensityMatrix QuantumChannel::evolve_by_superoperator(const State& state,
                                                      std::string_view class_name) const {
    check_input_dimension(state, class_name);
    const auto apply = [&state](const Dense& superop) {
        const Dense rho = density_matrix_of(state);
        require_product_sizes(static_cast<std::uint64_t>(superop.cols()),
                              static_cast<std::uint64_t>(rho.size()));
        return apply_superoperator(superop, rho);
    };
    // A SuperOp is applied from its own storage; the other forms build theirs.
    const Eigen::VectorXcd image = m_representation == ChannelRepresentation::SuperOp
                                       ? with_dense(apply)
                                       : apply(superoperator());
    // Unstacking the columns needs d_out^2 elements.
    Reshape({static_cast<std::size_t>(image.size())}, {m_output_dim, m_output_dim});
    return output_state(image.reshaped(static_cast<Eigen::Index>(m_output_dim),
                                       static_cast<Eigen::Index>(m_output_dim)));
}

Dense QuantumChannel::density_matrix_of(const State& state) {
    // Read the matrix part in place rather than through copies of its sparse storage.
    switch (state.get_state_type()) {
        case StateType::DensityMatrix: return dynamic_cast<const CMatrix&>(state).to_dense();
        case StateType::StateVector: {
            const Dense psi = dynamic_cast<const CMatrix&>(state).to_dense();
            check_dense_size(static_cast<std::uint64_t>(psi.rows()),
                             static_cast<std::uint64_t>(psi.rows()), "density matrix");
            return Kernels::parallel_product(psi, psi.adjoint());
        }
        default: return state.get_density_matrix().to_dense();
    }
}

DensityMatrix QuantumChannel::output_state(const Dense& rho) const {
    // Never fewer than one qubit: a channel onto one dimension still gives a 2 x 2 state.
    const std::uint64_t qubits = m_output_dim <= 2 ? 1 : qubits_to_index(m_output_dim);
    DensityMatrix result(qubits);
    result.assign_dense(rho);
    return result;
}

}  // namespace Zezira3::StateKit
