// A run of controlled phases (the bulk of a QFT) in one pass over the state instead of one
// pass per gate. Every gate of the run only multiplies amplitudes by a number, so the
// state can take the gates piece by piece, each amplitude the gates in circuit order:
// the same products, in the same order, as gate by gate.
#include "Core/QuantumMachine/CPUQVM/AmplitudeIndices.h"
#include "Core/QuantumMachine/CPUQVM/ComplexArithmetic.h"
#include "Core/QuantumMachine/CPUQVM/QStateCPU.h"
#include "Utils/ParallelLoop.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <vector>

namespace Zezira3 {
namespace {

using Kernels::Complex;

struct PhaseStep {
    std::uint64_t mask;  // the amplitudes the gate changes have all these bits set
    Kernels::PackedEntry phase;
    bool negate;
};

// The state is walked in tiles of 2^12 amplitudes (64 KiB, within the core's L2 cache):
// each tile takes every gate of the run in turn and is read from memory once.
constexpr unsigned kTileBits = 12;

// A step as a tile sees it: the bits of its mask above the tile's (the tile is skipped
// unless its base has them) and within it (the amplitudes of the tile it changes).
struct TileStep {
    std::uint64_t high;
    std::uint64_t low;
    std::uint64_t count;  // amplitudes of a tile it changes
    Kernels::ZeroBitInserter insert;
    Kernels::PackedEntry phase;
    bool negate;
};

// The positions of the set bits of `bits`, ascending; {0} for none, so that the inserter
// built from them (which needs a position) is valid and simply unused.
std::vector<std::size_t> bit_positions(std::uint64_t bits) {
    std::vector<std::size_t> positions;
    for (; bits != 0; bits &= bits - 1) positions.push_back(static_cast<std::size_t>(std::countr_zero(bits)));
    return positions;
}

Kernels::ZeroBitInserter inserter(const std::vector<std::size_t>& positions) {
    return Kernels::ZeroBitInserter(positions.empty() ? std::vector<std::size_t>{0} : positions);
}

inline void apply_step(const TileStep& step, Complex& v) {
    v = step.negate ? -v : Kernels::mul(step.phase, v);
}

void apply_steps(std::vector<Complex>& state, std::size_t n, const std::vector<PhaseStep>& steps, int team) {
    const unsigned tile_bits = static_cast<unsigned>(std::min<std::size_t>(n, kTileBits));
    const std::uint64_t tile_size = std::uint64_t{1} << tile_bits;
    std::vector<TileStep> tile_steps;
    tile_steps.reserve(steps.size());
    for (const PhaseStep& step : steps) {
        const std::uint64_t low = step.mask & (tile_size - 1);
        const std::vector<std::size_t> low_bits = bit_positions(low);
        tile_steps.push_back({step.mask & ~(tile_size - 1), low, tile_size >> std::popcount(low),
                              inserter(low_bits), step.phase, step.negate});
    }
    // Only the tiles with the high bits every step needs are visited (a QFT's run shares
    // its control qubit), numbered densely so that the threads share them out evenly.
    std::uint64_t common = ~std::uint64_t{0};
    for (const TileStep& step : tile_steps) common &= step.high;
    const std::uint64_t fixed_tile_bits = common >> tile_bits;
    const std::vector<std::size_t> fixed = bit_positions(fixed_tile_bits);
    const Kernels::ZeroBitInserter insert_fixed = inserter(fixed);
    const bool any_fixed = fixed_tile_bits != 0;
    Complex* a = state.data();
    const TileStep* first = tile_steps.data();
    const std::size_t count = tile_steps.size();
    const std::uint64_t tiles = std::uint64_t{1} << (n - tile_bits - static_cast<unsigned>(std::popcount(fixed_tile_bits)));
    // Threads by the amplitudes, not the tiles: a tile is a lot of work.
    const int threads = Kernels::loop_threads(tiles << tile_bits, team);
    Kernels::parallel_for(tiles, threads, [=](std::uint64_t i) {
        const std::uint64_t tile = any_fixed ? insert_fixed(i) | fixed_tile_bits : i;
        const std::uint64_t base = tile << tile_bits;
        for (std::size_t s = 0; s < count; ++s) {
            const TileStep& step = first[s];
            if ((base & step.high) != step.high) continue;
            if (step.low == 0) {
                for (std::uint64_t k = 0; k < tile_size; ++k) apply_step(step, a[base + k]);
            } else {
                for (std::uint64_t k = 0; k < step.count; ++k) apply_step(step, a[base | step.insert(k) | step.low]);
            }
        }
    });
}

}  // namespace

void QStateCPU<double>::process_phase_run(const std::vector<PhaseGate>& gates) {
    std::vector<PhaseStep> steps;
    steps.reserve(gates.size());
    std::exception_ptr failure;
    for (const PhaseGate& gate : gates) {
        try {
            _check_qubits({gate.first, gate.second}, gate.controls, 16);
        } catch (...) {
            failure = std::current_exception();
            break;
        }
        const std::uint64_t mask = (std::uint64_t{1} << gate.first) | (std::uint64_t{1} << gate.second) |
                                   Kernels::control_mask(gate.controls);
        steps.push_back({mask, Kernels::pack_entry(gate.phase), gate.negate});
    }
    if (!steps.empty()) apply_steps(m_amplitudes, m_qubit_num, steps, m_max_threads);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace Zezira3
