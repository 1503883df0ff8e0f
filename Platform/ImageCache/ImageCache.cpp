#include "Platform/ImageCache/ImageCache.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Platform/UIKit/RegularFile.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIImage.h"
#include "Platform/WebConnection/WWWConnection.h"

namespace
{
std::string gFolder;
int gPending = 0;
// Cache files are written and removed by the threads that decode, one at a time.
std::mutex gCacheFileMutex;

// One picture being fetched: from its cache file on a thread of its own, or
// over a connection whose thread then decodes the answer too. The decode never
// holds the main thread: only the answer comes back to it.
struct Fetch
{
    std::mutex mutex; // the bytes and status, gathered on the connection's thread
    int status = 0;
    std::string error;
    std::vector<uint8_t> bytes;
    VelmoWWWConnection* connection = nullptr;
    std::thread reader; // reads and decodes the cached copy
    std::string url;
    std::string cacheFile; // empty for an address that is not kept (no HTTP)
    std::weak_ptr<UIButton> button;
    int maxDimension = 0;
    ImageCache::Completion completion;
    UIImageRef image; // decoded off the main thread, read on it after the answer is posted
};

// The fetches under way (main thread). Kept in a list that is never
// destroyed: one still running when the process exits stays reachable
// instead of being torn down under its thread.
std::vector<Fetch*>& Pending()
{
    static std::vector<Fetch*>* const pending = new std::vector<Fetch*>();
    return *pending;
}

void OnHeaders(void* udata, int32_t status, uint32_t, const char*)
{
    auto* fetch = static_cast<Fetch*>(udata);
    std::lock_guard<std::mutex> lock(fetch->mutex);
    fetch->status = status;
}

void OnError(void* udata, int32_t, const char* text)
{
    auto* fetch = static_cast<Fetch*>(udata);
    std::lock_guard<std::mutex> lock(fetch->mutex);
    fetch->error = text != nullptr && *text != '\0' ? text : "download failed";
}

void OnData(void* udata, const void* bytes, uint32_t length, uint32_t)
{
    auto* fetch = static_cast<Fetch*>(udata);
    std::lock_guard<std::mutex> lock(fetch->mutex);
    const auto* begin = static_cast<const uint8_t*>(bytes);
    fetch->bytes.insert(fetch->bytes.end(), begin, begin + length);
}

void Finish(Fetch* fetch);
void StartDownload(Fetch* fetch);

// A cache that cannot be written only costs the next show a download.
void WriteCached(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(gCacheFileMutex);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    RemoveStrayTemporaryFiles(path);
    std::string ignored;
    WriteFileAtomically(path, bytes.data(), bytes.size(), 0600, ignored);
}

// The connection's thread, once the answer is whole: the picture is decoded
// here, and kept only when it decodes.
void OnFinished(void* udata)
{
    auto* fetch = static_cast<Fetch*>(udata);
    std::vector<uint8_t> bytes;
    bool answered = false;
    {
        std::lock_guard<std::mutex> lock(fetch->mutex);
        if (fetch->error.empty() && !fetch->cacheFile.empty() && (fetch->status < 200 || fetch->status >= 300))
            fetch->error = "HTTP status " + std::to_string(fetch->status);
        answered = fetch->error.empty();
        bytes.swap(fetch->bytes);
    }
    if (answered)
    {
        std::string reason;
        UIImageRef image = UIImage::ImageWithData(bytes.data(), bytes.size(), fetch->maxDimension, &reason);
        if (image && !fetch->cacheFile.empty())
            WriteCached(fetch->cacheFile, bytes);
        std::lock_guard<std::mutex> lock(fetch->mutex);
        fetch->image = std::move(image);
        if (!fetch->image)
            fetch->error = "the download is " + reason;
    }
    UIApplication::SharedApplication().PostToMainThread([fetch] { Finish(fetch); });
}

void OnSent(void*, uint64_t, uint64_t) {}

const VelmoWWWCallbacks kCallbacks = {&OnHeaders, &OnError, &OnData, &OnFinished, &OnSent};

// The cache file of an address: a hash of it, so no address names a path.
std::filesystem::path CacheFile(const std::string& url)
{
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : url)
        hash = (hash ^ c) * 1099511628211ull;
    char name[32];
    std::snprintf(name, sizeof(name), "%016llx.img", static_cast<unsigned long long>(hash));
    return std::filesystem::path(ImageCache::CacheFolder()) / name;
}

