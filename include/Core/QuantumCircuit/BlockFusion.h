#pragma once

// The steps of QProg::collect_nq_blocks, which fuses a program of one- and two-qubit
// gates into blocks on at most N qubits, one gate per block, so that a simulator sweeps
// its amplitudes once per block rather than once per gate.
//
// The gates are layered as soon as their qubits allow, then grouped layer by layer:
// a gate joins the block of a gate it follows on one of its qubits, or of the gate
// before it in its layer, while the block stays within N qubits. A join that would let
// two blocks each have to run before the other is refused, so the blocks can always be
// emitted in an order that keeps every qubit's gates in program order. A block's gate
// carries the exact product of its gates, so projectors (P0, P1, P00, P11) survive
// fusion as they are.
//
// Every call keeps its working data local: fusion may run on several threads at once.

#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <Eigen/Dense>

#include <cstddef>
#include <vector>

namespace Zezira3::BlockFusion {

// The layer of every gate, from the qubits of each gate in program order: a gate lies
// one layer after the latest earlier gate that shares a qubit with it (layer 0 if none).
// Returns the layers, each listing its gates' positions in ascending order. A gate with
// no qubits lies in no layer.
std::vector<std::vector<int>> _split_layers(
    const std::vector<std::vector<std::size_t>>& qubit_lists);

// One gate of a block, ready to apply to the block's 2^k amplitudes: its matrix(true)
// (controls widened in, dagger applied), over its one or two qubits in ascending order,
// and the local bits of those qubits, ascending. The block's k qubits have local bits
// 0 .. k - 1 in ascending qubit order.
struct LocalGate {
    Eigen::MatrixXcd matrix;
    std::vector<unsigned> bits;
};

// The gates made local to the block on `block_qubits` (ascending, distinct). A gate on
// more than two qubits fails with "get_circuit_state not support circuits with more
// than two qubits", a gate without a matrix with the error of QGate::matrix, and a gate
// on a qubit outside the block with std::invalid_argument.
std::vector<LocalGate> _local_gates(const std::vector<QGate>& gates,
                                    const std::vector<std::size_t>& block_qubits);

// Applies `gates` in order to `state`, the 2^k amplitudes of a block of k qubits
// ("init_state.size() != std::pow(2, qubits.size())" if the length differs). The bits
// of the gates must lie below k, as _local_gates makes them.
void get_circuit_state(Eigen::Ref<Eigen::VectorXcd> state, const std::vector<LocalGate>& gates,
                       std::size_t qubit_count);

// Fills every column c of `U` with the image of basis state c under `gates`, one column
// per loop iteration (in parallel for large blocks). An error in any column ends the
// call with that error once the loop is over.
void _block_unitary_columns(Eigen::MatrixXcd& U, const std::vector<LocalGate>& gates,
                            std::size_t qubit_count);

// The gate of one block: the product of `gates` (in order) over `qubits` (any order; each
// counted once), as U4 on a one-qubit block whose product is unitary, as an ORACLE on the
// qubits in ascending order otherwise (bit k of its matrix index on the k-th smallest).
// Blocks beyond the size limit fail with std::invalid_argument before any allocation.
QGate _block_to_gate(const std::vector<QGate>& gates, std::vector<std::size_t> qubits);

}  // namespace Zezira3::BlockFusion
