#pragma once

#include "Core/QuantumCircuit/GateType.h"
#include "Core/QuantumCircuit/QuantumGate/Operation.h"

#include <Eigen/Dense>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Zezira3 {

// A unitary gate: a gate type on target qubits, with control qubits, a dagger flag and
// real parameters (angles in radians, in the order of the type's matrix). ORACLE gates
// also hold their matrix over their targets, bit k of its index on the k-th listed
// target.
//
// No gate lists a target twice: every constructor and setter refuses it (with a
// trace), since the simulator's kernels would write outside the state vector.
class QGate : public Operation {
public:
    // Named after the type in gate_type_name_map (std::out_of_range for an id without
    // a name); no controls, not daggered, no matrix.
    QGate(GateType type, std::vector<std::size_t> targets, std::vector<double> params);
    // The same, with the control list taken as given.
    QGate(GateType type, std::vector<std::size_t> targets, std::vector<std::size_t> controls,
          std::vector<double> params);
    // An ORACLE gate on `qubits` holding a copy of `matrix`, which must be 2^n x 2^n for
    // the n qubits ("Oracle gate arg error." with a trace otherwise).
    QGate(const Eigen::MatrixXcd& matrix, std::vector<std::size_t> qubits);

    GateType gate_type() const { return m_type; }
    // Overwrites the type alone (the name stays), as the transpiler does when it turns
    // a gate with one control into its single-controlled kind.
    void set_gate_type(GateType type) { m_type = type; }
    std::vector<double> parameters() const { return m_params; }
    // True when every parameter and every element of an ORACLE's matrix is a finite
    // number (a NaN or infinite angle makes every amplitude it touches NaN).
    bool has_finite_values() const;

    bool is_dagger() const { return m_dagger; }
    void set_dagger(bool dagger) { m_dagger = dagger; }
    void apply_dagger() { m_dagger = !m_dagger; }
    QGate dagger() const;

    // Replaces the targets (a target given twice is refused).
    void set_target_qubits(std::vector<std::size_t> targets);

    // A copy whose controls are `controls`. Checked in this order: "Gate {} not support
    // control." for a non-gate type (BARRIER, Measure, ECHO, IDLE), then (traced) "You
    // have set same control and target qubit N" for a control that is also a target,
    // then (traced) "You have set control qubit N twice".
    QGate control(std::vector<std::size_t> controls) const;
    // The same replacement in place; a refused call leaves the gate unchanged.
    void set_control(std::vector<std::size_t> controls);
    // A copy controlled by `qubit` alone, after the same checks in the same order; a
    // control that is a target keeps this form's own message, "Control error!!!!".
    QGate control(std::size_t qubit) const;
    // Appends each qubit not yet among the controls, in order.
    void add_controls(const std::vector<std::size_t>& controls);

    // expanded false: matrix_not_expanded(). expanded true: matrix_expanded() widened
    // over the controls, on all the gate's qubits in ascending order, conjugate
    // transposed when the gate is daggered.
    Eigen::MatrixXcd matrix(bool expanded) const;
    // The matrix of the type over the targets in ascending qubit order (bit k on the
    // k-th smallest target); no controls, no dagger.
    Eigen::MatrixXcd matrix_expanded() const;
    // The matrix of the type over the targets in the type's fixed roles (an ORACLE's
    // matrix as stored); no controls, no dagger. This is what the simulator's kernels
    // take. Always 2^k x 2^k for the k targets, except ECHO and IDLE (2 x 2 identity).
    Eigen::MatrixXcd matrix_not_expanded() const;

private:
    bool m_dagger = false;
    GateType m_type;
    std::vector<double> m_params;
    Eigen::MatrixXcd m_matrix;
};

// The checked way to build a gate; every gate factory goes through it.
class QGateImplementation {
public:
    // Refuses a target that is also a control ("You have set same control and target
    // qubit " and the qubit) and a target given twice; every failure, the name lookup
    // included, is traced and rethrown as std::runtime_error with its message.
    QGate implement(GateType type, const std::vector<std::size_t>& targets,
                    const std::vector<std::size_t>& controls,
                    const std::vector<double>& params) const;
};

// The first qubit that `qubits` lists twice, if any.
std::optional<std::size_t> repeated_qubit(const std::vector<std::size_t>& qubits);
// "You have set control qubit N twice": a gate or circuit refuses a control given twice
// when it is set, since every path that runs the gate would then fail or differ.
std::string repeated_control_message(std::size_t qubit);

// The one process-wide instance; it holds no state.
inline constexpr QGateImplementation gate_implementation{};

}  // namespace Zezira3
