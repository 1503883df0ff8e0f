// The flat functions scripts call: texts across the boundary (null reads as
// empty, answers are malloc'd copies), the analytics entries' JSON checks,
// the device facts and the installed-apps query.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "Assets/External/KavoGrowTool/Plugins/iOS/KZDebug.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZDeviceInfo.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZEntryPoints.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZMixpanel.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/KZUtils.h"
#include "Assets/External/KavoGrowTool/Plugins/iOS/Tests/PluginTestApp.h"
#include "Classes/UI/VelmoViewControllerBaseiOS.h"
#include "Platform/Analytics/Analytics.h"
#include "Platform/AssetsLibrary/AssetsLibrary.h"
#include "Platform/UIKit/NSBundle.h"
#include "Platform/UIKit/NSUserDefaults.h"
#include "Platform/UIKit/UIApplication.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Player/Player.h"

namespace
{
// The text an entry point answered, its copy given back as scripts do.
std::string Taken(char* copy)
{
    // EXPECT lets the helper go on after a null answer, so the next lines must cope with one: the
    // text reads as empty, and free accepts null.
    EXPECT_NE(copy, nullptr);
    std::string text = copy != nullptr ? copy : "";
    std::free(copy);
    return text;
}

// Runs each test in an app made from the Info.plist values below. m_Folder refers to what m_App
// hands out, so it must stay declared after it: members are initialised in the order of their
// declaration.
class EntryPointTest : public testing::Test
{
protected:
    // The debug switch is set through a flat function and outlives the fixture. Turning it off
    // here also covers a test that a failed ASSERT ended before its own KZDisableDebug.
    void TearDown() override { KZDisableDebug(); }

    // There is no CFBundleVersion among the keys; the first test relies on that for its empty
    // version code.
    PluginTestApp m_App{"EntryPointTest", {{"CFBundleIdentifier", "com.example.salon"},
                                           {"CFBundleShortVersionString", "2.1"},
                                           {"CFBundleDisplayName", "Salon"}}};
    const std::filesystem::path& m_Folder = m_App.Folder();
};

// Sets the distinct id from null and then from a text, reading it back each time, so a null is
// seen to arrive as an empty id. A null event name is not dropped: it queues one event whose name
// is empty.
TEST_F(EntryPointTest, NullTextsArriveEmptyAndAnswersAreCopiesTheCallerFrees)
{
    KZMixpanelInitialize("token");
    KZMixpanelSetDistinctId(nullptr);
    EXPECT_EQ(Taken(KZMixpanelGetDistinctId()), "");
    KZMixpanelSetDistinctId("player-7");
    EXPECT_EQ(Taken(KZMixpanelGetDistinctId()), "player-7");
    KZMixpanelTrack(nullptr);
    const std::vector<PlatformObjectRef> events = AnalyticsClient::SharedInstance()->QueuedEvents();
    // ASSERT rather than EXPECT, since events[0] on an empty queue would read out of range.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->ObjectForKey("event")->text, "");
    // Many answers, each its own block: freeing every one leaves nothing behind.
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(Taken(KZGetBundleId()), "com.example.salon");
    // The scheme is the bundle identifier with "://" behind it, not a separate Info.plist entry of
    // this app.
    EXPECT_EQ(Taken(KZGetUrlScheme()), "com.example.salon://");
    EXPECT_EQ(Taken(KZGetBundleVersion()), "2.1");
    EXPECT_EQ(Taken(KZGetBundleVersionCode()), "") << "missing from the Info.plist";
    EXPECT_EQ(Taken(KZGetAppName()), "Salon");
    EXPECT_FALSE(Taken(KZGetOperatingSystem()).empty());
    EXPECT_FALSE(Taken(KZGetTimeZone()).empty());
    EXPECT_EQ(KZHasCamera(), 0);
}

// Sends each refused text through both entries that take JSON, checks the log after each call,
// then checks that neither the queue nor the super properties changed. Two good objects follow, to
// show that the same entries still work after the refusals.
TEST_F(EntryPointTest, AnalyticsEntriesTrackOnlyJSONObjectsAndLogTheRest)
{
    LogCapture log;
    KZEnableDebug();
    EXPECT_EQ(KZIsDebugEnabled(), 1);
    KZMixpanelInitialize("token");
    // "[1,2]" parses but is no object, so the log repeats it. A text that does not parse and a
    // null text have no parsed value to show, and both log "(null)".
    const struct
    {
        const char* json;
        const char* logged;
    } refused[] = {
        {"[1,2]", "KavoGrowTool.Native -> Received invalid json data for Mixpanel: [1,2]"},
        {"no json", "KavoGrowTool.Native -> Received invalid json data for Mixpanel: (null)"},
        {nullptr, "KavoGrowTool.Native -> Received invalid json data for Mixpanel: (null)"},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.logged);
        // The last two cases log the same message. Without the clearing, the third case would
        // count 2 and fail.
        log.Clear();
        KZMixpanelTrackWithProperties("Level Done", c.json);
        EXPECT_EQ(log.CountMessage(c.logged), 1u);
        KZMixpanelRegisterSuperProperties(c.json);
        EXPECT_EQ(log.CountContaining("Received invalid json data for Mixpanel super properties: "), 1u);
    }
    // The refused tracks queued nothing, and the refused registrations left the super properties
    // an empty object.
    EXPECT_EQ(AnalyticsClient::SharedInstance()->QueuedEventCount(), 0u);
    EXPECT_EQ(KZUtils::kz_serializeMessageJSON(*AnalyticsClient::SharedInstance()->SuperProperties()), "{}");

