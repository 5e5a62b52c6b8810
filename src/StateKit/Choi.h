#pragma once

#include "StateKit/QuantumChannel.h"

namespace Zezira3::StateKit {

// The Choi matrix J = sum_i vec(L_i) vec(R_i)^dagger of a channel, (d_in d_out) x
// (d_in d_out) with the input index major: J(i d_out + p, j d_out + q) = E(|i><j|)(p, q).
class Choi final : public QuantumChannel {
public:
    // Any representation converted into this one; a Choi is copied.
    explicit Choi(const QuantumChannel& other);
    Choi(const Choi&) = default;
    Choi(Choi&&) = default;
    Choi& operator=(const Choi&) = default;
    Choi& operator=(Choi&&) = default;

    DensityMatrix evolve(const State& state) const override;
};

}  // namespace Zezira3::StateKit
