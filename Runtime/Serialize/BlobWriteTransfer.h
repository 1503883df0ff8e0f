#pragma once
// The blob write back end: copies a graph of plain records (scalars, Float4
// vectors, OffsetPtr references and offset arrays) into one contiguous,
// relocatable byte block. Every value gets its own block when it is reached
// through a reference; blocks are appended depth first in the order the
// transfer bodies visit the references, and each reference stores the
// distance from itself to its target, so the bytes work at any 16-aligned
// address. BlobSize walks the same transfer bodies to give each block's size
// before it is opened.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Serialize/OffsetPtr.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/SerializeTypes.h"

// Whether offsets are 8 bytes wide on the target platform (-2, 19, 24, 25).
bool IsPlatform64Bit(int32_t targetPlatform);

// Where WriteOffsetPtr put a reference, read back by DeduplicateTarget.
struct BlobPointerRecord
{
    uint64_t pointerPosition;
    uint64_t targetPosition;
    uint64_t sizeBefore; // the blob's size before the target was appended
};
// All three words of the record of a reference without target.
inline constexpr uint64_t kBlobNoTarget = 1048575;

// Size and alignment of one value in a blob block.
struct BlobLayout
{
    uint64_t size;
    uint32_t alignment;
};

// The blob's byte storage: the engine's labelled allocation under the
// dynamic-array label, with bytes that a resize adds left as they are (the
// writer writes or zeroes each one itself, so a blob is never cleared first
// and then written).
template<class T>
class BlobByteAllocator : public stl_allocator<T, kMemDynamicArray>
{
public:
    template<typename U>
    struct rebind
    {
        typedef BlobByteAllocator<U> other;
    };

    BlobByteAllocator() noexcept = default;
    explicit BlobByteAllocator(MemoryLabel label) noexcept : stl_allocator<T, kMemDynamicArray>(label) {}
    template<typename U>
    BlobByteAllocator(const BlobByteAllocator<U>& other) noexcept : stl_allocator<T, kMemDynamicArray>(other.GetLabel()) {}

    // Default-initialises where the container would value-initialise.
    template<typename U>
    void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(at)) U;
    }
    template<typename U, typename... Args>
    void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

namespace BlobDetail
{
template<class T> inline constexpr bool kIsFloat4 = std::is_same_v<std::remove_cv_t<T>, Float4>;
template<class T> inline constexpr bool kIsPointer = IsOffsetPtr<std::remove_cv_t<T>>::value;
template<class T> inline constexpr bool kIsArray = IsOffsetPtrArray<std::remove_cv_t<T>>::value;

template<class T>
constexpr uint32_t ScalarWidth()
{
    typedef typename SerializeScalarStorage<std::remove_cv_t<T>>::type Storage;
    static_assert(sizeof(Storage) == 1 || sizeof(Storage) == 4, "blob scalars are bytes or 32-bit values");
    return sizeof(Storage);
}

inline uint64_t RoundUp(uint64_t value, uint64_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// A byte or a 32-bit value, its bytes reversed when `swap`.
template<class T>
inline void StoreScalar(uint8_t* out, T value, bool swap)
{
    static_assert(sizeof(T) == 1 || sizeof(T) == 4, "blob scalars are bytes or 32-bit values");
    if constexpr (sizeof(T) == 4)
    {
        if (swap)
        {
            uint32_t bits;
            std::memcpy(&bits, &value, 4);
            bits = __builtin_bswap32(bits);
            std::memcpy(out, &bits, 4);
            return;
        }
    }
    std::memcpy(out, &value, sizeof(T));
}

// An offset in the target's width (8 or 4 bytes) and byte order.
inline void StoreOffset(uint8_t* out, int64_t value, bool wide, bool swap)
{
    if (wide)
    {
        uint64_t bits = static_cast<uint64_t>(value);
        if (swap)
            bits = __builtin_bswap64(bits);
        std::memcpy(out, &bits, 8);
    }
    else
        StoreScalar(out, static_cast<uint32_t>(static_cast<uint64_t>(value)), swap);
}

// Hands a value that is neither scalar nor vector to the writer's
// reference, array or record path.
template<class Writer, class T>
inline void WriteValueWith(Writer& writer, T& data)
{
    if constexpr (kIsPointer<T>)
        writer.WritePointer(data);
    else if constexpr (kIsArray<T>)
        writer.WriteArray(data);
    else
    {
        static_assert(!kIsSerializeString<T> && !kIsSerializeArray<T> && !kIsSerializePair<T>,
                      "blob records hold scalars, Float4, OffsetPtr and offset arrays only");
        TransferNested(data, writer);
    }
}
}

// The size measurer: lays a record's own bytes out by the writer's rules
// without writing them. Referenced data is not followed (it gets blocks of
// its own).
class BlobSize
{
public:
    BlobSize(bool use64BitOffsets, bool hasOffsetPtrExtraWord)
        : m_Use64BitOffsets(use64BitOffsets), m_HasOffsetPtrExtraWord(hasOffsetPtrExtraWord) {}

