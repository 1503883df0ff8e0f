/*
 * Checks the report in three steps: the text functions against fixed strings, the sending against
 * a local HTTP server, and the default settings. The send tests work on process-wide state, namely
 * the settings, the "StatsDone" preference, the command line and the pending WWW calls, so the
 * fixture sets a known start and puts it back afterwards. Finished requests are handled only when
 * a test runs the frame step itself, which lets it look at the state before and after the answer.
 */
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/WebConnection/TestSupport/LoopbackHttpServer.h"
#include "Runtime/HardwareStats/HardwareStats.h"
#include "Runtime/Utilities/CommandLine.h"
#include "Runtime/Utilities/RuntimeUtilities.h"
#include "Runtime/WWW/WWW.h"

namespace
{
std::string Text(const core_string& text)
{
    return std::string(text.c_str(), text.size());
}

TEST(HardwareStatsFormTest, EscapesBlanksReservedAndNonAsciiBytes)
{
    struct Case
    {
        const char* text;
        const char* escaped;
    };
    // The two bytes of the UTF-8 letter are escaped one by one, and 0x7F is escaped because the
    // plain range ends at 0x7E. The long unchanged row pins punctuation that stricter form
    // encoders would escape.
    const Case cases[] = {
        {"a b", "a+b"},
        {"R&D", "R%26D"},
        {"\xC3\xA9", "%c3%a9"},
        {"@;:<>=?\"'/\\!#%+", "%40%3b%3a%3c%3e%3d%3f%22%27%2f%5c%21%23%25%2b"},
        {"tab\tend\x7F", "tab%09end%7f"},
        {"keep-_.~*()[]{}|^`$,", "keep-_.~*()[]{}|^`$,"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Text(EscapeFormValue(c.text)), c.escaped);
    }
}

TEST(HardwareStatsFormTest, DriverCut)
{
    struct Case
    {
        const char* version;
        const char* driver;
        const char* cut;
    };
    // The rows cover each early return as well as the cut. In "AB-drv12-C" the match is at 3, so 6
    // characters go from index 2 and "AB" meets "-C". The empty driver needs its own guard, since
    // searching for an empty string succeeds at position 0.
    const Case cases[] = {
        {"OpenGL ES 3.0 drv12", "drv12", "OpenGL ES 3.0"},  // ends with a blank and the driver
        {"drv12 OpenGL", "drv12", "drv12 OpenGL"},           // at position 0
        {"Xdrv12 OpenGL", "drv12", "Xdrv12 OpenGL"},         // at position 1
        {"AB-drv12-C", "drv12", "AB-C"},                     // the character before goes too
        {"short", "much longer driver", "short"},
        {"no driver here", "", "no driver here"},
        {"absent", "zz", "absent"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(Text(CutDriverFromVersion(c.version, c.driver)), c.cut);
    }
}

bool SupportsSome(int format)
{
    // The first and last entries of the texture table, so both ends are checked: 1 + 2 + 512 gives
    // the expected 515.
    return format == 12 || format == 18;
}

bool SupportsRenderTexture(int format)
{
    // Format 2 is third in its table and so sets bit 3, giving 1 + 8 = 9. A table sorted by number
    // would give 5 instead.
    return format == 2;
}

HardwareStatsInfo SampleInfo()
{
    // The values are picked to exercise the composer: a reserved character in the name, a blank in
    // the bundle identifier, a driver at the end of the version, and fractions in vram and dpi.
    // The cpu frequency and the project stay at their defaults.
    HardwareStatsInfo info;
    info.submitAnalytics = true;
    info.os = "iOS 9.3";
    info.cpuArchitecture = "arm64";
    info.gfxName = "Mali & Co";
    info.gfxVendor = "Velmo GPU";
    info.gfxVersion = "OpenGL ES 3.0 d1";
    info.gfxDriver = "d1";
    info.shaderLevel = 30;
    info.hasMainThreadDevice = true;
    info.rendererType = 11;
    info.supportsTextureFormat = &SupportsSome;
    info.supportsRenderTextureFormat = &SupportsRenderTexture;
    // With the last feature below, these are the two ends of the feature list: 1 + 2 + 8192 gives
    // 8195.
    info.npotFull = true;
    info.textures3D = true;
    // Adds bit 24 to the fixed player flags: 0xC1000840, which reads as -1056962496 when signed.
    info.depthTextures = true;
    info.cpuCount = 2;
    info.ramMegabytes = 1024;
    info.vramMegabytes = 255.9f;
    info.hasScreenManager = true;
    info.screenWidth = 1024;
    info.screenHeight = 768;
    info.dpi = 132.7f;
    info.bundleIdentifier = "com.example.salon app";
    info.deviceUniqueIdentifier = "UU-1";
    info.deviceModel = "iPad2,1";
    info.buildVersion = "1.0";
    return info;
}

TEST(HardwareStatsFormTest, FieldsInOrderWithCheckValue)
{
    // Composing reads only the salt, so the address can be any text here.
    HardwareStatsSettings settings{"unused", "VelmoHardwareSurveySalt00001"};
    HardwareStatsInfo info = SampleInfo();
    // Known MD5 of salt + uuid + os + cpu + name + vendor + cut version.
    const std::string expected =
        "os=iOS+9.3&cpu=arm64&gfxname=Mali+%26+Co&gfxvendor=Velmo+GPU&gfxversion=OpenGL+ES+3.0&gfxdriver=d1"
        "&gfxshader=30&gfxapi=11&gfxtex=515&gfxrt=9&gfxflags=8195&cpucount=2&cpufreq=0&ram=1024&vram=255"
        "&screen=1024+x+768&dpi=132&platform=8&flags=-1056962496&hash=bfa9528bb64286e543582e04d2f623c4"
        "&appId=com.example.salon+app&uuid=UU-1&model=iPad2,1&velmo=5.3.4v1&build=1.0";
    EXPECT_EQ(Text(ComposeHardwareStatsForm(info, settings)), expected);

    // The project identifier is not part of the hashed text, so the whole earlier form, check
    // value included, must come back unchanged before the new field.
    info.cloudProjectId = "proj-7";
    EXPECT_EQ(Text(ComposeHardwareStatsForm(info, settings)), expected + "&projectId=proj-7");
}

TEST(HardwareStatsFormTest, MissingValuesAndOptionalFields)
{
    // With both query functions null and no feature set, the three bit fields fall back to 1.
    HardwareStatsInfo info;
    info.os = "X 1";
    info.deviceUniqueIdentifier = "u";
    const std::string form = Text(ComposeHardwareStatsForm(info, HardwareStatsSettings{"", "salt"}));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that prints the form when it fails.
    EXPECT_EQ(form.rfind("os=X+1&cpu=UNKNOWN&gfxname=&gfxvendor=&gfxversion=&gfxdriver=&gfxshader=0&gfxtex=1&gfxrt=1"
                         "&gfxflags=1&",
                         0),
              0u)
        << form;
    EXPECT_EQ(form.find("gfxapi"), std::string::npos);
    EXPECT_NE(form.find("&screen=0+x+0&dpi=0&"), std::string::npos);
    EXPECT_NE(form.find("&hash=f197063b6c4f6978335a1e09167c6bd7&"), std::string::npos);
    // An empty build version keeps its field, while an empty project adds none, so the form ends
    // with these 7 characters.
    EXPECT_EQ(form.substr(form.size() - 7), "&build=");
}

// A server standing in for the statistics service; sending goes through the
// frame loop's step for finished requests.
class HardwareStatsSendTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved first, because StartService replaces the process-wide settings.
        m_Previous = GetHardwareStatsSettings();
        SetPlayerPrefString("StatsDone", "");
        static const char* const kArguments[] = {"player"};
        SetupCommandLine(1, const_cast<const char**>(kArguments));
    }
    void TearDown() override
    {
        ReleaseHardwareStatsRequest(m_Report);
        // A test that stopped early may leave a call pending; dropping it keeps it from running in
        // a later test and marking the preference there.
        ClearWWWDoneCalls();
        m_Server.Stop();
        SetHardwareStatsSettings(m_Previous);
        SetPlayerPrefString("StatsDone", "");
        static const char* const kArguments[] = {"player"};
        SetupCommandLine(1, const_cast<const char**>(kArguments));
    }

