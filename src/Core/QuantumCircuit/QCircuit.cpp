#include "Core/QuantumCircuit/QCircuit.h"

#include "Utils/CallStack.h"
#include "Utils/ErrorTrace.h"
#include "Utils/SizeLimit.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace Zezira3 {
namespace {

// Appends each of `more` not yet in `set`.
void add_unique(std::vector<std::size_t>& set, const std::vector<std::size_t>& more) {
    for (const std::size_t qubit : more) {
        if (std::find(set.begin(), set.end(), qubit) == set.end()) set.push_back(qubit);
    }
}

// Gives an element extra controls: a gate adds those it lacks, a sub-circuit takes them
// as a control of all its current elements (and refuses one it already uses).
void add_controls(QCircuit::Element& element, const std::vector<std::size_t>& controls) {
    if (controls.empty()) return;
    if (auto* gate = std::get_if<QGate>(&element)) {
        gate->add_controls(controls);
    } else {
        std::get<QCircuit>(element).set_control(controls);
    }
}

// Sub-circuits nest at most this deep. Copying, flattening and simulating a circuit
// recurse once per level, so the nesting must fit the stack of any thread that walks it.
// Where a thread has less stack left, the walk raises instead: every walk makes sure of
// the stack a level needs before it descends into a sub-circuit (require_stack).
constexpr std::size_t kMaxNesting = 1000;

// The levels of `circuit`: 1 for one holding gates alone. Recursion within the bound,
// which every circuit keeps.
std::size_t nesting_depth(const QCircuit& circuit) {
    std::size_t deepest = 0;
    for (const QCircuit::Element& element : circuit.elements()) {
        if (const auto* sub = std::get_if<QCircuit>(&element)) {
            require_stack();
            deepest = std::max(deepest, nesting_depth(*sub));
        }
    }
    return deepest + 1;
}

// A copy descends into the sub-circuits among the elements.
const std::vector<DaggerSegment>& segments_to_copy(const QCircuit& circuit) {
    const auto& elements = circuit.elements();
    if (std::any_of(elements.begin(), elements.end(),
                    [](const QCircuit::Element& element) { return std::holds_alternative<QCircuit>(element); })) {
        require_stack();
    }
    return circuit.dagger_segments();
}

}  // namespace

QCircuit::QCircuit() : m_used(0, "", {}), m_name(make_unique_name("QCircuit")) {}

QCircuit::QCircuit(std::size_t qubit_count) : QCircuit() {
    checked_dimension(qubit_count, "QCircuit");
    // Room for 100 gates per qubit, so that appending rarely reallocates.
    m_elements.reserve(100 * qubit_count);
    m_used = QuantumRegister(static_cast<std::int32_t>(qubit_count), "", {});
}

QCircuit::QCircuit(const QCircuit& other)
    : m_segments(segments_to_copy(other)),
      m_used(other.m_used),
      m_name(other.m_name),
      m_entries(other.m_entries),
      m_elements(other.m_elements),
      m_covered(other.m_covered) {}
QCircuit::QCircuit(QCircuit&&) noexcept = default;
// Through the copy constructor, whose walk makes sure of the stack (an assignment element
// by element would descend unchecked).
QCircuit& QCircuit::operator=(const QCircuit& other) {
    if (this != &other) *this = QCircuit(other);
    return *this;
}
QCircuit& QCircuit::operator=(QCircuit&&) noexcept = default;
QCircuit::~QCircuit() = default;

QCircuit& QCircuit::operator<<(const QGate& gate) {
    m_elements.emplace_back(std::in_place_type<QGate>, gate);
    m_used.cache_valid = false;
    return *this;
}

QCircuit& QCircuit::operator<<(const QCircuit& circuit) {
    if (nesting_depth(circuit) >= kMaxNesting) {
        throw std::invalid_argument(fmt::format(
            "QCircuit: circuits nest at most {} deep; appending {} would nest them deeper.",
            kMaxNesting, circuit.name()));
    }
    // Copied first: the circuit may be this one.
    Element copy(std::in_place_type<QCircuit>, circuit);
    m_elements.push_back(std::move(copy));
    m_used.cache_valid = false;
    return *this;
}

const QuantumRegister& QCircuit::used_qubit_register() const {
    _update_used_qubits();
    return m_used;
}

std::vector<std::size_t> QCircuit::qubits() const {
    _update_used_qubits();
    std::vector<std::size_t> all = control_qubits();
    all.insert(all.end(), m_used.qubits.begin(), m_used.qubits.end());
    return all;
}

std::vector<std::size_t> QCircuit::control_qubits() const {
    return m_entries.empty() ? std::vector<std::size_t>{} : m_entries.front().controls;
}

bool QCircuit::is_dagger_at(std::size_t i) const {
    std::uint64_t start = 0;
    for (const DaggerSegment& segment : m_segments) {
        if (i < start + segment.count) return segment.dagger;
        start += segment.count;
    }
    return false;
}

std::vector<std::size_t> QCircuit::controls_at(std::size_t i) const { return _controls_at(i, {}); }

std::vector<std::size_t> QCircuit::_controls_at(std::size_t i, const std::vector<std::size_t>& inherited) const {
    std::vector<std::size_t> controls;
    for (const ControlEntry& entry : m_entries) {
        if (i < entry.count) {
            add_unique(controls, entry.controls);
            add_unique(controls, inherited);
        }
    }
    add_unique(controls, inherited);
    return controls;
}

std::vector<QGate> QCircuit::gate_list(bool two_qubit_only) const {
    std::vector<QGate> gates;
    if (!two_qubit_only) gates.reserve(gate_count());
    _append_gate_list(gates, {}, false, two_qubit_only);
    return gates;
}

