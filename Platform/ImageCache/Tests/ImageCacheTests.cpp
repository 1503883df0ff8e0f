// Pictures for buttons from a loopback server, through a stand-in decoder
// (the shell's is the engine's): the cache on disk and what damages it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Platform/ImageCache/ImageCache.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIImage.h"
#include "Platform/WebConnection/TestSupport/LoopbackHttpServer.h"

namespace
{
// The side bound the last decode was given.
int g_LastMaxDimension = 0;

// "PIC" is a 1x1 picture; anything else is none.
bool DecodeStandIn(const uint8_t* data, size_t size, int maxDimension, UIImageDecoded& outImage)
{
    g_LastMaxDimension = maxDimension;
    if (size < 3 || std::memcmp(data, "PIC", 3) != 0)
    {
        outImage.failure = "no stand-in picture";
        return false;
    }
    outImage.width = 1;
    outImage.height = 1;
    outImage.rgba.assign(4, 255);
    return true;
}

// Turns of the main loop the tests below have run, and decodes they asked for.
std::atomic<int> g_Turns{0};
std::atomic<int> g_Decodes{0};
bool DecodeCounting(const uint8_t* data, size_t size, int maxDimension, UIImageDecoded& outImage)
{
    ++g_Decodes;
    return DecodeStandIn(data, size, maxDimension, outImage);
}

class ImageCacheTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SetUIImageDecoder(&DecodeStandIn);
        UIApplication::SharedApplication().Reset();
        m_Cache = std::filesystem::temp_directory_path() / ("ImageCacheTests." + std::to_string(getpid()));
        std::filesystem::remove_all(m_Cache);
        ImageCache::SetCacheFolder(m_Cache.string());
        ASSERT_TRUE(m_Server.Start([](const LoopbackHttpRequest&, LoopbackHttpExchange& exchange) {
            exchange.Respond(200, "PIC");
        }));
    }
    void TearDown() override
    {
        m_Server.Stop();
        ImageCache::SetCacheFolder("");
        SetUIImageDecoder(nullptr);
        UIApplication::SharedApplication().Reset();
        std::filesystem::remove_all(m_Cache);
    }

    // The answer of one fetch, waited for on the run loop (bounded).
    bool Fetch(const std::string& url, std::string& outError, int maxDimension = kUIImageMaxDimension)
    {
        bool answered = false, pictured = false;
        ImageCache::SetButtonImageFromURL(std::weak_ptr<UIButton>(), url, maxDimension,
                                          [&](UIImageRef image, const std::string& error) {
                                              answered = true;
                                              pictured = image != nullptr;
                                              outError = error;
                                          });
        for (int turn = 0; turn < 2000 && !answered; ++turn)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            UIApplication::SharedApplication().RunQueuedWork();
            ++g_Turns;
        }
        EXPECT_TRUE(answered);
        return pictured;
    }

    std::vector<std::filesystem::path> CacheFiles() const
    {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(m_Cache))
            files.push_back(entry.path());
        return files;
    }

    std::filesystem::path m_Cache;
    LoopbackHttpServer m_Server;
};

// A folder where an address's cache file belongs is no cached picture: the
// picture is fetched again, and the answer still comes.
TEST_F(ImageCacheTest, ACacheFileThatIsAFolderIsFetchedAgain)
{
    std::string error;
    ASSERT_TRUE(Fetch(m_Server.Url("/promo.png"), error)) << error;
    const std::vector<std::filesystem::path> files = CacheFiles();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_TRUE(Fetch(m_Server.Url("/promo.png"), error)) << error;
    EXPECT_EQ(m_Server.RequestCount(), 1u) << "the second fetch came from the cache";

    std::filesystem::remove(files[0]);
    std::filesystem::create_directories(files[0] / "inside");
    EXPECT_TRUE(Fetch(m_Server.Url("/promo.png"), error)) << error;
    EXPECT_EQ(m_Server.RequestCount(), 2u);
    EXPECT_EQ(CacheFiles(), files) << "the folder stays; no temporary file is left beside it";
}

// What a decode saw of the main loop: its thread, and whether the loop
// turned while it ran.
struct DecodeSeen
{
    std::thread::id thread;
    bool loopTurned = false;
};
std::mutex g_SeenMutex;
std::vector<DecodeSeen> g_Seen;

// The stand-in, but it returns only once the main loop has turned three
// times since it began (waiting at most 10 s): on the main thread it would
// hold the loop, and see no turn.
bool DecodeWatchingTheLoop(const uint8_t* data, size_t size, int maxDimension, UIImageDecoded& outImage)
{
    DecodeSeen seen;
    seen.thread = std::this_thread::get_id();
    const int start = g_Turns.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_Turns.load() < start + 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    seen.loopTurned = g_Turns.load() >= start + 3;
    {
        std::lock_guard<std::mutex> lock(g_SeenMutex);
        g_Seen.push_back(seen);
    }
    return DecodeStandIn(data, size, maxDimension, outImage);
}

// A download's decode and a cached copy's run off the main thread while the
// loop goes on turning (a 1.6 MB picture of many scans held the frame loop
// 35 s, and again at each launch from its cached copy).
TEST_F(ImageCacheTest, NoDecodeHoldsTheMainLoop)
{
    SetUIImageDecoder(&DecodeWatchingTheLoop);
    {
        std::lock_guard<std::mutex> lock(g_SeenMutex);
        g_Seen.clear();
    }
    std::string error;
    ASSERT_TRUE(Fetch(m_Server.Url("/promo.png"), error)) << error;
    ASSERT_TRUE(Fetch(m_Server.Url("/promo.png"), error)) << error;
    EXPECT_EQ(m_Server.RequestCount(), 1u) << "the second from the cache";
    std::lock_guard<std::mutex> lock(g_SeenMutex);
    ASSERT_EQ(g_Seen.size(), 2u);
    for (const DecodeSeen& seen : g_Seen)
    {
        EXPECT_NE(seen.thread, std::this_thread::get_id());
        EXPECT_TRUE(seen.loopTurned);
    }
}

