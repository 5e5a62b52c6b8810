#pragma once

#include "StateKit/Matrix.h"

#include <cstddef>
#include <vector>

namespace Zezira3::StateKit {

// Reads one array of elements under two shapes: an index into the destination shape
// names the element that the same flat position holds in the source shape. Both
// shapes list their sizes outermost first and are flattened row-major.
class Reshape {
public:
    // Throws unless the two shapes hold the same number of elements.
    Reshape(std::vector<std::size_t> src_sizes, std::vector<std::size_t> dst_sizes);

    // Replaces both shapes; throws unless they hold the same number of elements.
    void init(std::vector<std::size_t> src_sizes, std::vector<std::size_t> dst_sizes);

    // The source multi-index of the element at `dst_idxs`. The destination index is
    // read row-major, or column-major when `use_flat` is set.
    std::vector<std::size_t> get_src_idxs(const std::vector<std::size_t>& dst_idxs,
                                          bool use_flat) const;

    // Column-major flat index: idxs[0] + sizes[0]*idxs[1] + sizes[0]*sizes[1]*idxs[2] + ...
    static std::size_t get_flat_idx(const std::vector<std::size_t>& sizes,
                                    const std::vector<std::size_t>& idxs);

    const std::vector<std::size_t>& src_sizes() const { return m_src_sizes; }
    const std::vector<std::size_t>& dst_sizes() const { return m_dst_sizes; }
    const std::vector<std::size_t>& src_strides() const { return m_src_strides; }
    const std::vector<std::size_t>& dst_strides() const { return m_dst_strides; }

private:
    std::vector<std::size_t> m_src_sizes;
    std::vector<std::size_t> m_dst_sizes;
    std::vector<std::size_t> m_src_strides;
    std::vector<std::size_t> m_dst_strides;
};

// Fills `inverse` with the inverse of the axis permutation `perm`: inverse[perm[i]] = i.
void _invert_permutation(const std::vector<std::size_t>& perm, std::vector<std::size_t>& inverse);

// The reshuffle between the Choi and the superoperator layout: a rows x cols matrix
// read as a tensor of sizes (d0, d1, d2, d3), its first and last axes exchanged, read
// back as a (d1*d3) x (d2*d0) matrix. For rows = d0*d1 that is
//     R(x0*d1 + x1, x2*d0 + x3) = M(x3*d1 + x1, x2*d3 + x0).
class ReshufflePlan {
public:
    // Throws the Reshape error unless rows*cols = d0*d1*d2*d3.
    ReshufflePlan(std::size_t rows, std::size_t cols, std::size_t d0, std::size_t d1,
                  std::size_t d2, std::size_t d3);

    const Reshape& to_tensor() const { return m_to_tensor; }
    const std::vector<std::size_t>& permutation() const { return m_permutation; }
    const Reshape& to_matrix() const { return m_to_matrix; }
    std::size_t result_rows() const { return m_result_rows; }
    std::size_t result_cols() const { return m_result_cols; }

private:
    Reshape m_to_tensor;                     // [rows, cols] -> [d0, d1, d2, d3]
    std::vector<std::size_t> m_permutation;  // axes 0 and 3 exchanged
    Reshape m_to_matrix;                     // [d3, d1, d2, d0] -> [d1*d3, d2*d0]
    std::size_t m_result_rows;
    std::size_t m_result_cols;
};

// The reshuffled matrix, every element stored. Elements the plan reads beyond the
// input's sizes read as zero.
CMatrix::Dense reshuffle(const ReshufflePlan& plan, const CMatrix::Dense& matrix);

// The same on the library matrix; the result has shape Unset.
CMatrix reshuffle(const ReshufflePlan& plan, const CMatrix& matrix);

}  // namespace Zezira3::StateKit
