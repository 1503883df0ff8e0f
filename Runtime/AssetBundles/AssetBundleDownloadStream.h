#pragma once
// The bundle stream a download object feeds: a stream load operation that
// converts the body while it arrives (on the converter's own thread) and,
// once the last piece is in, is integrated on the main thread by the frame's
// UpdateAssetBundleStreams. Cached requests write into the download cache
// under the entry name of their address and version hash.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "Runtime/AssetBundles/AssetBundleLoadFromStreamAsyncOperation.h"
#include "Runtime/WWW/WWWAssetBundleStream.h"

class AssetBundleDownloadStream : public WWWAssetBundleStream
{
public:
    explicit AssetBundleDownloadStream(const WWWAssetBundleStreamParams& params);

    void FeedData(const uint8_t* bytes, size_t size, bool final) override;
    bool IsDone() const override;
    bool HasFailed() const override;
    core_string GetError() const override;
    bool IsCached() const override;
    void SetPriority(int priority) override;
    uint64_t GetExpectedSize() const override;
    // On the main thread it integrates the finished load itself.
    void WaitForCompletion() override;

    // Main thread: registers the bundle of a finished stream.
    void Integrate();
    // The loaded bundle's instance ID, 0 until integrated or after a failure.
    InstanceID GetBundleID() const;
    // Every byte handed to FeedData, also after a failure.
    uint64_t GetBytesFed() const { return m_BytesFed.load(); }
    // The last piece arrived, or feeding failed.
    bool IsDataComplete() const;
    AssetBundleLoadFromStreamAsyncOperation& GetOperation() { return *m_Operation; }

private:
    ~AssetBundleDownloadStream() override;
    void MarkFed();

    AssetBundleLoadFromStreamAsyncOperation* m_Operation; // two references
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Fed = false;        // the last piece arrived (or feeding failed)
    std::atomic<uint64_t> m_BytesFed{0};
    std::atomic<bool> m_Done{false};
    std::atomic<bool> m_Cached{false};
};

// The factory the download object calls for bodies that are bundle archives.
RefPtr<WWWAssetBundleStream> CreateAssetBundleDownloadStream(const WWWAssetBundleStreamParams& params);
// Installs the factory (start-up) / removes it and drops pending streams (shutdown).
void InstallAssetBundleStreams();
void UninstallAssetBundleStreams();
// The frame step (main thread): integrates every stream whose data is in.
void UpdateAssetBundleStreams();
