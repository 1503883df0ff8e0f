#pragma once
// A byte stream with one writer and one reader.
//  - Ring mode (kModeThreaded): the writer and the reader are different
//    threads; each spins a while, then blocks on its semaphore. A region
//    that would run past the buffer end starts at offset 0 instead (the rest
//    of the buffer is skipped); both sides therefore must write and read the
//    same sequence of sizes and alignments.
//  - Growable mode: one thread writes, the buffer grows; read it back later.
//  - Read-only mode: laid over memory the caller keeps (also the state of a
//    new or destroyed stream).
// Values are written in whole 4-byte words; a value aligned above 4 starts at
// a multiple of its alignment. A single region larger than a ring is refused
// with an error (it could never fit); WriteChunked splits large payloads.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "Runtime/Threads/Semaphore.h"

class CommandStreamBuffer
{
public:
    enum Mode : int32_t
    {
        kModeThreaded = 0,
        kModeReadOnly = 1,
        kModeGrowable = 2,
    };

    enum : uint32_t
    {
        kMinimumGrowth = 8192,
        kDefaultSpinCount = 10000,
        kChunkMarker = 1234,
        kMaximumRegionSize = 0x40000000, // 1 GiB: larger single regions are refused
    };

    typedef void (*WaitCallback)(bool waiting); // true before blocking, false after
    typedef bool (*PollCallback)();             // the reader calls it while it spins

    CommandStreamBuffer();
    CommandStreamBuffer(Mode mode, uint32_t size);
    ~CommandStreamBuffer();
    CommandStreamBuffer(const CommandStreamBuffer&) = delete;
    CommandStreamBuffer& operator=(const CommandStreamBuffer&) = delete;

    // Destroys what was there, then: size above 0 allocates the buffer
    // ("Utility" label, alignment 64); all positions 0, write limit = size.
    void Create(Mode mode, uint32_t size);
    // Read-only over memory the caller keeps; everything is readable at once.
    void CreateReadOnly(const void* memory, uint32_t size);
    // Growable: discards the recorded contents, keeps the memory.
    void ResetGrowable();
    // Frees the buffer unless read-only and returns to the defaults.
    void Destroy();

    Mode GetMode() const { return m_Mode; }
    void* GetBuffer() const { return m_Buffer; }
    uint32_t GetBufferSize() const { return m_BufferSize; }
    // Growable: the bytes written; otherwise the buffer size.
    uint32_t GetWrittenSize() const;
    uint32_t GetHalfSize() const { return m_BufferSize / 2; }

    // Writer side. GetWriteSpace makes [position, end) writable (growing,
    // wrapping to 0 or waiting for the reader); false, with an error logged,
    // when it never can: a region larger than a ring, a read-only stream or
    // a failed allocation.
    bool GetWriteSpace(uint32_t& position, uint32_t& end);
    void SubmitWrite(); // publishes everything written so far, wakes the reader
    // Reserves size bytes (rounded up to 4) at the given alignment; null when refused.
    void* GetWriteDataPointer(uint32_t size, uint32_t alignment);
    template<typename T>
    bool WriteValueType(const T& value, uint32_t alignment = alignof(T));
    // Total size, then per chunk: the bytes padded to max(alignment, 4), then
    // the marker 1234; published after the total and after every chunk, so a
    // payload far larger than the ring passes through it. In a ring, chunks
    // above half the ring are cut (the reader cuts them the same way).
    bool WriteChunked(const void* data, uint32_t size, uint32_t alignment, uint32_t chunkSize);

    // Reader side, mirroring the writer. GetReadData waits until
    // [position, end) was submitted; false, with an error logged, when it
    // never can be (a region larger than a ring, past the end of a
    // read-only or growable stream).
    bool GetReadData(uint32_t& position, uint32_t& end);
    void ReleaseRead(); // hands the space read so far back to the writer
    // The reader will not look behind its position again (a command ends),
    // but the space is handed back only once an eighth of the ring has
    // gathered, or before the reader next waits for data: one publication
    // per command costs the reader an atomic exchange each.
    void ReleaseReadLater();
    const void* GetReadDataPointer(uint32_t size, uint32_t alignment);
    // A value-initialised T when the read was refused.
    template<typename T>
    T ReadValueType(uint32_t alignment = alignof(T));
    // Destination may be null to skip the payload. Releases the bytes read,
    // including the values read before it.
    bool ReadChunked(void* destination, uint32_t size, uint32_t alignment, uint32_t chunkSize);

    // A hint that the reader goes on past its position: the lines ahead that
    // are already readable are asked for now. The writer filled them on its
    // own core, and a reader that only asks when it gets there waits for
    // each line in turn.
    void PrefetchRead(uint32_t distance) const
    {
        const uint32_t ahead = m_Reader.position + distance;
        if (ahead + 64 <= m_Reader.limit)
        {
            __builtin_prefetch(m_Buffer + ahead);
            __builtin_prefetch(m_Buffer + ahead + 64);
        }
    }

    void WakeReader();
    void WakeWriter();

