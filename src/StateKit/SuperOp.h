#pragma once

#include "StateKit/QuantumChannel.h"

namespace Zezira3::StateKit {

// The superoperator S = sum_i conj(R_i) (x) L_i of a channel, d_out^2 x d_in^2: it maps
// the column-stacked input to the column-stacked output.
class SuperOp final : public QuantumChannel {
public:
    // Any representation converted into this one; a SuperOp is copied.
    explicit SuperOp(const QuantumChannel& other);
    SuperOp(const SuperOp&) = default;
    SuperOp(SuperOp&&) = default;
    SuperOp& operator=(const SuperOp&) = default;
    SuperOp& operator=(SuperOp&&) = default;

    DensityMatrix evolve(const State& state) const override;
};

}  // namespace Zezira3::StateKit
