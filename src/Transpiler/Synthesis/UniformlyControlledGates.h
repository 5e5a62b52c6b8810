#pragma once

// Multiplexed operations as circuits of one-qubit gates and CNOTs: uniformly controlled
// rotations, uniformly controlled one-qubit gates and diagonal unitaries.
//
// Index convention of the whole file: in a list of 2^k entries (angles or unitaries)
// selected by controls c[0..k-1], entry j belongs to the control state in which c[b]
// holds bit b of j. In a diagonal over qubits q[0..k-1], bit t of an entry's index is the
// state of q[t]. Circuits are in time order (the first element applies first).
//
// Errors marked "traced" first write "UniformlyControlledGates <line> <function>
// <message>" to the standard error stream; all are std::runtime_error unless stated.
#include "Core/QuantumCircuit/QCircuit.h"

#include <Eigen/Dense>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Zezira3 {

enum class UCRotationAxis { Y, Z };

// The rotation RY or RZ(angles[j]) on `target` when the controls are in state j. Built
// from the Gray-code walk: 2^m CNOTs (always emitted, the last one from controls[m-1])
// and one rotation per transformed angle whose modulus exceeds 1e-10. With no controls
// the single rotation, or nothing when |angles[0]| <= 1e-10.
// std::invalid_argument unless there are exactly 2^m angles for the m controls (m within
// the size limit).
QCircuit uc_rotation_circuit(std::vector<std::size_t> controls, std::size_t target,
                             std::vector<double> angles, UCRotationAxis axis);

// g[i] = i XOR (i >> 1) for i < 2^bits, computed in 64 bits; std::invalid_argument when
// 2^bits entries exceed the size limit.
std::vector<std::uint64_t> gray_code_table(std::uint64_t bits);

// theta'[i] = 2^-k sum_j (-1)^popcount(j AND g_i) theta[j], with g_i the i-th Gray code
// and k = floor(log2(n)) for n angles. An empty list gives an empty list.
std::vector<double> uc_angle_transform(std::vector<double> angles);

// The multiplexor that applies unitaries[j] (each 2x2) to `target` when the controls
// are in state j: U4 gates and CNOTs, followed, unless `up_to_diagonal`, by the
// diagonal that makes it exact up to a global phase. With no controls, the one U4 of
// unitaries[0]. Checks, in order: the count is a power of two ("need power of 2"; an
// empty list fails the next check); the control count is its log2 ("not correspond
// ctrl qubits size", two blanks); every unitary is 2x2 and unitary within 1e-6
// (traced "uc_circuit not valid matrix!"). The circuit is that of the unitaries' nearest
// unitaries (closest_unitary), as far from the input as the input is from unitary.
QCircuit uc_decomposition(const std::vector<std::size_t>& controls, std::size_t target,
                          const std::vector<Eigen::MatrixXcd>& unitaries,
                          bool up_to_diagonal);

// The recursive splitting behind uc_decomposition for 2^k unitaries: `gates` receives
// the 2^k one-qubit gates of the multiplexor's circuit (before the Hadamard and RZ
// factors the circuit adds) and `diagonal` the 2^(k+1) phases of the diagonal on
// [target, controls...] that completes it.
void _uc_decompose_core(const std::vector<Eigen::MatrixXcd>& unitaries,
                        std::vector<Eigen::Matrix2cd>& gates,
                        std::vector<std::complex<double>>& diagonal);

// diag(diagonal) over `qubits` up to a global phase, as uniformly controlled RZ
// rotations: the first targets qubits[0] controlled by the rest, the last targets
// qubits[k-1] alone. An empty or one-entry diagonal gives an empty circuit. Checks, in
// order: the length is a power of two ("diag size must be 2^k"); every entry has
// modulus within 1e-10 of 1 (traced "val error"); there are at least k qubits
// (std::invalid_argument).
QCircuit diagonal_decomposition(const std::vector<std::size_t>& qubits,
                                const std::vector<std::complex<double>>& diagonal);

// (sqrt(2)/2) [[1, 1], [1, -1]].
Eigen::Matrix2cd hadamard_matrix();
// diag(e^{ix/2}, e^{-ix/2}).
Eigen::Matrix2cd rz_diag_matrix(double x);
// The base-2 digits of n, most significant first ("0" for 0).
std::string to_binary_string(std::uint64_t n);

}  // namespace Zezira3
