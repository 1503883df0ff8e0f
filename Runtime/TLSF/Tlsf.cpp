/*
 * Manages one memory range as a chain of blocks in address order, with the free ones also filed in
 * lists by size class. An allocation rounds the request up to a class, uses two levels of bitmaps
 * to find a non-empty list, unlinks its first block and gives the unused tail back. Freeing merges
 * a block with free neighbours on both sides before filing it, so two free blocks are never
 * adjacent between calls. A block's class is derived from its current size, so it must be unlinked
 * before that size changes. All state lives in the caller's range, in the control record and the
 * block headers.
 */
#include "Runtime/TLSF/Tlsf.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace tlsf
{
namespace
{
constexpr int kSecondLevelLog2 = 5;
constexpr int kSecondLevelCount = 1 << kSecondLevelLog2;
constexpr int kAlignmentLog2 = 4;
// Below this size the classes are linear, kAlignment bytes wide.
constexpr int kFirstLevelShift = kSecondLevelLog2 + kAlignmentLog2;
// 1 << 9 = 512 bytes: 32 linear classes of 16 bytes each.
constexpr size_t kSmallBlockSize = size_t(1) << kFirstLevelShift;
constexpr int kFirstLevelMax = 32;
// 32 - 9 + 1 = 24 rows: row 0 for the sizes below 512 and one for each power of two from 2^9 to
// 2^31.
constexpr int kFirstLevelCount = kFirstLevelMax - kFirstLevelShift + 1;
// A leading gap cut off for alignment must form a block of its own.
constexpr size_t kMinGap = kBlockHeaderSize + kMinBlockSize;

// Sizes are multiples of 16, so the low four bits of the size field are free for flags.
constexpr size_t kFreeBit = 1;
constexpr size_t kSizeMask = ~size_t(kAlignment - 1);

struct Block
{
    Block* prevPhysical; // null for the first block of the pool
    size_t sizeAndFlags; // payload bytes; bit 0 set while free
    // Payload starts here; a free block keeps its list links in it.
    Block* nextFree;
    Block* prevFree;

    size_t Size() const { return sizeAndFlags & kSizeMask; }
    // Keeps the free bit, so callers can resize a block without changing its state. The size must
    // be a multiple of 16.
    void SetSize(size_t size) { sizeAndFlags = size | (sizeAndFlags & kFreeBit); }
    bool IsFree() const { return (sizeAndFlags & kFreeBit) != 0; }
    void SetFree(bool isFree) { sizeAndFlags = isFree ? (sizeAndFlags | kFreeBit) : (sizeAndFlags & ~kFreeBit); }
    char* Payload() { return reinterpret_cast<char*>(this) + kBlockHeaderSize; }
    // Must not be called on the sentinel, as nothing follows it.
    Block* Next() { return reinterpret_cast<Block*>(Payload() + Size()); }
    static Block* FromPayload(const void* payload)
    {
        return reinterpret_cast<Block*>(const_cast<char*>(static_cast<const char*>(payload)) - kBlockHeaderSize);
    }
};
static_assert(offsetof(Block, nextFree) == kBlockHeaderSize, "payload follows the header");
} // namespace

// Bit sl of secondLevelBitmap[fl] is set exactly when heads[fl][sl] holds a block, and bit fl of
// firstLevelBitmap exactly when that row has any bit set. RemoveFree and InsertFree keep this
// true.
struct Control
{
    Block nullBlock; // end marker of every free list
    uint32_t firstLevelBitmap;
    uint32_t secondLevelBitmap[kFirstLevelCount];
    Block* heads[kFirstLevelCount][kSecondLevelCount];
    Block* firstBlock;
    Block* sentinel; // zero-sized used block closing the pool
};

namespace
{
size_t AlignUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// The value must not be 0, which would give -1.
int HighestBit(size_t value)
{
    return 63 - std::countl_zero(uint64_t(value));
}

// Class of a block of this size (where a free block is filed).
void MappingInsert(size_t size, int& fl, int& sl)
{
    if (size < kSmallBlockSize)
    {
        fl = 0;
        sl = int(size / (kSmallBlockSize / kSecondLevelCount));
    }
    else
    {
        // The top bit selects the row and the next five bits the column. For 608 the top bit is 9,
        // 608 >> 4 = 38, 38 ^ 32 = 6 and the row is 9 - 8 = 1.
        int bit = HighestBit(size);
        sl = int(size >> (bit - kSecondLevelLog2)) ^ kSecondLevelCount;
        fl = bit - (kFirstLevelShift - 1);
    }
}

// Class whose every block fits the size: rounds up to the next class start.
void MappingSearch(size_t size, int& fl, int& sl)
{
    // Classes at 1024 are 32 bytes wide. A request of 1040 becomes 1071 and maps to the class
    // starting at 1056, whose blocks all fit; 1024 becomes 1055 and stays in its own class.
    if (size >= kSmallBlockSize)
        size += (size_t(1) << (HighestBit(size) - kSecondLevelLog2)) - 1;
    MappingInsert(size, fl, sl);
}

// Unlinks a block that is in a list. The neighbours may be nullBlock, which simply takes the
// writes, so neither end of the list needs a test.
void RemoveFree(Control* control, Block* block)
{
    int fl, sl;
    MappingInsert(block->Size(), fl, sl);
    Block* prev = block->prevFree;
    Block* next = block->nextFree;
    next->prevFree = prev;
    prev->nextFree = next;
    if (control->heads[fl][sl] == block)
    {
        control->heads[fl][sl] = next;
        if (next == &control->nullBlock)
        {
            control->secondLevelBitmap[fl] &= ~(1u << sl);
            if (control->secondLevelBitmap[fl] == 0)
                control->firstLevelBitmap &= ~(1u << fl);
        }
    }
}

// Puts the block at the head of its list. Its size and free bit must already be final, since the
// size selects the list and the bit is not set here.
void InsertFree(Control* control, Block* block)
{
    int fl, sl;
    MappingInsert(block->Size(), fl, sl);
    Block* head = control->heads[fl][sl];
    block->nextFree = head;
    block->prevFree = &control->nullBlock;
    head->prevFree = block;
    control->heads[fl][sl] = block;
    control->firstLevelBitmap |= 1u << fl;
    control->secondLevelBitmap[fl] |= 1u << sl;
}

// Finds and unlinks a free block of at least size bytes, or null.
Block* TakeSuitable(Control* control, size_t size)
{
    if (size > kMaxBlockSize)
        return nullptr;
    int fl, sl;
    MappingSearch(size, fl, sl);
    // Rounding up near the largest size can carry into 2^32, which has no row.
    if (fl >= kFirstLevelCount)
        return nullptr;
    // Drops the columns below sl, whose blocks may be too small.
    uint32_t slMap = control->secondLevelBitmap[fl] & (~0u << sl);
    if (slMap == 0)
    {
        uint32_t flMap = fl + 1 < 32 ? control->firstLevelBitmap & (~0u << (fl + 1)) : 0;
        if (flMap == 0)
            return nullptr;
        // The lowest set bit is the smallest larger row. Its column map cannot be 0, because the
        // bitmaps agree.
        fl = std::countr_zero(flMap);
        slMap = control->secondLevelBitmap[fl];
    }
    sl = std::countr_zero(slMap);
    Block* block = control->heads[fl][sl];
    RemoveFree(control, block);
    return block;
}

// Cuts a used block down to size, filing the remainder as a free block
// (merged with a free successor).
void TrimTrailing(Control* control, Block* block, size_t size)
{
    size_t current = block->Size();
    // A tail below 32 bytes cannot hold a header and a minimal payload, so it stays in the block.
    // Cutting 192 to 128 leaves 64, which becomes a header and 48 bytes.
    if (current < size + kMinGap)
        return;
    Block* rest = reinterpret_cast<Block*>(block->Payload() + size);
    rest->prevPhysical = block;
    rest->sizeAndFlags = (current - size - kBlockHeaderSize) | kFreeBit;
    block->SetSize(size);
    Block* after = rest->Next();
    // Needed when Realloc shrinks a block in front of a free one. After a plain allocation the
    // successor is already in use.
    if (after->IsFree())
    {
        RemoveFree(control, after);
        rest->SetSize(rest->Size() + kBlockHeaderSize + after->Size());
        after = rest->Next();
    }
    after->prevPhysical = rest;
    InsertFree(control, rest);
}

size_t AdjustRequest(size_t size)
{
    // 0 stands for a request that is too large; a request of 0 bytes gives 16, so the two cannot
    // be confused.
    if (size > kMaxBlockSize)
        return 0;
    size = AlignUp(size, kAlignment);
    return size < kMinBlockSize ? kMinBlockSize : size;
}
} // namespace

Handle CreateWithPool(void* memory, size_t bytes)
{
    if (memory == nullptr)
        return nullptr;
    uintptr_t begin = uintptr_t(memory);
    uintptr_t end = begin + bytes;
    uintptr_t controlAt = AlignUp(begin, alignof(Control) > kAlignment ? alignof(Control) : kAlignment);
    uintptr_t poolAt = AlignUp(controlAt + sizeof(Control), kAlignment);
    // The first test also keeps the subtraction from wrapping when the control record alone does
    // not fit.
    if (end < poolAt || end - poolAt < 2 * kBlockHeaderSize + kMinBlockSize)
        return nullptr;
    size_t poolBytes = (end - poolAt) & kSizeMask;
    // One header is for the first block and one for the sentinel.
    size_t firstSize = poolBytes - 2 * kBlockHeaderSize;
    if (firstSize > kMaxBlockSize)
        return nullptr;

    Control* control = reinterpret_cast<Control*>(controlAt);
    std::memset(static_cast<void*>(control), 0, sizeof(Control));
    // Empty lists point to nullBlock rather than null, so InsertFree can write to the old head
    // without a test.
    control->nullBlock.nextFree = &control->nullBlock;
    control->nullBlock.prevFree = &control->nullBlock;
    for (int fl = 0; fl < kFirstLevelCount; ++fl)
        for (int sl = 0; sl < kSecondLevelCount; ++sl)
            control->heads[fl][sl] = &control->nullBlock;

    Block* first = reinterpret_cast<Block*>(poolAt);
    first->prevPhysical = nullptr;
    first->sizeAndFlags = firstSize | kFreeBit;
    Block* sentinel = first->Next();
    sentinel->prevPhysical = first;
    // The sentinel is never free, so merging always stops at the end of the pool.
    sentinel->sizeAndFlags = 0;
    control->firstBlock = first;
    control->sentinel = sentinel;
    InsertFree(control, first);
    return control;
}

void Destroy(Handle)
{
}

void* Malloc(Handle control, size_t size)
{
    size_t adjusted = AdjustRequest(size);
    if (adjusted == 0)
        return nullptr;
    Block* block = TakeSuitable(control, adjusted);
    if (block == nullptr)
        return nullptr;
    block->SetFree(false);
    TrimTrailing(control, block, adjusted);
    return block->Payload();
}

void* Memalign(Handle control, size_t alignment, size_t size)
{
    if (alignment <= kAlignment)
        return Malloc(control, size);
    size_t adjusted = AdjustRequest(size);
    // Alignment is limited first, so the subtraction cannot wrap.
    if (adjusted == 0 || alignment > kMaxBlockSize / 2 || adjusted > kMaxBlockSize - alignment - kMinGap)
        return nullptr;
    // Room for the block, the worst misalignment and a gap block in front.
    Block* block = TakeSuitable(control, adjusted + alignment + kMinGap);
    if (block == nullptr)
        return nullptr;
    uintptr_t payload = uintptr_t(block->Payload());
    uintptr_t aligned = AlignUp(payload, alignment);
    // A gap too small for its own block moves the payload to a later boundary. With alignment 64
    // and a payload at 0x1030, 0x1040 leaves 16 bytes, so 0x1050 is rounded up to 0x1080 and the
    // gap is 80.
    if (aligned != payload && aligned - payload < kMinGap)
        aligned = AlignUp(payload + kMinGap, alignment);
    size_t gap = aligned - payload;
    if (gap != 0)
    {
        // The predecessor of a free block is used, so the gap needs no merge.
        Block* used = Block::FromPayload(reinterpret_cast<void*>(aligned));
        used->prevPhysical = block;
        // Must come before the front block is shrunk, because it reads the full size. The flag bit
        // stays clear, so this part is in use, while the front part keeps its free bit.
        used->sizeAndFlags = block->Size() - gap;
        used->Next()->prevPhysical = used;
        block->SetSize(gap - kBlockHeaderSize);
        InsertFree(control, block);
        block = used;
    }
    block->SetFree(false);
    TrimTrailing(control, block, adjusted);
    return block->Payload();
}

void Free(Handle control, void* payload)
{
    if (payload == nullptr)
        return;
    Block* block = Block::FromPayload(payload);
    block->SetFree(true);
    Block* prev = block->prevPhysical;
    if (prev != nullptr && prev->IsFree())
    {
        // The neighbour leaves its list under its old size; only then does it grow. Two blocks of
        // 64 become 64 + 16 + 64 = 144, as the inner header turns into payload.
        RemoveFree(control, prev);
        prev->SetSize(prev->Size() + kBlockHeaderSize + block->Size());
        block = prev;
    }
    Block* next = block->Next();
    if (next->IsFree())
    {
        RemoveFree(control, next);
        block->SetSize(block->Size() + kBlockHeaderSize + next->Size());
        next = block->Next();
    }
    // The successor's back link must name the merged block, or a later Free of that successor
    // would merge with the wrong header.
    next->prevPhysical = block;
    InsertFree(control, block);
}

void* Realloc(Handle control, void* payload, size_t alignment, size_t size)
{
    if (payload == nullptr)
        return Memalign(control, alignment, size);
    if (size == 0)
    {
        Free(control, payload);
        return nullptr;
    }
    size_t adjusted = AdjustRequest(size);
    if (adjusted == 0)
        return nullptr;
    Block* block = Block::FromPayload(payload);
    size_t current = block->Size();
    if (adjusted > current)
    {
        Block* next = block->Next();
        // Only the following block is considered for growth, so the payload keeps its address and
        // no bytes are copied.
        if (next->IsFree() && current + kBlockHeaderSize + next->Size() >= adjusted)
        {
            RemoveFree(control, next);
            block->SetSize(current + kBlockHeaderSize + next->Size());
            block->Next()->prevPhysical = block;
            TrimTrailing(control, block, adjusted);
            return payload;
        }
        void* moved = Memalign(control, alignment, size);
        if (moved == nullptr)
            return nullptr;
        // The new block is larger than the old payload, so copying all of it fits. The copy must
        // come before Free, which writes list links into the old payload.
        std::memcpy(moved, payload, current);
        Free(control, payload);
        return moved;
    }
    TrimTrailing(control, block, adjusted);
    return payload;
}

size_t BlockSize(const void* payload)
{
    return payload == nullptr ? 0 : Block::FromPayload(payload)->Size();
}

// First walks the blocks by address and counts the free ones, then walks the lists and compares.
// Equal counts, with each listed block free and in its right class, show that no free block is
// missing from the lists.
bool Check(Handle control)
{
    size_t freeInPool = 0;
    Block* prev = nullptr;
    for (Block* block = control->firstBlock; block != control->sentinel; block = block->Next())
    {
        if (block->prevPhysical != prev)
            return false;
        if (uintptr_t(block->Payload()) % kAlignment != 0 || block->Size() < kMinBlockSize)
            return false;
        // Stops a damaged size from leading the walk past the sentinel.
        if (uintptr_t(block->Next()) > uintptr_t(control->sentinel))
            return false;
        if (block->IsFree())
        {
            if (prev != nullptr && prev->IsFree())
                return false; // two free neighbours were not coalesced
            ++freeInPool;
        }
        prev = block;
    }
    if (control->sentinel->prevPhysical != prev || control->sentinel->Size() != 0 || control->sentinel->IsFree())
        return false;

    size_t freeInLists = 0;
    for (int fl = 0; fl < kFirstLevelCount; ++fl)
    {
        bool flSet = (control->firstLevelBitmap >> fl) & 1u;
        if (flSet != (control->secondLevelBitmap[fl] != 0))
            return false;
        for (int sl = 0; sl < kSecondLevelCount; ++sl)
        {
            Block* head = control->heads[fl][sl];
            bool slSet = (control->secondLevelBitmap[fl] >> sl) & 1u;
            if (slSet != (head != &control->nullBlock))
                return false;
            Block* before = &control->nullBlock;
            for (Block* block = head; block != &control->nullBlock; block = block->nextFree)
            {
                int blockFl, blockSl;
                MappingInsert(block->Size(), blockFl, blockSl);
                if (!block->IsFree() || blockFl != fl || blockSl != sl || block->prevFree != before)
                    return false;
                // Also ends the loop if damaged links form a ring.
                if (++freeInLists > freeInPool)
                    return false;
                before = block;
            }
        }
    }
    return freeInLists == freeInPool;
}

// The next block is found from the current header after the callback returns, so the walker must
// not allocate from or free into this pool.
void WalkPool(Handle control, Walker walker, void* user)
{
    for (Block* block = control->firstBlock; block != control->sentinel; block = block->Next())
        walker(block->Payload(), block->Size(), !block->IsFree(), user);
}
} // namespace tlsf
