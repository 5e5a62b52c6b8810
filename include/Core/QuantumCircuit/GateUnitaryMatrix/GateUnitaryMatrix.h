#pragma once

#include "Core/QuantumCircuit/GateType.h"

#include <Eigen/Dense>

#include <functional>
#include <map>
#include <vector>

namespace Zezira3 {

class QGate;

// The unitary of every gate type. Index conventions: M(a, b) is row a, column b and
// acts on a column of amplitudes; a two-qubit index is 2*b1 + b0, a three-qubit one
// 4*b2 + 2*b1 + b0; A (x) B puts A on the high bit.
//
// Fixed roles (get_unitary_matrix): CNOT and CU have their control (first target) on
// b1 and act on b0; TOFFOLI has its target (third target) on b0 and its controls on b1
// and b2; RZX has Z on its first target = b0 and X on its second = b1; every other
// two-qubit matrix is symmetric in its qubits. So CNOT, CU and TOFFOLI put their
// k-th listed target on bit n-1-k, every other type (and ORACLE) on bit k.

// Whether the type has a matrix of its own: every id from P0 (2) to TOFFOLI (39)
// except 14 and ORACLE, whose matrix a gate stores.
bool has_type_matrix(GateType type);

// The matrix of a type from its angles; no qubits involved. Fails (with a trace) for
// types without a matrix of their own ("invalid gate type : " and the id), and for
// fewer angles than the type reads.
Eigen::MatrixXcd get_unitary_matrix(GateType type, std::vector<double> params);

// The gate's matrix over its targets in ascending qubit order (bit k on the k-th
// smallest target), from its type, `params` and (for ORACLE) its stored matrix.
Eigen::MatrixXcd get_unitary_matrix_order(const QGate& gate, std::vector<double> params);

// The parameter-free matrices, built once on first use and read-only afterwards.
struct FixedGateTable {
    // Indexed by gate-type id; empty for types that are not fixed.
    std::vector<Eigen::MatrixXcd> by_type;
    Eigen::Matrix2cd identity2;
};
const FixedGateTable& _fixed_gate_table();

// The builders of the one-angle types (P, RX, RY, RZ, U1, RXX, RYY, RZZ, RZX, CP).
using OneAngleBuilder = std::function<Eigen::MatrixXcd(double)>;
const std::map<GateType, OneAngleBuilder>& gate_with_one_arg_functions();

// Parameterised builders; angles in radians.
Eigen::Matrix2cd _p_matrix(double theta);
Eigen::Matrix2cd _u1_matrix(double theta);
Eigen::Matrix2cd _rx_matrix(double theta);
Eigen::Matrix2cd _ry_matrix(double theta);
Eigen::Matrix2cd _rz_matrix(double theta);
Eigen::Matrix2cd _rphi_matrix(double theta, double phi);
Eigen::Matrix2cd _u2_matrix(double phi, double lambda);
Eigen::Matrix2cd _u3_matrix(double theta, double phi, double lambda);
// e^{i alpha} RZ(beta) RY(gamma) RZ(delta).
Eigen::Matrix2cd _u4_matrix(double alpha, double beta, double gamma, double delta);
Eigen::Matrix4cd _cp_matrix(double theta);
Eigen::Matrix4cd _cu_matrix(double alpha, double beta, double gamma, double delta);
Eigen::Matrix4cd _rxx_matrix(double theta);
Eigen::Matrix4cd _ryy_matrix(double theta);
Eigen::Matrix4cd _rzz_matrix(double theta);
Eigen::Matrix4cd _rzx_matrix(double theta);

// 4 x 4 helpers shared with the transpiler.
Eigen::Matrix4cd _zero_matrix4();
// diag(I, U): control on b1.
Eigen::Matrix4cd _controlled_matrix4(const Eigen::Matrix2cd& U);
// The controlled U with the control on b0.
Eigen::Matrix4cd _controlled_matrix4_reversed(const Eigen::Matrix2cd& U);
const Eigen::Matrix2cd& _identity_matrix2();

}  // namespace Zezira3