// The reader thread: the cached copy, decoded under the same bounds as a
// download. A copy that does not decode is dropped, so it is never decoded
// again; either way a missing picture is then downloaded.
void ReadCached(Fetch* fetch)
{
    std::vector<uint8_t> bytes;
    if (ReadRegularFile(fetch->cacheFile, UIImageMaxBytesForDimension(fetch->maxDimension), bytes) ==
        RegularFileRead::Read)
    {
        UIImageRef image = UIImage::ImageWithData(bytes.data(), bytes.size(), fetch->maxDimension);
        if (!image)
        {
            std::lock_guard<std::mutex> lock(gCacheFileMutex);
            std::error_code ignored;
            std::filesystem::remove(fetch->cacheFile, ignored);
        }
        std::lock_guard<std::mutex> lock(fetch->mutex);
        fetch->image = std::move(image);
    }
    std::unique_lock<std::mutex> lock(fetch->mutex);
    const bool found = fetch->image != nullptr;
    lock.unlock();
    UIApplication::SharedApplication().PostToMainThread([fetch, found] {
        if (found)
            Finish(fetch);
        else
            StartDownload(fetch);
    });
}

void Answer(const std::weak_ptr<UIButton>& button, const ImageCache::Completion& completion, UIImageRef image,
            const std::string& error)
{
    if (image)
    {
        if (std::shared_ptr<UIButton> alive = button.lock())
            alive->SetImage(image, UIButton::kNormal);
    }
    if (completion)
        completion(image, error);
}

// Only HTTP answers carry a status, and only downloads are kept in the cache:
// a file address is read afresh each time, so a changed file is never stale.
bool IsHttpAddress(const std::string& url)
{
    const size_t colon = url.find(':');
    if (colon == std::string::npos)
        return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return scheme == "http" || scheme == "https";
}

// Main thread, with the fetch listed as pending.
void StartDownload(Fetch* fetch)
{
    if (fetch->reader.joinable())
        fetch->reader.join();
    fetch->connection = VelmoCreateWWWConnection(fetch, &kCallbacks, "GET", nullptr, 0, fetch->url.c_str());
    if (fetch->connection == nullptr)
    {
        fetch->error = "the address cannot be fetched";
        // The answer always comes on a later turn.
        UIApplication::SharedApplication().PerformNextTurn([fetch] { Finish(fetch); });
        return;
    }
    // A picture of the caller's size, not an asset bundle: a larger answer
    // fails the download.
    VelmoSetWWWConnectionMaxBodyBytes(fetch->connection, UIImageMaxBytesForDimension(fetch->maxDimension));
    VelmoSendWWWConnection(fetch->connection, nullptr, 0, false);
}

void Finish(Fetch* fetch)
{
    std::unique_ptr<Fetch> owned(fetch);
    std::vector<Fetch*>& pending = Pending();
    pending.erase(std::remove(pending.begin(), pending.end(), fetch), pending.end());
    VelmoDestroyWWWConnection(fetch->connection);
    if (fetch->reader.joinable())
        fetch->reader.join();
    --gPending;
    UIImageRef image;
    std::string error;
    {
        std::lock_guard<std::mutex> lock(fetch->mutex);
        image = fetch->image;
        error = fetch->error;
    }
    Answer(fetch->button, fetch->completion, image, error);
}

}

namespace ImageCache
{
void SetCacheFolder(const std::string& folder)
{
    gFolder = folder;
}

std::string CacheFolder()
{
    if (!gFolder.empty())
        return gFolder;
    return (std::filesystem::temp_directory_path() / "ImageCache").string();
}

void SetButtonImageFromURL(const std::weak_ptr<UIButton>& handle, const std::string& url, int maxDimension,
                           Completion completion)
{
    auto fetch = std::make_unique<Fetch>();
    fetch->url = url;
    fetch->button = handle;
    fetch->maxDimension = std::clamp(maxDimension, 1, kUIImageMaxDimension);
    fetch->completion = std::move(completion);
    if (IsHttpAddress(url))
        fetch->cacheFile = CacheFile(url).string();
    ++gPending;
    Fetch* started = fetch.release();
    Pending().push_back(started);
    std::error_code error;
    if (!started->cacheFile.empty() && std::filesystem::exists(started->cacheFile, error))
        started->reader = std::thread(&ReadCached, started);
    else
        StartDownload(started);
}

int PendingDownloads()
{
    return gPending;
}
}
