/*
 * Builds multiplexed gates as circuits of one-qubit gates and CNOTs. uc_rotation_circuit turns 2^m
 * angles into a Gray-code walk of rotations and CNOTs, with angles from uc_angle_transform and
 * CNOT controls from gray_code_table. uc_decomposition snaps each 2x2 block to its nearest unitary
 * and has _uc_decompose_core split the blocks pairwise into one-qubit gates plus leftover phases.
 * It then lays those gates out between CNOTs and, unless asked not to, appends the phases through
 * diagonal_decomposition, which emits one Z uc_rotation_circuit per halving of the diagonal.
 */
#include "Transpiler/Synthesis/UniformlyControlledGates.h"

#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/MatrixHelpers.h"
#include "Utils/ErrorTrace.h"
#include "Utils/ParallelLoop.h"
#include "Utils/SizeLimit.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace Zezira3 {

namespace {

using Complex = std::complex<double>;

constexpr double kPi = std::numbers::pi;

// The traces of this file name it without its extension.
constexpr std::string_view kSource = "UniformlyControlledGates";

// Table entries worth a thread of their own (Kernels::threads_for): a thread costs tens of
// microseconds to start, an entry a few nanoseconds to fill.
constexpr std::uint64_t kEntriesPerThread = std::uint64_t{1} << 16;

// floor(log2(n)) for n >= 1.
std::uint64_t floor_log2(std::uint64_t n) { return std::bit_width(n) - 1; }

QGate rotation(UCRotationAxis axis, std::size_t target, double angle) {
    return axis == UCRotationAxis::Y ? RY(target, angle) : RZ(target, angle);
}

}  // namespace

// Eigen's comma initializer fills row by row, so h is [[1, 1], [1, -1]] before the sqrt(2)/2
// scale.
Eigen::Matrix2cd hadamard_matrix() {
    Eigen::Matrix2cd h;
    h << 1, 1, 1, -1;
    return (std::sqrt(2.0) * 0.5) * h;
}

Eigen::Matrix2cd rz_diag_matrix(double x) {
    Eigen::Matrix2cd m = Eigen::Matrix2cd::Zero();
    // Half angles: x = pi/2 gives the e^{i pi/4} and e^{-i pi/4} that the splitting and the layout
    // of uc_decomposition both use.
    m(0, 0) = std::polar(1.0, x / 2);
    m(1, 1) = std::polar(1.0, -x / 2);
    return m;
}

