#include "StateKit/StateVector.h"

#include "StateKit/CircuitUnitary.h"
#include "StateKit/LargeBuffers.h"
#include "StateKit/VectorNorm.h"
#include "StateKit/Warning.h"
#include "Utils/SizeLimit.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <string>

namespace Zezira3::StateKit {

namespace {

constexpr const char* kWhat = "StateVector";

void require_amplitudes(bool empty) {
    if (empty) {
        throw std::invalid_argument(
            "StateVector: no amplitudes given; a state needs at least one.");
    }
}

// All 2^qubits amplitudes zero (a 2^qubits x 1 matrix), after refusing a vector beyond
// the size limit.
CMatrix::Dense zero_column(std::uint64_t qubits) {
    return CMatrix::Dense::Zero(static_cast<Eigen::Index>(checked_dimension(qubits, kWhat)), 1);
}

// The norm that normalises `count` amplitudes, after refusing any that is not finite
// (the first such named) and all of them zero; scaled where a double cannot hold it or
// its square (VectorNorm.h). A norm that is finite and positive shows every amplitude
// finite and one not zero; only otherwise are the amplitudes examined one by one.
ScaledNorm normalising_norm(const std::complex<double>* data, std::uint64_t count) {
    const ScaledNorm norm = scaled_norm(data, count);
    if (norm.norm > 0.0 && std::isfinite(norm.norm)) return norm;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!std::isfinite(data[i].real()) || !std::isfinite(data[i].imag())) {
            throw std::invalid_argument(
                fmt::format("StateVector: amplitude {} is not a finite number.", i));
        }
    }
    throw std::invalid_argument(
        "StateVector: every amplitude is zero, so the state cannot be normalised.");
}

// to[i] = from[i] scale / norm for i < count, by the real norm part by part (a complex
// division by (norm, 0) gives the same within rounding); by every core when large. The
// scale is a power of two, so multiplying by it first is exact, except for a part whose
// normalised value lies below the smallest normal double: that one ends within 2^-1074
// of it. `to` may be `from`.
void divide_by_norm(const std::complex<double>* from, std::uint64_t count, ScaledNorm norm,
                    std::complex<double>* to) {
    const double* in = reinterpret_cast<const double*>(from);
    double* out = reinterpret_cast<double*>(to);
    const auto divide = [&, divisor = norm.norm](auto scaled) {
        Kernels::parallel_chunks(2 * count, heavy_threads(count), [=](std::uint64_t begin, std::uint64_t end) {
#pragma omp simd
            for (std::uint64_t k = begin; k < end; ++k) out[k] = scaled(in[k]) / divisor;
        });
    };
    // An ordinary norm (scale 1) divides alone: it costs what a plain division does.
    if (norm.scale == 1.0) {
        divide([](double x) { return x; });
    } else {
        divide([scale = norm.scale](double x) { return x * scale; });
    }
}

// The amplitudes normalised and padded with zeros to the next power of two. The input is
// read twice, for its norm and while it is copied divided (four times where the norm is
// taken scaled), and the column written once.
CMatrix::Dense normalised_padded_column(const std::complex<double>* amplitudes, std::uint64_t length) {
    require_amplitudes(length == 0);
    const auto dim = static_cast<Eigen::Index>(checked_dimension(qubits_to_index(length), kWhat));
    const ScaledNorm norm = normalising_norm(amplitudes, length);
    CMatrix::Dense column = uninitialised_dense(dim, 1);
    divide_by_norm(amplitudes, length, norm, column.data());
    std::fill(column.data() + length, column.data() + dim, std::complex<double>(0.0, 0.0));
    return column;
}

// The column of amplitudes after the simulator has run the circuit on it (at least two
// amplitudes, the circuit within their qubits). They need not be normalised: a circuit
// may hold projectors.
CMatrix::Dense run_circuit(const QCircuit& circuit, const CMatrix::Dense& amplitudes) {
    require_finite_gates(circuit, kWhat);
    return run_circuit_on_columns(circuit, amplitudes);
}

}  // namespace

