/*
 * Builds U under any number of controls from singly controlled gates, recursively. The whole
 * circuit is: the prefix daggered, the root ladder daggered, the prefix, the root of U controlled
 * by r[0], then the root ladder. The prefix repeats the same pattern on each leading slice of r,
 * with RX rotations in place of roots of U. The gate count is computed and checked against the
 * bound before anything is built, and daggering is applied to whole subcircuits after they are
 * built.
 */
#include "Transpiler/Synthesis/MultiControlledU.h"

#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"

#include <fmt/format.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace Zezira3 {

namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // Tests a + b > max without overflowing. Example: a = max - 1 and b = 2 give max - 2 < a, so
    // the sum saturates.
    return a > kSaturated - b ? kSaturated : a + b;
}

// count must not exceed qubits.size().
std::vector<std::size_t> first(const std::vector<std::size_t>& qubits, std::size_t count) {
    return {qubits.begin(), qubits.begin() + static_cast<std::ptrdiff_t>(count)};
}

QGate controlled(QGate gate, std::size_t control) { return gate.control(control); }

QCircuit daggered_if(QCircuit circuit, bool dagger) {
    if (dagger) circuit.apply_dagger();
    return circuit;
}

}  // namespace

std::uint64_t multi_controlled_u_gate_count(std::size_t n) {
    // block[m]: gates of a prefix block on m qubits; prefix[m]: of the prefix on m.
    // block[m] = 2 prefix[m] + 2 (m - 2) + 1, prefix[m] = block[2] + ... + block[m-1],
    // and the whole construction on n qubits has as many gates as a block on n.
    std::uint64_t prefix = 0;
    std::uint64_t block = 1;  // m = 2
    for (std::size_t m = 3; m <= n; ++m) {
        // Trace: n = 3 gives prefix 1 and block 2 + 2 + 1 = 5; n = 4 gives prefix 6 and block 12 +
        // 5 = 17. For n below 3 the loop does not run and the count is 1.
        prefix = saturating_add(prefix, block);
        block = saturating_add(saturating_add(prefix, prefix), 2 * (m - 2) + 1);
    }
    return block;
}

Eigen::Matrix2cd matrix_root_2x2(const Eigen::Matrix2cd& U, int k) {
    // Schur vectors are unitary however close the eigenvalues are, where normalised
    // eigenvectors of nearly equal eigenvalues need not be orthogonal.
    const Eigen::ComplexSchur<Eigen::Matrix2cd> schur(U);
    const Eigen::Matrix2cd& Q = schur.matrixU();
    Eigen::Matrix2cd root = Eigen::Matrix2cd::Zero();
    for (int i = 0; i < 2; ++i) {
        const std::complex<double> lambda = schur.matrixT()(i, i);
        // Principal root: modulus^(1/k) and argument / k, with the argument in (-pi, pi]. Example:
        // e^{2.5i} with k = 2 gives e^{1.25i}.
        root(i, i) = std::polar(std::pow(std::abs(lambda), 1.0 / k), std::arg(lambda) / k);
    }
    // The off-diagonal entry of T is dropped; for a unitary matrix the Schur form is diagonal up
    // to rounding.
    return Q * root * Q.adjoint();
}

QGate controlled_root_gate(std::size_t target, std::size_t control, const Eigen::Matrix2cd& U,
                           int k) {
    return U4(target, matrix_root_2x2(U, k)).control(control);
}

QCircuit _mcu_rx_ladder(const std::vector<std::size_t>& s, bool dagger) {
    QCircuit circuit;
    const std::size_t m = s.size();
    for (std::size_t i = 1; i + 2 <= m; ++i) {
        // Example m = 4: i = 1 gives pi/4 and i = 2 gives pi/2. For m < 3 the ladder is empty.
        const double angle = std::numbers::pi / std::pow(2.0, static_cast<double>(m - 1 - i));
        circuit << controlled(RX(s[m - 1], angle), s[i]);
    }
    return daggered_if(std::move(circuit), dagger);
}

QCircuit _mcu_prefix_block(const std::vector<std::size_t>& s) {
    const std::size_t m = s.size();
    QCircuit circuit;
    // The prefix of s only covers slices of at most m - 1 qubits, so the recursion ends. For m =
    // 2, the prefix and ladder are empty and the block is the single C_{s[0]}(RX(pi)).
    circuit << _mcu_prefix(s, true) << _mcu_rx_ladder(s, true) << _mcu_prefix(s, false);
    const double angle = std::numbers::pi / std::pow(2.0, static_cast<double>(m - 2));
    circuit << controlled(RX(s[m - 1], angle), s[0]);
    circuit << _mcu_rx_ladder(s, false);
    return circuit;
}

QCircuit _mcu_prefix(const std::vector<std::size_t>& r, bool dagger) {
    QCircuit circuit;
    for (std::size_t i = 0; i + 3 <= r.size(); ++i) circuit << _mcu_prefix_block(first(r, i + 2));
    return daggered_if(std::move(circuit), dagger);
}

QCircuit _mcu_root_ladder(const std::vector<std::size_t>& r, const Eigen::Matrix2cd& U,
                          bool dagger) {
    QCircuit circuit;
    const std::size_t n = r.size();
    for (std::size_t i = 1; i + 2 <= n; ++i) {
        // Example n = 4: i = 1 takes the 4th root and i = 2 the square root. The gate bound keeps
        // n at 13 or below here, so the shift stays small.
        circuit << controlled_root_gate(r[n - 1], r[i], U, 1 << (n - 1 - i));
    }
    return daggered_if(std::move(circuit), dagger);
}

QCircuit multi_controlled_u(const std::vector<std::size_t>& r, const Eigen::Matrix2cd& U,
                            bool dagger) {
    const std::size_t n = r.size();
    if (n < 2) {
        throw std::invalid_argument(
            fmt::format("multi_controlled_u: needs a control and a target; got {} qubits.", n));
    }
    // Checked before building, so an oversized r fails at once; 14 qubits would need 1062881
    // gates.
    const std::uint64_t count = multi_controlled_u_gate_count(n);
    if (count > kMaxMultiControlledUGates) {
        throw std::invalid_argument(fmt::format(
            "multi_controlled_u: {} controls need {} gates, beyond the bound of {} gates.", n - 1,
            count, kMaxMultiControlledUGates));
    }
    QCircuit circuit;
    circuit << _mcu_prefix(r, true) << _mcu_root_ladder(r, U, true) << _mcu_prefix(r, false);
    // k = 2^(n-2); with n = 2 this is U itself and the only gate.
    circuit << controlled_root_gate(r[n - 1], r[0], U, 1 << (n - 2));
    circuit << _mcu_root_ladder(r, U, false);
    return daggered_if(std::move(circuit), dagger);
}

}  // namespace Zezira3
