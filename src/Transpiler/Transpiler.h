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
// The time limit of the options (time_limit_ms, 0: none) sets one deadline for the
// whole call, counted from when the options are resolved, before any pass runs. Once it
// has passed, no routing trial after the first starts, whatever the trial count, and the
// optimisation passes start no further block resynthesis; work already started is not
// interrupted. It does not bound the rest, which always runs to the end: the argument
// checks, the lowering of wide gates, the optimisation passes' search for blocks, the
// layout, the first routing trial and the final translation. A call can therefore
// outlast the limit by that work and by the trials running when the deadline passed.
// Every straight-line stretch of a dynamic program shares the one deadline.
//
// Programs with classical branches or loops (a QIF or QWHILE at any depth of nested
// programs) take the dynamic path (DynamicPrograms.cpp): one entry mapping for the whole
// program, every straight-line stretch transpiled and translated on its own, the
// control flow kept, and every branch and loop body required to end on the entry
// mapping.

#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Transpiler/Dag/DAGQCircuit.h"
#include "Transpiler/DefaultTranspilationPasses.h"
#include "Transpiler/ExecutionOptions.h"
#include "Transpiler/Layout/ChipErrorModel.h"
#include "Transpiler/TranspilationPass.h"
#include "Transpiler/Translation/VirtualZ.h"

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
    // 6. every gate parameter finite, branch and loop bodies included
    //    (std::invalid_argument "Transpiler.transpile: gate parameters must be finite
    //    numbers. gate_type={}, parameters={}.", the first such gate and its parameters
    //    rendered with at most 4), on either path before it starts;
    // 7. on the static path every qubit number below 2^31 and within the size limit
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

protected:
    // ---- The dynamic path (DynamicPrograms.cpp); protected so that tests can drive
    // its steps one by one. -------------------------------------------------------

    // Logical qubit -> physical qubit.
    using Mapping = std::unordered_map<int, int>;

    // The call's values every step of the dynamic path needs, built once by the driver.
    struct DynamicContext {
        const std::vector<std::vector<int>>& chip_edges;
        const std::vector<GateType>& basic_gates;
        std::string init_method;
        std::string layout_method;
        std::string routing_method;
        std::string translation_method;
        std::string optimization_method;
        std::string scheduling_method;
        int optimization_level;
        const ChipErrorModel& error_model;
        std::optional<double> approximation_degree;
        const ExecutionOptions& options;
        const ResolvedExecutionOptions& resolved;
        // The CZ compensation of the RPHI translation; the driver gives none.
        const CZCompensationTable* compensation = nullptr;
    };

    // A transpiled program and the mapping in force at its end.
    struct TranspiledProgram {
        QProg program;
        Mapping mapping;
    };

    // While one straight-line program is transpiled: what is done, what waits for the
    // pipeline, and where the logical qubits are now.
    struct SegmentState {
        QProg output;
        QProg pending;
        Mapping current;
    };

    // True for a QIF or QWHILE program, and for a program marked as holding an appended
    // branch program that holds a QIF or QWHILE at any depth: the programs the driver
    // hands to the dynamic path.
    static bool _is_dynamic_program(const QProg& prog);

    // The entry mapping of a dynamic program: `init_mapping` (or, with chip edges and no
    // init_mapping, the mapping that layout and routing choose for every body flattened
    // together), pruned to the program's qubits, then completed: a qubit without an entry
    // keeps its own number when that is a free topology qubit (always without edges),
    // else takes the smallest free one. Topology qubits are the first two numbers of each
    // edge. A qubit above 2^31 - 1: "Transpiler.transpile: logical qubit exceeds mapping
    // range."; a target outside the topology, a target used twice or no free topology
    // qubit left: "Transpiler.transpile: cannot resolve a valid initial mapping for the
    // dynamic circuit." (std::runtime_error).
    Mapping _resolve_entry_mapping(const QProg& prog, const std::vector<std::vector<int>>& chip_edges,
                                   const Mapping& init_mapping, const DynamicContext& context);
    // Appends to `output` every gate, circuit and measurement of `prog` in order, branch
    // and loop bodies included; Kraus operations are left out. Checks each QIF and QWHILE
    // as below, a missing loop condition reading "Transpiler.transpile: QWHILE is missing
    // its condition.".
    static void _scan_dynamic_program(const QProg& prog, QProg& output);
    // A QIF or QWHILE is transpiled under `mapping`; any other program stretch by stretch
    // between its QIF and QWHILE nodes, the mapping carried from stretch to stretch.
    TranspiledProgram _transpile_dynamic_nodes(const QProg& prog, const Mapping& mapping,
                                               const DynamicContext& context);
    // A new QIF with the same branch expressions, each body transpiled under
    // `entry_mapping` and required to end on it. The QIF must hold one nested program per
    // branch expression ("Transpiler.transpile: QIF must hold one QProg body per branch
    // expression."); a dynamic body fails with "Transpiler.transpile: nested dynamic
    // circuits are not supported.".
    QProg _transpile_qif(const QProg& qif, const Mapping& entry_mapping, const DynamicContext& context);
    // A new QWHILE with the same loop condition and its body transpiled under
    // `entry_mapping`, required to end on it. "Transpiler.transpile: QWHILE is missing its
    // loop condition.", "Transpiler.transpile: QWHILE must contain exactly one QProg
    // body.", "Transpiler.transpile: nested dynamic circuits are not supported.".
    QProg _transpile_qwhile(const QProg& qwhile, const Mapping& entry_mapping,
                            const DynamicContext& context);
    // A straight-line program: its gates and measurements transpiled as segments split
    // by its Kraus operations, which are kept with their qubits relabelled through the
    // mapping in force.
    TranspiledProgram _transpile_branch_body(const QProg& prog, const Mapping& mapping,
                                             const DynamicContext& context);
    // Runs the pipeline and the final translation on the pending segment, appends the
    // result to the output and moves the current mapping on. "Transpiler.transpile:
    // routing dropped a logical qubit mapping." when routing lost a logical qubit.
    void _transpile_segment(SegmentState& state, const DynamicContext& context);
    // `mapping` with every topology qubit that is not yet a target given to a fresh
    // logical qubit (in increasing physical order, each the smallest number not yet a
    // key), so that routing may move qubits anywhere on the chip. Unchanged without edges.
    static Mapping _reserve_mapping_entries(const Mapping& mapping,
                                            const std::vector<std::vector<int>>& chip_edges);
    // The graph forms of the pipeline's passes, in order, with a record built from
    // `context`.
    void _run_pipeline(DAGQCircuit& dag, const DynamicContext& context);
    // The final translation of one segment's graph; without basic gates, the graph
    // written back as a program.
    QProg _translate_segment(DAGQCircuit& dag, const DynamicContext& context);
    // "Transpiler.transpile: dynamic circuit body changed the control-flow entry
    // mapping." unless `body_mapping` equals `entry_mapping`.
    static void _check_entry_mapping(const Mapping& entry_mapping, const Mapping& body_mapping);

private:
    std::vector<TranspilationPass*> _build_pipeline();
    static void _validate_optimization_method(const std::string& optimization_method);
    static void _validate_approximation_degree(std::optional<double> approximation_degree);

    DefaultTranspilationPasses m_passes;
    std::vector<TranspilationPass*> m_pipeline;
};

}  // namespace Zezira3