StateVector::StateVector() : StateVector(std::uint64_t{1}) {}

StateVector::StateVector(std::uint64_t qbit_total) {
    const std::uint64_t dim = checked_dimension(qbit_total, kWhat);
    set_size(dim, 1);
    set_shape(MatrixShape::ColumnVector);
    set(0, 0, Complex(1.0, 0.0));
    set_qubit_total(qbit_total);
}

StateVector::StateVector(const Eigen::VectorXcd& amplitudes)
    : StateVector(amplitudes.data(), static_cast<std::uint64_t>(amplitudes.size())) {}

StateVector::StateVector(const std::vector<Complex>& amplitudes)
    : StateVector(amplitudes.data(), amplitudes.size()) {}

StateVector::StateVector(const Complex* amplitudes, std::uint64_t count) {
    store_normalised(normalised_padded_column(amplitudes, count));
}

StateVector::StateVector(const std::map<std::uint64_t, Complex>& amplitudes) {
    require_amplitudes(amplitudes.empty());
    // Sized to index the largest key, without forming largest key + 1 (it may wrap).
    CMatrix::Dense column = zero_column(std::bit_width(amplitudes.rbegin()->first));
    for (const auto& [index, value] : amplitudes) column(static_cast<Eigen::Index>(index), 0) = value;
    assign_amplitudes(std::move(column));
}

void StateVector::assign_amplitudes(Dense column) {
    const auto count = static_cast<std::uint64_t>(column.size());
    divide_by_norm(column.data(), count, normalising_norm(column.data(), count), column.data());
    store_normalised(std::move(column));
}

void StateVector::store_normalised(Dense column) {
    const auto dim = static_cast<std::uint64_t>(column.size());
    set_size(dim, 1);
    set_shape(MatrixShape::ColumnVector);
    assign_dense(std::move(column));
    set_qubit_total(static_cast<std::uint64_t>(std::countr_zero(dim)));
}

bool StateVector::operator==(const StateVector& other) const {
    return qubits() == other.qubits() && CMatrix::operator==(other);
}

bool StateVector::is_valid() const {
    const Complex norm = L2();
    return std::abs(norm.real() - 1.0) < 1e-4 && std::abs(norm.imag()) < 1e-4;
}

StateVector::Complex StateVector::purity() const {
    if (dim() < 1) {
        write_warning(
            "Warring.\n"
            "\t<Code Pos>StateVector StateVector::purity\n"
            "\t<Problem>Here,size()<1 . The state vector is {}.\n"
            "\t<Result> Returned (0,0).\n");
        return Complex(0.0, 0.0);
    }
    // sum |a_i|^2 as re^2 + im^2: no square root per amplitude (the same sum within
    // rounding), by every core when large.
    const double sum = with_dense([](const Dense& column) {
        const std::complex<double>* a = column.data();
        const auto n = static_cast<std::uint64_t>(column.rows());
        return Kernels::parallel_sum(n, heavy_threads(n), [a](std::uint64_t begin, std::uint64_t end) {
            double total = 0.0;
            for (std::uint64_t i = begin; i < end; ++i) total += std::norm(a[i]);
            return total;
        });
    });
    return Complex(sum, 0.0) * Complex(sum, 0.0);
}

void StateVector::repair_dim() {
    const std::uint64_t qubit_dim = qubit_dimension();
    if (dim() > qubit_dim) {
        write_warning(
            "Warring.\n"
            "\t<Code Pos>StateVector StateVector::repair_dim\n"
            "\t<Problem>Here,matrix dim greater than std::pow(qbit'num)..\n"
            "\t<Result> Do nothing.\n");
        return;
    }
    if (qubit_dim >= row_total() && col_total() < 2) set_size(qubit_dim, 1);
}

