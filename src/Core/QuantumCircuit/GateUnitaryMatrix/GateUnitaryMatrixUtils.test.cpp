/*
 * Checks the two index-reordering helpers against test_support's builders on random qubit sets and
 * unitaries, then on hand-worked cases and on each error message. ranks_in relabels qubits by
 * their rank within a qubit set, which places the expected matrices on bits 0 to n-1 the way the
 * helpers do. The refusal tests also pin the order of the checks: squareness is tested before
 * size.
 */
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrixUtils.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <regex>

namespace Zezira3::GateUnitaryMatrixUtils {
namespace {

using test_support::error_text;
using test_support::max_difference;
using test_support::random_qubits;
using test_support::random_unitary;
using M = Eigen::MatrixXcd;
using Qubits = std::vector<std::size_t>;

// The sorted positions of `qubits` among `space` (both distinct).
Qubits ranks_in(const Qubits& qubits, Qubits space) {
    std::sort(space.begin(), space.end());
    Qubits ranks;
    // A qubit missing from space gets rank space.size(), since find then returns end.
    for (const std::size_t q : qubits) ranks.push_back(std::find(space.begin(), space.end(), q) - space.begin());
    return ranks;
}

TEST(MatrixOverSortedQubits, MatchesTheKroneckerConstruction) {
    std::mt19937 rng(3);
    for (std::size_t n = 1; n <= 4; ++n) {
        for (int trial = 0; trial < 4; ++trial) {
            const Qubits qubits = random_qubits(n, 9, rng);
            const M u = random_unitary(Eigen::Index{1} << n, rng);
            // Bit k of the result belongs to the k-th smallest qubit: relabel each qubit by its rank.
            const M expected = test_support::on_qubits(u, ranks_in(qubits, qubits), n);
            EXPECT_LT(max_difference(matrix_over_sorted_qubits(u, qubits), expected), 1e-15);
        }
    }
    const M one = random_unitary(2, rng);
    // A single qubit is always sorted, so the matrix comes back unchanged. The empty list takes
    // only a 1x1 matrix, since 2^0 = 1.
    EXPECT_EQ(matrix_over_sorted_qubits(one, {7}), one);
    EXPECT_EQ(matrix_over_sorted_qubits(M::Identity(1, 1), {}), M::Identity(1, 1));
}

TEST(MatrixOverSortedQubits, RefusesMismatchedSizesAndRepeatedQubits) {
    // 4 = 2^2, not 2^3.
    EXPECT_EQ(error_text([] { matrix_over_sorted_qubits(M::Identity(4, 4), {0, 1, 2}); }),
              "a 4x4 matrix does not act on 3 qubits.");
    // A non-square matrix fails the same size test.
    EXPECT_EQ(error_text([] { matrix_over_sorted_qubits(M::Identity(4, 2), {0, 1}); }),
              "a 4x2 matrix does not act on 2 qubits.");
    EXPECT_EQ(error_text([] { matrix_over_sorted_qubits(M::Identity(4, 4), {3, 3}); }),
              "the qubits of a matrix must be distinct.");
}

TEST(MultiControlledUnitary, MatchesTheKroneckerConstruction) {
    std::mt19937 rng(5);
    for (std::size_t t = 1; t <= 3; ++t) {
        for (std::size_t c = 0; c <= 3; ++c) {
            const Qubits qubits = random_qubits(t + c, 8, rng);
            const Qubits controls(qubits.begin(), qubits.begin() + c);
            const Qubits targets(qubits.begin() + c, qubits.end());
            const M u = random_unitary(Eigen::Index{1} << t, rng);
            // U is given over the targets in ascending order.
            Qubits sorted_targets = targets;
            std::sort(sorted_targets.begin(), sorted_targets.end());
            // Controls and sorted targets are ranked within all t + c qubits, just as the function
            // ranks them.
            const M expected = test_support::controlled_on_qubits(
                u, ranks_in(controls, qubits), ranks_in(sorted_targets, qubits), t + c);
            EXPECT_LT(max_difference(get_multi_controlled_unitary(u, controls, targets), expected), 1e-15)
                << t << " targets, " << c << " controls";
        }
    }
}

TEST(MultiControlledUnitary, EdgeCases) {
    M x(2, 2);
    x << 0, 1, 1, 0;
    // Control 1 ranks 0 and target 3 ranks 1, so the X block sits on indices 1 and 3: rows 1 and 3
    // swap, while 0 and 2 stay.
    M expected(4, 4);
    expected << 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0;
    EXPECT_EQ(get_multi_controlled_unitary(x, {1}, {3}), expected);  // control on bit 0
    // With no controls and one target, the result is X itself.
    EXPECT_EQ(get_multi_controlled_unitary(x, {}, {3}), x);
    // Duplicate controls are merged before the distinctness check, so this call is not refused.
    EXPECT_EQ(get_multi_controlled_unitary(x, {1, 1}, {3}), expected);
}

TEST(MultiControlledUnitary, RefusesWhatItCannotWiden) {
    // The trace holds the source file, a line number, the full function name and the message.
    const std::string trace = test_support::trace_of([] { get_multi_controlled_unitary(M::Zero(2, 3), {0}, {1}); });
    EXPECT_TRUE(std::regex_match(trace, std::regex("GateUnitaryMatrixUtils\\.cpp \\d+ "
                                                   "Zezira3::GateUnitaryMatrixUtils::get_multi_controlled_unitary "
                                                   "matrix U not square\n")))
        << trace;
    // Squareness is checked first, even with no targets.
    EXPECT_EQ(error_text([] { get_multi_controlled_unitary(M::Zero(2, 3), {}, {}); }), "matrix U not square");
    EXPECT_EQ(error_text([] { get_multi_controlled_unitary(M::Identity(4, 4), {}, {0}); }),
              "matrix U is 4x4, not 2^1 x 2^1 for its targets.");
    // Qubit 0 is both a control and a target.
    EXPECT_EQ(error_text([] { get_multi_controlled_unitary(M::Identity(2, 2), {0}, {0}); }),
              "the control and target qubits of U must be distinct.");
    // A repeated target is refused by the same check.
    EXPECT_EQ(error_text([] { get_multi_controlled_unitary(M::Identity(4, 4), {}, {2, 2}); }),
              "the control and target qubits of U must be distinct.");
    // 14 qubits would need a 2^28-element matrix.
    Qubits controls(13);
    std::iota(controls.begin(), controls.end(), std::size_t{1});
    // 13 controls plus target 0 make 14 qubits, which is refused before any matrix is built.
    EXPECT_THROW(get_multi_controlled_unitary(M::Identity(2, 2), controls, {0}), std::invalid_argument);
}

}  // namespace
}  // namespace Zezira3::GateUnitaryMatrixUtils