    // The value's block: a record's bytes rounded up to its alignment (16
    // when it holds a vector, else 8); a scalar's width; 16 for a vector; an
    // offset's width for a reference.
    template<class T>
    static BlobLayout Measure(T& value, bool use64BitOffsets, bool hasOffsetPtrExtraWord)
    {
        if constexpr (kIsSerializeScalar<T>)
            return {BlobDetail::ScalarWidth<T>(), BlobDetail::ScalarWidth<T>()};
        else if constexpr (BlobDetail::kIsFloat4<T>)
            return {16, 16};
        else if constexpr (BlobDetail::kIsPointer<T> || BlobDetail::kIsArray<T>)
            return {OffsetBytes(use64BitOffsets, hasOffsetPtrExtraWord), 8};
        else
        {
            BlobSize inner(use64BitOffsets, hasOffsetPtrExtraWord);
            TransferNested(value, inner);
            return {BlobDetail::RoundUp(inner.m_Cursor, inner.Alignment()), inner.Alignment()};
        }
    }

    // Answers as the writer does, so a body takes the same path for both.
    BlobAllocator* GetAllocator() const { return nullptr; }
    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return true; }
    void SetVersion(int) {}

    template<class T>
    void Transfer(T& data, const char* = nullptr, FieldMetaFlags = kNoFieldFlags)
    {
        if constexpr (kIsSerializeScalar<T>)
            Add(BlobDetail::ScalarWidth<T>(), BlobDetail::ScalarWidth<T>());
        else if constexpr (BlobDetail::kIsFloat4<T>)
        {
            Add(16, 16);
            m_HoldsVector = true;
        }
        else if constexpr (BlobDetail::kIsPointer<T> || BlobDetail::kIsArray<T>)
            Add(OffsetBytes(m_Use64BitOffsets, m_HasOffsetPtrExtraWord), 8);
        else
        {
            // A nested record sits at its alignment; the writer pads nothing
            // after its last field, so neither does the count.
            BlobSize inner(m_Use64BitOffsets, m_HasOffsetPtrExtraWord);
            TransferNested(data, inner);
            Add(inner.m_Cursor, inner.Alignment());
            m_HoldsVector |= inner.m_HoldsVector;
        }
    }

    uint32_t Alignment() const { return m_HoldsVector ? 16 : 8; }

private:
    static uint32_t OffsetBytes(bool use64BitOffsets, bool hasExtraWord)
    {
        return (use64BitOffsets ? 8 : 4) + (hasExtraWord ? 8 : 0);
    }
    void Add(uint64_t size, uint32_t alignment) { m_Cursor = BlobDetail::RoundUp(m_Cursor, alignment) + size; }

    bool m_Use64BitOffsets;
    bool m_HasOffsetPtrExtraWord;
    bool m_HoldsVector = false;
    uint64_t m_Cursor = 0;
};

class BlobWriteTransfer
{
public:
    typedef std::vector<uint8_t, BlobByteAllocator<uint8_t>> Destination;

    // The destination receives the blob and stays the caller's; flags bit 9
    // (SwappedByteOrderOption) reverses the bytes of every 32-bit value and
    // offset.
    BlobWriteTransfer(Destination& destination, TransferOptions flags, int32_t targetPlatform);
    ~BlobWriteTransfer();
    BlobWriteTransfer(const BlobWriteTransfer&) = delete;
    BlobWriteTransfer& operator=(const BlobWriteTransfer&) = delete;

    void SetDeduplicate(bool deduplicate) { m_Deduplicate = deduplicate; }

    // What the size measurer needs to lay offsets out as the writer does.
    static constexpr bool HasOffsetPtrExtraWord() { return false; }
    bool Uses64BitOffsets() const { return m_Use64BitOffsets; }
    template<class T>
    BlobLayout Measure(T& value) const { return BlobSize::Measure(value, m_Use64BitOffsets, HasOffsetPtrExtraWord()); }

