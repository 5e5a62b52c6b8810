#pragma once

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QuantumGate/QMeasure.h"

#include <cstddef>
#include <vector>

namespace Zezira3 {

// What walks a program: one operation per kind of program node, and the classical bits
// recorded so far. Objects are never deleted through this interface.
class QProgProcessor {
public:
    virtual void process_gate(const QGate& gate) = 0;
    virtual void process_noise(const KrausOperation& noise) = 0;
    virtual void process_measure(const QMeasure& measure) = 0;
    virtual void process_circuit(const QCircuit& circuit) = 0;
    virtual std::vector<bool> cbit_results(const std::vector<std::size_t>& cbits) = 0;

protected:
    QProgProcessor() = default;
    QProgProcessor(const QProgProcessor&) = default;
    QProgProcessor& operator=(const QProgProcessor&) = default;
    ~QProgProcessor() = default;
};

}  // namespace Zezira3
