/*
 * Owns a mesh's vertex block and the tables that describe it: which channels exist, their formats,
 * and the stream, offset and stride where each one lies. ComputeLayout is the centre: from channel
 * masks and formats it fills the tables and m_DataSize without touching the block. Copying, Resize
 * and reading then allocate or refit the block to that size, moving vertices with
 * ConvertCopyChannels where the layout changed. Blocks made here carry zeroed spare bytes past
 * m_DataSize, which each path that replaces or reallocates the block preserves.
 */
#include "Runtime/Meshes/VertexData.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Base/Assert.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
// Bytes per component, indexed by the stored format value.
const uint8_t kChannelFormatSizes[kVertexChannelFormatCount] = {4, 2, 1, 1};
constexpr size_t kVertexDataAlignment = 32;
constexpr uint32_t kSpareBytes = 16;
// Meta flags of every stored field of vertex data.
constexpr FieldMetaFlags kVertexDataFieldFlags = 1;

// Rounds up to a multiple of 16: 0 stays 0, 120 becomes 128. It works in 64 bits so that large
// vertex counts do not wrap before the size check.
uint64_t AlignUp16(uint64_t value)
{
    return (value + 15) & ~uint64_t(15);
}

uint8_t Format(VertexChannelFormat format)
{
    return static_cast<uint8_t>(format);
}
}

// Indexed by shader channel. All eight together make a vertex of 12 + 12 + 4 + 4 * 8 + 16 = 76
// bytes.
const VertexChannelFormats kDefaultVertexChannelFormats = {
    {Format(VertexChannelFormat::Float32), 3}, {Format(VertexChannelFormat::Float32), 3},
    {Format(VertexChannelFormat::UNorm8), 4},  {Format(VertexChannelFormat::Float32), 2},
    {Format(VertexChannelFormat::Float32), 2}, {Format(VertexChannelFormat::Float32), 2},
    {Format(VertexChannelFormat::Float32), 2}, {Format(VertexChannelFormat::Float32), 4},
};
const ShaderChannelMask kSingleStreamArrangement[kMaxVertexStreams] = {0xFF, 0, 0, 0};
// Bits 0, 1 and 7 go to stream 0 and bits 2 to 6 to stream 1. In the default formats that is 40
// and 36 bytes per vertex.
const ShaderChannelMask kSkinStreamArrangement[kMaxVertexStreams] = {0x83, 0x7C, 0, 0};

int GetChannelFormatSize(uint8_t format)
{
    VELMO_ASSERT(format < kVertexChannelFormatCount);
    // The mask keeps the index within the four entries of the table, whatever byte is passed.
    return kChannelFormatSizes[format & 3];
}

uint32_t ChannelInfo::GetDataSize() const
{
    return static_cast<uint32_t>(dimension) * static_cast<uint32_t>(GetChannelFormatSize(format));
}

void CopyChannelLayout(const ChannelInfoArray source, ChannelInfoArray destination)
{
    std::memcpy(destination, source, sizeof(ChannelInfoArray));
}

// A bytewise order over whole records, useful for sorting or as a key. It says nothing about size,
// and two layouts that differ only in a stream or offset count as different.
bool ChannelLayoutLess(const ChannelInfoArray a, const ChannelInfoArray b)
{
    return std::memcmp(a, b, sizeof(ChannelInfoArray)) < 0;
}

// Packs the channels of mask in channel order and returns the vertex size. Entries of offsets
// outside the mask are not written, and a null offsets gives just the size. Mask 0x7 in the
// default formats gives offsets 0, 12 and 24 and returns 28.
uint32_t ComputeChannelOffsets(ShaderChannelMask mask, const VertexChannelFormats formats, uint8_t* offsets)
{
    uint32_t size = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if ((mask & (1u << c)) == 0)
            continue;
        if (offsets != nullptr)
            offsets[c] = static_cast<uint8_t>(size);
        size += formats[c].dimension * GetChannelFormatSize(formats[c].format);
    }
    return size;
}

