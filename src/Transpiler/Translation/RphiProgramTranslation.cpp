// The program translation into CZ and RPHI gates in per-qubit frames, with the optional
// final rewrite of CZ into MS.
#include "Transpiler/Translation/ProgramTranslation.h"
#include "Transpiler/Translation/OneQubitRules.h"
#include "Transpiler/Translation/TranslationTypeNames.h"
#include "Transpiler/Translation/TwoQubitRules.h"
#include "Transpiler/Translation/VirtualZ.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace Zezira3 {
namespace {

// A U3 as Z and X rotations: the all-RX form when MS follows (its rewrite of CZ brings
// RPHI gates of its own), otherwise the form with X1 and shortcuts.
std::vector<QGate> _u3_to_rz_rx(const bool& ms, const QGate& gate) {
    return ms ? translate_u3_to_rz_rx(gate) : translate_u3_to_rz_rx_x1(gate);
}

// The CZ gates of the nodes from `first` on become MS and RPHI gates; RPHI, BARRIER,
// ECHO, IDLE and measurements are kept. Nodes before `first` (there before this
// translation) are kept as they are. Assigned only when every node was handled.
void rewrite_cz_as_ms(QProg& program, std::size_t first) {
    QProg rewritten;
    const std::vector<QProgNode>& nodes = program.nodes();
    for (std::size_t i = 0; i < first; ++i) rewritten << nodes[i];
    for (std::size_t i = first; i < nodes.size(); ++i) {
        std::visit(
            [&rewritten](const auto& node) {
                using Node = std::decay_t<decltype(node)>;
                if constexpr (std::is_same_v<Node, QGate>) {
                    switch (node.gate_type()) {
                        case GateType::RPHI:
                        case GateType::BARRIER:
                        case GateType::ECHO:
                        case GateType::IDLE: rewritten << node; return;
                        case GateType::CZ:
                            for (const QGate& g : translate_cz_to_ms_rphi(node)) rewritten << g;
                            return;
                        default:
                            throw std::runtime_error(fmt::format(
                                "BasicTranslationPass: unexpected gate in the MS rewrite. gate={}.",
                                translation_type_name(node.gate_type())));
                    }
                } else if constexpr (std::is_same_v<Node, QMeasure>) {
                    rewritten << node;
                } else {
                    BasicTranslationPass::_unsupported_node();
                }
            },
            nodes[i]);
    }
    program = std::move(rewritten);
}

}  // namespace

void BasicTranslationPass::translate_qprog_rphi(
    const std::vector<QGate>& gates, QProg& program, std::unordered_set<GateType>& sources, std::size_t max_qubit,
    std::size_t two_qubit_count, int optimization_level, const std::vector<GateType>& basic_gates,
    const CZCompensationTable* compensation, const bool& compensate_switch, const ResolvedExecutionOptions* options,
    const ChipErrorModel& errors, const std::optional<double>& approximation_degree) const {
    if (basic_gates.empty() || gates.empty()) return;
    const bool fuse = optimization_level != 0;
    const bool ms = std::find(basic_gates.begin(), basic_gates.end(), GateType::MS) != basic_gates.end();
    const bool compensate = compensate_switch && !ms;
    const std::vector<GateType> basis = {GateType::CZ,      GateType::U3,   GateType::Measure,
                                         GateType::BARRIER, GateType::ECHO, GateType::IDLE};
    const TranslationPlan plan = m_library->translate(sources, basis);

    const std::size_t n = gates.size();
    const bool serial = two_qubit_count <= 2000 && n <= 20000;
    const std::size_t chunks = serial ? 1 : std::min<std::size_t>(n, 10);
    const std::size_t qubit_count = checked_qubit_count(max_qubit, chunks);
    std::vector<double> phases(qubit_count, 0.0);
    static const CZCompensationTable no_compensation;
    const CZCompensationTable& table = compensation ? *compensation : no_compensation;
    const std::size_t first_node = program.nodes().size();

    // Frame phases advance in program order: this runs on the calling thread only.
    const auto emit = [&](QGate g) {
        const GateType type = g.gate_type();
        if (type == GateType::Measure) {
            append_to_program(program, std::move(g));
        } else if (is_non_gate(type)) {
            program << g;
        } else if (g.qubits_num() == 1) {
            for (const QGate& h : _u3_to_rz_rx(ms, g)) {
                QGate rotated = decompose_to_RPhi(h, phases, table, compensate);
                if (h.gate_type() != GateType::RZ) program << rotated;
            }
        } else {
            program << decompose_to_RPhi(g, phases, table, compensate);
        }
    };
    const OracleHookInputs hook{basic_gates, errors, approximation_degree, optimization_level};
    const ProgramTranslationContext context(gates, plan, hook, fuse, true, qubit_count);
    const ResolvedExecutionOptions fallback =
        options ? *options : resolve_execution_options(ExecutionOptions{4, 0, std::nullopt, 0});
    context.run(serial, chunks, fallback, emit);
    if (ms) rewrite_cz_as_ms(program, first_node);
}

}  // namespace Zezira3
