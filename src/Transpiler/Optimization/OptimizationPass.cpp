#include "Transpiler/Optimization/OptimizationPass.h"

#include "Transpiler/Optimization/UnitarySynthesis.h"
#include "Transpiler/Threads/ParallelFor.h"
#include "Transpiler/Translation/FinalTranslation.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

namespace Zezira3 {
namespace {

bool holds_any_of(const std::vector<QGate>& gates, const std::vector<GateType>& types) {
    return std::any_of(gates.begin(), gates.end(), [&](const QGate& g) {
        return std::find(types.begin(), types.end(), g.gate_type()) != types.end();
    });
}

}  // namespace

OptimizationPass::OptimizationPass(std::string pass_name, int option)
    : TranspilationPass(std::move(pass_name), option), pre(name == "pre") {}

DAGQCircuit OptimizationPass::operate(const QCircuit&, const TranspilationParameter&) {
    throw std::runtime_error(
        "OptimizationPass::operate(const QCircuit& circuit, const TranspilationParameter& param) "
        "is an unimplemented function");
}

void OptimizationPass::operate(DAGQCircuit& dag, const TranspilationParameter& param) {
    if (param.optimization_method != "default") {
        throw std::invalid_argument(
            "OptimizationPass: optimization_method must be \"default\"; the fidelity_peephole / "
            "default+fidelity_peephole strings were removed in F08 Task 1. Use "
            "approximation_degree on the default path instead.");
    }
    const int level = param.optimization_level;
    if (level == 0) return;
    if (level != 1 && level != 2) {
        throw std::invalid_argument("OptimizationPass: optimization_level only supports 0, 1, 2");
    }
    if (!pre) {
        if (dag.layout_embedded && dag.qubit_mapping.empty()) return;
        // Routing leaves the edges stale.
        dag.build();
    }
    if (level == 1) {
        _optimize_2q_blocks(dag, param);
        return;
    }
    while (_optimize_2q_blocks(dag, param)) {
    }
}

bool OptimizationPass::_optimize_2q_blocks(DAGQCircuit& dag, const TranspilationParameter& param) const {
    const std::vector<TwoQubitBlock> blocks = dag.collect_2q_blocks();
    const std::size_t n = blocks.size();
    // One gate list per block rather than a QCircuit: a circuit is named from a
    // process-wide counter under a lock, which would dominate the blocks that stay.
    std::vector<std::vector<QGate>> results(n);
    std::vector<std::uint8_t> changed(n, 0);
    const DAGQCircuit& graph = dag;
    // Only blocks that pass the screening can change: the parallel loop runs over those
    // (in block order, so the lowest failing block still wins), and an iteration that
    // finds none, as the last one at level 2 mostly does, starts no threads.
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < n; ++i) {
        if (passes_resynthesis_screening(graph, blocks[i])) candidates.push_back(i);
    }
    // The resynthesis emits U4 and ORACLE gates. A basis the final translation cannot
    // bring one of them into (CNOT, H and T, say) would refuse the whole program for it,
    // although the block's own gates translate, as they do at level 0: such a block keeps
    // them.
    std::vector<GateType> untranslatable;
    if (!candidates.empty()) {
        for (const GateType type : {GateType::U4, GateType::ORACLE}) {
            if (!final_translation_takes(type, param.basic_gates)) untranslatable.push_back(type);
        }
    }
    // A block takes about 5 us to rebuild: a worker is worth waking only for a few dozen.
    constexpr std::size_t kBlocksPerWorker = 32;
    TranspilerThreads::parallel_for(
        candidates.size(), param.execution,
        [&](std::size_t k) {
            if (deadline_reached(param.execution)) return;
            const std::size_t i = candidates[k];
            unitary_synthesis(graph, blocks[i], static_cast<int>(i), results, changed);
            if (changed[i] && holds_any_of(results[i], untranslatable)) {
                results[i].clear();
                changed[i] = 0;
            }
        },
        TranspilerThreads::WorkerSlotPool::instance(), kBlocksPerWorker);

    std::map<std::uint64_t, std::vector<QGate>> replacements;
    std::vector<std::uint64_t> removals;
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!changed[i]) continue;
        any = true;
        const std::vector<std::uint64_t>& ids = blocks[i].vertex_ids;
        std::uint64_t key = ids.back();
        for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
            if (dag.vertex(*it)->gate.qubits_num() == 2) {
                key = *it;
                break;
            }
        }
        std::vector<QGate>& gates = results[i];
        if (!gates.empty()) {
            std::vector<QGate>& entry = replacements[key];
            entry.insert(entry.end(), std::make_move_iterator(gates.begin()),
                         std::make_move_iterator(gates.end()));
        }
        removals.insert(removals.end(), ids.begin(), ids.end());
    }
    if (!any) return false;
    dag.insert(replacements);
    dag.remove_vertexs_need_build(removals);
    dag.build();
    dag.reindex();
    return true;
}

}  // namespace Zezira3
