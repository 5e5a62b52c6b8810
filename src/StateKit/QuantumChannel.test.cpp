/*
 * Exercises what every channel class inherits from QuantumChannel, through Kraus, Choi, SuperOp,
 * Chi and PTM objects, most built from one amplitude-damping fixture. Equality needs matching
 * dimensions and representation, and conversions refuse unknown representation codes. Evolve
 * checks the state's qubit count, and its results store the whole d_out x d_out block and carry
 * the qubits of the output dimension.
 */
#include "StateKit/QuantumChannel.h"

#include "StateKit/Chi.h"
#include "StateKit/Choi.h"
#include "StateKit/Kraus.h"
#include "StateKit/PTM.h"
#include "StateKit/StateVector.h"
#include "StateKit/SuperOp.h"
#include "StateKit/Testing.test.h"

#include <gtest/gtest.h>

namespace Zezira3::StateKit {
namespace {

using Testing::dense;
using Testing::runtime_error_text;
using C = std::complex<double>;
using Dense = CMatrix::Dense;
using Qubits = std::vector<std::uint64_t>;

// Compared byte for byte with captured stderr, so it keeps the exact text, spelling included, that
// is_equal_with writes.
const std::string kWarning =
    "Warrning: QuantumChannel | is_equal_with | This function is just for compare inner data of "
    "same type QuantumChannel. Returned false.\n";

// K0^dagger K0 + K1^dagger K1 = diag(1, 0.7) + diag(0, 0.3) = I, so the fixture preserves trace
// and leaves |0><0| unchanged.
const Kraus kAmplitudeDamping(std::vector<Dense>{dense({{1, 0}, {0, std::sqrt(0.7)}}),
                                                 dense({{0, std::sqrt(0.3)}, {0, 0}})});

// Counts stored entries row by row, which tells an explicitly stored zero apart from an absent
// element.
std::size_t stored_elements(const CMatrix& m) {
    std::size_t count = 0;
    for (const auto& [i, row] : m.entries()) count += row.size();
    return count;
}

// A channel whose representation code is none of the five.
class UnknownChannel final : public QuantumChannel {
public:
    UnknownChannel() : QuantumChannel(static_cast<ChannelRepresentation>(9)) {}
    DensityMatrix evolve(const State&) const override { return DensityMatrix(); }
};

TEST(QuantumChannel, DifferentRepresentationsNeverCompareEqualAndWarn) {
    const Choi choi(kAmplitudeDamping);
    const SuperOp superop(kAmplitudeDamping);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(choi == superop);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kWarning);