    TransferOptions GetFlags() const { return m_Flags; }
    BlobAllocator* GetAllocator() const { return nullptr; }
    bool ConvertEndianess() const { return m_Swap; }
    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return true; }
    static constexpr bool IsRemapPPtrTransfer() { return false; }
    static constexpr bool IsTypeTreeTransfer() { return false; }
    static constexpr bool IsSafeReadTransfer() { return false; }
    void SetVersion(int) {}
    static constexpr bool IsCurrentVersion() { return true; }
    static constexpr bool IsOldVersion(int) { return false; }

    // True once a write was refused (it did not fit its block: the transfer
    // body and the size measurer disagree) or an array with a count had no
    // elements; the blob is then incomplete.
    bool HadError() const { return m_Error; }
    // Open blocks; 0 after a complete root transfer.
    size_t OpenBlockCount() const { return m_Blocks.size(); }

    // ---- the transfer protocol ----
    // Writes the root and everything it leads to. Without de-duplication a
    // writer specialised for the offset width and byte order does it (the
    // bytes are those of the general walk below, which Transfer on a fresh
    // writer runs).
    template<class T>
    void TransferRoot(T& root, const char* name = "Base")
    {
        if (!WriteRootDirect(root))
            Transfer(root, name);
    }

    template<class T>
    void Transfer(T& data, const char* = nullptr, FieldMetaFlags = kNoFieldFlags)
    {
        const bool pushed = m_PushNext;
        if constexpr (kIsSerializeScalar<T>)
        {
            if (pushed)
                Push(BlobDetail::ScalarWidth<T>(), &data, BlobDetail::ScalarWidth<T>());
            TransferBasicData(data);
        }
        else if constexpr (BlobDetail::kIsFloat4<T>)
        {
            if (pushed)
                Push(16, &data, 16);
            WriteFloat4(data);
        }
        else
        {
            const BlobLayout layout = Measure(data);
            if (pushed)
                Push(layout.size, &data, layout.alignment);
            Align(layout.alignment);
            WriteValue(data);
        }
        if (pushed)
            Pop();
    }

    // ---- block operations ----
    // Opens a block of `size` bytes at the blob's end rounded up to
    // `alignment` (a power of two); the new bytes read zero.
    void Push(uint64_t size, const void* source, uint32_t alignment)
    {
        const uint64_t start = BlobDetail::RoundUp(m_Destination.size(), alignment);
        if (m_Blocks.capacity() == 0)
            m_Blocks.reserve(32); // blocks nest as deep as the graph; most graphs stay within this
        m_Blocks.push_back(Block{start, 0, source, size});
        const size_t end = static_cast<size_t>(start + size);
        if (end > m_Destination.capacity())
            Grow(end);
        const size_t before = m_Destination.size();
        m_Destination.resize(end);
        std::memset(m_Destination.data() + before, 0, end - before);
        m_PushNext = false;
    }
    void Pop()
    {
        if (m_Blocks.empty())
            ReportNoBlock();
        else
            m_Blocks.pop_back();
    }
    // Moves the top block's cursor to the next multiple of `alignment`.
    void Align(uint32_t alignment)
    {
        if (Block* block = Top())
        {
            block->cursor = BlobDetail::RoundUp(block->start + block->cursor, alignment) - block->start;
            if (block->cursor > block->size)
                ReportOverrun(block->size, block->cursor, 0);
        }
    }
    // Writes one reference at the write position: the distance to where a
    // pointee pushed next with `alignment` will start, or 0 without target.
    // False (and nothing written, record at kBlobNoTarget) when it does not fit.
    bool WriteOffsetPtr(bool hasTarget, BlobPointerRecord* record, uint32_t alignment)
    {
        Block* block = Top();
        const uint64_t width = m_Use64BitOffsets ? 8 : 4;
        if (block == nullptr || block->cursor + width > block->size)
        {
            if (block != nullptr)
                ReportOverrun(block->size, block->cursor, width);
            if (record != nullptr)
                *record = BlobPointerRecord{kBlobNoTarget, kBlobNoTarget, kBlobNoTarget};
            return false;
        }
        m_PushNext = hasTarget;
        const uint64_t size = m_Destination.size();
        const uint64_t target = BlobDetail::RoundUp(size, alignment);
        const uint64_t position = block->start + block->cursor;
        block->cursor += width;
        WriteOffsetValue(position, hasTarget ? static_cast<int64_t>(target - position) : 0);
        if (record != nullptr)
        {
            *record = hasTarget ? BlobPointerRecord{position, target, size}
                                : BlobPointerRecord{kBlobNoTarget, kBlobNoTarget, kBlobNoTarget};
        }
        return true;
    }
    // Stores an offset at a blob position in the target's width and order.
    void WriteOffsetValue(uint64_t position, int64_t value)
    {
        const uint64_t width = m_Use64BitOffsets ? 8 : 4;
        if (position + width > m_Destination.size())
        {
            ReportOffsetOutside(position);
            return;
        }
        BlobDetail::StoreOffset(m_Destination.data() + position, value, m_Use64BitOffsets, m_Swap);
    }
    // With de-duplication on, points the reference at an earlier aligned
    // stretch equal to its just-written target and drops the copy.
    void DeduplicateTarget(const BlobPointerRecord& record, uint32_t alignment)
    {
        if (m_Deduplicate)
            DeduplicateWrittenTarget(record, alignment);
    }

    template<class T>
    void TransferBasicData(T value)
    {
        typedef typename SerializeScalarStorage<T>::type Storage;
        if constexpr (std::is_same_v<Storage, bool>)
            WriteScalar<uint8_t>(value ? 1 : 0);
        else
            WriteScalar<Storage>(static_cast<Storage>(value));
    }

