/*
 * Builds quantum gates, checks their qubit lists and produces their matrices. Setters check the
 * incoming list before storing it, so a refused call leaves the gate unchanged, and the const
 * variants work on a copy. The plain matrix is the type's fixed table or an oracle's stored
 * matrix. The expanded one is laid over the gate's controls and targets, and only it honours the
 * dagger flag.
 */
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrixUtils.h"
#include "Utils/ErrorTrace.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace Zezira3 {

// Returns the first qubit equal to an earlier one, judged at the later position: {7, 6, 7} gives
// 7. Fewer than two entries give nullopt.
std::optional<std::size_t> repeated_qubit(const std::vector<std::size_t>& qubits) {
    for (std::size_t i = 0; i < qubits.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (qubits[i] == qubits[j]) return qubits[i];
        }
    }
    return std::nullopt;
}

std::string repeated_control_message(std::size_t qubit) {
    return "You have set control qubit " + std::to_string(qubit) + " twice";
}

namespace {

// Throws without a trace line, and callers run it before any qubit check.
void require_controllable(GateType type) {
    if (is_non_gate(type)) {
        throw std::runtime_error(fmt::format("Gate {} not support control.", gate_type_name(type)));
    }
}

std::string same_control_and_target_message(std::size_t qubit) {
    return "You have set same control and target qubit " + std::to_string(qubit);
}

std::string repeated_target_message(std::size_t qubit) {
    return "You have set target qubit " + std::to_string(qubit) + " twice";
}

// The default source_location is filled in at the call site, so the trace names the calling
// constructor or setter, not this helper.
void check_distinct_targets(const std::vector<std::size_t>& targets, std::string_view function,
                            std::source_location where = std::source_location::current()) {
    if (const auto qubit = repeated_qubit(targets)) {
        throw_traced(function, repeated_target_message(*qubit), where);
    }
}

}  // namespace

QGate::QGate(GateType type, std::vector<std::size_t> targets, std::vector<double> params)
    : m_type(type), m_params(std::move(params)) {
    m_name = gate_type_name(type);
    check_distinct_targets(targets, "Zezira3::QGate::QGate");
    m_targets = std::move(targets);
}

QGate::QGate(GateType type, std::vector<std::size_t> targets, std::vector<std::size_t> controls,
             std::vector<double> params)
    : QGate(type, std::move(targets), std::move(params)) {
    // Controls are stored as given, without the checks that set_control makes.
    m_controls = std::move(controls);
}

QGate::QGate(const Eigen::MatrixXcd& matrix, std::vector<std::size_t> qubits)
    : m_type(GateType::ORACLE) {
    m_name = gate_type_name(GateType::ORACLE);
    // Exactly 2^n x 2^n: anything looser lets the kernels read the wrong entries.
    if (matrix.rows() != matrix.cols() ||
        !GateUnitaryMatrixUtils::is_matrix_on_qubits(matrix, qubits.size())) {
        throw_traced("Zezira3::QGate::QGate", "Oracle gate arg error.");
    }
    // The shape is checked first. An accepted matrix is 2^n x 2^n for n qubits, or 1 x 1 for none.
    check_distinct_targets(qubits, "Zezira3::QGate::QGate");
    m_targets = std::move(qubits);
    m_matrix = matrix;
}

// Only the copy takes the flag change; the original keeps its flag.
QGate QGate::dagger() const {
    QGate copy = *this;
    copy.apply_dagger();
    return copy;
}

void QGate::set_target_qubits(std::vector<std::size_t> targets) {
    // A refused list leaves the old targets in place.
    check_distinct_targets(targets, "Zezira3::QGate::set_target_qubits");
    m_targets = std::move(targets);
}

bool QGate::has_finite_values() const {
    return std::all_of(m_params.begin(), m_params.end(), [](double x) { return std::isfinite(x); }) &&
           m_matrix.allFinite();
}

QGate QGate::control(std::vector<std::size_t> controls) const {
    QGate copy = *this;
    copy.set_control(std::move(controls));
    return copy;
}