    void StartService(int status)
    {
        // The status is captured by value because the handler runs after this function has
        // returned. A failed start leaves only this function, before the address is set; the
        // calling test goes on.
        ASSERT_TRUE(m_Server.Start([status](const LoopbackHttpRequest&, LoopbackHttpExchange& exchange) {
            exchange.Respond(status, status == 200 ? "OK" : "Internal Server Error", {}, "thanks");
        }));
        SetHardwareStatsSettings(HardwareStatsSettings{m_Server.Url("/HWStats.cgi").c_str(), "salt"});
    }

    // Runs the frame step until the report's continuation ran (bounded).
    bool FinishReport()
    {
        // Gives up after 4000 rounds of 5 ms, about 20 seconds, so a lost answer fails the test
        // instead of hanging it. The continuation runs on this thread, inside RunWWWDoneCalls.
        for (int i = 0; i < 4000 && GetWWWDoneCallCount() != 0; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            RunWWWDoneCalls();
        }
        return GetWWWDoneCallCount() == 0;
    }

    HardwareStatsSettings m_Previous;
    HardwareStatsReport m_Report;
    LoopbackHttpServer m_Server;
};

TEST_F(HardwareStatsSendTest, PostsOnceAndMarksDoneOnSuccess)
{
    StartService(200);
    const HardwareStatsInfo info = SampleInfo();
    SendHardwareStatsReport(m_Report, info);
    ASSERT_NE(m_Report.request, nullptr);
    // Not marked before the answer.
    EXPECT_FALSE(GetPlayerPrefBool("StatsDone", false));
    ASSERT_TRUE(FinishReport());
    EXPECT_TRUE(GetPlayerPrefBool("StatsDone", false));
    ASSERT_EQ(m_Server.RequestCount(), 1u);
    const LoopbackHttpRequest request = m_Server.Requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/HWStats.cgi");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    // The sender sets only the content type, so this header shows what the WWW layer adds by
    // itself.
    EXPECT_EQ(request.Header("X-Velmo-Version"), "5.3.4v1");
    EXPECT_EQ(request.body, Text(ComposeHardwareStatsForm(info, GetHardwareStatsSettings())));

    // A later start sends nothing.
    ReleaseHardwareStatsRequest(m_Report);
    // The slot has just been emptied, so the preference is the one guard left that can stop this
    // send.
    SendHardwareStatsReport(m_Report, info);
    EXPECT_EQ(m_Report.request, nullptr);
    // An absent request cannot be waited for; the pause gives one sent by mistake time to arrive
    // before the count is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_Server.RequestCount(), 1u);
}

