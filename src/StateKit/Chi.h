#pragma once

#include "StateKit/QuantumChannel.h"

namespace Zezira3::StateKit {

// The Chi (process) matrix: the Choi matrix in the Pauli basis, 4^n x 4^n for a channel
// on n qubits (d_in = d_out = 2^n). The identity channel has 2^n at (0, 0) and zeros
// elsewhere.
class Chi final : public QuantumChannel {
public:
    // Any representation converted into this one; a Chi is copied. Refuses a channel
    // that is not n qubits to n qubits ("Not an n-qubit channel.").
    explicit Chi(const QuantumChannel& other);
    Chi(const Chi&) = default;
    Chi(Chi&&) = default;
    Chi& operator=(const Chi&) = default;
    Chi& operator=(Chi&&) = default;

    DensityMatrix evolve(const State& state) const override;
};

}  // namespace Zezira3::StateKit
