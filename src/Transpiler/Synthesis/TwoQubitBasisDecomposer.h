#pragma once

// Synthesis of any two-qubit unitary from at most three CZ gates and one-qubit U4 gates.
//
// Target convention: bit 0 of the 4x4 index belongs to qubits[0], bit 1 to qubits[1] (an
// ORACLE's stored matrix on those two qubits). Emitted circuits, first gate applied
// first: for each basis gate a U4 on qubits[0], a U4 on qubits[1] and CZ(qubits[0],
// qubits[1]); then a U4 on qubits[0] and one on qubits[1]. A one-qubit factor equal to
// the identity up to a phase (|1 - |tr M| / 2| < 1e-12) is left out.
//
// Phase: when the basis count reaches what the target needs (the trace fidelity of that
// count is 1, always so for 3 and for the count `synthesize` picks), the circuit equals
// the target with its global phase, as closely as the Weyl decomposition does (about
// 1e-12; near a special point its snap moves it by up to a trace fidelity of
// 0.999999999): the phase of a left-out factor is carried by an
// emitted one, and when every factor is left out one U4 on qubits[1] carries the phase
// unless it is within 1e-12 of 1 (the identity gives an empty circuit). An approximate
// synthesis (a count whose trace fidelity is below 1, given directly or chosen for a
// basis fidelity below 1) keeps the plain rule: left-out factors take their phases with
// them, and the circuit V only satisfies |tr(U^dagger V)| = |tr_k| for the count k.
//
// Inputs are checked before any work (std::invalid_argument): the shape ("Expected a 4x4
// matrix for target."), the qubits (exactly two distinct ones; the messages below), the
// count or fidelity, then finiteness and unitarity within 1e-6 ("Expected a finite
// unitary matrix for target."). The synthesis then works on the target's nearest unitary
// (closest_unitary), so the circuit lies as far from the target as the target lies from
// unitary.
//
// A decomposer is immutable once built; any number of threads may synthesise through one.
#include "Core/QuantumCircuit/QCircuit.h"
#include "Transpiler/Synthesis/WeylDecomposition.h"

#include <Eigen/Dense>

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zezira3 {

struct TwoQubitSynthesisResult {
    QCircuit circuit;
    std::uint64_t basis_count = 0;   // 0 .. 3
    double trace_fidelity = 0.0;     // fid_k of the chosen count k
    double expected_fidelity = 0.0;  // basis_fidelity^k fid_k
};

class TwoQubitBasisDecomposer {
public:
    // Decomposes CZ once and precomputes the factors that depend only on it.
    TwoQubitBasisDecomposer();

    // The process-wide decomposer, built on first use under thread-safe static
    // initialisation (a failed construction is retried by the next call).
    static const TwoQubitBasisDecomposer& shared_instance();

    // The count k is the one of highest trace fidelity fid_k (ties to the smaller), so
    // the result equals the target, phase included. A qubit list that is not two
    // distinct qubits: "Expected exactly two qubits for decomposition.".
    QCircuit synthesize(const Eigen::MatrixXcd& target, const std::vector<std::size_t>& qubits) const;

    // Exactly `basis_count` CZ gates. Checks in order: shape; "Expected exactly two qubits
    // for decomposition."; "basis_count must be <= 3."; the unitary.
    QCircuit synthesize_with_basis_count(const Eigen::MatrixXcd& target,
                                         const std::vector<std::size_t>& qubits,
                                         std::size_t basis_count) const;

    // The count k maximising basis_fidelity^k fid_k (ties to the smaller). Checks in
    // order: "TwoQubitBasisDecomposer::synthesize_with_basis_fidelity: expected exactly
    // two qubits."; "TwoQubitBasisDecomposer::synthesize_with_basis_fidelity:
    // basis_fidelity must be finite and in [0, 1]."; the unitary.
    TwoQubitSynthesisResult synthesize_with_basis_fidelity(const Eigen::Matrix4cd& target,
                                                           const std::vector<std::size_t>& qubits,
                                                           double basis_fidelity) const;

    // The Weyl decomposition of CZ the factors are built from.
    const WeylDecomposition& basis() const { return m_basis; }

    // Internal steps, public for the tests: tr_k of k basis gates for a decomposed
    // target, the fidelities fid_k = (|tr_k|^2 + 4) / 20, and the factor lists of 2k + 2
    // matrices (right factor, left factor per layer, first layer first).
    std::array<std::complex<double>, 4> _traces(const WeylDecomposition& target) const;
    std::array<double, 4> _expected_fidelities(const Eigen::Matrix4cd& target) const;
    std::vector<Eigen::Matrix2cd> _decompose_0(const WeylDecomposition& target) const;
    std::vector<Eigen::Matrix2cd> _decompose_1(const WeylDecomposition& target) const;
    std::vector<Eigen::Matrix2cd> _decompose_2(const WeylDecomposition& target) const;
    std::vector<Eigen::Matrix2cd> _decompose_3(const WeylDecomposition& target) const;

private:
    void _precompute();
    // The circuit of `basis_count` basis gates; `exact` when their trace fidelity is 1.
    QCircuit _emit(const WeylDecomposition& target, std::size_t basis_count, bool exact,
                   const std::vector<std::size_t>& qubits) const;

    WeylDecomposition m_basis;
    std::array<Eigen::Matrix2cd, 19> m_fixed;  // P0 .. P18
};

}  // namespace Zezira3
