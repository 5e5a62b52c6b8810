/*
 * Produces the matrix for a gate type. Fixed types are copied from a table built once on first
 * use. Parameterised types go through a builder chosen by type, after the number of supplied
 * angles is checked. get_unitary_matrix returns the matrix in the type's own bit roles.
 * get_unitary_matrix_order also reads a QGate's targets, or its own matrix for ORACLE, checks that
 * the size fits, and reorders the matrix so the smallest qubit sits on bit zero. CNOT, CU and
 * TOFFOLI list their targets from the high bit down, so their lists are reversed before that
 * reordering.
 */
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"

#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrixUtils.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Utils/ErrorTrace.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

namespace Zezira3 {
namespace {

using C = std::complex<double>;

// The double nearest 1/sqrt(2), as a literal (bit pattern 0x3FE6A09E667F3BCD).
constexpr double r = 0.7071067811865476;
constexpr C i{0.0, 1.0};
// U2 is U3 evaluated at theta = kHalfPi, and T's phase is exp(i * kQuarterPi) computed from cosine
// and sine.
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kQuarterPi = 0.7853981633974483;

// Builds e^{ix} from cosine and sine directly, so x = 0 gives exactly 1.
C expi(double x) { return {std::cos(x), std::sin(x)}; }

// The comma initialiser fills row by row: m00 m01 on the top row, then m10 m11.
Eigen::Matrix2cd matrix2(C m00, C m01, C m10, C m11) {
    Eigen::Matrix2cd m;
    m << m00, m01, m10, m11;
    return m;
}

Eigen::Matrix4cd diagonal4(C d0, C d1, C d2, C d3) {
    return Eigen::Vector4cd(d0, d1, d2, d3).asDiagonal();
}

// Sized to TOFFOLI's id + 1 so every id up to TOFFOLI has a slot. Types without a fixed matrix
// keep an empty (size 0) MatrixXcd, which type_matrix reads as "not fixed".
FixedGateTable build_fixed_gate_table() {
    FixedGateTable table;
    table.by_type.resize(gate_type_id(GateType::TOFFOLI) + 1);
    const auto set = [&](GateType type, Eigen::MatrixXcd matrix) {
        table.by_type[gate_type_id(type)] = std::move(matrix);
    };
    set(GateType::P0, matrix2(1, 0, 0, 0));
    set(GateType::P1, matrix2(0, 0, 0, 1));
    set(GateType::I, matrix2(1, 0, 0, 1));
    set(GateType::X, matrix2(0, 1, 1, 0));
    set(GateType::Y, matrix2(0, -i, i, 0));
    set(GateType::Z, matrix2(1, 0, 0, -1));
    set(GateType::X1, matrix2(r, -i * r, -i * r, r));
    set(GateType::Y1, matrix2(r, -r, r, r));
    set(GateType::Z1, matrix2(C(r, -r), 0, 0, C(r, r)));
    set(GateType::H, matrix2(r, r, r, -r));
    set(GateType::T, matrix2(1, 0, 0, C(std::cos(kQuarterPi), std::sin(kQuarterPi))));
    set(GateType::S, matrix2(1, 0, 0, i));

    // Diagonal 1, 1, 1, 0: this is the P00 the rest of the system relies on.
    set(GateType::P00, diagonal4(1, 1, 1, 0));
    set(GateType::P11, diagonal4(0, 0, 0, 1));
    set(GateType::CNOT, _controlled_matrix4(matrix2(0, 1, 1, 0)));
    set(GateType::CZ, diagonal4(1, 1, 1, -1));
    // cos(pi/4) I - i sin(pi/4) X(x)X: r on the diagonal and -i r on the anti-diagonal.
    Eigen::Matrix4cd ms;
    ms << r, 0, 0, -i * r,
          0, r, -i * r, 0,
          0, -i * r, r, 0,
          -i * r, 0, 0, r;
    set(GateType::MS, ms);
    // Exchanges basis states 01 and 10, multiplying each by i.
    Eigen::Matrix4cd iswap;
    iswap << 1, 0, 0, 0,
             0, 0, i, 0,
             0, i, 0, 0,
             0, 0, 0, 1;
    set(GateType::ISWAP, iswap);
    // Squares to ISWAP: i r * i r + r * r gives 0 off the block and i on the swapped pair.
    Eigen::Matrix4cd sqiswap;
    sqiswap << 1, 0, 0, 0,
               0, r, i * r, 0,
               0, i * r, r, 0,
               0, 0, 0, 1;
    set(GateType::SQISWAP, sqiswap);
    Eigen::Matrix4cd swap;
    swap << 1, 0, 0, 0,
            0, 0, 1, 0,
            0, 1, 0, 0,
            0, 0, 0, 1;
    set(GateType::SWAP, swap);

    // Flips b0 where b1 and b2 are 1.
    Eigen::MatrixXcd toffoli = Eigen::MatrixXcd::Identity(8, 8);
    // Rows 6 (binary 110) and 7 (binary 111) are the only states with b1 and b2 both set, so
    // swapping them flips b0 there.
    toffoli.row(6).swap(toffoli.row(7));
    set(GateType::TOFFOLI, toffoli);

    // Kept in the static table so _identity_matrix2 can hand out a reference that stays valid.
    table.identity2 = Eigen::Matrix2cd::Identity();
    return table;
}

// How many angles each parameterised type reads.
std::size_t parameter_count(GateType type) {
    // Example: U3 needs 3 and RX needs 1 (through the one-angle map). Fixed types such as H need
    // 0, which type_matrix never checks because it returns before that point.
    switch (type) {
        case GateType::RPHI:
        case GateType::U2:
            return 2;
        case GateType::U3:
            return 3;
        case GateType::U4:
        case GateType::CU:
            return 4;
        default:
            return gate_with_one_arg_functions().contains(type) ? 1 : 0;
    }
}

// Which target owns each bit of the type's fixed-role matrix: CNOT and CU (control
// first, on b1) and TOFFOLI (target third, on b0) list their qubits from the high bit
// down; every other type lists them from bit 0 up.
std::vector<std::size_t> fixed_role_qubits(GateType type, std::vector<std::size_t> targets) {
    // Example: for CNOT(3, 1) the list {3, 1} becomes {1, 3}, so bit 0 is qubit 1 and bit 1
    // (control) is qubit 3. That is already ascending, so the matrix is unchanged.
    if (type == GateType::CNOT || type == GateType::CU || type == GateType::TOFFOLI) {
        std::reverse(targets.begin(), targets.end());
    }
    return targets;
}

Eigen::MatrixXcd type_matrix(GateType type, const std::vector<double>& params,
                             std::string_view function) {
    const std::int32_t id = gate_type_id(type);
    // Rejects ORACLE, id 14 and anything outside P0..TOFFOLI before any table or parameter access,
    // so by_type[id] below stays in range.
    if (!has_type_matrix(type)) throw_traced(function, "invalid gate type : " + std::to_string(id));
    const FixedGateTable& fixed = _fixed_gate_table();
    // Fixed types return here, so any params passed for them are ignored.
    if (fixed.by_type[id].size() != 0) return fixed.by_type[id];

    const std::size_t needed = parameter_count(type);
    // Extra parameters are allowed and ignored; too few throw. Example: RX with {} gives "gate RX
    // needs 1 parameters, got 0."
    if (params.size() < needed) {
        throw_traced(function, fmt::format("gate {} needs {} parameters, got {}.",
                                           gate_type_name(type), needed, params.size()));
    }
    switch (type) {
        case GateType::RPHI:
            return _rphi_matrix(params[0], params[1]);
        case GateType::U2:
            return _u2_matrix(params[0], params[1]);
        case GateType::U3:
            return _u3_matrix(params[0], params[1], params[2]);
        case GateType::U4:
            return _u4_matrix(params[0], params[1], params[2], params[3]);
        case GateType::CU:
            return _cu_matrix(params[0], params[1], params[2], params[3]);
        default:
            break;
    }
    // Reached only for types needing exactly one angle; others with a count of 0 and no fixed
    // matrix end at the error below.
    const auto& one_angle = gate_with_one_arg_functions();
    const auto builder = one_angle.find(type);
    if (builder == one_angle.end()) {
        throw_traced(function, "invalid type for gate_with_one_arg_functions.");
    }
    return builder->second(params[0]);
}

}  // namespace

// The range check relies on the enumerators from P0 to TOFFOLI being contiguous ids. ORACLE lies
// inside that range but its matrix comes from the gate, not the type.
bool has_type_matrix(GateType type) {
    const std::int32_t id = gate_type_id(type);
    return id >= gate_type_id(GateType::P0) && id <= gate_type_id(GateType::TOFFOLI) &&
           id != 14 && type != GateType::ORACLE;
}

const FixedGateTable& _fixed_gate_table() {
    // A function-local static is initialised once, on first call, even when several threads call
    // at the same moment.
    static const FixedGateTable table = build_fixed_gate_table();
    return table;
}

// Ten types take one angle; the two-qubit ones among them return 4x4 matrices.
const std::map<GateType, OneAngleBuilder>& gate_with_one_arg_functions() {
    static const std::map<GateType, OneAngleBuilder> builders = {
        {GateType::P, _p_matrix},     {GateType::RX, _rx_matrix},   {GateType::RY, _ry_matrix},
        {GateType::RZ, _rz_matrix},   {GateType::U1, _u1_matrix},   {GateType::RXX, _rxx_matrix},
        {GateType::RYY, _ryy_matrix}, {GateType::RZZ, _rzz_matrix}, {GateType::RZX, _rzx_matrix},
        {GateType::CP, _cp_matrix},
    };
    return builders;
}

Eigen::MatrixXcd get_unitary_matrix(GateType type, std::vector<double> params) {
    return type_matrix(type, params, "Zezira3::get_unitary_matrix");
}

Eigen::MatrixXcd get_unitary_matrix_order(const QGate& gate, std::vector<double> params) {
    constexpr std::string_view function = "Zezira3::get_unitary_matrix_order";
    const GateType type = gate.gate_type();
    const std::vector<std::size_t> targets = gate.target_qubits();
    // An oracle's matrix comes from the gate itself, so params are not read for it.
    const Eigen::MatrixXcd matrix = type == GateType::ORACLE ? gate.matrix_not_expanded()
                                                             : type_matrix(type, params, function);
    // The size check runs before reordering, so a matrix whose dimension does not fit the number
    // of targets is rejected here.
    GateUnitaryMatrixUtils::check_matrix_fits_targets(gate, matrix, function);
    return GateUnitaryMatrixUtils::matrix_over_sorted_qubits(matrix,
                                                             fixed_role_qubits(type, targets));
}

// P(pi) gives diag(1, -1), i.e. Z up to rounding in the imaginary part.
Eigen::Matrix2cd _p_matrix(double theta) { return matrix2(1, 0, 0, expi(theta)); }

Eigen::Matrix2cd _u1_matrix(double theta) { return _p_matrix(theta); }

Eigen::Matrix2cd _rx_matrix(double theta) {
    // Half-angle form: RX(2pi) is -I, not I.
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    return matrix2(c, -i * s, -i * s, c);
}

Eigen::Matrix2cd _ry_matrix(double theta) {
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    return matrix2(c, -s, s, c);
}

Eigen::Matrix2cd _rz_matrix(double theta) {
    return matrix2(expi(-theta / 2), 0, 0, expi(theta / 2));
}

Eigen::Matrix2cd _rphi_matrix(double theta, double phi) {
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    // Rotation by theta about the axis cos(phi) X + sin(phi) Y; phi = 0 gives RX(theta).
    return matrix2(c, -i * expi(-phi) * s, -i * expi(phi) * s, c);
}

Eigen::Matrix2cd _u2_matrix(double phi, double lambda) { return _u3_matrix(kHalfPi, phi, lambda); }

Eigen::Matrix2cd _u3_matrix(double theta, double phi, double lambda) {
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    // U3(theta, 0, 0) equals RY(theta).
    return matrix2(c, -expi(lambda) * s, expi(phi) * s, expi(phi + lambda) * c);
}

Eigen::Matrix2cd _u4_matrix(double alpha, double beta, double gamma, double delta) {
    const double c = std::cos(gamma / 2), s = std::sin(gamma / 2);
    // Equals e^{i alpha} RZ(beta) RY(gamma) RZ(delta), with each exponent split into a beta part
    // and a delta part.
    return matrix2(expi(alpha - beta / 2 - delta / 2) * c, -expi(alpha - beta / 2 + delta / 2) * s,
                   expi(alpha + beta / 2 - delta / 2) * s, expi(alpha + beta / 2 + delta / 2) * c);
}

// The control is on the high bit (b1) and the phase applies only to state 11.
Eigen::Matrix4cd _cp_matrix(double theta) { return _controlled_matrix4(_p_matrix(theta)); }

Eigen::Matrix4cd _cu_matrix(double alpha, double beta, double gamma, double delta) {
    return _controlled_matrix4(_u4_matrix(alpha, beta, gamma, delta));
}

Eigen::Matrix4cd _rxx_matrix(double theta) {
    // cos I - i sin X(x)X.
    const C c = std::cos(theta / 2), s = std::sin(theta / 2);
    Eigen::Matrix4cd m;
    m << c, 0, 0, -i * s,
         0, c, -i * s, 0,
         0, -i * s, c, 0,
         -i * s, 0, 0, c;
    return m;
}

Eigen::Matrix4cd _ryy_matrix(double theta) {
    // Y(x)Y has -1 at the corners, so the corners get +i s and the middle -i s.
    const C c = std::cos(theta / 2), s = std::sin(theta / 2);
    Eigen::Matrix4cd m;
    m << c, 0, 0, i * s,
         0, c, -i * s, 0,
         0, -i * s, c, 0,
         i * s, 0, 0, c;
    return m;
}

Eigen::Matrix4cd _rzz_matrix(double theta) {
    // Phase e^{-i theta/2} on even-parity states 00 and 11, and e^{+i theta/2} on 01 and 10.
    return diagonal4(expi(-theta / 2), expi(theta / 2), expi(theta / 2), expi(-theta / 2));
}

Eigen::Matrix4cd _rzx_matrix(double theta) {
    // exp(-i theta/2 X(x)Z) with X on b1 and Z on b0: the sign of i s follows b0.
    const C c = std::cos(theta / 2), s = std::sin(theta / 2);
    Eigen::Matrix4cd m;
    m << c, 0, -i * s, 0,
         0, c, 0, i * s,
         -i * s, 0, c, 0,
         0, i * s, 0, c;
    return m;
}

Eigen::Matrix4cd _zero_matrix4() { return Eigen::Matrix4cd::Zero(); }

// Rows and columns 0 and 1 (b1 = 0) are identity; U acts on 2 and 3 (b1 = 1).
Eigen::Matrix4cd _controlled_matrix4(const Eigen::Matrix2cd& U) {
    Eigen::Matrix4cd m = Eigen::Matrix4cd::Zero();
    m(0, 0) = m(1, 1) = 1;
    m.bottomRightCorner<2, 2>() = U;
    return m;
}

// The same controlled gate with the control on b0: U acts on indices 1 and 3, identity on 0 and 2.
Eigen::Matrix4cd _controlled_matrix4_reversed(const Eigen::Matrix2cd& U) {
    Eigen::Matrix4cd m = Eigen::Matrix4cd::Zero();
    m(0, 0) = m(2, 2) = 1;
    m(1, 1) = U(0, 0);
    m(1, 3) = U(0, 1);
    m(3, 1) = U(1, 0);
    m(3, 3) = U(1, 1);
    return m;
}

// Calling this builds the fixed table if it is not built yet.
const Eigen::Matrix2cd& _identity_matrix2() { return _fixed_gate_table().identity2; }

}  // namespace Zezira3
