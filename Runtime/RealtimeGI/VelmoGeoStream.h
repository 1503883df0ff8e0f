#pragma once
// The kit's byte stream over an engine file: small reads are served from a
// 4096-byte window, writes are gathered in it.
#include <cstdint>

#include "Platform/RealtimeGIKit/RealtimeGIKit.h"

class FileAccessor;

class VelmoGeoStream : public Geo::IGeoStream
{
public:
    enum { kWindowSize = 4096 };
    explicit VelmoGeoStream(FileAccessor* file) : m_File(file) {}
    // Writes out gathered bytes.
    ~VelmoGeoStream() override;

    size_t Write(const void* source, size_t elementSize, size_t count) override;
    size_t Read(void* destination, size_t elementSize, size_t count) override;
    int64_t Tell() override { return int64_t(m_Position); }
    bool Seek(int64_t position) override
    {
        m_Position = uint64_t(position);
        return true;
    }
    bool IsEof() override { return m_Eof; }
    bool IsOk() override { return m_Ok; }
    // Writes the gathered window out; false (and not ok) when that failed.
    bool FlushWrites();

private:
    FileAccessor* m_File;
    bool m_Ok = true;
    bool m_Eof = false;
    uint64_t m_Position = 0;
    uint64_t m_WindowStart = 0;
    uint64_t m_WindowFill = 0;
    bool m_WindowDirty = false;
    uint8_t m_Window[kWindowSize];
};
