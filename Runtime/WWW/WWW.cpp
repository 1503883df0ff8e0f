/*
 * Turns arriving response bytes into bundle stream input and runs callbacks for finished requests.
 * The first FeedAssetBundleStream call decides whether the body goes to a stream. Once one is
 * published in m_BundleStream, questions about completion, errors and caching go to it as well.
 * Separately, CallWhenDone queues registrations in one process-wide list that RunWWWDoneCalls
 * works through and ClearWWWDoneCalls empties. No lock guards that list, so its users must share
 * one thread.
 */
#include "Runtime/WWW/WWW.h"

#include <cstring>

#include "Runtime/Archive/ArchiveStorageFormat.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/MemoryFileSystem.h"
#include "Runtime/WWW/WWWAssetBundleStream.h"

const char* const kVelmoVersionText = "5.3.4v1";

namespace
{
std::atomic<WWWAssetBundleStreamFactory> s_StreamFactory{nullptr};

// One CallWhenDone registration.
struct WWWDoneCall
{
    WWW* request; // one counted reference
    WWW::DoneContinuation continuation;
    // 0 means no owner. An ID is kept instead of a pointer so that a destroyed owner shows up as a
    // failed lookup, not a dangling pointer.
    InstanceID owner;
    void* userData;
    WWW::DoneRelease release;
};

dynamic_array<WWWDoneCall, kMemWebRequest>& DoneCalls()
{
    static dynamic_array<WWWDoneCall, kMemWebRequest> calls;
    return calls;
}

void EndDoneCall(const WWWDoneCall& call)
{
    if (call.request != nullptr)
        call.request->Release();
    if (call.release != nullptr)
        call.release(call.userData);
}

// Whether the bytes begin with one of the archive signatures, read the way
// the archive reader reads them.
bool StartsWithArchiveSignature(const uint8_t* data, int32_t size)
{
    // Must precede the cast to uint64_t below, which would turn a negative size into a huge one.
    if (data == nullptr || size <= 0)
        return false;
    FileSystemEntry entry =
        CreateMemoryFileEntry(kMemTempAlloc, kReadPermission, const_cast<uint8_t*>(data), uint64_t(size), false);
    FileAccessor file;
    bool matched = false;
    if (file.Open(entry, kReadPermission))
        matched = IsArchiveSignature(file);
    file.Close();
    return matched;
}
}

void SetWWWAssetBundleStreamFactory(WWWAssetBundleStreamFactory factory)
{
    s_StreamFactory.store(factory);
}

WWW::WWW(bool cached, const Hash128& cacheHash, uint32_t crc) : m_Cached(cached), m_CacheHash(cacheHash), m_CRC(crc)
{
}

WWW::~WWW()
{
    // Gives back the reference that FeedAssetBundleStream detached into the atomic pointer.
    if (WWWAssetBundleStream* stream = m_BundleStream.exchange(nullptr))
        stream->Release();
}

bool WWW::IsDone()
{
    // A transfer that ended without its whole body (cancelled) never hands
    // the stream its last piece: the request is done without it.
    if (WWWAssetBundleStream* stream = GetAssetBundleStream())
        return stream->IsDone() || (IsRequestDone() && !IsDownloadComplete());
    return IsRequestDone();
}

const char* WWW::GetError()
{
    // An error already stored wins over the stream's. A stream failure is copied once, with the
    // URL, and later calls return that text; after SetError(nullptr) it is built again.
    if (m_Error.empty())
    {
        WWWAssetBundleStream* stream = GetAssetBundleStream();
        if (stream != nullptr && stream->HasFailed())
        {
            m_Error = stream->GetError();
            m_Error += " URL: ";
            m_Error += GetUrl();
        }
    }
    return m_Error.empty() ? nullptr : m_Error.c_str();
}

void WWW::SetError(const char* error)
{
    m_Error = error != nullptr ? error : "";
}

core_string WWW::GetResponseHeaders()
{
    return m_ResponseHeaders;
}

bool WWW::IsCached()
{
    if (WWWAssetBundleStream* stream = GetAssetBundleStream())
        return stream->IsCached();
    return m_Cached;
}

void WWW::SetThreadPriority(int priority)
{
    // Stored even when there is no stream yet, because FeedAssetBundleStream reads it when it
    // creates one.
    m_ThreadPriority.store(priority);
    if (WWWAssetBundleStream* stream = GetAssetBundleStream())
        stream->SetPriority(priority);
}

