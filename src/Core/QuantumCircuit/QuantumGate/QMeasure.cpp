/*
 * Builds a measurement of one qubit into one classical bit.
 */
#include "Core/QuantumCircuit/QuantumGate/QMeasure.h"

namespace Zezira3 {

QMeasure::QMeasure(std::size_t qubit, CBit cbit) : m_qubit(qubit), m_cbit(cbit) {
    m_kind = OperationKind::Measurement;
}

}  // namespace Zezira3
