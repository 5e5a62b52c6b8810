#pragma once

#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QuantumRegister.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace Zezira3 {

// `count` consecutive elements applied as their adjoints when `dagger` is set.
struct DaggerSegment {
    std::uint64_t count = 0;
    bool dagger = false;
};

// Extra controls on the first `count` elements.
struct ControlEntry {
    std::uint64_t count = 0;
    std::vector<std::size_t> controls;
};

// An ordered list of elements, each a gate or a nested circuit, plus what was done to
// the circuit as a whole without rewriting its elements:
//
// - Dagger segments cover consecutive stretches from the first element (as many as
//   the covered count says; later elements are not daggered). The elements are stored
//   in execution order: taking the dagger reverses them physically, so a flagged
//   element is applied as its adjoint, a flagged sub-circuit reversed with its own
//   flags inverted.
// - Control entry k applies its controls to the first count_k elements; an element's
//   controls are the union over the entries that cover it. Counts strictly increase,
//   and the first entry holds every control of the circuit.
//
// gate_list() folds both into a flat list of gates; a simulator walks the same
// elements with is_dagger_at() and controls_at(). The field order is part of the
// binary contract with the package's core module.
//
// qubits() refreshes a cache of the used qubits in place, so a circuit shared by
// several threads must be asked for its qubits once before they start. A circuit whose
// controls reach a sub-circuit has had that sub-circuit's cache refreshed when the
// controls were set, so gate_list() only reads the caches it consults.
class QCircuit {
public:
    using Element = std::variant<QGate, QCircuit>;

    QCircuit();
    // Reports the qubits 0 .. n - 1 as used whatever its gates touch; n is bounded by
    // the size limit (std::invalid_argument beyond it).
    explicit QCircuit(std::size_t qubit_count);
    QCircuit(const QCircuit&);
    QCircuit(QCircuit&&) noexcept;
    QCircuit& operator=(const QCircuit&);
    QCircuit& operator=(QCircuit&&) noexcept;
    ~QCircuit();

    // Append a copy; no check is made, except that circuits nest at most 1000 deep
    // (std::invalid_argument beyond). Both return this circuit, so appends chain.
    QCircuit& operator<<(const QGate& gate);
    QCircuit& operator<<(const QCircuit& circuit);

    const std::string& name() const { return m_name; }
    const std::vector<Element>& elements() const { return m_elements; }
    const std::vector<DaggerSegment>& dagger_segments() const { return m_segments; }
    const std::vector<ControlEntry>& control_entries() const { return m_entries; }
    std::uint64_t covered_count() const { return m_covered; }
    // The cache behind qubits(): its size is one more than the largest qubit used.
    const QuantumRegister& used_qubit_register() const;

    // The first control entry's controls, then every qubit the elements touch in order
    // of first appearance.
    std::vector<std::size_t> qubits() const;
    std::vector<std::size_t> control_qubits() const;
    // Whether element i lies in a flagged dagger segment.
    bool is_dagger_at(std::size_t i) const;
    // The controls of element i: the union of the entries that cover it, each once.
    std::vector<std::size_t> controls_at(std::size_t i) const;
    // The gates in execution order with the circuit's controls and daggers folded in;
    // with `two_qubit_only`, only gates on exactly two qubits (controls included). One
    // walk over the elements: each level hands its controls and dagger down to the next,
    // so the work grows with the gates emitted, not with them times the nesting depth.
    // The result, and the failures, are those of applying each level's controls and
    // dagger to a copy of the sub-circuit (set_control, then apply_dagger) and
    // flattening the copy.
    std::vector<QGate> gate_list(bool two_qubit_only = false) const;
    // How many gates gate_list() gives (without `two_qubit_only`), counted without
    // building them.
    std::size_t gate_count() const;

    // Controls the current elements by the given qubits, in order. A qubit among
    // qubits() fails with "You have set an illegal control qubit {}." (the first such
    // qubit), then a qubit given twice with "You have set control qubit {} twice"; a
    // refused call leaves the circuit unchanged.
    void set_control(const std::vector<std::size_t>& controls);
    // Turns the circuit into its adjoint in place. Every element keeps the controls it
    // had: controls that cover only some elements move onto those elements.
    QCircuit& apply_dagger();
    QCircuit dagger() const;
    // Removes elements, segments, entries and the cache; the name stays.
    void clear();

private:
    void _update_used_qubits() const;
    // Appends to `gates` what gate_list(two_qubit_only) gives for a copy of this circuit
    // after set_control(inherited) and, when `dagger`, apply_dagger().
    void _append_gate_list(std::vector<QGate>& gates, const std::vector<std::size_t>& inherited, bool dagger,
                           bool two_qubit_only) const;
    // controls_at(i) of a copy after set_control(inherited): every entry covering i
    // gains the inherited controls, and so does the entry added over all the elements.
    std::vector<std::size_t> _controls_at(std::size_t i, const std::vector<std::size_t>& inherited) const;
    // The refusals of set_control, in its order; refreshes the used-qubit cache.
    void _check_new_controls(const std::vector<std::size_t>& controls) const;
    static std::vector<std::size_t> _element_qubits(const Element& element);
    // Fails unless the segment and entry counts lie within the elements.
    void _check_counts() const;

    // The copy constructor names every field (it makes sure of the stack before it copies
    // the elements): a field added here is added there too.
    std::vector<DaggerSegment> m_segments;
    mutable QuantumRegister m_used;
    std::string m_name;
    std::vector<ControlEntry> m_entries;
    std::vector<Element> m_elements;
    std::uint64_t m_covered = 0;
};

}  // namespace Zezira3
