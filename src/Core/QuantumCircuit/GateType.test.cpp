/*
 * Pins the sizes of the name tables, the alias, the exception thrown for missing rows, the point
 * where non-gates begin, and the constant noise and print tables.
 */
#include "Core/QuantumCircuit/GateType.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Zezira3 {
namespace {

// Checks that every forward name maps back to its own type. The two id checks fix CNOT at 26 and
// IDLE at 58, the values the matrix code indexes by.
TEST(GateType, TablesHoldTheNamedIdsAndTheAlias) {
    EXPECT_EQ(gate_type_name_map.size(), 43u);
    EXPECT_EQ(gate_name_type_map.size(), 44u);
    for (const auto& [type, name] : gate_type_name_map) EXPECT_EQ(gate_type_of(name), type) << name;

    EXPECT_EQ(gate_type_name(GateType::RPHI), "RPHI");
    EXPECT_EQ(gate_type_of("RPHI"), GateType::RPHI);
    EXPECT_EQ(gate_type_of("RPhi"), GateType::RPHI);
    EXPECT_EQ(gate_type_name(GateType::Measure), "Measure");
    EXPECT_EQ(gate_type_name(GateType::TOFFOLI), "TOFFOLI");
    EXPECT_EQ(gate_type_id(GateType::CNOT), 26);
    EXPECT_EQ(gate_type_id(GateType::IDLE), 58);
}

TEST(GateType, LookupsWithoutARowFailAsACheckedMapLookup) {
    // Values with no name row: 14, 40 through 54, and -1 and 59 just outside the named range. Each
    // must throw with the same message.
    std::vector<std::int32_t> unnamed = {14, -1, 59};
    for (std::int32_t id = 40; id <= 54; ++id) unnamed.push_back(id);
    for (const std::int32_t id : unnamed) {
        try {
            gate_type_name(static_cast<GateType>(id));
            ADD_FAILURE() << id;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid map<K, T> key");
        }
    }
    // Wrong case, an unlisted gate and the empty string all miss.
    for (const char* name : {"rphi", "MEASURE", "CY", ""}) {
        EXPECT_THROW(gate_type_of(name), std::out_of_range) << name;
    }
}

// is_non_gate holds from BARRIER upward, including an unnamed value such as 70. TOFFOLI and CU3
// still count as gates.
TEST(GateType, NonGatesStartAtBarrier) {
    EXPECT_FALSE(is_non_gate(GateType::TOFFOLI));
    EXPECT_FALSE(is_non_gate(GateType::CU3));
    EXPECT_TRUE(is_non_gate(GateType::BARRIER));
    EXPECT_TRUE(is_non_gate(GateType::Measure));
    EXPECT_TRUE(is_non_gate(static_cast<GateType>(70)));
}

TEST(GateType, UnreadHeaderTables) {
    EXPECT_EQ(noise_model_name_map.size(), 7u);
    EXPECT_EQ(noise_model_name_map.at(NoiseModel::PHASE_DAMPING_OPRATOR), "PHASE_DAMPING_OPRATOR");
    EXPECT_EQ(default_print_options.at("precision"), 8);
    EXPECT_EQ(default_print_options.at("param_show"), 1);
    EXPECT_EQ(default_print_options.at("linewidth"), 120);
}

}  // namespace
}  // namespace Zezira3
