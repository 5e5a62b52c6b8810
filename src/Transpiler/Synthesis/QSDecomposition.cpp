/*
 * Shannon decomposition of a 2^n x 2^n unitary onto the given qubits. decompose validates its
 * input, stores mode and keep_order on the object (the guard restores them if it throws) and
 * recurses on the closest unitary. _qsd emits nothing for the identity, a U4 for one qubit, the
 * two-qubit synthesizer for two qubits and a demultiplex for block-diagonal matrices. Otherwise it
 * uses a cosine-sine split: demultiplex C and D, a uniformly controlled RY on q.back(), then
 * demultiplex A and B. _demultiplex reads the stored mode, so it has to be set first. Mode 2 turns
 * each block pair into two recursive _qsd calls around a uniformly controlled RZ. Mode 3 keeps
 * splitting with cosine-sine steps until the blocks are 2x2, then hands them to uc_decomposition.
 */
#include "Transpiler/Synthesis/QSDecomposition.h"

#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "Transpiler/MatrixHelpers.h"
#include "Transpiler/Synthesis/TwoQubitBasisDecomposer.h"
#include "Utils/ErrorTrace.h"
#include "Transpiler/Synthesis/UniformlyControlledGates.h"

#include <bit>
#include <cmath>
#include <complex>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace Zezira3 {

namespace {

// Source tag attached to the traced errors thrown below.
constexpr std::string_view kSource = "Decomposition";

// q must not be empty.
std::vector<std::size_t> without_last(const std::vector<std::size_t>& q) {
    return {q.begin(), q.end() - 1};
}

// Restores a record's settings unless the decomposition completes.
class SettingsGuard {
public:
    SettingsGuard(QSDecomposition& record)
        : m_record(record), m_mode(record.mode), m_keep_order(record.keep_order) {}
    // Runs on both paths; the settings are rolled back only when done() was never reached, that
    // is, when the decomposition threw.
    ~SettingsGuard() {
        if (!m_done) {
            m_record.mode = m_mode;
            m_record.keep_order = m_keep_order;
        }
    }
    void done() { m_done = true; }

private:
    QSDecomposition& m_record;
    int m_mode;
    bool m_keep_order;
    bool m_done = false;
};

}  // namespace

QSDecomposition::QSDecomposition() : two_qubit(&TwoQubitBasisDecomposer::shared_instance()) {}

QCircuit QSDecomposition::decompose(const Eigen::MatrixXcd& U,
                                    const std::vector<std::size_t>& qubits, int mode,
                                    bool keep_order) {
    std::vector<std::size_t> q = qubits;
    if (mode != 2 && mode != 3) throw std::runtime_error("supports qsd or csd");
    // Duplicates shrink the set. Example: {0, 2, 0} gives a set of size 2 against 3 qubits.
    if (std::set<std::size_t>(q.begin(), q.end()).size() != q.size()) {
        throw std::runtime_error("input repeated qubits, need check");
    }
    const auto rows = static_cast<std::uint64_t>(U.rows());
    // An empty matrix has no log2; it is no power of two either.
    if (rows == 0) throw std::runtime_error("matrix dim need 2**qnum");
    // floor(log2): 8 rows give bit_width 4, so 3. A size of 6 gives 2, passes a two-qubit count,
    // and is then refused because 1 << 2 = 4 is not 6.
    const std::uint64_t log2_rows = std::bit_width(rows) - 1;
    if (log2_rows != q.size()) throw std::runtime_error("matrix dim not matching qubits size");
    if ((std::uint64_t{1} << log2_rows) != rows) throw std::runtime_error("matrix dim need 2**qnum");
    if (U.rows() != U.cols() || !U.isUnitary(1e-6)) throw std::runtime_error("is not a unitary matrix");
    // With zero qubits only the 1x1 matrix 1 is accepted.
    if (rows == 1 && !matrices_close(U, Eigen::MatrixXcd::Identity(1, 1), 1e-7)) {
        throw std::runtime_error(
            "QSDecomposition: a 1x1 matrix other than 1 is a phase with no qubit to carry it.");
    }
    // _qsd splits on q.back(), so without keep_order it splits on qubits[0].
    if (!keep_order) std::reverse(q.begin(), q.end());
    // Created after validation, so the early throws above have changed nothing to restore.
    SettingsGuard guard(*this);
    this->mode = mode;
    this->keep_order = keep_order;
    // The recursion needs unitary blocks to rounding: its eigen-decompositions and
    // cosine-sine steps go wrong by O(1) on a matrix merely within 1e-6 of unitary.
    QCircuit result = _qsd(closest_unitary(U), q);
    guard.done();
    return result;
}

