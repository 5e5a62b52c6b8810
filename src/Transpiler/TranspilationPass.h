#pragma once

// The base of every transpiler stage. A pass has a circuit form (returns a new graph)
// and a graph form (edits the graph in place), both given the run's parameter record.
// Passes hold no state that changes during a run: everything travels in the graph and
// the record, so the driver can hand the same graph and record to each pass in turn.

#include "Core/QuantumCircuit/QCircuit.h"
#include "Transpiler/Dag/DAGQCircuit.h"
#include "Transpiler/TranspilationParameter.h"

#include <string>

namespace Zezira3 {

class TranspilationPass {
public:
    // `name` is the stage word ("default", "pre", "post", or a method word);
    // `pass_option` is carried and read by no pass.
    TranspilationPass(std::string name, int pass_option);
    virtual ~TranspilationPass();

    virtual DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& param) = 0;
    virtual void operate(DAGQCircuit& dag, const TranspilationParameter& param) = 0;

    std::string name;
    int pass_option;
};

// The scheduling stage: nothing to do on a graph.
class SchedulingPass : public TranspilationPass {
public:
    SchedulingPass(std::string name, int pass_option);

    // The circuit's gates as a graph (vertices, no edges).
    DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& param) override;
    // Leaves the graph, its mapping included, as it is.
    void operate(DAGQCircuit& dag, const TranspilationParameter& param) override;
};

}  // namespace Zezira3
