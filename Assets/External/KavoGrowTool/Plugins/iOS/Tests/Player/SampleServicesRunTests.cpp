// The player on the sample data with its services' server on loopback: the
// server's address is the download's base in the preferences of a home of the
// test's own, and a touch script opens the parents' area through the
// birth-year gate and closes it again. The player runs as a child process,
// twice over one home, so the second run counts the second launch.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/UIKit/NSUserDefaults.h"
#include "Platform/WebConnection/TestSupport/LoopbackHttpServer.h"

namespace
{
namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The index of the first line at or after `from` holding every part, or -1.
int FindLine(const std::vector<std::string>& lines, size_t from, const std::vector<std::string>& parts)
{
    for (size_t i = from; i < lines.size(); ++i)
    {
        bool all = true;
        for (const std::string& part : parts)
            all = all && lines[i].find(part) != std::string::npos;
        if (all)
            return int(i);
    }
    return -1;
}

// The positions of the keys in the text, in order; npos for a missing one.
std::vector<size_t> KeyPositions(const std::string& body, const std::vector<std::string>& keys)
{
    std::vector<size_t> positions;
    for (const std::string& key : keys)
        positions.push_back(body.find("\"" + key + "\":"));
    return positions;
}

class SampleServicesRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char folderTemplate[] = "/tmp/SampleServicesRun.XXXXXX";
        ASSERT_NE(mkdtemp(folderTemplate), nullptr);
        m_Home = folderTemplate;
        m_Library = m_Home / ".local/share/velmo3d";
        m_Picture = ReadAll(fs::path(SAMPLE_DATA_DIR) / "Raw/SamplePromo.png");
        ASSERT_FALSE(m_Picture.empty());
        ASSERT_TRUE(m_Server.Start([this](const LoopbackHttpRequest& request, LoopbackHttpExchange& exchange) {
            const std::vector<std::pair<std::string, std::string>> json = {{"Content-Type", "application/json"}};
            if (request.method == "POST" && request.target == "/api/apps")
                exchange.Respond(200, "OK", json,
                                 R"([{"bundle_id":"com.kavo.paint","name":"Kavo Paint","installed":false,)"
                                 R"("url_scheme":"kavopaint","company_name":"Kavo"}])");
            else if (request.method == "POST" && request.target == "/api/promotion")
                exchange.Respond(200, "OK", json,
                                 R"({"image_url":")" + m_Server.Url("/promo.png") + R"(","page_url":")" +
                                     m_Server.Url("/promo.html") +
                                     R"(","campaign_id":"winter-7","campaign_name":"Winter Paint","target_bundle_id":"com.kavo.paint"})");
            else if (request.method == "GET" && request.target.rfind("/promo.png", 0) == 0)
                exchange.Respond(200, "OK", {{"Content-Type", "image/png"}}, m_Picture);
            else
                exchange.Respond(404, "Not Found", {}, "");
        }));
        fs::create_directories(m_Library / "Preferences");
        NSUserDefaults preferences((m_Library / "Preferences/com.velmo.salon.sample.plist").string());
        preferences.SetString("kavoGrowToolServiceBaseUrl", m_Server.Url("/"));
        ASSERT_TRUE(preferences.Synchronize());
    }

    void TearDown() override
    {
        m_Server.Stop();
        std::error_code ignored;
        fs::remove_all(m_Home, ignored);
    }

    // The player's exit status; its output in `log`.
    int RunPlayer(std::string& log)
    {
        const fs::path output = m_Home / "player.log";
        // The user's data and cache folders follow the home, as they do without the XDG variables.
        const std::string command = "HOME='" + m_Home.string() + "' XDG_DATA_HOME='" + m_Home.string() + "/.local/share' XDG_CACHE_HOME='" +
                                    m_Home.string() + "/.cache' '" VELMO_PLAYER "' -dataFolder '" SAMPLE_DATA_DIR
                                    "' -frames 260 -touchScript '" TOUCH_SCRIPT "' > '" + output.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        log = ReadAll(output);
        return status;
    }

    std::string Outbox() const { return ReadAll(m_Library / "Analytics/analytics-outbox.jsonl"); }

    fs::path m_Home;
    fs::path m_Library;
    std::string m_Picture;
    LoopbackHttpServer m_Server;
};

