// The player's hardware statistics report as the shell sets it up: the
// address from the app's Info.plist and the device facts of its source.
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "Classes/DeviceInfo.h"
#include "Classes/ScreenManagerIPhone.h"
#include "Classes/VelmoInterface.h"
#include "Platform/UIKit/NSBundle.h"
#include "Platform/WebConnection/TestSupport/LoopbackHttpServer.h"
#include "Runtime/Base/Tests/TempFolder.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/HardwareStats/HardwareStats.h"
#include "Runtime/Settings/PlayerSettings.h"
#include "Runtime/Settings/SettingsServices.h"
#include "Runtime/Utilities/CommandLine.h"
#include "Runtime/Utilities/RuntimeUtilities.h"
#include "Runtime/WWW/WWW.h"

namespace
{
std::string Text(const core_string& text)
{
    // Copies by length instead of up to the first NUL, so the comparison sees the whole string.
    return std::string(text.c_str(), text.size());
}

// Building a std::string from a null pointer is undefined, and a null device fact would do just
// that in the expected fields. An empty text takes its place.
const char* Or(const char* text)
{
    return text != nullptr ? text : "";
}

// The settings, the bundle path, the preference and the manager slot all outlive a test, so the
// fixture saves or clears each of them. A loopback server takes the reports, so nothing leaves the
// machine.
class HardwareStatsSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order matters: the class callbacks are registered before InitializeAllClasses, and
        // the player settings object is produced only once its class is set up.
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterSettingsClassCallbacks();
        InitializeAllClasses();
        InitializeManagerContextClassIDs();
        m_PreviousSettings = GetHardwareStatsSettings();
        m_PreviousBundle = NSBundle::MainBundle().BundlePath();
        // Static, so the argument array is still there after SetUp returns, should the command
        // line keep the pointer.
        static const char* const kArguments[] = {"player"};
        SetupCommandLine(1, const_cast<const char**>(kArguments));
        // Clears the mark of a report already made, which the first test expects to find set at
        // its end.
        SetPlayerPrefString("StatsDone", "");
        m_Player = static_cast<PlayerSettings*>(ProduceObject(kClassPlayerSettings, 0, kMemBaseObject, kCreateObjectDefault));
        ASSERT_NE(m_Player, nullptr);
        m_Player->submitAnalytics = true;
        // The space shows whether values are escaped for a form: the body must carry it as a plus,
        // "com.example.salon+app".
        m_Player->bundleIdentifier = "com.example.salon app";
        m_Player->cloudProjectId = "p-7";
        SetManagerInContext(kPlayerSettingsSlot, m_Player);
        ASSERT_TRUE(m_Server.Start([](const LoopbackHttpRequest&, LoopbackHttpExchange& exchange) {
            exchange.Respond(200, "thanks");
        }));
    }
    void TearDown() override
    {
        // The request and its pending calls go before the server stops, and the settings leave
        // their slot before they are deleted, so nothing is left pointing at something gone.
        ReleasePlayerHardwareStatsRequest();
        ClearWWWDoneCalls();
        m_Server.Stop();
        SetHardwareStatsInfoSource(nullptr);
        SetHardwareStatsSettings(m_PreviousSettings);
        NSBundle::MainBundle().SetBundlePath(m_PreviousBundle);
        SetPlayerPrefString("StatsDone", "");
        SetManagerInContext(kPlayerSettingsSlot, nullptr);
        DeleteObject(m_Player);
    }

    // A bundle whose Info.plist names the statistics service, or names none.
    void UseBundle(const std::string& url)
    {
        const std::string folder = MakeTestTempFolder("HardwareStatsBundle");
        std::ofstream plist(folder + "/Info.plist");
        plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
        // An empty address leaves the key out altogether, so the test without an address meets a
        // missing entry and not an empty one.
        if (!url.empty())
            plist << "<key>HardwareStatsServerURL</key><string>" << url << "</string>";
        plist << "</dict></plist>\n";
        // Closed before the bundle is switched, so the whole text is in the file when it is read.
        // A failed assertion below leaves only this helper; the calling test goes on, marked as
        // failed.
        plist.close();
        ASSERT_TRUE(NSBundle::MainBundle().SetBundlePath(folder));
    }

    // Runs the frame step for finished requests until the report's own ran (bounded).
    bool FinishReport()
    {
        // At most 4000 waits of 5 ms, so a lost answer fails the test after some 20 seconds
        // instead of hanging it. With nothing outstanding it returns true at once, so callers
        // first check that a request exists.
        for (int i = 0; i < 4000 && GetWWWDoneCallCount() != 0; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            RunWWWDoneCalls();
        }
        return GetWWWDoneCallCount() == 0;
    }

    HardwareStatsSettings m_PreviousSettings;
    std::string m_PreviousBundle;
    PlayerSettings* m_Player = nullptr;
    LoopbackHttpServer m_Server;
};

TEST_F(HardwareStatsSourceTest, ThePlayerReportTellsTheDeviceFactsToTheAppsService)
{
    UseBundle(m_Server.Url("/HWStats.cgi"));
    InstallHardwareStatsSource();
    EXPECT_EQ(Text(GetHardwareStatsSettings().url), m_Server.Url("/HWStats.cgi"));
    EXPECT_EQ(GetHardwareStatsSettings().salt.size(), 28u) << "the service's salt stays";

    SendPlayerHardwareStatsReport();
    ASSERT_EQ(GetWWWDoneCallCount(), 1u);
    ASSERT_TRUE(FinishReport());
    ASSERT_EQ(m_Server.RequestCount(), 1u);
    const std::string body = m_Server.Requests()[0].body;
    const char* architecture = GetProcessorArchitecture();
    // The ampersands around a value pin its end: "&ram=512&" is not found in a body that says
    // 5120. The first field has none before it and the last none after it. Only presence is
    // checked, not the order of the entries.
    const std::string expected[] = {
        "os=" + Text(EscapeFormValue(GetOperatingSystemDescription().c_str())) + "&",
        "&cpu=" + Text(EscapeFormValue(architecture != nullptr && architecture[0] != '\0' ? architecture : "UNKNOWN")) + "&",
        "&cpucount=" + std::to_string(VelmoGetProcessorCount()) + "&cpufreq=0&",
        "&ram=" + std::to_string(GetPhysicalMemoryMB()) + "&",
        "&appId=com.example.salon+app&",
        "&uuid=" + std::string(Or(VelmoGetUniqueDeviceId())) + "&model=" + Or(VelmoGetDeviceModel()) + "&",
        "&projectId=p-7",
    };
    for (const std::string& field : expected)
    {
        SCOPED_TRACE(field);
        EXPECT_NE(body.find(field), std::string::npos) << body;
    }
    EXPECT_TRUE(GetPlayerPrefBool("StatsDone", false));
}

// Without the app's address (development and test runs) nothing is posted
// and the report stays due.
TEST_F(HardwareStatsSourceTest, NoAddressInTheInfoPlistPostsNothing)
{
    // A working address is set first, so the empty one found below shows that installing the
    // source replaced it.
    SetHardwareStatsSettings(HardwareStatsSettings{m_Server.Url("/HWStats.cgi").c_str(), "salt"});
    UseBundle("");
    InstallHardwareStatsSource();
    EXPECT_EQ(Text(GetHardwareStatsSettings().url), "");
    SendPlayerHardwareStatsReport();
    // Checked right after the call: no request was started, so there is nothing to wait for.
    EXPECT_EQ(GetWWWDoneCallCount(), 0u) << "no request made";
    EXPECT_EQ(Text(GetPlayerPrefString("StatsDone")), "");
}
}
