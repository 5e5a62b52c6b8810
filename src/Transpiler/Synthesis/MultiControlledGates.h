#pragma once

// One-qubit gates under any number of controls, broken into one- and two-qubit gates (H,
// T, U1, P, RX, RY, RZ, U4, CNOT and singly controlled rotations) without extra qubits:
// where a construction needs extra qubits it borrows other controls of the same gate, in
// whatever state they are, and restores them. Every result, multiplied out, equals the
// controlled gate exactly, global phase included.
//
// Gate lists are in application order (first applied first). The adjoint of a list
// inverts every dagger flag and reverses the order. Exceptions of the gate factories and
// of QGate::control pass through (a qubit used twice, for instance).
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zezira3 {

// Toffoli (a, b, t) as fifteen gates: H, T, T-dagger and six CNOTs.
std::vector<QGate> toffoli_sequence(std::size_t a, std::size_t b, std::size_t t);

// X on q3 controlled by q0, q1 and q2: 31 gates (H, U1 by +-pi/8 and CNOT).
QCircuit decompose_c3x(std::size_t q0, std::size_t q1, std::size_t q2, std::size_t q3);

// X on `target` controlled by the n qubits `controls`, borrowing borrowed[0 ..
// n - 3] when n >= 4 (20n - 12 gates). std::runtime_error "Decompose error!!!!!!!!" when
// n differs from the size of `controls` or fewer than n - 2 qubits are lent for n >= 4.
// n = 0 gives X(target).
QCircuit decompose_mcx_vchain(std::int32_t n, const std::vector<std::size_t>& controls,
                              const std::vector<std::size_t>& borrowed, std::size_t target);

// X on `target` controlled by `controls`; of g only its dagger flag is read. Two controls:
// the Toffoli sequence; three: decompose_c3x; otherwise H, the multi-controlled phase pi,
// H.
std::vector<QGate> decompose_multi_controlled_x(const QGate& g, const std::vector<std::size_t>& controls,
                                                std::size_t target);

// diag(1, e^{i lambda}) on `target` controlled by `controls`, lambda = g's first
// parameter; a daggered g gives the adjoint list. As RZ rotations halving at each step,
// controlled by ever fewer of the controls, then P(controls[0], lambda / 2^n).
std::vector<QGate> decompose_multi_controlled_phase(const QGate& g, const std::vector<std::size_t>& controls,
                                                    std::size_t target);

// g, an RX, RY or RZ already controlled by the n qubits `controls`, as two halves of the
// controls driving multi-controlled X chains around quarter rotations. n < 2 returns g
// itself; n above the size of `controls` fails as the chains do ("Decompose
// error!!!!!!!!"). g's dagger flag is not read (callers take the adjoint themselves).
std::vector<QGate> decompose_multi_controlled_su2(const QGate& g, std::int32_t n,
                                                  const std::vector<std::size_t>& controls,
                                                  std::size_t target);

// Any one-qubit gate g (its own 2x2 matrix, its dagger flag) on `target` controlled by
// `controls`: the controlled ZYZ rotations whose angle exceeds 1e-8, preceded by the
// controlled phase when |arg(det)/2| exceeds 1e-8.
std::vector<QGate> decompose_multi_controlled_u(const QGate& g, const std::vector<std::size_t>& controls,
                                                std::size_t target);

}  // namespace Zezira3
