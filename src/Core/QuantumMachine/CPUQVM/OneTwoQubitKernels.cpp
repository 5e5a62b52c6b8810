// Kernels for gates on one or two target qubits. Gates with a known matrix shape touch
// only the amplitudes that change and read only the entries they need; every other
// gate goes through the general 2x2 or 4x4 kernel.
#include "Core/QuantumMachine/CPUQVM/AmplitudeIndices.h"
#include "Core/QuantumMachine/CPUQVM/ComplexArithmetic.h"
#include "Core/QuantumMachine/CPUQVM/QStateCPU.h"
#include "Utils/ParallelLoop.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <utility>

namespace Zezira3 {
namespace {

using Kernels::Complex;
using Kernels::dot;
using Kernels::mul;
using Kernels::pack_amplitude;
using Kernels::pack_entry;
using Kernels::PackedAmplitude;
using Kernels::PackedEntry;

[[noreturn]] void unknown_gate_type(GateType type) {
    // The message carries the numeric id from gate_type_id, not a name.
    throw std::runtime_error("Error: gate type: " + std::to_string(gate_type_id(type)));
}

// update(a0, a1) on every pair (b, b + 2^t) whose control bits are all set, with the
// loop's threads drawn from `team` (Kernels::loop_threads).
template <typename Update>
void for_each_pair(std::vector<Complex>& state, std::size_t n, std::size_t t,
                   const std::vector<std::size_t>& controls, int team, Update update) {
    Complex* a = state.data();
    const std::uint64_t step = std::uint64_t{1} << t;
    const std::uint64_t mask = Kernels::control_mask(controls);
    // Half the amplitudes start a pair: with n = 3 and t = 1 there are 4 pairs, (0,2), (1,3),
    // (4,6) and (5,7).
    const std::uint64_t pairs = std::uint64_t{1} << (n - 1);
    // The update functor is copied into the loop body by value, so any matrix entries it holds are
    // read from its own copy.
    Kernels::parallel_for(pairs, Kernels::loop_threads(pairs, team), [=](std::uint64_t i) {
        const std::uint64_t b = Kernels::insert_zero_bit(i, static_cast<unsigned>(t));
        if ((b & mask) != mask) return;
        // a[b] has the target bit clear and a[b + step] has it set, so update always sees the |0>
        // member first.
        update(a[b], a[b + step]);
    });
}

// update(v0, v1, v2, v3) on every quadruple whose control bits are all set, with v_k at
// b + k_p 2^p + k_q 2^q for k = k_p + 2 k_q (p the first target, q the second).
template <typename Update>
void for_each_quad(std::vector<Complex>& state, std::size_t n, std::size_t p, std::size_t q,
                   const std::vector<std::size_t>& controls, int team, Update update) {
    Complex* a = state.data();
    const std::uint64_t sp = std::uint64_t{1} << p, sq = std::uint64_t{1} << q;
    // lo and hi order the positions for the bit insertion, while sp and sq keep the caller's
    // order, so v1 is the member with the first target set: with p = 2 and q = 0, v1 is at b + 4
    // and v2 at b + 1.
    const auto lo = static_cast<unsigned>(std::min(p, q)), hi = static_cast<unsigned>(std::max(p, q));
    const std::uint64_t mask = Kernels::control_mask(controls);
    // A quarter of the amplitudes start a quadruple: n = 4 gives 4 quadruples of 4 members.
    const std::uint64_t quads = std::uint64_t{1} << (n - 2);
    Kernels::parallel_for(quads, Kernels::loop_threads(quads, team), [=](std::uint64_t i) {
        const std::uint64_t b = Kernels::insert_two_zero_bits(i, lo, hi);
        if ((b & mask) != mask) return;
        update(a[b], a[b + sp], a[b + sq], a[b + sp + sq]);
    });
}

void conjugate(Complex& z) { z = std::conj(z); }

// (x, y) <- (u0 x + u1 y, u2 x + u3 y).
inline void apply_2x2(const PackedEntry* u, Complex& x, Complex& y) {
    // Both inputs are packed before either output is written, so y is computed from the old x; u
    // is row-major, u0 and u1 forming the first row.
    const PackedAmplitude v[2] = {pack_amplitude(x), pack_amplitude(y)};
    x = dot(u, v, 2);
    y = dot(u + 2, v, 2);
}

std::array<PackedEntry, 4> packed_2x2(const Complex& u0, const Complex& u1, const Complex& u2,
                                      const Complex& u3) {
    return {pack_entry(u0), pack_entry(u1), pack_entry(u2), pack_entry(u3)};
}

}  // namespace

// --- dispatchers -------------------------------------------------------------------

void QStateCPU<double>::process_single_gate(std::size_t target, Amplitudes& matrix, bool dagger,
                                            GateType type) {
    // An uncontrolled gate is the controlled one with an empty control list.
    process_single_controlled_gate(target, {}, matrix, dagger, type);
}

void QStateCPU<double>::process_single_controlled_gate(std::size_t target, const Qubits& controls,
                                                       Amplitudes& matrix, bool dagger,
                                                       GateType type) {
    // The type is validated before the qubits: I, BARRIER and ECHO return without checking or
    // touching anything, and any type not listed throws.
    switch (type) {
    case GateType::I: case GateType::BARRIER: case GateType::ECHO:
        return;
    case GateType::X: case GateType::Y: case GateType::Z: case GateType::H: case GateType::S:
    case GateType::T: case GateType::P: case GateType::U1: case GateType::Z1: case GateType::RZ:
    case GateType::P0: case GateType::P1: case GateType::X1: case GateType::Y1: case GateType::RX:
    case GateType::RY: case GateType::RPHI: case GateType::U2: case GateType::U3: case GateType::U4:
    case GateType::ORACLE:
        break;
    default:
        unknown_gate_type(type);
    }
    _check_qubits({target}, controls, static_cast<std::ptrdiff_t>(matrix.size()));
    // X, Y, Z and H ignore dagger since each equals its own adjoint; S, P and RZ handle it
    // themselves; every other listed type (P0, P1, X1, Y1, RX, RY, RPHI, U2, U3, U4, ORACLE) uses
    // the general 2x2 kernel.
    switch (type) {
    case GateType::X: return _X(target, controls);
    case GateType::Y: return _Y(target, controls);
    case GateType::Z: return _Z(target, controls);
    case GateType::H: return _H(target, controls);
    case GateType::S: return _S(target, dagger, controls);
    case GateType::T: case GateType::P: case GateType::U1:
        return _P(target, matrix, dagger, controls);
    case GateType::Z1: case GateType::RZ:
        return _RZ(target, matrix, dagger, controls);
    default:
        return _single_gate(target, matrix, dagger, controls);
    }
}

void QStateCPU<double>::process_double_gate(std::size_t first, std::size_t second,
                                            Amplitudes& matrix, bool dagger, GateType type) {
    process_double_controlled_gate(first, second, {}, matrix, dagger, type);
}

void QStateCPU<double>::process_double_controlled_gate(std::size_t first, std::size_t second,
                                                       const Qubits& controls, Amplitudes& matrix,
                                                       bool dagger, GateType type) {
    const std::int32_t id = gate_type_id(type);
    // Validity is a range check on ids from P00 to ORACLE, so it relies on the order of
    // gate_type_id values; types in the range without a special kernel use the general 4x4 kernel.
    if (id < gate_type_id(GateType::P00) || id > gate_type_id(GateType::ORACLE)) unknown_gate_type(type);
    _check_qubits({first, second}, controls, static_cast<std::ptrdiff_t>(matrix.size()));
    switch (type) {
    case GateType::CNOT: return _CNOT(first, second, controls);
    case GateType::CZ: return _CZ(first, second, controls);
    case GateType::CU: return _CU(first, second, matrix, dagger, controls);
    case GateType::CP: return _CP(first, second, matrix, dagger, controls);
    case GateType::ISWAP: return _ISWAP(first, second, matrix, dagger, controls);
    case GateType::SQISWAP: return _SQISWAP(first, second, matrix, dagger, controls);
    case GateType::SWAP: return _SWAP(first, second, controls);
    default: return _double_gate(first, second, matrix, dagger, controls);
    }
}

// --- one target --------------------------------------------------------------------

void QStateCPU<double>::_X(std::size_t t, const Qubits& controls) {
    // Swapping the two members of each pair is the X matrix without any multiplication.
    for_each_pair(m_amplitudes, m_qubit_num, t, controls, m_max_threads,
                  [](Complex& a0, Complex& a1) { std::swap(a0, a1); });
}

void QStateCPU<double>::_Y(std::size_t t, const Qubits& controls) {
    for_each_pair(m_amplitudes, m_qubit_num, t, controls, m_max_threads,
                  [](Complex& a0, Complex& a1) {
                      // a0 is saved because it is overwritten first: new a0 = -i a1 and new a1 = i
                      // a0, the two off-diagonal entries of Y.
                      const Complex old0 = a0;
                      a0 = Kernels::times_minus_i(a1);
                      a1 = Kernels::times_i(old0);
                  });
}

void QStateCPU<double>::_Z(std::size_t t, const Qubits& controls) {
    for_each_pair(m_amplitudes, m_qubit_num, t, controls, m_max_threads,
                  [](Complex&, Complex& a1) { a1 = -a1; });
}

void QStateCPU<double>::_H(std::size_t t, const Qubits& controls) {
    // The double nearest sqrt(1/2).
    constexpr double s = 0.7071067811865476;
    for_each_pair(m_amplitudes, m_qubit_num, t, controls, m_max_threads,
                  [](Complex& a0, Complex& a1) {
                      // Sum and difference are both formed before either amplitude is written;
                      // scaling real and imaginary parts by s avoids a complex multiplication.
                      const Complex sum = a0 + a1, difference = a0 - a1;
                      a0 = {sum.real() * s, sum.imag() * s};
                      a1 = {difference.real() * s, difference.imag() * s};
                  });
}

void QStateCPU<double>::_S(std::size_t t, bool dagger, const Qubits& controls) {
    // The adjoint of S multiplies by -i instead of i; only the |1> member changes.
    if (dagger) {
        for_each_pair(m_amplitudes, m_qubit_num, t, controls, m_max_threads,
                      [](Complex&, Complex& a1) { a1 = Kernels::times_minus_i(a1); });
    } else {
        for_each_pair(m_amplitudes, m_qubit_num, t, controls, m_max_threads,
                      [](Complex&, Complex& a1) { a1 = Kernels::times_i(a1); });
    }
}

void QStateCPU<double>::_P(std::size_t t, Amplitudes& matrix, bool dagger, const Qubits& controls) {
    // Only matrix[3] is read, and under dagger it is conjugated in the caller's matrix itself; the
    // |0> member is never touched.
    if (dagger) conjugate(matrix[3]);
    const PackedEntry m3 = pack_entry(matrix[3]);
    for_each_pair(m_amplitudes, m_qubit_num, t, controls, m_max_threads,
                  [=](Complex&, Complex& a1) { a1 = mul(m3, a1); });
}

void QStateCPU<double>::_RZ(std::size_t t, Amplitudes& matrix, bool dagger, const Qubits& controls) {
    if (dagger) {
        // Only the two diagonal entries are read and, under dagger, conjugated in place in the
        // caller's matrix.
        conjugate(matrix[0]);
        conjugate(matrix[3]);
    }
    const PackedEntry m0 = pack_entry(matrix[0]), m3 = pack_entry(matrix[3]);
    for_each_pair(m_amplitudes, m_qubit_num, t, controls, m_max_threads,
                  [=](Complex& a0, Complex& a1) {
                      a0 = mul(m0, a0);
                      a1 = mul(m3, a1);
                  });
}

void QStateCPU<double>::_single_gate(std::size_t t, Amplitudes& matrix, bool dagger,
                                     const Qubits& controls) {
    // The caller's matrix is adjointed in place, then the four entries are packed once for all
    // pairs.
    _adjoint_row_major(matrix, dagger);
    const auto u = packed_2x2(matrix[0], matrix[1], matrix[2], matrix[3]);
    for_each_pair(m_amplitudes, m_qubit_num, t, controls, m_max_threads,
                  [u](Complex& a0, Complex& a1) { apply_2x2(u.data(), a0, a1); });
}

// --- two targets -------------------------------------------------------------------

void QStateCPU<double>::_CNOT(std::size_t p, std::size_t q, const Qubits& controls) {
    // v1 and v3 are the members with the first target set, so swapping them flips the second
    // target exactly there: p acts as the control, q as the flipped qubit.
    for_each_quad(m_amplitudes, m_qubit_num, p, q, controls, m_max_threads,
                  [](Complex&, Complex& v1, Complex&, Complex& v3) { std::swap(v1, v3); });
}

void QStateCPU<double>::_CZ(std::size_t p, std::size_t q, const Qubits& controls) {
    // Only v3, with both targets set, changes sign.
    for_each_quad(m_amplitudes, m_qubit_num, p, q, controls, m_max_threads,
                  [](Complex&, Complex&, Complex&, Complex& v3) { v3 = -v3; });
}

// CU, ISWAP and SQISWAP read their matrices with the first target as bit 1 of the index.
void QStateCPU<double>::_CU(std::size_t p, std::size_t q, Amplitudes& m, bool dagger,
                            const Qubits& controls) {
    // Adjoint of the lower-right 2x2 block (rows and columns 2 and 3): diagonal entries 10 and 15
    // conjugated, off-diagonal 11 and 14 swapped and conjugated, all in the caller's matrix.
    if (dagger) {
        conjugate(m[10]);
        conjugate(m[15]);
        std::swap(m[11], m[14]);
        conjugate(m[11]);
        conjugate(m[14]);
    }
    // With the first target as bit 1, matrix indices 2 and 3 are v1 and v3, so the block acts on
    // the pair where p is set.
    const auto u = packed_2x2(m[10], m[11], m[14], m[15]);
    for_each_quad(m_amplitudes, m_qubit_num, p, q, controls, m_max_threads,
                  [u](Complex&, Complex& v1, Complex&, Complex& v3) { apply_2x2(u.data(), v1, v3); });
}

void QStateCPU<double>::_CP(std::size_t p, std::size_t q, Amplitudes& m, bool dagger,
                            const Qubits& controls) {
    // Only entry 15 is read, but the size is checked before indexing it.
    if (m.size() < 16) throw std::runtime_error("_CP requires a 4x4 matrix (16 elements)");
    if (dagger) conjugate(m[15]);
    // The phase multiplies only v3, the member with both targets set.
    const PackedEntry phase = pack_entry(m[15]);
    for_each_quad(m_amplitudes, m_qubit_num, p, q, controls, m_max_threads,
                  [=](Complex&, Complex&, Complex&, Complex& v3) { v3 = mul(phase, v3); });
}

void QStateCPU<double>::_ISWAP(std::size_t p, std::size_t q, Amplitudes& m, bool dagger,
                               const Qubits& controls) {
    if (dagger) {
        conjugate(m[6]);
        conjugate(m[9]);
    }
    // x is v1 (matrix index 2) and z is v2 (index 1): new x = m9 z, new z = m6 x; the other
    // entries are never read.
    const PackedEntry m6 = pack_entry(m[6]), m9 = pack_entry(m[9]);
    for_each_quad(m_amplitudes, m_qubit_num, p, q, controls, m_max_threads,
                  [=](Complex&, Complex& x, Complex& z, Complex&) {
                      // old_x is kept because x is written before z is computed from it.
                      const Complex old_x = x;
                      x = mul(m9, z);
                      z = mul(m6, old_x);
                  });
}

void QStateCPU<double>::_SQISWAP(std::size_t p, std::size_t q, Amplitudes& m, bool dagger,
                                 const Qubits& controls) {
    if (dagger) {
        conjugate(m[6]);
        conjugate(m[9]);
    }
    // z <- m5 z + m6 x, x <- m9 z + m10 x.
    const auto u = packed_2x2(m[5], m[6], m[9], m[10]);
    // Under dagger only the off-diagonal m6 and m9 were conjugated above; the diagonal m5 and m10
    // are used as given.
    for_each_quad(m_amplitudes, m_qubit_num, p, q, controls, m_max_threads,
                  [u](Complex&, Complex& x, Complex& z, Complex&) { apply_2x2(u.data(), z, x); });
}

void QStateCPU<double>::_SWAP(std::size_t p, std::size_t q, const Qubits& controls) {
    // Swaps the two members where exactly one target is set, so SWAP is symmetric in p and q.
    for_each_quad(m_amplitudes, m_qubit_num, p, q, controls, m_max_threads,
                  [](Complex&, Complex& v1, Complex& v2, Complex&) { std::swap(v1, v2); });
}

void QStateCPU<double>::_double_gate(std::size_t p, std::size_t q, Amplitudes& matrix, bool dagger,
                                     const Qubits& controls) {
    // The caller's matrix is adjointed in place and all 16 entries packed once; the lambda copies
    // the packed array into its closure.
    _adjoint_row_major(matrix, dagger);
    PackedEntry m[16];
    for (int e = 0; e < 16; ++e) m[e] = pack_entry(matrix[static_cast<std::size_t>(e)]);
    for_each_quad(m_amplitudes, m_qubit_num, p, q, controls, m_max_threads,
                  [m](Complex& v0, Complex& v1, Complex& v2, Complex& v3) {
                      // Unlike CU, ISWAP and SQISWAP, this kernel indexes the matrix with the
                      // first target as bit 0: row k multiplies v, where v1 is the member with p
                      // set. All four are packed before any output is written.
                      const PackedAmplitude v[4] = {pack_amplitude(v0), pack_amplitude(v1),
                                                    pack_amplitude(v2), pack_amplitude(v3)};
                      v0 = dot(m, v, 4);
                      v1 = dot(m + 4, v, 4);
                      v2 = dot(m + 8, v, 4);
                      v3 = dot(m + 12, v, 4);
                  });
}

}  // namespace Zezira3
