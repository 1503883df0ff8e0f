#pragma once
// What a download object needs of the stream that decodes a downloaded asset
// bundle while it arrives. The bundle code installs the factory; without one
// a bundle body stays plain data. FeedData runs on the request's worker
// thread; the queries come from any thread, so implementations lock.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/RefCounted.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Utilities/Hash128.h"

class WWWAssetBundleStream : public RefCounted
{
public:
    // The next received bytes; final with the last (possibly empty) piece.
    virtual void FeedData(const uint8_t* bytes, size_t size, bool final) = 0;
    // Failed, or all data arrived and decoding finished.
    virtual bool IsDone() const = 0;
    virtual bool HasFailed() const = 0;
    virtual core_string GetError() const = 0;
    virtual bool IsCached() const = 0;
    virtual void SetPriority(int priority) = 0;
    // The bundle's total size once its archive header is read, else 0.
    virtual uint64_t GetExpectedSize() const = 0;
    // Returns once the stream is done.
    virtual void WaitForCompletion() = 0;
};

struct WWWAssetBundleStreamParams
{
    const char* url;
    Hash128 cacheHash;
    uint32_t crc;
    bool cached;
};

// A new stream with one reference for the caller, or null.
typedef RefPtr<WWWAssetBundleStream> (*WWWAssetBundleStreamFactory)(const WWWAssetBundleStreamParams& params);
// Install at start-up (null removes it); read by the request threads.
void SetWWWAssetBundleStreamFactory(WWWAssetBundleStreamFactory factory);
