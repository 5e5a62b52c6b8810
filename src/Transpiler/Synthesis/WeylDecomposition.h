#pragma once

// The canonical form of a two-qubit unitary over the Weyl chamber:
//
//   U = e^{i global_phase} (K1l (x) K1r) Ud(a, b, c) (K2l (x) K2r),
//   Ud(a, b, c) = exp(i (a X(x)X + b Y(x)Y + c Z(x)Z)),
//
// with 2x2 factors of determinant 1 and pi/4 >= a >= b >= |c|. In A (x) B the left factor
// acts on the more significant bit of the 4x4 index: (A (x) B)[2i + k][2j + l] =
// A[i][j] B[k][l].
#include <Eigen/Dense>

#include <utility>

namespace Zezira3 {

// i X, i Y and i Z; built when the library is loaded, read-only afterwards.
extern const Eigen::Matrix2cd ipauli_x;
extern const Eigen::Matrix2cd ipauli_y;
extern const Eigen::Matrix2cd ipauli_z;

// fmod(x, m) moved into [0, m) when negative (-0.0 stays -0.0).
double fmod_positive(double x, double m);

// With B the unnormalised magic basis (rows (1, i, 0, 0), (0, 0, i, 1), (0, 0, i, -1),
// (1, -i, 0, 0)): (B^dagger / 2) U B when `to_magic`, else B U (B^dagger / 2).
Eigen::Matrix4cd magic_basis_transform(const Eigen::Matrix4cd& U, bool to_magic);

// The record is complete once a constructor (or _decompose) returns, and is read-only
// afterwards, so finished records may be shared between threads; any number of threads
// may decompose different matrices at once.
class WeylDecomposition {
public:
    // Fields are left for _decompose to fill; the factors start as zero matrices.
    WeylDecomposition();
    // Decomposes `unitary` (read as 4x4; `tolerance` is kept for callers and consulted by
    // no step). The input should be unitary: other matrices give a record that does not
    // reproduce them, or one of the failures of _decompose.
    WeylDecomposition(const Eigen::Matrix4cd& unitary, double tolerance);
    // The same for a dynamic matrix, which must be 4x4 (std::invalid_argument
    // "Expected a 4x4 matrix for target." otherwise).
    WeylDecomposition(const Eigen::MatrixXcd& unitary, double tolerance);

    // Fills every field. Throws std::runtime_error "Eigen decomposition reconstruction
    // failed!" when the symmetric matrix cannot be diagonalised, and passes the failures
    // of decompose_two_qubit_product_gate through; the record is then not to be read.
    void _decompose(const Eigen::Matrix4cd& unitary, double tolerance);

    // P real orthogonal (as complex) and D with P diag(D) P^T = M2 within
    // 1e-10 max(|M2|_F, 1), for a complex symmetric M2: the real symmetric matrices
    // x Re M2 + y Im M2 are tried for a fixed list of 33 (x, y).
    static std::pair<Eigen::Matrix4cd, Eigen::Vector4cd> _diagonalize(const Eigen::Matrix4cd& M2);
    // One attempt with (x, y); true and (P, D) written when the reconstruction holds.
    static bool _diagonalize_attempt(const Eigen::Matrix4cd& M2, double x, double y,
                                     Eigen::Matrix4cd& P, Eigen::Vector4cd& D);

    // Snapping to special points (WeylSnapping.h).
    // 1.0 when the trace fidelity between Ud(a, b, c) and Ud(a', b', c') reaches
    // 0.999999999, else 0.0.
    double _is_close(double a_, double b_, double c_) const;
    // The p of a point (p, p, p) near (a, b, c).
    static double _closest_equal_abc(double a, double b, double c);
    // Runs the closeness tests in order and applies the first specialisation that matches.
    void _specialize();
    void _specialize_zero();
    void _specialize_swap_class();
    void _specialize_equal_abc();
    void _specialize_equal_ab_neg_c();
    void _specialize_a_only();
    void _specialize_quarter_ab();
    void _specialize_a_eq_b();
    void _specialize_b_eq_c();
    void _specialize_b_eq_neg_c();

    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    double global_phase = 0.0;
    Eigen::Matrix2cd K1l = Eigen::Matrix2cd::Zero();  // applied last, more significant bit
    Eigen::Matrix2cd K1r = Eigen::Matrix2cd::Zero();  // applied last, less significant bit
    Eigen::Matrix2cd K2l = Eigen::Matrix2cd::Zero();  // applied first, more significant bit
    Eigen::Matrix2cd K2r = Eigen::Matrix2cd::Zero();  // applied first, less significant bit
    // Set only by the swap-class snap from c <= 0; selects the variant of the phase
    // correction for the snap.
    bool flipped = false;
    Eigen::Matrix4cd magic_basis;
    Eigen::Matrix4cd magic_basis_half_adjoint;
};

}  // namespace Zezira3
