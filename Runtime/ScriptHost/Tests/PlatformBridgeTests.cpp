// The platform services' script bridge over the running script host: platform
// values become real script collections, dates and boxed numbers, and back.
#include <gtest/gtest.h>

#include "Classes/Notifications.h"
#include "Classes/PlatformScriptBridge.h"
#include "Classes/ScriptPlatformBridge.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// Swaps the process-wide script bridge for the script host's one around each test, so the
// dictionary conversions and the direct Bridge() calls go through the same bridge.
class PlatformBridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Read before the next line overwrites it: TearDown puts this pointer back, so later tests
        // see the bridge that was installed before.
        m_Previous = GetPlatformScriptBridge();
        SetPlatformScriptBridge(&GetScriptHostPlatformBridge());
    }
    void TearDown() override { SetPlatformScriptBridge(m_Previous); }
    PlatformScriptBridge& Bridge() { return *GetPlatformScriptBridge(); }
    PlatformScriptBridge* m_Previous = nullptr;
};

TEST_F(PlatformBridgeTest, DictionariesRoundTripThroughScriptCollections)
{
    // One value of each sort the bridge must tell apart. 1 << 40 needs more than 32 bits: cut to
    // an int it would come back as 0.
    PlatformObjectRef payload = PlatformDictionaryWithTextKeys({
        {"name", PlatformString("Mia")},
        {"chairs", PlatformInt(3)},
        {"big", PlatformInteger(int64_t(1) << 40)},
        {"rating", PlatformDouble(4.5)},
        {"open", PlatformBool(true)},
        {"since", PlatformDate(0)},
        {"bytes", PlatformData({1, 2, 3})},
        {"styles", PlatformArray({PlatformString("bob"), PlatformString("braid")})},
    });
    void* table = NSDictionaryToScriptDictionary(*payload);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Bridge().KindOf(table), ScriptValueKind::Dictionary);
    EXPECT_EQ(Bridge().DictionaryEntries(table).size(), 8u);

    // Entries are matched by key, so the test does not depend on the order in which the script
    // collection lists them.
    for (const auto& entry : Bridge().DictionaryEntries(table))
    {
        const std::string key = Bridge().StringValue(entry.first);
        if (key == "since")
        {
            ASSERT_EQ(Bridge().KindOf(entry.second), ScriptValueKind::DateTime);
            // Script ticks are 100 ns steps from the start of year 1, while platform dates count
            // seconds from 2001-01-01 UTC. Second 0 is therefore 730485 days * 864000000000 ticks
            // = 631139040000000000.
            EXPECT_EQ(Bridge().UniversalTicks(entry.second), 631139040000000000LL);
        }
        if (key == "big")
        {
            EXPECT_EQ(Bridge().IntegerValue(entry.second), int64_t(1) << 40);
        }
        if (key == "styles")
        {
            EXPECT_EQ(Bridge().ListElements(entry.second).size(), 2u);
        }
    }

    PlatformObjectRef back = ScriptDictionaryToNSDictionary(table);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ObjectForKey("name")->text, "Mia");
    // For a number, text holds its type code: "i" for int, "q" for 64-bit, "c" for bool. Checking
    // it shows that the width survives the trip, not just the value.
    EXPECT_EQ(back->ObjectForKey("chairs")->text, "i");
    EXPECT_EQ(back->ObjectForKey("chairs")->integer, 3);
    EXPECT_EQ(back->ObjectForKey("big")->text, "q");
    // 4.5 has an exact binary form, so plain equality holds.
    EXPECT_EQ(back->ObjectForKey("rating")->real, 4.5);
    EXPECT_EQ(back->ObjectForKey("open")->text, "c");
    ASSERT_EQ(back->ObjectForKey("since")->kind, PlatformObjectKind::Date);
    EXPECT_EQ(back->ObjectForKey("since")->seconds, 0);
    ASSERT_EQ(back->ObjectForKey("bytes")->kind, PlatformObjectKind::Data);
    EXPECT_EQ(back->ObjectForKey("bytes")->bytes, (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_EQ(back->ObjectForKey("styles")->kind, PlatformObjectKind::Array);
    EXPECT_EQ(back->ObjectForKey("styles")->elements[1]->text, "braid");
}

TEST_F(PlatformBridgeTest, MissingScriptClassesAreSkipped)
{
    // Classes and records the script API does not have: calls and records find nothing.
    Bridge().InvokeStatic("VelmoEngine.SocialPlatforms.NoSuchPlatform", "AuthenticateCallbackWrapper",
                          {{PlatformScriptBridge::Argument::kInt, 0, nullptr}});
    int record = 0;
    // An unknown record class yields null instead of a box, so callers have to check the result.
    EXPECT_EQ(Bridge().BoxRecord("VelmoEngine.SocialPlatforms.NoSuchRecord", &record, sizeof(record)), nullptr);
}
}
