#include "Platform/ImageCache/ImageCache.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/UIKit/RegularFile.h"
#include "Platform/UIKit/UIApplication.h"
#include "Platform/UIKit/UIImage.h"
#include "Platform/WebConnection/WWWConnection.h"

namespace
{
std::string gFolder;
int gPending = 0;

// One download: bytes and status gathered on the connection's thread.
struct Download
{
    std::mutex mutex;
    int status = 0;
    std::string error;
    std::vector<uint8_t> bytes;
    VelmoWWWConnection* connection = nullptr;
    std::string url;
    std::weak_ptr<UIButton> button;
    int maxDimension = 0;
    ImageCache::Completion completion;
};

// The downloads under way (main thread). Kept in a list that is never
// destroyed: one still running when the process exits stays reachable
// instead of being torn down under its connection's thread.
std::vector<Download*>& Pending()
{
    static std::vector<Download*>* const pending = new std::vector<Download*>();
    return *pending;
}

void OnHeaders(void* udata, int32_t status, uint32_t, const char*)
{
    auto* download = static_cast<Download*>(udata);
    std::lock_guard<std::mutex> lock(download->mutex);
    download->status = status;
}

void OnError(void* udata, int32_t, const char* text)
{
    auto* download = static_cast<Download*>(udata);
    std::lock_guard<std::mutex> lock(download->mutex);
    download->error = text != nullptr && *text != '\0' ? text : "download failed";
}

void OnData(void* udata, const void* bytes, uint32_t length, uint32_t)
{
    auto* download = static_cast<Download*>(udata);
    std::lock_guard<std::mutex> lock(download->mutex);
    const auto* begin = static_cast<const uint8_t*>(bytes);
    download->bytes.insert(download->bytes.end(), begin, begin + length);
}

void Finish(Download* download);

void OnFinished(void* udata)
{
    auto* download = static_cast<Download*>(udata);
    UIApplication::SharedApplication().PostToMainThread([download] { Finish(download); });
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

UIImageRef ReadCached(const std::string& url, int maxDimension)
{
    std::vector<uint8_t> bytes;
    if (ReadRegularFile(CacheFile(url).string(), UIImageMaxBytesForDimension(maxDimension), bytes) !=
        RegularFileRead::Read)
        return nullptr;
    return UIImage::ImageWithData(bytes.data(), bytes.size(), maxDimension);
}

// A cache that cannot be written only costs the next show a download.
void WriteCached(const std::string& url, const std::vector<uint8_t>& bytes)
{
    std::error_code error;
    std::filesystem::create_directories(ImageCache::CacheFolder(), error);
    const std::string path = CacheFile(url).string();
    RemoveStrayTemporaryFiles(path);
    std::string ignored;
    WriteFileAtomically(path, bytes.data(), bytes.size(), 0600, ignored);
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

void Finish(Download* download)
{
    std::unique_ptr<Download> owned(download);
    std::vector<Download*>& pending = Pending();
    pending.erase(std::remove(pending.begin(), pending.end(), download), pending.end());
    VelmoDestroyWWWConnection(download->connection);
    --gPending;
    UIImageRef image;
    std::string error = download->error;
    if (error.empty() && IsHttpAddress(download->url) && (download->status < 200 || download->status >= 300))
        error = "HTTP status " + std::to_string(download->status);
    if (error.empty())
    {
        image = UIImage::ImageWithData(download->bytes.data(), download->bytes.size(), download->maxDimension);
        if (!image)
            error = "the download is no picture of at most " + std::to_string(download->maxDimension) +
                    " pixels on a side";
        else if (IsHttpAddress(download->url))
            WriteCached(download->url, download->bytes);
    }
    Answer(download->button, download->completion, image, error);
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
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0')
        return std::string(home) + "/Library/Caches/ImageCache";
    return (std::filesystem::temp_directory_path() / "ImageCache").string();
}

void SetButtonImageFromURL(const std::weak_ptr<UIButton>& handle, const std::string& url, int maxDimension,
                           Completion completion)
{
    maxDimension = std::clamp(maxDimension, 1, kUIImageMaxDimension);
    if (UIImageRef cached = IsHttpAddress(url) ? ReadCached(url, maxDimension) : nullptr)
    {
        UIApplication::SharedApplication().PerformNextTurn(
            [handle, completion, cached] { Answer(handle, completion, cached, ""); });
        return;
    }
    auto download = std::make_unique<Download>();
    download->url = url;
    download->button = handle;
    download->maxDimension = maxDimension;
    download->completion = std::move(completion);
    download->connection = VelmoCreateWWWConnection(download.get(), &kCallbacks, "GET", nullptr, 0, url.c_str());
    // A picture of the caller's size, not an asset bundle: a larger answer
    // fails the download.
    VelmoSetWWWConnectionMaxBodyBytes(download->connection, UIImageMaxBytesForDimension(maxDimension));
    if (download->connection == nullptr)
    {
        Completion failed = std::move(download->completion);
        UIApplication::SharedApplication().PerformNextTurn(
            [failed] { if (failed) failed(nullptr, "the address cannot be fetched"); });
        return;
    }
    ++gPending;
    VelmoWWWConnection* connection = download->connection;
    Pending().push_back(download.release());
    VelmoSendWWWConnection(connection, nullptr, 0, false);
}

int PendingDownloads()
{
    return gPending;
}
}
