#pragma once

#include "Core/QuantumCircuit/GateType.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zezira3 {

// The amplitude store of the CPU state-vector simulator, with the precision as its
// parameter. Only double precision is built: the vectorised kernels work on doubles.
template <typename T>
class QStateCPU;

// The state vector, its optional initial state, and one kernel per gate type and arity.
//
// Index convention: bit q of an amplitude index is the value of qubit q. Every kernel
// walks the base indices (zero bits at the target positions) in one OpenMP loop of one
// thread up to 512 iterations and max_threads() threads above; iterations write
// disjoint amplitudes. Controls are index masks: a controlled kernel changes only the
// amplitudes whose control bits are all 1.
//
// Every dispatcher checks its qubits before it touches an amplitude: each target and
// control below qubit_num(), no target twice or also a control, and a matrix of 4^k
// entries for k targets (std::runtime_error otherwise).
template <>
class QStateCPU<double> {
public:
    using Amplitude = std::complex<double>;
    using Amplitudes = std::vector<Amplitude>;
    using Qubits = std::vector<std::size_t>;

    QStateCPU() = default;

    // --- preparation ---------------------------------------------------------------
    // Stores `state` (2^n amplitudes) as the initial state and copies it into the state
    // vector; an empty `state` makes |0...0> on n qubits instead and forgets that an
    // initial state was stored. With `check`, the norm must be 1 within 1e-10. Every
    // check runs before anything changes: a failed call leaves the store as it was.
    void set_initial_state(std::size_t n, const Amplitudes& state, bool check);
    // Copies the stored initial state into the state vector, or makes |0...0> when
    // there is none.
    void init_state();
    // log2 of the initial state's length; 0 without one.
    std::size_t initial_state_qubits() const;
    bool has_initial_state() const { return m_has_initial_state; }
    std::size_t qubit_num() const { return m_qubit_num; }
    Amplitudes& state() { return m_amplitudes; }
    const Amplitudes& state() const { return m_amplitudes; }

    // --- execution settings --------------------------------------------------------
    // The team size of the parallel loops; 0 (the default) means OpenMP's current
    // maximum. A caller that runs several stores on threads of its own sets 1, so the
    // stores do not each start a full team.
    void set_max_threads(int threads) { m_max_threads = threads < 0 ? 0 : threads; }
    int max_threads() const { return m_max_threads; }
    // When set, the vectorised kernels are never used (for comparing them with the
    // scalar ones).
    void set_generic_path(bool generic) { m_generic_path = generic; }
    bool generic_path() const { return m_generic_path; }

    // --- one and two targets (the gate's own matrix, row-major; dagger applied here).
    // The dispatchers pick the kernel by `type`; a type without a kernel fails with
    // "Error: gate type: " and its id. Kernels that use the dagger flag rewrite the
    // entries they read in `matrix` in place.
    void process_single_gate(std::size_t target, Amplitudes& matrix, bool dagger, GateType type);
    void process_single_controlled_gate(std::size_t target, const Qubits& controls,
                                        Amplitudes& matrix, bool dagger, GateType type);
    // Two targets in the gate's order: for general matrices the first is bit 0 of the
    // matrix index; CNOT, CU, ISWAP and SQISWAP read theirs with the first as bit 1.
    void process_double_gate(std::size_t first, std::size_t second, Amplitudes& matrix,
                             bool dagger, GateType type);
    void process_double_controlled_gate(std::size_t first, std::size_t second,
                                        const Qubits& controls, Amplitudes& matrix, bool dagger,
                                        GateType type);

    // --- any number of targets: `matrix` is 2^k x 2^k row-major with bit j of its index
    // on the j-th smallest target, whatever order `targets` lists them in (build it with
    // GateUnitaryMatrixUtils::matrix_over_sorted_qubits). `targets` is sorted in place.
    // Three to five targets without controls use the AVX2/FMA kernels where the
    // processor has them (dagger applied to `matrix` in place first).
    void process_multi_gate(Qubits& targets, Amplitudes& matrix, bool dagger);
    void process_multi_controlled_gate(Qubits& targets, const Qubits& controls,
                                       Amplitudes& matrix, bool dagger);

