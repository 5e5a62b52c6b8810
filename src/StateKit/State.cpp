/*
 * Lists the qubits from the highest down, so position i holds qubit n-1-i.
 */
#include "StateKit/State.h"

namespace Zezira3::StateKit {

void State::set_qubit_total(std::uint64_t qubit_total) {
    m_qubits.resize(qubit_total);
    for (std::uint64_t i = 0; i < qubit_total; ++i) m_qubits[i] = qubit_total - 1 - i;
}

}  // namespace Zezira3::StateKit
