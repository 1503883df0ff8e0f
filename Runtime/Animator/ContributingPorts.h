#pragma once
// The ports of a mixer's inputs that take part in a blend, in port order: a
// graph's mixers have a few, kept inline; past that they move to the heap, so
// no input is ever left out.
#include <cstdint>
#include <vector>

class ContributingPorts
{
public:
    ContributingPorts() = default;
    ContributingPorts(const ContributingPorts&) = delete;
    ContributingPorts& operator=(const ContributingPorts&) = delete;

    void Add(uint32_t port)
    {
        if (m_Count == m_Capacity)
            Grow();
        m_Ports[m_Count++] = port;
    }
    uint32_t Count() const { return m_Count; }
    uint32_t operator[](uint32_t i) const { return m_Ports[i]; }

private:
    static constexpr uint32_t kInline = 64;
    void Grow()
    {
        m_Capacity *= 2;
        if (m_Ports == m_Inline)
            m_Heap.assign(m_Inline, m_Inline + m_Count);
        m_Heap.resize(m_Capacity);
        m_Ports = m_Heap.data();
    }

    uint32_t m_Inline[kInline];
    uint32_t* m_Ports = m_Inline;
    uint32_t m_Count = 0;
    uint32_t m_Capacity = kInline;
    std::vector<uint32_t> m_Heap;
};
