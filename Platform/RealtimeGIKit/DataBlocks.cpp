// The data-block container and the small objects stored in it.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Platform/RealtimeGIKit/RealtimeGIKit.h"

namespace Geo
{
// Null means either an empty request or a failed allocation, so callers look at the length to tell
// them apart. Blocks go back through AlignedFree.
void* AlignedAlloc(size_t size)
{
    if (size == 0)
        return nullptr;
    // aligned_alloc may demand a size that is a multiple of the alignment; the sum and mask round
    // up, 20 to 32 for example.
    return std::aligned_alloc(16, (size + 15) & ~size_t(15));
}

void AlignedFree(void* block)
{
    std::free(block);
}

// Returns a block the caller must release with AlignedFree, or null on a short read. A length of 0
// also gives null, which is why callers handle it apart. 100000 bytes arrive as 65536 and then
// 34464.
void* ReadBytesBounded(IGeoStream& stream, uint64_t length)
{
    // Grows with what really arrives, so a length that lies about the file
    // allocates no more than the bytes left plus one chunk.
    const size_t kChunk = 64 * 1024;
    std::vector<uint8_t> bytes;
    uint64_t done = 0;
    while (done < length)
    {
        size_t step = size_t(std::min<uint64_t>(kChunk, length - done));
        bytes.resize(size_t(done) + step);
        if (stream.Read(bytes.data() + done, 1, step) != step)
            return nullptr;
        done += step;
    }
    void* block = AlignedAlloc(size_t(length));
    if (block != nullptr)
        std::memcpy(block, bytes.data(), size_t(length));
    return block;
}

// Fields change after the last read has succeeded, so a failed load leaves the old picture in
// place.
bool GeoRGBXTexture::Load(IGeoStream& stream)
{
    int32_t size[2];
    if (stream.Read(size, 4, 2) != 2 || size[0] < 0 || size[1] < 0)
        return false;
    // Widened before multiplying: two sides of 2^31 - 1 give just under 2^64 bytes, which still
    // fits, while int32_t would overflow.
    uint64_t bytes = uint64_t(size[0]) * uint64_t(size[1]) * 4;
    void* pixels = bytes == 0 ? nullptr : ReadBytesBounded(stream, bytes);
    if (bytes != 0 && pixels == nullptr)
        return false;
    m_Width = size[0];
    m_Height = size[1];
    m_Pixels.assign(static_cast<uint8_t*>(pixels), static_cast<uint8_t*>(pixels) + bytes);
    AlignedFree(pixels);
    return true;
}

bool GeoRGBXTexture::Save(IGeoStream& stream) const
{
    int32_t size[2] = {m_Width, m_Height};
    if (stream.Write(size, 4, 2) != 2)
        return false;
    return m_Pixels.empty() || stream.Write(m_Pixels.data(), 1, m_Pixels.size()) == m_Pixels.size();
}
} // namespace Geo