TEST_F(HardwareStatsSendTest, FailedReportIsNotMarked)
{
    StartService(500);
    SendHardwareStatsReport(m_Report, SampleInfo());
    // The continuation also runs for a failed request, so finishing says nothing about success.
    ASSERT_TRUE(FinishReport());
    EXPECT_EQ(m_Server.RequestCount(), 1u);
    EXPECT_EQ(Text(GetPlayerPrefString("StatsDone")), "");

    // Nobody listening at all.
    uint16_t port = 0;
    // The returned descriptor is closed only after the request has finished, which keeps the port
    // reserved for as long as the test needs it.
    const int reserved = ReserveRefusingLoopbackPort(port);
    ASSERT_GE(reserved, 0);
    SetHardwareStatsSettings(HardwareStatsSettings{("http://127.0.0.1:" + std::to_string(port) + "/HWStats.cgi").c_str(), "s"});
    // Without this the filled slot from the first part would stop the second send.
    ReleaseHardwareStatsRequest(m_Report);
    SendHardwareStatsReport(m_Report, SampleInfo());
    // A refused connection still yields a request object; the failure shows up later, through the
    // continuation.
    ASSERT_NE(m_Report.request, nullptr);
    ASSERT_TRUE(FinishReport());
    close(reserved);
    EXPECT_EQ(Text(GetPlayerPrefString("StatsDone")), "");
}