QCircuit QSDecomposition::_qsd(const Eigen::MatrixXcd& U, const std::vector<std::size_t>& q) {
    const Eigen::Index b = U.rows();
    QCircuit result(std::bit_width(static_cast<std::uint64_t>(b)) - 1);
    // A 1x1 input always ends here, since decompose accepts only the 1x1 identity.
    if (matrices_close(U, Eigen::MatrixXcd::Identity(b, b), 1e-7)) return result;
    if (b == 2) {
        result << U4(q[0], Eigen::Matrix2cd(U));
        return result;
    }
    if (b == 4) {
        result << two_qubit->synthesize(U, q);
        return result;
    }
    const Eigen::Index m = b / 2;
    // Off-diagonal blocks with every entry at most 1e-8 mean q.back() only selects between the two
    // diagonal blocks, so the cosine-sine split is skipped.
    const bool block_diagonal = (U.bottomLeftCorner(m, m).array().abs() <= 1e-8).all() &&
                                (U.topRightCorner(m, m).array().abs() <= 1e-8).all();
    if (block_diagonal) return _demultiplex({U.topLeftCorner(m, m), U.bottomRightCorner(m, m)}, q);

    Eigen::MatrixXcd A, B, C, D;
    std::vector<double> theta;
    _cosine_sine_decomposition(U, A, B, theta, C, D);
    const QCircuit right = _demultiplex({C, D}, q);
    std::vector<double> angles(theta.size());
    // RY(2 theta) has entries cos theta and sin theta, which is why the CS angles are doubled.
    for (std::size_t i = 0; i < theta.size(); ++i) angles[i] = 2 * theta[i];
    const QCircuit middle = uc_rotation_circuit(without_last(q), q.back(), angles, UCRotationAxis::Y);
    const QCircuit left = _demultiplex({A, B}, q);
    // In time order, C and D act first and A and B act last.
    result << right << middle << left;
    return result;
}

QCircuit QSDecomposition::_demultiplex(const std::vector<Eigen::MatrixXcd>& blocks,
                                       const std::vector<std::size_t>& q) {
    if (mode == 2) return _qs_demultiplex(blocks, q);
    if (mode == 3) {
        if (blocks.empty()) throw std::runtime_error("QSDecomposition: no blocks to demultiplex.");
        if (blocks.front().rows() == 2) {
            // 2x2 blocks: target q[0], controlled by all the other qubits.
            return uc_decomposition({q.begin() + 1, q.end()}, q[0], blocks, false);
        }
        return _csd_step(blocks, q);
    }
    // Reached only with a mode other than 2 or 3, which decompose refuses earlier.
    throw_traced("Zezira3::QSDecomposition::_demultiplex",
                 "QSDecomposition DecompositionMode error.", TracePosition{kSource, __LINE__});
}