// Lays the union of both masks into stream 0 and returns the stride. A channel in both masks takes
// its format from A. Entries of out for channels in neither mask are left as they were, so the
// caller must initialise them if it reads them.
uint32_t CalculateMergedChannelLayout(ShaderChannelMask maskA, const VertexChannelFormats formatsA, ShaderChannelMask maskB,
                                      const VertexChannelFormats formatsB, ChannelInfoArray out)
{
    uint32_t stride = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        const uint32_t bit = 1u << c;
        if (((maskA | maskB) & bit) == 0)
            continue;
        const VertexChannelFormatAndDimension& fd = (maskA & bit) != 0 ? formatsA[c] : formatsB[c];
        out[c].stream = 0;
        out[c].offset = static_cast<uint8_t>(stride);
        out[c].format = fd.format;
        out[c].dimension = fd.dimension;
        stride += fd.dimension * GetChannelFormatSize(fd.format);
    }
    return stride;
}

uint32_t CalculateChannelLayout(ShaderChannelMask mask, const VertexChannelFormats formats, ChannelInfoArray out)
{
    // The empty second mask means the second format table is never read.
    return CalculateMergedChannelLayout(mask, formats, 0, formats, out);
}

// The sum is made in size_t so that the spare bytes cannot wrap a 32-bit size. Clearing the whole
// block gives defined values to the gaps between streams, the spare bytes and any channel nobody
// fills. A dataSize of 0 still yields a block of 16 bytes.
uint8_t* AllocateVertexDataBlock(uint32_t dataSize)
{
    const size_t bytes = size_t(dataSize) + kSpareBytes;
    uint8_t* block = static_cast<uint8_t*>(VELMO_MALLOC_ALIGNED(kMemVertexData, bytes, kVertexDataAlignment));
    std::memset(block, 0, bytes);
    return block;
}

void FreeVertexDataBlock(uint8_t* block)
{
    if (block != nullptr)
        VELMO_FREE(kMemVertexData, block);
}

// Copies only the channels that are both in mask and in the source. The source's formats and
// stream arrangement are kept, while offsets and strides are computed anew without the omitted
// channels.
VertexData::VertexData(const VertexData& source, ShaderChannelMask mask)
{
    mask &= source.m_CurrentChannels;
    ShaderChannelMask streams[kMaxVertexStreams];
    VertexChannelFormats formats;
    source.GetStreamMasks(streams);
    source.GetChannelFormats(formats);
    ComputeLayout(source.m_VertexCount, mask, 0, streams, formats);
    if (m_VertexCount == 0)
        return;
    // Allocated before the source block is tested, so a source that has vertices but no block
    // gives a copy filled with zeros.
    m_Data = AllocateVertexDataBlock(m_DataSize);
    if (source.m_Data == nullptr)
        return;
    if (m_DataSize == source.m_DataSize)
        std::memcpy(m_Data, source.m_Data, m_DataSize);
    else
        ConvertCopyChannels(m_VertexCount, mask, source.m_Streams, source.m_Channels, source.m_Data, m_Streams, m_Channels, m_Data);
}

VertexData::~VertexData()
{
    FreeVertexDataBlock(m_Data);
}

// Frees only the block; the layout, vertex count and m_DataSize remain, so a later AllocateBlock
// can recreate it.
void VertexData::Deallocate()
{
    FreeVertexDataBlock(m_Data);
    m_Data = nullptr;
}

// Exchanges the block pointers along with the tables that describe them, so no vertex bytes are
// copied and each block keeps its matching layout.
void VertexData::Swap(VertexData& other)
{
    std::swap(m_Channels, other.m_Channels);
    std::swap(m_Streams, other.m_Streams);
    std::swap(m_VertexSize, other.m_VertexSize);
    std::swap(m_Data, other.m_Data);
    std::swap(m_CurrentChannels, other.m_CurrentChannels);
    std::swap(m_VertexCount, other.m_VertexCount);
    std::swap(m_DataSize, other.m_DataSize);
}

