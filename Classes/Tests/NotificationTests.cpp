// Notification payloads, local-notification records and the conversions
// between platform values and script values.
#include <gtest/gtest.h>

#include "Classes/Notifications.h"
#include "Classes/Tests/RecordingScriptBridge.h"

namespace
{
using Entries = std::vector<std::pair<std::string, PlatformObjectRef>>;

// Builds a payload as the system delivers it: the aps entries nested under "aps", the sender's own
// entries beside it on the top level. Payload({{"badge", 3}}, {{"level", 4}}) in outline becomes
// {aps: {badge: 3}, level: 4}.
PlatformObjectRef Payload(Entries aps, Entries others = {})
{
    Entries all = {{"aps", PlatformDictionaryWithTextKeys(std::move(aps))}};
    for (auto& entry : others)
        all.push_back(std::move(entry));
    return PlatformDictionaryWithTextKeys(std::move(all));
}

// The received lists and the calendar tables are global, so both are reset around each test. The
// tables are built anew for "9.1" every time because one test below replaces them with those of an
// older system.
class NotificationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearReceivedNotifications();
        NotificationTablesInit("9.1");
        UIKitStandInSetLocalNotificationClassPresent(true);
    }
    void TearDown() override
    {
        ClearReceivedNotifications();
        UIKitStandInSetLocalNotificationClassPresent(true);
    }
    // The conversion functions take no bridge argument, yet the script values they make are read
    // back through this object, so it has to live as long as the test does.
    RecordingScriptBridge bridge;
};

TEST_F(NotificationTest, ApsPayloadFillsTheRecord)
{
    // One payload and the record expected from it; the name appears in the failure message through
    // SCOPED_TRACE.
    struct Case
    {
        const char* name;
        PlatformObjectRef payload;
        std::string body;
        int hasAction, badge;
        std::string sound;
    };
    // The defaults matter as much as the values: hasAction is 1 unless show-view is present and
    // false, even with no alert at all, while a missing badge gives 0 and missing texts stay
    // empty.
    const Case cases[] = {
        {"alert text", Payload({{"alert", PlatformString("Hello")}, {"badge", PlatformInt(3)}, {"sound", PlatformString("ding.caf")}}),
         "Hello", 1, 3, "ding.caf"},
        {"alert dictionary, show-view false",
         Payload({{"alert", PlatformDictionaryWithTextKeys({{"body", PlatformString("Body")}, {"show-view", PlatformBool(false)}})}}),
         "Body", 0, 0, ""},
        {"alert dictionary without show-view", Payload({{"alert", PlatformDictionaryWithTextKeys({{"body", PlatformString("B")}})}}),
         "B", 1, 0, ""},
        {"badge as 64-bit number", Payload({{"badge", PlatformInteger(7)}}), "", 1, 7, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const RemoteNotificationData data = BuildRemoteNotificationData(*c.payload);
        EXPECT_EQ(data.alertBody, c.body);
        EXPECT_EQ(data.hasAction, c.hasAction);
        EXPECT_EQ(data.badgeNumber, c.badge);
        EXPECT_EQ(data.soundName, c.sound);
        // None of these payloads has an entry beside aps, and that leaves the pointer null rather
        // than pointing to an empty dictionary.
        EXPECT_EQ(data.userInfo, nullptr);
    }
}

TEST_F(NotificationTest, EntriesBesideApsBecomeUserInfoAndReachScripts)
{
    VelmoDidReceiveRemoteNotification(
        Payload({{"alert", PlatformString("Hi")}}, {{"level", PlatformInt(4)}, {"name", PlatformString("Mia")}}));
    VelmoDidReceiveRemoteNotification(Payload({{"alert", PlatformString("Only aps")}}));
    ASSERT_EQ(ReceivedRemoteNotificationCount(), 2u);

    // Taking removes the oldest record from the list and hands it to the caller, who must destroy
    // it.
    void* first = TakeReceivedRemoteNotification();
    void* info = RemoteNotificationGetUserInfo(first);
    ASSERT_NE(info, nullptr);
    // The aps entry itself is left out and the others keep their order, so "level" comes first and
    // "name" second.
    const auto& entries = RecordingScriptBridge::Value(info)->entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(bridge.StringValue(entries[0].first), "level");
    EXPECT_EQ(bridge.KindOf(entries[0].second), ScriptValueKind::Int32);
    EXPECT_EQ(bridge.IntegerValue(entries[0].second), 4);
    EXPECT_EQ(bridge.StringValue(RemoteNotificationGetAlertBody(first)), "Hi");

    // Only "aps": no user information, an empty script dictionary all the same.
    void* second = TakeReceivedRemoteNotification();
    void* empty = RemoteNotificationGetUserInfo(second);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(bridge.KindOf(empty), ScriptValueKind::Dictionary);
    EXPECT_TRUE(RecordingScriptBridge::Value(empty)->entries.empty());

    // Destroy takes the address of the handle so that it can clear it, which is what makes a
    // repeated call harmless.
    RemoteNotificationDestroy(&first);
    EXPECT_EQ(first, nullptr);
    RemoteNotificationDestroy(&first); // already clear: nothing
    RemoteNotificationDestroy(&second);
    // Both records have been taken, so the list is empty and the answer is null.
    EXPECT_EQ(TakeReceivedRemoteNotification(), nullptr);
}

TEST_F(NotificationTest, DeviceTokenAndRegistrationError)
{
    VelmoDidRegisterForRemoteNotifications({1, 2, 3});
    // A new token replaces the earlier one; the bytes are not appended.
    VelmoDidRegisterForRemoteNotifications({9, 8});
    EXPECT_EQ(RemoteNotificationDeviceToken(), (std::vector<uint8_t>{9, 8}));
    // A null error text is replaced by a fixed one, so scripts can always show something.
    VelmoDidFailToRegisterForRemoteNotifications(nullptr);
    EXPECT_EQ(RemoteNotificationRegistrationError(), "unknown error");
    VelmoDidFailToRegisterForRemoteNotifications("no network");
    EXPECT_EQ(RemoteNotificationRegistrationError(), "no network");
}

TEST_F(NotificationTest, DatesCrossAsTicksFromTheReferenceDate)
{
    void* atReference = NSObjectToScriptObject(*PlatformDate(0));
    // Script dates count ticks of 100 nanoseconds, ten million a second, from the start of year 1.
    // The constant is the tick count at the platform's reference date, where PlatformDate counts
    // from 0 seconds.
    EXPECT_EQ(bridge.IntegerValue(atReference), 631139040000000000LL);
    void* later = NSObjectToScriptObject(*PlatformDate(86400.5));
    // 86400.5 seconds times 10,000,000 is 864005000000 ticks; the half second shows that fractions
    // are not cut off before scaling.
    EXPECT_EQ(bridge.IntegerValue(later), 631139040000000000LL + 864005000000LL);

    // Back and forth gives the same instant to within a tick.
    const double seconds = 500000000.1234567;
    PlatformObjectRef back = ScriptObjectToNSObject(NSObjectToScriptObject(*PlatformDate(seconds)));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->kind, PlatformObjectKind::Date);
    // The way through whole ticks can lose the digits below 100 nanoseconds, so the comparison
    // allows one tick instead of asking for equality.
    EXPECT_NEAR(back->seconds, seconds, 1e-7);
}

