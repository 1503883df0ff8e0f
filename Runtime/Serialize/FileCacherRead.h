#pragma once
// A block cache over a file, read through the asynchronous read thread with
// two blocks and one block of read-ahead: while one block is decoded the next
// is already being read. One per open serialized file.
//
// Several readers of one file may hold a block each at once (the file keeps
// its native reader's last block locked between objects, and an object read
// inside another's read has a reader of its own): a locked block is never
// read over, and when every slot is locked another slot is added.
#include <deque>

#include "Runtime/Files/AsyncReadManager.h"
#include "Runtime/Serialize/CacheInterfaces.h"

class FileCacherRead : public CacheReaderBase
{
public:
    // blockSize must be a multiple of 4 (serialized files use 7168).
    FileCacherRead(const char* path, uint64_t blockSize);
    ~FileCacherRead() override;
    FileCacherRead(const FileCacherRead&) = delete;
    FileCacherRead& operator=(const FileCacherRead&) = delete;

    void ReadUncached(void* buffer, uint64_t position, uint64_t size) override;
    void LockBlock(int32_t index, uint8_t** outBegin, uint8_t** outEnd) override;
    void UnlockBlock(int32_t index) override;
    uint64_t GetBlockSize() const override { return m_BlockSize; }
    core_string GetPath() const override { return m_Path; }
    uint64_t GetLength() const override { return m_FileSize; }

    // The block a slot holds (or is reading), -1 when empty, and how many
    // slots there are; for tests.
    int32_t GetSlotBlock(int slot) const { return m_Slots[slot].block; }
    int GetSlotCount() const { return int(m_Slots.size()); }

private:
    enum { kSlotCount = 2 };
    struct Slot
    {
        uint8_t* memory = nullptr;
        int32_t block = -1;
        // Readers holding the block: its memory is not read over while any does.
        int32_t locked = 0;
        AsyncReadCommand request;
    };

    int AcquireSlot(int32_t index);
    int AddSlot();
    void StartBlockRead(int32_t index, int slot);
    void ReadAhead(int32_t index, int lockedSlot);
    static bool IsPending(const AsyncReadCommand& request) { return request.status == kAsyncReadPending; }
    bool IsFree(const Slot& slot) const { return slot.locked == 0 && !IsPending(slot.request); }

    uint64_t m_BlockSize;
    uint64_t m_FileSize;
    core_string m_Path;
    // A deque: a pending request's slot never moves when another is added.
    std::deque<Slot> m_Slots;
    AsyncReadCommand m_Uncached;
};
