#pragma once
// The download object: the engine's handle of one web request, used by
// scripts, the hardware statistics report and downloaded asset bundles.
// Reference counted; WWW::Create makes one with a count of 1 for the caller.
//
// Threads: the transfer runs on a worker thread of its own; the queries may
// be made from any thread. GetData and GetSize answer only once the body is
// complete (null and 0 before), because the worker grows the buffer while
// bytes arrive; partial data is read between LockPartialData and
// UnlockPartialData. A request whose body is an asset bundle is done only
// when the bundle stream is.
#include <atomic>
#include <cstdint>

#include "Runtime/Allocator/RefCounted.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Utilities/Hash128.h"

class Object;
class WWWAssetBundleStream;

// Request headers as given: names compared byte-wise, each once.
typedef core_map<core_string, core_string, kMemWebRequest> WWWHeaderMap;

class WWW : public RefCounted
{
public:
    // Starts the request. A body of at least one byte makes it a "POST"
    // (bodyLength -1 or 0: "GET"). URLs beginning with exactly "http" get the
    // header "X-Velmo-Version" with the engine version.
    static WWW* Create(const char* url, const void* body, int32_t bodyLength, const WWWHeaderMap& headers,
                       bool cached = false, const Hash128& cacheHash = Hash128(), uint32_t crc = 0);

    // The whole body once IsDownloadComplete; null and 0 before.
    virtual const uint8_t* GetData() = 0;
    virtual int32_t GetSize() = 0;
    // What arrived so far; only between LockPartialData and UnlockPartialData.
    virtual const uint8_t* GetPartialData() = 0;
    virtual int32_t GetPartialSize() = 0;
    virtual void LockPartialData() = 0;
    virtual void UnlockPartialData() = 0;
    // Seconds still needed; 0 once complete.
    virtual double GetETA() = 0;
    virtual void Cancel() = 0;
    // The request and, for a bundle, its decoding are finished.
    virtual bool IsDone();
    virtual float GetProgress() = 0;
    virtual float GetUploadProgress() = 0;
    // Null while there is no error. The text stays valid until the next call
    // on this thread.
    virtual const char* GetError();
    virtual void SetError(const char* error);
    virtual const char* GetUrl() = 0;
    virtual core_string GetResponseHeaders();
    virtual bool IsDownloadComplete() = 0;
    virtual void BlockUntilDone() = 0;
    // 1: access allowed.
    virtual int GetSecurityPolicy() { return 1; }
    // 1 ordinary request, 2 cached request.
    virtual int GetType() = 0;
    WWWAssetBundleStream* GetAssetBundleStream() const { return m_BundleStream.load(std::memory_order_acquire); }
    virtual bool IsCached();
    int GetThreadPriority() const { return m_ThreadPriority.load(); }
    virtual void SetThreadPriority(int priority);
    // The audio clip that streams from this request; not owned.
    Object* GetAudioClip() const { return m_AudioClip; }
    void SetAudioClip(Object* clip) { m_AudioClip = clip; }
    // The transfer itself is finished (or cancelled).
    virtual bool IsRequestDone() = 0;
    // Tests the first data for an archive signature and hands new bytes to
    // the bundle stream; on the thread that delivers data.
    virtual void FeedAssetBundleStream(bool final);
    virtual uint64_t GetExpectedSize() = 0;
    // The bundle's total size from the stream's archive header; 0 without.
    uint64_t GetStreamExpectedSize() const;

    // Runs continuation(owner, userData) once on the main thread, in the
    // first frame that finds the request done; then (or when the owner is
    // destroyed first) releases the request and calls release(userData).
    typedef void (*DoneContinuation)(Object* owner, void* userData);
    typedef void (*DoneRelease)(void* userData);
    static void CallWhenDone(WWW* request, DoneContinuation continuation, Object* owner, void* userData,
                             DoneRelease release);

protected:
    WWW(bool cached, const Hash128& cacheHash, uint32_t crc);
    ~WWW() override;

    Hash128 GetCacheHash() const { return m_CacheHash; }
    uint32_t GetCRC() const { return m_CRC; }

private:
    std::atomic<WWWAssetBundleStream*> m_BundleStream{nullptr}; // one counted reference
    bool m_SignatureTested = false;
    int32_t m_BytesFedToStream = 0;
    Object* m_AudioClip = nullptr;
    core_string m_Error;
    bool m_Cached;
    Hash128 m_CacheHash;
    uint32_t m_CRC;
    std::atomic<int> m_ThreadPriority{2};

protected:
    core_string m_ResponseHeaders;
};

// A request that posts JSON (a body with the header "Content-Type:
// application/json"; the services' configuration requests) is answered with a
// JSON document of a few kilobytes: its answer is bounded by this in place of
// the process-wide bound meant for asset bundles, and one past it fails the
// request with an error (and a log line).
const uint64_t kWWWJsonAnswerMaxBytes = 1024 * 1024;
// Whether a request with this body and these headers posts JSON.
bool IsWWWJsonPost(const void* body, int32_t bodyLength, const WWWHeaderMap& headers);

// The headers WWW::Create sends: the given ones, plus "X-Velmo-Version"
// (replacing a value given under exactly that name) when the URL begins with
// exactly "http".
WWWHeaderMap MakeWWWRequestHeaders(const char* url, const WWWHeaderMap& headers);

// The frame loop's step: runs the continuations of done requests (main thread).
void RunWWWDoneCalls();
// Drops every pending continuation without running it (engine shutdown, tests).
void ClearWWWDoneCalls();
size_t GetWWWDoneCallCount();

// The engine version text requests carry in "X-Velmo-Version".
extern const char* const kVelmoVersionText;
