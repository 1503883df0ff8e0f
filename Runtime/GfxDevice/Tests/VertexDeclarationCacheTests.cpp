/*
 * Tests the layout cache through a subclass that counts creations and records destructions, so
 * that both hits and misses can be seen from outside. The cases cover sharing one declaration
 * between equal layouts, telling layouts apart by each single byte, and the order and effect of
 * Clear.
 */
#include "Runtime/GfxDevice/VertexDeclarationCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
class CountingDeclaration : public VertexDeclaration
{
public:
    explicit CountingDeclaration(const VertexChannelsLayout& l) : layout(l) {}
    VertexChannelsLayout layout;
};

class CountingCache : public VertexDeclarationCache
{
public:
    // Clear has to run here: once the base destructor starts, virtual calls no longer reach this
    // class's DestroyVertexDeclaration. The counters are still alive during this body.
    ~CountingCache() override { Clear(); }
    int creates = 0;
    std::vector<uint8_t> destroyedFirstBytes;

protected:
    VertexDeclaration* CreateVertexDeclaration(const VertexChannelsLayout& layout) override
    {
        ++creates;
        return new CountingDeclaration(layout);
    }
    void DestroyVertexDeclaration(VertexDeclaration* declaration) override
    {
        // Recorded before the delete, since the layout lives inside the declaration.
        destroyedFirstBytes.push_back(static_cast<CountingDeclaration*>(declaration)->layout.channels[0].stream);
        delete declaration;
    }
};

// Sets one channel and leaves the rest as default-constructed. Separate calls must agree in all
// bytes, because the cache compares raw memory.
VertexChannelsLayout PositionOnly()
{
    VertexChannelsLayout layout;
    layout.channels[0] = ChannelInfo{0, 0, 0, 3};
    return layout;
}

TEST(VertexDeclarationCache, SameLayoutGivesSamePointerAndOneCreate)
{
    CountingCache cache;
    VertexDeclaration* first = cache.GetVertexDeclaration(PositionOnly());
    VertexDeclaration* second = cache.GetVertexDeclaration(PositionOnly());
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(1, cache.creates);
}

TEST(VertexDeclarationCache, LayoutsDifferingInAnyByteGetTheirOwnDeclaration)
{
    // Every byte position, including those of channels without data.
    for (size_t byte = 0; byte < sizeof(VertexChannelsLayout); ++byte)
    {
        SCOPED_TRACE(byte);
        CountingCache cache;
        VertexChannelsLayout changed = PositionOnly();
        // XOR with a non-zero value changes the byte whatever it held, so the two layouts are sure
        // to differ in exactly one place.
        reinterpret_cast<uint8_t*>(&changed)[byte] ^= 0x10;
        VertexDeclaration* a = cache.GetVertexDeclaration(PositionOnly());
        VertexDeclaration* b = cache.GetVertexDeclaration(changed);
        EXPECT_NE(a, b);
        EXPECT_EQ(2, cache.creates);
        EXPECT_EQ(2u, cache.GetCount());
    }
}

TEST(VertexDeclarationCache, ClearDestroysInLayoutOrderAndNextRequestCreatesAgain)
{
    CountingCache cache;
    // Requested out of order, so the expected 1, 2, 3 can only come from the cache's sorting.
    for (uint8_t stream : {3, 1, 2})
    {
        VertexChannelsLayout layout;
        layout.channels[0].stream = stream;
        cache.GetVertexDeclaration(layout);
    }
    cache.Clear();
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), cache.destroyedFirstBytes);
    EXPECT_EQ(0u, cache.GetCount());
    cache.GetVertexDeclaration(PositionOnly());
    // Three creations before Clear and one after it.
    EXPECT_EQ(4, cache.creates);
}
}
