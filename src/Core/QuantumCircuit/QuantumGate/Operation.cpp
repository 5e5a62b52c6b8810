/*
 * Lists an operation's qubits as its control qubits followed by its target qubits, each list in
 * its stored order.
 */
#include "Core/QuantumCircuit/QuantumGate/Operation.h"

namespace Zezira3 {

std::vector<std::size_t> Operation::qubits() const {
    std::vector<std::size_t> all;
    all.reserve(qubits_num());
    all.insert(all.end(), m_controls.begin(), m_controls.end());
    all.insert(all.end(), m_targets.begin(), m_targets.end());
    return all;
}

}  // namespace Zezira3