private:
    struct Block
    {
        uint64_t start;
        uint64_t cursor;
        const void* source;
        uint64_t size;
    };

    Block* Top()
    {
        if (m_Blocks.empty())
        {
            ReportNoBlock();
            return nullptr;
        }
        return &m_Blocks.back();
    }

    // Aligns the cursor to the scalar's width and writes it: Align and a
    // write in one step, checked the same way.
    template<class T>
    void WriteScalar(T value)
    {
        static_assert(sizeof(T) == 1 || sizeof(T) == 4, "blob scalars are bytes or 32-bit values");
        Block* block = Top();
        if (block == nullptr)
            return;
        const uint64_t cursor = BlobDetail::RoundUp(block->start + block->cursor, sizeof(T)) - block->start;
        if (cursor + sizeof(T) > block->size)
        {
            const bool alignmentPassedTheEnd = cursor > block->size && cursor != block->cursor;
            block->cursor = cursor;
            ReportOverrun(block->size, block->cursor, alignmentPassedTheEnd ? 0 : sizeof(T));
            return;
        }
        BlobDetail::StoreScalar(m_Destination.data() + block->start + cursor, value, m_Swap);
        block->cursor = cursor + sizeof(T);
    }

    // A vector: its four components, each aligned to 4, which after the
    // vector's own alignment lie back to back.
    void WriteFloat4(const Float4& vector)
    {
        Block* block = Top();
        if (block == nullptr)
            return;
        const uint64_t cursor = BlobDetail::RoundUp(block->start + block->cursor, 16) - block->start;
        if (cursor + 16 > block->size)
        {
            // Written component by component: what fits is written.
            Align(16);
            TransferBasicData(vector.x);
            TransferBasicData(vector.y);
            TransferBasicData(vector.z);
            TransferBasicData(vector.w);
            return;
        }
        uint8_t* out = m_Destination.data() + block->start + cursor;
        if (m_Swap)
        {
            const float components[4] = {vector.x, vector.y, vector.z, vector.w};
            for (int i = 0; i < 4; ++i)
                BlobDetail::StoreScalar(out + 4 * i, components[i], true);
        }
        else
        {
            const float components[4] = {vector.x, vector.y, vector.z, vector.w};
            std::memcpy(out, components, 16);
        }
        block->cursor = cursor + 16;
    }

    // A referenced record in its own block, with the layout its reference
    // already measured: what Transfer does after a reference, measured once.
    template<class T>
    void WritePushedRecord(T& data, const BlobLayout& layout)
    {
        Push(layout.size, &data, layout.alignment);
        WriteValue(data);
        Pop();
    }

    template<class Writer, class T>
    friend void BlobDetail::WriteValueWith(Writer& writer, T& data);
    template<class T>
    void WriteValue(T& data) { BlobDetail::WriteValueWith(*this, data); }

    template<class U>
    void WritePointer(OffsetPtr<U>& pointer)
    {
        Align(8);
        U* target = pointer.Get();
        const BlobLayout layout = target != nullptr ? Measure(*target) : BlobLayout{8, 8};
        const uint32_t alignment = layout.alignment;
        BlobPointerRecord record;
        if (!WriteOffsetPtr(target != nullptr, &record, alignment))
            return;
        if (target != nullptr)
        {
            if constexpr (kIsSerializeScalar<U> || BlobDetail::kIsFloat4<U>)
                Transfer(*target);
            else
                WritePushedRecord(*target, layout);
        }
        DeduplicateTarget(record, alignment);
    }

    template<class U>
    void WriteArray(OffsetPtrArrayTransfer<U>& array)
    {
        Align(8);
        const uint32_t count = array.size;
        U* first = array.data.Get();
        if (count != 0 && first == nullptr)
        {
            ReportNullArray(count);
            WriteOffsetPtr(false, nullptr, 8);
            return;
        }
        BlobLayout element = {8, 8};
        if constexpr (!BlobDetail::kIsPointer<U>)
        {
            if (count != 0)
                element = Measure(*first);
        }
        BlobPointerRecord record;
        if (!WriteOffsetPtr(count != 0, &record, element.alignment))
            return;
        if (count != 0)
        {
            Push(uint64_t(count) * element.size, first, element.alignment);
            if constexpr (kIsSerializeScalar<U> && !std::is_same_v<std::remove_cv_t<U>, bool>)
                WriteScalarRun(first, count);
            else if constexpr (kIsSerializeScalar<U> || BlobDetail::kIsFloat4<U>)
            {
                for (uint32_t i = 0; i < count; ++i)
                    Transfer(first[i]);
            }
            else
            {
                // Every element has the layout measured above; nothing is
                // pushed for an element itself.
                for (uint32_t i = 0; i < count; ++i)
                {
                    Align(element.alignment);
                    WriteValue(first[i]);
                }
            }
            Pop();
        }
        DeduplicateTarget(record, element.alignment);
    }

    // The elements of a scalar array, which lie back to back in their block.
    template<class U>
    void WriteScalarRun(const U* values, uint32_t count)
    {
        Block& block = m_Blocks.back();
        const uint64_t bytes = uint64_t(count) * sizeof(U);
        uint8_t* out = m_Destination.data() + block.start;
        if constexpr (sizeof(U) == 4)
        {
            if (m_Swap)
            {
                for (uint32_t i = 0; i < count; ++i)
                    BlobDetail::StoreScalar(out + uint64_t(i) * 4, values[i], true);
                block.cursor = bytes;
                return;
            }
        }
        std::memcpy(out, values, bytes);
        block.cursor = bytes;
    }

    template<bool Wide, bool Swap> friend class BlobDirectWriter;

    template<class T>
    bool WriteRootDirect(T& root);
    // Makes the destination at least `end` bytes long, the new bytes as the
    // storage held them (the root writer writes or zeroes each); grows ahead
    // so that a blob larger than foreseen grows a few times only.
    void Extend(uint64_t end)
    {
        if (end <= m_Destination.size())
            return;
        const size_t size = static_cast<size_t>(std::max<uint64_t>(end, 2 * uint64_t(m_Destination.size())));
        if (size > m_Destination.capacity())
            Grow(size);
        m_Destination.resize(size);
    }

    void Grow(size_t needed);
    void DeduplicateWrittenTarget(const BlobPointerRecord& record, uint32_t alignment);
    void ReportOverrun(uint64_t blockSize, uint64_t cursor, uint64_t bytes);
    void ReportNoBlock();
    void ReportOffsetOutside(uint64_t position);
    void ReportNullArray(uint32_t count);

    TransferOptions m_Flags;
    Destination& m_Destination;
    int32_t m_TargetPlatform;
    bool m_PushNext = true;
    bool m_Deduplicate = false;
    bool m_Use64BitOffsets;
    bool m_Swap;
    bool m_Error = false;
    dynamic_array<Block, kMemSerialization> m_Blocks;
};

