// Kernels for gates on one or two target qubits. Gates with a known matrix shape touch
// only the amplitudes that change and read only the entries they need; every other
// gate goes through the general 2x2 or 4x4 kernel.
#include "Core/QuantumMachine/CPUQVM/ComplexArithmetic.h"
#include "Core/QuantumMachine/CPUQVM/ParallelLoop.h"
#include "Core/QuantumMachine/CPUQVM/QStateCPU.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace Zezira3 {
namespace {

using kernels::Complex;
using kernels::mul;
using kernels::mul_add;

[[noreturn]] void unknown_gate_type(GateType type) {
    throw std::runtime_error("Error: gate type: " + std::to_string(gate_type_id(type)));
}

// update(a0, a1) on every pair (b, b + 2^t) whose control bits are all set.
template <typename Update>
void for_each_pair(std::vector<Complex>& state, std::size_t n, std::size_t t, std::uint64_t mask,
                   int threads, Update update) {
    Complex* a = state.data();
    const std::uint64_t step = std::uint64_t{1} << t;
    kernels::parallel_for(std::uint64_t{1} << (n - 1), threads, [=](std::uint64_t i) {
        const std::uint64_t b = kernels::insert_zero_bit(i, static_cast<unsigned>(t));
        if ((b & mask) != mask) return;
        update(a[b], a[b + step]);
    });
}

// update(v0, v1, v2, v3) on every quadruple whose control bits are all set, with v_k at
// b + k_p 2^p + k_q 2^q for k = k_p + 2 k_q (p the first target, q the second).
template <typename Update>
void for_each_quad(std::vector<Complex>& state, std::size_t n, std::size_t p, std::size_t q,
                   std::uint64_t mask, int threads, Update update) {
    Complex* a = state.data();
    const std::uint64_t sp = std::uint64_t{1} << p, sq = std::uint64_t{1} << q;
    const auto lo = static_cast<unsigned>(std::min(p, q)), hi = static_cast<unsigned>(std::max(p, q));
    kernels::parallel_for(std::uint64_t{1} << (n - 2), threads, [=](std::uint64_t i) {
        const std::uint64_t b = kernels::insert_two_zero_bits(i, lo, hi);
        if ((b & mask) != mask) return;
        update(a[b], a[b + sp], a[b + sq], a[b + sp + sq]);
    });
}

void conjugate(Complex& z) { z = std::conj(z); }

// Conjugate transpose of a row-major d x d matrix, in place.
void adjoint_in_place(std::vector<Complex>& m, std::size_t d) {
    for (std::size_t r = 0; r < d; ++r) {
        for (std::size_t c = r + 1; c < d; ++c) std::swap(m[r * d + c], m[c * d + r]);
    }
    for (Complex& z : m) conjugate(z);
}

}  // namespace

// --- dispatchers -------------------------------------------------------------------

void QStateCPU<double>::process_single_gate(std::size_t target, Amplitudes& matrix, bool dagger,
                                            GateType type) {
    process_single_controlled_gate(target, {}, matrix, dagger, type);
}

void QStateCPU<double>::process_single_controlled_gate(std::size_t target, const Qubits& controls,
                                                       Amplitudes& matrix, bool dagger,
                                                       GateType type) {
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
    for_each_pair(m_amplitudes, m_qubit_num, t, kernels::control_mask(controls),
                  _threads(std::uint64_t{1} << (m_qubit_num - 1)),
                  [](Complex& a0, Complex& a1) { std::swap(a0, a1); });
}

void QStateCPU<double>::_Y(std::size_t t, const Qubits& controls) {
    for_each_pair(m_amplitudes, m_qubit_num, t, kernels::control_mask(controls),
                  _threads(std::uint64_t{1} << (m_qubit_num - 1)), [](Complex& a0, Complex& a1) {
                      const Complex old0 = a0;
                      a0 = kernels::times_minus_i(a1);
                      a1 = kernels::times_i(old0);
                  });
}

