#pragma once

#include "Core/QuantumCircuit/QCircuit.h"
#include "StateKit/Matrix.h"
#include "StateKit/State.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace Zezira3::StateKit {

// A mixed state of n qubits: a 2^n x 2^n matrix rho (Hermitian, trace 1, no negative
// eigenvalues), element (r, c) indexed by basis states whose bit q is qubit q.
// Elements may be absent (zero).
class DensityMatrix final : public CSquareMatrix, public State {
public:
    using Complex = std::complex<double>;

    // |0><0| of one qubit.
    DensityMatrix();
    // |0...0><0...0| of qbit_total qubits. Refuses (std::invalid_argument) a count whose
    // matrix would exceed the size limit.
    explicit DensityMatrix(std::uint64_t qbit_total);
    // The matrix, padded with zeros to the next power of two of its larger side, then
    // validated (std::runtime_error "The density matrix is invalid"). Refuses
    // (std::invalid_argument) empty input, elements that are not finite and sizes
    // beyond the limit.
    explicit DensityMatrix(const Dense& matrix);
    // The same from rows, which may differ in length; missing elements read as zero.
    // Refuses (std::invalid_argument) no rows, an empty row and the first element in
    // row order that is not a finite number.
    explicit DensityMatrix(const std::vector<std::vector<Complex>>& rows);
    using RowMajorDense = Eigen::Matrix<Complex, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    // The row constructor for rows that all have the same length, given as one array:
    // the same checks, messages and state.
    static DensityMatrix from_full_rows(const Eigen::Ref<const RowMajorDense>& rows);
    // Another state's density matrix (a state vector becomes its projector), not
    // validated; a Unitary is refused ("Failed convert.").
    explicit DensityMatrix(const State& other);
    DensityMatrix(const DensityMatrix&) = default;
    DensityMatrix(DensityMatrix&&) = default;
    DensityMatrix& operator=(const DensityMatrix&) = default;
    DensityMatrix& operator=(DensityMatrix&&) = default;

    // Same qubit list and elements within 1e-4 (the system type is not compared).
    bool operator==(const DensityMatrix& other) const;
    // Every element a finite number, trace 1 within 1e-4, Hermitian
    // (||rho - rho^dagger||_F <= 1e-8 ||rho||_F) and no eigenvalue with real part below
    // -1e-8.
    bool is_valid() const;
    // tr(rho rho).
    Complex purity() const;
    // The pure state rho = |psi><psi| as psi (the eigen-solver's unit eigenvector of
    // eigenvalue 1), or empty when rho is not pure. Throws for a non-Hermitian rho, and
    // "The density matrix is invalid" for one whose squared norm lies beyond the largest
    // double.
    std::vector<Complex> to_statevector() const;

    void repair_dim() override;
    CMatrix get_matrix() const override;
    CMatrix get_density_matrix() const override;
    StateType get_state_type() const override { return StateType::DensityMatrix; }

    // rho := U rho U^dagger, U being the circuit's unitary widened by the identity on
    // the state's qubits above the circuit's. A circuit using a qubit that is not among
    // the state's fails ("circuit's qbits must be in systems's qbits"); on any failure
    // the state is unchanged.
    DensityMatrix& update_by_evolve(const QCircuit& circuit);
    // A copy of this state after update_by_evolve(circuit); this state is unchanged.
    DensityMatrix evolve(const QCircuit& circuit) const;

private:
    struct Unbuilt {};
    // Neither sized nor filled: for the named constructors.
    explicit DensityMatrix(Unbuilt) {}
    // This state's qubit list and system type with another matrix.
    DensityMatrix(const DensityMatrix& state, CMatrix matrix);
    // The matrix after the circuit.
    CMatrix evolved_matrix(const QCircuit& circuit) const;
    // Sizes this as the square of 2^qubits and lists the qubits.
    void set_square_size(std::uint64_t qubits);
    // Throws "The density matrix is invalid" unless is_valid().
    void validate() const;
};

}  // namespace Zezira3::StateKit
