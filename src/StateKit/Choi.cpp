/*
 * Builds a channel's Choi matrix. A Choi is copied as it is; any other representation is stored
 * from its scaled Choi matrix. Evolution goes through the superoperator.
 */
#include "StateKit/Choi.h"

namespace Zezira3::StateKit {

Choi::Choi(const QuantumChannel& other)
    : QuantumChannel(ChannelRepresentation::Choi, other, "Choi") {
    if (other.representation() == ChannelRepresentation::Choi) {
        CMatrix::operator=(static_cast<const CMatrix&>(other));
    } else {
        set_representation_matrix(other.scaled_choi_matrix(), "Choi", "Choi matrix");
    }
}

DensityMatrix Choi::evolve(const State& state) const {
    return evolve_by_superoperator(state, "Choi");
}

}  // namespace Zezira3::StateKit
