/*
 * Exercises the callback list through plain functions that append to one shared string, so the
 * string shows which callbacks ran and in what order. Covered are duplicates, removal, the limit
 * of 64 entries and removal during Invoke. The last test pins the position of lists inside the
 * global record.
 */
#include "Runtime/Base/CallbackArray.h"
#include "Runtime/Base/GlobalEventCallbacks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "Runtime/Logging/LogCapture.h"

namespace
{
// Shared by all callbacks below; the fixture empties it before each test, and tests clear it
// between rounds.
std::string g_Calls;

// The name is a template argument because the list takes plain functions, which cannot carry
// state. Append<'A'> called with 7 adds "A7"; value must be a single digit.
template<char Name>
void Append(int value)
{
    g_Calls += Name;
    g_Calls += char('0' + value);
}

// 64 distinct functions for filling a list.
template<int N>
void Numbered(int)
{
    g_Calls += 'n';
}

// The comma fold registers Numbered<0> first and goes up in index order.
template<size_t... I>
void RegisterNumbered(CallbackArray<void(int)>& list, std::index_sequence<I...>)
{
    (list.Register(&Numbered<int(I)>), ...);
}

class CallbackArrayTest : public ::testing::Test
{
protected:
    void SetUp() override { g_Calls.clear(); }
    CallbackArray<void(int)> list;
};

TEST_F(CallbackArrayTest, CallsInRegistrationOrderAndUnregistersFirstOccurrence)
{
    list.Invoke(1);
    EXPECT_EQ("", g_Calls);

    list.Register(&Append<'A'>);
    list.Register(&Append<'B'>);
    list.Register(&Append<'C'>);
    // A second registration of the same function is kept as its own entry, so B runs twice per
    // Invoke.
    list.Register(&Append<'B'>);
    list.Invoke(7);
    EXPECT_EQ("A7B7C7B7", g_Calls);

    // Only the earlier B goes, and the rest keep their order: A B C B becomes A C B. Removing the
    // later one would give A2B2C2.
    list.Unregister(&Append<'B'>);
    g_Calls.clear();
    list.Invoke(2);
    EXPECT_EQ("A2C2B2", g_Calls);

    list.Unregister(&Append<'D'>); // never registered: nothing changes
    EXPECT_EQ(3u, list.GetNumRegistered());
    list.Unregister(&Append<'B'>);
    g_Calls.clear();
    list.Invoke(3);
    EXPECT_EQ("A3C3", g_Calls);
}

TEST_F(CallbackArrayTest, SixtyFifthRegistrationIsRefusedWithTheMessage)
{
    // Fills the list exactly to its limit, so the next registration is the first to be refused.
    RegisterNumbered(list, std::make_index_sequence<64>());
    ASSERT_EQ(64u, list.GetNumRegistered());
    {
        LogCapture capture;
        list.Register(&Append<'X'>);
        ASSERT_EQ(1u, capture.GetCount());
        const LogCapture::Entry entry = capture.GetEntries()[0];
        EXPECT_EQ("Callback registration failed. Increase kMaxCallback.", entry.message);
        // 0x11 is kLogModeError (0x1) combined with kLogModeFatal (0x10).
        EXPECT_EQ(0x11, entry.mode);
        EXPECT_EQ(kLogTypeError, entry.logType);
    }
    EXPECT_EQ(64u, list.GetNumRegistered());
    EXPECT_FALSE(list.IsRegistered(&Append<'X'>));
    list.Invoke(0);
    // Sixty-four times n and no X: the refused callback neither runs nor displaces an earlier one.
    EXPECT_EQ(std::string(64, 'n'), g_Calls);
}

// A plain function has no captures, so the callback finds its list through this pointer, which
// must be set before Invoke.
CallbackArray<void(int)>* g_SelfRemovingList = nullptr;
void RemovesItself(int)
{
    g_Calls += 'R';
    // Shrinks the list while Invoke is still walking it, from two entries to one.
    g_SelfRemovingList->Unregister(&RemovesItself);
}

TEST_F(CallbackArrayTest, CountIsReReadAfterEveryCall)
{
    g_SelfRemovingList = &list;
    list.Register(&RemovesItself);
    list.Register(&Append<'A'>);
    list.Invoke(1);
    // A moved down into the removed slot and is skipped this round, never called twice.
    EXPECT_EQ("R", g_Calls);
    g_Calls.clear();
    // A is now at index 0, so this round reaches it.
    list.Invoke(1);
    EXPECT_EQ("A1", g_Calls);
}

TEST(GlobalEventCallbacksTest, FortyOneListsAtTheirIndices)
{
    GlobalEventCallbacks& callbacks = GetGlobalEventCallbacks();
    EXPECT_EQ(&callbacks, &GetGlobalEventCallbacks());
    const char* base = reinterpret_cast<const char*>(&callbacks);
    const size_t listSize = sizeof(CallbackArray<void()>);
    // The byte distance from the record's start divided by the size of one list gives the index.
    // This relies on all lists having the same size, whatever their signature.
    auto indexOf = [&](const void* list) { return size_t(static_cast<const char*>(list) - base) / listSize; };
    EXPECT_EQ(0u, indexOf(&callbacks.didLoadScene));
    EXPECT_EQ(10u, indexOf(&callbacks.globalManagersLoaded));
    EXPECT_EQ(12u, indexOf(&callbacks.engineGraphicsInitialized));
    EXPECT_EQ(13u, indexOf(&callbacks.engineShutdown));
    EXPECT_EQ(18u, indexOf(&callbacks.pauseChanged));
    EXPECT_EQ(22u, indexOf(&callbacks.exitPlayMode));
    EXPECT_EQ(25u, indexOf(&callbacks.cullingFinished));
    // The visible-renderer lists start at 26, so kind 6 is list 32 and kind 8 is list 34.
    EXPECT_EQ(32u, indexOf(&callbacks.visibleRenderers[6]));
    EXPECT_EQ(34u, indexOf(&callbacks.visibleRenderers[8]));
    EXPECT_EQ(37u, indexOf(&callbacks.logMessage));
    EXPECT_EQ(39u, indexOf(&callbacks.graphicsDeviceEvent));
    EXPECT_EQ(40u, indexOf(&callbacks.cameraRender));
    EXPECT_EQ(41u * listSize, sizeof(GlobalEventCallbacks));
}
}
