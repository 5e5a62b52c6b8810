#pragma once

// Turns a program into an equivalent one whose gates act on at most two qubits, routed
// onto a chip's coupled qubits and written in a set of basic gates.
//
// A call checks its arguments (in the order and with the messages below), builds the
// dependency graph and the parameter record, and runs the pipeline: InitPass,
// OptimizationPass "pre", LayoutPass, RoutingPass, OptimizationPass "post". Without
// basic gates the graph is then written back as a program (measurements restored after
// their gates; Kraus operations are not carried over); with basic gates every gate is
// translated into them (measurements and barriers kept), above level 0 with runs of
// one-qubit gates fused first.
//
// Not available yet, and refused with std::runtime_error after the argument checks:
// chip edges ("Transpiler: routing onto a chip topology is not available yet."), basic
// gates ("Transpiler: translation into basic gates is not available yet.") and programs
// with classical branches or loops ("Transpiler: dynamic programs (QIF, QWHILE) are not
// available yet.").

#include "Core/QuantumCircuit/QProg.h"
#include "Transpiler/DefaultTranspilationPasses.h"
#include "Transpiler/ExecutionOptions.h"
#include "Transpiler/TranspilationPass.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Zezira3 {

class Transpiler {
public:
    Transpiler();
    Transpiler(const Transpiler&) = delete;
    Transpiler& operator=(const Transpiler&) = delete;
    ~Transpiler();

    // Overload 1: options {threads 4, trials 0, no seed, no time limit}.
    QProg transpile(const QProg& prog, const std::vector<std::vector<int>>& chip_edges,
                    const std::unordered_map<int, int>& init_mapping,
                    const int& optimization_level, const std::vector<std::string>& basic_gates);
    // Overload 2: routing "decay" at level 1 or less, else "light_sabre"; optimisation
    // method "default"; approximation degree 1.0.
    QProg transpile(const QProg& prog, const std::vector<std::vector<int>>& chip_edges,
                    const std::unordered_map<int, int>& init_mapping,
                    const int& optimization_level, const std::vector<std::string>& basic_gates,
                    const ExecutionOptions& options);
    // Overload 3, in this order:
    // 1. optimization_method must be "default" (std::invalid_argument "unsupported
    //    optimization_method: " + the method);
    // 2. approximation_degree, when given, finite within [0, 1] (std::invalid_argument
    //    "approximation_degree must be None or a finite value in [0, 1]");
    // 3. every basic gate name known (std::runtime_error "Transpiler: unsupported basic
    //    gate '{}'. basic_gates={}.", the list rendered with at most 16 names);
    // 4. chip edges as validate_chip_edges requires (std::invalid_argument);
    // 5. a non-empty init_mapping: as many entries as program qubits, then per entry in
    //    ascending logical order a physical qubit not used before, among the first two
    //    numbers of the chip edges, and a logical qubit of the program
    //    (std::runtime_error, messages in Transpiler.cpp);
    // 6. on the static path every qubit number below 2^31 and within the size limit
    //    for per-qubit tables (std::invalid_argument).
    // Lists in messages: "[a,b,...], size=N"; an edge as "(a,b)".
    QProg transpile(const QProg& prog, const std::vector<std::vector<int>>& chip_edges,
                    const std::unordered_map<int, int>& init_mapping,
                    const int& optimization_level, const std::vector<std::string>& basic_gates,
                    const std::string& routing_method, const std::string& optimization_method,
                    const ExecutionOptions& options, std::optional<double> approximation_degree);

    // Overload 1, written into `result`, which is returned.
    QProg& transpile(QProg& result, const QProg& prog,
                     const std::vector<std::vector<int>>& chip_edges,
                     const std::unordered_map<int, int>& init_mapping,
                     const int& optimization_level, const std::vector<std::string>& basic_gates);

    const DefaultTranspilationPasses& passes() const { return m_passes; }
    // The passes whose graph form a call runs, in order.
    const std::vector<TranspilationPass*>& pipeline() const { return m_pipeline; }

private:
    std::vector<TranspilationPass*> _build_pipeline();
    static void _validate_optimization_method(const std::string& optimization_method);
    static void _validate_approximation_degree(std::optional<double> approximation_degree);

    DefaultTranspilationPasses m_passes;
    std::vector<TranspilationPass*> m_pipeline;
};

}  // namespace Zezira3
