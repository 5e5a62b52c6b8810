#pragma once

// Independent dense constructions for the circuit-model tests: operators built from
// Kronecker products of one-qubit terms, with no index arithmetic shared with the
// library.
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <exception>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace Zezira3::test_support {

using C = std::complex<double>;

inline Eigen::MatrixXcd kron(const Eigen::MatrixXcd& a, const Eigen::MatrixXcd& b) {
    Eigen::MatrixXcd out(a.rows() * b.rows(), a.cols() * b.cols());
    for (Eigen::Index i = 0; i < a.rows(); ++i) {
        for (Eigen::Index j = 0; j < a.cols(); ++j) {
            out.block(i * b.rows(), j * b.cols(), b.rows(), b.cols()) = a(i, j) * b;
        }
    }
    return out;
}

// |row><col| on one qubit.
inline Eigen::MatrixXcd ket_bra(int row, int col) {
    Eigen::MatrixXcd m = Eigen::MatrixXcd::Zero(2, 2);
    m(row, col) = 1;
    return m;
}

// The operator on qubits 0 .. n-1 (qubit q on bit q of the index) that applies `matrix`
// to `qubits` (bit k of its index on qubits[k]) and the identity elsewhere:
// sum over (a, b) of matrix(a, b) times the product over qubits, from n-1 down, of
// |a_k><b_k| on qubits[k] and I on the others.
inline Eigen::MatrixXcd on_qubits(const Eigen::MatrixXcd& matrix,
                                  const std::vector<std::size_t>& qubits, std::size_t n) {
    const Eigen::Index dim = Eigen::Index{1} << n;
    Eigen::MatrixXcd full = Eigen::MatrixXcd::Zero(dim, dim);
    for (Eigen::Index a = 0; a < matrix.rows(); ++a) {
        for (Eigen::Index b = 0; b < matrix.cols(); ++b) {
            if (matrix(a, b) == C(0)) continue;
            Eigen::MatrixXcd term = Eigen::MatrixXcd::Identity(1, 1);
            for (std::size_t q = n; q-- > 0;) {
                const auto k = std::find(qubits.begin(), qubits.end(), q) - qubits.begin();
                const bool acted = static_cast<std::size_t>(k) < qubits.size();
                term = kron(term, acted ? ket_bra((a >> k) & 1, (b >> k) & 1)
                                        : Eigen::MatrixXcd::Identity(2, 2));
            }
            full += matrix(a, b) * term;
        }
    }
    return full;
}

// The controlled form on n qubits: `matrix` on `targets` where every control is 1, the
// identity elsewhere, as I - P + P (matrix on targets), P the projector on controls = 1.
inline Eigen::MatrixXcd controlled_on_qubits(const Eigen::MatrixXcd& matrix,
                                             const std::vector<std::size_t>& controls,
                                             const std::vector<std::size_t>& targets,
                                             std::size_t n) {
    const Eigen::Index dim = Eigen::Index{1} << n;
    Eigen::MatrixXcd projector = Eigen::MatrixXcd::Identity(dim, dim);
    for (const std::size_t c : controls) projector = projector * on_qubits(ket_bra(1, 1), {c}, n);
    return Eigen::MatrixXcd::Identity(dim, dim) - projector + projector * on_qubits(matrix, targets, n);
}

// Applies `matrix` (bit k of its index on qubits[k]) to every column of `columns`, whose
// rows are indexed with qubit q on bit q. The same operator as on_qubits, applied by
// gathering the 2^k amplitudes each group of indices shares, so it scales to the sizes
// the transpiler tests need. With `controls`, only the groups where every control qubit
// is 1 are changed (the controlled_on_qubits operator).
inline void apply_on_qubits(Eigen::MatrixXcd& columns, const Eigen::MatrixXcd& matrix,
                            const std::vector<std::size_t>& qubits,
                            const std::vector<std::size_t>& controls = {}) {
    const Eigen::Index group = Eigen::Index{1} << qubits.size();
    std::size_t mask = 0, control_mask = 0;
    for (const std::size_t q : qubits) mask |= std::size_t{1} << q;
    for (const std::size_t c : controls) control_mask |= std::size_t{1} << c;
    std::vector<Eigen::Index> rows(group);
    Eigen::VectorXcd gathered(group);
    Eigen::VectorXcd result(group);
    for (Eigen::Index base = 0; base < columns.rows(); ++base) {
        if (static_cast<std::size_t>(base) & mask) continue;
        if ((static_cast<std::size_t>(base) & control_mask) != control_mask) continue;
        for (Eigen::Index a = 0; a < group; ++a) {
            std::size_t row = static_cast<std::size_t>(base);
            for (std::size_t k = 0; k < qubits.size(); ++k) {
                if ((a >> k) & 1) row |= std::size_t{1} << qubits[k];
            }
            rows[a] = static_cast<Eigen::Index>(row);
        }
        for (Eigen::Index c = 0; c < columns.cols(); ++c) {
            for (Eigen::Index a = 0; a < group; ++a) gathered(a) = columns(rows[a], c);
            result.noalias() = matrix * gathered;
            for (Eigen::Index a = 0; a < group; ++a) columns(rows[a], c) = result(a);
        }
    }
}

// The unitary on n qubits of gates applied in order, each as matrix(true) over its
// qubits in ascending order.
inline Eigen::MatrixXcd unitary_of(const std::vector<QGate>& gates, std::size_t n) {
    const Eigen::Index dim = Eigen::Index{1} << n;
    Eigen::MatrixXcd total = Eigen::MatrixXcd::Identity(dim, dim);
    for (const QGate& gate : gates) {
        std::vector<std::size_t> qubits = gate.qubits();
        std::sort(qubits.begin(), qubits.end());
        apply_on_qubits(total, gate.matrix(true), qubits);
    }
    return total;
}

// The gates applied in order to every column of `columns` (qubit q on bit q of the row),
// for qubit counts where the full unitary would be slow. Each gate's type matrix over
// its targets (matrix_expanded) acts where all its controls are 1, as its adjoint when
// daggered: the library's widening over controls is not used.
inline Eigen::MatrixXcd apply_gates(const std::vector<QGate>& gates, Eigen::MatrixXcd columns) {
    for (const QGate& gate : gates) {
        std::vector<std::size_t> targets = gate.target_qubits();
        std::sort(targets.begin(), targets.end());
        const Eigen::MatrixXcd m = gate.matrix_expanded();
        apply_on_qubits(columns, gate.is_dagger() ? Eigen::MatrixXcd(m.adjoint()) : m, targets,
                        gate.control_qubits());
    }
    return columns;
}

// `count` columns of 2^n independent complex normal entries (unnormalised states).
inline Eigen::MatrixXcd random_columns(std::size_t n, Eigen::Index count, std::mt19937& rng) {
    std::normal_distribution<double> normal;
    Eigen::MatrixXcd columns(Eigen::Index{1} << n, count);
    for (Eigen::Index i = 0; i < columns.size(); ++i) columns(i) = C(normal(rng), normal(rng));
    return columns;
}

// `count` distinct qubits below `range`, in random order.
inline std::vector<std::size_t> random_qubits(std::size_t count, std::size_t range,
                                              std::mt19937& rng) {
    std::vector<std::size_t> all(range);
    std::iota(all.begin(), all.end(), std::size_t{0});
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(count);
    return all;
}

inline Eigen::MatrixXcd random_unitary(Eigen::Index dim, std::mt19937& rng) {
    std::normal_distribution<double> normal;
    Eigen::MatrixXcd z(dim, dim);
    for (Eigen::Index i = 0; i < z.size(); ++i) z(i) = C(normal(rng), normal(rng));
    return Eigen::HouseholderQR<Eigen::MatrixXcd>(z).householderQ();
}

inline double max_difference(const Eigen::MatrixXcd& a, const Eigen::MatrixXcd& b) {
    if (a.rows() != b.rows() || a.cols() != b.cols()) return INFINITY;
    return a.size() == 0 ? 0.0 : (a - b).cwiseAbs().maxCoeff();
}

// max |e^{i phi} a - b| for the phase phi that best aligns a with b (the argument of
// sum conj(a) b). Unlike a trace test it sees first-order errors.
inline double max_difference_up_to_phase(const Eigen::MatrixXcd& a, const Eigen::MatrixXcd& b) {
    if (a.rows() != b.rows() || a.cols() != b.cols()) return INFINITY;
    if (a.size() == 0) return 0.0;
    const C overlap = (a.conjugate().cwiseProduct(b)).sum();
    const C phase = std::abs(overlap) > 0 ? overlap / std::abs(overlap) : C(1);
    return (phase * a - b).cwiseAbs().maxCoeff();
}

// Assertions for dense comparisons: phase included, or up to one global phase.
inline testing::AssertionResult equal_including_phase(const Eigen::MatrixXcd& actual,
                                                      const Eigen::MatrixXcd& expected,
                                                      double tol) {
    const double difference = max_difference(actual, expected);
    if (difference <= tol) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "max difference " << difference << " > " << tol;
}

inline testing::AssertionResult equal_up_to_phase(const Eigen::MatrixXcd& actual,
                                                  const Eigen::MatrixXcd& expected, double tol) {
    const double difference = max_difference_up_to_phase(actual, expected);
    if (difference <= tol) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "max difference after phase alignment " << difference
                                       << " > " << tol;
}

// Gate lists equal entry by entry: type, targets, controls, dagger flag and parameters
// (parameters compared exactly). The failure names the first gate that differs.
inline testing::AssertionResult same_gates(const std::vector<QGate>& a, const std::vector<QGate>& b) {
    if (a.size() != b.size()) return testing::AssertionFailure() << a.size() << " vs " << b.size() << " gates";
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].gate_type() != b[i].gate_type() || a[i].target_qubits() != b[i].target_qubits() ||
            a[i].control_qubits() != b[i].control_qubits() || a[i].is_dagger() != b[i].is_dagger() ||
            a[i].parameters() != b[i].parameters()) {
            return testing::AssertionFailure() << "gate " << i << " differs: " << a[i].name() << " / " << b[i].name();
        }
    }
    return testing::AssertionSuccess();
}

// The message of the std::exception `action` throws, or "" if it throws none; traces
// written on the way are swallowed.
template <typename Error = std::exception>
std::string error_text(const std::function<void()>& action) {
    testing::internal::CaptureStderr();
    std::string text;
    try {
        action();
    } catch (const Error& e) {
        text = e.what();
    }
    testing::internal::GetCapturedStderr();
    return text;
}

// What `action` writes to the standard error stream while it throws.
inline std::string trace_of(const std::function<void()>& action) {
    testing::internal::CaptureStderr();
    try {
        action();
    } catch (const std::exception&) {
    }
    return testing::internal::GetCapturedStderr();
}

}  // namespace Zezira3::test_support
