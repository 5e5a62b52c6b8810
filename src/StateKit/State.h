#pragma once

#include "StateKit/Matrix.h"

#include <bit>
#include <cstdint>
#include <vector>

namespace Zezira3::StateKit {

// Which kind of state a State is; channels and the density-matrix constructor dispatch on it.
enum class StateType : std::int32_t {
    DensityMatrix = 0,
    StateVector = 1,
    Unitary = 2,
};

// What StateVector, DensityMatrix and Unitary share: the state's qubits and the
// qubit-ordering convention, and the operations through which channels work on any
// state without knowing its kind.
class State {
public:
    // How basis labels name qubits. Q2Q1Q0: the highest qubit is written first, so for
    // the label "10" qubit 1 is 1 and qubit 0 is 0; qubit q is bit q of an index.
    enum class SystemType : std::int32_t { Q2Q1Q0 = 1 };

    // The state's qubit indexes from the highest down: n-1, ..., 0.
    const std::vector<std::uint64_t>& qubits() const { return m_qubits; }
    SystemType system_type() const { return m_system_type; }
    // 2^(number of qubits): every constructor keeps the qubit count within the size limit.
    std::uint64_t qubit_dimension() const { return std::uint64_t{1} << m_qubits.size(); }

    // Brings the matrix size into line with the qubit count.
    virtual void repair_dim() = 0;
    // A copy of the state's matrix part.
    virtual CMatrix get_matrix() const = 0;
    // The state's density matrix.
    virtual CMatrix get_density_matrix() const = 0;
    virtual StateType get_state_type() const = 0;

protected:
    State() = default;
    explicit State(SystemType system_type) : m_system_type(system_type) {}
    State(const State&) = default;
    State(State&&) = default;
    State& operator=(const State&) = default;
    State& operator=(State&&) = default;
    // Not virtual: a state is always destroyed as its concrete (final) class.
    ~State() = default;

    // Lists the qubits n-1, ..., 0.
    void set_qubit_total(std::uint64_t qubit_total);

private:
    std::vector<std::uint64_t> m_qubits;
    SystemType m_system_type = SystemType::Q2Q1Q0;
};

// The qubits needed to index `length` elements, ceil(log2 length): 0 for one element.
// The length must be at least 1.
inline std::uint64_t qubits_to_index(std::uint64_t length) {
    return static_cast<std::uint64_t>(std::bit_width(length - 1));
}

}  // namespace Zezira3::StateKit
