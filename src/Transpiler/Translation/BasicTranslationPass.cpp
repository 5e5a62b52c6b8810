/*
 * Normalises controlled gates into two-qubit or translation-only types, asks the process-wide
 * equivalence library for one plan covering every type present, then rewrites each gate by its
 * type's chain, sending the gate first through the oracle hook. operate copies the graph's gates,
 * normalises them and builds the plan before clearing the graph, so a failure in those steps
 * leaves the graph unchanged. It then rebuilds the graph serially or from ten parallel chunks
 * whose outputs are appended in order. A daggered gate is rewritten as if undaggered, then
 * reversed with every flag inverted.
 */
#include "Transpiler/Translation/BasicTranslationPass.h"

#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/Threads/ParallelFor.h"
#include "Transpiler/Translation/OracleTranslation.h"

#include <algorithm>
#include <stdexcept>

namespace Zezira3 {
namespace {

bool contains(const std::vector<GateType>& types, GateType type) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// The translation-only type a gate with one control takes, or nullopt when it keeps
// its type (or is replaced by a two-qubit gate of its own).
std::optional<GateType> controlled_type_of(GateType type) {
    switch (type) {
        case GateType::Y: return GateType::CY;
        case GateType::X1: return GateType::CX1;
        case GateType::Y1: return GateType::CY1;
        case GateType::Z1: return GateType::CZ1;
        case GateType::H: return GateType::CH;
        case GateType::T: return GateType::CT;
        case GateType::S: return GateType::CS;
        case GateType::RX: return GateType::CRX;
        case GateType::RY: return GateType::CRY;
        case GateType::RZ: return GateType::CRZ;
        case GateType::RPHI: return GateType::CRPHI;
        case GateType::U1: return GateType::CU1;
        case GateType::U2: return GateType::CU2;
        case GateType::U3: return GateType::CU3;
        default: break;
    }
    // One more type, matched by its id rather than by an enumerator, also takes a translation-only
    // controlled type.
    if (gate_type_id(type) == 14) return static_cast<GateType>(47);
    return std::nullopt;
}

}  // namespace

BasicTranslationPass::BasicTranslationPass(std::string name, int pass_option)
    : TranspilationPass(std::move(name), pass_option), m_library(&EquivalenceLibrary::instance()) {}

DAGQCircuit BasicTranslationPass::operate(const QCircuit&, const TranspilationParameter&) {
    throw std::runtime_error("DAGQCircuit BasicTranslationPass::operate() has been deprecated");
}

void BasicTranslationPass::_unsupported_node() {
    throw std::runtime_error(
        "BasicTranslationPass: unsupported operation node. supported nodes=[QGate,QMeasure].");
}

void BasicTranslationPass::normalize_controlled_gate(QGate& gate) {
    // A gate without controls is left exactly as it is, SWAP included.
    if (gate.control_qubits().empty()) return;
    // With one control and one target, q is (control, target): X(5) under control 3 gives {3, 5}
    // and so a CNOT on 3, 5.
    const std::vector<std::size_t> q = gate.qubits();
    // A control without a target is no gate of arity 1 or 2 either.
    if (q.size() != 2) {
        throw std::runtime_error(
            "BasicTranslationPass: controlled gate has unsupported arity. supported arity is 1 or 2.");
    }
    if (gate.gate_type() == GateType::ORACLE) {
        // Its stored matrix covers only its target, which no oracle rule can take: the
        // two-qubit ORACLE of the whole controlled operator does.
        QGate undaggered = gate;
        undaggered.set_dagger(false);
        std::vector<std::size_t> sorted = q;
        // Ascending order: target 1 under control 2 becomes an ORACLE on {1, 2}.
        std::sort(sorted.begin(), sorted.end());
        QGate replacement(undaggered.matrix(true), sorted);
        replacement.set_dagger(gate.is_dagger());
        gate = std::move(replacement);
        return;
    }
    const auto replace = [&](GateType type, std::vector<double> params) {
        QGate replacement = gate_implementation.implement(type, {q[0], q[1]}, {}, params);
        replacement.set_dagger(gate.is_dagger());
        gate = std::move(replacement);
    };
    // at() throws std::out_of_range when a P or U4 lacks an angle.
    const std::vector<double> params = gate.parameters();
    switch (gate.gate_type()) {
        case GateType::X: replace(GateType::CNOT, {}); return;
        case GateType::Z: replace(GateType::CZ, {}); return;
        case GateType::P: replace(GateType::CP, {params.at(0)}); return;
        case GateType::U4: replace(GateType::CU, {params.at(0), params.at(1), params.at(2), params.at(3)}); return;
        default: break;
    }
    // Only the type changes; qubits, controls and parameters stay. A type with no controlled kind
    // keeps its control as well.
    if (const auto type = controlled_type_of(gate.gate_type())) gate.set_gate_type(*type);
}

std::vector<QGate> BasicTranslationPass::_translate_oracle(const QGate& gate, const std::vector<GateType>& basis,
                                                           const ChipErrorModel& errors,
                                                           const std::optional<double>& approximation_degree,
                                                           int optimization_level) {
    if (gate.gate_type() == GateType::ORACLE && gate.qubits_num() == 1) {
        // The oracle rule synthesises two-qubit matrices only; a one-qubit oracle is just
        // its unitary, which U4 holds exactly.
        return {U4(gate.target_qubits()[0], Eigen::Matrix2cd(gate.matrix_expanded()))};
    }
    if (gate.gate_type() == GateType::ORACLE && contains(basis, GateType::CZ)) {
        // Below level 1 the synthesis is asked to be exact (1.0), whatever the parameter says;
        // from level 1 the parameter's degree, nullopt included, passes through.
        const std::optional<double> degree = optimization_level >= 1 ? approximation_degree : std::optional(1.0);
        return translate_oracle_to_cz_u4(gate, errors, degree);
    }
    return {gate};
}

std::vector<QGate> BasicTranslationPass::_translate_gate(const QGate& gate, const TranslationPlan& plan,
                                                         const OracleHookInputs& hook) {
    // A type without a chain is in the basis, an ORACLE among them: it is kept as it is.
    const TranslationChain& chain = translation_chain_of(plan, gate.gate_type());
    // Returned as it is, dagger flag included, so no reversal applies.
    if (chain.empty()) return {gate};
    std::vector<QGate> list =
        _translate_oracle(gate, hook.basis, hook.errors, hook.approximation_degree, hook.optimization_level);
    list = run_translation_chain(chain, std::move(list));
    // The adjoint of a product is the product of adjoints in reverse order, so each gate is
    // inverted and the list reversed.
    if (gate.is_dagger()) {
        for (QGate& g : list) g.apply_dagger();
        std::reverse(list.begin(), list.end());
    }
    return list;
}

void BasicTranslationPass::operate(DAGQCircuit& dag, const TranspilationParameter& param) {
    std::vector<GateType> basis = param.basic_gates;
    // Returns before the graph is cleared, so its vertices and next_id stay as they were.
    if (basis.empty()) return;
    // These pass through without a chain. The hook below still gets the original list, without
    // them.
    basis.push_back(GateType::Measure);
    basis.push_back(GateType::BARRIER);

    // A copy, since the graph is cleared below and rebuilt from it.
    std::vector<QGate> gates = dag.gates();
    std::unordered_set<GateType> sources;
    for (QGate& gate : gates) {
        normalize_controlled_gate(gate);
        sources.insert(gate.gate_type());
    }
    // One plan for every source type; it throws when any of them cannot reach the basis, before
    // the graph is touched.
    const TranslationPlan plan = m_library->translate(sources, basis);
    const OracleHookInputs hook{param.basic_gates, param.error_model, param.approximation_degree,
                                param.optimization_level};

    const std::size_t n = gates.size();
    // From here a throw loses gates: serially, the gates already appended stay; chunked, none do,
    // because outputs are appended only after every chunk has finished.
    dag.clear();
    dag.index.reserve(2 * n);
    if (n <= 2000) {
        for (const QGate& gate : gates) dag.append_gates(_translate_gate(gate, plan, hook));
        return;
    }
    // n is above 2000 here, so this is always 10.
    const std::size_t chunks = std::max<std::size_t>(1, std::min<std::size_t>(n, 10));
    std::vector<std::vector<QGate>> outputs(chunks);
    // Each chunk writes only its own outputs slot and reads gates, plan and hook, which nothing
    // changes while chunks run.
    TranspilerThreads::parallel_for(chunks, param.execution, [&](std::size_t chunk) {
        const auto [begin, end] = TranspilerThreads::chunk_bounds(chunk, chunks, n);
        std::vector<QGate>& out = outputs[chunk];
        out.reserve(2 * (end - begin));
        for (std::size_t i = begin; i < end; ++i) {
            for (QGate& g : _translate_gate(gates[i], plan, hook)) out.push_back(std::move(g));
        }
    });
    // Appending in chunk order gives the same vertex order as the serial path.
    for (std::vector<QGate>& out : outputs) {
        dag.append_gates(std::move(out));
        // Frees each chunk's buffer once it is appended, rather than holding every buffer
        // alongside the rebuilt graph.
        out.clear();
        out.shrink_to_fit();
    }
}

}  // namespace Zezira3
