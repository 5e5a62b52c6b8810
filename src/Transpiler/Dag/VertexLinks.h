#pragma once

// The neighbour list of a graph vertex. A gate on one or two qubits has at most two
// predecessors and two successors, so two pointers live inside the list and only
// barriers (and the gates next to them) reach the heap: building the edges of a large
// circuit then allocates almost nothing.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Zezira3 {

struct DAGVertex;

class VertexLinks {
public:
    using value_type = DAGVertex*;
    using iterator = DAGVertex**;
    using const_iterator = DAGVertex* const*;

    VertexLinks() = default;
    VertexLinks(const VertexLinks& other) { assign(other); }
    VertexLinks(VertexLinks&& other) noexcept { take(other); }
    VertexLinks& operator=(const VertexLinks& other) {
        if (this != &other) {
            clear();
            assign(other);
        }
        return *this;
    }
    VertexLinks& operator=(VertexLinks&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~VertexLinks() { release(); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    DAGVertex* operator[](std::size_t i) const { return m_data[i]; }
    DAGVertex* front() const { return m_data[0]; }
    DAGVertex* back() const { return m_data[m_size - 1]; }
    iterator begin() { return m_data; }
    iterator end() { return m_data + m_size; }
    const_iterator begin() const { return m_data; }
    const_iterator end() const { return m_data + m_size; }

    void push_back(DAGVertex* vertex) {
        if (m_size == m_capacity) grow();
        m_data[m_size++] = vertex;
    }
    // Keeps the storage, so rebuilding the edges reuses it.
    void clear() { m_size = 0; }
    // Removes the first entry equal to `vertex`, keeping the order of the others;
    // false when there is none.
    bool remove(const DAGVertex* vertex) {
        for (std::uint32_t i = 0; i < m_size; ++i) {
            if (m_data[i] == vertex) {
                std::memmove(m_data + i, m_data + i + 1, (m_size - i - 1) * sizeof(DAGVertex*));
                --m_size;
                return true;
            }
        }
        return false;
    }

private:
    static constexpr std::uint32_t kInline = 2;

    bool on_heap() const { return m_data != m_inline; }
    void release() {
        if (on_heap()) delete[] m_data;
        m_data = m_inline;
        m_size = 0;
        m_capacity = kInline;
    }
    void grow() {
        const std::uint32_t capacity = m_capacity * 2;
        auto* data = new DAGVertex*[capacity];
        std::memcpy(data, m_data, m_size * sizeof(DAGVertex*));
        if (on_heap()) delete[] m_data;
        m_data = data;
        m_capacity = capacity;
    }
    void assign(const VertexLinks& other) {
        for (DAGVertex* vertex : other) push_back(vertex);
    }
    void take(VertexLinks& other) {
        if (other.on_heap()) {
            m_data = other.m_data;
            m_capacity = other.m_capacity;
        } else {
            m_inline[0] = other.m_inline[0];
            m_inline[1] = other.m_inline[1];
        }
        m_size = other.m_size;
        other.m_data = other.m_inline;
        other.m_size = 0;
        other.m_capacity = kInline;
    }

    DAGVertex* m_inline[kInline] = {nullptr, nullptr};
    DAGVertex** m_data = m_inline;
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = kInline;
};

}  // namespace Zezira3
