#pragma once

// The calibration errors of a chip: per-qubit single-qubit gate and readout errors,
// per-pair two-qubit gate errors and errors of single gates on exact qubit lists. The
// passes only read it; every read is a pure function of the tables and never throws.
//
// Means are plain averages over every stored value (usable or not), 0.0 over an empty
// table, summed in ascending key order so the result does not depend on hash order.

#include <compare>
#include <cstddef>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Zezira3 {

// A gate type on one exact qubit list (controls first, then targets; not sorted).
// Ordered by type, then by qubits lexicographically (a proper prefix first).
struct GateErrorKey {
    int gate_type = 0;
    std::vector<int> qubits;

    auto operator<=>(const GateErrorKey&) const = default;
    bool operator==(const GateErrorKey&) const = default;
};

class ChipErrorModel {
public:
    // The usable error (finite, within [0, 1]) of gate type `gate_type` on `qubits`
    // (controls first): the exact gate entry; else, by qubit count, the qubit's single
    // error or the pair's two-qubit error; else the median of the usable gate entries
    // with as many qubits. An unusable value found on the way gives nothing at once; a
    // qubit above 2147483647 gives nothing.
    std::optional<double> gate_error(int gate_type, const std::vector<std::size_t>& qubits) const;
    // The stored value, or the mean of the table when the qubit has no entry.
    double single_qubit_error(int qubit) const;
    double readout_error(int qubit) const;
    // The value stored under (min, max), or mean_two_qubit_error().
    double two_qubit_error(int a, int b) const;
    double mean_two_qubit_error() const;

    std::unordered_map<int, double> single_qubit_errors;
    std::unordered_map<int, double> readout_errors;
    // Keys are (smaller qubit, larger qubit).
    std::map<std::pair<int, int>, double> two_qubit_errors;
    std::map<GateErrorKey, double> gate_errors;
};

}  // namespace Zezira3
