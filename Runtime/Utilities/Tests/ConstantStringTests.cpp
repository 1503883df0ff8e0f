#include "Runtime/Utilities/ConstantString.h"
#include "Runtime/Utilities/CommonStrings.h"

#include <gtest/gtest.h>

#include "Runtime/Allocator/BaseAllocator.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
TEST(CommonStringsTest, BufferLayoutIsTheFileFormat)
{
    // 99 texts, 1,050 bytes, then the empty text.
    size_t count = 0;
    const char* p = kCommonStringsBuffer;
    for (; p < kCommonStringsEmpty; p += std::strlen(p) + 1)
        ++count;
    EXPECT_EQ(99u, count);
    EXPECT_EQ(kCommonStringsEmpty, p);
    EXPECT_EQ(1050, kCommonStringsEmpty - kCommonStringsBuffer);

    struct Case
    {
        const char* text;
        uint32_t offset;
    };
    const Case cases[] = {{"AABB", 0}, {"AnimationClip", 5}, {"Array", 49}, {"Base", 55}, {"int", 224},
                          {"m_Name", 432}, {"string", 848}, {"m_ScriptingClassIdentifier", 1023}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const char* found = FindCommonString(c.text);
        ASSERT_NE(nullptr, found);
        EXPECT_TRUE(IsCommonStringPointer(found));
        EXPECT_EQ(c.offset, GetCommonStringOffset(found));
    }
    EXPECT_EQ(848u, GetCommonStringOffset(CommonString::String));
    EXPECT_STREQ("unsigned int", CommonString::UnsignedInt);
    EXPECT_STREQ("PPtr<Material>", CommonString::PPtr_Material);
}

TEST(CommonStringsTest, LookupFindsEveryEntryAndNothingElse)
{
    const CommonStringTable* table = GetCommonStringTable();
    ASSERT_NE(nullptr, table);
    size_t entries = 0;
    for (const CommonStringBucket& bucket : table->buckets)
        entries += bucket.size();
    EXPECT_EQ(99u, entries);

    for (const char* p = kCommonStringsBuffer; p < kCommonStringsEmpty; p += std::strlen(p) + 1)
    {
        const std::string copy(p); // a different pointer with equal text
        EXPECT_EQ(p, FindCommonString(copy.c_str())) << p;
    }
    for (const char* text : {"Player", "", "int ", "Int", "m_name", "AABBx"})
        EXPECT_EQ(nullptr, FindCommonString(text)) << '"' << text << '"';
    EXPECT_EQ(nullptr, FindCommonString(nullptr));
    EXPECT_EQ(kCommonStringsEmpty, FindCommonString(kCommonStringsEmpty)); // already in the buffer
}

TEST(CommonStringsTest, ElfHash)
{
    // h = (h << 4) + c with the top nibble folded back in.
    EXPECT_EQ(0u, CommonStringHash(""));
    EXPECT_EQ(uint32_t('a'), CommonStringHash("a"));
    EXPECT_EQ(uint32_t(('a' << 4) + 'b'), CommonStringHash("ab"));
    // Long enough for the fold: independently computed value.
    uint32_t h = 0;
    for (const char* p = "m_ScriptingClassIdentifier"; *p; ++p)
    {
        h = (h << 4) + uint32_t(*p);
        uint32_t g = h & 0xF0000000u;
        if (g)
            h ^= g >> 24;
        h &= ~g;
    }
    EXPECT_EQ(h, CommonStringHash("m_ScriptingClassIdentifier"));
    // Bytes above 0x7F are read as signed characters.
    // 0xE9 is -23: 0xFFFFFFE9, top nibble folded in (^ 0xF0) and cleared.
    EXPECT_EQ(0x0FFFFF19u, CommonStringHash("\xE9"));
}

// Watches the allocator behind a label: block count and bytes in use.
class ConstantStringTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        MemoryManager::ThreadInitialize(); // per-label allocators with exact statistics
        GetCommonStringTable();
    }
    void SetUp() override
    {
        m_Allocator = GetMemoryManager().GetAllocatorForLabel(kMemString);
        ASSERT_NE(nullptr, m_Allocator);
        m_Blocks = m_Allocator->GetNumberOfAllocations();
        m_Bytes = m_Allocator->GetAllocatedMemorySize();
    }
    int NewBlocks() const { return m_Allocator->GetNumberOfAllocations() - m_Blocks; }
    size_t NewBytes() const { return m_Allocator->GetAllocatedMemorySize() - m_Bytes; }

    BaseAllocator* m_Allocator = nullptr;
    int m_Blocks = 0;
    size_t m_Bytes = 0;
};