// Rebuilds the tables, m_VertexSize and m_DataSize. Channels listed in added take their format
// from formats; those merely kept retain the format already in m_Channels. A wanted channel that
// no entry of streams contains is dropped, and a channel must not appear in two entries, or it
// would be placed twice. m_Data is left alone, so callers must refit the block afterwards.
void VertexData::ComputeLayout(uint32_t vertexCount, ShaderChannelMask added, ShaderChannelMask removed,
                               const ShaderChannelMask streams[kMaxVertexStreams], const VertexChannelFormats formats)
{
    // Added wins over removed, which lets a caller pass every channel as removed to replace the
    // whole set. Current 0x03 with 0x80 added and 0x02 removed gives 0x81.
    const ShaderChannelMask wanted = (added | (m_CurrentChannels & ~removed)) & kAllShaderChannelsMask;
    m_CurrentChannels = 0;
    m_VertexSize = 0;
    std::memset(m_Streams, 0, sizeof(m_Streams));
    m_VertexCount = vertexCount;

    uint64_t position = 0;
    for (int s = 0; s < kMaxVertexStreams; ++s)
    {
        const ShaderChannelMask mask = wanted & streams[s];
        if (mask == 0)
            continue;
        m_CurrentChannels |= mask;
        uint32_t stride = 0;
        for (int c = 0; c < kShaderChannelCount; ++c)
        {
            if ((mask & (1u << c)) == 0)
                continue;
            ChannelInfo& channel = m_Channels[c];
            channel.stream = static_cast<uint8_t>(s);
            channel.offset = static_cast<uint8_t>(stride);
            // This holds for a channel that was present before too: naming it in added changes its
            // format.
            if ((added & (1u << c)) != 0)
            {
                channel.format = formats[c].format;
                channel.dimension = formats[c].dimension;
            }
            stride += channel.GetDataSize();
        }
        // Stream strides and channel offsets are stored in single bytes.
        VELMO_ASSERT(stride <= 255);
        // Each stream starts at a multiple of 16. Three vertices with strides 40 and 36 put stream
        // 1 at 128, after 120 used bytes, and end at 128 + 108 = 236.
        position = AlignUp16(position);
        m_Streams[s].channelMask = mask;
        m_Streams[s].offset = static_cast<uint32_t>(position);
        m_Streams[s].stride = static_cast<uint8_t>(stride);
        m_VertexSize += stride;
        position += uint64_t(vertexCount) * stride;
    }
    // Clears the records of absent channels, so that stale fields cannot make two equal layouts
    // compare as different.
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if ((m_CurrentChannels & (1u << c)) == 0)
            m_Channels[c] = ChannelInfo{};
    }
    VELMO_ASSERT(position <= UINT32_MAX - kSpareBytes);
    m_DataSize = static_cast<uint32_t>(position);
}

// Changes the vertex count, the channels or their arrangement while keeping the vertices and
// channels common to both layouts. New vertices and channels read as zero. The old tables are
// saved first because ComputeLayout overwrites them and the conversion still needs them to read
// the old block.
void VertexData::Resize(uint32_t vertexCount, ShaderChannelMask added, ShaderChannelMask removed,
                        const ShaderChannelMask streams[kMaxVertexStreams], const VertexChannelFormats formats)
{
    ChannelInfoArray oldChannels;
    StreamInfoArray oldStreams;
    CopyChannelLayout(m_Channels, oldChannels);
    std::memcpy(oldStreams, m_Streams, sizeof(oldStreams));
    const ShaderChannelMask oldMask = m_CurrentChannels;
    const uint32_t oldCount = m_VertexCount;
    uint8_t* oldData = m_Data;
    const uint32_t oldSize = m_DataSize;

    ComputeLayout(vertexCount, added, removed, streams, formats);
    // With no vertices the block goes but the new channel layout stays recorded.
    if (vertexCount == 0)
    {
        Deallocate();
        return;
    }

    bool sameLayout = oldData != nullptr;
    for (int c = 0; sameLayout && c < kShaderChannelCount; ++c)
        sameLayout = oldChannels[c] == m_Channels[c];
    // Stream offsets count as layout. With one stream a new vertex count moves nothing and the
    // block can be reallocated; with strides 40 and 36, going from 3 to 4 vertices moves stream 1
    // from 128 to 160, so the vertices must be copied.
    for (int s = 0; sameLayout && s < kMaxVertexStreams; ++s)
        sameLayout = oldStreams[s] == m_Streams[s];
    if (sameLayout)
    {
        const size_t bytes = size_t(m_DataSize) + kSpareBytes;
        // The same size keeps its block: a reallocation may copy it whole.
        if (m_DataSize != oldSize)
            m_Data = static_cast<uint8_t*>(ReallocWithLabel(oldData, bytes, kVertexDataAlignment, kMemVertexData, kAllocateDefault, "", __LINE__));
        // From the smaller end: a shrunk block must still end in zero spare bytes.
        const uint32_t keep = std::min(oldSize, m_DataSize);
        // Also clears the vertices added by growth. Shrinking 76-byte vertices from 10 to 4 clears
        // bytes 304 to 319, which held vertex data before.
        std::memset(m_Data + keep, 0, bytes - keep);
        return;
    }

    m_Data = AllocateVertexDataBlock(m_DataSize);
    if (oldData != nullptr)
    {
        // Reads through the saved tables and writes through the new ones. The mask leaves out
        // added channels, which have no old data and stay zero from the allocation. The old block
        // can be freed only after this.
        ConvertCopyChannels(std::min(oldCount, vertexCount), oldMask & m_CurrentChannels, oldStreams, oldChannels, oldData, m_Streams,
                            m_Channels, m_Data);
        FreeVertexDataBlock(oldData);
    }
}

