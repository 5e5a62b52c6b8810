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
// The columns are simulated by min(hardware threads, 2^b) worker tasks, each with its
// own single-threaded simulator, taking column numbers from a shared counter. The first
// failure of a worker stops the others and is rethrown once all of them have ended.
Eigen::MatrixXcd circuit_unitary(const QCircuit& circuit);

// The same with at most `max_workers` tasks (at least one). Every column is simulated
// alone by the same kernels, so the result does not depend on the count.
Eigen::MatrixXcd circuit_unitary(const QCircuit& circuit, std::size_t max_workers);

}  // namespace Zezira3::StateKit
