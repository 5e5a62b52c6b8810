/*
 * Free factory functions that build QGate values. The named gates go through
 * gate_implementation.implement with the gate type, the qubits as targets, no controls and the
 * angles as parameters, so two-qubit gates such as CNOT list both qubits as targets. One U4
 * overload derives its four angles from a 2x2 matrix. Oracle validates a matrix and qubit list
 * before building an oracle gate, while construct_oracle_gate builds one without those checks.
 */
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"

#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrixUtils.h"
#include "Utils/ErrorTrace.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <new>
#include <stdexcept>
#include <utility>

namespace Zezira3 {
namespace {

// The qubit fills the target list and the empty list is for controls; the tests confirm
// control_qubits() stays empty.
QGate one_qubit(GateType type, std::size_t qubit, std::vector<double> params = {}) {
    return gate_implementation.implement(type, {qubit}, {}, params);
}

QGate two_qubit(GateType type, std::size_t first, std::size_t second) {
    return gate_implementation.implement(type, {first, second}, {}, {});
}

// atan2 yields angles in [-pi, pi] and 0 for a zero entry; hypot avoids overflow from squaring the
// parts.
double arg(std::complex<double> z) { return std::atan2(z.imag(), z.real()); }
double modulus(std::complex<double> z) { return std::hypot(z.real(), z.imag()); }

}  // namespace

QGate X(std::size_t qubit) { return one_qubit(GateType::X, qubit); }
QGate X1(std::size_t qubit) { return one_qubit(GateType::X1, qubit); }
QGate H(std::size_t qubit) { return one_qubit(GateType::H, qubit); }
QGate T(std::size_t qubit) { return one_qubit(GateType::T, qubit); }
QGate S(std::size_t qubit) { return one_qubit(GateType::S, qubit); }
QGate P(std::size_t qubit, double angle) { return one_qubit(GateType::P, qubit, {angle}); }
QGate RX(std::size_t qubit, double angle) { return one_qubit(GateType::RX, qubit, {angle}); }
QGate RY(std::size_t qubit, double angle) { return one_qubit(GateType::RY, qubit, {angle}); }
QGate RZ(std::size_t qubit, double angle) { return one_qubit(GateType::RZ, qubit, {angle}); }
QGate RPHI(std::size_t qubit, double theta, double phi) {
    return one_qubit(GateType::RPHI, qubit, {theta, phi});
}
QGate U1(std::size_t qubit, double angle) { return one_qubit(GateType::U1, qubit, {angle}); }
QGate U3(std::size_t qubit, double theta, double phi, double lambda) {
    return one_qubit(GateType::U3, qubit, {theta, phi, lambda});
}
QGate CNOT(std::size_t control, std::size_t target) {
    return two_qubit(GateType::CNOT, control, target);
}
QGate CZ(std::size_t first, std::size_t second) { return two_qubit(GateType::CZ, first, second); }
QGate SWAP(std::size_t first, std::size_t second) {
    return two_qubit(GateType::SWAP, first, second);
}
QGate ISWAP(std::size_t first, std::size_t second) {
    return two_qubit(GateType::ISWAP, first, second);
}
QGate SQISWAP(std::size_t first, std::size_t second) {
    return two_qubit(GateType::SQISWAP, first, second);
}
QGate MS(std::size_t first, std::size_t second) { return two_qubit(GateType::MS, first, second); }

QGate U4(std::size_t qubit, double alpha, double beta, double gamma, double delta) {
    return one_qubit(GateType::U4, qubit, {alpha, beta, gamma, delta});
}

QGate U4(std::size_t qubit, const Eigen::Matrix2cd& U) {
    // Example, X = [[0,1],[1,0]]: determinant -1, det_arg pi, alpha pi/2, beta 0 + 0 - pi = -pi,
    // gamma 2*atan2(1,0) = pi, delta 0 - 0 = 0. For diag(1,i): det_arg pi/2, alpha pi/4, beta 0,
    // gamma 0, delta pi/2.
    const double det_arg = arg(U(0, 0) * U(1, 1) - U(0, 1) * U(1, 0));
    const double alpha = det_arg * 0.5;
    const double beta = arg(U(1, 0)) + arg(U(1, 1)) - det_arg;
    // Both moduli are nonnegative, so gamma lies in [0, pi].
    const double gamma = 2 * std::atan2(modulus(U(1, 0)), modulus(U(0, 0)));
    const double delta = arg(U(1, 1)) - arg(U(1, 0));
    return U4(qubit, alpha, beta, gamma, delta);
}

QGate Oracle(const std::vector<std::size_t>& qubits, const Eigen::MatrixXcd& M) {
    // Non-square or non-unitary matrices, at tolerance 1e-6, are refused before the size and qubit
    // checks.
    if (M.rows() != M.cols() || !M.isUnitary(1e-6)) {
        throw std::invalid_argument("Non-unitary matrix for QOracle-gate.");
    }
    // This runs before the empty-list check, so a 0x0 matrix with no qubits stops here with
    // std::runtime_error.
    if (!GateUnitaryMatrixUtils::is_matrix_on_qubits(M, qubits.size())) {
        throw std::runtime_error("Error: QOracle matrix size");
    }
    // A 1 x 1 matrix fits no qubits: a phase with nothing to act on, which every path of
    // the simulator would drop or refuse differently.
    if (qubits.empty()) {
        throw_traced<std::invalid_argument>("Zezira3::Oracle", "the QOracle qubit_vector is empty");
    }
    // Duplicates are found on a sorted copy so the gate keeps the caller's qubit order.
    std::vector<std::size_t> sorted = qubits;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
        throw_traced<std::invalid_argument>("Zezira3::Oracle",
                                            "the QOracle qubit_vector has duplicate members");
    }
    return QGate(M, qubits);
}

// Builds the gate in caller-supplied raw storage with placement new; the storage must be aligned
// for QGate and hold no live object, and the caller must destroy it later. No unitarity, size or
// duplicate checks are made here.
void construct_oracle_gate(QGate* storage, std::vector<std::size_t> qubits,
                           const Eigen::MatrixXcd& M) {
    ::new (static_cast<void*>(storage)) QGate(M, std::move(qubits));
}

// Same unchecked construction, returned by value.
QGate construct_oracle_gate(const Eigen::MatrixXcd& M, std::vector<std::size_t> qubits) {
    return QGate(M, std::move(qubits));
}

}  // namespace Zezira3