CMatrix StateVector::get_matrix() const {
    return static_cast<const CMatrix&>(*this);
}

CMatrix StateVector::get_density_matrix() const {
    check_dense_size(dim(), dim(), "density matrix of a StateVector");
    if (col_total() != 1) {
        CMatrix rho = matrix_multply_on_left(hermitian_conjugate());
        rho.set_shape(MatrixShape::Square);
        return rho;
    }
    // psi psi^dagger written column by column into one buffer, by every core when large:
    // element (i, j) is the one product psi_i conj(psi_j), as in the matrix product.
    CMatrix rho = CMatrix::from_elements(with_dense([](const Dense& psi) {
        const Eigen::Index n = psi.rows();
        Dense outer = uninitialised_dense(n, n);
        Kernels::parallel_for(
            static_cast<std::uint64_t>(n), copy_threads(static_cast<std::size_t>(n * n)),
            [&](std::uint64_t j) {
                const auto column = static_cast<Eigen::Index>(j);
                outer.col(column) = psi.col(0) * std::conj(psi(column, 0));
            },
            1);
        return outer;
    }));
    rho.set_shape(MatrixShape::Square);
    return rho;
}

StateVector::StateVector(const StateVector& state, CMatrix amplitudes)
    : CMatrix(std::move(amplitudes)), State(state) {}

namespace {

// The side 2^(largest + 1) of the unitary of a circuit whose largest qubit is `largest`,
// in decimal while it fits 64 bits, else as that power of two.
std::string unitary_side_text(std::size_t largest) {
    if (largest < 63) return std::to_string(std::uint64_t{1} << (largest + 1));
    return largest == SIZE_MAX ? "2^18446744073709551616" : "2^" + std::to_string(largest + 1);
}

// A circuit beyond the state, refused before anything is sized: its unitary does not fit
// the state, whatever the qubit, which is no matter of the size limit or the simulator.
void require_circuit_within(const QCircuit& circuit, std::uint64_t dim) {
    const std::vector<std::size_t> used = circuit.qubits();
    if (used.empty()) return;
    const std::size_t largest = *std::max_element(used.begin(), used.end());
    const bool fits = largest < 63 && (std::uint64_t{1} << (largest + 1)) <= dim &&
                      dim % (std::uint64_t{1} << (largest + 1)) == 0;
    if (!fits) {
        throw std::runtime_error("StateVector::update_by_evolve,umatrix.dim() != dim()\n"
                                 "umatrix.dim():" + unitary_side_text(largest) + "\n" +
                                 "dim():" + std::to_string(dim) + "\n");
    }
}

}  // namespace

CMatrix StateVector::evolved_amplitudes(const QCircuit& circuit) const {
    // The circuit must lie within the state's qubits; those above it stay idle. The
    // unitary is never formed here (see below): the circuit only has to fit a state vector.
    require_circuit_within(circuit, dim());
    const std::uint64_t unitary_dim = circuit_state_dim(circuit, kWhat);
    // U psi, with U widened by the identity on the qubits above the circuit's, is the
    // circuit run on psi itself: column k of U is the circuit run on |k>, and the
    // simulation is linear. One run instead of one per column of U. A circuit that
    // uses no qubit has U = [[1]]. The amplitudes are read in place.
    Dense amplitudes =
        unitary_dim > 1 ? with_dense([&](const Dense& psi) { return run_circuit(circuit, psi); })
                        : to_dense();
    CMatrix evolved = CMatrix::from_elements(std::move(amplitudes));
    evolved.set_shape(MatrixShape::ColumnVector);
    return evolved;
}

StateVector& StateVector::update_by_evolve(const QCircuit& circuit) {
    CMatrix::operator=(evolved_amplitudes(circuit));
    return *this;
}

StateVector StateVector::evolve(const QCircuit& circuit) const {
    return StateVector(*this, evolved_amplitudes(circuit));
}

}  // namespace Zezira3::StateKit
