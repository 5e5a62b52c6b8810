/*
 * Builds a Pauli transfer matrix from any channel. A PTM is copied as it stands; any other
 * representation goes through its scaled superoperator, whose matrix to_pauli turns into the Pauli
 * basis.
 */
#include "StateKit/PTM.h"

#include "StateKit/PauliBasis.h"
#include "StateKit/ScaledDense.h"

namespace Zezira3::StateKit {

PTM::PTM(const QuantumChannel& other)
    : QuantumChannel(ChannelRepresentation::PTM, other, "PTM") {
    if (other.representation() == ChannelRepresentation::PTM) {
        CMatrix::operator=(static_cast<const CMatrix&>(other));
    } else {
        // The superoperator comes as a matrix and an exponent, which scaled_image takes with
        // to_pauli as the map.
        const ScaledDense superop = other.scaled_superoperator();
        set_representation_matrix(
            scaled_image(superop.matrix, superop.exponent, [&](const Dense& m) { return to_pauli(qubit_count(), m); }),
            "PTM", "Pauli transfer matrix");
    }
}

DensityMatrix PTM::evolve(const State& state) const {
    return evolve_by_superoperator(state, "PTM");
}

}  // namespace Zezira3::StateKit
