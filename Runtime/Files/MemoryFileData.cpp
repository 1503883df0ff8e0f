/*
 * Keeps file contents in memory in three kinds of byte store: a sparse table of blocks, one
 * contiguous buffer, and a sliding window of blocks between a writer and a reader. MemoryFile adds
 * a position and a permission on top of one reference-counted store, and its reads and writes go
 * through ReadAt and WriteAt into that store. Each store guards its sizes and block lists with its
 * own mutex, while MemoryFile's position has no guard. For the first two stores, Lock returns with
 * the mutex held, so an Unlock on the same thread must follow. The window needs contiguous writes,
 * and its reader must call ReleaseBefore to let a waiting writer go on.
 */
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Files/MemoryFileSystem.h"

// --- MultiBlocksMemoryFileData ---------------------------------------------

MultiBlocksMemoryFileData::MultiBlocksMemoryFileData(MemoryLabel label, uint64_t blockSize)
    : MemoryFileData(label)
    , m_BlockSize(blockSize != 0 ? blockSize : uint64_t(kDefaultBlockSize))
    , m_Length(0)
    , m_Blocks(stl_allocator<uint8_t*, kMemFile>(label))
{
    m_Blocks.reserve(64);
}

// Slots that were never written hold null, so VELMO_FREE is handed null pointers here and in
// Resize.
MultiBlocksMemoryFileData::~MultiBlocksMemoryFileData()
{
    for (uint8_t* block : m_Blocks)
        VELMO_FREE(GetLabel(), block);
}

// Walks the range block by block. With 4-byte blocks, offset 6 and size 5, it copies 2 bytes from
// block 1 at byte 2, then 3 bytes from block 2.
uint64_t MultiBlocksMemoryFileData::Read(uint64_t offset, uint64_t size, void* destination)
{
    Mutex::AutoLock lock(m_Mutex);
    if (offset >= m_Length)
        return 0;
    // Compared by subtraction, which can't wrap because offset is below m_Length here; offset +
    // size could.
    if (size > m_Length - offset)
        size = m_Length - offset;
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint64_t done = 0;
    while (done < size)
    {
        uint64_t position = offset + done;
        uint64_t index = position / m_BlockSize;
        uint64_t inBlock = position % m_BlockSize;
        uint64_t count = m_BlockSize - inBlock;
        if (count > size - done)
            count = size - done;
        // A null slot is a hole left by a write further on or by a growing Resize; it reads as
        // zeros without getting memory.
        const uint8_t* block = index < m_Blocks.size() ? m_Blocks[index] : nullptr;
        if (block != nullptr)
            std::memcpy(out + done, block + inBlock, size_t(count));
        else
            std::memset(out + done, 0, size_t(count));
        done += count;
    }
    return done;
}

uint64_t MultiBlocksMemoryFileData::Write(uint64_t offset, uint64_t size, const void* source)
{
    Mutex::AutoLock lock(m_Mutex);
    if (size == 0)
        return 0;
    // Rounds down and adds one, so a write ending on a block boundary gets a spare null slot: with
    // 4-byte blocks, offset 6 and size 2 give 8 / 4 + 1 = 3 slots although only block 1 is
    // touched.
    size_t slotsNeeded = size_t((offset + size) / m_BlockSize + 1);
    if (m_Blocks.size() < slotsNeeded)
    {
        if (m_Blocks.capacity() < slotsNeeded)
        {
            // At least doubles the table so that a run of small appends doesn't reallocate it each
            // time; a far write goes straight to the slots it needs.
            size_t grown = m_Blocks.capacity() * 2;
            m_Blocks.reserve(grown > slotsNeeded ? grown : slotsNeeded);
        }
        m_Blocks.resize(slotsNeeded, nullptr);
    }
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint64_t done = 0;
    while (done < size)
    {
        uint64_t position = offset + done;
        uint64_t index = position / m_BlockSize;
        uint64_t inBlock = position % m_BlockSize;
        uint64_t count = m_BlockSize - inBlock;
        if (count > size - done)
            count = size - done;
        // A reference, so that the block allocated below lands in the table itself.
        uint8_t*& block = m_Blocks[size_t(index)];
        if (block == nullptr)
        {
            block = static_cast<uint8_t*>(VELMO_MALLOC(GetLabel(), size_t(m_BlockSize)));
            // The write may cover only part of the block, and the rest has to read as zero.
            std::memset(block, 0, size_t(m_BlockSize));
        }
        std::memcpy(block + inBlock, in + done, size_t(count));
        done += count;
    }
    if (offset + size > m_Length)
        m_Length = offset + size;
    return size;
}

