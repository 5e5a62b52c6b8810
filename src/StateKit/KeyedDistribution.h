#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace Zezira3::StateKit {

// A probability distribution keyed by strings that stay where the caller keeps them:
// (key, value) pairs in the order they were added, with a flat hash index for look-ups.
// A key added twice keeps its first value, as inserting into a map would. The keys must
// outlive the object.
class KeyedDistribution {
public:
    using Entry = std::pair<std::string_view, double>;

    void reserve(std::size_t count);
    // Adds the pair unless the key is already present.
    void add(std::string_view key, double value);
    // The value stored for `key`, or nullptr when the key is absent.
    double* find(std::string_view key);

    std::size_t size() const { return m_entries.size(); }
    std::vector<Entry>::iterator begin() { return m_entries.begin(); }
    std::vector<Entry>::iterator end() { return m_entries.end(); }
    std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return m_entries.end(); }

private:
    // The slot holding `key`, or the empty slot where it belongs.
    std::size_t slot_of(std::string_view key) const;
    void rehash(std::size_t slot_count);

    std::vector<Entry> m_entries;
    std::vector<std::uint32_t> m_slots;  // entry index + 1, or 0 for an empty slot
};

}  // namespace Zezira3::StateKit