    // Other dimensions: unequal without a warning.
    const Choi two_qubits(Kraus(Dense(Dense::Identity(4, 4))));
    testing::internal::CaptureStderr();
    // Dimension 4 against 2: is_equal_with returns before its representation check, so nothing is
    // written.
    EXPECT_FALSE(choi == two_qubits);
    EXPECT_FALSE(two_qubits.is_equal_with(superop));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_TRUE(choi == Choi(choi));
    EXPECT_TRUE(Choi(superop) == choi);
}

TEST(QuantumChannel, KrausChannelsCompareOperatorListsInOrder) {
    const Dense a = dense({{1, 0}, {0, 0}});
    const Dense b = dense({{0, 0}, {0, 1}});
    EXPECT_TRUE(Kraus(std::vector<Dense>{a, b}) == Kraus(std::vector<Dense>{a, b}));
    EXPECT_FALSE(Kraus(std::vector<Dense>{a, b}) == Kraus(std::vector<Dense>{b, a}));
    const Dense near_b = b.array() + C(0.99e-4, -0.99e-4);
    const Dense far_b = b.array() + C(1e-4, 0);
    // Each part of near_b is off by 0.99e-4 (modulus about 1.4e-4) and it still compares equal,
    // while an offset of exactly 1e-4 in the real part compares unequal.
    EXPECT_TRUE(Kraus(std::vector<Dense>{a, b}) == Kraus(std::vector<Dense>{a, near_b}));
    EXPECT_FALSE(Kraus(std::vector<Dense>{a, b}) == Kraus(std::vector<Dense>{a, far_b}));
}

TEST(QuantumChannel, ConversionsRefuseAnUnknownRepresentation) {
    const UnknownChannel unknown;
    const auto message = [](const std::string& name) {
        return "\nError: \t<Code Pos> " + name + " " + name + "::" + name +
               "\n"
               "\t<Requestment>Supported QuantumChannel representation are Choi, Kraus, Chi, "
               "SuperOp, PTM.\n"
               "\t<Problem> The input other is not in these.\n";
    };
    // Each braced temporary runs the converting constructor, whose message repeats the class name
    // three times.
    EXPECT_EQ(runtime_error_text([&] { Kraus{unknown}; }), message("Kraus"));
    EXPECT_EQ(runtime_error_text([&] { Choi{unknown}; }), message("Choi"));
    EXPECT_EQ(runtime_error_text([&] { SuperOp{unknown}; }), message("SuperOp"));
    EXPECT_EQ(runtime_error_text([&] { Chi{unknown}; }), message("Chi"));
    EXPECT_EQ(runtime_error_text([&] { PTM{unknown}; }), message("PTM"));
}

TEST(QuantumChannel, EvolveChecksTheQubitCountAgainstTheInputDimension) {
    const DensityMatrix two_qubits(2);
    EXPECT_EQ(runtime_error_text([&] { kAmplitudeDamping.evolve(two_qubits); }),
              "\nError: "
              "\t<Code Pos> Kraus Kraus::evolve\n"
              "\t<Requestment>The count of state's qbits should be same with Kraus's input dim.\n"
              "\t<Problem> Here, they are different..\n");
    EXPECT_NE(runtime_error_text([&] { PTM(kAmplitudeDamping).evolve(StateVector(2)); })
                  .find("\t<Code Pos> PTM PTM::evolve\n"),
              std::string::npos);
}

TEST(QuantumChannel, EvolveStoresTheWholeResult) {
    // Damping leaves |0><0| as it is, with its zeros stored.
    const DensityMatrix out = kAmplitudeDamping.evolve(DensityMatrix());
    EXPECT_EQ(out.qubits(), Qubits{0});
    // All four elements are stored, zeros included, because output_state assigns the whole dense
    // block.
    EXPECT_EQ(stored_elements(out), 4u);
    EXPECT_EQ(out.to_dense(), dense({{1, 0}, {0, 0}}));
    const StateVector plus(std::vector<C>{1, 1});
    for (const DensityMatrix& out : {Choi(kAmplitudeDamping).evolve(plus),
                                     SuperOp(kAmplitudeDamping).evolve(plus),
                                     Chi(kAmplitudeDamping).evolve(plus)}) {
        EXPECT_EQ(stored_elements(out), 4u);
        EXPECT_TRUE(out == kAmplitudeDamping.evolve(DensityMatrix(plus)));
    }
}

TEST(QuantumChannel, ResultsCarryTheQubitsOfTheOutputDimension) {
    const DensityMatrix one_qubit;
    // Onto one dimension: still a one-qubit state, only (0, 0) stored.
    const Kraus trace(std::vector<Dense>{dense({{1, 0}}), dense({{0, 1}})});
    // Both Kraus operators are 1 x 2, so d_out = 1 and the map takes the trace; output_state still
    // makes a one-qubit state but stores only the 1 x 1 block, so (0, 0) = 1.
    for (const DensityMatrix& out : {trace.evolve(one_qubit), Choi(trace).evolve(one_qubit)}) {
        EXPECT_EQ(out.qubits(), Qubits{0});
        EXPECT_EQ(stored_elements(out), 1u);
        EXPECT_EQ(out.to_dense(), dense({{1, 0}, {0, 0}}));
    }
    // Onto three dimensions: two qubits, the fourth row and column absent.
    const Dense embed = dense({{1, 0}, {0, 1}, {0, 0}});
    // d_out = 3 rounds up to two qubits: a 4 x 4 state in which only the 3 x 3 block, 9 elements,
    // is stored.
    const DensityMatrix three = SuperOp(Kraus(embed)).evolve(one_qubit);
    EXPECT_EQ(three.qubits(), (Qubits{1, 0}));
    EXPECT_EQ(three.row_total(), 4u);
    EXPECT_EQ(stored_elements(three), 9u);
    // Onto four: a two-qubit state that two-qubit channels take.
    const Dense widen = dense({{1, 0}, {0, 0}, {0, 0}, {0, 1}});
    const DensityMatrix four = Kraus(widen).evolve(one_qubit);
    EXPECT_EQ(four.qubits(), (Qubits{1, 0}));
    // The identity channel on dimension 4 leaves the widened state unchanged, so that state is
    // accepted as a two-qubit input.
    EXPECT_TRUE(Choi(Kraus(Dense(Dense::Identity(4, 4)))).evolve(four) == four);
}

}  // namespace
}  // namespace Zezira3::StateKit
