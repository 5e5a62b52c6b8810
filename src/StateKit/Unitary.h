#pragma once

#include "Core/QuantumCircuit/QCircuit.h"
#include "StateKit/Matrix.h"
#include "StateKit/State.h"

namespace Zezira3::StateKit {

// The unitary matrix U of a circuit, on qubits 0 .. b-1 with b one more than the
// largest qubit the circuit uses: column k is the state the circuit makes from the
// basis state |k> (circuit_unitary). Every element is stored; the qubit list is empty.
class Unitary final : public CSquareMatrix, public State {
public:
    // Simulates the circuit once per column; a unitary beyond the size limit is refused
    // (std::invalid_argument), and a simulator error is passed on unchanged.
    Unitary(const QCircuit& circuit, SystemType system_type);

    void repair_dim() override {}
    CMatrix get_matrix() const override;
    // A unitary has no density matrix: an empty 0 x 0 matrix.
    CMatrix get_density_matrix() const override { return CMatrix(); }
    StateType get_state_type() const override { return StateType::Unitary; }
};

}  // namespace Zezira3::StateKit