    KZMixpanelRegisterSuperProperties(R"({"lang":"de"})");
    KZMixpanelTrackWithProperties("Level Done", R"({"level":3})");
    // The queue was empty until now, so the good event sits at index 0. Its properties hold both
    // its own "level" and the registered "lang": super properties are merged into an event tracked
    // after them.
    const PlatformObjectRef properties = AnalyticsClient::SharedInstance()->QueuedEvents().at(0)->ObjectForKey("properties");
    EXPECT_EQ(PlatformNumberInteger(*properties->ObjectForKey("level")), 3);
    EXPECT_EQ(properties->ObjectForKey("lang")->text, "de");
    KZDisableDebug();
    EXPECT_EQ(KZIsDebugEnabled(), 0);
}

// Asks about three apps, of which one scheme can be opened, and compares the answer as text, so
// the order of the keys counts too. Inputs that are no JSON list then have to give one fixed
// fallback.
TEST_F(EntryPointTest, InstalledAppsAnswerTheirSchemesAndAnythingButAListTheFallback)
{
    // With this one scheme openable, "kavosalon" answers installed "true" and "kavozoo" answers
    // "false".
    UIApplication::SharedApplication().SetOpenableURLSchemes({"kavosalon"});
    const std::string answer = Taken(KZGetInstalledAppsWithUrlSchemesJSON(
        R"([{"bundle_id":"com.kavo.salon","name":"Salon","url_scheme":"kavosalon","company_name":"Kavo"},)"
        R"({"bundle_id":"com.kavo.zoo","url_scheme":"kavozoo"},{"name":"no id"}])"));
    // The flags are JSON strings here, not booleans. The third app has no bundle_id and is left
    // out of the answer, while the missing name and company_name of the second just leave out
    // their keys.
    EXPECT_EQ(answer, R"([{"bundle_id":"com.kavo.salon","name":"Salon","installed":"true","url_scheme":"kavosalon","company_name":"Kavo"},)"
                      R"({"bundle_id":"com.kavo.zoo","installed":"false","url_scheme":"kavozoo"}])")
        << "an app without a name keeps its installed flag and scheme";
    const std::string fallback = R"([{ "bundle_id": "invalid", "installed": false }])";
    // An object, a broken text, a bare string and null. The cast gives null the type const char*;
    // a plain nullptr has a type of its own, and the braced list could not deduce one element
    // type.
    for (const char* refused : {R"({"bundle_id":"x"})", "not json", "\"text\"", static_cast<const char*>(nullptr)})
    {
        SCOPED_TRACE(refused != nullptr ? refused : "null");
        const std::string text = Taken(KZGetInstalledAppsWithUrlSchemesJSON(refused));
        EXPECT_EQ(text, fallback);
        EXPECT_TRUE(KZUtils::kz_deserializeMessageJSON(text)) << "the fallback parses";
    }
}

TEST_F(EntryPointTest, TheRotationSettingStartsOffAndKeepsWhatScriptsSet)
{
    EXPECT_EQ(KZGetRotationAnimationsEnabled(), 0);
    KZSetRotationAnimationsEnabled(1);
    EXPECT_EQ(KZGetRotationAnimationsEnabled(), 1);
    // Left off again, which is the value the test expects at its start.
    KZSetRotationAnimationsEnabled(0);
    KZOpenURLExternally("https://example.org/parents");
    // A null address opens nothing: the list below still holds one entry.
    KZOpenURLExternally(nullptr);
    EXPECT_EQ(UIApplication::SharedApplication().OpenedURLs(), std::vector<std::string>{"https://example.org/parents"});
}

// Points the shared reporter at a file in the app's folder and reads the file back while the
// reporter is still running, so a line has to be in the file by the time KZLogToCrashReporter
// returns. The reporter is reset on both sides because it is shared.
TEST_F(EntryPointTest, TheCrashLogTakesLinesFromScripts)
{
    CrashReporter& reporter = CrashReporter::Shared();
    reporter.Reset();
    const std::string path = (m_Folder / "crash.txt").string();
    reporter.Start(path);
    KZLogToCrashReporter("scene 2 loaded");
    // Null still writes a line, an empty one. If it were skipped, the second getline below would
    // fail.
    KZLogToCrashReporter(nullptr);
    std::ifstream in(path);
    std::string first, second;
    ASSERT_TRUE(std::getline(in, first));
    ASSERT_TRUE(std::getline(in, second));
    EXPECT_EQ(first, "scene 2 loaded");
    EXPECT_EQ(second, "");
    reporter.Reset();
}
}

