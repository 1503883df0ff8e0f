#include "Runtime/Threads/CommandStreamBuffer.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Base/Assert.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/AtomicPair.h"
#include "Runtime/Threads/Clock.h"
#include "Runtime/Threads/MemoryBarrier.h"

namespace
{
uint32_t RoundUp(uint32_t value, uint32_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

double SecondsSince(uint64_t startTicks)
{
    uint64_t nanoseconds = TicksToNanoseconds(GetCurrentTicks() - startTicks);
    return (double)(float)((double)nanoseconds * 1e-9);
}
}

CommandStreamBuffer::CommandStreamBuffer() = default;

CommandStreamBuffer::CommandStreamBuffer(Mode mode, uint32_t size)
{
    Create(mode, size);
}

CommandStreamBuffer::~CommandStreamBuffer()
{
    Destroy();
}

void CommandStreamBuffer::ResetPositions()
{
    m_Reader = SideState();
    m_Writer = SideState();
    m_Writer.limit = m_BufferSize;
    m_PublishedRead.store(0);
    m_PublishedWrite.store(0);
}

void CommandStreamBuffer::Create(Mode mode, uint32_t size)
{
    Destroy();
    m_Mode = mode;
    if (size > 0)
    {
        m_Buffer = static_cast<uint8_t*>(MallocWithLabel(size, 64, kMemUtility, kAllocateDefault, "", __LINE__));
        m_BufferSize = m_Buffer != nullptr ? size : 0;
    }
    ResetPositions();
    if (mode == kModeThreaded)
    {
        // Touch every page now: a first lap that faults its pages in one by
        // one costs the writer far more than its commands do.
        if (m_Buffer != nullptr)
            std::memset(m_Buffer, 0, m_BufferSize);
        m_WriterSemaphore.Reset();
        m_ReaderSemaphore.Reset();
        m_WriterWaiting.store(0);
        m_ReaderWaiting.store(0);
    }
}

void CommandStreamBuffer::CreateReadOnly(const void* memory, uint32_t size)
{
    Destroy();
    m_Mode = kModeReadOnly;
    m_Buffer = static_cast<uint8_t*>(const_cast<void*>(memory));
    m_BufferSize = memory != nullptr ? size : 0;
    ResetPositions();
    m_Writer.limit = 0;
    m_Reader.limit = m_BufferSize;
    m_PublishedWrite.store(m_BufferSize);
}

void CommandStreamBuffer::ResetGrowable()
{
    ResetPositions();
}

void CommandStreamBuffer::Destroy()
{
    if (m_Mode != kModeReadOnly && m_Buffer != nullptr)
        FreeWithLabel(m_Buffer, kMemUtility);
    m_Mode = kModeReadOnly;
    m_Buffer = nullptr;
    m_BufferSize = 0;
    m_MinimumGrowth = kMinimumGrowth;
    m_SpinCount = kDefaultSpinCount;
    m_WriterWaiting.store(0);
    m_ReaderWaiting.store(0);
    m_ReaderWaitTime = 0.0;
    m_WriterWaitTime = 0.0;
    ResetPositions();
    readerWaitCallback = nullptr;
    writerWaitCallback = nullptr;
    readerPollCallback = nullptr;
}

uint32_t CommandStreamBuffer::GetWrittenSize() const
{
    return m_Mode == kModeGrowable ? m_Writer.position : m_BufferSize;
}

// Totals wrap around 32 bits, so they are compared by signed difference.
uint32_t CommandStreamBuffer::ComputeWriteLimit(uint32_t publishedRead) const
{
    int64_t limit = (int64_t)m_BufferSize + (int32_t)(publishedRead - m_Writer.base);
    if (limit < 0)
        limit = 0;
    return limit < (int64_t)m_BufferSize ? (uint32_t)limit : m_BufferSize;
}

uint32_t CommandStreamBuffer::ComputeReadLimit(uint32_t publishedWrite) const
{
    int64_t limit = (int32_t)(publishedWrite - m_Reader.base);
    if (limit < 0)
        limit = 0;
    return limit < (int64_t)m_BufferSize ? (uint32_t)limit : m_BufferSize;
}

bool CommandStreamBuffer::RingRegionFits(uint32_t size, const char* side) const
{
    VELMO_CHECK_OR_RETURN(size <= m_BufferSize, false,
                          "CommandStreamBuffer::%s: a region of %u bytes can never fit a ring of %u bytes; refused", side,
                          size, m_BufferSize);
    return true;
}

bool CommandStreamBuffer::GrowForWrite(uint32_t position, uint32_t end)
{
    uint32_t length = end - position;
    uint64_t newSize = (uint64_t)m_BufferSize + (length > m_MinimumGrowth ? length : m_MinimumGrowth);
    // An aligned start past the old end needs the difference too.
    if (newSize < end)
        newSize = end;
    if (newSize > 0xFFFFFFFFull)
    {
        ErrorString("CommandStreamBuffer::GetWriteSpace: a growable stream cannot pass 4 GiB");
        return false;
    }
    void* grown = ReallocWithLabel(m_Buffer, (size_t)newSize, 16, kMemUtility, kAllocateDefault, "", __LINE__);
    if (grown == nullptr)
        return false;
    m_Buffer = static_cast<uint8_t*>(grown);
    m_BufferSize = (uint32_t)newSize;
    m_Writer.limit = m_BufferSize;
    return true;
}

bool CommandStreamBuffer::GetWriteSpace(uint32_t& position, uint32_t& end)
{
    if (m_Mode == kModeGrowable)
        return GrowForWrite(position, end);
    if (m_Mode != kModeThreaded)
    {
        ErrorString("CommandStreamBuffer::GetWriteSpace: the stream is read-only");
        return false;
    }
    if (!RingRegionFits(end - position, "GetWriteSpace"))
        return false;
    const uint32_t writtenTotal = m_Writer.base + m_Writer.position;
    if (end > m_BufferSize)
    {
        end -= position;
        position = 0;
        m_Writer.position = 0;
        m_Writer.base += m_BufferSize;
    }

    uint32_t publishedRead = m_PublishedRead.load();
    m_Writer.limit = ComputeWriteLimit(publishedRead);
    // The reader frees space only behind what it can see: a writer that has
    // to wait publishes everything written so far, or both sides would wait
    // for each other when a full ring holds no published bytes.
    if (end > m_Writer.limit && m_PublishedWrite.load() != writtenTotal)
        PublishWrite(writtenTotal);
    for (uint32_t spin = 0; end > m_Writer.limit && spin < m_SpinCount; ++spin)
    {
        SpinWaitHint();
        publishedRead = m_PublishedRead.load();
        m_Writer.limit = ComputeWriteLimit(publishedRead);
    }
    while (end > m_Writer.limit)
    {
        BlockWriter(publishedRead);
        publishedRead = m_PublishedRead.load();
        m_Writer.limit = ComputeWriteLimit(publishedRead);
    }
    return true;
}

// A side that sees the other move between its last look and raising its
// flag wakes itself, so no signal is lost: the semaphore keeps the count.
void CommandStreamBuffer::BlockWriter(uint32_t lastSeenRead)
{
    m_WriterWaiting.fetch_add(1);
    FullMemoryBarrier();
    if (m_PublishedRead.load() != lastSeenRead)
        WakeWriter();
    WakeReader();
    if (writerWaitCallback != nullptr)
        writerWaitCallback(true);
    uint64_t start = GetCurrentTicks();
    m_WriterSemaphore.WaitForSignal();
    m_WriterWaitTime += SecondsSince(start);
    if (writerWaitCallback != nullptr)
        writerWaitCallback(false);
}

void CommandStreamBuffer::BlockReader(uint32_t lastSeenWrite)
{
    m_ReaderWaiting.fetch_add(1);
    FullMemoryBarrier();
    if (m_PublishedWrite.load() != lastSeenWrite)
        WakeReader();
    WakeWriter();
    if (readerWaitCallback != nullptr)
        readerWaitCallback(true);
    uint64_t start = GetCurrentTicks();
    m_ReaderSemaphore.WaitForSignal();
    m_ReaderWaitTime += SecondsSince(start);
    if (readerWaitCallback != nullptr)
        readerWaitCallback(false);
}

void CommandStreamBuffer::WakeReader()
{
    int32_t waiting = 1;
    if (m_ReaderWaiting.compare_exchange_strong(waiting, 0))
        m_ReaderSemaphore.Signal();
}

void CommandStreamBuffer::WakeWriter()
{
    int32_t waiting = 1;
    if (m_WriterWaiting.compare_exchange_strong(waiting, 0))
        m_WriterSemaphore.Signal();
}

void CommandStreamBuffer::SubmitWrite()
{
    PublishWrite(m_Writer.base + m_Writer.position);
}

// Called after every command: one sequentially consistent store, then a
// plain look at the other side's flag. The store orders the bytes written
// before it and the look after it, and the blocking side raises its flag
// before its last look at the total, so one of the two always sees the other.
void CommandStreamBuffer::PublishWrite(uint32_t total)
{
    m_PublishedWrite.store(total);
    if (m_ReaderWaiting.load() != 0)
        WakeReader();
}

void CommandStreamBuffer::ReleaseRead()
{
    PublishRead(m_Reader.base + m_Reader.position);
}

void CommandStreamBuffer::PublishRead(uint32_t total)
{
    m_Reader.released = total;
    m_Reader.releasable = total;
    m_PublishedRead.store(total);
    if (m_WriterWaiting.load() != 0)
        WakeWriter();
}

bool CommandStreamBuffer::GetReadData(uint32_t& position, uint32_t& end)
{
    if (m_Mode != kModeThreaded)
    {
        // No other thread can add data: what is missing now never comes.
        m_Reader.limit = ComputeReadLimit(m_PublishedWrite.load());
        if (end <= m_Reader.limit)
            return true;
        ErrorStringFormat("CommandStreamBuffer::GetReadData: read of bytes %u-%u past the end of the %u bytes written",
                          position, end, m_Reader.limit);
        return false;
    }
    if (!RingRegionFits(end - position, "GetReadData"))
        return false;
    if (end > m_BufferSize)
    {
        end -= position;
        position = 0;
        m_Reader.position = 0;
        m_Reader.base += m_BufferSize;
    }

    uint32_t spin = 0;
    for (;;)
    {
        uint32_t publishedWrite = m_PublishedWrite.load();
        m_Reader.limit = ComputeReadLimit(publishedWrite);
        if (end <= m_Reader.limit)
            return true;
        // What was marked is handed back before waiting: the writer may be
        // waiting for exactly that space.
        if ((int32_t)(m_Reader.releasable - m_Reader.released) > 0)
            PublishRead(m_Reader.releasable);
        if (spin < m_SpinCount)
        {
            if (readerPollCallback != nullptr && readerPollCallback())
            {
                spin = 0;
                continue;
            }
            SpinWaitHint();
            ++spin;
            continue;
        }
        BlockReader(publishedWrite);
    }
}

// Regions are kept far below 4 GiB so that no offset arithmetic wraps.
bool CommandStreamBuffer::IsRegionSizeValid(uint32_t size, uint32_t alignment, const char* caller)
{
    VELMO_CHECK_OR_RETURN(size <= kMaximumRegionSize && alignment <= kMaximumRegionSize, false,
                          "CommandStreamBuffer::%s: region of %u bytes (alignment %u) refused", caller, size, alignment);
    return true;
}

void* CommandStreamBuffer::GetWriteDataPointerSlow(uint32_t size, uint32_t alignment)
{
    if (!IsRegionSizeValid(size, alignment, "GetWriteDataPointer"))
        return nullptr;
    uint32_t position = m_Writer.position;
    if (alignment > 4)
        position = RoundUp(position, alignment);
    uint32_t end = position + RoundUp(size, 4);
    if (end > m_Writer.limit && !GetWriteSpace(position, end))
        return nullptr;
    m_Writer.position = end;
    return m_Buffer + position;
}

const void* CommandStreamBuffer::GetReadDataPointerSlow(uint32_t size, uint32_t alignment)
{
    if (!IsRegionSizeValid(size, alignment, "GetReadDataPointer"))
        return nullptr;
    uint32_t position = m_Reader.position;
    if (alignment > 4)
        position = RoundUp(position, alignment);
    uint32_t end = position + RoundUp(size, 4);
    if (end > m_Reader.limit && !GetReadData(position, end))
        return nullptr;
    m_Reader.position = end;
    return m_Buffer + position;
}

// A chunk must fit the ring next to the bytes the reader still holds, or
// both sides wait for each other forever. Chunks above half the ring (less
// one alignment unit) are cut to that size; the writer and the reader compute
// it from the same arguments and buffer size, so they stay in step.
uint32_t CommandStreamBuffer::GetChunkSize(uint32_t alignment, uint32_t chunkSize, const char* caller) const
{
    uint32_t unit = alignment > 4 ? alignment : 4;
    if (chunkSize > kMaximumRegionSize)
        chunkSize = kMaximumRegionSize;
    if (m_Mode == kModeThreaded)
    {
        uint32_t halfRing = m_BufferSize / 2 / unit * unit;
        uint32_t largest = halfRing > unit ? halfRing - unit : 0;
        if (chunkSize > largest)
            chunkSize = largest;
    }
    if (chunkSize == 0)
    {
        ErrorStringFormat("CommandStreamBuffer::%s: no chunk of alignment %u fits (buffer %u bytes); nothing transferred",
                          caller, alignment, m_BufferSize);
    }
    return chunkSize;
}

bool CommandStreamBuffer::WriteChunked(const void* data, uint32_t size, uint32_t alignment, uint32_t chunkSize)
{
    if (data == nullptr && size > 0)
    {
        ErrorString("CommandStreamBuffer::WriteChunked: no data; nothing written");
        return false;
    }
    if (!IsRegionSizeValid(0, alignment, "WriteChunked"))
        return false;
    chunkSize = GetChunkSize(alignment, chunkSize, "WriteChunked");
    if (chunkSize == 0)
        return false;
    uint32_t unit = alignment > 4 ? alignment : 4;
    if (!WriteValueType<uint32_t>(size))
        return false;
    // Published at once, so the reader can hand back what precedes the
    // first chunk while the writer waits for room for it.
    SubmitWrite();
    const uint8_t* source = static_cast<const uint8_t*>(data);
    for (uint64_t offset = 0; offset < size; offset += chunkSize)
    {
        uint32_t piece = size - offset < chunkSize ? (uint32_t)(size - offset) : chunkSize;
        uint32_t padded = RoundUp(piece, unit);
        uint32_t position = m_Writer.position;
        if (alignment >= 5)
            position = RoundUp(position, alignment);
        uint32_t end = position + padded;
        if (end > m_Writer.limit && !GetWriteSpace(position, end))
            return false;
        m_Writer.position = end;
        std::memcpy(m_Buffer + position, source + offset, piece);
        if (padded > piece)
            std::memset(m_Buffer + position + piece, 0, padded - piece);
        if (!WriteValueType<uint32_t>(kChunkMarker))
            return false;
        SubmitWrite();
    }
    SubmitWrite();
    return true;
}

bool CommandStreamBuffer::ReadChunked(void* destination, uint32_t size, uint32_t alignment, uint32_t chunkSize)
{
    if (!IsRegionSizeValid(0, alignment, "ReadChunked"))
        return false;
    chunkSize = GetChunkSize(alignment, chunkSize, "ReadChunked");
    if (chunkSize == 0)
        return false;
    uint32_t unit = alignment > 4 ? alignment : 4;
    if (GetReadDataPointer(sizeof(uint32_t), 4) == nullptr)
        return false;
    ReleaseRead();
    uint8_t* target = static_cast<uint8_t*>(destination);
    for (uint64_t offset = 0; offset < size; offset += chunkSize)
    {
        uint32_t piece = size - offset < chunkSize ? (uint32_t)(size - offset) : chunkSize;
        uint32_t padded = RoundUp(piece, unit);
        uint32_t position = m_Reader.position;
        if (alignment >= 5)
            position = RoundUp(position, alignment);
        uint32_t end = position + padded;
        if (end > m_Reader.limit && !GetReadData(position, end))
            return false;
        m_Reader.position = end;
        if (target != nullptr)
            std::memcpy(target + offset, m_Buffer + position, piece);
        if (GetReadDataPointer(sizeof(uint32_t), 4) == nullptr)
            return false;
        ReleaseRead();
    }
    return true;
}