TEST_F(HardwareStatsSendTest, NothingSentWhenNotWanted)
{
    StartService(200);
    struct Case
    {
        const char* name;
        const char* argument; // null: none
        bool submitAnalytics;
        bool alreadyDone;
        bool address = true;
    };
    // Each row breaks one condition of a setup that would otherwise send, so a failure points at a
    // single guard. Rows that leave out the last value keep the address.
    const Case cases[] = {{"batch mode", "-batchmode", true, false},
                          {"automated", "-automated", true, false},
                          {"analytics off", nullptr, false, false},
                          {"already done", nullptr, true, true},
                          {"no address", nullptr, true, false, false}};
    // Copied before the loop, since the last row overwrites the address in the live settings.
    const HardwareStatsSettings service = GetHardwareStatsSettings();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetHardwareStatsSettings(HardwareStatsSettings{c.address ? service.url : core_string(), service.salt});
        const char* arguments[] = {"player", c.argument};
        SetupCommandLine(c.argument != nullptr ? 2 : 1, arguments);
        SetPlayerPrefString("StatsDone", c.alreadyDone ? "yes" : "");
        HardwareStatsInfo info = SampleInfo();
        info.submitAnalytics = c.submitAnalytics;
        SendHardwareStatsReport(m_Report, info);
        // The slot must stay empty in each round; that is also why nothing is released between the
        // rows.
        EXPECT_EQ(m_Report.request, nullptr);
        EXPECT_EQ(Text(GetPlayerPrefString("StatsDone")), c.alreadyDone ? "yes" : "");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // One count covers all the rows, as the server has been listening throughout.
    EXPECT_EQ(m_Server.RequestCount(), 0u);
}

bool SampleSource(HardwareStatsInfo& info)
{
    info = SampleInfo();
    return true;
}

TEST_F(HardwareStatsSendTest, PlayerServiceUsesTheInstalledSource)
{
    StartService(200);
    // Relies on no source having been installed earlier in the process.
    SendPlayerHardwareStatsReport(); // no source: nothing
    EXPECT_EQ(GetWWWDoneCallCount(), 0u);
    SetHardwareStatsInfoSource(&SampleSource);
    SendPlayerHardwareStatsReport();
    // The source is called during the send, so it can be removed at once and does not leak into
    // other tests.
    SetHardwareStatsInfoSource(nullptr);
    ASSERT_EQ(GetWWWDoneCallCount(), 1u);
    ASSERT_TRUE(FinishReport());
    // The fixture releases only its own slot. The player's slot outlives the test, and if left
    // filled it would block later player reports.
    ReleasePlayerHardwareStatsRequest();
    EXPECT_EQ(m_Server.RequestCount(), 1u);
    EXPECT_TRUE(GetPlayerPrefBool("StatsDone", false));
}

// Nothing is posted anywhere until the product sets its address.
TEST(HardwareStatsSettingsTest, NoAddressByDefaultAnd28CharacterSalt)
{
    // Reads the live settings, so it depends on the send tests having restored them when they ran
    // earlier in the same process.
    EXPECT_EQ(GetHardwareStatsSettings().salt.size(), 28u);
    EXPECT_EQ(Text(GetHardwareStatsSettings().url), "");
}
}