void QStateCPU<double>::_Z(std::size_t t, const Qubits& controls) {
    for_each_pair(m_amplitudes, m_qubit_num, t, kernels::control_mask(controls),
                  _threads(std::uint64_t{1} << (m_qubit_num - 1)),
                  [](Complex&, Complex& a1) { a1 = -a1; });
}

void QStateCPU<double>::_H(std::size_t t, const Qubits& controls) {
    // The double nearest sqrt(1/2).
    constexpr double s = 0.7071067811865476;
    for_each_pair(m_amplitudes, m_qubit_num, t, kernels::control_mask(controls),
                  _threads(std::uint64_t{1} << (m_qubit_num - 1)), [](Complex& a0, Complex& a1) {
                      const Complex sum = a0 + a1, difference = a0 - a1;
                      a0 = {sum.real() * s, sum.imag() * s};
                      a1 = {difference.real() * s, difference.imag() * s};
                  });
}

void QStateCPU<double>::_S(std::size_t t, bool dagger, const Qubits& controls) {
    const std::uint64_t mask = kernels::control_mask(controls);
    const int threads = _threads(std::uint64_t{1} << (m_qubit_num - 1));
    if (dagger) {
        for_each_pair(m_amplitudes, m_qubit_num, t, mask, threads,
                      [](Complex&, Complex& a1) { a1 = kernels::times_minus_i(a1); });
    } else {
        for_each_pair(m_amplitudes, m_qubit_num, t, mask, threads,
                      [](Complex&, Complex& a1) { a1 = kernels::times_i(a1); });
    }
}

void QStateCPU<double>::_P(std::size_t t, Amplitudes& matrix, bool dagger, const Qubits& controls) {
    if (dagger) conjugate(matrix[3]);
    const Complex m3 = matrix[3];
    for_each_pair(m_amplitudes, m_qubit_num, t, kernels::control_mask(controls),
                  _threads(std::uint64_t{1} << (m_qubit_num - 1)),
                  [=](Complex&, Complex& a1) { a1 = mul(m3, a1); });
}

void QStateCPU<double>::_RZ(std::size_t t, Amplitudes& matrix, bool dagger, const Qubits& controls) {
    if (dagger) {
        conjugate(matrix[0]);
        conjugate(matrix[3]);
    }
    const Complex m0 = matrix[0], m3 = matrix[3];
    for_each_pair(m_amplitudes, m_qubit_num, t, kernels::control_mask(controls),
                  _threads(std::uint64_t{1} << (m_qubit_num - 1)), [=](Complex& a0, Complex& a1) {
                      a0 = mul(m0, a0);
                      a1 = mul(m3, a1);
                  });
}

void QStateCPU<double>::_single_gate(std::size_t t, Amplitudes& matrix, bool dagger,
                                     const Qubits& controls) {
    if (dagger) adjoint_in_place(matrix, 2);
    const Complex m0 = matrix[0], m1 = matrix[1], m2 = matrix[2], m3 = matrix[3];
    for_each_pair(m_amplitudes, m_qubit_num, t, kernels::control_mask(controls),
                  _threads(std::uint64_t{1} << (m_qubit_num - 1)), [=](Complex& a0, Complex& a1) {
                      const Complex x = a0, y = a1;
                      a0 = mul_add(m0, x, m1, y);
                      a1 = mul_add(m2, x, m3, y);
                  });
}

// --- two targets -------------------------------------------------------------------

void QStateCPU<double>::_CNOT(std::size_t p, std::size_t q, const Qubits& controls) {
    for_each_quad(m_amplitudes, m_qubit_num, p, q, kernels::control_mask(controls),
                  _threads(std::uint64_t{1} << (m_qubit_num - 2)),
                  [](Complex&, Complex& v1, Complex&, Complex& v3) { std::swap(v1, v3); });
}

void QStateCPU<double>::_CZ(std::size_t p, std::size_t q, const Qubits& controls) {
    for_each_quad(m_amplitudes, m_qubit_num, p, q, kernels::control_mask(controls),
                  _threads(std::uint64_t{1} << (m_qubit_num - 2)),
                  [](Complex&, Complex&, Complex&, Complex& v3) { v3 = -v3; });
}

