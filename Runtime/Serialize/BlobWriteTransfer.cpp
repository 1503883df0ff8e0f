#include "Runtime/Serialize/BlobWriteTransfer.h"

#include <algorithm>

#include "Runtime/Logging/LogAssert.h"

namespace
{
const size_t kMinimumCapacity = 4096;
}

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

// Doubles the storage and moves the bytes with one memcpy: the vector's own
// reallocation copies byte by byte through the labelled allocator, and
// growing to exactly each new size would copy the blob once per block.
void BlobWriteTransfer::Grow(size_t needed)
{
    // Starting at a few kilobytes saves the many small steps of a large blob.
    const size_t capacity = std::max({needed, m_Destination.capacity() * 2, kMinimumCapacity});
    Destination grown(m_Destination.get_allocator());
    grown.reserve(capacity);
    grown.resize(m_Destination.size());
    if (!m_Destination.empty())
        std::memcpy(grown.data(), m_Destination.data(), m_Destination.size());
    m_Destination.swap(grown);
}

void BlobWriteTransfer::DeduplicateWrittenTarget(const BlobPointerRecord& record, uint32_t alignment)
{
    if (record.targetPosition == kBlobNoTarget || record.targetPosition == 0)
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

void BlobWriteTransfer::ReportOverrun(uint64_t blockSize, uint64_t cursor, uint64_t bytes)
{
    m_Error = true;
    if (bytes == 0)
        ErrorStringFormat("Blob write alignment moves past the end of its %llu-byte block (at %llu)",
                          static_cast<unsigned long long>(blockSize), static_cast<unsigned long long>(cursor));
    else
        ErrorStringFormat("Blob write of %llu bytes at %llu overruns its %llu-byte block; nothing written",
                          static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(cursor),
                          static_cast<unsigned long long>(blockSize));
}

void BlobWriteTransfer::ReportOffsetOutside(uint64_t position)
{
    m_Error = true;
    ErrorStringFormat("Blob offset at %llu lies past the blob's end (%llu bytes)",
                      static_cast<unsigned long long>(position), static_cast<unsigned long long>(m_Destination.size()));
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