// Growing adds null slots and no blocks, so the new range costs only table entries until it is
// written. Shrinking frees whole blocks past the new end.
void MultiBlocksMemoryFileData::Resize(uint64_t size)
{
    Mutex::AutoLock lock(m_Mutex);
    // Rounds up to the blocks that hold size bytes: with 4-byte blocks, size 6 keeps 2 and size 0
    // keeps none.
    size_t keep = size_t((size + m_BlockSize - 1) / m_BlockSize);
    if (size < m_Length)
    {
        for (size_t i = keep; i < m_Blocks.size(); ++i)
        {
            VELMO_FREE(GetLabel(), m_Blocks[i]);
            m_Blocks[i] = nullptr;
        }
        if (m_Blocks.size() > keep)
            m_Blocks.resize(keep);
        // Bytes past the new end in the last kept block must read as zero
        // should the file grow again.
        if (keep > 0 && m_Blocks[keep - 1] != nullptr)
        {
            // With 4-byte blocks and size 6, keep is 2 and used is 6 - 4 = 2, so bytes 2 and 3 of
            // the block are cleared. A size on a block boundary gives used equal to m_BlockSize
            // and clears nothing.
            uint64_t used = size - uint64_t(keep - 1) * m_BlockSize;
            std::memset(m_Blocks[keep - 1] + used, 0, size_t(m_BlockSize - used));
        }
    }
    else if (m_Blocks.size() < keep)
        m_Blocks.resize(keep, nullptr);
    m_Length = size;
}

uint64_t MultiBlocksMemoryFileData::GetSize()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Length;
}

size_t MultiBlocksMemoryFileData::GetAllocatedBlockCount()
{
    Mutex::AutoLock lock(m_Mutex);
    size_t count = 0;
    for (uint8_t* block : m_Blocks)
        count += block != nullptr;
    return count;
}

// Gives the contents as one contiguous range and leaves the mutex held until Unlock. Contents that
// fit in an allocated first block are exposed directly, so changes through the pointer reach the
// file.
bool MultiBlocksMemoryFileData::Lock(void** outPointer)
{
    m_Mutex.Lock();
    if (m_Length == 0)
    {
        *outPointer = nullptr;
        return true;
    }
    if (m_Length <= m_BlockSize && !m_Blocks.empty() && m_Blocks[0] != nullptr)
    {
        *outPointer = m_Blocks[0];
        return true;
    }
    // Several blocks, or a hole in the first, need a flat copy. Changes made to it don't go back
    // to the blocks; Unlock frees it.
    void* copy = VELMO_MALLOC(GetLabel(), size_t(m_Length));
    Read(0, m_Length, copy); // the mutex is recursive
    *outPointer = copy;
    return true;
}

void MultiBlocksMemoryFileData::Unlock(void* pointer)
{
    // Only the pointer's identity tells a copy from the first block, so the caller must pass back
    // what Lock gave, and block 0 must not be replaced in between. The test reads m_Blocks and so
    // comes before the mutex is let go.
    if (pointer != nullptr && (m_Blocks.empty() || pointer != m_Blocks[0]))
        VELMO_FREE(GetLabel(), pointer);
    m_Mutex.Unlock();
}

