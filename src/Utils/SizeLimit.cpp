/*
 * Refuses caller-chosen sizes above kMaxDenseElements with std::invalid_argument naming the
 * object; checked_dimension also returns 2^qubits.
 */
#include "Utils/SizeLimit.h"

#include <fmt/format.h>

#include <stdexcept>

namespace Zezira3 {

void check_dense_size(std::uint64_t rows, std::uint64_t cols, std::string_view what) {
    // Dividing rather than multiplying cannot overflow: 2^32 x 2^32 fails as 2^32 > 2^26 / 2^32 =
    // 0.
    const bool fits = rows == 0 || cols <= kMaxDenseElements / rows;
    if (!fits) {
        throw std::invalid_argument(fmt::format(
            "{}: a {} x {} matrix exceeds the size limit of {} (2^26) elements.", what, rows,
            cols, kMaxDenseElements));
    }
}

std::uint64_t checked_dimension(std::uint64_t qubits, std::string_view what) {
    // A shift by 64 or more bits is undefined, so this check comes first.
    if (qubits >= 64) {
        throw std::invalid_argument(
            fmt::format("{}: {} qubits exceed the size limit of 26 qubits.", what, qubits));
    }
    const std::uint64_t dim = std::uint64_t{1} << qubits;
    if (dim > kMaxDenseElements) {
        throw std::invalid_argument(fmt::format(
            "{}: {} qubits need 2^{} amplitudes, beyond the size limit of {} (2^26) elements.",
            what, qubits, qubits, kMaxDenseElements));
    }
    return dim;
}

}  // namespace Zezira3
