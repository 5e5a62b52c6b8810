#pragma once

#include <cstdint>

namespace Zezira3::Kernels {

// Tile (row, column), column <= row, of the lower triangle of a grid of tiles, counted row
// by row: 0 is (0, 0), 1 (1, 0), 2 (1, 1), 3 (2, 0)...
struct LowerTile {
    std::int64_t row;
    std::int64_t column;
};

inline LowerTile lower_tile(std::uint64_t index) {
    const auto p = static_cast<std::int64_t>(index);
    std::int64_t row = 0;
    while ((row + 1) * (row + 2) / 2 <= p) ++row;
    return {row, p - row * (row + 1) / 2};
}

// Tiles of the lower triangle of a grid of `rows` x `rows` tiles, the diagonal included.
inline std::uint64_t lower_tiles(std::uint64_t rows) {
    return rows * (rows + 1) / 2;
}

}  // namespace Zezira3::Kernels
