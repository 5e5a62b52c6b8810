/*
 * Holds a table from source gate type to rewrite rules, finds for each source type a chain of
 * rewrites ending in a target basis, and runs such chains over gate lists. translate() runs the
 * depth-first _search per source, which orders each type's rules with _rank_rules, records one
 * step per expanded type and marks target sets on its current path to stop cycles. The steps are
 * pruned to the last copy of each rewrite and stored as that source's chain in a TranslationPlan,
 * which run_translation_chain applies gate by gate. instance() registers the default rules on its
 * first call.
 */
#include "Transpiler/Translation/EquivalenceLibrary.h"

#include "Transpiler/Translation/TranslationTypeNames.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace Zezira3 {

// Rewrites every gate of the step's type, in input order, and copies the rest; a rewrite's outputs
// are not looked at again, even if they have the step's type. The reserve is only a capacity hint.
std::vector<QGate> apply_translation_step(const TranslationStep& step, const std::vector<QGate>& gates) {
    std::vector<QGate> out;
    out.reserve(3 * gates.size());
    for (const QGate& gate : gates) {
        if (gate.gate_type() == step.gate_type) {
            std::vector<QGate> rewritten = step.rewrite(gate);
            for (QGate& g : rewritten) out.push_back(std::move(g));
        } else {
            out.push_back(gate);
        }
    }
    return out;
}

namespace {

// A step rewrites each gate of its type on its own, so running the chain over a list is
// running it over each gate: a gate met at step k is rewritten by the first step from k
// on that takes its type, and its outputs go on from the step after. This visits every
// gate once instead of copying the whole list at every step.
void run_chain_from(const TranslationChain& chain, std::size_t from, QGate gate, std::vector<QGate>& out) {
    for (std::size_t k = from; k < chain.size(); ++k) {
        const TranslationStep& step = chain[k].step;
        if (step.gate_type != gate.gate_type()) continue;
        // For a chain H->U2 then U2->U3, an H met at step 0 becomes U2 gates that go on from step
        // 1 and end as U3; an input U2 skips step 0 and is rewritten at step 1.
        for (QGate& rewritten : step.rewrite(gate)) run_chain_from(chain, k + 1, std::move(rewritten), out);
        return;
    }
    out.push_back(std::move(gate));
}

}  // namespace

std::vector<QGate> run_translation_chain(const TranslationChain& chain, std::vector<QGate> gates) {
    if (chain.empty()) return gates;
    std::vector<QGate> out;
    out.reserve(3 * gates.size());
    for (QGate& gate : gates) run_chain_from(chain, 0, std::move(gate), out);
    return out;
}

// Types without a plan entry, such as sources already in the basis, get a static empty chain, so
// the returned reference stays valid after the call.
const TranslationChain& translation_chain_of(const TranslationPlan& plan, GateType type) {
    static const TranslationChain empty;
    const auto found = plan.find(type);
    return found == plan.end() ? empty : found->second;
}

EquivalenceLibrary& EquivalenceLibrary::instance() {
    static EquivalenceLibrary library;
    static std::once_flag registered;
    // std::call_once makes every caller, concurrent first callers included, wait until the default
    // rules are registered.
    std::call_once(registered, [] { library.register_default_rules(); });
    return library;
}

void EquivalenceLibrary::add_rule(GateType source, std::vector<GateType> targets, GateRewrite rewrite) {
    m_rules[source].push_back(EquivalenceRule{std::move(targets), rewrite});
}

RankedRules EquivalenceLibrary::_rank_rules(const std::vector<EquivalenceRule>& rules,
                                            const std::set<GateType>& basis) {
    RankedRules ranked;
    for (const EquivalenceRule& rule : rules) {
        std::uint64_t score = 0;
        for (const GateType type : rule.target_types) {
            if (!basis.contains(type)) continue;
            const bool entangling = type == GateType::CNOT || type == GateType::CP || type == GateType::CZ;
            // Only targets in the basis score, 100 for CNOT, CP or CZ and 1 for any other: with
            // basis {CNOT, H, RZ}, CZ->{CNOT, H} scores 101 and CZ->{U3, MS} scores 0.
            score += entangling ? 100 : 1;
        }
        // A multimap inserts an equal key after the ones already there: ties keep
        // registration order.
        ranked.emplace(score, rule);
    }
    return ranked;
}

