/*
 * Checks register construction, refused sizes and add_qubit, and that generated names stay
 * distinct across threads.
 */
#include "Core/QuantumCircuit/QuantumRegister.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

namespace Zezira3 {
namespace {

using Qubits = std::vector<std::size_t>;

// The counter value in a generated name "QuantumRegister<n>".
std::uint64_t register_number(const QuantumRegister& reg) {
    // Meant for generated names: for a name shorter than the prefix, substr throws.
    return std::stoull(reg.name.substr(std::string("QuantumRegister").size()));
}

TEST(QuantumRegister, Construction) {
    const QuantumRegister first(3, "", {});
    EXPECT_EQ(first.qubits, (Qubits{0, 1, 2}));
    EXPECT_EQ(first.size, 3u);
    EXPECT_FALSE(first.cache_valid);
    EXPECT_EQ(first.scanned, 0u);
    ASSERT_TRUE(std::regex_match(first.name, std::regex("QuantumRegister\\d+")));

    const QuantumRegister named(2, "q", {5, 7});
    EXPECT_EQ(named.name, "q");
    EXPECT_EQ(named.qubits, (Qubits{5, 7}));
    // A named register draws no number.
    EXPECT_EQ(register_number(QuantumRegister(0, "", {})), register_number(first) + 1);

    EXPECT_TRUE(QuantumRegister(0, "q", {}).qubits.empty());
    // A given list is kept as is, even with a repeated qubit.
    EXPECT_EQ(QuantumRegister(2, "q", {4, 4}).qubits, (Qubits{4, 4}));
}

TEST(QuantumRegister, RefusedSizes) {
    const std::string trace = test_support::trace_of([] { QuantumRegister(2, "q", {5}); });
    EXPECT_TRUE(std::regex_match(trace, std::regex("QuantumRegister\\.cpp \\d+ Zezira3::QuantumRegister::"
                                                   "QuantumRegister error number of qubits provided\\.\n")))
        << trace;
    const std::uint64_t before = register_number(QuantumRegister(0, "", {}));
    EXPECT_EQ(test_support::error_text([] { QuantumRegister(-1, "", {}); }), "error number of qubits provided.");
    // 1 << 30 passes the sign and count checks and is refused by the dimension limit.
    EXPECT_THROW(QuantumRegister(1 << 30, "", {}), std::invalid_argument);
    // Refused registers drew no number.
    EXPECT_EQ(register_number(QuantumRegister(0, "", {})), before + 1);
}

TEST(QuantumRegister, AddQubitWidensTheSize) {
    QuantumRegister reg(3, "", {});
    // Qubit 5 widens the size from 3 to 6. Qubit 1 is already present and changes nothing.
    reg.add_qubit(5);
    reg.add_qubit(1);
    EXPECT_EQ(reg.qubits, (Qubits{0, 1, 2, 5}));
    EXPECT_EQ(reg.size, 6u);
}

TEST(UniqueName, EachBaseCountsOnItsOwn) {
    const std::string first = make_unique_name("UniqueNameTest");
    // This expects no earlier call with this base in the process, since counts are never reset.
    EXPECT_EQ(first, "UniqueNameTest_0");
    EXPECT_EQ(make_unique_name("OtherBase"), "OtherBase_0");
    EXPECT_EQ(make_unique_name("UniqueNameTest"), "UniqueNameTest_1");
}

TEST(UniqueName, ConcurrentCallersGetDistinctNamesAndRegisters) {
    // Eight threads each draw 200 names from one base and 200 register names, 1600 of each in all.
    constexpr int kThreads = 8, kEach = 200;
    std::vector<std::vector<std::string>> names(kThreads), registers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kEach; ++k) {
                names[t].push_back(make_unique_name("Concurrent"));
                // Unnamed registers draw from the shared atomic counter.
                registers[t].push_back(QuantumRegister(0, "", {}).name);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::string> all_names, all_registers;
    for (int t = 0; t < kThreads; ++t) {
        all_names.insert(names[t].begin(), names[t].end());
        all_registers.insert(registers[t].begin(), registers[t].end());
    }
    // A lost update under contention would repeat a name and shrink the set below 1600.
    EXPECT_EQ(all_names.size(), std::size_t{kThreads * kEach});
    EXPECT_EQ(all_registers.size(), std::size_t{kThreads * kEach});
    // Both ends of 0 to 1599 are present, so the base's counter went up by one per call.
    EXPECT_TRUE(all_names.contains("Concurrent_0"));
    EXPECT_TRUE(all_names.contains("Concurrent_" + std::to_string(kThreads * kEach - 1)));
}

}  // namespace
}  // namespace Zezira3
