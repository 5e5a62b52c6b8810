/*
 * Tests the size limit at its edges: zero rows with any column count, 2^13 x 2^13 and 2^26 x 1
 * pass, one element more fails, and qubit counts above 26 are refused.
 */
#include "Utils/SizeLimit.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Zezira3 {
namespace {

TEST(SizeLimit, DenseSizes) {
    EXPECT_NO_THROW(check_dense_size(0, ~std::uint64_t{0}, "x"));
    EXPECT_NO_THROW(check_dense_size(1 << 13, 1 << 13, "x"));
    EXPECT_NO_THROW(check_dense_size(kMaxDenseElements, 1, "x"));
    EXPECT_THROW(check_dense_size(kMaxDenseElements, 2, "x"), std::invalid_argument);
    // rows x cols would wrap around to 0 in 64 bits.
    EXPECT_THROW(check_dense_size(std::uint64_t{1} << 32, std::uint64_t{1} << 32, "x"),
                 std::invalid_argument);
}

TEST(SizeLimit, QubitDimensions) {
    EXPECT_EQ(checked_dimension(0, "x"), 1u);
    EXPECT_EQ(checked_dimension(26, "x"), kMaxDenseElements);
    // 64, 65 and ~0 meet the shift guard; 27, 40 and 63 meet the element limit.
    for (std::uint64_t qubits : {27ull, 40ull, 63ull, 64ull, 65ull, ~0ull}) {
        EXPECT_THROW(checked_dimension(qubits, "x"), std::invalid_argument) << qubits;
    }
    try {
        checked_dimension(40, "DensityMatrix");
    } catch (const std::invalid_argument& e) {
        // The message names the object passed as `what`.
        EXPECT_NE(std::string(e.what()).find("DensityMatrix"), std::string::npos);
    }
}

}  // namespace
}  // namespace Zezira3
