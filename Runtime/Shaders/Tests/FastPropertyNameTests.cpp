#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Shaders/FastPropertyName.h"

extern FastPropertyName g_EarlyRequestedName;

TEST(FastPropertyName, BuiltinNamesCarryTheirTableTag)
{
    struct Case
    {
        const char* text;
        uint32_t value;
        const char* canonical;
    };
    const Case cases[] = {
        {"_Time", 0x40000000u | 70, "_Time"},
        {"velmo_World2Shadow0", 0x80000000u | 5, "_World2Shadow"},
        {"_World2Shadow", 0x80000000u | 5, "_World2Shadow"},
        {"glstate_light2_position", 0x40000000u | 10, "velmo_LightPosition2"},
        {"velmo_BillboardCameraParams", 0x40000000u | 117, "velmo_BillboardCameraParams"},
        {"velmo_CameraInvProjection", 0x80000000u | 16, "velmo_CameraInvProjection"},
        {"white", 0xC0000000u | 0, "white"},
        {"_PlanarReflectionTex2", 0xC0000000u | 23, "_PlanarReflectionTex2"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const int32_t value = FastPropertyName::IndexOf(c.text);
        EXPECT_EQ(c.value, uint32_t(value));
        EXPECT_STREQ(c.canonical, FastPropertyName::GetName(value));
        EXPECT_TRUE(IsBuiltinPropertyName(value));
    }
}

TEST(FastPropertyName, NewNamesGetConsecutivePlainIndices)
{
    const int32_t first = FastPropertyName::IndexOf("_FirstFreshTestName");
    const int32_t second = FastPropertyName::IndexOf("_SecondFreshTestName");
    EXPECT_GE(first, 0);
    EXPECT_EQ(first + 1, second);
    EXPECT_EQ(first, FastPropertyName::IndexOf("_FirstFreshTestName"));
    EXPECT_STREQ("_SecondFreshTestName", FastPropertyName::GetName(second));

    // Case matters: "_time" is not the built-in "_Time".
    const int32_t lower = FastPropertyName::IndexOf("_time");
    EXPECT_GE(lower, 0);
    EXPECT_FALSE(IsBuiltinPropertyName(lower));
    EXPECT_STREQ("_time", FastPropertyName::GetName(lower));
}

TEST(FastPropertyName, UnissuedValuesAreNoninit)
{
    EXPECT_STREQ("<noninit>", FastPropertyName::GetName(-1));
    EXPECT_STREQ("<noninit>", FastPropertyName::GetName(0x3FFFFFF0));
    EXPECT_STREQ("<noninit>", FastPropertyName::GetName(int32_t(0x40000000u | 118)));
}

TEST(FastPropertyName, EarlyRequestIsWrittenWhenTheRegistryIsCreated)
{
    ASSERT_TRUE(IsFastPropertyNameRegistryCreated());
    EXPECT_GE(g_EarlyRequestedName.index, 0);
    EXPECT_EQ(FastPropertyName::IndexOf("_EarlyRequestedName"), g_EarlyRequestedName.index);
}

TEST(FastPropertyName, HashIsZlibCrc32Masked)
{
    const char* texts[] = {"", "_MainTex", "_Color", "velmo_SHAr", "a fairly long property name with spaces"};
    for (const char* text : texts)
    {
        SCOPED_TRACE(text);
        const uint32_t expected = uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(text), uInt(std::strlen(text)))) &
                                  0x0FFFFFFFu;
        EXPECT_EQ(expected, ComputePropertyNameHash(text));
    }
}

TEST(FastPropertyName, FindByHashGivesTheRegisteredName)
{
    const int32_t value = FastPropertyName::IndexOf("_HashLookupTestName");
    int32_t found = 0;
    FindPropertyByNameHash(ComputePropertyNameHash("_HashLookupTestName"), found);
    EXPECT_EQ(value, found);
    FindPropertyByNameHash(ComputePropertyNameHash("_NeverRegisteredHashName"), found);
    EXPECT_EQ(-1, found);
}

TEST(FastPropertyName, BuiltinTableLookupsAndAliases)
{
    int index = -1;
    EXPECT_TRUE(FindBuiltinPerObjectMatrixParam("_World2Object", index));
    EXPECT_EQ(3, index);
    EXPECT_TRUE(FindBuiltinMatrixParam("velmo_World2Shadow3", index));
    EXPECT_EQ(8, index);
    EXPECT_TRUE(FindBuiltinVectorParam("glstate_light3_attenuation", index));
    EXPECT_EQ(27, index);
    // An alias interns as its table entry, which names itself canonically.
    EXPECT_STREQ("velmo_LightAtten3", FastPropertyName::GetName(FastPropertyName::IndexOf("glstate_light3_attenuation")));
    // The per-object matrices are not interned as built-ins.
    EXPECT_FALSE(IsBuiltinPropertyName(FastPropertyName::IndexOf("glstate_matrix_mvp")));
}

// The loading thread interns names while the main thread does: every text
// must keep one value and every value one text.
TEST(FastPropertyName, ConcurrentInterningKeepsOneValuePerName)
{
    const int kThreads = 4;
    const int kNames = 1500;
    std::vector<std::vector<int32_t>> seen(kThreads, std::vector<int32_t>(kNames));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < kNames; ++i)
            {
                const int n = (t % 2 == 0) ? i : kNames - 1 - i;
                seen[size_t(t)][size_t(n)] = FastPropertyName::IndexOf(("_ConcurrentName" + std::to_string(n)).c_str());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kNames; ++i)
    {
        const std::string text = "_ConcurrentName" + std::to_string(i);
        for (int t = 0; t < kThreads; ++t)
            ASSERT_EQ(seen[0][size_t(i)], seen[size_t(t)][size_t(i)]) << text;
        ASSERT_STREQ(text.c_str(), FastPropertyName::GetName(seen[0][size_t(i)]));
    }
}
