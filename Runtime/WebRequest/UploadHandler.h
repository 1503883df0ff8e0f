#pragma once
// The body of a web request. Reference counted (RefCounted): the request
// owns one reference; the transport only reads through it while it begins.
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/RefCounted.h"

class UploadHandler : public RefCounted
{
public:
    // Read answers this when there is no body at all.
    static constexpr uint32_t kNoBody = 0xFFFFFFFFu;

    virtual void Rewind() = 0;
    // Copies min(elementSize × count, remaining) bytes and advances; 0 at the
    // end; kNoBody when the handler holds no body.
    virtual uint32_t Read(void* destination, size_t elementSize, size_t count) = 0;
    virtual uint64_t GetRemaining() const = 0;
    virtual const uint8_t* GetData() const = 0;
    virtual uint64_t GetPosition() const = 0;
    // position / length; 1 for an empty body.
    virtual float GetProgress() const = 0;
    // The transfer has sent this many body bytes so far (any thread).
    virtual void OnBytesSent(uint64_t /*totalBytesSent*/) {}
};

// A private copy of the body bytes, under kMemWebRequest.
class UploadHandlerRaw : public UploadHandler
{
public:
    UploadHandlerRaw(const void* data, uint64_t length);
    ~UploadHandlerRaw() override;

    void Rewind() override { m_Position = 0; }
    uint32_t Read(void* destination, size_t elementSize, size_t count) override;
    uint64_t GetRemaining() const override { return m_Position >= m_Length ? 0 : m_Length - m_Position; }
    const uint8_t* GetData() const override { return m_Data; }
    uint64_t GetPosition() const override { return m_Position; }
    float GetProgress() const override;
    uint64_t GetLength() const { return m_Length; }

private:
    uint8_t* m_Data = nullptr;
    uint64_t m_Length = 0;
    uint64_t m_Position = 0;
};
