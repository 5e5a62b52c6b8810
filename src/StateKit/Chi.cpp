/*
 * Builds a channel's Chi matrix. A Chi is copied as it is; any other representation is first
 * turned into a scaled Choi matrix, which is then mapped into the Pauli basis by scaled_image.
 * Evolution goes through the superoperator.
 */
#include "StateKit/Chi.h"

#include "StateKit/PauliBasis.h"
#include "StateKit/ScaledDense.h"

namespace Zezira3::StateKit {

Chi::Chi(const QuantumChannel& other)
    : QuantumChannel(ChannelRepresentation::Chi, other, "Chi") {
    if (other.representation() == ChannelRepresentation::Chi) {
        CMatrix::operator=(static_cast<const CMatrix&>(other));
    } else {
        const ScaledDense choi = other.scaled_choi_matrix();
        set_representation_matrix(
            scaled_image(choi.matrix, choi.exponent, [&](const Dense& m) { return to_pauli(qubit_count(), m); }),
            "Chi", "Chi matrix");
    }
}

DensityMatrix Chi::evolve(const State& state) const {
    return evolve_by_superoperator(state, "Chi");
}

}  // namespace Zezira3::StateKit
