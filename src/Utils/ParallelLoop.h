#pragma once

// The library's parallel loops: how many threads a loop gets, and how they share it
// (chunks claimed by the workers of a LoopCrew, whose threads end with the loop, or with
// the LoopCrewScope around it). No loop leaves a thread behind: a process forked after
// any call finds no pool of threads it lacks, and every call completes there.
//
// OpenMP only sets the thread count: omp_get_max_threads() reads OMP_NUM_THREADS (else the
// processors of the affinity mask); the transpiler's workers mark their threads so that the
// loops they reach run on them alone (ThreadContext::loops_alone: setting OpenMP's count
// there would make the runtime allocate, and it ends the process where that fails). No
// OpenMP team is started, as a team's threads outlive it.

#include "Utils/LoopCrew.h"
#include "Utils/ThreadContext.h"

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zezira3::Kernels {

// Loops of at most this many iterations run on the calling thread alone: below it the
// cost of waking a team outweighs the work.
inline constexpr std::uint64_t kSerialLoopLimit = 512;

// The most threads a loop of the calling thread may have: one on a thread whose loops run
// alone, else OpenMP's current maximum.
inline int max_loop_threads() {
    const ThreadContext* context = existing_thread_context();
    return context != nullptr && context->loops_alone ? 1 : omp_get_max_threads();
}

// Threads for a loop of `iterations`: one for small loops, else `team` (0 meaning
// max_loop_threads()).
inline int loop_threads(std::uint64_t iterations, int team) {
    if (iterations <= kSerialLoopLimit) return 1;
    return team > 0 ? team : max_loop_threads();
}

// Threads for a loop of `work` units, where a thread is worth starting for every
// `per_thread` of them (starting and joining one costs tens of microseconds, so its share
// must take longer): one below twice that, else as many as the work fills, at most
// max_loop_threads().
inline int threads_for(std::uint64_t work, std::uint64_t per_thread) {
    const std::uint64_t wanted = work / per_thread;
    if (wanted < 2) return 1;
    return static_cast<int>(std::min<std::uint64_t>(wanted, static_cast<std::uint64_t>(max_loop_threads())));
}

// Chunks a parallel loop is cut into per worker: enough that the workers that have a
// processor can take over the share of one that has none, few enough that claiming them
// costs nothing next to their work.
inline constexpr std::uint64_t kChunksPerWorker = 8;
// The fewest iterations of a chunk (a few microseconds of work): smaller loops get fewer
// chunks, at least one per worker.
inline constexpr std::uint64_t kMinChunkIterations = 1024;

// Chunk k of `chunks` of 0 .. iterations - 1: [begin, end).
struct ChunkRange {
    std::uint64_t begin;
    std::uint64_t end;
};
inline ChunkRange chunk_range(std::uint64_t k, std::uint64_t chunks, std::uint64_t iterations) {
    const std::uint64_t share = iterations / chunks, extra = iterations % chunks;
    const std::uint64_t begin = k * share + std::min(k, extra);
    return {begin, begin + share + (k < extra ? 1 : 0)};
}

// Chunks for a loop of `iterations` on `threads` (at least 2) workers, each of at least
// `min_iterations` iterations where there are enough.
inline std::uint64_t chunk_count(std::uint64_t iterations, int threads,
                                 std::uint64_t min_iterations = kMinChunkIterations) {
    const auto workers = static_cast<std::uint64_t>(threads);
    const std::uint64_t wanted = std::min(workers * kChunksPerWorker, iterations / min_iterations);
    return std::max(wanted, std::min(workers, iterations));
}

// Runs body(k) for every chunk k of `chunks` on up to `threads` workers of the calling
// thread's LoopCrew (one of its own outside a LoopCrewScope; inline within a chunk).
template <typename Body>
void run_chunks(std::uint64_t chunks, int threads, const Body& body) {
    const LoopCrew::ChunkBody run_chunk = [](const void* context, std::uint64_t k) {
        (*static_cast<const Body*>(context))(k);
    };
    if (LoopCrew::in_chunk()) {
        for (std::uint64_t k = 0; k < chunks; ++k) body(k);
    } else if (LoopCrew* current = LoopCrew::current()) {
        current->run(chunks, static_cast<unsigned>(threads), run_chunk, &body);
    } else {
        LoopCrew own(true);
        own.run(chunks, static_cast<unsigned>(threads), run_chunk, &body);
    }
}

// Runs body(begin, end) over chunks of 0 .. iterations - 1 on up to `threads` workers
// (run_chunks); for loops that need scratch per chunk. One thread runs the loop inline
// as one chunk. A loop whose iterations are each much work, and unequal, passes a
// smaller `min_chunk_iterations`: it then still gets kChunksPerWorker chunks a worker,
// which the workers even out between them.
template <typename Body>
void parallel_chunks(std::uint64_t iterations, int threads, const Body& body,
                     std::uint64_t min_chunk_iterations = kMinChunkIterations) {
    if (threads <= 1 || iterations <= 1) {
        body(std::uint64_t{0}, iterations);
        return;
    }
    const std::uint64_t chunks = chunk_count(iterations, threads, min_chunk_iterations);
    run_chunks(chunks, threads, [&](std::uint64_t k) {
        const ChunkRange range = chunk_range(k, chunks, iterations);
        body(range.begin, range.end);
    });
}

// The most chunks a sum is cut into: enough for the workers to even out, few enough that
// adding the chunks' sums costs nothing.
inline constexpr std::uint64_t kSumChunks = 256;

// The sum of term(begin, end) over chunks of 0 .. iterations - 1, added in chunk order
// with += on up to `threads` workers. The chunks (of at least `min_chunk_iterations`
// where there are enough, at most kSumChunks of them) depend on `iterations` alone, so
// the sum has the same bits whoever ran which chunk, and on any number of threads. `term`
// returns a double, or a value holding several sums (default-constructible, with +=).
template <typename Term>
auto parallel_sum(std::uint64_t iterations, int threads, const Term& term,
                  std::uint64_t min_chunk_iterations = kMinChunkIterations) {
    using Value = decltype(term(std::uint64_t{0}, std::uint64_t{0}));
    const std::uint64_t chunks =
        std::clamp<std::uint64_t>(iterations / std::max<std::uint64_t>(min_chunk_iterations, 1), 1, kSumChunks);
    std::vector<Value> partial(chunks);
    const auto run_chunk = [&](std::uint64_t k) {
        const ChunkRange range = chunk_range(k, chunks, iterations);
        partial[k] = term(range.begin, range.end);
    };
    if (threads <= 1 || chunks == 1) {
        for (std::uint64_t k = 0; k < chunks; ++k) run_chunk(k);
    } else {
        run_chunks(chunks, threads, run_chunk);
    }
    Value sum = partial[0];
    for (std::uint64_t k = 1; k < chunks; ++k) sum += partial[k];
    return sum;
}

// Runs body(i) for i = 0 .. iterations - 1 (see parallel_chunks). Every chunk calls its
// own copy of `body`: the captured matrix entries then live in the chunk's frame, where
// the compiler can see that amplitude stores do not touch them, and keeps them in
// registers.
template <typename Body>
void parallel_for(std::uint64_t iterations, int threads, const Body& body,
                  std::uint64_t min_chunk_iterations = kMinChunkIterations) {
    parallel_chunks(
        iterations, threads,
        [&body](std::uint64_t begin, std::uint64_t end) {
            Body local = body;
            for (std::uint64_t i = begin; i < end; ++i) local(i);
        },
        min_chunk_iterations);
}

// to[0, count) = from[0, count), in chunks on up to `threads` workers (see
// parallel_chunks).
template <typename T>
void copy_in_chunks(const T* from, std::uint64_t count, int threads, T* to) {
    parallel_chunks(count, threads, [=](std::uint64_t begin, std::uint64_t end) {
        std::copy(from + begin, from + end, to + begin);
    });
}

}  // namespace Zezira3::Kernels