// Describes the caller's memory as a single tightly packed channel in stream 0; nothing is
// allocated or copied. Other channel and stream records are left untouched, so record must come in
// with an empty layout.
void VertexData::InitSingleChannelView(VertexData& record, void* memory, uint32_t vertexCount, ShaderChannel channel,
                                       VertexChannelFormatAndDimension formatAndDimension)
{
    const int c = static_cast<int>(channel);
    const uint32_t stride = formatAndDimension.dimension * GetChannelFormatSize(formatAndDimension.format);
    record.m_Data = static_cast<uint8_t*>(memory);
    record.m_VertexCount = vertexCount;
    record.m_VertexSize = stride;
    record.m_DataSize = vertexCount * stride;
    record.m_CurrentChannels = 1u << c;
    record.m_Streams[0].channelMask = 1u << c;
    record.m_Streams[0].stride = static_cast<uint8_t>(stride);
    record.m_Channels[c] = ChannelInfo{0, 0, formatAndDimension.format, formatAndDimension.dimension};
}

void VertexData::GetChannelFormats(VertexChannelFormats out) const
{
    for (int c = 0; c < kShaderChannelCount; ++c)
        out[c] = VertexChannelFormatAndDimension{m_Channels[c].format, m_Channels[c].dimension};
}

void VertexData::GetStreamMasks(ShaderChannelMask out[kMaxVertexStreams]) const
{
    for (int s = 0; s < kMaxVertexStreams; ++s)
        out[s] = m_Streams[s].channelMask;
}

// Returns the channel's address in the first vertex, or null when there is no block or the channel
// is absent. Step to the next vertex by the stride of the channel's stream.
uint8_t* VertexData::GetChannelDataPtr(ShaderChannel channel)
{
    const ChannelInfo& info = m_Channels[static_cast<int>(channel)];
    if (m_Data == nullptr || !info.IsValid())
        return nullptr;
    return m_Data + m_Streams[info.stream].offset + info.offset;
}

void VertexData::SetChannelDefaults(uint32_t firstVertex, uint32_t count, ShaderChannelMask mask)
{
    VELMO_ASSERT(uint64_t(firstVertex) + count <= m_VertexCount);
    if (m_Data == nullptr || firstVertex >= m_VertexCount)
        return;
    // Cannot wrap, because firstVertex was just checked to be below m_VertexCount.
    count = std::min(count, m_VertexCount - firstVertex);
    mask &= m_CurrentChannels;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if ((mask & (1u << c)) == 0)
            continue;
        const ChannelInfo& info = m_Channels[c];
        const StreamInfo& stream = m_Streams[info.stream];
        // Every byte of a colour is set to 0xFF, which in UNorm8 is opaque white; other channels
        // become zero.
        const int value = c == static_cast<int>(ShaderChannel::Color) ? 0xFF : 0;
        uint8_t* p = m_Data + stream.offset + info.offset + size_t(firstVertex) * stream.stride;
        for (uint32_t v = 0; v < count; ++v, p += stream.stride)
            std::memset(p, value, info.GetDataSize());
    }
}