    // --- runs of controlled phases -------------------------------------------------
    // A CP or CZ gate as the phase it puts on the amplitudes where both targets and every
    // control are 1 (CP: the matrix's last entry, conjugated when daggered; CZ: a sign).
    struct PhaseGate {
        std::size_t first;
        std::size_t second;
        Qubits controls;
        std::complex<double> phase;
        bool negate;  // CZ: the amplitude changes sign, exactly
    };
    // Applies the gates in order in one pass over the state, each amplitude changed by
    // exactly the operations, in the order, that the gates' own kernels would apply; the
    // result is the same to the last bit. The gates are checked as those kernels check
    // them; on a failure the gates before the first bad one are applied and its error
    // is thrown, as one by one.
    void process_phase_run(const std::vector<PhaseGate>& gates);

    // --- measurement ---------------------------------------------------------------
    // Measures `qubit`, collapses and renormalises the state; true for outcome 1.
    bool measure_qubit(std::size_t qubit);
    // ||K psi||^2 for the operator K on one or two qubits (row-major, bit k of its index
    // on qubits[k]); the store is unchanged.
    double get_expectation_value(Qubits qubits, const Amplitudes& op) const;

private:
    // Threads for a kernel loop of `iterations`.
    int _threads(std::uint64_t iterations) const;
    // Fails unless the targets and controls are distinct qubits of this state and the
    // matrix has 4^k entries (`matrix_entries` < 0 skips the matrix check).
    void _check_qubits(const Qubits& targets, const Qubits& controls,
                       std::ptrdiff_t matrix_entries) const;

    // One target; the controls, when given, become a mask.
    void _X(std::size_t t, const Qubits& controls = {});
    void _Y(std::size_t t, const Qubits& controls = {});
    void _Z(std::size_t t, const Qubits& controls = {});
    void _H(std::size_t t, const Qubits& controls = {});
    void _S(std::size_t t, bool dagger, const Qubits& controls = {});
    void _P(std::size_t t, Amplitudes& matrix, bool dagger, const Qubits& controls = {});
    void _RZ(std::size_t t, Amplitudes& matrix, bool dagger, const Qubits& controls = {});
    void _single_gate(std::size_t t, Amplitudes& matrix, bool dagger, const Qubits& controls = {});

    // Two targets p (first) and q (second).
    void _CNOT(std::size_t p, std::size_t q, const Qubits& controls = {});
    void _CZ(std::size_t p, std::size_t q, const Qubits& controls = {});
    void _CU(std::size_t p, std::size_t q, Amplitudes& matrix, bool dagger, const Qubits& controls = {});
    void _CP(std::size_t p, std::size_t q, Amplitudes& matrix, bool dagger, const Qubits& controls = {});
    void _ISWAP(std::size_t p, std::size_t q, Amplitudes& matrix, bool dagger, const Qubits& controls = {});
    void _SQISWAP(std::size_t p, std::size_t q, Amplitudes& matrix, bool dagger, const Qubits& controls = {});
    void _SWAP(std::size_t p, std::size_t q, const Qubits& controls = {});
    void _double_gate(std::size_t p, std::size_t q, Amplitudes& matrix, bool dagger, const Qubits& controls = {});

    // Three to five targets, scalar; any other count, the general kernel. Targets sorted
    // in place, matrix over the sorted targets.
    void _apply_3q_matrix(Qubits& targets, const Amplitudes& matrix, bool dagger, const Qubits& controls);
    void _apply_4q_matrix(Qubits& targets, const Amplitudes& matrix, bool dagger, const Qubits& controls);
    void _apply_5q_matrix(Qubits& targets, const Amplitudes& matrix, bool dagger, const Qubits& controls);
    void _multi_gate(Qubits& targets, const Amplitudes& matrix, bool dagger);
    void _multi_controlled_gate(Qubits& targets, const Qubits& controls, const Amplitudes& matrix, bool dagger);

    std::size_t m_qubit_num = 0;
    bool m_generic_path = false;
    bool m_has_initial_state = false;
    Amplitudes m_amplitudes;
    Amplitudes m_initial_amplitudes;
    int m_max_threads = 0;
};

// Replaces the square row-major `matrix` by its conjugate transpose when `dagger` is
// set; "Matrix size is not a perfect square." if its length is not a square.
void _adjoint_row_major(std::vector<std::complex<double>>& matrix, bool dagger);

}  // namespace Zezira3
