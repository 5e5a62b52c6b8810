/*
 * Implements the slot budget as an in-use count against a fixed capacity, guarded by one mutex.
 * acquire grants what is free and wraps it in a WorkerSlotLease; the lease's reset hands the count
 * back through release, and the destructor and move assignment both call reset.
 */
#include "Transpiler/Threads/WorkerSlotPool.h"

#include <algorithm>

namespace Zezira3::TranspilerThreads {

// A capacity of 0 is raised to 1.
WorkerSlotPool::WorkerSlotPool(std::uint64_t capacity) : m_capacity(std::max<std::uint64_t>(capacity, 1)) {}

WorkerSlotPool& WorkerSlotPool::instance() {
    // A function-local static, built once on first call; C++ makes its initialization thread-safe.
    static WorkerSlotPool pool(usable_processors());
    return pool;
}

WorkerSlotLease WorkerSlotPool::acquire(std::uint64_t requested) {
    std::lock_guard lock(m_mutex);
    // Free is 0 whenever in_use is not below capacity, so the subtraction never wraps.
    const std::uint64_t free = m_in_use < m_capacity ? m_capacity - m_in_use : 0;
    // For example, with capacity 8, 4 in use and 6 requested, 4 are granted.
    const std::uint64_t granted = std::min(free, requested);
    m_in_use += granted;
    return WorkerSlotLease(this, granted);
}

std::uint64_t WorkerSlotPool::in_use() const {
    std::lock_guard lock(m_mutex);
    return m_in_use;
}

void WorkerSlotPool::release(std::uint64_t count) {
    std::lock_guard lock(m_mutex);
    // A lease built directly over slots the pool never granted can release more than is in use;
    // the count then stops at 0.
    m_in_use = m_in_use < count ? 0 : m_in_use - count;
}

WorkerSlotLease& WorkerSlotLease::operator=(WorkerSlotLease&& other) noexcept {
    if (this != &other) {
        // This lease's own slots are released before it takes over the other's; the self-check
        // keeps self-assignment from releasing them.
        reset();
        m_pool = other.m_pool;
        m_count = other.m_count;
        other.m_pool = nullptr;
        other.m_count = 0;
    }
    return *this;
}

void WorkerSlotLease::reset() {
    // An empty or moved-from lease releases nothing.
    if (m_pool != nullptr && m_count != 0) m_pool->release(m_count);
    m_pool = nullptr;
    m_count = 0;
}

}  // namespace Zezira3::TranspilerThreads
