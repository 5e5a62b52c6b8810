/*
 * Answers error-rate queries from a chip's calibration tables. gate_error tries the exact (type,
 * qubit list) entry first. Next, depending on the qubit count, it tries the single-qubit or pair
 * table, and last the median of the usable gate entries with as many qubits; a found but unusable
 * value ends the chain with nothing. The other readers return the stored value or a mean of the
 * whole table. The per-qubit means sort entries by key first, so the floating-point sum does not
 * depend on hash-bucket order.
 */
#include "Transpiler/Layout/ChipErrorModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Zezira3 {
namespace {

// NaN and infinities fail isfinite; values such as 1.5 or -0.1 fail the range.
bool usable(double value) { return std::isfinite(value) && value >= 0.0 && value <= 1.0; }

// Found: the value if usable, else nothing (no further fallback). Not found: no answer.
struct Lookup {
    bool found = false;
    std::optional<double> value;
};

// Works on std::map and std::unordered_map alike through find; a present but unusable value yields
// {true, nullopt}, which stops the caller's fallback chain.
template <typename Map, typename Key>
Lookup look_up(const Map& map, const Key& key) {
    const auto it = map.find(key);
    if (it == map.end()) return {};
    return {true, usable(it->second) ? std::optional<double>(it->second) : std::nullopt};
}

// Keys are unique, so the sort orders by key alone; summing in that order fixes rounding. Example:
// {0: 0.01, 1: 0.03} gives 0.02. Unusable values are averaged in as stored.
double mean_in_key_order(const std::unordered_map<int, double>& table) {
    if (table.empty()) return 0.0;
    std::vector<std::pair<int, double>> entries(table.begin(), table.end());
    std::sort(entries.begin(), entries.end());
    double sum = 0.0;
    for (const auto& entry : entries) sum += entry.second;
    return sum / static_cast<double>(entries.size());
}

// A stored value is returned as is, even outside [0, 1]; only a missing qubit falls back to the
// table mean.
double stored_or_mean(const std::unordered_map<int, double>& table, int qubit) {
    const auto it = table.find(qubit);
    return it != table.end() ? it->second : mean_in_key_order(table);
}

}  // namespace

std::optional<double> ChipErrorModel::gate_error(int gate_type,
                                                 const std::vector<std::size_t>& qubits) const {
    GateErrorKey key{gate_type, {}};
    key.qubits.reserve(qubits.size());
    for (const std::size_t q : qubits) {
        // Keys hold int qubits, so a number above 2147483647 cannot match any entry and the query
        // gives nothing instead of casting into some other key.
        if (q > 2147483647u) return std::nullopt;
        key.qubits.push_back(static_cast<int>(q));
    }
    // The exact lookup keeps the caller's qubit order: {5, 3} does not find an entry stored under
    // {3, 5}.
    if (const Lookup exact = look_up(gate_errors, key); exact.found) return exact.value;
    if (key.qubits.size() == 1) {
        if (const Lookup single = look_up(single_qubit_errors, key.qubits[0]); single.found) {
            return single.value;
        }
    } else if (key.qubits.size() == 2) {
        // The pair table is keyed (smaller, larger), so (5, 3) is looked up as (3, 5).
        const std::pair<int, int> pair = std::minmax(key.qubits[0], key.qubits[1]);
        if (const Lookup two = look_up(two_qubit_errors, pair); two.found) return two.value;
    }
    // The median ignores gate type and counts only usable entries of the same qubit count.
    // Example: 0.1, 0.4, 0.2, 0.3 sort to four values, giving (0.2 + 0.3) / 2 = 0.25; three values
    // 0.1, 0.3, 0.2 give the middle one, 0.2. Lists of three or more qubits reach only the exact
    // and median steps.
    std::vector<double> values;
    for (const auto& [entry, value] : gate_errors) {
        if (entry.qubits.size() == key.qubits.size() && usable(value)) values.push_back(value);
    }
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double ChipErrorModel::single_qubit_error(int qubit) const {
    return stored_or_mean(single_qubit_errors, qubit);
}

double ChipErrorModel::readout_error(int qubit) const { return stored_or_mean(readout_errors, qubit); }

// Missing pairs fall back to the mean over every stored pair.
double ChipErrorModel::two_qubit_error(int a, int b) const {
    const auto it = two_qubit_errors.find(std::minmax(a, b));
    return it != two_qubit_errors.end() ? it->second : mean_two_qubit_error();
}

// std::map iterates in key order, so this sum is already deterministic without sorting.
double ChipErrorModel::mean_two_qubit_error() const {
    if (two_qubit_errors.empty()) return 0.0;
    double sum = 0.0;
    for (const auto& entry : two_qubit_errors) sum += entry.second;
    return sum / static_cast<double>(two_qubit_errors.size());
}

}  // namespace Zezira3