bool EquivalenceLibrary::_search(const std::vector<GateType>& state, const std::set<GateType>& basis,
                                 InProgressMarks& marks, std::vector<TranslationStep>& steps) const {
    const std::set<GateType> key(state.begin(), state.end());
    // The mark is true only while this state is on the recursion path and is cleared on both
    // normal returns, so a set finished earlier can be searched again from another branch.
    marks[key] = true;
    if (std::all_of(state.begin(), state.end(), [&](GateType t) { return basis.contains(t); })) {
        marks[key] = false;
        return true;
    }
    bool ok = true;
    // Every non-basis type must find a rule; the loop goes on through the remaining types after
    // one fails, so a later type with no rules still throws.
    for (const GateType type : state) {
        if (basis.contains(type)) continue;
        const auto rules = m_rules.find(type);
        if (rules == m_rules.end()) {
            throw std::runtime_error(fmt::format(
                "EquivalenceLibrary: gate cannot be converted to target basic gates. gate={}, "
                "target_gates_size={}.",
                translation_type_name(type), basis.size()));
        }
        const std::size_t mark = steps.size();
        bool found = false;
        for (const auto& [score, rule] : _rank_rules(rules->second, basis)) {
            const std::set<GateType> targets(rule.target_types.begin(), rule.target_types.end());
            const auto on_path = marks.find(targets);
            // Skips a rule whose whole target set is a state on the current path, which breaks
            // cycles such as CZ and MS rewriting into each other.
            if (on_path != marks.end() && on_path->second) continue;
            steps.push_back(TranslationStep{type, rule.rewrite});
            if (_search(rule.target_types, basis, marks, steps)) {
                found = true;
                break;
            }
            // Drops the step for this failed rule and every step recorded below it before the next
            // rule is tried.
            steps.resize(mark);
        }
        ok = ok && found;
    }
    marks[key] = false;
    return ok;
}

// The found steps are discarded; a type with no rules met along the way throws instead of
// returning false.
bool EquivalenceLibrary::reaches(GateType type, const std::vector<GateType>& basis) const {
    const std::set<GateType> basis_set(basis.begin(), basis.end());
    InProgressMarks marks;
    std::vector<TranslationStep> steps;
    return _search({type}, basis_set, marks, steps);
}

TranslationPlan EquivalenceLibrary::translate(const std::unordered_set<GateType>& sources,
                                              const std::vector<GateType>& basis) const {
    const std::set<GateType> basis_set(basis.begin(), basis.end());
    TranslationPlan plan;
    for (const GateType source : sources) {
        std::vector<TranslationStep> steps;
        InProgressMarks marks;
        if (!_search({source}, basis_set, marks, steps)) {
            throw std::runtime_error(fmt::format(
                "EquivalenceLibrary: cannot convert source gate to target basic gates. source_gate={}, "
                "target_gates_size={}.",
                translation_type_name(source), basis.size()));
        }
        // A type reached again below a later sibling was expanded twice; keeping the last
        // occurrence keeps each step after every step that can produce its type.
        std::vector<bool> dropped(steps.size(), false);
        // Walks from the end, and each kept step drops every earlier step with the same type and
        // rewrite: steps (X, x->u3), (U3, u3->rz_x1), (U3, u3->rz_x1) keep the first and third.
        for (std::size_t i = steps.size(); i-- > 1;) {
            if (dropped[i]) continue;
            for (std::size_t j = i; j-- > 0;) {
                if (steps[j].gate_type == steps[i].gate_type && steps[j].rewrite == steps[i].rewrite) {
                    dropped[j] = true;
                }
            }
        }
        TranslationChain chain;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (!dropped[i]) chain.push_back(TranslationStepFunction{steps[i]});
        }
        // A source already in the basis yields no steps and so gets no plan entry.
        if (!chain.empty()) plan[source] = std::move(chain);
    }
    return plan;
}

}  // namespace Zezira3
