/*
 * Serves file blocks from a small set of memory slots that the asynchronous read thread fills.
 * LockBlock finds or starts the wanted block, counts the reader in, requests the following block
 * and only then waits. UnlockBlock lowers the count, and a slot can be reused once its count is
 * zero and its read is done.
 */
#include "Runtime/Serialize/FileCacherRead.h"

#include <algorithm>

#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Logging/LogAssert.h"

FileCacherRead::FileCacherRead(const char* path, uint64_t blockSize)
    : m_BlockSize(blockSize)
    , m_Path(GetAbsolutePath(path))
{
    // m_FileSize is declared before m_Path, so an initialiser for it would run before the path
    // exists.
    m_FileSize = GetFileLength(m_Path.c_str());
    for (int i = 0; i < kSlotCount; ++i)
        AddSlot();
    // The engine makes the read thread at start-up; make sure one exists.
    CreateAsyncReadManager();
}

FileCacherRead::~FileCacherRead()
{
    for (Slot& slot : m_Slots)
    {
        // The read thread may still be writing into this memory, so the wait must precede the
        // free.
        WaitForAsyncRead(slot.request);
        VELMO_FREE(kMemFile, slot.memory);
        slot.memory = nullptr;
    }
    GetAsyncReadManager().CloseCachedFile(m_Path.c_str());
}

int FileCacherRead::AddSlot()
{
    Slot& slot = m_Slots.emplace_back();
    slot.memory = static_cast<uint8_t*>(VELMO_MALLOC_ALIGNED(kMemFile, static_cast<size_t>(m_BlockSize), 16));
    return int(m_Slots.size()) - 1;
}

void FileCacherRead::StartBlockRead(int32_t index, int slot)
{
    uint64_t offset = static_cast<uint64_t>(index) * m_BlockSize;
    if (offset >= m_FileSize)
        return;
    Slot& s = m_Slots[slot];
    s.request.path = m_Path;
    s.request.buffer = s.memory;
    // The last block may be short: in a 10000-byte file with 7168-byte blocks, block 1 reads 2832
    // bytes.
    s.request.size = std::min(m_BlockSize, m_FileSize - offset);
    s.request.offset = offset;
    // Set while the read is still pending, so a later lookup finds this slot instead of reading
    // the block twice.
    s.block = index;
    GetAsyncReadManager().Request(s.request);
}

int FileCacherRead::AcquireSlot(int32_t index)
{
    const int count = int(m_Slots.size());
    for (int i = 0; i < count; ++i)
    {
        // A match may still be loading; LockBlock waits for it.
        if (m_Slots[i].block == index)
            return i;
    }
    // The last slot that is neither reading nor held by a reader; else the
    // first one no reader holds, once its read is done; else a new one.
    int chosen = -1;
    for (int i = 0; i < count; ++i)
    {
        if (IsFree(m_Slots[i]))
            chosen = i;
    }
    for (int i = 0; i < count && chosen < 0; ++i)
    {
        if (m_Slots[i].locked == 0)
        {
            WaitForAsyncRead(m_Slots[i].request);
            chosen = i;
        }
    }
    if (chosen < 0)
        chosen = AddSlot();
    StartBlockRead(index, chosen);
    return chosen;
}

void FileCacherRead::ReadAhead(int32_t index, int lockedSlot)
{
    const int32_t next = index + 1;
    int into = -1;
    for (int i = 0; i < int(m_Slots.size()); ++i)
    {
        if (m_Slots[i].block == next)
            return;
        if (i != lockedSlot && IsFree(m_Slots[i]))
            into = i;
    }
    // Without a free slot the read-ahead is dropped rather than waited for.
    if (into >= 0)
        StartBlockRead(next, into);
}

void FileCacherRead::LockBlock(int32_t index, uint8_t** outBegin, uint8_t** outEnd)
{
    if (index < 0 || static_cast<uint64_t>(index) * m_BlockSize >= m_FileSize)
    {
        // Past the file: an empty window, so no stale slot bytes become readable.
        *outBegin = *outEnd = m_Slots[0].memory;
        return;
    }
    const int slot = AcquireSlot(index);
    // Held from here: the read-ahead must not choose it.
    Slot& s = m_Slots[slot];
    ++s.locked;
    // Requested before the wait, so the next block is queued while this one loads.
    ReadAhead(index, slot);
    WaitForAsyncRead(s.request);
    *outBegin = s.memory;
    *outEnd = s.memory + s.request.size;
}

void FileCacherRead::UnlockBlock(int32_t index)
{
    for (Slot& slot : m_Slots)
    {
        // Blocks past the file were never counted, so unlocking one matches nothing here.
        if (slot.block == index && slot.locked > 0)
        {
            --slot.locked;
            return;
        }
    }
}

void FileCacherRead::ReadUncached(void* buffer, uint64_t position, uint64_t size)
{
    if (position > m_FileSize || m_FileSize - position < size)
        ErrorString("m_FileSize - position < size");
    m_Uncached.path = m_Path;
    m_Uncached.buffer = buffer;
    m_Uncached.size = size;
    m_Uncached.offset = position;
    GetAsyncReadManager().Request(m_Uncached);
    // The caller's buffer must not be written after the return.
    WaitForAsyncRead(m_Uncached);
}