std::atomic<bool> g_ServeBroken{false};

// A cached copy that no longer decodes (kept by a build whose bounds let it
// through) is decoded once, removed, and fetched again; a download that does
// not decode is never kept, and its reason is the answer's. At the next show
// nothing is decoded from the cache.
TEST_F(ImageCacheTest, ACachedCopyThatNoLongerDecodesIsDroppedNotDecodedAgain)
{
    g_ServeBroken = false;
    m_Server.Stop();
    ASSERT_TRUE(m_Server.Start([](const LoopbackHttpRequest&, LoopbackHttpExchange& exchange) {
        exchange.Respond(200, g_ServeBroken ? "NOT A PICTURE" : "PIC");
    }));
    const std::string url = m_Server.Url("/promo.jpg");
    std::string error;
    ASSERT_TRUE(Fetch(url, error)) << error;
    const std::vector<std::filesystem::path> files = CacheFiles();
    ASSERT_EQ(files.size(), 1u);
    {
        std::ofstream file(files[0], std::ios::binary | std::ios::trunc);
        file << "NOT A PICTURE";
    }
    g_ServeBroken = true;

    SetUIImageDecoder(&DecodeCounting);
    g_Decodes = 0;
    EXPECT_FALSE(Fetch(url, error));
    EXPECT_EQ(error, "the download is no stand-in picture");
    EXPECT_EQ(g_Decodes, 2) << "the cached copy, then the download";
    EXPECT_EQ(m_Server.RequestCount(), 2u);
    EXPECT_TRUE(CacheFiles().empty()) << "the copy is dropped, the download not kept";

    g_Decodes = 0;
    EXPECT_FALSE(Fetch(url, error));
    EXPECT_EQ(g_Decodes, 1) << "only the download: nothing is decoded from the cache";
    EXPECT_EQ(m_Server.RequestCount(), 3u);
}
}

namespace
{
// "PIC" followed by filler up to size bytes.
std::string PictureOf(size_t size)
{
    std::string bytes = "PIC";
    bytes.resize(size, '.');
    return bytes;
}
}

// The caller's side bound reaches the decoder for a download and a cached
// copy alike, and the bytes such a picture can take bound both: an answer or
// a cache file past them fails or is fetched again, and nothing past them is
// cached.
TEST(ImageCacheBounds, TheCallersBoundHoldsForDownloadsAndCachedCopies)
{
    SetUIImageDecoder(&DecodeStandIn);
    UIApplication::SharedApplication().Reset();
    const std::filesystem::path cache =
        std::filesystem::temp_directory_path() / ("ImageCacheBounds." + std::to_string(getpid()));
    std::filesystem::remove_all(cache);
    ImageCache::SetCacheFolder(cache.string());
    const int kSide = 16;
    const size_t bound = UIImageMaxBytesForDimension(kSide);
    ASSERT_EQ(bound, size_t(kSide) * kSide * 4 + 1024 * 1024);
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Start([bound](const LoopbackHttpRequest& request, LoopbackHttpExchange& exchange) {
        exchange.Respond(200, PictureOf(request.target == "/over.png" ? bound + 1 : bound));
    }));
    const auto fetch = [](const std::string& url, int side, std::string& error) {
        bool answered = false, pictured = false;
        ImageCache::SetButtonImageFromURL(std::weak_ptr<UIButton>(), url, side, [&](UIImageRef image, const std::string& why) {
            answered = true;
            pictured = image != nullptr;
            error = why;
        });
        for (int turn = 0; turn < 2000 && !answered; ++turn)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            UIApplication::SharedApplication().RunQueuedWork();
        }
        EXPECT_TRUE(answered);
        return pictured;
    };
    std::string error;
    g_LastMaxDimension = 0;
    EXPECT_FALSE(fetch(server.Url("/over.png"), kSide, error));
    EXPECT_NE(error.find("exceeds the limit of " + std::to_string(bound) + " bytes"), std::string::npos) << error;
    EXPECT_EQ(g_LastMaxDimension, 0) << "nothing past the bytes bound is decoded";
    EXPECT_TRUE(!std::filesystem::exists(cache) || std::filesystem::is_empty(cache)) << "nor cached";

    ASSERT_TRUE(fetch(server.Url("/at.png"), kSide, error)) << error;
    EXPECT_EQ(g_LastMaxDimension, kSide);
    g_LastMaxDimension = 0;
    ASSERT_TRUE(fetch(server.Url("/at.png"), kSide, error)) << error;
    EXPECT_EQ(server.RequestCount(), 2u) << "from the cache";
    EXPECT_EQ(g_LastMaxDimension, kSide) << "a cached copy is decoded under the same bound";

    // The cached copy is past a smaller use's bytes bound: fetched again.
    EXPECT_FALSE(fetch(server.Url("/at.png"), kSide / 2, error));
    EXPECT_EQ(server.RequestCount(), 3u);
    EXPECT_NE(error.find("exceeds the limit of " + std::to_string(UIImageMaxBytesForDimension(kSide / 2))), std::string::npos) << error;

    server.Stop();
    ImageCache::SetCacheFolder("");
    SetUIImageDecoder(nullptr);
    UIApplication::SharedApplication().Reset();
    std::filesystem::remove_all(cache);
}
