#pragma once
// Where a web request's response body goes. Reference counted (RefCounted).
// The transport's worker thread writes (ReceiveData, Reserve,
// CompleteContent); other threads read.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/RefCounted.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/Mutex.h"

class DownloadHandler : public RefCounted
{
public:
    // Appends; answers the bytes taken.
    virtual uint32_t ReceiveData(const void* bytes, uint32_t length) = 0;
    // The body is expected to be this long.
    virtual void Reserve(uint64_t expectedLength) = 0;
    // The whole body has arrived.
    virtual void CompleteContent() = 0;
    virtual const uint8_t* GetData() const = 0;
    virtual uint64_t GetExpectedLength() const = 0;
    virtual uint64_t GetDataLength() const = 0;
    virtual float GetProgress() const = 0;

    bool IsComplete() const { return m_Complete.load(std::memory_order_acquire); }

protected:
    // Published with release: everything written before is visible to a
    // reader that sees the flag.
    void SetComplete() { m_Complete.store(true, std::memory_order_release); }

private:
    std::atomic<bool> m_Complete{false};
};

// The body in one growable buffer under kMemWebRequest. Growing moves the
// bytes, so a reader of partial data holds the lock (LockData) while it
// looks; once IsComplete the buffer never changes again.
class DownloadHandlerBuffer : public DownloadHandler
{
public:
    uint32_t ReceiveData(const void* bytes, uint32_t length) override;
    // Grows the capacity to expectedLength; never shrinks.
    void Reserve(uint64_t expectedLength) override;
    void CompleteContent() override { SetComplete(); }
    const uint8_t* GetData() const override { return m_Data.data(); }
    uint64_t GetExpectedLength() const override;
    uint64_t GetDataLength() const override;
    // 1 when complete, else length / capacity, or 0.5 while nothing is reserved.
    float GetProgress() const override;

    void LockData() const { m_Lock.Lock(); }
    void UnlockData() const { m_Lock.Unlock(); }
    // The length while the caller holds LockData.
    uint64_t GetLockedDataLength() const { return m_Data.size(); }

protected:
    mutable NonRecursiveMutex m_Lock;

private:
    dynamic_array<uint8_t, kMemWebRequest> m_Data;
    uint64_t m_TotalReceived = 0;
};
