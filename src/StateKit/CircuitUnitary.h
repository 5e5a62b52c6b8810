#pragma once

#include "Core/QuantumCircuit/QCircuit.h"

#include <Eigen/Dense>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Zezira3::StateKit {

// The side 2^b of the circuit's unitary, b being one more than the largest qubit the
// circuit uses (1 for a circuit that uses none), after refusing a unitary beyond the
// size limit (std::invalid_argument). Asking refreshes the circuit's cache of used
// qubits.
std::uint64_t circuit_unitary_dim(const QCircuit& circuit);

// The same side 2^b, as the length of a state vector the circuit can run on: refused
// only beyond the size limit of a vector (std::invalid_argument naming `what`).
std::uint64_t circuit_state_dim(const QCircuit& circuit, std::string_view what);

// Refuses (std::invalid_argument naming `what`) a circuit holding a gate whose angles or
// oracle matrix are not all finite numbers: run, it would fill the state with NaN.
void require_finite_gates(const QCircuit& circuit, std::string_view what);

// The unitary U of `circuit`, of side circuit_unitary_dim(circuit) (checked before
// anything is allocated): column k is the state the circuit makes from the basis state
// |k>, qubit q being bit q of an index; [[1]] for a circuit that uses no qubit.
//
// The columns are the tasks of one TranspilerThreads::ParallelSection: the calling thread
// and up to min(usable processors, 2^b) - 1 threads (fewer for little work), each with its
// own single-threaded simulator, take column numbers from a shared counter, and a thread
// that has not begun when the columns run out is not waited for. After a failure the
// columns not yet begun are skipped; the failure of the lowest column is rethrown once
// the workers have ended. A circuit nested deep around few gates is flattened once first
// (QCircuit::gate_list), so that the columns do not walk its levels each.
Eigen::MatrixXcd circuit_unitary(const QCircuit& circuit);

// The same with at most `max_workers` workers (at least one). Every column is simulated
// alone by the same kernels, so the result does not depend on the count.
Eigen::MatrixXcd circuit_unitary(const QCircuit& circuit, std::size_t max_workers);

// U m for the circuit's unitary U (widened by the identity on the qubits above the
// circuit's) and a matrix m of 2^k rows and 2^j columns (a state vector: one column), or
// U m U^dagger for a square m when `conjugated`, without forming U: the columns of m,
// stacked as one vector of the rows' qubits and qubits for the columns above them, run
// through the simulator, which is linear, so U acts on the row index alone; for
// U m U^dagger = (U (U m)^dagger)^dagger the adjoint is taken in place and run again.
// O(gates 2^(k+j)). The circuit must lie within the row qubits; the simulator's own
// error is thrown otherwise.
Eigen::MatrixXcd run_circuit_on_columns(const QCircuit& circuit, const Eigen::MatrixXcd& m,
                                        bool conjugated = false);

}  // namespace Zezira3::StateKit
