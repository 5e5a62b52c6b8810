/*
 * Converts any channel to a superoperator, copying the matrix when the source is already a
 * superoperator and converting it otherwise; evolution goes through the shared superoperator
 * routine.
 */
#include "StateKit/SuperOp.h"

namespace Zezira3::StateKit {

SuperOp::SuperOp(const QuantumChannel& other)
    : QuantumChannel(ChannelRepresentation::SuperOp, other, "SuperOp") {
    if (other.representation() == ChannelRepresentation::SuperOp) {
        CMatrix::operator=(static_cast<const CMatrix&>(other));
    } else {
        set_representation_matrix(other.scaled_superoperator(), "SuperOp", "superoperator");
    }
}

DensityMatrix SuperOp::evolve(const State& state) const {
    return evolve_by_superoperator(state, "SuperOp");
}

}  // namespace Zezira3::StateKit
