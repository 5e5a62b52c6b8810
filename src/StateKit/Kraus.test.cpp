/*
 * Tests how Kraus builds and checks its operator lists: refusals of other dimensions and of
 * entries that are not finite, with their exact messages, and when a right list pairs up. Also
 * covers appending single operators and whole channels, the text form, conversion back from a Choi
 * matrix, and evolving a state.
 */
#include "StateKit/Kraus.h"

#include "StateKit/Choi.h"
#include "StateKit/StateVector.h"
#include "StateKit/SuperOp.h"
#include "StateKit/Testing.test.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

namespace Zezira3::StateKit {
namespace {

using Testing::dense;
using Testing::random_matrix;
using Testing::runtime_error_text;
using C = std::complex<double>;
using Dense = CMatrix::Dense;
using Dense2 = std::vector<Dense>;

// push_back(Kraus) throws this same text, so it serves for appending a whole channel too.
const std::string kDimensionError =
    "\nError: "
    "\t<Code Pos> Kraus Kraus::push_back\n"
    "\t<Requestment> Dim of input should be same with existing Kraus.\n"
    "\t<Problem> Dim of input is different from existing Kraus.\n";

const Dense kI = dense({{1, 0}, {0, 1}});
const Dense kZ = dense({{1, 0}, {0, -1}});
const Dense kX = dense({{0, 1}, {1, 0}});

TEST(Kraus, ListsKeepTheirOrderAndOneOperatorSize) {
    const Kraus two(Dense2{kI, kZ});
    ASSERT_EQ(two.left().size(), 2u);
    EXPECT_EQ(two.left()[1].to_dense(), kZ);
    EXPECT_EQ(two.get_output_dim(), 2u);
    EXPECT_EQ(two.get_input_dim(), 2u);
    EXPECT_TRUE(Kraus(Dense2{}).left().empty());

    // Mixed sizes are refused rather than leaving an empty channel.
    EXPECT_EQ(runtime_error_text([] { Kraus(Dense2{kI, Dense::Identity(4, 4)}); }),
              "\nError: "
              "\t<Code Pos> Kraus Kraus::Kraus\n"
              "\t<Requestment> All operators should have the same dims.\n"
              "\t<Problem> The left operator 1 is 4 x 4, the first left operator is 2 x 2.\n");
    // The right list is checked against the first left operator's dimensions, and its message
    // names the right list.
    EXPECT_NE(runtime_error_text([] { Kraus(Dense2{kI, kZ}, Dense2{kI, dense({{1, 0}})}); })
                  .find("The right operator 1 is 1 x 2"),
              std::string::npos);
}

TEST(Kraus, ARightListIsPairedOnlyWhenItMatchesTheLeftList) {
    // With one right operator for two left ones, the right list is dropped and the channel stays
    // in operator-sum form.
    const Kraus ignored(Dense2{kI, kZ}, Dense2{kX});
    EXPECT_EQ(ignored.left().size(), 2u);
    EXPECT_TRUE(ignored.right().empty());
    const Kraus paired(Dense2{kI, kZ}, Dense2{kX, kX});
    EXPECT_EQ(paired.right().size(), 2u);
    // With no left operators the constructor returns early, so no right list is taken either.
    EXPECT_TRUE(Kraus(Dense2{}, Dense2{kX}).right().empty());
}

TEST(Kraus, PushBackKeepsOneDimensionForBothLists) {
    Kraus channel;
    EXPECT_TRUE(channel.push_back(CMatrix(kI), false));
    EXPECT_EQ(channel.get_output_dim(), 2u);
    EXPECT_EQ(runtime_error_text([&] { channel.push_back(CMatrix(Dense::Identity(4, 4)), false); }),
              kDimensionError);
    EXPECT_EQ(channel.left().size(), 1u);
    // The right list's first operator must fit the left operators too.
    EXPECT_EQ(runtime_error_text([&] { channel.push_back(CMatrix(Dense::Identity(4, 4)), true); }),
              kDimensionError);
    // The refused operator appended nothing, and the dimensions are still the ones the left
    // operator set.
    EXPECT_TRUE(channel.right().empty());
    EXPECT_EQ(channel.get_input_dim(), 2u);
    channel.push_back(CMatrix(kX), true);
    EXPECT_EQ(channel.right().size(), 1u);

    channel.clear();
    EXPECT_TRUE(channel.left().empty() && channel.right().empty());
    EXPECT_EQ(channel.get_output_dim(), 0u);
    EXPECT_EQ(channel.get_input_dim(), 0u);
    // After clear the channel is empty again, so this first operator, though it goes to the right
    // list, sets the dimensions to 4 x 4.
    channel.push_back(CMatrix(Dense::Identity(4, 4)), true);
    EXPECT_EQ(channel.get_input_dim(), 4u);
}

TEST(Kraus, RefusesOperatorsWithEntriesThatAreNotFinite) {
    const auto text = [](const auto& action) {
        try {
            action();
        } catch (const std::invalid_argument& e) {
            return std::string(e.what());
        }
        return std::string("no std::invalid_argument");
    };
    // Stored element by element, so not as one dense array.
    CMatrix sparse;
    sparse.set_size(2, 2);
    sparse.set(0, 0, C(1, 0));
    sparse.set(1, 0, C(0, std::numeric_limits<double>::infinity()));
    // A matrix set element by element does not hold a full dense array, so this checks that the
    // finiteness test also covers that storage.
    ASSERT_FALSE(sparse.holds_every_element());
    EXPECT_EQ(text([&] { const Kraus refused(sparse); }), "Kraus left operator 0: element (1, 0) is not a finite number.");
    Dense nan = kI;
    nan(0, 1) = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(text([&] { Kraus(Dense2{kI, nan}); }), "Kraus left operator 1: element (0, 1) is not a finite number.");
    EXPECT_EQ(text([&] { Kraus(Dense2{kI, kZ}, Dense2{nan, kX}); }),
              "Kraus right operator 0: element (0, 1) is not a finite number.");

    Kraus channel(Dense2{kI});
    // The index in the message is the list's current size, the position the operator would have
    // taken: 1 here, and 0 for the empty right list below.
    EXPECT_EQ(text([&] { channel.push_back(sparse, false); }),
              "Kraus left operator 1: element (1, 0) is not a finite number.");
    EXPECT_EQ(text([&] { channel.push_back(CMatrix(nan), true); }),
              "Kraus right operator 0: element (0, 1) is not a finite number.");
    EXPECT_EQ(channel.left().size(), 1u);
    EXPECT_TRUE(channel.right().empty());
}

TEST(Kraus, AppendAddsTheTwoMaps) {
    Kraus channel(Dense2{kI});
    EXPECT_EQ(runtime_error_text([&] { channel.push_back(Kraus(Dense(Dense::Identity(4, 4)))); }),
              kDimensionError);
    EXPECT_EQ(channel.left().size(), 1u);
    // An empty channel has dimensions 0 x 0, which differ from 2 x 2.
    EXPECT_EQ(runtime_error_text([&] { Kraus().push_back(channel); }), kDimensionError);

    // Appending the channel to itself works because the joined lists are built aside before they
    // replace the channel's own.
    channel.push_back(channel);  // itself: the lists double
    EXPECT_EQ(channel.left().size(), 2u);
    EXPECT_TRUE(channel.right().empty());

    // A plain channel joined with a pair-form one enters as pairs (L, L).
    std::mt19937_64 rng(3);
    const Dense l = random_matrix(rng, 2, 2);
    const Dense r = random_matrix(rng, 2, 2);
    Kraus sum(Dense2{kZ});
    sum.push_back(Kraus(Dense2{l}, Dense2{r}));
    ASSERT_EQ(sum.right().size(), 2u);
    EXPECT_EQ(sum.right()[0].to_dense(), kZ);
    EXPECT_EQ(sum.right()[1].to_dense(), r);
    // SuperOp acting on the column-major vec(X) must give vec(Z X Z^dagger + l X r^dagger),
    // because the plain operator Z counts as the pair (Z, Z).
    const Dense expected = (kZ * kX * kZ.adjoint() + l * kX * r.adjoint()).reshaped();
    EXPECT_TRUE((SuperOp(sum).superoperator() * kX.reshaped()).isApprox(expected, 1e-14));

    // Right lists that take part in neither channel must not pair up when joined.
    Kraus partial(Dense2{kI});
    partial.push_back(CMatrix(kX), true);
    // One left and two right operators: the right list takes no part in the map.
    partial.push_back(CMatrix(kX), true);  // two right operators for one left one
    Kraus other(Dense2{kZ});
    partial.push_back(other);
    EXPECT_EQ(partial.left().size(), 2u);
    // Joined, the lists would hold 2 left and 2 right operators, equal sizes that would switch on
    // the pair form, so the right list is cleared.
    EXPECT_TRUE(partial.right().empty());
}

TEST(Kraus, TextListsBothOperatorLists) {
    // With newline set, each operator is followed by a line break, and an empty right list still
    // prints its brackets.
    EXPECT_EQ(Kraus(Dense2{kI}).to_string(true),
              "Kraus:[\n"
              "Kraus_left:[\n"
              "[ [1+0j 0+0j]\n"
              "[0+0j 1+0j]\n"
              "] \n"
              "]\n"
              "Kraus_right:[\n"
              "]\n"
              "]\n");
    // On one line: a blank after each operator, and one more between right operators.
    EXPECT_EQ(Kraus(Dense2{kI, kZ}, Dense2{kZ, kI}).to_string(false),
              "Kraus:[Kraus_left:[[ [1+0j 0+0j] [0+0j 1+0j] ]  [ [1+0j 0+0j] [0+0j -1+0j] ]  ]"
              "Kraus_right:[[ [1+0j 0+0j] [0+0j -1+0j] ]   [ [1+0j 0+0j] [0+0j 1+0j] ]  ]]");
}

TEST(Kraus, FromChoiMatrices) {
    // The identity channel: one operator, the identity up to a phase.
    const Kraus identity{Choi(Kraus(kI))};
    ASSERT_EQ(identity.left().size(), 1u);
    const Dense op = identity.left()[0].to_dense();
    EXPECT_NEAR(std::abs(op(0, 0)), 1.0, 1e-14);
    // An eigenvector is fixed only up to a phase, so the operator is compared with the identity
    // times its own first element.
    EXPECT_TRUE(op.isApprox(op(0, 0) * kI, 1e-14));

    // A non-Hermitian Choi matrix: one operator pair per singular value.
    std::mt19937_64 rng(5);
    const Kraus pair(Dense2{random_matrix(rng, 2, 2)}, Dense2{random_matrix(rng, 2, 2)});
    const Kraus back{Choi(pair)};
    // The Choi matrix of a random pair is 4 x 4 and not Hermitian, and the SVD branch keeps every
    // singular value, giving four pairs.
    EXPECT_EQ(back.left().size(), 4u);
    EXPECT_EQ(back.right().size(), 4u);
    EXPECT_TRUE(back.choi_matrix().isApprox(pair.choi_matrix(), 1e-13));
}

TEST(Kraus, EvolveSumsTheOperators) {
    const Kraus dephase(Dense2{std::sqrt(0.5) * kI, std::sqrt(0.5) * kZ});
    const StateVector plus(std::vector<C>{1, 1});
    EXPECT_TRUE(dephase.evolve(plus).to_dense().isApprox(0.5 * kI, 1e-15));
}

}  // namespace
}  // namespace Zezira3::StateKit