TEST_F(NotificationTest, UnsupportedKindsRaiseInvalidKeyValueType)
{
    // A value of a kind no conversion knows (a JSON null of a payload) is left
    // out; the entries beside it stay.
    void* kept = NSDictionaryToScriptDictionary(
        *PlatformDictionaryWithTextKeys({{"url", PlatformOther()}, {"name", PlatformString("x")}}));
    ASSERT_NE(kept, nullptr);
    const auto entries = bridge.DictionaryEntries(kept);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(bridge.StringValue(entries[0].first), "name");
    // Skipping a value is silent. The exceptions counted further down therefore come from the
    // three failing conversions alone.
    EXPECT_TRUE(bridge.exceptions.empty());
    // A key that is not a text.
    EXPECT_EQ(NSDictionaryToScriptDictionary(*PlatformDictionary({{PlatformInt(1), PlatformString("x")}})), nullptr);
    // A script dictionary with a number as key.
    void* table = bridge.NewHashtable();
    // Platform dictionaries made from script tables need text keys, so a boxed number as key fails
    // the whole conversion instead of dropping one entry.
    bridge.HashtableAdd(table, bridge.BoxInt32(1), bridge.NewString("x"));
    EXPECT_EQ(ScriptDictionaryToNSDictionary(table), nullptr);
    // A byte list with a later element that is no byte.
    void* list = bridge.NewArrayList();
    // The first element decides the kind of the result: a byte starts a data block, and the text
    // after it can no longer fit in.
    bridge.ArrayListAdd(list, bridge.BoxByte(1));
    bridge.ArrayListAdd(list, bridge.NewString("x"));
    EXPECT_EQ(ScriptObjectToNSObject(list), nullptr);
    // One exception for each failure: the numeric platform key, the numeric script key and the
    // mixed byte list.
    ASSERT_EQ(bridge.exceptions.size(), 3u);
    for (const std::string& message : bridge.exceptions)
        EXPECT_EQ(message, "Invalid key/value type.");
}