TEST_F(ConstantStringTest, CommonTextsPointIntoTheBuffer)
{
    const std::string name("GameObject");
    {
        ConstantString s(name.c_str(), kMemString);
        EXPECT_TRUE(s.IsCommonString());
        EXPECT_EQ(FindCommonString("GameObject"), s.c_str());
        EXPECT_EQ(0u, s.GetReferenceCount());
        ConstantString copy(s);
        EXPECT_EQ(s.c_str(), copy.c_str());
        ConstantString field("m_Name", kMemString);
        EXPECT_EQ(kCommonStringsBuffer + 432, field.c_str());
        EXPECT_EQ(0, NewBlocks());
    }
    EXPECT_EQ(0, NewBlocks());
}

TEST_F(ConstantStringTest, HeapTextCarriesLabelAndSharedCount)
{
    const MemoryLabel label = kMemString;
    {
        ConstantString player("Player", label);
        EXPECT_EQ(1, NewBlocks());
        EXPECT_EQ(11u, NewBytes()); // header, six characters, terminator
        EXPECT_FALSE(player.IsCommonString());
        EXPECT_STREQ("Player", player.c_str());
        // Header word in front of the characters: label high, count low.
        uint32_t header;
        std::memcpy(&header, player.c_str() - 4, 4);
        EXPECT_EQ((uint32_t(label) << 16) | 1u, header);
        EXPECT_EQ(label, player.GetOwnedLabel());

        {
            ConstantString copy(player);
            EXPECT_EQ(player.c_str(), copy.c_str());
            EXPECT_EQ(2u, player.GetReferenceCount());
            ConstantString assigned;
            assigned = copy;
            EXPECT_EQ(3u, player.GetReferenceCount());
            assigned = assigned; // self-assignment keeps the count
            EXPECT_EQ(3u, player.GetReferenceCount());
            EXPECT_EQ(1, NewBlocks()); // copies share the block
        }
        EXPECT_EQ(1u, player.GetReferenceCount());
        EXPECT_EQ(1, NewBlocks());
    }
    EXPECT_EQ(0, NewBlocks()); // the last release freed it
    EXPECT_EQ(0u, NewBytes());

    // Another label survives in the header and is used for the free.
    ConstantString font("Font name", kMemFont);
    EXPECT_EQ(kMemFont, font.GetOwnedLabel());
}

TEST_F(ConstantStringTest, EmptyNullAndReassignment)
{
    ConstantString s;
    EXPECT_STREQ("", s.c_str());
    s.Assign("Player", kMemString);
    s.SetEmpty();
    EXPECT_STREQ("", s.c_str());
    EXPECT_EQ(kCommonStringsEmpty, s.c_str());
    EXPECT_EQ(0u, s.GetReferenceCount());

    s.Assign("Player", kMemString);
    s.Assign(nullptr, kMemString); // reads as empty instead of crashing
    EXPECT_STREQ("", s.c_str());

    // Assigning a string's own text to it.
    s.Assign("Hero", kMemString);
    s.Assign(s.c_str(), kMemString);
    EXPECT_STREQ("Hero", s.c_str());
    EXPECT_EQ(1u, s.GetReferenceCount());

    ConstantString a("Hero", kMemString);
    EXPECT_TRUE(a == s);
    EXPECT_TRUE(a == "Hero");
    EXPECT_FALSE(a == "hero");
}

TEST_F(ConstantStringTest, CountSaturatesInsteadOfOverflowingIntoTheLabel)
{
    const MemoryLabel label = kMemFont;
    ConstantString original("Saturated name", label);
    std::vector<ConstantString> copies(ConstantString::kMaxReferenceCount + 10, original);
    EXPECT_EQ(ConstantString::kMaxReferenceCount, original.GetReferenceCount());
    EXPECT_EQ(label, original.GetOwnedLabel());
    copies.clear();
    // Releases past saturation leave the block alive and labelled.
    EXPECT_STREQ("Saturated name", original.c_str());
    EXPECT_EQ(label, original.GetOwnedLabel());
}
}
