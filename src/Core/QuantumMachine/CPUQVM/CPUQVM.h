#pragma once

#include "Core/QuantumMachine/QuantumState.h"

#include <complex>
#include <vector>

namespace Zezira3 {

template <typename T>
class CPUQVM;

// The CPU state-vector simulator in double precision.
//
// Typical use, one object per thread:
//
//     CPUQVM<double> qvm;
//     qvm.set_max_threads(1);          // when many simulators run side by side
//     qvm.init_state(column, true);    // 2^n amplitudes, or {} for |0...0>
//     const auto& out = qvm.evolve(circuit);
template <>
class CPUQVM<double> : public QuantumState<QStateCPU<double>> {
public:
    // Runs `circuit` on the prepared state and returns the amplitudes (valid until the
    // object next changes). Every qubit the circuit uses must lie within the prepared
    // state. With a stored initial state every call starts again from it; a state made
    // from an empty vector carries over from one call to the next.
    const std::vector<std::complex<double>>& evolve(const QCircuit& circuit);
};

}  // namespace Zezira3
