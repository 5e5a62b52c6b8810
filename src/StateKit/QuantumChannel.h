#pragma once

#include "StateKit/DensityMatrix.h"
#include "StateKit/Matrix.h"
#include "StateKit/ScaledDense.h"
#include "StateKit/State.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Zezira3::StateKit {

// Which representation a channel object is; conversions dispatch on it.
enum class ChannelRepresentation : std::int32_t {
    Kraus = 0,
    Choi = 1,
    SuperOp = 2,
    Chi = 3,
    PTM = 4,
};

// What the five channel representations share. Every representation describes one
// linear map from d_in x d_in to d_out x d_out matrices,
//     rho -> sum_i L_i rho R_i^dagger    (R_i = L_i unless a paired right list is given),
// in one of these forms:
//   Kraus    the operator lists (d_out x d_in each); the matrix part is empty
//   Choi     J = sum_i vec(L_i) vec(R_i)^dagger, (d_in d_out) x (d_in d_out), input index
//            major: J(i d_out + p, j d_out + q) = E(|i><j|)(p, q)
//   SuperOp  S = sum_i conj(R_i) (x) L_i, d_out^2 x d_in^2, acting on column-stacked
//            matrices (element (r, c) at r + rows * c)
//   Chi      the Choi matrix in the Pauli basis (PauliBasis.h)
//   PTM      the superoperator in the Pauli basis
// The matrix part of the object holds the representation matrix.
class QuantumChannel : public CMatrix {
public:
    // The channel applied to a state vector or density matrix. The result carries
    // ceil(log2 d_out) qubits, at least one: a d_out x d_out matrix in the top-left
    // corner of a 2^qubits x 2^qubits density matrix.
    virtual DensityMatrix evolve(const State& state) const = 0;

    std::size_t get_output_dim() const { return m_output_dim; }
    std::size_t get_input_dim() const { return m_input_dim; }
    ChannelRepresentation representation() const { return m_representation; }

    // The Kraus operators and the paired right operators (empty for the matrix forms).
    const std::vector<CMatrix>& left() const { return m_left; }
    const std::vector<CMatrix>& right() const { return m_right; }

    // Same dimensions and representation, and representation matrices (or operator
    // lists, in order) equal within 1e-4. Channels of different representations are
    // never equal; comparing two of equal dimensions writes a warning.
    bool is_equal_with(const QuantumChannel& other) const;
    bool operator==(const QuantumChannel& other) const { return is_equal_with(other); }

    // The channel's Choi matrix and superoperator in the standard basis, whatever the
    // representation. Every conversion, and evolve in the matrix forms, passes through
    // these two. An element is infinite only where it lies beyond the largest double.
    Dense choi_matrix() const;
    Dense superoperator() const;
    // The same times a power of two, finite: exactly the matrices above (exponent 0) where
    // nothing on the way to them overflows, as for every channel of ordinary magnitude;
    // else computed from the operators or the representation matrix scaled by powers of
    // two that bring their largest parts near 1.
    ScaledDense scaled_choi_matrix() const;
    ScaledDense scaled_superoperator() const;

protected:
    explicit QuantumChannel(ChannelRepresentation representation)
        : m_representation(representation) {}
    // The start of a conversion into `representation`: the source's dimensions.
    // Refuses a source whose representation is none of the five, naming
    // `class_name` (the converting class).
    QuantumChannel(ChannelRepresentation representation, const QuantumChannel& source,
                   std::string_view class_name);
    QuantumChannel(const QuantumChannel&) = default;
    QuantumChannel(QuantumChannel&&) = default;
    QuantumChannel& operator=(const QuantumChannel&) = default;
    QuantumChannel& operator=(QuantumChannel&&) = default;
    // Not virtual: a channel is always destroyed as its concrete (final) class.
    ~QuantumChannel() = default;

    // The qubit count of the Pauli forms: floor(log2 d_in), and 1 below d_in = 2.
    std::size_t qubit_count() const;
    // True when the right list pairs with the left list; otherwise it plays no part.
    bool is_pair_form() const { return !m_right.empty() && m_right.size() == m_left.size(); }
    // Takes the value of `matrix` as the representation matrix; a conversion whose result
    // overflows is refused (std::invalid_argument "{class_name}: the channel's values
    // overflow: element (i, j) of its {matrix_name} lies beyond the largest double."), so
    // that no channel holds a value that is not finite.
    void set_representation_matrix(ScaledDense matrix, std::string_view class_name,
                                   std::string_view matrix_name);

    // Throws the class's message unless the state has as many qubits as the input
    // dimension needs.
    void check_input_dimension(const State& state, std::string_view class_name) const;
    // evolve for the matrix forms: the superoperator applied to the column-stacked
    // density matrix of the state.
    DensityMatrix evolve_by_superoperator(const State& state, std::string_view class_name) const;
    // The state's density matrix, dense.
    static Dense density_matrix_of(const State& state);
    // A d_out x d_out result as a density matrix of ceil(log2 d_out) qubits, at least one.
    DensityMatrix output_state(const Dense& rho) const;

    std::vector<CMatrix> m_left;
    std::vector<CMatrix> m_right;
    std::size_t m_output_dim = 0;
    std::size_t m_input_dim = 0;
    ChannelRepresentation m_representation;

private:
    // scaled_choi_matrix of a Kraus channel.
    ScaledDense scaled_choi_matrix_of_operators() const;
};

}  // namespace Zezira3::StateKit
