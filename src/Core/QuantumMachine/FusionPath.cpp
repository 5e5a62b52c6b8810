#include "Core/QuantumMachine/FusionPath.h"

#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Core/QuantumMachine/QuantumState.h"
#include "Core/QuantumMachine/RunCost.h"
#include "Transpiler/MatrixHelpers.h"
#include "Transpiler/Synthesis/DecomposeGateByType.h"
#include "Transpiler/Transpiler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Zezira3::FusionPath {
namespace {

std::atomic<int> gate_by_gate_requests{0};

// Counts grow as 4^targets for an oracle; doubles hold them without overflow and are
// clamped when they leave (a malformed gate without targets can make them negative).
std::size_t clamped(double count) {
    constexpr auto most = static_cast<double>(std::numeric_limits<std::size_t>::max());
    if (!(count > 0)) return 0;
    return count >= most ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(count);
}

// --- Gates of the lowering: the constructions' own counts, no angle skipped ------------
//
// X under k controls borrowing the others (decompose_mcx_vchain).
double chain_gates(std::size_t k) {
    if (k <= 1) return 1;
    if (k == 2) return 15;
    if (k == 3) return 31;
    return 20.0 * static_cast<double>(k) - 12;
}

// RX, RY or RZ under n controls: two chains on each half of the controls around four
// quarter rotations, and for RX an H on either side.
double rotation_gates(std::size_t n) {
    if (n < 2) return 1;
    return 2 * chain_gates((n + 1) / 2) + 2 * chain_gates(n / 2) + 6;
}

// A phase under n controls: rotations under n, n - 1, ..., 2 controls, one singly
// controlled RZ and a P.
double phase_gates(std::size_t n) {
    double gates = n == 0 ? 1 : 2;
    for (std::size_t j = 2; j <= n; ++j) gates += rotation_gates(j);
    return gates;
}

// X under n controls: the Toffoli sequence, decompose_c3x, or H around the phase pi.
double x_gates(std::size_t n) {
    if (n == 2) return 15;
    if (n == 3) return 31;
    return phase_gates(n) + 2;
}

// Any one-qubit gate under n controls: its global phase (a phase and a rotation) and its
// three Euler rotations.
double one_qubit_gates(std::size_t n) { return phase_gates(n) + 4 * rotation_gates(n); }

// The pieces of the quantum Shannon decomposition of a generic unitary on t qubits (for
// t = 2 the two-qubit synthesis: three CZ and eight one-qubit gates): (9/16) 4^t -
// (3/2) 2^t two-qubit gates, 3 4^(t-2) of them CZ and the rest CNOT, as many RY and RZ
// rotations as CNOTs, and 4^t / 2 other one-qubit gates.
struct ShannonPieces {
    double cz, cnot, rotations, others;

