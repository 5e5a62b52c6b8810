#pragma once

#include <cstdint>
#include <string_view>

namespace Zezira3 {

// The one bound on objects whose size a caller chooses (matrices from arrays, states
// from qubit counts or amplitude indexes, circuit unitaries, registers). A dense
// complex object may hold at most this many elements: 2^26 elements are 1 GiB as
// plain complex doubles and about four times that in the sparse map storage, which
// keeps every such object well inside a 24 GiB machine. A state vector may so have
// 26 qubits, a density matrix or a unitary 13.
inline constexpr std::uint64_t kMaxDenseElements = std::uint64_t{1} << 26;

// Throws std::invalid_argument, naming `what`, when rows x cols exceeds
// kMaxDenseElements (overflow included). Call it before allocating.
void check_dense_size(std::uint64_t rows, std::uint64_t cols, std::string_view what);

// 2^qubits, after refusing 64 or more qubits and a vector of 2^qubits elements
// beyond kMaxDenseElements (std::invalid_argument naming `what`).
std::uint64_t checked_dimension(std::uint64_t qubits, std::string_view what);

}  // namespace Zezira3