// --- SingleBlockMemoryFileData ---------------------------------------------

SingleBlockMemoryFileData::SingleBlockMemoryFileData(MemoryLabel label, void* buffer, uint64_t size, bool takeOwnership)
    : MemoryFileData(label)
    , m_Data(nullptr)
    , m_Length(0)
    , m_Capacity(0)
    , m_Owned(true)
{
    // A buffer with a size becomes the contents, owned or borrowed. A null buffer with a size only
    // reserves capacity: the length stays 0 until something is written.
    if (buffer != nullptr && size != 0)
    {
        m_Data = static_cast<uint8_t*>(buffer);
        m_Length = size;
        m_Capacity = size;
        m_Owned = takeOwnership;
    }
    else if (buffer == nullptr && size != 0)
    {
        m_Data = static_cast<uint8_t*>(VELMO_MALLOC(label, size_t(size)));
        m_Capacity = size;
    }
}

SingleBlockMemoryFileData::~SingleBlockMemoryFileData()
{
    if (m_Owned && m_Data != nullptr)
        VELMO_FREE(GetLabel(), m_Data);
}

// Moves the contents to a larger block that this object owns. A borrowed buffer is left to its
// caller, and later writes no longer reach it. Callers hold the mutex and pass a capacity of at
// least m_Length.
void SingleBlockMemoryFileData::Grow(uint64_t capacity)
{
    uint8_t* grown = static_cast<uint8_t*>(VELMO_MALLOC(GetLabel(), size_t(capacity)));
    if (m_Length != 0)
        std::memcpy(grown, m_Data, size_t(m_Length));
    if (m_Owned && m_Data != nullptr)
        VELMO_FREE(GetLabel(), m_Data);
    m_Data = grown;
    m_Capacity = capacity;
    m_Owned = true;
}

uint64_t SingleBlockMemoryFileData::Read(uint64_t offset, uint64_t size, void* destination)
{
    Mutex::AutoLock lock(m_Mutex);
    if (offset >= m_Length)
        return 0;
    uint64_t count = size < m_Length - offset ? size : m_Length - offset;
    std::memcpy(destination, m_Data + offset, size_t(count));
    return count;
}

uint64_t SingleBlockMemoryFileData::Write(uint64_t offset, uint64_t size, const void* source)
{
    Mutex::AutoLock lock(m_Mutex);
    // A borrowed buffer is never outgrown by a write: the size is cut to what fits, so the result
    // can be smaller than asked, and Grow isn't reached from here.
    if (!m_Owned)
    {
        if (offset >= m_Capacity)
            return 0;
        if (size > m_Capacity - offset)
            size = m_Capacity - offset;
    }
    if (size == 0)
        return 0;
    uint64_t end = offset + size;
    if (end > m_Length)
    {
        if (end > m_Capacity)
        {
            // Capacity 100 with end 150 grows to 200; with end 300 it grows to exactly 300.
            uint64_t doubled = m_Capacity * 2;
            Grow(doubled > end ? doubled : end);
        }
        // Bytes of a gap between the old end and the offset read as zero.
        if (offset > m_Length)
            std::memset(m_Data + m_Length, 0, size_t(offset - m_Length));
        m_Length = end;
    }
    std::memcpy(m_Data + offset, source, size_t(size));
    return size;
}

// Shrinking keeps the capacity. Unlike Write, growing past the capacity of a borrowed buffer moves
// the contents to an owned one.
void SingleBlockMemoryFileData::Resize(uint64_t size)
{
    Mutex::AutoLock lock(m_Mutex);
    if (size > m_Capacity)
        Grow(size);
    if (size > m_Length)
        std::memset(m_Data + m_Length, 0, size_t(size - m_Length));
    m_Length = size;
}

uint64_t SingleBlockMemoryFileData::GetSize()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Length;
}

