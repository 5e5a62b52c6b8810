// The deepest calls of the library stay within the stack each call from Python makes sure
// of (Utils/CallStack.h), on every route: under a memory cap the decompositions and
// products that OpenBLAS would make fall back to Eigen's, whose temporaries then must not
// go to the stack.
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "StateKit/CircuitUnitary.h"
#include "StateKit/DenseDecompositions.h"
#include "StateKit/DensityMatrix.h"
#include "StateKit/StateFidelity.h"
#include "StateKit/StateVector.h"
#include "StateKit/Testing.test.h"
#include "Utils/CallStack.h"
#include "Utils/ChildProcess.test.h"
#include "Utils/StackDepth.test.h"

#include <gtest/gtest.h>

#include <alloca.h>
#include <omp.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace Zezira3::StateKit {
namespace {

constexpr std::size_t kKiB = 1024;
// What the bindings' own frames may take above a library call.
constexpr std::size_t kBindingFrames = 32 * kKiB;
// Room that a cap leaves: too little for any of OpenBLAS's calls, enough for the inputs.
constexpr std::size_t kCappedRoom = std::size_t{96} << 20;

CMatrix::Dense positive(Eigen::Index n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const CMatrix::Dense a = Testing::random_matrix(rng, n, n);
    const CMatrix::Dense rho = a * a.adjoint() + CMatrix::Dense::Identity(n, n);
    return rho / rho.trace();
}

std::vector<std::vector<std::complex<double>>> rows_of(const CMatrix::Dense& m) {
    std::vector<std::vector<std::complex<double>>> rows(static_cast<std::size_t>(m.rows()));
    for (Eigen::Index r = 0; r < m.rows(); ++r) rows[static_cast<std::size_t>(r)].assign(m.row(r).begin(), m.row(r).end());
    return rows;
}

// Around the gates whose kernels take the most stack: a matrix on four targets, whose
// layout the kernel keeps on the stack, and one on five (on the heap).
QCircuit nested_1000_deep() {
    QCircuit deepest;
    deepest << H(0) << CNOT(0, 1) << Oracle({0, 1, 2, 3}, Eigen::MatrixXcd::Identity(16, 16))
            << Oracle({0, 1, 2, 3, 4}, Eigen::MatrixXcd::Identity(32, 32));
    for (int level = 2; level <= 1000; ++level) {
        QCircuit outer;
        outer << deepest;
        deepest = std::move(outer);
    }
    return deepest;
}

struct Case {
    std::string name;
    bool capped;  // under a cap, so that OpenBLAS's routes fall back to Eigen's
    std::function<void()> call;
};

TEST(CallStackDepth, TheDeepestCallsStayWithinTheStackACallReserves) {
    const CMatrix::Dense m600 = positive(600, 1), m300 = positive(300, 2), m200 = positive(200, 3);
    const CMatrix::Dense m1024 = positive(1024, 4);
    const auto rows256 = rows_of(positive(256, 5));
    const Case cases[] = {
        {"spectral norm of 600 x 600 (Gram matrix, Eigen's eigenvalues)", true, [&] { (void)spectral_norm(m600); }},
        {"spectral norm of 300 x 300 (Eigen's eigenvalues)", true, [&] { (void)spectral_norm(m300); }},
        {"eigensystem of 200 x 200", true, [&] { (void)hermitian_eigensystem(CMatrix::Dense(m200)); }},
        {"singular values of 63 x 40 (Eigen's)", false, [&] { (void)singular_values(m600.topLeftCorner(63, 40)); }},
        {"validation of a 10-qubit density matrix", true, [&] { (void)DensityMatrix(m1024).is_valid(); }},
        {"fidelity of two 8-qubit mixed states", true, [&] { (void)state_fidelity(rows256, rows256, true); }},
        {"circuits nested 1000 deep: built, walked, run and freed", false,
         [] {
             const QCircuit circuit = nested_1000_deep();
             (void)circuit.gate_list();
             (void)circuit.dagger().qubits();
             (void)circuit_unitary(circuit);
             (void)StateVector(5).evolve(circuit);
             (void)DensityMatrix(5).evolve(circuit);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Zezira3::Testing::in_child([&c] {
            const std::size_t depth = Zezira3::Testing::stack_depth_of([&c] {
                // Every part of a parallel loop on the calling thread.
                omp_set_num_threads(1);
                if (c.capped && !Zezira3::Testing::cap_memory(kCappedRoom)) std::abort();
                c.call();
            });
            const bool within = depth > 0 && depth + kBindingFrames <= kCallStackBytes;
            if (!within) std::fprintf(stderr, "%s: %zu KiB deep\n", c.name.c_str(), depth / kKiB);
            return within;
        });
    }
}


// What the bindings' frames take between the call's entry and the library's call.
[[gnu::noinline]] void below_the_bindings(const std::function<void()>& call) {
    auto* frames = static_cast<volatile char*>(alloca(kBindingFrames));
    asm volatile("" : : "r"(frames) : "memory");
    call();
}

// Each descent of the deepest walks makes sure of its stack (require_stack) within what
// the call reserved at its entry: the stack grows no further, which under a cap leaving no
// room would be refused where the walk fits.
TEST(CallStackDepth, TheDeepestWalksDescendWithinTheCallsReservation) {
    const QCircuit circuit = nested_1000_deep();
    Zezira3::Testing::in_child([&circuit] {
        omp_set_num_threads(1);
        reserve_call_stack();
        const std::size_t reserved = Zezira3::Testing::status_bytes("VmStk:");
        below_the_bindings([&circuit] {
            (void)QCircuit(circuit).gate_list();
            (void)circuit.dagger().qubits();
            (void)circuit_unitary(circuit);
            (void)StateVector(5).evolve(circuit);
        });
        const std::size_t after = Zezira3::Testing::status_bytes("VmStk:");
        if (after != reserved) std::fprintf(stderr, "the stack grew from %zu to %zu KiB\n", reserved / kKiB, after / kKiB);
        return after == reserved;
    });
}

}  // namespace
}  // namespace Zezira3::StateKit