// The writer behind TransferRoot: the same transfer protocol and layout as
// BlobWriteTransfer, with the offset width and byte order fixed at compile
// time and one writer per block, so that once the body is inlined the layout
// arithmetic and the bounds checks of a record that matches its measured size
// fold away. Blocks are appended at the blob's end (which the root writer
// sized from the type's previous blob, so a graph like the last one takes one
// allocation); a write that does not fit its block is refused and reported
// as the general writer does.
template<bool Wide, bool Swap>
class BlobDirectWriter
{
public:
    // Writes `value` as a block at `start` (the caller has made the blob at
    // least that long) and what it refers to from `end` on; answers the new
    // end. One whole body per call with the writer a local, so its cursor and
    // block size stay in registers and fold with the layout.
    template<class T>
    static uint64_t WriteBlock(BlobWriteTransfer& owner, T& value, uint64_t start, uint64_t end)
    {
        return WriteBlockIn(owner, value, start, end, owner.m_Destination.data(), owner.m_Destination.size());
    }

    static constexpr bool HasOffsetPtrExtraWord() { return false; }
    static constexpr bool Uses64BitOffsets() { return Wide; }
    template<class T>
    static BlobLayout Measure(T& value) { return BlobSize::Measure(value, Wide, false); }
    TransferOptions GetFlags() const { return m_Owner.GetFlags(); }
    BlobAllocator* GetAllocator() const { return nullptr; }
    static constexpr bool ConvertEndianess() { return Swap; }
    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return true; }
    static constexpr bool IsRemapPPtrTransfer() { return false; }
    static constexpr bool IsTypeTreeTransfer() { return false; }
    static constexpr bool IsSafeReadTransfer() { return false; }
    void SetVersion(int) {}
    static constexpr bool IsCurrentVersion() { return true; }
    static constexpr bool IsOldVersion(int) { return false; }

    template<class T>
    void Transfer(T& data, const char* = nullptr, FieldMetaFlags = kNoFieldFlags)
    {
        if constexpr (kIsSerializeScalar<T>)
        {
            typedef typename SerializeScalarStorage<std::remove_cv_t<T>>::type Storage;
            if constexpr (std::is_same_v<Storage, bool>)
                WriteScalar<uint8_t>(data ? 1 : 0);
            else
                WriteScalar<Storage>(static_cast<Storage>(data));
        }
        else if constexpr (BlobDetail::kIsFloat4<T>)
            WriteFloat4(data);
        else
        {
            Align(Measure(data).alignment);
            WriteValue(data);
        }
    }

