#pragma once

#include <Eigen/Dense>

#include <cstddef>
#include <source_location>
#include <string_view>
#include <vector>

namespace Zezira3 {

class QGate;

namespace GateUnitaryMatrixUtils {

// True when `matrix` is 2^n x 2^n.
bool is_matrix_on_qubits(const Eigen::MatrixXcd& matrix, std::size_t n);

// The one place that turns a matrix given over a list of qubits into the same
// operator over those qubits in ascending order.
//
// `matrix` acts on `qubits` with bit k of its row and column index on qubits[k]; the
// result has bit k on the k-th smallest of them. Widening over controls, the
// simulator's kernels for three or more targets and synthesis all read gate matrices
// through this, so no path can order them differently. The qubits must be distinct
// and the matrix 2^n x 2^n for n qubits (a traced std::runtime_error otherwise).
Eigen::MatrixXcd matrix_over_sorted_qubits(const Eigen::MatrixXcd& matrix,
                                           const std::vector<std::size_t>& qubits);

// U, given over `targets` in ascending order, widened to the controlled unitary over
// controls and targets together (bit k on the k-th smallest of all those qubits): U
// where every control is 1, the identity elsewhere. Duplicate controls count once.
// Fails with a trace when U is not square ("matrix U not square"), is not 2^t x 2^t
// for the t targets, or a qubit is both a target and a control or a target twice;
// the result is bounded by the size limit.
Eigen::MatrixXcd get_multi_controlled_unitary(const Eigen::MatrixXcd& U,
                                              const std::vector<std::size_t>& controls,
                                              const std::vector<std::size_t>& targets);

// Fails, with a trace naming `function` at the caller's position, unless `matrix` is
// 2^k x 2^k for the k targets of `gate`: a gate whose target count does not fit its
// type (a CNOT on one qubit) has no matrix.
void check_matrix_fits_targets(const QGate& gate, const Eigen::MatrixXcd& matrix,
                               std::string_view function,
                               std::source_location where = std::source_location::current());

}  // namespace GateUnitaryMatrixUtils
}  // namespace Zezira3
