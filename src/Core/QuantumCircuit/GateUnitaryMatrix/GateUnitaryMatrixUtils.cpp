/*
 * Rewrites small gate matrices into the index order of the qubits they act on. A matrix whose row
 * and column index has bit k on qubits[k] is permuted so that bit k belongs to the k-th smallest
 * qubit (matrix_over_sorted_qubits). A matrix on target qubits is widened into one on the controls
 * and targets together, with identity wherever some control bit is 0
 * (get_multi_controlled_unitary). Both use sorted_positions to give each qubit its rank and
 * scatter_bits to move index bits to those ranks, after is_matrix_on_qubits has checked the matrix
 * size.
 */
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrixUtils.h"

#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Utils/ErrorTrace.h"
#include "Utils/SizeLimit.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace Zezira3::GateUnitaryMatrixUtils {
namespace {

// Takes the vector by value so that sorting leaves the caller's order alone; an empty or
// one-element list counts as distinct.
bool all_distinct(std::vector<std::size_t> qubits) {
    std::sort(qubits.begin(), qubits.end());
    return std::adjacent_find(qubits.begin(), qubits.end()) == qubits.end();
}

// For each bit k of an index over `qubits` (bit k on qubits[k]), the bit it moves to in
// an index over the same qubits sorted ascending: the rank of qubits[k].
std::vector<unsigned> sorted_positions(const std::vector<std::size_t>& qubits) {
    std::vector<unsigned> rank(qubits.size());
    for (std::size_t k = 0; k < qubits.size(); ++k) {
        // Counts the qubits smaller than qubits[k]. With duplicates, two bits would share a rank,
        // so callers check all_distinct first. Example: {5, 2} gives ranks {1, 0}.
        rank[k] = static_cast<unsigned>(
            std::count_if(qubits.begin(), qubits.end(), [&](std::size_t q) { return q < qubits[k]; }));
    }
    return rank;
}

// The index with bit k of `index` moved to bit position[k].
std::uint64_t scatter_bits(std::uint64_t index, const std::vector<unsigned>& position) {
    std::uint64_t moved = 0;
    for (std::size_t k = 0; k < position.size(); ++k) {
        // Bits of index at or above position.size() are dropped. With position {1, 0}, index 1
        // (binary 01) becomes 2 (binary 10).
        moved |= ((index >> k) & 1u) << position[k];
    }
    return moved;
}

}  // namespace

bool is_matrix_on_qubits(const Eigen::MatrixXcd& matrix, std::size_t n) {
    // The n < 64 test keeps the shift defined; n = 0 matches only a 1x1 matrix.
    return n < 64 && matrix.rows() == matrix.cols() &&
           static_cast<std::uint64_t>(matrix.rows()) == std::uint64_t{1} << n;
}

Eigen::MatrixXcd matrix_over_sorted_qubits(const Eigen::MatrixXcd& matrix,
                                           const std::vector<std::size_t>& qubits) {
    constexpr std::string_view function = "Zezira3::GateUnitaryMatrixUtils::matrix_over_sorted_qubits";
    if (!is_matrix_on_qubits(matrix, qubits.size())) {
        throw_traced(function, fmt::format("a {}x{} matrix does not act on {} qubits.",
                                           matrix.rows(), matrix.cols(), qubits.size()));
    }
    if (!all_distinct(qubits)) throw_traced(function, "the qubits of a matrix must be distinct.");
    // Sorted distinct qubits have rank k at bit k, so the permutation would be the identity.
    if (std::is_sorted(qubits.begin(), qubits.end())) return matrix;

    const std::vector<unsigned> position = sorted_positions(qubits);
    const Eigen::Index dim = matrix.rows();
    std::vector<Eigen::Index> to_sorted(dim);
    for (Eigen::Index index = 0; index < dim; ++index) {
        // to_sorted is a bijection on 0..dim-1 because the ranks are distinct. For qubits {5, 2}
        // it is {0, 2, 1, 3}, which swaps the middle rows and columns.
        to_sorted[index] = static_cast<Eigen::Index>(scatter_bits(index, position));
    }
    Eigen::MatrixXcd sorted(dim, dim);
    for (Eigen::Index col = 0; col < dim; ++col) {
        for (Eigen::Index row = 0; row < dim; ++row) {
            // Every entry of sorted is written exactly once, so it needs no initial value.
            sorted(to_sorted[row], to_sorted[col]) = matrix(row, col);
        }
    }
    return sorted;
}

