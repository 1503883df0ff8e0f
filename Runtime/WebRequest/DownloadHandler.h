#pragma once
// Where a web request's response body goes. Reference counted (RefCounted).
// The transport's worker thread writes (ReceiveData, Reserve,
// CompleteContent); other threads read.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/RefCounted.h"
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
    DownloadHandlerBuffer() = default;
    ~DownloadHandlerBuffer() override;

    uint32_t ReceiveData(const void* bytes, uint32_t length) override;
    // Grows the capacity to expectedLength; never shrinks.
    void Reserve(uint64_t expectedLength) override;
    void CompleteContent() override { SetComplete(); }
    const uint8_t* GetData() const override { return m_Data; }
    uint64_t GetExpectedLength() const override;
    uint64_t GetDataLength() const override;
    // 1 when complete, else length / capacity, or 0.5 while nothing is reserved.
    float GetProgress() const override;

    void LockData() const { m_Lock.Lock(); }
    void UnlockData() const { m_Lock.Unlock(); }
    // The length while the caller holds LockData.
    uint64_t GetLockedDataLength() const { return m_Length; }

protected:
    mutable NonRecursiveMutex m_Lock;

private:
    // Capacity grows to the larger of the need and twice the old capacity.
    void GrowTo(uint64_t capacity);

    uint8_t* m_Data = nullptr;
    uint64_t m_Length = 0;
    uint64_t m_Capacity = 0;
    uint64_t m_TotalReceived = 0;
};