namespace
{
// Checks the conversion from insets in points, measured from the top left, to a rectangle in
// pixels, measured from the bottom left.
TEST(KZDeviceInfo, TheSafeAreaIsThePixelRectangleInsideTheInsetsFromTheBottomLeft)
{
    struct Case
    {
        float width, height, scale;
        UIEdgeInsets insets;
        CGRect expected;
    };
    // Insets are top, left, bottom, right. In the second case y is the bottom inset, 34 * 3 = 102,
    // and the height is (812 - 44 - 34) * 3 = 2202. In the third, x is 44 * 3 = 132, y is 21 * 3 =
    // 63 and the width is (812 - 88) * 3 = 2172.
    const Case cases[] = {
        {375, 667, 2, {0, 0, 0, 0}, {0, 0, 750, 1334}},
        {375, 812, 3, {44, 0, 34, 0}, {0, 102, 1125, 2202}},
        {812, 375, 3, {0, 44, 21, 44}, {132, 63, 2172, 1062}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.height);
        UIView view(CGRect{0, 0, c.width, c.height});
        view.SetContentScaleFactor(c.scale);
        const CGRect rect = KZDeviceInfo::safeAreaRectOfView(view, c.insets);
        EXPECT_FLOAT_EQ(rect.x, c.expected.x);
        EXPECT_FLOAT_EQ(rect.y, c.expected.y);
        EXPECT_FLOAT_EQ(rect.width, c.expected.width);
        EXPECT_FLOAT_EQ(rect.height, c.expected.height);
    }
    // Before the shell made its views everything is zero.
    float x = -1, y = -1, width = -1, height = -1;
    // The outputs start at -1, so a 0 shows that the call wrote it.
    KZGetSafeAreaRect(&x, &y, &width, &height);
    EXPECT_EQ(width, 0.0f);
    float top = -1, left = -1, bottom = -1, right = -1;
    KZGetSafeAreaInsets(&top, &left, &bottom, &right);
    EXPECT_EQ(top + left + bottom + right, 0.0f);
}
}

namespace
{
TEST(KZSaveImageToPhotoAlbum, TheOutcomeIsLoggedWithTheAssetsAddressOrTheReason)
{
    RuntimeInitialize();
    // The process id in the name keeps test runs going on at the same time out of each other's
    // album.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("PhotoSave." + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    ALAssetsLibrary::SetLibraryFolder(folder.string());
    UIApplication::SharedApplication().Reset();
    LogCapture log;
    const uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0};
    // Both calls answer 1, the one without data too: the return value does not tell whether the
    // picture was saved. That is known once the queued work has run, and it goes to the log.
    EXPECT_EQ(KZSaveImageToPhotoAlbum(png, int(sizeof(png))), 1);
    EXPECT_EQ(KZSaveImageToPhotoAlbum(nullptr, 0), 1);
    EXPECT_EQ(log.GetCount(), 0u) << "the outcome comes later";
    UIApplication::SharedApplication().RunQueuedWork();
    // The album folder was removed above, so the first picture saved gets id 1 and the file
    // IMG_1.png.
    EXPECT_EQ(log.CountMessage("Screenshot taken - assets-library://asset/asset.PNG?id=1&ext=PNG"), 1u);
    EXPECT_EQ(log.CountContaining("Screenshot error - "), 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "Saved Photos" / "IMG_1.png"));
    ALAssetsLibrary::SetLibraryFolder("");
    std::filesystem::remove_all(folder);
}
}

namespace
{
// Calls the shell's rotation callbacks by hand with the plug-in's setting off and then on, and
// looks at the UIKit animation switch between the two callbacks and after them.
TEST(ShellSettings, TheShellReadsThePluginsRotationSettingAndDefersEveryEdge)
{
    RuntimeInitialize(); // the plug-in installs its readers with the static initialisers
    VelmoDefaultViewController controller;
    // The four UIRectEdge bits together: top 1, left 2, bottom 4, right 8.
    EXPECT_EQ(controller.PreferredScreenEdgesDeferringSystemGestures(), 15);
    for (int enabled : {0, 1})
    {
        SCOPED_TRACE(enabled);
        KZSetRotationAnimationsEnabled(enabled);
        // With the setting at 0 this turns view animations off for the whole process, and the
        // matching DidRotate call has to turn them on again. With 1 they stay on throughout.
        controller.WillRotateToInterfaceOrientation(3);
        EXPECT_EQ(UIViewAreAnimationsEnabled(), enabled != 0) << "during the rotation";
        controller.DidRotateFromInterfaceOrientation(1);
        EXPECT_TRUE(UIViewAreAnimationsEnabled()) << "after it";
    }
    // The loop ends with the setting on; the rotation test above expects it off at its start.
    KZSetRotationAnimationsEnabled(0);
}
}