Eigen::MatrixXcd get_multi_controlled_unitary(const Eigen::MatrixXcd& U,
                                              const std::vector<std::size_t>& controls,
                                              const std::vector<std::size_t>& targets) {
    constexpr std::string_view function =
        "Zezira3::GateUnitaryMatrixUtils::get_multi_controlled_unitary";
    // Checked apart from the size test so that a non-square U gets its own message, even with no
    // targets.
    if (U.rows() != U.cols()) throw_traced(function, "matrix U not square");
    if (!is_matrix_on_qubits(U, targets.size())) {
        throw_traced(function, fmt::format("matrix U is {}x{}, not 2^{} x 2^{} for its targets.",
                                           U.rows(), U.cols(), targets.size(), targets.size()));
    }
    std::vector<std::size_t> control_set = controls;
    std::sort(control_set.begin(), control_set.end());
    // Repeated controls collapse into one, so {1, 1} acts as {1}; repeated targets are left in and
    // refused below.
    control_set.erase(std::unique(control_set.begin(), control_set.end()), control_set.end());

    std::vector<std::size_t> qubits = control_set;
    qubits.insert(qubits.end(), targets.begin(), targets.end());
    // Catches a qubit that is both a control and a target, and any repeated target.
    if (!all_distinct(qubits)) {
        throw_traced(function, "the control and target qubits of U must be distinct.");
    }
    const std::uint64_t dim = checked_dimension(qubits.size(), "get_multi_controlled_unitary");
    // Both size checks run before the dim x dim identity is allocated.
    check_dense_size(dim, dim, "get_multi_controlled_unitary");

    // Local bit of each qubit: its rank among all of them.
    const std::vector<unsigned> position = sorted_positions(qubits);
    std::uint64_t control_bits = 0;
    // Controls come first in qubits, so position[k] for k below control_set.size() are the control
    // ranks.
    for (std::size_t k = 0; k < control_set.size(); ++k) control_bits |= std::uint64_t{1} << position[k];
    // U's bit m belongs to the m-th smallest target.
    std::vector<unsigned> target_position(position.begin() + control_set.size(), position.end());
    std::sort(target_position.begin(), target_position.end());

    // u[a]: the index where every control bit is 1 and the target bits spell a.
    const Eigen::Index block = U.rows();
    std::vector<Eigen::Index> u(block);
    for (Eigen::Index a = 0; a < block; ++a) {
        // Example: controls {1} and targets {3} give ranks {0, 1}, control_bits 1 and
        // target_position {1}, so u is {1, 3}.
        u[a] = static_cast<Eigen::Index>(control_bits | scatter_bits(a, target_position));
    }
    Eigen::MatrixXcd R = Eigen::MatrixXcd::Identity(dim, dim);
    for (Eigen::Index b = 0; b < block; ++b) {
        // Only rows and columns where every control bit is 1 take U's entries; the rest stays
        // identity. With no controls R equals U, since the sorted target ranks are then 0, 1, and
        // so on.
        for (Eigen::Index a = 0; a < block; ++a) R(u[a], u[b]) = U(a, b);
    }
    return R;
}

void check_matrix_fits_targets(const QGate& gate, const Eigen::MatrixXcd& matrix,
                               std::string_view function, std::source_location where) {
    const std::size_t targets = gate.target_qubits().size();
    // The target count, not all of the gate's qubits, sets the expected 2^n size, so controls play
    // no part here.
    if (!is_matrix_on_qubits(matrix, targets)) {
        throw_traced(function,
                     fmt::format("QGate::matrix() gate {} has {} target qubits, which its {}x{} "
                                 "matrix does not fit.",
                                 gate.name(), targets, matrix.rows(), matrix.cols()),
                     where);
    }
}

}  // namespace Zezira3::GateUnitaryMatrixUtils