QCircuit QSDecomposition::_qs_demultiplex(const std::vector<Eigen::MatrixXcd>& blocks,
                                          const std::vector<std::size_t>& q) {
    if (blocks.size() != 2) throw std::runtime_error("um_vec size != 2 ");
    const Eigen::MatrixXcd& U0 = blocks[0];
    const Eigen::MatrixXcd& U1 = blocks[1];
    // diag(U0, U1) = (V on the lower qubits) diag(d, conj d) (W on the lower qubits),
    // with V d^2 V^dag the eigen-decomposition of U0 U1^dag.
    const Eigen::MatrixXcd X = U0 * U1.adjoint();
    Eigen::MatrixXcd V;
    Eigen::VectorXcd d(X.rows());
    // An exact comparison. For a Hermitian X the eigenvalues are real; a negative one, such as -1,
    // becomes d = i through the complex square root.
    if (X == X.adjoint()) {
        const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> solver(X);
        V = solver.eigenvectors();
        for (Eigen::Index i = 0; i < d.size(); ++i) d(i) = std::sqrt(std::complex<double>(solver.eigenvalues()(i)));
    } else {
        const Eigen::ComplexSchur<Eigen::MatrixXcd> schur(X);
        V = schur.matrixU();
        // X is a product of unitaries and so normal; its Schur form is diagonal to rounding, so
        // its diagonal holds the eigenvalues and V the eigenvectors.
        for (Eigen::Index i = 0; i < d.size(); ++i) d(i) = std::sqrt(schur.matrixT()(i, i));
    }
    // V is projected onto the nearest unitary only when the solver's vectors drift from unitary.
    if (V.rows() != V.cols() || !V.isUnitary(1e-6)) {
        std::fputs("need closest unitary\n", stdout);
        std::fflush(stdout);
        V = closest_unitary(V);
    }
    // Since |d_i| = 1, dividing by conj d equals multiplying by d, so W = d V^dag U1.
    const Eigen::MatrixXcd W = d.asDiagonal() * V.adjoint() * U1;
    // Both halves must be rebuilt within 0.01, otherwise a traced error is thrown.
    const bool correct = V.rows() == V.cols() && V.isUnitary(1e-6) && W.rows() == W.cols() &&
                         W.isUnitary(1e-6) &&
                         matrices_close(U0, V * d.asDiagonal() * W, 0.01) &&
                         matrices_close(U1, V * d.conjugate().asDiagonal() * W, 0.01);
    if (!correct) {
        throw_traced("Zezira3::QSDecomposition::_qs_demultiplex",
                     "Demultiplexing of unitary not correct!", TracePosition{kSource, __LINE__});
    }
    const std::vector<std::size_t> lower = without_last(q);
    const QCircuit pw = _qsd(W, lower);
    std::vector<double> angles(static_cast<std::size_t>(d.size()));
    // RZ(-2 arg d) = diag(d, conj d) on q.back(). Example: d = i gives RZ(-pi) = diag(i, -i).
    for (Eigen::Index i = 0; i < d.size(); ++i) angles[static_cast<std::size_t>(i)] = -2 * std::atan2(d(i).imag(), d(i).real());
    const QCircuit pz = uc_rotation_circuit(lower, q.back(), angles, UCRotationAxis::Z);
    const QCircuit pv = _qsd(V, lower);
    QCircuit result;
    // diag(U0, U1) = V D W, so W is applied first and V last.
    result << pw << pz << pv;
    return result;
}

QCircuit QSDecomposition::_csd_step(const std::vector<Eigen::MatrixXcd>& blocks,
                                    const std::vector<std::size_t>& q) {
    std::vector<Eigen::MatrixXcd> right, left;
    std::vector<double> angles;
    // Each block yields two right blocks and two left blocks, so the number of blocks doubles at
    // every step.
    for (const Eigen::MatrixXcd& block : blocks) {
        Eigen::MatrixXcd A, B, C, D;
        std::vector<double> theta;
        _cosine_sine_decomposition(block, A, B, theta, C, D);
        right.push_back(std::move(C));
        right.push_back(std::move(D));
        for (const double t : theta) angles.push_back(2 * t);
        left.push_back(std::move(A));
        left.push_back(std::move(B));
    }
    QCircuit result;
    result << _demultiplex(right, q);
    // The rotation acts on the qubit that selects between the two halves of a block.
    const std::size_t p = q.size() - (std::bit_width(right.size()) - 1);
    std::vector<std::size_t> controls = q;
    controls.erase(controls.begin() + static_cast<std::ptrdiff_t>(p));
    result << uc_rotation_circuit(controls, q[p], angles, UCRotationAxis::Y);
    result << _demultiplex(left, q);
    return result;
}

}  // namespace Zezira3
