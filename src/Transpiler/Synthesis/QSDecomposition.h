#pragma once

// The quantum Shannon decomposition: any unitary on n qubits as a circuit of one-qubit
// U4 gates, CZ-based two-qubit circuits and uniformly controlled RY/RZ rotations.
//
// Qubit convention: for a working qubit list q[0..n-1], bit t of a matrix index is the
// state of q[t] (q[0] least significant). With keep_order false the caller's list is
// reversed first, so the caller's first qubit becomes the most significant.
//
// Errors are std::runtime_error with the message alone; those marked "traced" first
// write "Decomposition <line> <function> <message>" to the standard error stream.
#include "Core/QuantumCircuit/QCircuit.h"

#include <Eigen/Dense>

#include <cstddef>
#include <vector>

namespace Zezira3 {

class TwoQubitBasisDecomposer;

// False when an entry of either matrix is not finite or the shapes differ; otherwise
// whether every |a(i,j) - b(i,j)| <= tol. Two empty matrices of equal shape are close.
bool matrices_close(const Eigen::MatrixXcd& a, const Eigen::MatrixXcd& b, double tol);

class QSDecomposition {
public:
    // 2: demultiplex by eigen-decomposition (quantum Shannon); 3: by cosine-sine steps.
    int mode = 2;
    bool keep_order = false;
    // The decomposer for 4x4 blocks; not owned.
    const TwoQubitBasisDecomposer* two_qubit;

    // Mode 2, keep_order false, the process-wide two-qubit decomposer.
    QSDecomposition();

    // The circuit of U (2^n x 2^n) on the n qubits. Checks, in order: mode 2 or 3
    // ("supports qsd or csd"); no qubit twice ("input repeated qubits, need check");
    // floor(log2(rows)) equals the qubit count ("matrix dim not matching qubits size";
    // an empty matrix fails the next check); rows a power of two ("matrix dim need
    // 2**qnum"); U square and unitary within 1e-6 ("is not a unitary matrix"). A 1x1
    // matrix (no qubits) must be within 1e-7 of 1 and gives an empty circuit. mode and
    // keep_order are stored for the run and stay only when it succeeds. The circuit is
    // that of U's nearest unitary (closest_unitary): mode 2 gives it exactly, global
    // phase included; mode 3 up to a global phase. Writes "need closest unitary\n" to
    // standard output when an eigenbasis has to be made unitary (the decomposition goes
    // on).
    QCircuit decompose(const Eigen::MatrixXcd& U, const std::vector<std::size_t>& qubits,
                       int mode, bool keep_order);

    // U = diag(A, B) [[C_t, -S_t], [S_t, C_t]] diag(C, D) for U of dimension 2m, with
    // C_t = diag(cos theta_i), S_t = diag(sin theta_i), theta_i in [0, pi/2] appended
    // to `theta`. Fails (traced "csd fail!") unless U is square of even dimension and the
    // factors rebuild it within 0.01; the outputs are then partly written.
    static void _cosine_sine_decomposition(const Eigen::MatrixXcd& U, Eigen::MatrixXcd& A,
                                           Eigen::MatrixXcd& B, std::vector<double>& theta,
                                           Eigen::MatrixXcd& C, Eigen::MatrixXcd& D);

    QCircuit _qsd(const Eigen::MatrixXcd& U, const std::vector<std::size_t>& q);
    // The circuit of diag(blocks) over q, by mode.
    QCircuit _demultiplex(const std::vector<Eigen::MatrixXcd>& blocks,
                          const std::vector<std::size_t>& q);
    // Mode 2: exactly two blocks ("um_vec size != 2 " otherwise).
    QCircuit _qs_demultiplex(const std::vector<Eigen::MatrixXcd>& blocks,
                             const std::vector<std::size_t>& q);
    // Mode 3: any number of blocks of equal even size (an empty list is refused).
    QCircuit _csd_step(const std::vector<Eigen::MatrixXcd>& blocks,
                       const std::vector<std::size_t>& q);
};

}  // namespace Zezira3