TEST_F(NotificationTest, ValuesConvertByKind)
{
    PlatformObjectRef dictionary = PlatformDictionaryWithTextKeys({
        {"b", PlatformBool(true)},
        {"d", PlatformDouble(2.5)},
        {"f", PlatformFloat(1.5f)},
        {"i", PlatformInt(-4)},
        {"q", PlatformInteger(1LL << 40)},
        {"short", PlatformNumberWithEncoding("s", 3, 0)}, // no script kind: left out
        {"data", PlatformData({7, 8})},
        {"list", PlatformArray({PlatformString("a"), PlatformNumberWithEncoding("s", 1, 0), PlatformString("b")})},
    });
    void* table = NSDictionaryToScriptDictionary(*dictionary);
    ASSERT_NE(table, nullptr);
    const auto& entries = RecordingScriptBridge::Value(table)->entries;
    // Eight entries went in and "short" has no script kind, so seven remain. The indexes used
    // below count without it: 4 is "q", 5 is "data" and 6 is "list".
    ASSERT_EQ(entries.size(), 7u);
    // Data and arrays both arrive as lists; what tells them apart on the way back is the kind of
    // their first element.
    const ScriptValueKind kinds[] = {ScriptValueKind::Boolean, ScriptValueKind::Double, ScriptValueKind::Single,
                                     ScriptValueKind::Int32,   ScriptValueKind::Int64,  ScriptValueKind::List,
                                     ScriptValueKind::List};
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(bridge.KindOf(entries[i].second), kinds[i]) << i;
    // 1 << 40 does not fit into 32 bits, so a value squeezed through an int would show here.
    EXPECT_EQ(bridge.IntegerValue(entries[4].second), 1LL << 40);
    // The number in the middle has no script kind and is left out, so the two texts close up.
    EXPECT_EQ(bridge.ListElements(entries[6].second).size(), 2u);

    // Script lists of bytes become data; lists starting with another kind arrays.
    PlatformObjectRef data = ScriptObjectToNSObject(entries[5].second);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->kind, PlatformObjectKind::Data);
    EXPECT_EQ(data->bytes, (std::vector<uint8_t>{7, 8}));
    PlatformObjectRef array = ScriptObjectToNSObject(entries[6].second);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->kind, PlatformObjectKind::Array);
    EXPECT_EQ(array->elements.size(), 2u);
    EXPECT_TRUE(bridge.exceptions.empty());

    // Round trip of the whole dictionary keeps the number encodings.
    PlatformObjectRef back = ScriptDictionaryToNSDictionary(table);
    ASSERT_NE(back, nullptr);
    // For a number, text holds its type encoding: "c" for a boolean, "q" for a 64-bit integer, "f"
    // for a float. A value that came back merely as some number would fail here.
    EXPECT_EQ(back->ObjectForKey("b")->text, "c");
    EXPECT_EQ(back->ObjectForKey("q")->text, "q");
    EXPECT_EQ(back->ObjectForKey("f")->text, "f");
}

TEST_F(NotificationTest, LocalNotificationProperties)
{
    void* handle = nullptr;
    LocalNotificationInit(&handle);
    ASSERT_NE(LocalNotificationFromHandle(handle), nullptr);
    EXPECT_EQ(LocalNotificationGetFireDate(handle), 0); // never set
    EXPECT_EQ(LocalNotificationGetAlertBody(handle), nullptr);
    LocalNotificationSetAlertBody(handle, bridge.NewString("Time to wash!"));
    EXPECT_EQ(bridge.StringValue(LocalNotificationGetAlertBody(handle)), "Time to wash!");
    LocalNotificationSetAlertBody(handle, nullptr); // a null text clears
    EXPECT_EQ(LocalNotificationGetAlertBody(handle), nullptr);
    LocalNotificationSetFireDate(handle, 1234.5);
    EXPECT_EQ(LocalNotificationGetFireDate(handle), 1234.5);
    // Nothing has set this one; a fresh notification starts with an action, unlike the zero that a
    // missing class gives.
    EXPECT_EQ(LocalNotificationGetHasAction(handle), 1);

    EXPECT_EQ(LocalNotificationGetRepeatCalendar(handle), 0); // the current calendar: Gregorian
    LocalNotificationSetRepeatCalendar(handle, 8);
    EXPECT_EQ(LocalNotificationGetRepeatCalendar(handle), 8);
    // A code outside the table is ignored, not clamped or reset, so the 8 set before stays.
    LocalNotificationSetRepeatCalendar(handle, 11); // out of the table: no change
    EXPECT_EQ(LocalNotificationGetRepeatCalendar(handle), 8);

    // The table crosses to a platform dictionary when set and back to a script dictionary when
    // read, so both conversions take part.
    void* info = bridge.NewHashtable();
    bridge.HashtableAdd(info, bridge.NewString("salon"), bridge.BoxInt32(2));
    LocalNotificationSetUserInfo(handle, info);
    void* read = LocalNotificationGetUserInfo(handle);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(RecordingScriptBridge::Value(read)->entries.size(), 1u);

    LocalNotificationDestroy(&handle);
    EXPECT_EQ(handle, nullptr);
    LocalNotificationDestroy(&handle);
}

