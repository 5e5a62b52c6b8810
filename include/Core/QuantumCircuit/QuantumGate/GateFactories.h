#pragma once

#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <Eigen/Dense>

#include <cstddef>
#include <vector>

namespace Zezira3 {

// Gates by name, built through QGateImplementation::implement with no controls. Qubit
// arguments come in matrix order: for CNOT the control first; two-qubit gates hold both
// qubits as targets, in argument order. Angles in radians.
QGate X(std::size_t qubit);
QGate X1(std::size_t qubit);
QGate H(std::size_t qubit);
QGate T(std::size_t qubit);
QGate S(std::size_t qubit);
QGate P(std::size_t qubit, double angle);
QGate RX(std::size_t qubit, double angle);
QGate RY(std::size_t qubit, double angle);
QGate RZ(std::size_t qubit, double angle);
QGate RPHI(std::size_t qubit, double theta, double phi);
QGate U1(std::size_t qubit, double angle);
QGate U3(std::size_t qubit, double theta, double phi, double lambda);
QGate CNOT(std::size_t control, std::size_t target);
QGate CZ(std::size_t first, std::size_t second);
QGate SWAP(std::size_t first, std::size_t second);
QGate ISWAP(std::size_t first, std::size_t second);
QGate SQISWAP(std::size_t first, std::size_t second);
QGate MS(std::size_t first, std::size_t second);

// e^{i alpha} RZ(beta) RY(gamma) RZ(delta) on `qubit`.
QGate U4(std::size_t qubit, double alpha, double beta, double gamma, double delta);
// The U4 gate whose matrix is U, global phase included (U is not checked for
// unitarity): alpha = arg(det U)/2, beta = arg U10 + arg U11 - arg det U,
// gamma = 2 atan2(|U10|, |U00|), delta = arg U11 - arg U10.
QGate U4(std::size_t qubit, const Eigen::Matrix2cd& U);

// An ORACLE gate on `qubits` (bit k of the matrix index on qubits[k]), after four
// checks in this order: M square and unitary within 1e-6 (std::invalid_argument
// "Non-unitary matrix for QOracle-gate."), M exactly 2^n x 2^n (std::runtime_error
// "Error: QOracle matrix size"), at least one qubit (traced std::invalid_argument "the
// QOracle qubit_vector is empty"), no qubit twice (traced std::invalid_argument "the
// QOracle qubit_vector has duplicate members").
QGate Oracle(const std::vector<std::size_t>& qubits, const Eigen::MatrixXcd& M);

// Builds an ORACLE gate in caller-provided, uninitialised storage suitable for a QGate,
// without Oracle's checks; only the constructor's own checks apply.
void construct_oracle_gate(QGate* storage, std::vector<std::size_t> qubits,
                           const Eigen::MatrixXcd& M);
// The same, returning the gate.
QGate construct_oracle_gate(const Eigen::MatrixXcd& M, std::vector<std::size_t> qubits);

}  // namespace Zezira3
