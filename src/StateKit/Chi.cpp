#include "StateKit/Chi.h"

#include "StateKit/PauliBasis.h"

namespace Zezira3::StateKit {

Chi::Chi(const QuantumChannel& other)
    : QuantumChannel(ChannelRepresentation::Chi, other, "Chi") {
    if (other.representation() == ChannelRepresentation::Chi) {
        CMatrix::operator=(static_cast<const CMatrix&>(other));
    } else {
        set_representation_matrix(to_pauli(qubit_count(), other.choi_matrix()));
    }
}

DensityMatrix Chi::evolve(const State& state) const {
    return evolve_by_superoperator(state, "Chi");
}

}  // namespace Zezira3::StateKit