// Reverses the bytes of each component in place, so a second call restores the block. The tables
// themselves are not changed.
void VertexData::SwapEndianness()
{
    if (m_Data == nullptr)
        return;
    for (int s = 0; s < kMaxVertexStreams; ++s)
    {
        const StreamInfo& stream = m_Streams[s];
        if (stream.stride == 0 || m_VertexCount == 0)
            continue;
        uint8_t* vertex = m_Data + stream.offset;
        for (uint32_t v = 0; v < m_VertexCount; ++v, vertex += stream.stride)
        {
            // The running offset relies on ComputeLayout packing a stream's channels in channel
            // order without gaps. One-byte components need no swap but still advance it.
            uint32_t offset = 0;
            for (int c = 0; c < kShaderChannelCount; ++c)
            {
                if ((stream.channelMask & (1u << c)) == 0)
                    continue;
                const ChannelInfo& info = m_Channels[c];
                const int componentSize = GetChannelFormatSize(info.format);
                if (componentSize > 1)
                {
                    // Each component is reversed on its own: two half floats swap bytes 0 and 1,
                    // then 2 and 3.
                    for (int i = 0; i < info.dimension; ++i)
                        std::reverse(vertex + offset + i * componentSize, vertex + offset + (i + 1) * componentSize);
                }
                offset += info.GetDataSize();
            }
        }
    }
}

// Replaces the block with a zeroed one, losing its contents. m_DataSize must already come from
// ComputeLayout.
void VertexData::AllocateBlock()
{
    FreeVertexDataBlock(m_Data);
    m_Data = AllocateVertexDataBlock(m_DataSize);
}

// Turns stored channel records, in any of three forms, into the current layout. Checks run on
// local copies, and the member tables are written only after all have passed. On false the caller
// must set a layout itself, since m_Channels and m_DataSize still describe the old data.
bool VertexData::FixUpChannelsAfterRead(const ChannelInfo* stored, size_t storedCount, ShaderChannelMask storedMask, uint32_t vertexCount)
{
    ChannelInfoArray channels = {};
    switch (storedCount)
    {
        // No records, only a mask. Stored 0x23 keeps its low bits 0x03 and moves bit 5 to bit 7,
        // giving 0x83.
        case 0:
            // Before channel records were stored the tangent was bit 5.
            storedMask = (storedMask & 0x1F) | ((storedMask & 0x20) << 2);
            break;
        // Six records hold channels 0 to 4 and then the tangent, which moves to its present index.
        // The channels in between stay empty.
        case 6:
            std::copy(stored, stored + 5, channels);
            channels[static_cast<int>(ShaderChannel::Tangent)] = stored[5];
            if (channels[static_cast<int>(ShaderChannel::Color)].format == Format(VertexChannelFormat::UNorm8))
                channels[static_cast<int>(ShaderChannel::Color)].dimension = 4;
            break;
        case kShaderChannelCount:
            std::copy(stored, stored + kShaderChannelCount, channels);
            break;
        default:
            ErrorString("Unknown shader channel count");
            return false;
    }

    // Stream masks are rebuilt from the records. Stored offsets are not used: ComputeLayout
    // derives them again, so they cannot point outside the block.
    ShaderChannelMask streams[kMaxVertexStreams] = {};
    ShaderChannelMask present = 0;
    VertexChannelFormats formats;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        const ChannelInfo& info = channels[c];
        formats[c] = VertexChannelFormatAndDimension{info.format, info.dimension};
        if (info.dimension == 0)
            continue;
        // Stored records index the stream table and the format table and size
        // the vertex: out-of-range values would place channels outside the block.
        if (info.stream >= kMaxVertexStreams || info.format >= kVertexChannelFormatCount || info.dimension > kMaxChannelDimension)
        {
            ErrorStringFormat("Vertex data channel %d has an invalid record (stream %u, format %u, dimension %u); the vertex data is read without channels",
                              c, info.stream, info.format, info.dimension);
            return false;
        }
        streams[info.stream] |= 1u << c;
        present |= 1u << c;
    }

    // The block size must fit the 32-bit data size with its spare bytes.
    uint64_t vertexSize = 0;
    // The stored mask matters only when no record has components; then the default formats give
    // the vertex size.
    if (present != 0)
    {
        for (int c = 0; c < kShaderChannelCount; ++c)
            vertexSize += channels[c].IsValid() ? channels[c].GetDataSize() : 0;
    }
    else
        vertexSize = ComputeChannelOffsets(storedMask, kDefaultVertexChannelFormats);
    // 3 * 15 is the most padding that aligning streams 1 to 3 can add. The 64-bit product cannot
    // wrap, so the test holds for any stored vertex count.
    if (uint64_t(vertexCount) * vertexSize + 3 * 15 > UINT32_MAX - kSpareBytes)
    {
        ErrorStringFormat("Vertex data of %u vertices of %u bytes is too large; the vertex data is read without channels", vertexCount,
                          static_cast<uint32_t>(vertexSize));
        // The caller lays out m_VertexCount vertices after a failure, so an oversized count must
        // not survive. The other failures keep the count.
        m_VertexCount = 0;
        return false;
    }

    std::memcpy(m_Channels, channels, sizeof(m_Channels));
    m_CurrentChannels = 0;
    if (present != 0)
        ComputeLayout(vertexCount, present, kAllShaderChannelsMask, streams, formats);
    else
        ComputeLayout(vertexCount, storedMask, kAllShaderChannelsMask, kSingleStreamArrangement, kDefaultVertexChannelFormats);
    return true;
}

