#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Zezira3 {

// What a circuit element is: a gate or a measurement.
enum class OperationKind : std::int32_t { Gate = 0, Measurement = 1 };

// The common base of gates and measurements. Circuits built by the package's core
// module are read in place, so the fields and their order form a binary contract with
// it (and so with QGate and QMeasure, which derive from this).
class Operation {
public:
    Operation() = default;
    Operation(const Operation&) = default;
    Operation(Operation&&) noexcept = default;
    Operation& operator=(const Operation&) = default;
    Operation& operator=(Operation&&) noexcept = default;
    virtual ~Operation() = default;

    const std::string& name() const { return m_name; }
    OperationKind kind() const { return m_kind; }
    std::vector<std::size_t> target_qubits() const { return m_targets; }
    std::vector<std::size_t> control_qubits() const { return m_controls; }
    // The same two lists read in place, for loops over many gates that must not copy.
    const std::vector<std::size_t>& targets() const { return m_targets; }
    const std::vector<std::size_t>& controls() const { return m_controls; }
    // The control qubits followed by the target qubits.
    std::vector<std::size_t> qubits() const;
    std::size_t qubits_num() const { return m_targets.size() + m_controls.size(); }

protected:
    std::string m_name = "unknown";
    OperationKind m_kind = OperationKind::Gate;
    std::vector<std::size_t> m_targets;
    std::vector<std::size_t> m_controls;
    // Filled only by the package's core module; copied along, never read here.
    std::vector<std::uint64_t> m_carried_words;
};

}  // namespace Zezira3
