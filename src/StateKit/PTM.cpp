#include "StateKit/PTM.h"

#include "StateKit/PauliBasis.h"

namespace Zezira3::StateKit {

PTM::PTM(const QuantumChannel& other)
    : QuantumChannel(ChannelRepresentation::PTM, other, "PTM") {
    if (other.representation() == ChannelRepresentation::PTM) {
        CMatrix::operator=(static_cast<const CMatrix&>(other));
    } else {
        set_representation_matrix(to_pauli(qubit_count(), other.superoperator()));
    }
}

DensityMatrix PTM::evolve(const State& state) const {
    return evolve_by_superoperator(state, "PTM");
}

}  // namespace Zezira3::StateKit
