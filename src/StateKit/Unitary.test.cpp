/*
 * Tests that a Unitary stores every element of its circuit's matrix, acts as a State whose empty
 * density matrix DensityMatrix refuses to convert, and compares equal for circuits with the same
 * matrix.
 */
#include "StateKit/Unitary.h"

#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"
#include "StateKit/DensityMatrix.h"
#include "StateKit/Testing.test.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Zezira3::StateKit {
namespace {

using Testing::dense;
using Testing::runtime_error_text;

TEST(Unitary, StoresEveryElementOfTheCircuitsUnitary) {
    const double h = 1 / std::sqrt(2.0);
    const Unitary u(QCircuit() << H(0) << CNOT(0, 1), State::SystemType::Q2Q1Q0);
    EXPECT_EQ(u.shape(), MatrixShape::Square);
    EXPECT_EQ(u.row_total(), 4u);
    EXPECT_EQ(u.col_total(), 4u);
    std::size_t stored = 0;
    // Summing each row's stored columns counts the elements kept: all 16 of a 4 x 4 unitary, zeros
    // included.
    for (const auto& [row, columns] : u.entries()) stored += columns.size();
    EXPECT_EQ(stored, 16u);
    EXPECT_TRUE(u.to_dense().isApprox(
        dense({{h, h, 0, 0}, {0, 0, h, -h}, {0, 0, h, h}, {h, -h, 0, 0}}), 1e-15));
    EXPECT_TRUE(u.qubits().empty());
    EXPECT_EQ(u.system_type(), State::SystemType::Q2Q1Q0);

    const Unitary empty(QCircuit(), State::SystemType::Q2Q1Q0);
    // An empty circuit uses no qubit and gives the 1 x 1 identity.
    EXPECT_TRUE(empty.to_dense() == dense({{1}}));
    EXPECT_EQ(empty.shape(), MatrixShape::Square);
}

TEST(Unitary, IsAStateWithoutADensityMatrix) {
    const Unitary u(QCircuit() << X(1), State::SystemType::Q2Q1Q0);
    const State& state = u;
    EXPECT_EQ(state.get_state_type(), StateType::Unitary);
    EXPECT_TRUE(state.get_matrix() == u);
    const CMatrix rho = state.get_density_matrix();
    EXPECT_EQ(rho.row_total(), 0u);
    EXPECT_EQ(rho.col_total(), 0u);
    // The empty 0 x 0 matrix has no shape set.
    EXPECT_EQ(rho.shape(), MatrixShape::Unset);
    EXPECT_EQ(runtime_error_text([&] { DensityMatrix{state}; }),
              "\nError: "
              "\t<Code Pos> : DensityMatrix DensityMatrix::DensityMatrix\n"
              "\t<Problem>:Failed convert.\n");
}

TEST(Unitary, CircuitsWithTheSameMatrixGiveEqualUnitaries) {
    const auto q2q1q0 = State::SystemType::Q2Q1Q0;
    EXPECT_TRUE(Unitary(QCircuit() << H(0), q2q1q0) == Unitary(QCircuit() << H(0), q2q1q0));
    // H, CNOT, H on the target make CZ, so the matrices match.
    EXPECT_TRUE(Unitary(QCircuit() << CZ(0, 1), q2q1q0) ==
                Unitary(QCircuit() << H(1) << CNOT(0, 1) << H(1), q2q1q0));
    // X on qubit 1 spans two qubits and X on qubit 0 only one, so the sizes differ.
    EXPECT_FALSE(Unitary(QCircuit() << X(0), q2q1q0) == Unitary(QCircuit() << X(1), q2q1q0));
}

}  // namespace
}  // namespace Zezira3::StateKit