// Checks the type, then target overlap, then repeats, so targets {3} with controls {3, 3} report
// the overlap. A passing list replaces the old controls.
void QGate::set_control(std::vector<std::size_t> controls) {
    require_controllable(m_type);
    // Refused here rather than when the gate runs: no path can realise such a gate.
    for (const std::size_t qubit : m_targets) {
        if (std::find(controls.begin(), controls.end(), qubit) != controls.end()) {
            throw_traced("Zezira3::QGate::set_control", same_control_and_target_message(qubit));
        }
    }
    // A repeated control runs on the gate-by-gate path but not on the fused one, so a
    // circuit's result would depend on its length.
    if (const auto qubit = repeated_qubit(controls)) {
        throw_traced("Zezira3::QGate::set_control", repeated_control_message(*qubit));
    }
    m_controls = std::move(controls);
}

QGate QGate::control(std::size_t qubit) const {
    // The list form's checks in its order; one qubit cannot repeat.
    require_controllable(m_type);
    // Any target, not only the first: a gate controlled by its own target cannot run.
    if (std::find(m_targets.begin(), m_targets.end(), qubit) != m_targets.end()) {
        // Throws a fixed message with no trace line, unlike the list form.
        throw std::runtime_error("Control error!!!!");
    }
    QGate copy = *this;
    // Replaces any existing controls, so {0, 2} becomes {5}.
    copy.m_controls = {qubit};
    return copy;
}

// Merges in order and skips qubits already present, so {4} plus {1, 1, 4} gives {4, 1}. It makes
// neither the type check nor the target check.
void QGate::add_controls(const std::vector<std::size_t>& controls) {
    for (const std::size_t qubit : controls) {
        if (std::find(m_controls.begin(), m_controls.end(), qubit) == m_controls.end()) {
            m_controls.push_back(qubit);
        }
    }
}

// The expanded matrix runs over the sorted qubits with the lowest as bit 0, as the tests show.
// Only this form takes the adjoint for a dagger.
Eigen::MatrixXcd QGate::matrix(bool expanded) const {
    if (!expanded) return matrix_not_expanded();
    Eigen::MatrixXcd widened = GateUnitaryMatrixUtils::get_multi_controlled_unitary(
        matrix_expanded(), m_controls, m_targets);
    if (m_dagger) widened.adjointInPlace();
    return widened;
}

Eigen::MatrixXcd QGate::matrix_expanded() const {
    // ECHO and IDLE give a 2 x 2 identity whatever their targets.
    if (m_type == GateType::ECHO || m_type == GateType::IDLE) return _identity_matrix2();
    if (!has_type_matrix(m_type) && m_type != GateType::ORACLE) {
        throw_traced("Zezira3::QGate::matrix_expanded", "QGate::matrix() error gate identifier.");
    }
    return get_unitary_matrix_order(*this, m_params);
}

Eigen::MatrixXcd QGate::matrix_not_expanded() const {
    if (m_type == GateType::ECHO || m_type == GateType::IDLE) return _identity_matrix2();
    // Returned as stored; the constructor already fixed its shape.
    if (m_type == GateType::ORACLE) return m_matrix;
    if (!has_type_matrix(m_type)) {
        throw_traced("Zezira3::QGate::matrix_not_expanded",
                     "QGate::matrix() error gate identifier : " +
                         std::to_string(gate_type_id(m_type)));
    }
    Eigen::MatrixXcd matrix = get_unitary_matrix(m_type, m_params);
    // Refuses a table whose size does not fit the target count, e.g. H's 2 x 2 table on two
    // targets.
    GateUnitaryMatrixUtils::check_matrix_fits_targets(*this, matrix,
                                                      "Zezira3::QGate::matrix_not_expanded");
    return matrix;
}

QGate QGateImplementation::implement(GateType type, const std::vector<std::size_t>& targets,
                                     const std::vector<std::size_t>& controls,
                                     const std::vector<double>& params) const {
    // These checks run here before the constructor, whose own repeated-target check would trace
    // under its own name. Any std::exception, such as the out_of_range from an unknown type, is
    // traced again under implement's name.
    try {
        for (const std::size_t qubit : targets) {
            if (std::find(controls.begin(), controls.end(), qubit) != controls.end()) {
                throw std::runtime_error(same_control_and_target_message(qubit));
            }
        }
        if (const auto qubit = repeated_qubit(targets)) {
            throw std::runtime_error(repeated_target_message(*qubit));
        }
        return QGate(type, targets, controls, params);
    } catch (const std::exception& e) {
        throw_traced("Zezira3::QGateImplementation::implement", e.what());
    }
}

}  // namespace Zezira3