namespace Enlighten
{
namespace
{
// Layout of one container: magic and kind, headerSize bytes, then blockCount blocks, each led by
// two 16-bit words and a 32-bit length. The read and write loops are both driven by it, which
// keeps the two in step.
struct ContainerShape
{
    uint32_t kind;
    uint32_t headerSize;
    int blockCount;
    uint32_t keepMask; // bit i: block i is kept
};
// The number of bits set in keepMask has to equal the count the matching Free function passes to
// FreeBlocks: 0x1F and 0x3D keep 5 blocks, 0x6 and 0x5 keep 2.
constexpr ContainerShape kInputShape{kKindInputWorkspace, 16, 5, 0x1F};
constexpr ContainerShape kAlbedoShape{kKindClusterAlbedoWorkspace, 16, 3, 0x6};
constexpr ContainerShape kCoreShape{kKindRadSystemCore, 48, 4, 0x5};
constexpr ContainerShape kProbeShape{kKindRadProbeSetCore, 128, 6, 0x3D};

void FreeBlocks(DataBlock* blocks, int count)
{
    for (int i = 0; i < count; ++i)
    {
        Geo::AlignedFree(blocks[i].data);
        blocks[i] = DataBlock();
    }
}

// Reads the container into header (headerSize bytes) and the kept blocks.
bool ReadContainer(Geo::IGeoStream& stream, const ContainerShape& shape, void* header, DataBlock* kept)
{
    // On success the caller owns the kept blocks. On failure those read so far are freed here, but
    // header may already be overwritten, so callers discard the object.
    uint32_t words[2];
    if (stream.Read(words, 4, 2) != 2 || words[0] != kDataBlockMagic || words[1] != shape.kind)
        return false;
    if (stream.Read(header, 1, shape.headerSize) != shape.headerSize)
        return false;
    int keptIndex = 0;
    for (int i = 0; i < shape.blockCount; ++i)
    {
        uint16_t typeSolver[2];
        uint32_t length;
        if (stream.Read(typeSolver, 2, 2) != 2 || stream.Read(&length, 4, 1) != 1)
        {
            FreeBlocks(kept, keptIndex);
            return false;
        }
        if ((shape.keepMask & (1u << i)) == 0)
        {
            // Skip by reading through, so a length past the end fails here.
            int64_t target = stream.Tell() + int64_t(length);
            void* skipped = Geo::ReadBytesBounded(stream, length);
            bool ok = length == 0 || skipped != nullptr;
            Geo::AlignedFree(skipped);
            if (!ok || !stream.Seek(target))
            {
                FreeBlocks(kept, keptIndex);
                return false;
            }
            continue;
        }
        // Kept blocks are packed without gaps: with mask 0x5, file block 2 lands in kept[1].
        DataBlock& block = kept[keptIndex++];
        block.type = typeSolver[0];
        block.solver = typeSolver[1];
        block.length = length;
        block.data = length == 0 ? nullptr : Geo::ReadBytesBounded(stream, length);
        if (length != 0 && block.data == nullptr)
        {
            FreeBlocks(kept, keptIndex);
            return false;
        }
    }
    return true;
}

bool WriteContainer(Geo::IGeoStream& stream, const ContainerShape& shape, const void* header, const DataBlock* kept)
{
    uint32_t words[2] = {kDataBlockMagic, shape.kind};
    if (stream.Write(words, 4, 2) != 2 || stream.Write(header, 1, shape.headerSize) != shape.headerSize)
        return false;
    int keptIndex = 0;
    for (int i = 0; i < shape.blockCount; ++i)
    {
        DataBlock empty;
        // A dropped block is written with its index as type and the native solver, so the file
        // keeps the block count ReadContainer expects. Its former contents are not written back.
        empty.type = uint16_t(i);
        empty.solver = kSolverNative;
        const DataBlock& block = (shape.keepMask & (1u << i)) != 0 ? kept[keptIndex++] : empty;
        uint16_t typeSolver[2] = {block.type, block.solver};
        if (stream.Write(typeSolver, 2, 2) != 2 || stream.Write(&block.length, 4, 1) != 1)
            return false;
        if (block.length != 0 && stream.Write(block.data, 1, block.length) != block.length)
            return false;
    }
    return stream.IsOk();
}

template <class T, size_t N> T* ReadObject(Geo::IGeoStream& stream, const ContainerShape& shape, T* object, DataBlock (&blocks)[N], void* header)
{
    // ReadContainer frees the blocks itself on failure, so deleting the object is enough here.
    if (!ReadContainer(stream, shape, header, blocks))
    {
        delete object;
        return nullptr;
    }
    return object;
}
} // namespace

uint32_t InputWorkspace::PointCount() const
{
    if (blocks[0].length < 4)
        return 0;
    // The first word of block 0 is a claim taken from the file. If one of the other blocks is too
    // short for it, the result is 0 and not a reduced count, so buffers sized from it have no room
    // for points.
    uint32_t count = *blocks[0].As<uint32_t>();
    // Never more points than every per-point block holds.
    if (blocks[1].Count(12) < count || blocks[2].Count(12) < count || blocks[3].Count(8) < count || blocks[4].Count(4) < count)
        return 0;
    return count;
}

InputWorkspace* ReadInputWorkspace(Geo::IGeoStream& stream)
{
    InputWorkspace* object = new InputWorkspace();
    // The 16-byte header is the guid itself, so it is read straight into place.
    return ReadObject(stream, kInputShape, object, object->blocks, &object->guid);
}

ClusterAlbedoWorkspaceMaterialData* ReadClusterAlbedoWorkspace(Geo::IGeoStream& stream)
{
    auto* object = new ClusterAlbedoWorkspaceMaterialData();
    return ReadObject(stream, kAlbedoShape, object, object->blocks, &object->guid);
}

RadSystemCore* ReadRadSystemCore(Geo::IGeoStream& stream)
{
    RadSystemCore* object = new RadSystemCore();
    // The header covers two members, so it goes through a buffer: 16 bytes of guid and 32 for the
    // header array. WriteRadSystemCore joins them in the same order.
    uint8_t header[48];
    if (!ReadContainer(stream, kCoreShape, header, object->blocks))
    {
        delete object;
        return nullptr;
    }
    std::memcpy(static_cast<void*>(&object->guid), header, 16);
    std::memcpy(object->header, header + 16, 32);
    return object;
}

RadProbeSetCore* ReadRadProbeSetCore(Geo::IGeoStream& stream)
{
    RadProbeSetCore* object = new RadProbeSetCore();
    uint8_t header[128];
    if (!ReadContainer(stream, kProbeShape, header, object->blocks))
    {
        delete object;
        return nullptr;
    }
    std::memcpy(static_cast<void*>(&object->guid), header, 16);
    std::memcpy(object->header, header + 16, 112);
    return object;
}

bool WriteInputWorkspace(Geo::IGeoStream& stream, const InputWorkspace& object)
{
    return WriteContainer(stream, kInputShape, &object.guid, object.blocks);
}

bool WriteClusterAlbedoWorkspace(Geo::IGeoStream& stream, const ClusterAlbedoWorkspaceMaterialData& object)
{
    return WriteContainer(stream, kAlbedoShape, &object.guid, object.blocks);
}

bool WriteRadSystemCore(Geo::IGeoStream& stream, const RadSystemCore& object)
{
    uint8_t header[48];
    std::memcpy(header, &object.guid, 16);
    std::memcpy(header + 16, object.header, 32);
    return WriteContainer(stream, kCoreShape, header, object.blocks);
}

bool WriteRadProbeSetCore(Geo::IGeoStream& stream, const RadProbeSetCore& object)
{
    uint8_t header[128];
    std::memcpy(header, &object.guid, 16);
    std::memcpy(header + 16, object.header, 112);
    return WriteContainer(stream, kProbeShape, header, object.blocks);
}

void FreeInputWorkspace(InputWorkspace* object)
{
    if (object == nullptr)
        return;
    FreeBlocks(object->blocks, 5);
    delete object;
}

void FreeClusterAlbedoWorkspace(ClusterAlbedoWorkspaceMaterialData* object)
{
    if (object == nullptr)
        return;
    // 2 and not 3: the file has three blocks, but block 0 is skipped on reading.
    FreeBlocks(object->blocks, 2);
    delete object;
}

void FreeRadSystemCore(RadSystemCore* object)
{
    if (object == nullptr)
        return;
    FreeBlocks(object->blocks, 2);
    delete object;
}

void FreeRadProbeSetCore(RadProbeSetCore* object)
{
    if (object == nullptr)
        return;
    FreeBlocks(object->blocks, 5);
    delete object;
}

void FreeVisibilityData(PrecomputedVisibilityData* object)
{
    if (object == nullptr)
        return;
    Geo::AlignedFree(object->data);
    delete object;
}

bool ReadVisibility(Geo::IGeoStream& stream, PrecomputedVisibilityData*& out)
{
    // Overwritten without freeing, so out must not hold the last pointer to an object. A length of
    // 0 is valid and yields an object with null data.
    out = nullptr;
    uint32_t length;
    if (stream.Read(&length, 4, 1) != 1)
        return false;
    void* data = length == 0 ? nullptr : Geo::ReadBytesBounded(stream, length);
    if (length != 0 && data == nullptr)
        return false;
    out = new PrecomputedVisibilityData();
    out->length = length;
    out->data = data;
    return true;
}

bool WriteVisibility(Geo::IGeoStream& stream, const PrecomputedVisibilityData& object)
{
    if (stream.Write(&object.length, 4, 1) != 1)
        return false;
    return object.length == 0 || stream.Write(object.data, 1, object.length) == object.length;
}

bool GetTextureSize(const RadSystemCore* core, int, int32_t& width, int32_t& height)
{
    if (core == nullptr)
        return false;
    width = int32_t(core->header[0]);
    height = int32_t(core->header[1]);
    return true;
}

size_t CalcDynamicMaterialWorkspaceSize(const ClusterAlbedoWorkspaceMaterialData* albedo)
{
    return albedo == nullptr ? 0 : size_t(albedo->blocks[0].length) + size_t(albedo->blocks[1].length) + 16;
}

void* CreateDynamicMaterialWorkspace(const ClusterAlbedoWorkspaceMaterialData* albedo, void* memory)
{
    if (albedo == nullptr || memory == nullptr)
        return nullptr;
    // memory belongs to the caller and must have at least the size that
    // CalcDynamicMaterialWorkspaceSize returns for the same albedo; that many bytes are cleared.
    std::memset(memory, 0, CalcDynamicMaterialWorkspaceSize(albedo));
    return memory;
}

size_t CalcAlbedoBufferSize(const InputWorkspace* input)
{
    // 16 bytes for each point and 16 more: 10 points need 176 bytes, and a workspace without
    // points still needs 16.
    return input == nullptr ? 0 : size_t(input->PointCount()) * 16 + 16;
}

void* CreateAlbedoBuffer(const InputWorkspace* input, void* memory)
{
    if (input == nullptr || memory == nullptr)
        return nullptr;
    std::memset(memory, 0, CalcAlbedoBufferSize(input));
    return memory;
}

size_t CalcEmissiveBufferSize(const InputWorkspace* input)
{
    // Emissive buffers have the albedo layout, and CreateEmissiveBuffer forwards as well; size and
    // creation must stay paired, or the clearing would run past the caller's memory.
    return CalcAlbedoBufferSize(input);
}

void* CreateEmissiveBuffer(const InputWorkspace* input, void* memory)
{
    return CreateAlbedoBuffer(input, memory);
}

void PrecomputedSystem::Release()
{
    FreeInputWorkspace(input);
    FreeVisibilityData(visibility);
    FreeClusterAlbedoWorkspace(albedo);
    FreeRadSystemCore(core);
    // A plain delete suffices, since Load copies the pixels into a container the texture holds
    // itself. Assigning a new PrecomputedSystem afterwards drops the freed pointers, so nothing
    // reaches them through this object.
    delete rgbx;
    *this = PrecomputedSystem();
}
} // namespace Enlighten
