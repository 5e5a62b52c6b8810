/*
 * Stores the pairs in a vector in the order they were added and indexes them with an
 * open-addressing table whose size is a power of two, probed linearly. Each slot holds an entry
 * index plus one, and 0 marks an empty slot. Growth keeps at most half the slots in use, so
 * slot_of always meets an empty slot and its loop ends.
 */
#include "StateKit/KeyedDistribution.h"

#include <bit>
#include <functional>
#include <limits>
#include <stdexcept>

namespace Zezira3::StateKit {

void KeyedDistribution::reserve(std::size_t count) {
    m_entries.reserve(count);
    // At most half of the slots in use keeps the probe runs short.
    if (2 * count > m_slots.size()) rehash(std::bit_ceil(2 * count));
}

void KeyedDistribution::add(std::string_view key, double value) {
    // Entry indices are kept plus one in 32-bit slots, so the number of keys stays below the
    // uint32 maximum.
    if (m_entries.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
        throw std::length_error("KeyedDistribution: too many keys.");
    }
    // The table grows before probing: a first key on an empty table rehashes to 2 slots, a second
    // to 4, a third to 8.
    if (2 * (m_entries.size() + 1) > m_slots.size()) rehash(std::bit_ceil(2 * (m_entries.size() + 1)));
    const std::size_t slot = slot_of(key);
    if (m_slots[slot] != 0) return;
    m_entries.emplace_back(key, value);
    m_slots[slot] = static_cast<std::uint32_t>(m_entries.size());
}

double* KeyedDistribution::find(std::string_view key) {
    if (m_slots.empty()) return nullptr;
    const std::uint32_t index = m_slots[slot_of(key)];
    return index == 0 ? nullptr : &m_entries[index - 1].second;
}

std::size_t KeyedDistribution::slot_of(std::string_view key) const {
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = std::hash<std::string_view>{}(key) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t index = m_slots[slot];
        if (index == 0 || m_entries[index - 1].first == key) return slot;
    }
}

void KeyedDistribution::rehash(std::size_t slot_count) {
    m_slots.assign(slot_count, 0);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        m_slots[slot_of(m_entries[i].first)] = static_cast<std::uint32_t>(i + 1);
    }
}

}  // namespace Zezira3::StateKit
