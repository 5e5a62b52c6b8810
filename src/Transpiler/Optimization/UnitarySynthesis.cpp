#include "Transpiler/Optimization/UnitarySynthesis.h"

#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/MatrixHelpers.h"
#include "Transpiler/Optimization/TwoQubitProduct.h"

#include <algorithm>
#include <complex>
#include <stdexcept>

namespace Zezira3 {
namespace {

// How near a product's factors must reproduce the block (the product test's own
// tolerance): a tighter bound would send every near-product to an ORACLE.
constexpr double kProductTolerance = 1e-6;
// A factor this close to a multiple of the identity is not emitted.
constexpr double kIdentityTolerance = 1e-12;
// How far the block's product may be from unitary and still be resynthesised.
constexpr double kUnitaryTolerance = 1e-8;

[[noreturn]] void fail() { throw std::runtime_error("unitary_synthesis error"); }

// The scalar of a factor that is the identity up to phase.
std::complex<double> phase_of(const Eigen::Matrix2cd& m) { return m.trace() / 2.0; }

}  // namespace

bool passes_resynthesis_screening(const DAGQCircuit& dag, const TwoQubitBlock& block) {
    int two_qubit_gates = 0;
    for (const std::uint64_t id : block.vertex_ids) {
        const DAGVertex* vertex = dag.vertex(id);
        if (vertex == nullptr) fail();
        if (is_non_gate(vertex->gate.gate_type())) return false;
        if (vertex->gate.qubits_num() == 2) ++two_qubit_gates;
    }
    return two_qubit_gates >= 2;
}

void unitary_synthesis(const DAGQCircuit& dag, const TwoQubitBlock& block, int i,
                       std::vector<std::vector<QGate>>& results, std::vector<std::uint8_t>& changed) {
    if (!passes_resynthesis_screening(dag, block)) return;
    if (block.qubits.size() != 2) fail();

    const std::size_t q_lo = std::min(block.qubits[0], block.qubits[1]);
    const std::size_t q_hi = std::max(block.qubits[0], block.qubits[1]);
    Eigen::Matrix4cd U = Eigen::Matrix4cd::Identity();
    for (const std::uint64_t id : block.vertex_ids) {
        const QGate& gate = dag.vertex(id)->gate;
        const Eigen::MatrixXcd M = gate.matrix(true);
        if (gate.qubits_num() == 1) {
            const std::size_t q = gate.targets().empty() ? gate.controls().front() : gate.targets().front();
            const Eigen::Matrix2cd m = M;
            if (q == q_lo) {
                U = kron_2x2(Eigen::Matrix2cd::Identity(), m) * U;
            } else if (q == q_hi) {
                U = kron_2x2(m, Eigen::Matrix2cd::Identity()) * U;
            } else {
                fail();
            }
        } else {
            std::vector<std::size_t> qubits = gate.qubits();
            std::sort(qubits.begin(), qubits.end());
            if (qubits.size() != 2 || qubits[0] != q_lo || qubits[1] != q_hi || M.rows() != 4) fail();
            U = Eigen::Matrix4cd(M) * U;
        }
    }
    // A projector (or a non-unitary oracle) has no unitary resynthesis: splitting it
    // would divide by a zero determinant.
    if (!((U.adjoint() * U - Eigen::Matrix4cd::Identity()).cwiseAbs().maxCoeff() <= kUnitaryTolerance)) {
        return;
    }

    std::vector<QGate>& out = results[static_cast<std::size_t>(i)];
    bool emitted_product = false;
    if (is_two_qubit_product(U)) {
        TwoQubitFactors f = split_two_qubit_product(U);
        if ((kron_2x2(f.A, f.B) - U).cwiseAbs().maxCoeff() <= kProductTolerance) {
            const bool keep_a = !is_identity_up_to_phase(f.A, kIdentityTolerance);
            const bool keep_b = !is_identity_up_to_phase(f.B, kIdentityTolerance);
            // The block's exact operator, global phase included: a dropped factor's
            // phase rides on the other one.
            if (keep_a && !keep_b) f.A *= phase_of(f.B);
            if (keep_b && !keep_a) f.B *= phase_of(f.A);
            if (keep_a) out.push_back(U4(q_hi, f.A));
            if (keep_b) out.push_back(U4(q_lo, f.B));
            if (!keep_a && !keep_b) {
                const std::complex<double> phase = phase_of(f.A) * phase_of(f.B);
                if (std::abs(phase - 1.0) > kIdentityTolerance) {
                    out.push_back(U4(q_lo, Eigen::Matrix2cd(phase * Eigen::Matrix2cd::Identity())));
                }
            }
            emitted_product = true;
        }
    }
    if (!emitted_product) out.push_back(construct_oracle_gate(Eigen::MatrixXcd(U), {q_lo, q_hi}));
    changed[static_cast<std::size_t>(i)] = 1;
}

}  // namespace Zezira3
