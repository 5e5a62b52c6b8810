#pragma once

// The circuit files of the C++ benchmarks, which bench/compare.py writes so that a peer
// runs exactly the same gates. A file is one gate per line after a first line
// "qubits N":
//     H q | X q | U3 q theta phi lambda | CNOT control target | CP control target angle |
//     SWAP a b

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Zezira3::BenchCircuits {

struct CircuitFile {
    std::size_t qubits = 0;
    QCircuit circuit;
};

inline CircuitFile read_circuit(const std::filesystem::path& path) {
    std::ifstream in(path);
    CircuitFile file;
    std::string word;
    if (!(in >> word >> file.qubits) || word != "qubits") {
        throw std::runtime_error(path.string() + ": the first line is not \"qubits N\"");
    }
    std::size_t a = 0, b = 0;
    double x = 0, y = 0, z = 0;
    while (in >> word) {
        if (word == "H" && in >> a) file.circuit << H(a);
        else if (word == "X" && in >> a) file.circuit << X(a);
        else if (word == "U3" && in >> a >> x >> y >> z) file.circuit << U3(a, x, y, z);
        else if (word == "CNOT" && in >> a >> b) file.circuit << CNOT(a, b);
        else if (word == "CP" && in >> a >> b >> x) file.circuit << QGate(GateType::CP, {a, b}, {x});
        else if (word == "SWAP" && in >> a >> b) file.circuit << SWAP(a, b);
        else throw std::runtime_error(path.string() + ": cannot read the gate " + word);
    }
    return file;
}

// The NAME.circuit files of $ZEZIRA3_CIRCUIT_DIR, sorted (none when it is not set).
inline std::vector<std::filesystem::path> circuit_files() {
    std::vector<std::filesystem::path> paths;
    const char* dir = std::getenv("ZEZIRA3_CIRCUIT_DIR");
    if (dir == nullptr) return paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() == ".circuit") paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace Zezira3::BenchCircuits
