#pragma once
// The byte stream the physics kit reads cooked meshes from and writes them
// into. A stream made with a null buffer owns its bytes (label 54, aligned to
// 16) and grows as it is written; one made over caller bytes wraps them, is
// only read, and its length is their size. Reads never pass the written
// length, so an owned stream never hands out bytes nobody wrote.
#include <cstdint>

#include "Platform/PhysicsKit/PhysicsKitCooking.h"

class MemoryStream : public kit::OutputStream, public kit::InputStream
{
public:
    MemoryStream(void* buffer, uint32_t size);
    ~MemoryStream() override;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    uint32_t write(const void* source, uint32_t count) override;
    uint32_t read(void* destination, uint32_t count) override;

    bool OwnsBuffer() const { return m_OwnsBuffer; }
    uint32_t GetReadPosition() const { return m_ReadPosition; }
    uint32_t GetLength() const { return m_Length; }
    uint32_t GetCapacity() const { return m_Capacity; }
    const uint8_t* GetBuffer() const { return m_Buffer; }

private:
    bool m_OwnsBuffer;
    uint32_t m_ReadPosition = 0;
    uint32_t m_Length = 0;
    uint32_t m_Capacity;
    uint8_t* m_Buffer;
};
