#pragma once

#include "Core/QuantumCircuit/QCircuit.h"
#include "StateKit/Matrix.h"
#include "StateKit/State.h"

#include <complex>
#include <cstdint>
#include <map>
#include <vector>

namespace Zezira3::StateKit {

// A pure state of n qubits: a 2^n x 1 column of amplitudes in which element (k, 0) is
// the amplitude of basis state k, qubit q being bit q of k. Rows may be absent (zero).
class StateVector final : public CMatrix, public State {
public:
    using Complex = std::complex<double>;

    // One qubit in |0>.
    StateVector();
    // qbit_total qubits in |0...0>. Refuses (std::invalid_argument) a count whose
    // vector would exceed the size limit.
    explicit StateVector(std::uint64_t qbit_total);
    // Amplitude i from element i; sized to the next power of two and normalised.
    // Refuses (std::invalid_argument) empty input, amplitudes that are not finite or
    // whose norm is 0 or not finite, and sizes beyond the limit.
    explicit StateVector(const Eigen::VectorXcd& amplitudes);
    explicit StateVector(const std::vector<Complex>& amplitudes);
    // The same from `count` amplitudes read in place (at least one readable when count > 0).
    StateVector(const Complex* amplitudes, std::uint64_t count);
    // Amplitude k from each key k; sized by the largest key. Refused as above.
    explicit StateVector(const std::map<std::uint64_t, Complex>& amplitudes);

    // Same qubit list and amplitudes within 1e-4 (the system type is not compared).
    bool operator==(const StateVector& other) const;
    // The Euclidean norm is 1 within 1e-4.
    bool is_valid() const;
    // (s^2, 0) with s the sum of the squared moduli: (1, 0) for a normalised state.
    Complex purity() const;

    void repair_dim() override;
    CMatrix get_matrix() const override;
    // psi psi^dagger, shape Square. Refuses (std::invalid_argument) a state whose
    // density matrix would exceed the size limit.
    CMatrix get_density_matrix() const override;
    StateType get_state_type() const override { return StateType::StateVector; }

    // psi := U psi, U being the circuit's unitary widened by the identity on the
    // state's qubits above the circuit's. A circuit using a qubit beyond the state fails
    // ("umatrix.dim() != dim()"); on any failure the state is unchanged.
    StateVector& update_by_evolve(const QCircuit& circuit);
    // A copy of this state after update_by_evolve(circuit); this state is unchanged.
    StateVector evolve(const QCircuit& circuit) const;

private:
    // This state's qubit list and system type with other amplitudes.
    StateVector(const StateVector& state, CMatrix amplitudes);
    // The amplitude column after the circuit.
    CMatrix evolved_amplitudes(const QCircuit& circuit) const;
    // Normalises `amplitudes` (a power-of-two count) and stores them.
    void assign_amplitudes(Dense amplitudes);
    // Stores a normalised power-of-two column of amplitudes.
    void store_normalised(Dense column);
};

}  // namespace Zezira3::StateKit