uint64_t WWW::GetStreamExpectedSize() const
{
    WWWAssetBundleStream* stream = GetAssetBundleStream();
    return stream != nullptr ? stream->GetExpectedSize() : 0;
}

void WWW::FeedAssetBundleStream(bool final)
{
    if (!m_SignatureTested)
    {
        LockPartialData();
        const bool matched = StartsWithArchiveSignature(GetPartialData(), GetPartialSize());
        UnlockPartialData();
        const WWWAssetBundleStreamFactory factory = s_StreamFactory.load();
        if (matched && factory != nullptr)
        {
            RefPtr<WWWAssetBundleStream> stream = factory(WWWAssetBundleStreamParams{GetUrl(), m_CacheHash, m_CRC, m_Cached});
            if (stream)
            {
                stream->SetPriority(m_ThreadPriority.load());
                // The release store pairs with the acquire load in GetAssetBundleStream, so a
                // thread that sees the pointer also sees the stream set up. Detach passes the
                // reference on to the member.
                m_BundleStream.store(stream.Detach(), std::memory_order_release);
            }
        }
        // Once only: later bytes are never tested again.
        m_SignatureTested = true;
    }
    if (WWWAssetBundleStream* stream = GetAssetBundleStream())
    {
        LockPartialData();
        const int32_t size = GetPartialSize();
        const uint8_t* data = GetPartialData();
        // Partial data is cumulative, so only the tail is new: after 100 bytes were fed, a size of
        // 250 passes 150 bytes from offset 100. The lock stays held during the call because the
        // buffer may move when it grows. A final call with nothing new still passes size 0, which
        // tells the stream that the data has ended.
        stream->FeedData(data + m_BytesFedToStream, size_t(size - m_BytesFedToStream), final);
        m_BytesFedToStream = size;
        UnlockPartialData();
    }
}

void WWW::CallWhenDone(WWW* request, DoneContinuation continuation, Object* owner, void* userData, DoneRelease release)
{
    // A null request is accepted and counts as finished at the next RunWWWDoneCalls.
    if (request != nullptr)
        request->Retain();
    DoneCalls().push_back(WWWDoneCall{request, continuation, owner != nullptr ? owner->GetInstanceID() : InstanceID(0),
                                      userData, release});
}

void RunWWWDoneCalls()
{
    dynamic_array<WWWDoneCall, kMemWebRequest>& calls = DoneCalls();
    // Continuations may register new calls; those wait for the next frame.
    const size_t count = calls.size();
    // Pending entries slide to the front in their old order. With A pending, B done and C pending,
    // the list becomes A, C, C with kept 2, and the erase drops the last C. This finishes before
    // any continuation runs, so a registration made by one cannot disturb the loop.
    size_t kept = 0;
    dynamic_array<WWWDoneCall, kMemWebRequest> finished;
    for (size_t i = 0; i < count; ++i)
    {
        const WWWDoneCall call = calls[i];
        Object* owner = call.owner != 0 ? FindObjectInMap(call.owner) : nullptr;
        const bool ownerGone = call.owner != 0 && owner == nullptr;
        if (!ownerGone && call.request != nullptr && !call.request->IsDone())
        {
            calls[kept++] = call;
            continue;
        }
        finished.push_back(call);
    }
    calls.erase(calls.begin() + kept, calls.begin() + count);
    for (const WWWDoneCall& call : finished)
    {
        // Looked up again because an earlier continuation in this pass may have destroyed the
        // owner. EndDoneCall still runs then, so the request and userData are released either way.
        const bool ownerGone = call.owner != 0 && FindObjectInMap(call.owner) == nullptr;
        if (!ownerGone && call.continuation != nullptr)
            call.continuation(call.owner != 0 ? FindObjectInMap(call.owner) : nullptr, call.userData);
        EndDoneCall(call);
    }
}

void ClearWWWDoneCalls()
{
    dynamic_array<WWWDoneCall, kMemWebRequest> calls;
    // Emptied before any release callback runs, so one that registers a new call does not change
    // the array being walked.
    calls.swap(DoneCalls());
    for (const WWWDoneCall& call : calls)
        EndDoneCall(call);
}

size_t GetWWWDoneCallCount()
{
    return DoneCalls().size();
}
