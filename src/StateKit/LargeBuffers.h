#pragma once

#include "Utils/ParallelLoop.h"

#include <Eigen/Dense>

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Zezira3::StateKit {

// Dense buffers of millions of elements: made untouched and advised onto 2 MiB pages
// (a 4096 x 4096 complex matrix then faults in 128 pieces rather than 65,536), and
// filled by all cores (the crew's threads of Utils/ParallelLoop.h, which end with the
// loop).

// Asks the kernel to back the whole pages within [data, data + bytes) with huge pages
// when they span at least one; best done before the memory is first written.
void advise_huge_pages(void* data, std::size_t bytes);

// An uninitialised rows x cols matrix, advised as above.
Eigen::MatrixXcd uninitialised_dense(Eigen::Index rows, Eigen::Index cols);

// The elements worth a thread of their own (Kernels::threads_for) in a plain copy, and in
// work that costs about twice a copy per element on one thread (transposing copies with
// their strided side, a sum, a dividing copy): a thread's share must take longer than
// starting it.
inline constexpr std::size_t kCopyElementsPerThread = std::size_t{1} << 17;
inline constexpr std::size_t kHeavyElementsPerThread = std::size_t{1} << 16;

// Threads for `elements` of plain copying, and of the heavier work above.
inline int copy_threads(std::size_t elements) { return Kernels::threads_for(elements, kCopyElementsPerThread); }
inline int heavy_threads(std::size_t elements) { return Kernels::threads_for(elements, kHeavyElementsPerThread); }

// to[0, count) = from[0, count), in parallel chunks when large.
template <typename T>
void parallel_copy(const T* from, std::size_t count, T* to) {
    Kernels::copy_in_chunks(from, count, copy_threads(count), to);
}

// A copy of `dense` made as above.
Eigen::MatrixXcd parallel_copy(const Eigen::MatrixXcd& dense);

// What the transposing copies below apply to every element they move: nothing, or the
// complex conjugate.
struct Unchanged {};
struct Conjugated {};

// The side of the square tiles the transposing copies below are shared out in (between
// workers), and the tiles across n elements.
inline constexpr std::ptrdiff_t kTransposeTile = 32;
inline std::ptrdiff_t transpose_tiles(std::ptrdiff_t n) { return (n + kTransposeTile - 1) / kTransposeTile; }

// out(i, j) = in(j, i), conjugated when `conjugated`, for every row i < rows of the result
// and its columns j in [j_begin, j_end): `in` has element (r, c) at in[r + c * in_stride]
// and `out` element (i, j) at out[i + j * out_stride]. On one thread, for caches: by tiles
// of 8 x 8 whose reads and writes stay within 16 pages, and, where the processor has AVX,
// by blocks of 4 x 4 moved as whole cache lines (the blocks start where both sides' rows
// begin a line, when both strides are multiples of four; a block that straddles lines
// touches twice as many).
void transpose_columns(const std::complex<double>* in, std::ptrdiff_t in_stride, std::complex<double>* out,
                       std::ptrdiff_t out_stride, std::ptrdiff_t rows, std::ptrdiff_t j_begin, std::ptrdiff_t j_end,
                       bool conjugated);

// The ways transpose_columns moves elements (it takes the fastest the processor has); each
// gives the same copy.
enum class TransposeKernel { Elements, Avx };
bool has_transpose_kernel(TransposeKernel kernel);
// transpose_columns by `kernel`, which the processor must have (for tests).
void transpose_columns(const std::complex<double>* in, std::ptrdiff_t in_stride, std::complex<double>* out,
                       std::ptrdiff_t out_stride, std::ptrdiff_t rows, std::ptrdiff_t j_begin, std::ptrdiff_t j_end,
                       bool conjugated, TransposeKernel kernel);

// Column tile tj of transposed_copy (below): out(i, j) for its columns j and every row i.
template <typename T, typename Op = Unchanged>
void transpose_column_tile(const T* in, std::ptrdiff_t in_stride, T* out, std::ptrdiff_t out_stride,
                           std::ptrdiff_t rows, std::ptrdiff_t cols, std::ptrdiff_t tj, Op = {}) {
    static_assert(std::is_same_v<T, std::complex<double>>);
    const std::ptrdiff_t j0 = tj * kTransposeTile;
    transpose_columns(in, in_stride, out, out_stride, rows, j0, std::min(cols, j0 + kTransposeTile),
                      std::is_same_v<Op, Conjugated>);
}

// out(i, j) = in(j, i) for the rows x cols result, with the layouts of
// transpose_columns. Large copies use every core, a run of column tiles each; smaller
// ones run on the calling thread. Turning a column-major matrix into a row-major one
// and back are both this; with Conjugated it copies the adjoint.
template <typename T, typename Op = Unchanged>
void transposed_copy(const T* in, std::ptrdiff_t in_stride, T* out, std::ptrdiff_t out_stride,
                     std::ptrdiff_t rows, std::ptrdiff_t cols, Op = {}) {
    static_assert(std::is_same_v<T, std::complex<double>>);
    Kernels::parallel_chunks(
        static_cast<std::uint64_t>(transpose_tiles(cols)), heavy_threads(static_cast<std::size_t>(rows * cols)),
        [=](std::uint64_t begin, std::uint64_t end) {
            const auto j_end = std::min(cols, static_cast<std::ptrdiff_t>(end) * kTransposeTile);
            transpose_columns(in, in_stride, out, out_stride, rows, static_cast<std::ptrdiff_t>(begin) * kTransposeTile,
                              j_end, std::is_same_v<Op, Conjugated>);
        },
        1);
}

// Tile row ti of the in-place adjoint of the side x side matrix at data (element (r, c)
// at data[r + c * side]): its tiles right of the diagonal swapped with their mirror
// images and conjugated, the diagonal tile with itself. Every tile row once gives the
// conjugate transpose; the rows are independent, and row ti has tiles - ti tiles.
template <typename T>
void adjoint_tile_row(T* data, std::ptrdiff_t side, std::ptrdiff_t ti) {
    const std::ptrdiff_t i0 = ti * kTransposeTile, i1 = std::min(side, i0 + kTransposeTile);
    for (std::ptrdiff_t j0 = i0; j0 < side; j0 += kTransposeTile) {
        const std::ptrdiff_t j1 = std::min(side, j0 + kTransposeTile);
        for (std::ptrdiff_t j = j0; j < j1; ++j) {
            // On a diagonal tile each pair once, the diagonal element conjugated alone.
            const std::ptrdiff_t first = j0 == i0 ? j : i0;
            for (std::ptrdiff_t i = first; i < i1; ++i) {
                if (i == j) {
                    data[i + j * side] = std::conj(data[i + j * side]);
                    continue;
                }
                const T upper = data[i + j * side];
                data[i + j * side] = std::conj(data[j + i * side]);
                data[j + i * side] = std::conj(upper);
            }
        }
    }
}

}  // namespace Zezira3::StateKit