    double two_qubit() const { return cz + cnot; }
    double all() const { return cz + cnot + rotations + others; }
};

ShannonPieces shannon_pieces(std::size_t t) {
    const double four_t = std::pow(4.0, static_cast<double>(t));
    const double two_t = std::pow(2.0, static_cast<double>(t));
    const double cnot = 0.375 * four_t - 1.5 * two_t;
    return {3 * four_t / 16, cnot, cnot, four_t / 2};
}

// Gates of the Shannon pieces of a t-target matrix, each under `controls` controls (a
// two-qubit piece keeps its first qubit as one more control).
double controlled_shannon_gates(std::size_t t, std::size_t controls) {
    const ShannonPieces p = shannon_pieces(t);
    if (controls == 0) return p.all();
    return p.cz * phase_gates(controls + 1) + p.cnot * x_gates(controls + 1) + p.rotations * rotation_gates(controls) +
           p.others * one_qubit_gates(controls);
}

// --- Sweeps of the fused lowering ---------------------------------------------------
//
// The lowering of a gate on m qubits in all (targets and controls), transpiled and fused
// alone, sweeps the state this often; in brackets the bound taken below:
//
//   m                                  5         6         8          12           18
//   X, Z, P, CNOT, CZ, CP, TOFFOLI     6 [4]    11 [8]    28 [24]    143 [112]    482 [364]
//   RX, RY, RZ                         5 [3]     5 [3]    13 [9]      37 [29]      69 [59]
//   U3 (a phase and three angles)     22 [16]   28 [20]   81 [60]    292 [228]    760 [600]
//   SWAP                              14 [12]   33 [24]   86 [72]    431 [336]   1450 [1092]
//   RXX                               13 [8]    91 [71]  165 [135]  1128 [872]   3456 [2678]
//   ISWAP                             13 [4]    73 [14]  113 [30]    736 [160]   1864 [472]
//   oracle on 2 targets               18 [12]  127 [72]  191 [120]  1306 [720]   3402 [1956]
//
//   oracle on t targets under c controls:
//   c                      0            1            2             3              4
//   t = 3                  1 [0]        1 [0]       16 [14]      129 [96]       668 [420]
//   t = 4                  1 [0]       16 [14]      88 [61]      633 [480]     3040 [1944]
//   t = 5                 17 [14]      88 [61]     400 [250]    2770 [2112]   12884 [8304]
//   t = 6                 89 [61]     400 [250]   1696 [1013]  11554 [8832]
//
// A multi-controlled X or phase on k qubits becomes about 2.5 (k - 4)^2 blocks; a
// rotation about 5 (k - 4); a one-qubit gate its phase and each Euler rotation that is
// not zero; a two-target gate its two-qubit pieces under one control more and its
// one-qubit pieces; an oracle the pieces of its Shannon decomposition, each under the
// controls. Pieces of four or fewer qubits share blocks with their neighbours, so they
// count nothing, except that an oracle under at most two controls sweeps about as often
// as a generic Shannon decomposition on all its qubits: at least (9/16) 4^m / 36.
//
// The bounds stay at or below every figure measured (gates of random angles and random
// unitaries, on consecutive and on random qubits, up to 24 qubits), within a factor of
// two for everything but the named two-qubit gates (ISWAP, SQISWAP, MS: four to six),
// whose fewest pieces are counted. Angles the constructions skip (zeros, matrices of
// special structure) may make the real program shorter still.

// A multi-controlled X or phase on k qubits in all.
double phase_sweeps(std::size_t k) {
    if (k <= 4) return 0;
    const auto d = static_cast<double>(k - 4);
    if (d == 1) return 4;
    if (d == 2) return 8;
    return 2 * d * (d - 1);
}

// RX, RY or RZ on k qubits in all.
double rotation_sweeps(std::size_t k) {
    if (k <= 4) return 0;
    const auto d = static_cast<double>(k - 4);
    return d <= 3 ? 3 : 5 * d - 11;
}

// The 2x2 matrix of a one-target gate (a CU's is that of its parameters); none for a
// malformed gate (no matrix of that size), which the transpile or the run then refuses.
std::optional<Eigen::Matrix2cd> one_qubit_matrix(const QGate& gate) {
    try {
        Eigen::MatrixXcd matrix;
        if (gate.gate_type() == GateType::CU) {
            const std::vector<double>& p = gate.parameters();
            if (p.size() < 4) return std::nullopt;
            matrix = U4(0, p[0], p[1], p[2], p[3]).matrix(false);
        } else {
            matrix = gate.matrix(false);
        }
        if (matrix.rows() == 2 && matrix.cols() == 2) return Eigen::Matrix2cd(matrix);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// A one-qubit gate on k qubits in all: its pieces as decompose_multi_controlled_u keeps
// them (angles above 1e-8).
double one_qubit_sweeps(const QGate& gate, std::size_t k) {
    const std::optional<Eigen::Matrix2cd> u = one_qubit_matrix(gate);
    if (!u) return 0;
    const ZYZAngles angles = euler_angles_zyz(*u);
    double sweeps = 0;
    if (std::abs(angles.phase) > 1e-8) sweeps += phase_sweeps(k) + rotation_sweeps(k);
    for (const double angle : {angles.lambda, angles.theta, angles.phi}) {
        if (std::abs(angle) > 1e-8) sweeps += rotation_sweeps(k);
    }
    return sweeps;
}

// An oracle on t targets under c controls.
double oracle_sweeps(std::size_t t, std::size_t c) {
    const ShannonPieces p = shannon_pieces(t);
    const double pieces = p.two_qubit() * phase_sweeps(c + 2) + (p.rotations + 2 * p.others) * rotation_sweeps(c + 1);
    if (c > 2 || t + c < 5) return pieces;
    return std::max(pieces, std::floor(shannon_pieces(t + c).two_qubit() / 36));
}

}  // namespace

std::size_t lowering_sweeps_at_least(const QGate& gate) {
    const std::size_t m = gate.qubits_num();
    const GateType type = gate.gate_type();
    if (m <= static_cast<std::size_t>(kBlockQubits) || is_non_gate(type)) return 0;
    const std::size_t t = gate.target_qubits().size();
    const std::size_t c = m - t;
    switch (type) {
        case GateType::X:
        case GateType::Z:
        case GateType::P:
        case GateType::CNOT:
        case GateType::CZ:
        case GateType::CP:
        case GateType::TOFFOLI:
            return clamped(phase_sweeps(m));
        case GateType::RX:
        case GateType::RY:
        case GateType::RZ:
            return clamped(rotation_sweeps(m));
        case GateType::SWAP:
            return clamped(3 * phase_sweeps(m));
        case GateType::RZZ:
            return clamped(2 * phase_sweeps(m) + rotation_sweeps(m - 1));
        // With the conjugations that turn Z (x) Z into the gate's pair of Paulis.
        case GateType::RYY:
            return clamped(2 * phase_sweeps(m) + 5 * rotation_sweeps(m - 1));
        case GateType::RXX:
            return clamped(2 * phase_sweeps(m) + rotation_sweeps(m - 1) + 4 * one_qubit_sweeps(H(0), m - 1));
        case GateType::RZX:
            return clamped(2 * phase_sweeps(m) + rotation_sweeps(m - 1) + 2 * one_qubit_sweeps(H(0), m - 1));
        case GateType::CU:
            return clamped(one_qubit_sweeps(gate, m));
        case GateType::ORACLE:
            if (t == 1) return clamped(one_qubit_sweeps(gate, m));
            return clamped(oracle_sweeps(t, c));
        default:
            if (t == 1) return clamped(one_qubit_sweeps(gate, m));
            // A named two-qubit gate synthesises into at least one CZ and two one-qubit
            // gates that are not the identity.
            if (t == 2) return clamped(phase_sweeps(m) + 2 * rotation_sweeps(m - 1));
            return clamped(oracle_sweeps(t, c));
    }
}

std::size_t lowered_gates_at_most(const QGate& gate) {
    const std::size_t m = gate.qubits_num();
    const GateType type = gate.gate_type();
    if (m <= 2 || is_non_gate(type)) return 1;
    const std::size_t t = gate.target_qubits().size();
    const std::size_t c = m - t;
    switch (type) {
        case GateType::X:
            return clamped(x_gates(c));
        case GateType::Z:
        case GateType::P:
            return clamped(phase_gates(c));
        case GateType::RX:
        case GateType::RY:
        case GateType::RZ:
            return clamped(rotation_gates(c));
        case GateType::CNOT:
            return clamped(x_gates(c + 1));
        case GateType::CZ:
        case GateType::CP:
            return clamped(phase_gates(c + 1));
        case GateType::CU:
            return clamped(one_qubit_gates(c + 1));
        case GateType::SWAP:
            return clamped(3 * x_gates(c + 1));
        case GateType::RZZ:
        case GateType::RYY:
        case GateType::RXX:
        case GateType::RZX:
            return clamped(2 * x_gates(c + 1) + rotation_gates(c) + 4 * one_qubit_gates(c));
        case GateType::TOFFOLI:
            if (c == 0) return 15;
            if (m > kToffoliShannonQubits) return clamped(x_gates(c + 2));
            return clamped(shannon_pieces(m).all());
        default:
            if (t == 1) return clamped(one_qubit_gates(c));
            return clamped(controlled_shannon_gates(t, c));
    }
}

bool cannot_carry(const QGate& gate) {
    // Gates on three or more qubits are lowered, and the lowering refuses projectors.
    return is_projector(gate.gate_type()) && gate.qubits_num() > 2;
}

namespace {

// The gate-by-gate run a fused program is weighed against: its cost (run_cost) on a state
// of `qubits` qubits.
struct GateByGateRun {
    double cost;
    std::size_t qubits;
};

// The decision before transpiling (takes_fusion_path), for a state of `state_qubits`
// qubits: the gate-by-gate run when the path is expected to pay; none otherwise.
std::optional<GateByGateRun> gate_by_gate_run_where_fusing_may_pay(const QCircuit& circuit,
                                                                    std::size_t state_qubits) {
    if (gate_by_gate_requests.load(std::memory_order_relaxed) > 0) return std::nullopt;
    if (circuit.qubits().size() < kMinQubits) return std::nullopt;
    if (circuit.gate_count() <= kMaxGatesRunDirectly) return std::nullopt;
    const std::vector<QGate> gates = circuit.gate_list();
    // The state holds at least the qubits up to the largest one the circuit uses.
    const std::size_t qubits = std::max(state_qubits, circuit.used_qubit_register().size);
    const double direct_cost = run_cost(gates, qubits);
    const int exponent = static_cast<int>(std::min<std::size_t>(qubits, 2048));
    const double sweeps_per_transpiled_gate = kTranspiledGateAmplitudes / std::ldexp(1.0, exponent);
    double lowered_sweeps = 0;
    double transpiled_gates = 0;
    for (const QGate& gate : gates) {
        if (cannot_carry(gate)) return std::nullopt;
        lowered_sweeps += static_cast<double>(lowering_sweeps_at_least(gate));
        transpiled_gates += static_cast<double>(lowered_gates_at_most(gate));
    }
    const double transpile_sweeps = transpiled_gates * sweeps_per_transpiled_gate;
    if (2 * transpile_sweeps > direct_cost || kRequiredSpeedup * lowered_sweeps + transpile_sweeps >= direct_cost) {
        return std::nullopt;
    }
    return GateByGateRun{direct_cost, qubits};
}

}  // namespace

bool takes_fusion_path(const QCircuit& circuit, std::size_t state_qubits) {
    return gate_by_gate_run_where_fusing_may_pay(circuit, state_qubits).has_value();
}

QCircuit transpile_and_fuse(const QCircuit& circuit) {
    Transpiler transpiler;
    QProg transpiled;
    {
        const QProg program(circuit);
        const std::vector<std::vector<int>> no_chip_edges;
        const std::unordered_map<int, int> no_initial_mapping;
        const std::vector<std::string> no_basic_gates;
        transpiler.transpile(transpiled, program, no_chip_edges, no_initial_mapping, kOptimizationLevel,
                             no_basic_gates);
    }
    const QProg fused = transpiled.collect_nq_blocks(kBlockQubits);
    QCircuit result;
    for (const QGate& gate : fused.gate_list()) result << gate;
    return result;
}

std::optional<QCircuit> fused_program(const QCircuit& circuit, std::size_t state_qubits) {
    const std::optional<GateByGateRun> direct = gate_by_gate_run_where_fusing_may_pay(circuit, state_qubits);
    if (!direct) return std::nullopt;
    QCircuit fused = transpile_and_fuse(circuit);
    if (kRequiredSpeedup * run_cost(fused.gate_list(), direct->qubits) >= direct->cost) return std::nullopt;
    return fused;
}

GateByGateForTesting::GateByGateForTesting() { gate_by_gate_requests.fetch_add(1); }

GateByGateForTesting::~GateByGateForTesting() { gate_by_gate_requests.fetch_sub(1); }

}  // namespace Zezira3::FusionPath
