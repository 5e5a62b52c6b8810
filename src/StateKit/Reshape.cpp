/*
 * Rearranges complex matrices by index shape. Reshape checks that two shapes hold equal element
 * counts and maps positions between them through row-major strides. A ReshufflePlan reshapes a
 * rows x cols matrix into a (d0, d1, d2, d3) tensor, swaps axes 0 and 3, and reads the result as a
 * (d1 d3) x (d2 d0) matrix. reshuffle carries out such a plan: it copies contiguous runs for the
 * channel layout and walks permuted strides otherwise.
 */
#include "StateKit/Reshape.h"

#include <algorithm>
#include <stdexcept>

namespace Zezira3::StateKit {

namespace {

using RowMajorDense =
    Eigen::Matrix<std::complex<double>, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// The number of elements of a shape, or none when it does not fit a size_t (such a
// shape can equal no shape of real data).
bool element_count(const std::vector<std::size_t>& sizes, std::size_t& total) {
    // Starting from 1, an empty shape counts as one element; a product that overflows size_t
    // reports failure instead of wrapping.
    total = 1;
    for (const std::size_t size : sizes) {
        if (__builtin_mul_overflow(total, size, &total)) return false;
    }
    return true;
}

// The last axis has stride 1 and each earlier axis the product of the sizes after it, so {2, 3, 4}
// gives {12, 4, 1}.
std::vector<std::size_t> row_major_strides(const std::vector<std::size_t>& sizes) {
    std::vector<std::size_t> strides(sizes.size());
    std::size_t running = 1;
    for (std::size_t k = sizes.size(); k-- > 0;) {
        strides[k] = running;
        running *= sizes[k];
    }
    return strides;
}

}  // namespace

Reshape::Reshape(std::vector<std::size_t> src_sizes, std::vector<std::size_t> dst_sizes) {
    init(std::move(src_sizes), std::move(dst_sizes));
}

void Reshape::init(std::vector<std::size_t> src_sizes, std::vector<std::size_t> dst_sizes) {
    m_src_sizes.clear();
    m_dst_sizes.clear();
    m_src_strides.clear();
    m_dst_strides.clear();
    std::size_t src_total = 0;
    std::size_t dst_total = 0;
    const bool fits = element_count(src_sizes, src_total) && element_count(dst_sizes, dst_total);
    // For example, {4} to {2, 2} passes while {4} to {2, 3} throws; QuantumChannel's
    // evolve_by_superoperator builds a Reshape just for this check.
    if (!fits || src_total != dst_total) {
        throw std::runtime_error(
            "Warrning: {Position:StateKit > CSquareMatrix > Reshape > init }, {Problem: The "
            "input parameters are incorrect. > src_total must equal dst_total}");
    }
    m_src_sizes = std::move(src_sizes);
    m_dst_sizes = std::move(dst_sizes);
    m_src_strides = row_major_strides(m_src_sizes);
    m_dst_strides = row_major_strides(m_dst_sizes);
}

std::vector<std::size_t> Reshape::get_src_idxs(const std::vector<std::size_t>& dst_idxs,
                                               bool use_flat) const {
    if (dst_idxs.size() != m_dst_sizes.size()) {
        throw std::runtime_error(
            "Warrning: {Position:StateKit > CSquareMatrix > Reshape >get_src_idxs }, {Problem: "
            "The input parameters are incorrect. > dst_idxs.size() must equal "
            "m_dst_sizes.size()}");
    }
    std::size_t flat = 0;
    // The two ways differ: get_flat_idx lets the first index vary fastest and the strides let the
    // last one, so with destination sizes {2, 3}, indices {1, 0} give 1 one way and 3 the other.
    if (use_flat) {
        flat = get_flat_idx(m_dst_sizes, dst_idxs);
    } else {
        for (std::size_t k = 0; k < dst_idxs.size(); ++k) flat += dst_idxs[k] * m_dst_strides[k];
    }
    std::vector<std::size_t> src_idxs(m_src_sizes.size());
    for (std::size_t k = 0; k < src_idxs.size(); ++k) {
        src_idxs[k] = flat / m_src_strides[k];
        flat %= m_src_strides[k];
    }
    return src_idxs;
}

std::size_t Reshape::get_flat_idx(const std::vector<std::size_t>& sizes,
                                  const std::vector<std::size_t>& idxs) {
    std::size_t flat = 0;
    std::size_t stride = 1;
    for (std::size_t k = 0; k < idxs.size(); ++k) {
        flat += stride * idxs[k];
        stride *= sizes[k];
    }
    return flat;
}

void _invert_permutation(const std::vector<std::size_t>& perm, std::vector<std::size_t>& inverse) {
    inverse.assign(perm.size(), 0);
    // Sets inverse[perm[i]] = i, so perm must hold each of 0 .. n-1 exactly once.
    for (std::size_t i = 0; i < perm.size(); ++i) inverse[perm[i]] = i;
}

// to_tensor throws unless rows x cols equals d0 d1 d2 d3; for a superoperator, rows = d0 d1 =
// d_out^2 and cols = d2 d3 = d_in^2.
ReshufflePlan::ReshufflePlan(std::size_t rows, std::size_t cols, std::size_t d0, std::size_t d1,
                             std::size_t d2, std::size_t d3)
    : m_to_tensor({rows, cols}, {d0, d1, d2, d3}),
      m_to_matrix({d3, d1, d2, d0}, {d1 * d3, d2 * d0}),
      m_result_rows(d1 * d3),
      m_result_cols(d2 * d0) {
    // Swapping axes 0 and 3 is its own inverse, so m_permutation ends up as {3, 1, 2, 0} itself.
    _invert_permutation({3, 1, 2, 0}, m_permutation);
}

CMatrix::Dense reshuffle(const ReshufflePlan& plan, const CMatrix::Dense& matrix) {
    const std::vector<std::size_t>& d = plan.to_tensor().dst_sizes();
    const std::size_t rows = plan.to_tensor().src_sizes()[0];
    const std::size_t cols = plan.to_tensor().src_sizes()[1];
    // The fast path needs rows = d0 d1 and a matrix of exactly rows x cols; any other input takes
    // the strided walk below.
    if (rows == d[0] * d[1] && static_cast<std::size_t>(matrix.rows()) == rows &&
        static_cast<std::size_t>(matrix.cols()) == cols) {
        // The channel layouts (rows = d0 d1): R(x0 d1 + x1, x2 d0 + x3) = M(x3 d1 + x1,
        // x2 d3 + x0), so in column-major storage each run of d1 elements (x1 = 0 .. d1-1)
        // is contiguous on both sides.
        CMatrix::Dense result(static_cast<Eigen::Index>(plan.result_rows()),
                              static_cast<Eigen::Index>(plan.result_cols()));
        std::complex<double>* out = result.data();
        // Result columns x2 d0 + x3 come out in order, each filled by d3 runs of d1 rows, so out
        // stops exactly after d1 d3 d2 d0 elements.
        for (std::size_t x2 = 0; x2 < d[2]; ++x2) {
            for (std::size_t x3 = 0; x3 < d[0]; ++x3) {
                for (std::size_t x0 = 0; x0 < d[3]; ++x0) {
                    out = std::copy_n(matrix.data() + x3 * d[1] + rows * (x2 * d[3] + x0), d[1], out);
                }
            }
        }
        return result;
    }

    // Both reshapes read their matrices row-major, so with row-major storage a flat
    // index is a position in memory: the result is written in order while the source
    // is read through the permuted tensor strides.
    RowMajorDense source =
        RowMajorDense::Zero(static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(cols));
    // The source is laid into a row-major rows x cols matrix: the overlapping corner is copied and
    // the rest stays zero.
    const Eigen::Index common_rows = std::min(source.rows(), matrix.rows());
    const Eigen::Index common_cols = std::min(source.cols(), matrix.cols());
    source.topLeftCorner(common_rows, common_cols) =
        matrix.topLeftCorner(common_rows, common_cols);

    // Output axis j (sizes of the result tensor) advances the source by stride[j].
    const std::vector<std::size_t>& sizes = plan.to_matrix().src_sizes();
    const std::vector<std::size_t>& tensor_strides = plan.to_tensor().dst_strides();
    const std::vector<std::size_t>& perm = plan.permutation();
    std::size_t stride[4];
    // Tensor axis k becomes output axis perm[k]: with tensor strides (d1 d2 d3, d2 d3, d3, 1),
    // output axis 0 (size d3) steps by 1 and output axis 3 (size d0) steps by d1 d2 d3.
    for (std::size_t k = 0; k < 4; ++k) stride[perm[k]] = tensor_strides[k];

    RowMajorDense result(static_cast<Eigen::Index>(plan.result_rows()),
                         static_cast<Eigen::Index>(plan.result_cols()));
    const std::complex<double>* in = source.data();
    std::complex<double>* out = result.data();
    for (std::size_t x0 = 0; x0 < sizes[0]; ++x0) {
        for (std::size_t x1 = 0; x1 < sizes[1]; ++x1) {
            for (std::size_t x2 = 0; x2 < sizes[2]; ++x2) {
                const std::size_t base = x0 * stride[0] + x1 * stride[1] + x2 * stride[2];
                for (std::size_t x3 = 0; x3 < sizes[3]; ++x3) *out++ = in[base + x3 * stride[3]];
            }
        }
    }
    // Returning as CMatrix::Dense converts the row-major storage to column-major without changing
    // any element.
    return result;
}

CMatrix reshuffle(const ReshufflePlan& plan, const CMatrix& matrix) {
    return CMatrix::from_elements(reshuffle(plan, matrix.to_dense()));
}

}  // namespace Zezira3::StateKit
