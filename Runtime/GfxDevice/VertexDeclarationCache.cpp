/*
 * Keeps declarations in a map ordered by the raw bytes of their layout, creating and destroying
 * them through the subclass's virtual operations.
 */
#include "Runtime/GfxDevice/VertexDeclarationCache.h"

#include <cstring>

#include "Runtime/Allocator/StlAllocator.h"

namespace
{
struct LayoutLess
{
    // Any byte counts, padding included, so layouts must be fully initialised to compare equal.
    bool operator()(const VertexChannelsLayout& a, const VertexChannelsLayout& b) const
    {
        return std::memcmp(&a, &b, sizeof(VertexChannelsLayout)) < 0;
    }
};
}

struct VertexDeclarationCache::Map
{
    core_map<VertexChannelsLayout, VertexDeclaration*, kMemVertexData, LayoutLess> entries;
};

VertexDeclarationCache::VertexDeclarationCache()
    : m_Map(VELMO_NEW(Map, kMemVertexData)())
{
}

VertexDeclarationCache::~VertexDeclarationCache()
{
    // Subclasses clear while their destroy operation still exists; what is
    // left here only loses its nodes.
    VELMO_DELETE(m_Map, kMemVertexData);
}

VertexDeclaration* VertexDeclarationCache::GetVertexDeclaration(const VertexChannelsLayout& layout)
{
    auto found = m_Map->entries.find(layout);
    if (found != m_Map->entries.end())
        return found->second;
    VertexDeclaration* declaration = CreateVertexDeclaration(layout);
    // A failed creation is not remembered, so the next request for that layout tries again.
    if (declaration != nullptr)
        m_Map->entries.emplace(layout, declaration);
    return declaration;
}

void VertexDeclarationCache::Clear()
{
    // The map still holds the destroyed pointers until the clear below, so an override must not
    // call back into the cache. Declarations handed out earlier are invalid afterwards.
    for (auto& entry : m_Map->entries)
        DestroyVertexDeclaration(entry.second);
    m_Map->entries.clear();
}

size_t VertexDeclarationCache::GetCount() const
{
    return m_Map->entries.size();
}