TEST_F(NotificationTest, OlderSystemsKnowSevenCalendars)
{
    // Replaces the tables SetUp made; the next test's SetUp brings back the newer ones. Seven
    // calendars means codes 0 to 6, so 8 is ignored and 6 is the last one taken.
    NotificationTablesInit("3.2");
    void* handle = nullptr;
    LocalNotificationInit(&handle);
    LocalNotificationSetRepeatCalendar(handle, 8);
    EXPECT_EQ(LocalNotificationGetRepeatCalendar(handle), 0);
    LocalNotificationSetRepeatCalendar(handle, 6);
    EXPECT_EQ(LocalNotificationGetRepeatCalendar(handle), 6);
    LocalNotificationDestroy(&handle);
}

TEST_F(NotificationTest, MissingClassGivesNeutralValues)
{
    // Stands for a system without local notifications. Init still gives a handle, but with no
    // notification behind it: setters do nothing, getters answer 0 or null, and the handle still
    // has to be destroyed.
    UIKitStandInSetLocalNotificationClassPresent(false);
    void* handle = nullptr;
    LocalNotificationInit(&handle);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(LocalNotificationFromHandle(handle), nullptr);
    LocalNotificationSetBadgeNumber(handle, 5);
    LocalNotificationSetAlertBody(handle, bridge.NewString("x"));
    EXPECT_EQ(LocalNotificationGetBadgeNumber(handle), 0);
    EXPECT_EQ(LocalNotificationGetAlertBody(handle), nullptr);
    EXPECT_EQ(LocalNotificationGetHasAction(handle), 0);
    EXPECT_EQ(LocalNotificationGetUserInfo(handle), nullptr);
    LocalNotificationDestroy(&handle);
}

TEST_F(NotificationTest, DelegateTextDictionariesReachTheReceivedLists)
{
    // The text form is flat: known keys such as alertBody fill the fields of the record and the
    // rest, here "chair", goes into its user information.
    VelmoDidReceiveLocalNotification(LocalNotificationFromTexts({{"alertBody", "Open!"}, {"chair", "3"}}));
    ASSERT_EQ(ReceivedLocalNotifications().size(), 1u);
    EXPECT_EQ(ReceivedLocalNotifications()[0].alertBody, "Open!");
    ASSERT_NE(ReceivedLocalNotifications()[0].userInfo, nullptr);
    EXPECT_EQ(ReceivedLocalNotifications()[0].userInfo->ObjectForKey("chair")->text, "3");
}
}

#include "Classes/Tests/QuietShellEngine.h"
#include "Classes/VelmoAppController.h"

namespace
{
TEST_F(NotificationTest, LaunchOptionsAndDelegateCallsReachTheEngine)
{
    // Declared before the controller, which is given the engine on construction and must be
    // destroyed first.
    QuietShellEngine engine;
    VelmoAppController controller(engine, "/nonexistent");
    UIApplication& application = UIApplication::SharedApplication();
    // At launch a notification arrives as a plain text under its option key; that text becomes the
    // alert body of the record.
    const NSDictionary options = {{UIApplicationLaunchOptionsLocalNotificationKey, "Come back!"},
                                  {UIApplicationLaunchOptionsRemoteNotificationKey, "New styles"}};
    controller.DidFinishLaunching(application, &options);
    ASSERT_EQ(ReceivedLocalNotifications().size(), 1u);
    EXPECT_EQ(ReceivedLocalNotifications()[0].alertBody, "Come back!");
    ASSERT_EQ(ReceivedRemoteNotificationCount(), 1u);

    // No aps entry here, yet the notification counts: it joins the list behind the one from the
    // launch.
    controller.DidReceiveRemoteNotification(application, {{"level", "2"}});
    controller.DidRegisterForRemoteNotifications(application, "tok");
    controller.DidFailToRegisterForRemoteNotifications(application, "");
    EXPECT_EQ(ReceivedRemoteNotificationCount(), 2u);
    // The token text is stored byte by byte, so "tok" gives three bytes.
    EXPECT_EQ(RemoteNotificationDeviceToken(), (std::vector<uint8_t>{'t', 'o', 'k'}));
    // An empty error text gets the same replacement as a null one.
    EXPECT_EQ(RemoteNotificationRegistrationError(), "unknown error");
    // Records come out in order of arrival, so the one from the launch is first.
    void* first = TakeReceivedRemoteNotification();
    EXPECT_EQ(bridge.StringValue(RemoteNotificationGetAlertBody(first)), "New styles");
    RemoteNotificationDestroy(&first);
    void* second = TakeReceivedRemoteNotification();
    RemoteNotificationDestroy(&second);
    application.Reset();
}
}