// Hands out the buffer itself, with the mutex held until Unlock, because a Grow on another thread
// would replace it. Empty contents give null and still need the Unlock.
bool SingleBlockMemoryFileData::Lock(void** outPointer)
{
    m_Mutex.Lock();
    *outPointer = m_Length != 0 ? m_Data : nullptr;
    return true;
}

void SingleBlockMemoryFileData::Unlock(void*)
{
    m_Mutex.Unlock();
}

// --- RingBufferMemoryFileData ----------------------------------------------

namespace
{
// Counted in blocks: at the default block size a blocking writer waits once more than 7 * 65536 =
// 458752 bytes are buffered.
const uint64_t kRingBufferedBlockLimit = 7;
}

// Starts with non-blocking writes, so the window grows without a limit until
// SetBlockingWrites(true).
RingBufferMemoryFileData::RingBufferMemoryFileData(MemoryLabel label, uint64_t blockSize)
    : MemoryFileData(label)
    , m_BlockSize(blockSize != 0 ? blockSize : 65536)
    , m_StartOffset(0)
    , m_Buffered(0)
    , m_Held(stl_allocator<uint8_t*, kMemFile>(label))
    , m_Recycled(stl_allocator<uint8_t*, kMemFile>(label))
    , m_Closing(false)
    , m_NonBlocking(true)
{
    m_Held.reserve(8);
    m_Recycled.reserve(8);
}

RingBufferMemoryFileData::~RingBufferMemoryFileData()
{
    m_Closing = true;
    m_NonBlocking = true;
    m_WriterWake.Signal();
    for (uint8_t* block : m_Held)
        VELMO_FREE(GetLabel(), block);
    for (uint8_t* block : m_Recycled)
        VELMO_FREE(GetLabel(), block);
}

// Returns the place for the byte at offset and cuts inOutRoom to what is left in that block, so
// callers loop for longer data. Bytes stored through the pointer stay invisible to Read until
// m_Buffered is raised, as Write does.
uint8_t* RingBufferMemoryFileData::GetWritePointer(uint64_t offset, uint64_t& inOutRoom)
{
    m_Mutex.Lock();
    if (!m_NonBlocking && m_Buffered > kRingBufferedBlockLimit * m_BlockSize)
    {
        // ReleaseBefore needs this mutex to free blocks and signal, so waiting with it held would
        // deadlock.
        m_Mutex.Unlock();
        if (!m_NonBlocking)
            m_WriterWake.WaitForSignal();
        m_Mutex.Lock();
    }
    // Also covers a window that moved on during the wait: a block already released can't be
    // written.
    if (offset < m_StartOffset)
    {
        m_Mutex.Unlock();
        inOutRoom = 0;
        return nullptr;
    }
    // Blocks are found relative to the window's start: with start 65536, offset 200000 and
    // 65536-byte blocks, the distance 134464 gives index 2 and byte 3392.
    uint64_t index = (offset - m_StartOffset) / m_BlockSize;
    uint64_t inBlock = (offset - m_StartOffset) % m_BlockSize;
    if (inOutRoom > m_BlockSize - inBlock)
        inOutRoom = m_BlockSize - inBlock;
    uint8_t* block = nullptr;
    if (index < m_Held.size())
        block = m_Held[size_t(index)];
    else
    {
        if (!m_Recycled.empty())
        {
            block = m_Recycled.back();
            m_Recycled.pop_back();
        }
        else
            block = static_cast<uint8_t*>(VELMO_MALLOC(GetLabel(), size_t(m_BlockSize)));
        // The block goes to the end of the list whatever the index was, so offsets must advance
        // without skipping a block. A recycled block still holds its old bytes.
        m_Held.push_back(block);
    }
    m_Mutex.Unlock();
    return block + inBlock;
}