// CU, ISWAP and SQISWAP read their matrices with the first target as bit 1 of the index.
void QStateCPU<double>::_CU(std::size_t p, std::size_t q, Amplitudes& m, bool dagger,
                            const Qubits& controls) {
    if (dagger) {
        conjugate(m[10]);
        conjugate(m[15]);
        std::swap(m[11], m[14]);
        conjugate(m[11]);
        conjugate(m[14]);
    }
    const Complex u00 = m[10], u01 = m[11], u10 = m[14], u11 = m[15];
    for_each_quad(m_amplitudes, m_qubit_num, p, q, kernels::control_mask(controls),
                  _threads(std::uint64_t{1} << (m_qubit_num - 2)),
                  [=](Complex&, Complex& v1, Complex&, Complex& v3) {
                      const Complex x = v1, y = v3;
                      v1 = mul_add(u00, x, u01, y);
                      v3 = mul_add(u10, x, u11, y);
                  });
}

void QStateCPU<double>::_CP(std::size_t p, std::size_t q, Amplitudes& m, bool dagger,
                            const Qubits& controls) {
    if (m.size() < 16) throw std::runtime_error("_CP requires a 4x4 matrix (16 elements)");
    if (dagger) conjugate(m[15]);
    const Complex phase = m[15];
    for_each_quad(m_amplitudes, m_qubit_num, p, q, kernels::control_mask(controls),
                  _threads(std::uint64_t{1} << (m_qubit_num - 2)),
                  [=](Complex&, Complex&, Complex&, Complex& v3) { v3 = mul(phase, v3); });
}

void QStateCPU<double>::_ISWAP(std::size_t p, std::size_t q, Amplitudes& m, bool dagger,
                               const Qubits& controls) {
    if (dagger) {
        conjugate(m[6]);
        conjugate(m[9]);
    }
    const Complex m6 = m[6], m9 = m[9];
    for_each_quad(m_amplitudes, m_qubit_num, p, q, kernels::control_mask(controls),
                  _threads(std::uint64_t{1} << (m_qubit_num - 2)),
                  [=](Complex&, Complex& x, Complex& z, Complex&) {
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
    const Complex m5 = m[5], m6 = m[6], m9 = m[9], m10 = m[10];
    for_each_quad(m_amplitudes, m_qubit_num, p, q, kernels::control_mask(controls),
                  _threads(std::uint64_t{1} << (m_qubit_num - 2)),
                  [=](Complex&, Complex& x, Complex& z, Complex&) {
                      const Complex old_x = x, old_z = z;
                      z = mul_add(m5, old_z, m6, old_x);
                      x = mul_add(m9, old_z, m10, old_x);
                  });
}

void QStateCPU<double>::_SWAP(std::size_t p, std::size_t q, const Qubits& controls) {
    for_each_quad(m_amplitudes, m_qubit_num, p, q, kernels::control_mask(controls),
                  _threads(std::uint64_t{1} << (m_qubit_num - 2)),
                  [](Complex&, Complex& v1, Complex& v2, Complex&) { std::swap(v1, v2); });
}

void QStateCPU<double>::_double_gate(std::size_t p, std::size_t q, Amplitudes& matrix, bool dagger,
                                     const Qubits& controls) {
    if (dagger) adjoint_in_place(matrix, 4);
    Complex m[16];
    std::copy(matrix.begin(), matrix.begin() + 16, m);
    for_each_quad(m_amplitudes, m_qubit_num, p, q, kernels::control_mask(controls),
                  _threads(std::uint64_t{1} << (m_qubit_num - 2)),
                  [m](Complex& v0, Complex& v1, Complex& v2, Complex& v3) {
                      const Complex v[4] = {v0, v1, v2, v3};
                      Complex* out[4] = {&v0, &v1, &v2, &v3};
                      for (int r = 0; r < 4; ++r) {
                          Complex sum = mul(m[4 * r], v[0]);
                          for (int c = 1; c < 4; ++c) sum += mul(m[4 * r + c], v[c]);
                          *out[r] = sum;
                      }
                  });
}

}  // namespace Zezira3
