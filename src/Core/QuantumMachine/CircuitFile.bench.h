#pragma once

// The circuit files of the C++ benchmarks, which bench/compare.py writes so that a peer
// runs exactly the same gates. A file is one gate per line after a first line
// "qubits N":
//     H q | X q | U3 q theta phi lambda | CNOT control target | CP control target angle |
//     SWAP a b | RY q angle | RZ q angle | TOFFOLI a b target |
//     ORACLE k q1 .. qk re im re im ... | C k c1 .. ck GATE
// where "C k c1 .. ck" puts the k controls on the gate that follows on the same line, and
// an ORACLE's 2^k x 2^k matrix follows its qubits row by row, each entry as its real and
// imaginary part. A second line "nested D" wraps the gates D times, each level holding
// the one below and then taking its dagger (an even D leaves the same unitary).

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <istream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Zezira3::BenchCircuits {

struct CircuitFile {
    std::size_t qubits = 0;
    QCircuit circuit;
};

// One gate whose name `word` has been read, with its controls if it starts with "C".
inline QGate read_gate(std::istream& in, const std::string& word, const std::filesystem::path& path) {
    std::size_t a = 0, b = 0, c = 0;
    double x = 0, y = 0, z = 0;
    if (word == "H" && in >> a) return H(a);
    if (word == "X" && in >> a) return X(a);
    if (word == "U3" && in >> a >> x >> y >> z) return U3(a, x, y, z);
    if (word == "CNOT" && in >> a >> b) return CNOT(a, b);
    if (word == "CZ" && in >> a >> b) return CZ(a, b);
    if (word == "CP" && in >> a >> b >> x) return QGate(GateType::CP, {a, b}, {x});
    if (word == "SWAP" && in >> a >> b) return SWAP(a, b);
    if (word == "RY" && in >> a >> x) return RY(a, x);
    if (word == "RZ" && in >> a >> x) return RZ(a, x);
    if (word == "TOFFOLI" && in >> a >> b >> c) return QGate(GateType::TOFFOLI, {a, b, c}, {});
    std::size_t count = 0;
    if (word == "ORACLE" && in >> count) {
        std::vector<std::size_t> qubits(count);
        for (std::size_t& q : qubits) {
            if (!(in >> q)) throw std::runtime_error(path.string() + ": cannot read an oracle's qubit");
        }
        const Eigen::Index dim = Eigen::Index{1} << count;
        Eigen::MatrixXcd matrix(dim, dim);
        for (Eigen::Index r = 0; r < dim; ++r) {
            for (Eigen::Index col = 0; col < dim; ++col) {
                if (!(in >> x >> y)) throw std::runtime_error(path.string() + ": cannot read an oracle's matrix");
                matrix(r, col) = {x, y};
            }
        }
        return Oracle(qubits, matrix);
    }
    std::string name;
    if (word == "C" && in >> count) {
        std::vector<std::size_t> controls(count);
        for (std::size_t& q : controls) {
            if (!(in >> q)) throw std::runtime_error(path.string() + ": cannot read a control");
        }
        if (in >> name) return read_gate(in, name, path).control(controls);
    }
    throw std::runtime_error(path.string() + ": cannot read the gate " + word);
}

// `circuit` wrapped `levels` times: each level holds the one below, then takes its dagger.
inline QCircuit nested_by_daggers(QCircuit circuit, std::size_t levels) {
    for (std::size_t level = 0; level < levels; ++level) {
        QCircuit outer;
        outer << circuit;
        outer.apply_dagger();
        circuit = std::move(outer);
    }
    return circuit;
}

inline CircuitFile read_circuit(const std::filesystem::path& path) {
    std::ifstream in(path);
    CircuitFile file;
    std::string word;
    if (!(in >> word >> file.qubits) || word != "qubits") {
        throw std::runtime_error(path.string() + ": the first line is not \"qubits N\"");
    }
    std::size_t levels = 0;
    while (in >> word) {
        if (word == "nested" && file.circuit.elements().empty() && in >> levels) continue;
        file.circuit << read_gate(in, word, path);
    }
    file.circuit = nested_by_daggers(std::move(file.circuit), levels);
    return file;
}

// The circuit of a circuit file as a program of its gates, one node each.
inline QProg read_program(const std::filesystem::path& path) {
    QProg program;
    for (QGate& gate : read_circuit(path).circuit.gate_list()) program << std::move(gate);
    return program;
}

// The files with `extension` (".circuit") in the folder the environment variable
// `variable` names, sorted (none when it is not set).
inline std::vector<std::filesystem::path> files_in(const char* variable, const std::string& extension) {
    std::vector<std::filesystem::path> paths;
    const char* dir = std::getenv(variable);
    if (dir == nullptr) return paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() == extension) paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The NAME.circuit files of $ZEZIRA3_CIRCUIT_DIR, sorted (none when it is not set).
inline std::vector<std::filesystem::path> circuit_files() { return files_in("ZEZIRA3_CIRCUIT_DIR", ".circuit"); }

}  // namespace Zezira3::BenchCircuits
