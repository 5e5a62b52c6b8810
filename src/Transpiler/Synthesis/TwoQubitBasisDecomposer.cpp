/*
 * Synthesises a two-qubit unitary as one-qubit U4 layers with zero to three CZ gates between them.
 * The constructor stores the Weyl decomposition of CZ itself in m_basis, then fills m_fixed with
 * constant one-qubit factors built from it; _precompute needs m_basis, which is why the order
 * matters. Each synthesize call checks the shape, the qubits and unitarity, then takes the Weyl
 * decomposition of the nearest unitary. It scores each CZ count k from a closed-form trace, and
 * _emit assembles the factors from _decompose_k, folding in the global phase and dropping factors
 * that are only a phase.
 */
#include "Transpiler/Synthesis/TwoQubitBasisDecomposer.h"

#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/MatrixHelpers.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

namespace Zezira3 {

using C = std::complex<double>;

namespace {

constexpr double pi = std::numbers::pi;
constexpr double quarter_pi = pi / 4;
constexpr double sqrt_half = 0.7071067811865475;

C expi(double t) { return C(std::cos(t), std::sin(t)); }

// The fidelity is (|tr|^2 + 4) / 20. A trace of 4 gives exactly 20 / 20 = 1.0, the value the
// callers treat as exact, and a trace of 0 gives 0.2.
double trace_fidelity(C trace) {
    const double modulus = std::hypot(trace.real(), trace.imag());
    return (modulus * modulus + 4) / 20;
}

std::array<double, 4> trace_fidelities(const std::array<C, 4>& traces) {
    return {trace_fidelity(traces[0]), trace_fidelity(traces[1]), trace_fidelity(traces[2]),
            trace_fidelity(traces[3])};
}

void check_qubits(const std::vector<std::size_t>& qubits, const char* message) {
    // Exactly two distinct qubits are required.
    if (qubits.size() != 2 || qubits[0] == qubits[1]) throw std::invalid_argument(message);
}

// The tolerance the Oracle factory accepts, so every lawful oracle passes. The Weyl
// diagonalisation needs a far tighter one, so the synthesis works on the nearest unitary.
Eigen::Matrix4cd checked_unitary(const Eigen::Matrix4cd& target) {
    // The unitarity check is Eigen's isUnitary with 1e-6 tolerance; anything not finite is refused
    // first.
    if (!target.allFinite() || !target.isUnitary(1e-6)) {
        throw std::invalid_argument("Expected a finite unitary matrix for target.");
    }
    return closest_unitary(target);
}

Eigen::Matrix4cd checked_shape(const Eigen::MatrixXcd& target) {
    if (target.rows() != 4 || target.cols() != 4) {
        throw std::invalid_argument("Expected a 4x4 matrix for target.");
    }
    return target;
}

constexpr const char* two_qubits_message = "Expected exactly two qubits for decomposition.";

}  // namespace

TwoQubitBasisDecomposer::TwoQubitBasisDecomposer() {
    // CZ is decomposed with a 1e-15 tolerance. Its b, local factors and phase feed _precompute and
    // the phase correction in _emit.
    m_basis._decompose(Eigen::Matrix4cd(CZ(0, 1).matrix(true)), 1e-15);
    _precompute();
}

const TwoQubitBasisDecomposer& TwoQubitBasisDecomposer::shared_instance() {
    // A function-local static is built on the first call, and C++ makes its initialisation
    // thread-safe.
    static const TwoQubitBasisDecomposer instance;
    return instance;
}

void TwoQubitBasisDecomposer::_precompute() {
    const double b = m_basis.b;
    const C i(0, 1);
    const C over_1_plus_i = 1.0 / C(1, 1);
    const C over_1_minus_i = 1.0 / C(1, -1);
    const Eigen::Matrix2cd M1 = over_1_plus_i * matrix2(-i * expi(-b), expi(-b), -i * expi(b), -expi(b));
    const Eigen::Matrix2cd M2 = sqrt_half * matrix2(i * expi(-b), -expi(-b), expi(b), -i * expi(b));
    const Eigen::Matrix2cd M3 = over_1_plus_i * matrix2(i, i, -1, 1);
    const Eigen::Matrix2cd M4 = sqrt_half * matrix2(i, 1, -1, -i);
    const Eigen::Matrix2cd M5 = sqrt_half * matrix2(1.0 + i * std::cos(2 * b), i * std::sin(2 * b),
                                                    i * std::sin(2 * b), 1.0 - i * std::cos(2 * b));
    const Eigen::Matrix2cd M6 = over_1_minus_i * matrix2(-i * expi(-2 * b), expi(-2 * b), i * expi(2 * b), expi(2 * b));
    const Eigen::Matrix2cd M7 = sqrt_half * matrix2(1, -1, 1, 1);
    const Eigen::Matrix2cd M8 = matrix2(0, 1, -1, 0);
    const Eigen::Matrix2cd M9 = sqrt_half * matrix2(expi(-b), expi(-b), -expi(b), expi(b));
    const Eigen::Matrix2cd M10 = matrix2(i * expi(b), 0, 0, -i * expi(-b));
    const Eigen::Matrix2cd M11 = over_1_minus_i * matrix2(expi(b), -expi(-b), -i * expi(b), -i * expi(-b));

    // These adjoints cancel the basis's own local factors on either side of each CZ.
    const Eigen::Matrix2cd L1 = m_basis.K1l.adjoint();
    const Eigen::Matrix2cd R1 = m_basis.K1r.adjoint();
    const Eigen::Matrix2cd L2 = m_basis.K2l.adjoint();
    const Eigen::Matrix2cd R2 = m_basis.K2r.adjoint();
    const Eigen::Matrix2cd& iZ = ipauli_z;
    // P14, P16, P17 and P18 hold the same products as P6, P8, P9 and P10. _decompose_2 reads P11
    // to P18, and _decompose_3 reads P0 to P10.
    m_fixed = {
        M9 * L1,                   // P0
        M10 * R1,                  // P1
        L2 * M5 * L1,              // P2
        R2 * M11,                  // P3
        M6 * R1,                   // P4
        L2 * M7,                   // P5
        M1 * L1,                   // P6
        R2 * M8,                   // P7
        M2 * R1,                   // P8
        L2 * M3,                   // P9
        R2 * M4,                   // P10
        M3.adjoint() * L1,         // P11
        M4.adjoint() * iZ * R1,    // P12
        L2 * M1.adjoint(),         // P13
        M1 * L1,                   // P14
        R2 * iZ * M2.adjoint(),    // P15
        M2 * R1,                   // P16
        L2 * M3,                   // P17
        R2 * M4,                   // P18
    };
}

// Entry k is the trace that scores an approximation with k CZ gates, as
// synthesize_with_basis_count shows by indexing by the count. Entry 3 is the constant 4, so three
// CZs always score 1.0.
std::array<C, 4> TwoQubitBasisDecomposer::_traces(const WeylDecomposition& T) const {
    const double b0 = m_basis.b;
    return {
        4.0 * C(std::cos(T.a) * std::cos(T.b) * std::cos(T.c), std::sin(T.a) * std::sin(T.b) * std::sin(T.c)),
        4.0 * C(std::cos(quarter_pi - T.a) * std::cos(b0 - T.b) * std::cos(T.c),
                std::sin(quarter_pi - T.a) * std::sin(b0 - T.b) * std::sin(T.c)),
        C(4.0 * std::cos(T.c), 0.0),
        C(4.0, 0.0),
    };
}

// This scores the target as given, without projecting it onto the nearest unitary.
std::array<double, 4> TwoQubitBasisDecomposer::_expected_fidelities(const Eigen::Matrix4cd& target) const {
    return trace_fidelities(_traces(WeylDecomposition(target, 1e-15)));
}

std::vector<Eigen::Matrix2cd> TwoQubitBasisDecomposer::_decompose_0(const WeylDecomposition& T) const {
    // Even factors go to qubits[0] and odd ones to qubits[1], so the K1r/K2r products land on
    // qubits[0].
    return {T.K1r * T.K2r, T.K1l * T.K2l};
}

std::vector<Eigen::Matrix2cd> TwoQubitBasisDecomposer::_decompose_1(const WeylDecomposition& T) const {
    return {m_basis.K2r.adjoint() * T.K2r, m_basis.K2l.adjoint() * T.K2l,
            T.K1r * m_basis.K1r.adjoint(), T.K1l * m_basis.K1l.adjoint()};
}

std::vector<Eigen::Matrix2cd> TwoQubitBasisDecomposer::_decompose_2(const WeylDecomposition& T) const {
    const auto& P = m_fixed;
    return {P[18] * T.K2r,
            P[17] * T.K2l,
            P[15] * _rz_matrix(2 * T.b) * P[16],
            P[13] * _rz_matrix(-2 * T.a) * P[14],
            T.K1r * P[12],
            T.K1l * P[11]};
}

std::vector<Eigen::Matrix2cd> TwoQubitBasisDecomposer::_decompose_3(const WeylDecomposition& T) const {
    const auto& P = m_fixed;
    return {P[10] * T.K2r,
            P[9] * T.K2l,
            P[7] * _rz_matrix(2 * T.b) * P[8],
            P[5] * _rz_matrix(-2 * T.a) * P[6],
            P[3] * _rz_matrix(-2 * T.c) * P[4],
            P[2],
            T.K1r * P[1],
            T.K1l * P[0]};
}

QCircuit TwoQubitBasisDecomposer::_emit(const WeylDecomposition& T, std::size_t k, bool exact,
                                        const std::vector<std::size_t>& qubits) const {
    std::vector<Eigen::Matrix2cd> factors = k == 0 ? _decompose_0(T)
                                            : k == 1 ? _decompose_1(T)
                                            : k == 2 ? _decompose_2(T)
                                                     : _decompose_3(T);
    // The target's phase minus k copies of the basis phase, plus pi for k = 2, is put into the
    // last factor.
    double phase = T.global_phase - static_cast<double>(k) * m_basis.global_phase;
    if (k == 2) phase += pi;
    factors.back() *= C(std::cos(phase), std::sin(phase));

    // Eight entries are enough for the largest factor list, the eight of k = 3.
    std::array<bool, 8> emitted{};
    int last_emitted = -1;
    C dropped_phase = 1.0;
    for (std::size_t f = 0; f < factors.size(); ++f) {
        // A factor that is the identity up to a phase is not emitted; a NaN counts as not.
        emitted[f] = !is_identity_up_to_phase(factors[f], 1e-12);
        if (emitted[f]) {
            last_emitted = static_cast<int>(f);
        } else {
            const C trace = factors[f].trace();
            // A dropped factor is e^{i phi} I, so trace / |trace| recovers e^{i phi}; for example,
            // a trace of 2i gives i.
            dropped_phase *= trace / std::abs(trace);
        }
    }
    // An exact synthesis keeps the phase of every factor it leaves out.
    if (exact && last_emitted >= 0) factors[last_emitted] *= dropped_phase;

    QCircuit circuit;
    for (std::size_t f = 0; f < factors.size(); ++f) {
        // Factor f acts on qubits[f % 2]. After each pair a CZ follows while f / 2 < k: for k = 2
        // the six factors get CZs after f = 1 and f = 3, so k CZs separate k + 1 layers.
        if (emitted[f]) circuit << U4(qubits[f % 2], factors[f]);
        if (f % 2 == 1 && f / 2 < k) circuit << CZ(qubits[0], qubits[1]);
    }
    // When every factor was dropped, an exact synthesis still keeps the phase with a scalar U4 on
    // qubits[1].
    if (exact && last_emitted < 0 && std::abs(dropped_phase - 1.0) > 1e-12) {
        circuit << U4(qubits[1], Eigen::Matrix2cd(dropped_phase * Eigen::Matrix2cd::Identity()));
    }
    return circuit;
}

QCircuit TwoQubitBasisDecomposer::synthesize(const Eigen::MatrixXcd& target,
                                             const std::vector<std::size_t>& qubits) const {
    const Eigen::Matrix4cd U = checked_shape(target);
    check_qubits(qubits, two_qubits_message);
    const WeylDecomposition T(checked_unitary(U), 1e-15);
    const std::array<double, 4> fidelities = trace_fidelities(_traces(T));
    // The comparison is strict, so on a tie the smallest k wins.
    std::size_t best = 0;
    for (std::size_t k = 1; k < 4; ++k) {
        if (fidelities[k] > fidelities[best]) best = k;
    }
    // k = 3 always reaches fidelity 1.0, so synthesize with no noise model is always exact.
    return _emit(T, best, fidelities[best] >= 1.0, qubits);
}

QCircuit TwoQubitBasisDecomposer::synthesize_with_basis_count(const Eigen::MatrixXcd& target,
                                                              const std::vector<std::size_t>& qubits,
                                                              std::size_t basis_count) const {
    const Eigen::Matrix4cd U = checked_shape(target);
    check_qubits(qubits, two_qubits_message);
    // basis_count indexes the four traces, so only 0 to 3 are valid.
    if (basis_count > 3) throw std::invalid_argument("basis_count must be <= 3.");
    const WeylDecomposition T(checked_unitary(U), 1e-15);
    const double fidelity = trace_fidelities(_traces(T))[basis_count];
    return _emit(T, basis_count, fidelity >= 1.0, qubits);
}

TwoQubitSynthesisResult TwoQubitBasisDecomposer::synthesize_with_basis_fidelity(
    const Eigen::Matrix4cd& target, const std::vector<std::size_t>& qubits, double basis_fidelity) const {
    check_qubits(qubits,
                 "TwoQubitBasisDecomposer::synthesize_with_basis_fidelity: expected exactly two qubits.");
    // The negated test also rejects NaN, which fails both comparisons.
    if (!(basis_fidelity >= 0.0 && basis_fidelity <= 1.0)) {
        throw std::invalid_argument(
            "TwoQubitBasisDecomposer::synthesize_with_basis_fidelity: basis_fidelity must be finite "
            "and in [0, 1].");
    }
    // One decomposition serves the choice and the emission.
    const WeylDecomposition T(checked_unitary(target), 1e-15);
    const std::array<double, 4> fidelities = trace_fidelities(_traces(T));
    std::size_t best = 0;
    double best_expected = fidelities[0];
    for (std::size_t k = 1; k < 4; ++k) {
        // Each CZ multiplies in basis_fidelity. For example, at 0.99, k = 3 scores 0.970 while k =
        // 2 with trace fidelity 0.98 scores 0.9801 * 0.98 = 0.961, so k = 3 is chosen.
        const double expected = std::pow(basis_fidelity, static_cast<double>(k)) * fidelities[k];
        if (expected > best_expected) {
            best = k;
            best_expected = expected;
        }
    }
    return TwoQubitSynthesisResult{
        .circuit = _emit(T, best, fidelities[best] >= 1.0, qubits),
        .basis_count = best,
        .trace_fidelity = fidelities[best],
        .expected_fidelity = best_expected,
    };
}

}  // namespace Zezira3
