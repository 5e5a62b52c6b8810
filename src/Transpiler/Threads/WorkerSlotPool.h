#pragma once

// One process-wide budget of worker threads, sized from the processors this process may
// run on and shared by every pass on every thread, so that routing trials, chunked
// translation, block resynthesis and the columns of a circuit's unitary together never
// hold more slots than there are processors to run them.
//
// A user asks for slots, gets a lease for as many as are free (possibly none), starts at
// most that many threads and returns the slots by destroying the lease, on the thread
// that took it, after its workers have ended.

#include "Utils/FreeProcessors.h"

#include <cstdint>
#include <mutex>

namespace Zezira3::TranspilerThreads {

class WorkerSlotLease;

class WorkerSlotPool {
public:
    // A pool of `capacity` slots (at least 1). The process uses instance(); tests build
    // their own with a chosen capacity.
    explicit WorkerSlotPool(std::uint64_t capacity);
    WorkerSlotPool(const WorkerSlotPool&) = delete;
    WorkerSlotPool& operator=(const WorkerSlotPool&) = delete;

    // The process-wide pool: usable_processors() slots, made on first use.
    static WorkerSlotPool& instance();

    // min(requested, free slots), possibly 0; never fails for lack of slots.
    WorkerSlotLease acquire(std::uint64_t requested);

    std::uint64_t capacity() const { return m_capacity; }
    std::uint64_t in_use() const;

private:
    friend class WorkerSlotLease;
    // Clamps at 0 rather than wrapping.
    void release(std::uint64_t count);

    mutable std::mutex m_mutex;
    const std::uint64_t m_capacity;
    std::uint64_t m_in_use = 0;
};

// Slots held from a pool; movable, not copyable. Destroying it returns the slots.
class WorkerSlotLease {
public:
    // Holds nothing and releases nothing.
    WorkerSlotLease() = default;
    // Holds `count` slots of `pool` (null: none), which it returns on destruction.
    WorkerSlotLease(WorkerSlotPool* pool, std::uint64_t count) : m_pool(pool), m_count(count) {}
    WorkerSlotLease(const WorkerSlotLease&) = delete;
    WorkerSlotLease& operator=(const WorkerSlotLease&) = delete;
    WorkerSlotLease(WorkerSlotLease&& other) noexcept : m_pool(other.m_pool), m_count(other.m_count) {
        other.m_pool = nullptr;
        other.m_count = 0;
    }
    WorkerSlotLease& operator=(WorkerSlotLease&& other) noexcept;
    ~WorkerSlotLease() { reset(); }

    std::uint64_t count() const { return m_count; }
    WorkerSlotPool* pool() const { return m_pool; }

private:
    void reset();

    WorkerSlotPool* m_pool = nullptr;
    std::uint64_t m_count = 0;
};

}  // namespace Zezira3::TranspilerThreads