private:
    static constexpr uint64_t kOffsetWidth = Wide ? 8 : 4;

    // WriteBlock with the destination's bytes and length as last seen.
    template<class T>
    __attribute__((flatten, noinline)) static uint64_t WriteBlockIn(BlobWriteTransfer& owner, T& value, uint64_t start, uint64_t end,
                                                                    uint8_t* blob, uint64_t length)
    {
        const BlobLayout layout = Measure(value);
        BlobDirectWriter writer(owner, start, layout, end, blob, length);
        writer.WriteWhole(value);
        // The last target last: a chain of records of one type loops instead
        // of nesting, with the blob's address kept in a register.
        const PendingTarget pending = writer.m_Pending;
        if (pending.write == &WritePendingBlock<T>)
            return WriteBlockIn(owner, *static_cast<T*>(const_cast<void*>(pending.target)), pending.start, writer.m_End,
                                writer.m_Blob, writer.m_Length);
        if (pending.write != nullptr)
            return pending.write(owner, pending.target, pending.start, writer.m_End);
        return writer.m_End;
    }

    BlobDirectWriter(BlobWriteTransfer& owner, uint64_t start, const BlobLayout& layout, uint64_t end, uint8_t* blob, uint64_t length)
        : m_Owner(owner), m_Blob(blob), m_Length(length), m_Start(start), m_Size(layout.size), m_Alignment(layout.alignment), m_End(end)
    {
    }

    // A referenced record whose block is placed but not yet written: it is
    // written before anything else is appended (so its own targets follow it
    // as the layout wants), or once its referrer's block is done.
    struct PendingTarget
    {
        uint64_t (*write)(BlobWriteTransfer&, const void*, uint64_t, uint64_t) = nullptr;
        const void* target = nullptr;
        uint64_t start = 0;
    };
    template<class U>
    static uint64_t WritePendingBlock(BlobWriteTransfer& owner, const void* target, uint64_t start, uint64_t end)
    {
        return WriteBlock(owner, *static_cast<U*>(const_cast<void*>(target)), start, end);
    }
    void WritePending()
    {
        if (m_Pending.write == nullptr)
            return;
        const PendingTarget pending = m_Pending;
        m_Pending = PendingTarget();
        m_End = pending.write(m_Owner, pending.target, pending.start, m_End);
        Reload();
    }
    // Finishes a block that is not the last in a chain: answers the end.
    uint64_t Finish()
    {
        WritePending();
        return m_End;
    }

    // After a nested write the blob may have grown (and moved).
    void Reload()
    {
        m_Blob = m_Owner.m_Destination.data();
        m_Length = m_Owner.m_Destination.size();
    }

    // The block's value: a scalar or vector is written as a field, the rest
    // as their own bytes; what they leave (padding, refused writes) is zeroed.
    template<class T>
    void WriteWhole(T& value)
    {
        if constexpr (kIsSerializeScalar<T> || BlobDetail::kIsFloat4<T>)
            Transfer(value);
        else
            WriteValue(value);
        ZeroUpTo(m_Size);
    }

    uint8_t* Out(uint64_t cursor) { return m_Blob + m_Start + cursor; }

    // The blob's storage is not cleared: the block's bytes before `cursor`
    // that no write covered (alignment gaps) are zeroed before the next write.
    // Writes go forward only, so one mark is enough.
    void ZeroUpTo(uint64_t cursor)
    {
        const int64_t gap = static_cast<int64_t>(cursor - m_Written);
        if (gap > 0)
            std::memset(Out(m_Written), 0, static_cast<size_t>(gap));
    }

    // The cursor rounded as the general writer rounds it: by blob position.
    // A block starts at a multiple of its alignment, so only a field aligned
    // more than its block (a body its measurer disagrees with) needs the start.
    uint64_t Aligned(uint32_t alignment) const
    {
        if (alignment <= m_Alignment)
            return BlobDetail::RoundUp(m_Cursor, alignment);
        return BlobDetail::RoundUp(m_Start + m_Cursor, alignment) - m_Start;
    }
    void Align(uint32_t alignment)
    {
        m_Cursor = Aligned(alignment);
        if (m_Cursor > m_Size)
            m_Owner.ReportOverrun(m_Size, m_Cursor, 0);
    }

    template<class S>
    void WriteScalar(S value)
    {
        static_assert(sizeof(S) == 1 || sizeof(S) == 4, "blob scalars are bytes or 32-bit values");
        const uint64_t cursor = Aligned(sizeof(S));
        if (cursor + sizeof(S) > m_Size)
        {
            const bool alignmentPassedTheEnd = cursor > m_Size && cursor != m_Cursor;
            m_Cursor = cursor;
            m_Owner.ReportOverrun(m_Size, m_Cursor, alignmentPassedTheEnd ? 0 : sizeof(S));
            return;
        }
        ZeroUpTo(cursor);
        BlobDetail::StoreScalar(Out(cursor), value, Swap);
        m_Cursor = cursor + sizeof(S);
        m_Written = m_Cursor;
    }

    void WriteFloat4(const Float4& vector)
    {
        const uint64_t cursor = Aligned(16);
        if (cursor + 16 > m_Size || Swap)
        {
            // Component by component: what fits is written.
            Align(16);
            WriteScalar<float>(vector.x);
            WriteScalar<float>(vector.y);
            WriteScalar<float>(vector.z);
            WriteScalar<float>(vector.w);
            return;
        }
        ZeroUpTo(cursor);
        const float components[4] = {vector.x, vector.y, vector.z, vector.w};
        std::memcpy(Out(cursor), components, 16);
        m_Cursor = cursor + 16;
        m_Written = m_Cursor;
    }

    template<class Writer, class T>
    friend void BlobDetail::WriteValueWith(Writer& writer, T& data);
    template<class T>
    void WriteValue(T& data) { BlobDetail::WriteValueWith(*this, data); }

    // Claims the reference's slot at the cursor; false (reported) when it does
    // not fit. Its offset is stored once the target's place is known (0 by
    // StoreNoTarget).
    bool ClaimOffset(uint64_t& position)
    {
        if (m_Cursor + kOffsetWidth > m_Size)
        {
            m_Owner.ReportOverrun(m_Size, m_Cursor, kOffsetWidth);
            return false;
        }
        ZeroUpTo(m_Cursor);
        position = m_Cursor;
        m_Cursor += kOffsetWidth;
        m_Written = m_Cursor;
        return true;
    }
    void StoreNoTarget(uint64_t position) { BlobDetail::StoreOffset(Out(position), 0, Wide, false); }
    // Opens the block of a target at the blob's end (its alignment gap
    // zeroed) and points the slot at it.
    uint64_t AppendTarget(uint64_t position, uint64_t size, uint32_t alignment)
    {
        WritePending();
        const uint64_t gapStart = m_End;
        const uint64_t start = BlobDetail::RoundUp(gapStart, alignment);
        m_End = start + size;
        if (m_End > m_Length)
        {
            m_Owner.Extend(m_End);
            Reload();
        }
        if (start != gapStart)
            std::memset(m_Blob + gapStart, 0, static_cast<size_t>(start - gapStart));
        BlobDetail::StoreOffset(Out(position), static_cast<int64_t>(start - (m_Start + position)), Wide, Swap);
        return start;
    }

    template<class U>
    void WritePointer(OffsetPtr<U>& pointer)
    {
        Align(8);
        uint64_t position;
        if (!ClaimOffset(position))
            return;
        U* target = pointer.Get();
        if (target == nullptr)
        {
            StoreNoTarget(position);
            return;
        }
        const BlobLayout layout = Measure(*target);
        const uint64_t start = AppendTarget(position, layout.size, layout.alignment);
        m_Pending.write = &WritePendingBlock<U>;
        m_Pending.target = target;
        m_Pending.start = start;
    }

    template<class U>
    void WriteArray(OffsetPtrArrayTransfer<U>& array)
    {
        Align(8);
        const uint32_t count = array.size;
        U* first = array.data.Get();
        if (count != 0 && first == nullptr)
            m_Owner.ReportNullArray(count);
        uint64_t position;
        if (!ClaimOffset(position))
            return;
        if (count == 0 || first == nullptr)
        {
            StoreNoTarget(position);
            return;
        }
        BlobLayout element = {8, 8};
        if constexpr (!BlobDetail::kIsPointer<U>)
            element = Measure(*first);
        const uint64_t start = AppendTarget(position, uint64_t(count) * element.size, element.alignment);
        typedef std::remove_cv_t<U> Element;
        constexpr bool plainBytes = (kIsSerializeScalar<Element> && !std::is_same_v<Element, bool> && (sizeof(Element) == 1 || !Swap))
            || (BlobDetail::kIsFloat4<Element> && !Swap);
        if constexpr (plainBytes)
        {
            // Scalars and vectors lie back to back in their block as in memory.
            CopyBytes(m_Blob + start, first, uint64_t(count) * sizeof(Element));
        }
        else
        {
            // Each element in its own stretch of the block, of the measured size.
            for (uint32_t i = 0; i < count; ++i)
            {
                BlobDirectWriter writer(m_Owner, start + uint64_t(i) * element.size, element, m_End, m_Blob, m_Length);
                writer.WriteWhole(first[i]);
                m_End = writer.Finish();
                m_Blob = writer.m_Blob;
                m_Length = writer.m_Length;
            }
        }
    }

    // Short runs (a record's array) copied inline: a call costs more than
    // the copy.
    static void CopyBytes(uint8_t* out, const void* from, uint64_t bytes)
    {
        const uint8_t* in = static_cast<const uint8_t*>(from);
        if (bytes > 256)
        {
            std::memcpy(out, in, static_cast<size_t>(bytes));
            return;
        }
        if (bytes >= 16)
        {
            // 32 bytes a step (both loads before the stores), then the last
            // 16 bytes, which may overlap what is already copied.
            uint64_t at = 0;
            for (; at + 32 <= bytes; at += 32)
            {
                uint8_t chunk[32];
                __builtin_memcpy(chunk, in + at, 32);
                __builtin_memcpy(out + at, chunk, 32);
            }
            if (at != bytes)
                Copy16(out + bytes - 16, in + bytes - 16);
            if (at + 16 < bytes)
                Copy16(out + at, in + at);
            return;
        }
        for (; bytes != 0; --bytes)
            *out++ = *in++;
    }
    static void Copy16(uint8_t* out, const uint8_t* in)
    {
        uint8_t chunk[16];
        __builtin_memcpy(chunk, in, 16);
        __builtin_memcpy(out, chunk, 16);
    }

    BlobWriteTransfer& m_Owner;
    uint8_t* m_Blob = nullptr; // the destination's bytes and length, as last seen
    uint64_t m_Length = 0;
    uint64_t m_Start;
    uint64_t m_Size;
    uint32_t m_Alignment;
    uint64_t m_End;
    uint64_t m_Cursor = 0;
    uint64_t m_Written = 0; // the block's bytes before this are written or zeroed
    PendingTarget m_Pending;
};

