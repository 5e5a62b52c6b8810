#pragma once

#include "Core/QuantumCircuit/QProg.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace Zezira3 {

// Turns a program into an equivalent one whose gates act on at most two qubits, routed
// onto a chip's coupled qubits and written in a set of basic gates.
//
// For now only the part the simulator's fusion path relies on is here: a program whose
// unitary gates already act on at most two qubits comes back unchanged. Lowering larger
// gates, routing onto a chip and translation into basic gates are refused with a
// std::runtime_error saying they are not available yet. The arguments are checked as the
// full transpiler checks them.
class Transpiler {
public:
    Transpiler();
    ~Transpiler();

    // The transpiled program. `chip_edges` lists couplings by their first two physical
    // qubits; `init_mapping` maps logical to physical qubits (empty: no initial layout);
    // `basic_gates` names the gate types of the result (empty: no translation).
    QProg transpile(const QProg& prog, const std::vector<std::vector<int>>& chip_edges,
                    const std::unordered_map<int, int>& init_mapping,
                    const int& optimization_level, const std::vector<std::string>& basic_gates);

    // The same, written into `result`, which is returned.
    QProg& transpile(QProg& result, const QProg& prog,
                     const std::vector<std::vector<int>>& chip_edges,
                     const std::unordered_map<int, int>& init_mapping,
                     const int& optimization_level, const std::vector<std::string>& basic_gates);
};

}  // namespace Zezira3
