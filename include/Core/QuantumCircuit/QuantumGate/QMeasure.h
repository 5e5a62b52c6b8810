#pragma once

#include "Core/QuantumCircuit/QuantumGate/Operation.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zezira3 {

// A classical bit: `index` is the bit that receives a measurement result; `owner` is
// carried along and never read here.
struct CBit {
    std::uint64_t owner = 0;
    std::uint64_t index = 0;
};

// The measurement of one qubit into one classical bit, with a readout table:
// row r = true outcome, entries = weights of the reported outcomes.
class QMeasure : public Operation {
public:
    QMeasure(std::size_t qubit, CBit cbit);

    std::size_t qubit() const { return m_qubit; }
    CBit cbit() const { return m_cbit; }
    std::vector<std::vector<double>>& readout_matrix() { return m_readout; }
    const std::vector<std::vector<double>>& readout_matrix() const { return m_readout; }
    // The measured qubit alone.
    std::vector<std::size_t> qubits() const { return {m_qubit}; }

private:
    std::size_t m_qubit;
    CBit m_cbit;
    std::vector<std::vector<double>> m_readout = {{1.0, 0.0}, {0.0, 1.0}};
};

}  // namespace Zezira3