template<class T>
bool BlobWriteTransfer::WriteRootDirect(T& root)
{
    if constexpr (BlobDetail::kIsArray<T>)
        return false;
    else
    {
        if (m_Deduplicate || !m_PushNext || !m_Blocks.empty())
            return false;
        // Blobs of one root type tend to be alike: the last one's size is the
        // first guess, so the usual write allocates and clears once.
        static std::atomic<uint64_t> s_LastBlobSize{0};
        const BlobLayout layout = Measure(root);
        const uint64_t before = m_Destination.size();
        const uint64_t start = BlobDetail::RoundUp(before, layout.alignment);
        uint64_t end = start + layout.size;
        Extend(std::max(end, start + s_LastBlobSize.load(std::memory_order_relaxed)));
        std::memset(m_Destination.data() + before, 0, static_cast<size_t>(start - before));
        if (m_Use64BitOffsets)
            end = m_Swap ? BlobDirectWriter<true, true>::WriteBlock(*this, root, start, end)
                         : BlobDirectWriter<true, false>::WriteBlock(*this, root, start, end);
        else
            end = m_Swap ? BlobDirectWriter<false, true>::WriteBlock(*this, root, start, end)
                         : BlobDirectWriter<false, false>::WriteBlock(*this, root, start, end);
        m_Destination.resize(static_cast<size_t>(end));
        s_LastBlobSize.store(end - start, std::memory_order_relaxed);
        return true;
    }
}