std::string to_binary_string(std::uint64_t n) {
    std::string digits;
    // Digits come out least significant first and are reversed at the end; the do-while emits one
    // digit for 0, giving "0". Example 6: digits 0, 1, 1 reverse to "110".
    do {
        digits += std::to_string(n % 2);
        n /= 2;
    } while (n > 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

std::vector<std::uint64_t> gray_code_table(std::uint64_t bits) {
    // checked_dimension gives the length 2^bits, or throws std::invalid_argument past the size
    // limit before anything is allocated.
    const std::uint64_t size = checked_dimension(bits, "gray_code_table");
    std::vector<std::uint64_t> table(static_cast<std::size_t>(size));
    // Each entry depends only on its own index, so the fill may split across threads in any order.
    // Example bits = 3: 0, 1, 3, 2, 6, 7, 5, 4.
    Kernels::parallel_for(size, Kernels::threads_for(size, kEntriesPerThread),
                          [&table](std::uint64_t u) { table[static_cast<std::size_t>(u)] = u ^ (u >> 1); });
    return table;
}

std::vector<double> uc_angle_transform(std::vector<double> angles) {
    const std::uint64_t n = angles.size();
    std::vector<double> transformed(angles.size());
    if (n == 0) return transformed;
    // 1 over the largest power of two not above n: four angles give 1/4, one angle gives 1 and
    // comes back unchanged.
    const double scale = 1.0 / static_cast<double>(std::uint64_t{1} << floor_log2(n));
    // O(n^2) terms: worth a thread for every 2^20 of them.
    Kernels::parallel_for(
        n, Kernels::threads_for(n * n, std::uint64_t{1} << 20),
        [&](std::uint64_t i) {
            // Row i uses the i-th Gray code as its sign mask and writes only transformed[i].
            // Example angles 1, 2, 4, 8, i = 2: code 3 negates j = 1 and 2, so the result is (1 -
            // 2 - 4 + 8)/4 = 0.75.
            const std::uint64_t gray = i ^ (i >> 1);
            double sum = 0;
            for (std::uint64_t j = 0; j < n; ++j) {
                const bool odd = std::popcount(j & gray) % 2 != 0;
                sum += odd ? -angles[static_cast<std::size_t>(j)] : angles[static_cast<std::size_t>(j)];
            }
            transformed[static_cast<std::size_t>(i)] = sum * scale;
        },
        1);
    return transformed;
}

QCircuit uc_rotation_circuit(std::vector<std::size_t> controls, std::size_t target,
                             std::vector<double> angles, UCRotationAxis axis) {
    const std::uint64_t m = controls.size();
    // The size limit is checked before the angle count, so too many controls fail on the limit;
    // with m = 0 exactly one angle is needed.
    const std::uint64_t count = checked_dimension(m, "uc_rotation_circuit");
    if (angles.size() != count) {
        throw std::invalid_argument(fmt::format(
            "uc_rotation_circuit: {} angles for {} controls; expected 2^{} = {}.", angles.size(),
            m, m, count));
    }
    QCircuit circuit;
    if (m == 0) {
        if (std::abs(angles[0]) > 1e-10) circuit << rotation(axis, target, angles[0]);
        return circuit;
    }
    const std::vector<double> transformed = uc_angle_transform(std::move(angles));
    const std::vector<std::uint64_t> gray = gray_code_table(m);
    // The control of the i-th CNOT: the one bit in which consecutive Gray codes differ.
    std::vector<std::size_t> control_of(count);
    Kernels::parallel_for(count, Kernels::threads_for(count, kEntriesPerThread), [&](std::uint64_t i) {
        // i + 1 wraps to 0, so the last CNOT brings the walk back to code 0. The code before it
        // has only bit m-1 set, so that CNOT is driven by controls[m-1]. Example m = 2: codes 0,
        // 1, 3, 2 give controls c0, c1, c0, c1.
        const std::uint64_t change = gray[static_cast<std::size_t>(i)] ^ gray[static_cast<std::size_t>((i + 1) % count)];
        control_of[static_cast<std::size_t>(i)] = static_cast<std::size_t>(std::countr_zero(change));
    });
    // A rotation under 1e-10 is skipped but its CNOT never is. Example angles 0.7, 0.3 give
    // RY(0.5), CNOT, RY(0.2), CNOT.
    for (std::uint64_t i = 0; i < count; ++i) {
        if (std::abs(transformed[i]) > 1e-10) circuit << rotation(axis, target, transformed[i]);
        circuit << CNOT(controls[control_of[i]], target);
    }
    return circuit;
}

void _uc_decompose_core(const std::vector<Eigen::MatrixXcd>& unitaries,
                        std::vector<Eigen::Matrix2cd>& gates,
                        std::vector<Complex>& diagonal) {
    // Expects 2^k blocks of 2x2, copied into fixed 2x2 matrices. uc_decomposition checks both
    // before calling. The diagonal starts as 2^(k+1) ones over [target, controls...].
    const std::uint64_t k = floor_log2(unitaries.size());
    gates.assign(unitaries.begin(), unitaries.end());
    diagonal.assign(std::size_t{2} << k, Complex(1));
    const Complex up = rz_diag_matrix(kPi / 2)(0, 0);    // e^{i pi/4}
    const Complex down = rz_diag_matrix(kPi / 2)(1, 1);  // e^{-i pi/4}
    // Level l cuts the 2^k gates into 2^l groups of length 2^(k-l) and pairs each first-half gate
    // with its second-half partner. Example k = 2: level 0 pairs (0, 2) and (1, 3); level 1 pairs
    // (0, 1) and (2, 3).
    for (std::uint64_t level = 0; level < k; ++level) {
        const std::size_t groups = std::size_t{1} << level;
        const std::size_t length = std::size_t{1} << (k - level);
        const std::size_t half = length / 2;
        for (std::size_t j = 0; j < groups; ++j) {
            for (std::size_t i = 0; i < half; ++i) {
                const Eigen::Matrix2cd a = gates[j * length + i];
                const Eigen::Matrix2cd b = gates[j * length + half + i];
                // One pair of the group becomes two gates around a CNOT; the phases r it
                // leaves are folded into the next group or, after the last, the diagonal.
                const Eigen::Matrix2cd x = a * b.adjoint();
                const Complex det = x.determinant();
                const Complex x11 = x(0, 0) / std::sqrt(det);
                const double phi = std::atan2(det.imag(), det.real());
                const double psi = std::atan2(x11.imag(), x11.real());
                // The diagonal r wraps x on both sides. Its entries depend only on arg det x and
                // on the argument of x(0,0)/sqrt(det x).
                const Complex r1 = std::polar(1.0, (kPi / 2 - phi / 2 - psi) / 2);
                const Complex r2 = std::polar(1.0, (kPi / 2 - phi / 2 + psi + kPi) / 2);
                Eigen::Matrix2cd r = Eigen::Matrix2cd::Zero();
                r(0, 0) = r1;
                r(1, 1) = r2;
                const Eigen::Matrix2cd rxr = r * x * r;
                Eigen::ComplexEigenSolver<Eigen::Matrix2cd> solver(rxr, true);
                Eigen::Vector2cd d = solver.eigenvalues();
                Eigen::Matrix2cd u = solver.eigenvectors();
                // An eigenvalue within 1e-9 of -1 is moved to the second slot, and its eigenvector
                // column is swapped along so u stays paired with d. std::sqrt of a complex number
                // has its branch cut on the negative real axis.
                if (std::hypot(d(0).real(), d(0).imag() + 1) < 1e-9) {
                    std::swap(d(0), d(1));
                    u.col(0).swap(u.col(1));
                }
                Eigen::Matrix2cd root = Eigen::Matrix2cd::Zero();
                root(0, 0) = std::sqrt(d(0));
                root(1, 1) = std::sqrt(d(1));
                gates[j * length + i] = root * u.adjoint() * r.adjoint() * b;
                gates[j * length + half + i] = u;
                // Every group but the last passes r† e^{i pi/4} and r e^{-i pi/4} on to the
                // matching gates of the next group. The last group instead multiplies its phases
                // into diagonal entries 2(i + j2 length), the entry after it, and the same two
                // shifted by length, for every group j2. Example k = 1: one group, i = 0, entries
                // 0 to 3.
                if (j + 1 < groups) {
                    const std::size_t next = j * length + length + i;
                    gates[next] = gates[next] * r.adjoint() * up;
                    gates[next + half] = gates[next + half] * r * down;
                } else {
                    for (std::size_t j2 = 0; j2 < groups; ++j2) {
                        const std::size_t at = 2 * (i + j2 * length);
                        diagonal[at] *= std::conj(r1) * up;
                        diagonal[at + 1] *= std::conj(r2) * up;
                        diagonal[at + length] *= r1 * down;
                        diagonal[at + length + 1] *= r2 * down;
                    }
                }
            }
        }
    }
}

QCircuit uc_decomposition(const std::vector<std::size_t>& controls, std::size_t target,
                          const std::vector<Eigen::MatrixXcd>& unitaries,
                          bool up_to_diagonal) {
    const std::size_t n = unitaries.size();
    // No count of controls matches an empty list.
    if (n == 0) throw std::runtime_error("not correspond  ctrl qubits size");
    const std::uint64_t k = floor_log2(n);
    if ((std::uint64_t{1} << k) != n) throw std::runtime_error("need power of 2");
    if (controls.size() != k) throw std::runtime_error("not correspond  ctrl qubits size");
    // The splitting reads each pair's product as a unitary (its eigenvalues on the unit
    // circle): it works on the nearest unitaries, not on matrices merely within 1e-6.
    std::vector<Eigen::MatrixXcd> nearest;
    nearest.reserve(n);
    for (const Eigen::MatrixXcd& u : unitaries) {
        // The shape is tested first, so isUnitary only sees 2x2 matrices. A 3x3 block gets the
        // same traced message.
        if (u.rows() != 2 || u.cols() != 2 || !u.isUnitary(1e-6)) {
            throw_traced("Zezira3::uc_decomposition", "uc_circuit not valid matrix!",
                         TracePosition{kSource, __LINE__});
        }
        nearest.push_back(closest_unitary(u));
    }
    QCircuit circuit;
    if (k == 0) {
        circuit << U4(target, Eigen::Matrix2cd(nearest[0]));
        return circuit;
    }
    std::vector<Eigen::Matrix2cd> gates;
    std::vector<Complex> diagonal;
    _uc_decompose_core(nearest, gates, diagonal);
    const Eigen::Matrix2cd h = hadamard_matrix();
    const Eigen::Matrix2cd rz = rz_diag_matrix(kPi / 2);
    // Hadamard and RZ(pi/2) factors surround the gates: H g0 first, g(n-1) RZ H last, H g RZ H in
    // between. The result is n U4 gates with a CNOT after each but the last.
    for (std::size_t i = 0; i < n; ++i) {
        Eigen::Matrix2cd single;
        if (i == 0) {
            single = h * gates[0];
        } else if (i == n - 1) {
            single = gates[n - 1] * rz * h;
        } else {
            single = h * gates[i] * rz * h;
        }
        circuit << U4(target, single);
        // The CNOT after gate i is driven by the lowest set bit of i + 1. For four blocks, i + 1 =
        // 1, 2, 3 picks c0, c1, c0, making seven gates in all.
        if (i + 1 < n) circuit << CNOT(controls[std::countr_zero(i + 1)], target);
    }
    if (!up_to_diagonal) {
        std::vector<std::size_t> qubits{target};
        qubits.insert(qubits.end(), controls.begin(), controls.end());
        circuit << diagonal_decomposition(qubits, diagonal);
    }
    return circuit;
}

QCircuit diagonal_decomposition(const std::vector<std::size_t>& qubits,
                                const std::vector<Complex>& diagonal) {
    QCircuit circuit;
    const std::size_t n = diagonal.size();
    // A one-entry diagonal passes the power-of-two check, but the loop never runs, so it also
    // gives an empty circuit.
    if (n == 0) return circuit;
    const std::uint64_t k = floor_log2(n);
    if ((std::uint64_t{1} << k) != n) throw std::runtime_error("diag size must be 2^k");
    std::vector<double> phases(n);
    for (std::size_t j = 0; j < n; ++j) {
        if (std::abs(std::hypot(diagonal[j].real(), diagonal[j].imag()) - 1) > 1e-10) {
            throw_traced("Zezira3::diagonal_decomposition", "val error",
                         TracePosition{kSource, __LINE__});
        }
        phases[j] = std::atan2(diagonal[j].imag(), diagonal[j].real());
    }
    if (qubits.size() < k) {
        throw std::invalid_argument(fmt::format(
            "diagonal_decomposition: {} qubits for a diagonal of 2^{} entries.", qubits.size(), k));
    }
    // Each round splits every pair of phases into its mean and a rotation angle, and
    // leaves the means as the diagonal of one qubit fewer; the last mean is the
    // global phase, which is dropped.
    for (std::size_t length = n; length >= 2; length /= 2) {
        std::vector<double> angles(length / 2);
        // phases[j] is written only after entries 2j and 2j+1 are read, and later steps read only
        // higher entries, so the halving works in place. Example phases 0, 0.9: angle 0.9, and the
        // mean 0.45 becomes the dropped global phase.
        for (std::size_t j = 0; j < length / 2; ++j) {
            angles[j] = phases[2 * j + 1] - phases[2 * j];
            phases[j] = (phases[2 * j] + phases[2 * j + 1]) / 2;
        }
        // A round of length 2^r has level k - r. The first targets qubits[0] controlled by
        // qubits[1..k-1], and the last targets qubits[k-1] alone. The length/2 angles always
        // number 2^(control count).
        const std::uint64_t level = k - floor_log2(length);
        std::vector<std::size_t> controls(qubits.begin() + static_cast<std::ptrdiff_t>(level + 1),
                                          qubits.begin() + static_cast<std::ptrdiff_t>(k));
        circuit << uc_rotation_circuit(std::move(controls), qubits[level], std::move(angles),
                                       UCRotationAxis::Z);
    }
    return circuit;
}

}  // namespace Zezira3
