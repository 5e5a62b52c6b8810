#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Zezira3 {

// A named, ordered list of qubit indices with a declared size. Every circuit and
// program embeds one as the cache of the qubits it uses: `qubits` in order of first
// appearance, `size` one more than the largest of them (or a larger size the register
// was made with), `cache_valid` whether the cache is current and `scanned` how many
// program nodes it has folded in. The fields and their order are part of the binary
// contract with the package's core module.
struct QuantumRegister {
    // `size` qubits named `name`: with an empty name, "QuantumRegister" and the next
    // value of the process-wide register counter; with no qubits, 0 .. size - 1. A
    // negative size, or a non-empty qubit list of another length, fails with a trace
    // ("error number of qubits provided."); listing more qubits than the size limit
    // allows fails with std::invalid_argument.
    QuantumRegister(std::int32_t size, std::string name, std::vector<std::size_t> qubits);

    // Appends `qubit` unless already listed, widening the size to cover it.
    void add_qubit(std::size_t qubit);

    std::string name;
    std::uint64_t size = 0;
    std::vector<std::size_t> qubits;
    bool cache_valid = false;
    std::uint64_t scanned = 0;
};

// `base` + "_" + how many names this base has been given before (QCircuit_0,
// QCircuit_1, ...; each base counts on its own). Callers are serialised on one mutex.
std::string make_unique_name(const std::string& base);

}  // namespace Zezira3
