#pragma once

// A 2x2 unitary with any number of controls, without extra qubits, from singly
// controlled RX rotations and singly controlled 2^k-th roots of the unitary. Exact,
// global phase included. Circuits are in time order; "C_x(G) on y" below is the
// one-qubit gate G on y with the single control x.
//
// The gate count grows as about 2 * 3^(c-1) with c controls: a list whose circuit would
// pass kMaxMultiControlledUGates gates (13 or more controls) is refused with
// std::invalid_argument before anything is built.
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <Eigen/Dense>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zezira3 {

inline constexpr std::uint64_t kMaxMultiControlledUGates = 1'000'000;

// The number of gates multi_controlled_u emits for n qubits (n >= 2), saturating at
// UINT64_MAX.
std::uint64_t multi_controlled_u_gate_count(std::size_t n);

// U on r[n-1] when all of r[0..n-2] are 1; with `dagger` the whole circuit is daggered
// afterwards (giving the controlled U^dagger). r must hold at least two qubits
// (std::invalid_argument) and stay within the gate bound above.
QCircuit multi_controlled_u(const std::vector<std::size_t>& r, const Eigen::Matrix2cd& U,
                            bool dagger);

// The pieces of multi_controlled_u; each daggers its own circuit when `dagger` is set.
// Prefix: for i = 0 .. n-3, the prefix block of r[0..i+1].
QCircuit _mcu_prefix(const std::vector<std::size_t>& r, bool dagger);
// Prefix block of s (m qubits): prefix(s)^dag, RX ladder(s)^dag, prefix(s),
// C_{s[0]}(RX(pi / 2^(m-2))) on s[m-1], RX ladder(s).
QCircuit _mcu_prefix_block(const std::vector<std::size_t>& s);
// For i = 1 .. m-2: C_{s[i]}(RX(pi / 2^(m-1-i))) on s[m-1].
QCircuit _mcu_rx_ladder(const std::vector<std::size_t>& s, bool dagger);
// For i = 1 .. n-2: C_{r[i]}(U^(1 / 2^(n-1-i))) on r[n-1].
QCircuit _mcu_root_ladder(const std::vector<std::size_t>& r, const Eigen::Matrix2cd& U,
                          bool dagger);

// The principal k-th root of a 2x2 unitary: with U = Q T Q^dag its Schur form, Q
// diag(t_ii^(1/k)) Q^dag, each power principal (argument in (-pi, pi] divided by k).
Eigen::Matrix2cd matrix_root_2x2(const Eigen::Matrix2cd& U, int k);

// U4(target, matrix_root_2x2(U, k)) controlled by `control`.
QGate controlled_root_gate(std::size_t target, std::size_t control, const Eigen::Matrix2cd& U,
                           int k);

}  // namespace Zezira3