std::size_t QCircuit::gate_count() const {
    std::size_t count = 0;
    for (const Element& element : m_elements) {
        const auto* sub = std::get_if<QCircuit>(&element);
        if (sub == nullptr) {
            ++count;
        } else {
            require_stack();
            count += sub->gate_count();
        }
    }
    return count;
}

// The copy this stands for would hold the inherited controls in every entry. Taking its
// dagger would reverse the elements, flip their flags and move the controls of partial
// entries onto the elements they cover; an element's controls stay the same list in the
// same order, since each entry's list ends with those of every later entry (set_control
// appends to all of them). So each element gets the controls it would have had
// undaggered, in reverse order and with its flag flipped.
void QCircuit::_append_gate_list(std::vector<QGate>& gates, const std::vector<std::size_t>& inherited, bool dagger,
                                 bool two_qubit_only) const {
    if (!inherited.empty()) _check_new_controls(inherited);
    _check_counts();
    const std::size_t count = m_elements.size();
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = dagger ? count - 1 - k : k;
        const std::vector<std::size_t> controls = _controls_at(i, inherited);
        const bool daggered = dagger != is_dagger_at(i);
        if (const auto* sub = std::get_if<QCircuit>(&m_elements[i])) {
            require_stack();
            sub->_append_gate_list(gates, controls, daggered, two_qubit_only);
            continue;
        }
        const QGate& gate = std::get<QGate>(m_elements[i]);
        QGate& added = gates.emplace_back(gate);
        added.add_controls(controls);
        if (daggered) added.apply_dagger();
        if (two_qubit_only && added.qubits_num() != 2) gates.pop_back();
    }
}

void QCircuit::set_control(const std::vector<std::size_t>& controls) {
    // Every control is checked before any is set: a call that fails changes nothing.
    _check_new_controls(controls);
    if (controls.empty()) return;
    if (m_entries.empty() || m_entries.back().count != m_elements.size()) {
        m_entries.push_back({m_elements.size(), {}});
    }
    for (ControlEntry& entry : m_entries) {
        entry.controls.insert(entry.controls.end(), controls.begin(), controls.end());
    }
}

void QCircuit::_check_new_controls(const std::vector<std::size_t>& controls) const {
    const std::vector<std::size_t> used = qubits();
    for (const std::size_t control : controls) {
        if (std::find(used.begin(), used.end(), control) != used.end()) {
            throw std::runtime_error(fmt::format("You have set an illegal control qubit {}.", control));
        }
    }
    if (const auto control = repeated_qubit(controls)) {
        throw std::runtime_error(repeated_control_message(*control));
    }
}

QCircuit& QCircuit::apply_dagger() {
    _check_counts();
    const std::size_t count = m_elements.size();

    // Entries are prefixes of the stored order, which the reversal turns into suffixes.
    // An entry covering every element (or none) stays; the controls of the others move
    // onto the elements they cover. Worked on a copy, so a sub-circuit refusing a
    // control leaves this circuit unchanged.
    const auto stays = [&](const ControlEntry& entry) { return entry.count == 0 || entry.count == count; };
    if (!std::all_of(m_entries.begin(), m_entries.end(), stays)) {
        std::vector<ControlEntry> kept;
        std::copy_if(m_entries.begin(), m_entries.end(), std::back_inserter(kept), stays);
        const std::vector<std::size_t> everywhere =
            m_entries.back().count == count ? m_entries.back().controls : std::vector<std::size_t>{};
        std::vector<Element> elements = m_elements;
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<std::size_t> moved = controls_at(i);
            std::erase_if(moved, [&](std::size_t q) {
                return std::find(everywhere.begin(), everywhere.end(), q) != everywhere.end();
            });
            add_controls(elements[i], moved);
        }
        m_elements = std::move(elements);
        m_entries = std::move(kept);
        // The moved controls are now qubits of the elements.
        m_used.cache_valid = false;
    }

    for (DaggerSegment& segment : m_segments) segment.dagger = !segment.dagger;
    std::reverse(m_elements.begin(), m_elements.end());
    if (count != m_covered) m_segments.push_back({count - m_covered, true});
    std::reverse(m_segments.begin(), m_segments.end());
    m_covered = count;
    return *this;
}

QCircuit QCircuit::dagger() const {
    QCircuit copy = *this;
    copy.apply_dagger();
    return copy;
}

void QCircuit::clear() {
    m_elements.clear();
    m_entries.clear();
    m_segments.clear();
    m_used.qubits.clear();
    m_used.size = 0;
    m_used.cache_valid = false;
    m_used.scanned = 0;
    m_covered = 0;
}

void QCircuit::_update_used_qubits() const {
    if (m_used.cache_valid) return;
    for (const Element& element : m_elements) {
        for (const std::size_t qubit : _element_qubits(element)) m_used.add_qubit(qubit);
    }
    m_used.cache_valid = true;
}

std::vector<std::size_t> QCircuit::_element_qubits(const Element& element) {
    if (const auto* gate = std::get_if<QGate>(&element)) return gate->qubits();
    require_stack();
    return std::get<QCircuit>(element).qubits();
}

void QCircuit::_check_counts() const {
    const std::uint64_t segments = std::accumulate(
        m_segments.begin(), m_segments.end(), std::uint64_t{0},
        [](std::uint64_t sum, const DaggerSegment& segment) { return sum + segment.count; });
    const bool entries_fit = std::all_of(m_entries.begin(), m_entries.end(), [&](const ControlEntry& entry) {
        return entry.count <= m_elements.size();
    });
    if (segments != m_covered || m_covered > m_elements.size() || !entries_fit) {
        throw_traced("Zezira3::QCircuit::_check_counts",
                     fmt::format("QCircuit {} counts more elements than the {} it holds.", m_name,
                                 m_elements.size()));
    }
}

}  // namespace Zezira3
