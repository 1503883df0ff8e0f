// The binding name table: identifiers are zlib's CRC-32 of the names, the
// table is built once even when first asked from many threads, and an index
// outside it answers 0.
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "Runtime/Kinetra/BindingNames.h"
#include "Runtime/Base/Assert.h"

using namespace kinetra;

namespace
{
// Runs zlib over the characters alone: strlen leaves the terminating zero out, so a table that
// hashed it too would differ in each identifier.
uint32_t ZlibCrc(const char* text)
{
    return uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(text), uInt(std::strlen(text))));
}

TEST(KinetraBindingNames, IdentifiersAreTheCrcOfTheNames)
{
    EXPECT_EQ(ZlibCrc("T"), BindingNameID(0));
    EXPECT_EQ(ZlibCrc("GravityWeight"), BindingNameID(43));
    EXPECT_EQ(ZlibCrc("PositionX"), BindingNameID(92));
    const BindingNameEntry* table = GetBindingNameTable();
    // A second call gives the same pointer, so entries can be held by address.
    EXPECT_EQ(table, GetBindingNameTable());
    EXPECT_STREQ("DynamicCurve", table[102].name);
    EXPECT_STREQ("LeftFoot.WeightT", table[67].name);
    EXPECT_STREQ("GravityWeight", table[kGravityWeightBindingName].name);
    for (int32_t i = 0; i < kBindingNameCount; ++i)
    {
        // ASSERT ends the test here, because the next line would run strlen on a null name.
        ASSERT_NE(nullptr, table[i].name) << i;
        EXPECT_EQ(ZlibCrc(table[i].name), table[i].id) << table[i].name;
        EXPECT_EQ(table[i].id, BindingNameID(i));
    }
}

// A global, because the handler is a plain function pointer and can carry no state.
int g_Asserts = 0;
void CountAssert(const char*, const char*, int)
{
    ++g_Asserts;
}

TEST(KinetraBindingNames, IndexOutsideTheTableAnswersZero)
{
    // The handler is process-wide, so the previous one goes back before the count is checked.
    const AssertHandler previous = SetAssertHandler(CountAssert);
    g_Asserts = 0;
    EXPECT_EQ(0u, BindingNameID(103));
    EXPECT_EQ(0u, BindingNameID(-1));
    SetAssertHandler(previous);
    // One assert for each of the two calls where asserts are compiled in, none elsewhere; the
    // answer is 0 either way.
    EXPECT_EQ(VELMO_ASSERTS_ENABLED ? 2 : 0, g_Asserts);
}

// Run alone (as CTest runs each test), the first call comes from these threads.
TEST(KinetraBindingNames, FirstCallFromManyThreadsBuildsOneTable)
{
    constexpr int kThreads = 8;
    // Holds each thread until all eight have arrived, so that their first calls overlap.
    std::latch start(kThreads);
    // Each thread writes only its own element, so no lock is needed; the elements are read after
    // the joins.
    std::vector<const BindingNameEntry*> tables(kThreads);
    std::vector<uint32_t> lastIds(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            tables[t] = GetBindingNameTable();
            lastIds[t] = tables[t][kBindingNameCount - 1].id;
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
    {
        EXPECT_EQ(tables[0], tables[t]);
        EXPECT_EQ(ZlibCrc("DynamicCurve"), lastIds[t]);
    }
}
}