TEST_F(SampleServicesRun, TheParentsAreaOpensThroughTheGateAndTheLaunchesAndTapsReachTheOutbox)
{
    std::string log;
    ASSERT_EQ(RunPlayer(log), 0) << log;
    EXPECT_EQ(log.find("The services did not start"), std::string::npos) << log;
    EXPECT_EQ(log.find("The promotion download failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("Exception"), std::string::npos) << log;

    // The app list, then the promotion with the body's keys snake-cased in
    // their order, then the promotion's picture.
    const std::vector<LoopbackHttpRequest> requests = m_Server.Requests();
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[0].method + " " + requests[0].target, "POST /api/apps");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].body.find("\"platform\":\"iOS\""), 1u) << requests[0].body;
    EXPECT_NE(requests[0].body.find("\"plugin_version\":"), std::string::npos) << requests[0].body;
    EXPECT_EQ(requests[1].method + " " + requests[1].target, "POST /api/promotion");
    const std::vector<size_t> keys =
        KeyPositions(requests[1].body, {"user_id", "bundle_id", "bundle_version", "bundle_version_code", "apps", "connection_kind",
                                        "language_code", "locale", "operating_system", "operating_system_version", "platform",
                                        "device_capabilities", "country_code", "screen_dpi", "screen_orientation", "screen_height",
                                        "screen_width", "display_height", "display_width", "time_zone", "url_scheme", "vendor_id",
                                        "source", "plugin_version"});
    for (size_t i = 0; i < keys.size(); ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_NE(keys[i], std::string::npos) << requests[1].body;
        if (i > 0)
        {
            EXPECT_LT(keys[i - 1], keys[i]) << requests[1].body;
        }
    }
    EXPECT_NE(requests[1].body.find("\"bundle_id\":\"com.velmo.salon.sample\""), std::string::npos) << requests[1].body;
    bool pictureAsked = false;
    for (size_t i = 2; i < requests.size(); ++i)
        pictureAsked = pictureAsked || (requests[i].method == "GET" && requests[i].target.rfind("/promo.png", 0) == 0);
    EXPECT_TRUE(pictureAsked) << "the promotion's picture was never asked for";
    // The picture is kept in the app's caches folder, nowhere else in the home.
    std::error_code ignored;
    const fs::path cached = m_Home / ".cache/velmo3d/ImageCache";
    EXPECT_TRUE(fs::is_directory(cached, ignored) && !fs::is_empty(cached, ignored)) << "the promotion's picture was not cached";
    EXPECT_FALSE(fs::exists(m_Home / "Library", ignored));

    // The launch, the parents tile's tap and the passed gate in that order;
    // the promo tile's impression carries the document's fields.
    const std::vector<std::string> events = Lines(Outbox());
    const int launch = FindLine(events, 0, {"App Launched", "\"Launch Count\":1"});
    ASSERT_GE(launch, 0) << Outbox();
    const int tap = FindLine(events, size_t(launch), {"Parents Tile - Tapped"});
    ASSERT_GE(tap, 0) << Outbox();
    EXPECT_GE(FindLine(events, size_t(tap), {"Lock Screen - Impression", "\"unlocks\":\"yes\""}), 0) << Outbox();
    EXPECT_GE(FindLine(events, 0,
                       {"Promo Tile - Impression", "\"campaign_id\":\"winter-7\"", "\"campaign_name\":\"Winter Paint\"",
                        "\"target_bundle_id\":\"com.kavo.paint\"", "\"image_url\":\"" + m_Server.Url("/promo.png") + "\"",
                        "\"page_url\":\"" + m_Server.Url("/promo.html") + "\""}),
              0)
        << Outbox();
    EXPECT_LT(FindLine(events, 0, {"\"Launch Count\":2"}), 0) << Outbox();

    // The parents' area page opened, and its control closed it.
    const size_t shown = log.find("Plug-in sample: parents' area shown");
    EXPECT_NE(shown, std::string::npos) << log;
    EXPECT_NE(log.find("Plug-in sample: parents' area closed", shown), std::string::npos) << log;

    // A second launch over the same home counts 2.
    std::string second;
    ASSERT_EQ(RunPlayer(second), 0) << second;
    const std::vector<std::string> later = Lines(Outbox());
    const int secondLaunch = FindLine(later, 0, {"App Launched", "\"Launch Count\":2"});
    EXPECT_GT(secondLaunch, launch) << Outbox();
    EXPECT_EQ(FindLine(later, size_t(launch + 1), {"App Launched", "\"Launch Count\":1"}), -1) << "counted 1 once";
}
}
