#include "StateKit/State.h"

namespace Zezira3::StateKit {

void State::set_qubit_total(std::uint64_t qubit_total) {
    qubits_.resize(qubit_total);
    for (std::uint64_t i = 0; i < qubit_total; ++i) qubits_[i] = qubit_total - 1 - i;
}

}  // namespace Zezira3::StateKit