// Returns fewer bytes than asked when the offset lies before the window. In blocking mode it may
// wait at each block.
uint64_t RingBufferMemoryFileData::Write(uint64_t offset, uint64_t size, const void* source)
{
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint64_t done = 0;
    while (done < size)
    {
        uint64_t room = size - done;
        uint8_t* target = GetWritePointer(offset + done, room);
        if (target == nullptr || room == 0)
            break;
        std::memcpy(target, in + done, size_t(room));
        {
            // Raised only after the copy, so a reader never sees bytes that aren't there yet. The
            // count just adds up, which is right only if each write starts where the last one
            // ended.
            Mutex::AutoLock lock(m_Mutex);
            m_Buffered += room;
        }
        done += room;
    }
    return done;
}

// Doesn't wait for data: it stops at the end of what is buffered, or at once if the offset was
// already released, and returns the bytes copied. Reading doesn't free blocks.
uint64_t RingBufferMemoryFileData::Read(uint64_t offset, uint64_t size, void* destination)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint64_t done = 0;
    while (done < size)
    {
        const uint8_t* block = nullptr;
        uint64_t inBlock = 0;
        uint64_t available = 0;
        {
            // The mutex covers only the lookup, not the copy below, so ReleaseBefore must not pass
            // a range that is still being read.
            Mutex::AutoLock lock(m_Mutex);
            uint64_t position = offset + done;
            if (position < m_StartOffset)
                break;
            uint64_t relative = position - m_StartOffset;
            uint64_t index = relative / m_BlockSize;
            if (index >= m_Held.size() || relative >= m_Buffered)
                break;
            block = m_Held[size_t(index)];
            inBlock = relative % m_BlockSize;
            available = m_Buffered - relative;
        }
        uint64_t count = available;
        if (count > size - done)
            count = size - done;
        if (count > m_BlockSize - inBlock)
            count = m_BlockSize - inBlock;
        std::memcpy(out + done, block + inBlock, size_t(count));
        done += count;
    }
    return done;
}

void RingBufferMemoryFileData::ReleaseBefore(uint64_t offset)
{
    Mutex::AutoLock lock(m_Mutex);
    bool released = false;
    // The comparison is strict, so a block ending exactly at offset stays: with 65536-byte blocks
    // from start 0, offset 65536 releases nothing and 65537 releases the first.
    while (!m_Held.empty() && m_StartOffset + m_BlockSize < offset)
    {
        m_Recycled.push_back(m_Held.front());
        m_Held.erase(m_Held.begin());
        m_StartOffset += m_BlockSize;
        m_Buffered -= m_Buffered < m_BlockSize ? m_Buffered : m_BlockSize;
        released = true;
    }
    if (released && !m_NonBlocking)
        m_WriterWake.Signal();
}

void RingBufferMemoryFileData::SetBlockingWrites(bool blocking)
{
    if (!blocking)
    {
        m_NonBlocking = true;
        m_WriterWake.Signal();
        return;
    }
    // Drop stale signals. Not Semaphore::Reset: the writer may be waiting.
    while (m_WriterWake.WaitForSignal(0))
    {
    }
    // Once the destructor has begun, blocking can't be turned on again.
    if (!m_Closing)
        m_NonBlocking = false;
}

// The window has no contiguous form to hand out. The mutex isn't taken, so there is nothing to
// unlock after this failure.
bool RingBufferMemoryFileData::Lock(void** outPointer)
{
    *outPointer = nullptr;
    return false;
}

// The end offset of the stream, with released bytes included: start 131072 and 1000 buffered bytes
// give 132072.
uint64_t RingBufferMemoryFileData::GetSize()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_StartOffset + m_Buffered;
}

uint64_t RingBufferMemoryFileData::GetStartOffset()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_StartOffset;
}

size_t RingBufferMemoryFileData::GetHeldBlockCount()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Held.size();
}

// --- MemoryFile -------------------------------------------------------------

