#pragma once

// The process-wide store of gate-rewrite rules and the search that chains them into a
// translation plan: for every gate type present, the rewrites that bring it into a
// basis of gate types.
#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Zezira3 {

// Replaces one gate by gates with the same effect up to a global phase, in application
// order. Reads only the gate's type, qubits and parameters (never its dagger flag).
// A plain function, so that two steps are the same step exactly when both their type
// and their function agree.
using GateRewrite = std::vector<QGate> (*)(const QGate&);

// A source gate can be rewritten into the gates `rewrite` returns; `target_types` lists
// the types it emits, in the order the search visits them.
struct EquivalenceRule {
    std::vector<GateType> target_types;
    GateRewrite rewrite;
};

// One link of a chain: every gate of `gate_type` is replaced by what `rewrite` returns.
struct TranslationStep {
    GateType gate_type;
    GateRewrite rewrite;
};

// The gates with every gate of step.gate_type replaced by its rewrite and every other
// gate copied, in order. The input is unchanged.
std::vector<QGate> apply_translation_step(const TranslationStep& step, const std::vector<QGate>& gates);

// A plan step: holds its step by value (so a plan outlives the library state it came
// from) and applies it to a gate list.
struct TranslationStepFunction {
    TranslationStep step;
    std::vector<QGate> operator()(const std::vector<QGate>& gates) const {
        return apply_translation_step(step, gates);
    }
};

// For each source type not already in the basis, the chain of steps that brings its
// gates into the basis, to run in order. Types without anything to do have no entry.
using TranslationChain = std::vector<TranslationStepFunction>;
using TranslationPlan = std::unordered_map<GateType, TranslationChain>;

// `gates` with every step of `chain` applied in turn (the result of applying the step
// functions one after the other, computed gate by gate).
std::vector<QGate> run_translation_chain(const TranslationChain& chain, std::vector<QGate> gates);

// The chain of `type` in `plan`, or an empty chain when the type has no entry.
const TranslationChain& translation_chain_of(const TranslationPlan& plan, GateType type);

// The sets of types on the current search path, keyed by their members.
using InProgressMarks = std::map<std::set<GateType>, bool>;

// Rules by score, highest first; equal scores in insertion order.
using RankedRules = std::multimap<std::uint64_t, EquivalenceRule, std::greater<>>;

class EquivalenceLibrary {
public:
    // The one instance, with the 65 default rules registered exactly once (safe to call
    // from any thread).
    static EquivalenceLibrary& instance();

    EquivalenceLibrary(const EquivalenceLibrary&) = delete;
    EquivalenceLibrary& operator=(const EquivalenceLibrary&) = delete;

    // Appends a rule to the source type's list; nothing is validated.
    void add_rule(GateType source, std::vector<GateType> targets, GateRewrite rewrite);

    // The rules of every source type, each list in registration order.
    const std::unordered_map<GateType, std::vector<EquivalenceRule>>& rules() const { return m_rules; }

    // A chain per source type (taken in the set's iteration order) that reaches `basis`.
    // Failures, both std::runtime_error, for the first source type that fails:
    // - a type met in the search that has no rule: "EquivalenceLibrary: gate cannot be
    //   converted to target basic gates. gate={}, target_gates_size={}." (the type's
    //   name, the number of distinct basis types);
    // - no chain for a source: "EquivalenceLibrary: cannot convert source gate to target
    //   basic gates. source_gate={}, target_gates_size={}." (its name, basis.size()).
    // Types are named by translation_type_name, so the translation-only types (CY ...
    // CU3) are refused with these messages too.
    TranslationPlan translate(const std::unordered_set<GateType>& sources,
                              const std::vector<GateType>& basis) const;

    // True when a chain brings `type` into `basis` (translate would find one for it).
    // A type met in the search that has no rule fails as in translate.
    bool reaches(GateType type, const std::vector<GateType>& basis) const;

    // Depth-first search: true when every type of `state` (visited in its order) reaches
    // `basis`; the chosen steps are appended to `steps`.
    bool _search(const std::vector<GateType>& state, const std::set<GateType>& basis,
                 InProgressMarks& marks, std::vector<TranslationStep>& steps) const;

    // Each rule scored by its target types in the basis: 100 for CNOT, CP or CZ, 1 for
    // any other.
    static RankedRules _rank_rules(const std::vector<EquivalenceRule>& rules,
                                   const std::set<GateType>& basis);

private:
    EquivalenceLibrary() = default;

    // The default rule table, in its fixed order (DefaultRules.cpp).
    void register_default_rules();

    std::unordered_map<GateType, std::vector<EquivalenceRule>> m_rules;
};

}  // namespace Zezira3
