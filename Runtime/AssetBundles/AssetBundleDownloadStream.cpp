/*
 * Passes downloaded bytes to a stream load operation and moves the finished load to the main
 * thread through a shared pending list. FeedData may end a stream in two ways: a failure marks it
 * done at once, while success queues it, and it becomes done only when Integrate has run. The fed
 * flag and the done flag are therefore separate, and WaitForCompletion waits for them in that
 * order. The pending list holds one reference per stream until it is integrated or dropped at
 * shutdown.
 */
#include "Runtime/AssetBundles/AssetBundleDownloadStream.h"

#include "Runtime/AssetBundles/CachingManager.h"
#include "Runtime/Base/CurrentThread.h"

namespace
{
std::mutex s_PendingMutex;
// Streams whose data is in, waiting for the main thread; one reference each.
dynamic_array<AssetBundleDownloadStream*, kMemResource>& PendingStreams()
{
    static dynamic_array<AssetBundleDownloadStream*, kMemResource> streams;
    return streams;
}

void QueueForIntegration(AssetBundleDownloadStream* stream)
{
    // The reference is taken before the stream becomes visible in the list, so the main thread
    // cannot take it and release a reference that was not yet counted.
    stream->Retain();
    std::lock_guard<std::mutex> lock(s_PendingMutex);
    PendingStreams().push_back(stream);
}

dynamic_array<AssetBundleDownloadStream*, kMemResource> TakePendingStreams()
{
    dynamic_array<AssetBundleDownloadStream*, kMemResource> streams;
    std::lock_guard<std::mutex> lock(s_PendingMutex);
    // Swapping the list out keeps the lock short: integration runs without it, and streams queued
    // meanwhile wait for the next call.
    streams.swap(PendingStreams());
    return streams;
}
}

AssetBundleDownloadStream::AssetBundleDownloadStream(const WWWAssetBundleStreamParams& params)
    : m_Operation(VELMO_NEW(AssetBundleLoadFromStreamAsyncOperation, kMemResource)(params.url, kMemResource))
{
    if (params.cached)
        m_Operation->SetCacheEntryName(Cache::GetEntryName(params.url, params.cacheHash).c_str());
    m_Operation->SetExpectedCRC(params.crc);
    m_Operation->SetThreadedConversion(true);
}

AssetBundleDownloadStream::~AssetBundleDownloadStream()
{
    ReleaseAssetBundleLoad(m_Operation);
}

void AssetBundleDownloadStream::MarkFed()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Fed = true;
    }
    m_Changed.notify_all();
}

void AssetBundleDownloadStream::FeedData(const uint8_t* bytes, size_t size, bool final)
{
    m_BytesFed.fetch_add(size);
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Once the stream is complete or has failed, further pieces are counted but not passed to
        // the operation.
        if (m_Fed)
            return;
    }
    const bool accepted = m_Operation->FeedData(bytes, size);
    if (!accepted)
    {
        // Done is set before the fed flag, so a thread woken by MarkFed already sees the failed
        // stream as finished.
        m_Done.store(true);
        MarkFed();
        return;
    }
    if (!final)
        return;
    if (!m_Operation->FinishStream())
    {
        m_Done.store(true);
        MarkFed();
        return;
    }
    // The cache state is stored before queueing, because the main thread may integrate the stream
    // as soon as it is in the list.
    m_Cached.store(m_Operation->IsStorageFolderInCache());
    // Queueing comes before MarkFed. A main-thread waiter woken by the fed flag goes straight to
    // the pending list and must find this stream there.
    QueueForIntegration(this);
    MarkFed();
}

void AssetBundleDownloadStream::Integrate()
{
    // Failed streams are done already and are not integrated.
    if (m_Done.load())
        return;
    m_Operation->IntegrateMainThread();
    m_Operation->SetState(PreloadManagerOperation::kDone);
    m_Done.store(true);
    m_Changed.notify_all();
}

bool AssetBundleDownloadStream::IsDone() const
{
    return m_Done.load();
}

bool AssetBundleDownloadStream::HasFailed() const
{
    return m_Operation->GetResult() != 0;
}

core_string AssetBundleDownloadStream::GetError() const
{
    return m_Operation->GetErrorText();
}

bool AssetBundleDownloadStream::IsCached() const
{
    return m_Cached.load();
}

void AssetBundleDownloadStream::SetPriority(int priority)
{
    m_Operation->SetPriority(priority);
}

uint64_t AssetBundleDownloadStream::GetExpectedSize() const
{
    return m_Operation->GetExpectedSize();
}

void AssetBundleDownloadStream::WaitForCompletion()
{
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait(lock, [this]() { return m_Fed; });
    }
    if (IsMainThread())
    {
        // This integrates all pending streams, not just this one. Any other thread waits below for
        // the main thread's frame step instead, so the main thread must not be blocked on that
        // thread.
        UpdateAssetBundleStreams();
        return;
    }
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait(lock, [this]() { return m_Done.load(); });
}

bool AssetBundleDownloadStream::IsDataComplete() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Fed;
}

InstanceID AssetBundleDownloadStream::GetBundleID() const
{
    return m_Operation->GetResultBundle();
}

RefPtr<WWWAssetBundleStream> CreateAssetBundleDownloadStream(const WWWAssetBundleStreamParams& params)
{
    RefPtr<AssetBundleDownloadStream> stream = MakeRefCounted<AssetBundleDownloadStream>(kMemResource, params);
    // Detach and Adopt pass the one reference on without changing the count.
    return RefPtr<WWWAssetBundleStream>::Adopt(stream.Detach());
}

void InstallAssetBundleStreams()
{
    CreateCachingManager();
    SetWWWAssetBundleStreamFactory(&CreateAssetBundleDownloadStream);
}

void UninstallAssetBundleStreams()
{
    // The factory goes first, so no new download gets a stream from it; streams still pending are
    // then released without being integrated.
    SetWWWAssetBundleStreamFactory(nullptr);
    for (AssetBundleDownloadStream* stream : TakePendingStreams())
        stream->Release();
}

void UpdateAssetBundleStreams()
{
    for (AssetBundleDownloadStream* stream : TakePendingStreams())
    {
        stream->Integrate();
        // This gives back the reference taken when queueing and may destroy the stream, so it
        // comes last.
        stream->Release();
    }
}