MemoryFile::MemoryFile(MemoryLabel label, MemoryFileData* contents, FilePermission mode)
    : m_Data(contents)
    , m_Mode(mode)
    , m_Label(label)
    , m_Position(0)
{
    // Contents passed in get an extra reference and the caller keeps its own. A store made here
    // starts with one reference, which belongs to this file.
    if (m_Data != nullptr)
        m_Data->Retain();
    else
        m_Data = VELMO_NEW(MultiBlocksMemoryFileData, label)(label, MultiBlocksMemoryFileData::kDefaultBlockSize);
}

MemoryFile::~MemoryFile()
{
    Close();
}

bool MemoryFile::Close()
{
    // Clearing the pointer makes a second Close harmless, such as the one from the destructor;
    // afterwards reads and writes fail and Size gives 0.
    if (m_Data != nullptr)
    {
        m_Data->Release();
        m_Data = nullptr;
    }
    return true;
}

// Moves the file position too, to the end of what was read, so a following Read continues from
// there.
bool MemoryFile::ReadAt(uint64_t position, uint64_t size, void* buffer, uint64_t* outRead)
{
    if (m_Data == nullptr || (m_Mode != kReadPermission && m_Mode != kReadWritePermission))
        return false;
    if (outRead != nullptr)
        *outRead = 0;
    // Reading at or past the end succeeds with zero bytes and leaves the position alone; callers
    // detect the end through outRead.
    if (position >= m_Data->GetSize())
        return true;
    uint64_t count = m_Data->Read(position, size, buffer);
    m_Position = position + count;
    if (outRead != nullptr)
        *outRead = count;
    return true;
}

bool MemoryFile::Read(uint64_t size, void* buffer, uint64_t* outRead)
{
    return ReadAt(m_Position, size, buffer, outRead);
}

bool MemoryFile::WriteAt(uint64_t position, uint64_t size, const void* data, uint64_t* outWritten)
{
    if (m_Data == nullptr || m_Mode == kReadPermission)
        return false;
    uint64_t count = m_Data->Write(position, size, data);
    m_Position = position + count;
    if (outWritten != nullptr)
        *outWritten = count;
    return true;
}

bool MemoryFile::Write(uint64_t size, const void* data, uint64_t* outWritten)
{
    return WriteAt(m_Position, size, data, outWritten);
}

// From the end, the offset counts backwards: length 100 and offset 10 give 90. A target outside 0
// to the length fails and keeps the old position; the length itself is allowed, for appending.
bool MemoryFile::Seek(int64_t offset, FileOrigin origin)
{
    uint64_t length = Size();
    int64_t target;
    if (origin == kFileOriginEnd)
        target = int64_t(length) - offset;
    else if (origin == kFileOriginCurrent)
        target = int64_t(m_Position) + offset;
    else
        target = offset;
    if (target < 0 || uint64_t(target) > length)
        return false;
    m_Position = uint64_t(target);
    return true;
}

// The position isn't adjusted, so after a cut it can lie past the end, where reads give zero
// bytes.
bool MemoryFile::SetLength(uint64_t size)
{
    if (m_Data == nullptr || m_Mode == kReadPermission)
        return false;
    m_Data->Resize(size);
    return true;
}

uint64_t MemoryFile::Size()
{
    return m_Data != nullptr ? m_Data->GetSize() : 0;
}

// With takeOwnership false the buffer must outlive its use by the file, and writes stop at its
// size. A null buffer gives an empty file with size bytes reserved.
FileSystemEntry CreateMemoryFileEntry(MemoryLabel label, FilePermission mode, void* buffer, uint64_t size, bool takeOwnership)
{
    SingleBlockMemoryFileData* contents = VELMO_NEW(SingleBlockMemoryFileData, label)(label, buffer, size, takeOwnership);
    MemoryFile* file = VELMO_NEW(MemoryFile, label)(label, contents, mode);
    contents->Release(); // the file keeps its own reference
    return CreateFileAdapterEntry(file, label, true);
}
