#pragma once

// How a kernel's loop index becomes an amplitude index around its target qubits, and
// which amplitudes its controls select.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zezira3::Kernels {

// i with a zero bit inserted at position `bit`.
inline std::uint64_t insert_zero_bit(std::uint64_t i, unsigned bit) {
    const std::uint64_t low = (std::uint64_t{1} << bit) - 1;
    return ((i & ~low) << 1) | (i & low);
}

// i with zero bits inserted at two distinct positions lo < hi.
inline std::uint64_t insert_two_zero_bits(std::uint64_t i, unsigned lo, unsigned hi) {
    return insert_zero_bit(insert_zero_bit(i, lo), hi);
}

// Inserts zero bits at k ascending positions: the piece of i below the first position
// stays, each later piece moves up by the number of positions below it.
class ZeroBitInserter {
public:
    explicit ZeroBitInserter(const std::vector<std::size_t>& sorted_positions)
        : m_count(sorted_positions.size()) {
        for (std::size_t j = 0; j < m_count; ++j) {
            m_low[j] = (std::uint64_t{1} << (sorted_positions[j] - j)) - 1;
        }
    }

    // Needs at least one position.
    std::uint64_t operator()(std::uint64_t i) const {
        std::uint64_t base = i & m_low[0];
        for (std::size_t j = 1; j < m_count; ++j) {
            base |= (i & ~m_low[j - 1] & m_low[j]) << j;
        }
        return base | ((i & ~m_low[m_count - 1]) << m_count);
    }

private:
    std::size_t m_count;
    std::array<std::uint64_t, 64> m_low{};
};

// offset[m] = sum of 2^(t_j) over the set bits j of m, t sorted ascending: member m of
// the group at base b is amplitude b + offset[m]. `offset` holds 2^k entries for k targets.
template <typename Offsets>
void member_offsets(const std::vector<std::size_t>& sorted_targets, Offsets& offset) {
    offset[0] = 0;
    for (std::size_t j = 0; j < sorted_targets.size(); ++j) {
        const std::uint64_t bit = std::uint64_t{1} << sorted_targets[j];
        const std::size_t half = std::size_t{1} << j;
        for (std::size_t m = 0; m < half; ++m) offset[half + m] = offset[m] + bit;
    }
}

// OR of 2^c over the control qubits: an iteration acts only where (base & mask) == mask.
inline std::uint64_t control_mask(const std::vector<std::size_t>& controls) {
    std::uint64_t mask = 0;
    for (const std::size_t c : controls) mask |= std::uint64_t{1} << c;
    return mask;
}

}  // namespace Zezira3::Kernels
