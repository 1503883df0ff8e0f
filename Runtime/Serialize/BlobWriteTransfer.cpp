#include "Runtime/Serialize/BlobWriteTransfer.h"

#include "Runtime/Logging/LogAssert.h"

bool IsPlatform64Bit(int32_t targetPlatform)
{
    return targetPlatform == -2 || targetPlatform == 19 || targetPlatform == 24 || targetPlatform == 25;
}

BlobWriteTransfer::BlobWriteTransfer(Destination& destination, TransferOptions flags, int32_t targetPlatform)
    : m_Flags(flags)
    , m_Destination(destination)
    , m_TargetPlatform(targetPlatform)
    , m_Use64BitOffsets(IsPlatform64Bit(targetPlatform))
    , m_Swap((flags & SwappedByteOrderOption) != 0)
{
}

BlobWriteTransfer::~BlobWriteTransfer() = default;

void BlobWriteTransfer::Push(uint64_t size, const void* source, uint32_t alignment)
{
    const uint64_t start = BlobDetail::RoundUp(m_Destination.size(), alignment);
    m_Blocks.push_back(Block{start, 0, source, size});
    // Padding and the block read zero until written.
    m_Destination.resize(static_cast<size_t>(start + size));
    m_PushNext = false;
}

void BlobWriteTransfer::Pop()
{
    if (m_Blocks.empty())
    {
        ReportNoBlock();
        return;
    }
    m_Blocks.pop_back();
}

bool BlobWriteTransfer::WriteOffsetPtr(bool hasTarget, BlobPointerRecord* record, uint32_t alignment)
{
    Block* block = Top();
    const uint64_t width = m_Use64BitOffsets ? 8 : 4;
    if (block == nullptr || block->cursor + width > block->size)
    {
        if (block != nullptr)
            ReportOverrun(*block, width);
        if (record != nullptr)
            *record = BlobPointerRecord{kBlobNoTarget, kBlobNoTarget, kBlobNoTarget};
        return false;
    }
    m_PushNext = hasTarget;
    const uint64_t size = m_Destination.size();
    const uint64_t target = BlobDetail::RoundUp(size, alignment);
    const uint64_t position = block->start + block->cursor;
    WriteOffsetValue(position, hasTarget ? static_cast<int64_t>(target - position) : 0);
    if (record != nullptr)
    {
        *record = hasTarget ? BlobPointerRecord{position, target, size}
                            : BlobPointerRecord{kBlobNoTarget, kBlobNoTarget, kBlobNoTarget};
    }
    block->cursor += width;
    return true;
}

void BlobWriteTransfer::WriteOffsetValue(uint64_t position, int64_t value)
{
    const uint64_t width = m_Use64BitOffsets ? 8 : 4;
    if (position + width > m_Destination.size())
    {
        ErrorStringFormat("Blob offset at %llu lies past the blob's end (%llu bytes)",
                          static_cast<unsigned long long>(position), static_cast<unsigned long long>(m_Destination.size()));
        m_Error = true;
        return;
    }
    uint8_t* out = m_Destination.data() + position;
    if (m_Use64BitOffsets)
    {
        uint64_t bits = static_cast<uint64_t>(value);
        if (m_Swap)
            bits = __builtin_bswap64(bits);
        std::memcpy(out, &bits, 8);
    }
    else
    {
        uint32_t bits = static_cast<uint32_t>(static_cast<uint64_t>(value));
        if (m_Swap)
            bits = __builtin_bswap32(bits);
        std::memcpy(out, &bits, 4);
    }
}

void BlobWriteTransfer::DeduplicateTarget(const BlobPointerRecord& record, uint32_t alignment)
{
    if (!m_Deduplicate || record.targetPosition == kBlobNoTarget || record.targetPosition == 0)
        return;
    const uint64_t size = m_Destination.size();
    if (record.targetPosition > size || record.sizeBefore > record.targetPosition)
        return;
    const uint64_t length = size - record.targetPosition;
    const uint8_t* bytes = m_Destination.data();
    // An earlier stretch may run into the new bytes; it is compared as it lies.
    for (uint64_t candidate = 0; candidate < record.targetPosition; candidate += alignment)
    {
        if (std::memcmp(bytes + candidate, bytes + record.targetPosition, static_cast<size_t>(length)) == 0)
        {
            WriteOffsetValue(record.pointerPosition, static_cast<int64_t>(candidate) - static_cast<int64_t>(record.pointerPosition));
            m_Destination.resize(static_cast<size_t>(record.sizeBefore));
            return;
        }
    }
}

void BlobWriteTransfer::ReportOverrun(const Block& block, uint64_t bytes)
{
    m_Error = true;
    if (bytes == 0)
        ErrorStringFormat("Blob write alignment moves past the end of its %llu-byte block (at %llu)",
                          static_cast<unsigned long long>(block.size), static_cast<unsigned long long>(block.cursor));
    else
        ErrorStringFormat("Blob write of %llu bytes at %llu overruns its %llu-byte block; nothing written",
                          static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(block.cursor),
                          static_cast<unsigned long long>(block.size));
}

void BlobWriteTransfer::ReportNoBlock()
{
    m_Error = true;
    ErrorString("Blob write without an open block");
}

void BlobWriteTransfer::ReportNullArray(uint32_t count)
{
    m_Error = true;
    ErrorStringFormat("Blob array of %u elements has no data; written as empty", count);
}