    // Offsets of the next inline value; seconds each side spent blocked.
    uint32_t GetWritePosition() const { return m_Writer.position; }
    uint32_t GetReadPosition() const { return m_Reader.position; }
    double GetReaderWaitTime() const { return m_ReaderWaitTime; }
    double GetWriterWaitTime() const { return m_WriterWaitTime; }
    // The reader's side: its total restarts, e.g. at the start of a timed frame.
    void ResetReaderWaitTime() { m_ReaderWaitTime = 0.0; }

    // Set by the owner; null by default.
    WaitCallback readerWaitCallback = nullptr;
    WaitCallback writerWaitCallback = nullptr;
    PollCallback readerPollCallback = nullptr;

private:
    struct alignas(64) SideState
    {
        uint32_t position = 0;
        uint32_t limit = 0;
        uint32_t base = 0; // bytes of all completed laps
        // Reader only: totals last published and marked by ReleaseReadLater.
        uint32_t released = 0;
        uint32_t releasable = 0;
    };

    void ResetPositions();
    void PublishWrite(uint32_t total);
    uint32_t ComputeWriteLimit(uint32_t publishedRead) const;
    uint32_t ComputeReadLimit(uint32_t publishedWrite) const;
    bool GrowForWrite(uint32_t position, uint32_t end);
    bool RingRegionFits(uint32_t size, const char* side) const;
    void BlockWriter(uint32_t lastSeenRead);
    void BlockReader(uint32_t lastSeenWrite);
    void PublishRead(uint32_t total);
    static bool IsRegionSizeValid(uint32_t size, uint32_t alignment, const char* caller);
    // The common case stays inline, as commands read and write a few small
    // fields each: the region at the side's position when it fits below the
    // side's limit, else null. The slow paths wait, wrap, grow or refuse.
    uint8_t* TakeWithinLimit(SideState& side, uint32_t size, uint32_t alignment);
    void* GetWriteDataPointerSlow(uint32_t size, uint32_t alignment);
    const void* GetReadDataPointerSlow(uint32_t size, uint32_t alignment);
    static uint32_t AlignPosition(uint32_t position, uint32_t alignment)
    {
        return alignment > 4 ? (position + alignment - 1) / alignment * alignment : position;
    }
    uint32_t GetChunkSize(uint32_t alignment, uint32_t chunkSize, const char* caller) const;

    Mode m_Mode = kModeReadOnly;
    uint8_t* m_Buffer = nullptr;
    uint32_t m_BufferSize = 0;
    uint32_t m_MinimumGrowth = kMinimumGrowth;
    uint32_t m_SpinCount = kDefaultSpinCount;
    Semaphore m_WriterSemaphore;
    Semaphore m_ReaderSemaphore;
    std::atomic<int32_t> m_WriterWaiting{0};
    std::atomic<int32_t> m_ReaderWaiting{0};
    double m_ReaderWaitTime = 0.0;
    double m_WriterWaitTime = 0.0;

    // Each side's published total and private state on its own cache line.
    alignas(64) std::atomic<uint32_t> m_PublishedRead{0};
    alignas(64) std::atomic<uint32_t> m_PublishedWrite{0};
    SideState m_Reader;
    SideState m_Writer;
};

inline uint8_t* CommandStreamBuffer::TakeWithinLimit(SideState& side, uint32_t size, uint32_t alignment)
{
    const uint32_t position = AlignPosition(side.position, alignment);
    const uint32_t end = position + ((size + 3) & ~3u);
    if (size > kMaximumRegionSize || alignment > kMaximumRegionSize || end > side.limit || m_Buffer == nullptr)
        return nullptr;
    side.position = end;
    return m_Buffer + position;
}

inline void* CommandStreamBuffer::GetWriteDataPointer(uint32_t size, uint32_t alignment)
{
    if (uint8_t* region = TakeWithinLimit(m_Writer, size, alignment))
        return region;
    return GetWriteDataPointerSlow(size, alignment);
}

inline const void* CommandStreamBuffer::GetReadDataPointer(uint32_t size, uint32_t alignment)
{
    if (const uint8_t* region = TakeWithinLimit(m_Reader, size, alignment))
        return region;
    return GetReadDataPointerSlow(size, alignment);
}

inline void CommandStreamBuffer::ReleaseReadLater()
{
    const uint32_t total = m_Reader.base + m_Reader.position;
    m_Reader.releasable = total;
    if (total - m_Reader.released >= m_BufferSize / 8)
        PublishRead(total);
}

template<typename T>
bool CommandStreamBuffer::WriteValueType(const T& value, uint32_t alignment)
{
    void* destination = GetWriteDataPointer(sizeof(T), alignment);
    if (destination == nullptr)
        return false;
    if (sizeof(T) % 4 != 0)
        std::memset(destination, 0, (sizeof(T) + 3) & ~size_t(3));
    std::memcpy(destination, &value, sizeof(T));
    return true;
}

template<typename T>
T CommandStreamBuffer::ReadValueType(uint32_t alignment)
{
    T value{};
    const void* source = GetReadDataPointer(sizeof(T), alignment);
    if (source != nullptr)
        std::memcpy(&value, source, sizeof(T));
    return value;
}