namespace
{
// A mesh's indices are 16-bit.
constexpr uint32_t kMaxAbsentBlockVertices = 65535;
}

// Reading goes through locals and holds on to the old block until its replacement is ready. The
// steps depend on each other: the channel records give the layout, the layout gives the expected
// size, and only then is the stored block read and fitted to that size. Writing stores the members
// as they are.
template<class TransferFunction>
void VertexData::Transfer(TransferFunction& transfer)
{
    if constexpr (TransferFunction::IsReading())
    {
        uint32_t currentChannels = m_CurrentChannels;
        uint32_t vertexCount = m_VertexCount;
        dynamic_array<ChannelInfo, kMemTempAlloc> channels;
        transfer.Transfer(currentChannels, "m_CurrentChannels", kVertexDataFieldFlags);
        transfer.Transfer(vertexCount, "m_VertexCount", kVertexDataFieldFlags);
        transfer.Transfer(channels, "m_Channels", kVertexDataFieldFlags);

        uint8_t* const oldData = m_Data;
        // Saved now because the layout computed below overwrites m_DataSize, and the kept block
        // can be judged only by its old size.
        const uint32_t oldSize = m_DataSize;
        // Set before the fix-up, which may reset it to 0; dropChannels then reads whichever count
        // is left.
        m_VertexCount = vertexCount;
        // No channels: the layout takes no bytes.
        const auto dropChannels = [this](uint32_t count) {
            // The records are cleared too, since a rejected read leaves those of the previous
            // layout in place.
            std::fill(std::begin(m_Channels), std::end(m_Channels), ChannelInfo{});
            m_CurrentChannels = 0;
            ComputeLayout(count, 0, kAllShaderChannelsMask, kSingleStreamArrangement, kDefaultVertexChannelFormats);
        };
        if (!FixUpChannelsAfterRead(channels.data(), channels.size(), currentChannels, vertexCount))
            dropChannels(m_VertexCount);

        // The stored size is only trusted up to the layout's size: the block
        // always has the layout's size, stored bytes beyond it are dropped and
        // missing ones read as zero.
        uint32_t storedSize = 0;
        bool present = true;
        if constexpr (TransferFunction::IsSafeReadTransfer())
            present = transfer.BeginTypelessData("m_DataSize", storedSize);
        else
            transfer.TransferTypeless(&storedSize, "m_DataSize", kVertexDataFieldFlags);

        // A real file stores the whole block inside its object: a vertex count
        // beyond that would only ask for a block of zeros. An absent block
        // (type-checked reading of an older layout) becomes zeros of the
        // layout's size, for at most the vertices a mesh may have.
        const uint64_t objectBytes = transfer.GetObjectByteSize();
        const bool keptBlockFits = !present && oldData != nullptr && oldSize == m_DataSize;
        // A million vertices of 76 bytes in an object of 5000 bytes is refused. So are 70000
        // vertices with no stored block, unless the block already held has exactly the layout's
        // size.
        const bool refused = present ? m_DataSize > objectBytes : !keptBlockFits && m_VertexCount > kMaxAbsentBlockVertices;
        if (refused)
        {
            if (present)
                ErrorStringFormat("Vertex data of %u vertices needs %u bytes, more than the %llu bytes of its stored object; the vertex "
                                  "data is read without channels",
                                  m_VertexCount, m_DataSize, static_cast<unsigned long long>(objectBytes));
            else
                ErrorStringFormat("Vertex data of %u vertices, more than the %u a mesh may have, stores no block; the vertex data is read "
                                  "without channels",
                                  m_VertexCount, kMaxAbsentBlockVertices);
            // Makes the layout size 0. A stored block is still read in full below, so the transfer
            // moves past it, and its bytes are then dropped.
            dropChannels(0);
        }

        const uint32_t layoutSize = m_DataSize;
        uint8_t* block = nullptr;
        if (present)
        {
            // The larger size gives the read room for all stored bytes, even those the layout has
            // no place for.
            block = AllocateVertexDataBlock(std::max(layoutSize, storedSize));
            transfer.TransferTypelessData(storedSize, block);
            // A refused block has been reported already and differs in size by design.
            if (storedSize != layoutSize && !refused)
                ErrorStringFormat("Vertex data holds %u bytes but its layout needs %u; the block is read as %u bytes", storedSize, layoutSize,
                                  layoutSize);
            if (storedSize > layoutSize)
            {
                // Clears the surplus before shrinking, because part of it becomes the spare bytes.
                // With a layout of 304 bytes and 400 stored, bytes 304 to 399 are cleared and the
                // block shrinks to 320.
                std::memset(block + layoutSize, 0, storedSize - layoutSize);
                block = static_cast<uint8_t*>(ReallocWithLabel(block, size_t(layoutSize) + kSpareBytes, kVertexDataAlignment, kMemVertexData,
                                                               kAllocateDefault, "", __LINE__));
            }
        }
        else if (oldData != nullptr && oldSize == layoutSize)
            return; // the block kept already fits the layout
        else
        {
            // The field is absent (type-checked reading): the block kept is fitted to the layout.
            block = AllocateVertexDataBlock(layoutSize);
            // Keeps the old bytes up to the smaller size; the rest stays zero from the allocation.
            if (oldData != nullptr)
                std::memcpy(block, oldData, std::min(oldSize, layoutSize));
        }
        // Freed last, since the copy above may read from it.
        FreeVertexDataBlock(oldData);
        m_Data = block;
    }
    else
    {
        // Writes a record for every channel, absent ones included, so reading takes the
        // kShaderChannelCount case.
        dynamic_array<ChannelInfo, kMemTempAlloc> channels(m_Channels, m_Channels + kShaderChannelCount);
        // Without a block the size is written as 0, so no bytes are taken from the null pointer.
        uint32_t dataSize = m_Data != nullptr ? m_DataSize : 0;
        transfer.Transfer(m_CurrentChannels, "m_CurrentChannels", kVertexDataFieldFlags);
        transfer.Transfer(m_VertexCount, "m_VertexCount", kVertexDataFieldFlags);
        transfer.Transfer(channels, "m_Channels", kVertexDataFieldFlags);
        transfer.TransferTypeless(&dataSize, "m_DataSize", kVertexDataFieldFlags);
        transfer.TransferTypelessData(dataSize, m_Data);
    }
}

// The order and names of these four fields are part of the stored form.
template<class TransferFunction>
void ChannelInfo::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(stream, "stream", kVertexDataFieldFlags);
    transfer.Transfer(offset, "offset", kVertexDataFieldFlags);
    transfer.Transfer(format, "format", kVertexDataFieldFlags);
    transfer.Transfer(dimension, "dimension", kVertexDataFieldFlags);
}

INSTANTIATE_TEMPLATE_TRANSFER(VertexData)
INSTANTIATE_TEMPLATE_TRANSFER(ChannelInfo)
