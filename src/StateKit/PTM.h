#pragma once

#include "StateKit/QuantumChannel.h"

namespace Zezira3::StateKit {

// The Pauli transfer matrix PTM(i, j) = tr(P_i E(P_j)) / 2^n: the superoperator in the
// Pauli basis, 4^n x 4^n for a channel on n qubits. The identity channel has the
// identity.
class PTM final : public QuantumChannel {
public:
    // Any representation converted into this one; a PTM is copied. Refuses a channel
    // that is not n qubits to n qubits ("Not an n-qubit channel.").
    explicit PTM(const QuantumChannel& other);
    PTM(const PTM&) = default;
    PTM(PTM&&) = default;
    PTM& operator=(const PTM&) = default;
    PTM& operator=(PTM&&) = default;

    DensityMatrix evolve(const State& state) const override;
};

}  // namespace Zezira3::StateKit
