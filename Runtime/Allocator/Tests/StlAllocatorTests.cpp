/*
 * Checks that a container's allocator keeps its memory label, whether defaulted, passed in or
 * carried to another element type.
 */
#include "Runtime/Allocator/StlAllocator.h"

#include <gtest/gtest.h>

TEST(StlAllocator, KeepsLabelAcrossRebindAndCopy)
{
    dynamic_array<int> values;
    EXPECT_EQ(values.get_allocator().GetLabel(), kMemDynamicArray);
    dynamic_array<int> textures{stl_allocator<int, kMemDynamicArray>(kMemTexture)};
    // Growing to 1000 elements forces reallocations, which must leave the label alone.
    for (int i = 0; i < 1000; ++i)
        textures.push_back(i);
    EXPECT_EQ(textures.get_allocator().GetLabel(), kMemTexture);
    EXPECT_EQ(textures[999], 999);

    core_map<int, core_string> names;
    names[3] = "three";
    stl_allocator<std::pair<const int, core_string>> rebound(names.get_allocator());
    EXPECT_EQ(rebound.GetLabel(), kMemSTL);
}
