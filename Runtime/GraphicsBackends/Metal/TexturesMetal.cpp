// Textures: the record pool behind the texture-ID map, the format tables,
// uploads with conversion and decompression of formats the hardware lacks,
// texture binding, render surfaces with their textures, and the display
// textures the shell wraps.
#include <cstring>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GraphicsBackends/Metal/GfxDeviceMetal.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/TextureDecompression.h"
#include "Runtime/Textures/TextureFormat.h"

// --- The record pool: 4 KB blocks of 255 records, a one-byte free list each.
namespace
{
// The free list lives inside the records: the first byte of a free record holds the index of the
// next free one. With 255 records the valid indices are 0 to 254, so one byte is enough and 255
// can mark the end.
struct PoolBlockMetal
{
    TextureRecordMetal records[255];
    PoolBlockMetal* next;
    // Index of the first free record. It means something only while freeCount is above 0; in a
    // full block it may hold 255, which is not a record.
    uint8_t head;
    uint8_t freeCount;
};
// NewBlock asks for a flat 4096 bytes rather than sizeof, so a record that grows must fail the
// build here instead of running past the allocation.
static_assert(sizeof(PoolBlockMetal) <= 4096, "a pool block is 4 KB");

// Blocks are added when needed and given back only in the destructor, so a record keeps its
// address for as long as it is in use. The ID map depends on that, since it stores plain record
// pointers.
struct TextureRecordPoolMetal
{
    PoolBlockMetal* first = nullptr;
    // Both of these are hints that save a walk over the list. They cannot dangle, because no block
    // is freed before the pool itself is.
    PoolBlockMetal* lastAllocated = nullptr;
    PoolBlockMetal* lastFreed = nullptr;

    PoolBlockMetal* NewBlock()
    {
        PoolBlockMetal* block = static_cast<PoolBlockMetal*>(VELMO_MALLOC_ALIGNED(kMemGfxDevice, 4096, 16));
        // No constructor runs on this memory. The zero fill is what makes next null, which every
        // walk over the list needs in order to stop.
        std::memset(static_cast<void*>(block), 0, sizeof(PoolBlockMetal));
        // Chains the records in order: record 0 points to 1, and record 254 points to 255, the end
        // mark.
        for (int i = 0; i < 255; ++i)
            reinterpret_cast<uint8_t*>(&block->records[i])[0] = uint8_t(i + 1);
        block->head = 0;
        block->freeCount = 255;
        // Walking the address of the link rather than the block lets an empty list and a longer
        // one be appended to in the same way.
        PoolBlockMetal** tail = &first;
        while (*tail != nullptr)
            tail = &(*tail)->next;
        *tail = block;
        return block;
    }
    TextureRecordMetal* Allocate()
    {
        // Tries the block used last, then the first block in the list with room, and adds a block
        // only when all are full. The freeCount test must come before head is used.
        PoolBlockMetal* block = lastAllocated != nullptr && lastAllocated->freeCount != 0 ? lastAllocated : nullptr;
        for (PoolBlockMetal* b = first; block == nullptr && b != nullptr; b = b->next)
            if (b->freeCount != 0)
                block = b;
        if (block == nullptr)
            block = NewBlock();
        lastAllocated = block;
        TextureRecordMetal* record = &block->records[block->head];
        // The link has to be read before the record is cleared below, as it sits in the record's
        // own first byte. On a fresh block the first call returns record 0 and leaves head at 1
        // and freeCount at 254.
        block->head = reinterpret_cast<uint8_t*>(record)[0];
        --block->freeCount;
        // Wipes the link and whatever the last user left, so a new record starts with a null
        // texture and zero sampler settings.
        std::memset(static_cast<void*>(record), 0, sizeof(*record));
        return record;
    }
    // Accepts a null block because lastFreed is null until the first Free.
    static bool Holds(const PoolBlockMetal* block, const TextureRecordMetal* record)
    {
        return block != nullptr && record >= block->records && record < block->records + 255;
    }
    void Free(TextureRecordMetal* record)
    {
        PoolBlockMetal* block = Holds(lastFreed, record) ? lastFreed : nullptr;
        for (PoolBlockMetal* b = first; block == nullptr && b != nullptr; b = b->next)
            if (Holds(b, record))
                block = b;
        // A pointer that lies in no block is ignored, and no count changes.
        if (block == nullptr)
            return;
        lastFreed = block;
        // Pushes the record on the front of the list, so the latest one freed is the next one its
        // block hands out. If head is 2 and record 0 comes back, its byte becomes 2 and head
        // becomes 0; the next allocation returns record 0 and restores head to 2.
        reinterpret_cast<uint8_t*>(record)[0] = block->head;
        block->head = uint8_t(record - block->records);
        ++block->freeCount;
    }
    int BlockCount() const
    {
        int count = 0;
        for (PoolBlockMetal* b = first; b != nullptr; b = b->next)
            ++count;
        return count;
    }
    ~TextureRecordPoolMetal()
    {
        while (first != nullptr)
        {
            // The link is read first, since it is gone once the block is freed.
            PoolBlockMetal* next = first->next;
            VELMO_FREE(kMemGfxDevice, first);
            first = next;
        }
    }
};

// Built on first use, so it does not depend on the order in which static objects of other source
// files are set up.
TextureRecordPoolMetal& Pool()
{
    static TextureRecordPoolMetal pool;
    return pool;
}

// Creates the map on demand for insertion. Lookups and removal ask GetTextureIDMap directly, so
// they never create a map just to find it empty.
TextureIdMap* Map()
{
    if (GetTextureIDMap() == nullptr)
        CreateTextureIDMap();
    return GetTextureIDMap();
}
}

// Shows the high-water mark rather than current use: 256 live records need 2 blocks, and the count
// stays 2 after all of them are freed.
int GetTextureRecordPoolBlockCountMTL() { return Pool().BlockCount(); }

// Returns null for ID 0, for an unknown ID, and before any map exists. The record belongs to the
// pool and goes back to it in UnregisterTextureMTL.
TextureRecordMetal* GetTextureRecordMTL(TextureID id)
{
    TextureIdMap* map = GetTextureIDMap();
    return map != nullptr && id != 0 ? static_cast<TextureRecordMetal*>(map->Find(id)) : nullptr;
}

// Each record owns one reference to its texture. Registering a known ID swaps the texture but
// keeps the record, so sampler settings made by SetTextureParams survive the swap.
void RegisterTextureMTL(TextureID id, MTLTexture* texture)
{
    if (TextureRecordMetal* record = GetTextureRecordMTL(id))
    {
        // Retain comes before release: if the same texture is registered again and the record
        // holds the last reference, the other order would destroy it.
        MTLRetainRaw(texture);
        MTLRelease(record->texture);
        record->texture = texture;
        return;
    }
    TextureRecordMetal* record = Pool().Allocate();
    record->texture = MTLRetainRaw(texture);
    Map()->Insert(id, record);
}

void UnregisterTextureMTL(TextureID id)
{
    if (TextureRecordMetal* record = GetTextureRecordMTL(id))
    {
        MTLRelease(record->texture);
        // The record may be handed out again from here on, so the map entry that still points to
        // it is erased next.
        Pool().Free(record);
    }
    if (TextureIdMap* map = GetTextureIDMap())
        map->Erase(id);
}

// The result is borrowed and carries no reference of its own. It stays usable only while the
// record, or another owner, keeps the texture.
MTLTexture* GetNativeTextureMTL(TextureID id)
{
    TextureRecordMetal* record = GetTextureRecordMTL(id);
    return record != nullptr ? record->texture : nullptr;
}

// --- Format tables.
namespace
{
// Pairs the pixel format of the Metal texture with the layout its bytes must have. When converted
// differs from the source format, the upload goes through ConvertImage first.
struct UploadFormatMetal
{
    int pixelFormat;
    TextureFormat converted;
};

// Only formats with an sRGB twin react to srgb; the others return the same pixel format either
// way. The converted layout does not depend on srgb at all.
UploadFormatMetal TextureFormatMetal(TextureFormat format, bool srgb)
{
    auto pick = [srgb](int linear, int srgbFormat) { return srgb ? srgbFormat : linear; };
    switch (format)
    {
        case 1: return {MTLPixelFormatA8Unorm, 1};
        case 2: return {MTLPixelFormatABGR4Unorm, 13};
        case 3:
        case 5:
        // These three have no row of their own and are rewritten as format 4 before upload.
        case 8: return {pick(MTLPixelFormatRGBA8Unorm, MTLPixelFormatRGBA8Unorm_sRGB), 4};
        case 4: return {pick(MTLPixelFormatRGBA8Unorm, MTLPixelFormatRGBA8Unorm_sRGB), 4};
        case 6:
        // Returns the format it was given, so both values upload their bytes unchanged into the
        // same pixel format.
        case 20: return {MTLPixelFormatRGBA32Float, format};
        case 7: return {MTLPixelFormatB5G6R5Unorm, 7};
        case 9: return {MTLPixelFormatR16Unorm, 9};
        case 13: return {MTLPixelFormatABGR4Unorm, 13};
        case 14: return {pick(MTLPixelFormatBGRA8Unorm, MTLPixelFormatBGRA8Unorm_sRGB), 14};
        case 15: return {MTLPixelFormatR16Float, 15};
        case 16: return {MTLPixelFormatRG16Float, 16};
        case 17: return {MTLPixelFormatRGBA16Float, 17};
        case 18: return {MTLPixelFormatR32Float, 18};
        case 19: return {MTLPixelFormatRG32Float, 19};
        case 30: return {pick(MTLPixelFormatPVRTC_RGB_2BPP, MTLPixelFormatPVRTC_RGB_2BPP_sRGB), 30};
        case 31: return {pick(MTLPixelFormatPVRTC_RGBA_2BPP, MTLPixelFormatPVRTC_RGBA_2BPP_sRGB), 31};
        case 32: return {pick(MTLPixelFormatPVRTC_RGB_4BPP, MTLPixelFormatPVRTC_RGB_4BPP_sRGB), 32};
        case 33: return {pick(MTLPixelFormatPVRTC_RGBA_4BPP, MTLPixelFormatPVRTC_RGBA_4BPP_sRGB), 33};
        case 41: return {MTLPixelFormatEAC_R11Unorm, 41};
        case 42: return {MTLPixelFormatEAC_R11Snorm, 42};
        case 43: return {MTLPixelFormatEAC_RG11Unorm, 43};
        case 44: return {MTLPixelFormatEAC_RG11Snorm, 44};
        case 45: return {pick(MTLPixelFormatETC2_RGB8, MTLPixelFormatETC2_RGB8_sRGB), 45};
        case 46: return {pick(MTLPixelFormatETC2_RGB8A1, MTLPixelFormatETC2_RGB8A1_sRGB), 46};
        case 47: return {pick(MTLPixelFormatEAC_RGBA8, MTLPixelFormatEAC_RGBA8_sRGB), 47};
        default: break;
    }
    if (format >= 48 && format <= 59)
    {
        static const int kLDR[6] = {MTLPixelFormatASTC_4x4_LDR, MTLPixelFormatASTC_5x5_LDR, MTLPixelFormatASTC_6x6_LDR,
                                    MTLPixelFormatASTC_8x8_LDR, MTLPixelFormatASTC_10x10_LDR, MTLPixelFormatASTC_12x12_LDR};
        static const int kSRGB[6] = {MTLPixelFormatASTC_4x4_sRGB, MTLPixelFormatASTC_5x5_sRGB, MTLPixelFormatASTC_6x6_sRGB,
                                     MTLPixelFormatASTC_8x8_sRGB, MTLPixelFormatASTC_10x10_sRGB, MTLPixelFormatASTC_12x12_sRGB};
        // The range holds two runs of six with the same block sizes, 48 to 53 and 54 to 59. Format
        // 56 gives 8 % 6 = 2, the 6x6 entry, just as format 50 does.
        const int edge = (format - 48) % 6;
        return {srgb ? kSRGB[edge] : kLDR[edge], format};
    }
    // Formats without a row, such as 10 to 12, end here. Callers that create a texture must test
    // for the invalid value first.
    return {MTLPixelFormatInvalid, format};
}

bool IsDecompressibleFormat(TextureFormat f)
{
    return (f >= 10 && f <= 12) || (f >= 28 && f <= 36) || (f >= 41 && f <= 59);
}

bool IsCompressedFormatUnsupported(TextureFormat format)
{
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    // The range test guards the index into the caps table. Uncompressed formats answer false
    // whatever the table says, because they are handled by TextureFormatMetal instead.
    return IsDecompressibleFormat(format) && (format < 0 || format >= kTextureFormatCount || !caps.supportsTextureFormat[format]);
}

// Only cases 0, 7, 16 and 20 have an sRGB form; for the rest the flag has no effect. An invalid
// result makes CreateSurfaceTextureMTL leave the surface without a texture.
int RenderTextureFormatMetal(RenderTextureFormat format, bool srgb)
{
    switch (format)
    {
        case 0:
        case 20: return srgb ? MTLPixelFormatBGRA8Unorm_sRGB : MTLPixelFormatBGRA8Unorm;
        case 2: return MTLPixelFormatRGBA16Float;
        case 4: return MTLPixelFormatB5G6R5Unorm;
        case 5: return MTLPixelFormatABGR4Unorm;
        case 6: return MTLPixelFormatA1BGR5Unorm;
        case 7: return srgb ? MTLPixelFormatRGBA8Unorm_sRGB : MTLPixelFormatRGBA8Unorm;
        case 8: return MTLPixelFormatRGB10A2Unorm;
        case 9: return MTLPixelFormatRG11B10Float;
        case 11: return MTLPixelFormatRGBA32Float;
        case 12: return MTLPixelFormatRG32Float;
        case 13: return MTLPixelFormatRG16Float;
        case 14: return MTLPixelFormatR32Float;
        case 15: return MTLPixelFormatR16Float;
        case 16: return srgb ? MTLPixelFormatR8Unorm_sRGB : MTLPixelFormatR8Unorm;
        case 17: return MTLPixelFormatRGBA32Sint;
        case 18: return MTLPixelFormatRG32Sint;
        case 19: return MTLPixelFormatR32Sint;
        default: return MTLPixelFormatInvalid;
    }
}

// Halves the size per level and stops at 1, so a 16 x 4 image is 2 x 1 at level 3 rather than 2 x
// 0.
int Extent(int size, int level) { return (size >> level) < 1 ? 1 : size >> level; }

// Converts or decompresses one w x h image into `out` (format `to`).
bool ConvertImage(TextureFormat from, TextureFormat to, int w, int h, const uint8_t* source, size_t sourceBytes,
                  uint8_t* out)
{
    if (IsDecompressibleFormat(from))
        return DecompressNativeTextureFormat(from, w, h, 0, source, sourceBytes, w, h, out);
    // The cast is needed because ImageReference takes a writable pointer; here the source image is
    // only the input of the blit.
    ImageReference in(w, h, GetRowSize(w, from), from, const_cast<uint8_t*>(source));
    ImageReference converted(w, h, GetRowSize(w, to), to, out);
    converted.BlitImage(in);
    return true;
}
}

// --- Uploads.
void GfxDeviceMetal::UploadTextureMTL(TextureID id, int kind, TextureFormat format, const uint8_t* data, size_t dataSize,
                                      size_t faceSize, int width, int height, int depth, int mipCount, int colorSpace)
{
    // The branches below settle three linked values: the texture's pixel format, the layout the
    // bytes are brought into, and the smallest level size that layout allows. All later size
    // arithmetic relies on them agreeing.
    int pixelFormat;
    TextureFormat converted;
    int minimum;
    if (IsCompressedFormatUnsupported(format))
    {
        PrintDecompressionWarning(format);
        pixelFormat = MTLPixelFormatRGBA8Unorm;
        // Must match the RGBA8 pixel format above, as this is the layout the decompressor is asked
        // to fill.
        converted = 4;
        minimum = GetMinimumTextureSizeForFormat(4);
    }
    else
    {
        const UploadFormatMetal table = TextureFormatMetal(format, colorSpace == 1);
        pixelFormat = table.pixelFormat;
        converted = table.converted;
        // Cube maps in formats 32 and 33 stop at a larger smallest level than the general rule
        // gives, which shortens their mip chain in the count below.
        minimum = kind == 4 && (converted == 32 || converted == 33) ? 16 : GetMinimumTextureSizeForFormat(converted);
    }
    if (pixelFormat == MTLPixelFormatInvalid)
    {
        // Leaves before anything is created or registered, so the ID keeps the texture it had.
        ErrorString(("Metal: texture format " + std::to_string(format) + " has no pixel format; upload skipped").c_str());
        return;
    }
    // Levels smaller than the format's minimum are dropped from the end of the chain. A minimum of
    // 4 has the chain 4, 2, 1, so n is 3, and a 256 x 256 texture with 9 levels keeps 7, down to 4
    // x 4. A chain too short for that still gets one level.
    const int n = CalculateMipMapCount(minimum, minimum, 1);
    const int levels = mipCount > n - 1 ? mipCount - (n - 1) : 1;

    MTLTextureDescriptor descriptor;
    NoteDescriptorMade(MetalContext::kTextureDescriptor);
    descriptor.textureType = kind == 4 ? MTLTextureTypeCube : kind == 3 ? MTLTextureType3D : MTLTextureType2D;
    descriptor.width = width;
    descriptor.height = height;
    descriptor.depth = depth;
    descriptor.pixelFormat = pixelFormat;
    // Stays 1 for cubes too: Metal derives the six faces from the texture type, and the face
    // number is passed as the slice when writing.
    descriptor.arrayLength = 1;
    descriptor.mipmapLevelCount = levels;
    // A texture of another size, format or level count is made anew: writing
    // the new levels into the old one would run outside it.
    MTLTexture* texture = GetNativeTextureMTL(id);
    if (texture != nullptr)
    {
        // A changed colour space also leads to a new texture where the format has an sRGB twin,
        // because the pixel format then differs.
        const MTLTextureDescriptor& old = texture->descriptor;
        if (old.textureType != descriptor.textureType || old.width != width || old.height != height ||
            old.depth != depth || old.pixelFormat != pixelFormat || old.mipmapLevelCount != levels)
            texture = nullptr;
    }
    if (texture == nullptr)
    {
        MTLTextureRef created = GetMetalContext().device->NewTexture(descriptor);
        if (created == nullptr)
        {
            // Drops the ID as well, so it does not go on naming the old texture, whose shape no
            // longer fits.
            UnregisterTextureMTL(id);
            return;
        }
        // Registration takes its own reference. Without it the texture would die with `created` at
        // the end of this block, and the pointer used below would dangle.
        RegisterTextureMTL(id, created.get());
        texture = created.get();
    }

    const int faces = kind == 4 ? 6 : 1;
    const bool converting = converted != format;
    // Metal wants a row and image pitch of 0 for PVRTC data, which is not stored in rows.
    const bool noRowBytes = converted >= 30 && converted <= 33;
    for (int face = 0; face < faces; ++face)
    {
        // Each face starts at its own multiple of faceSize, not where the last one ended, so small
        // levels dropped from the chain are stepped over. With a faceSize of 1000, face 2 starts
        // at byte 2000.
        const uint8_t* source = data + size_t(face) * faceSize;
        const uint8_t* end = data + dataSize;
        std::vector<uint8_t> buffer;
        // Sized for level 0, the largest, so the smaller levels can reuse it.
        if (converting)
            buffer.resize(size_t(CalculateImageSize(width, height, converted)) + 16);
        for (int level = 0; level < levels; ++level)
        {
            const int w = Extent(width, level), h = Extent(height, level), d = Extent(depth, level);
            // Pitches describe the converted bytes, while sourceImage below is in the source
            // format. Mixing them up would shear the image or step wrongly through the data.
            const size_t rowBytes = size_t(CalculateImageSize(w, 1, converted));
            const size_t imageBytes = size_t(CalculateImageSize(w, h, converted));
            const size_t sourceImage = size_t(CalculateImageSize(w, h, format));
            // A volume is written one slice at a time, and its depth shrinks with the level: a
            // depth of 4 has two slices at level 1.
            for (int z = 0; z < d; ++z)
            {
                // Tested before each slice is read. A 4 x 4 image in format 4 needs 64 bytes, so
                // with 63 left the upload stops; levels already written stay in the texture.
                if (source < data || sourceImage > size_t(end - source))
                {
                    ErrorString(("Metal: texture " + std::to_string(id) + " upload data ends before level " +
                                 std::to_string(level))
                                    .c_str());
                    return;
                }
                const uint8_t* bytes = source;
                if (converting)
                {
                    ConvertImage(format, converted, w, h, source, sourceImage, buffer.data());
                    bytes = buffer.data();
                }
                texture->ReplaceRegion(MTLRegion{{0, 0, z}, {w, h, 1}}, level, face, bytes, noRowBytes ? 0 : rowBytes,
                                       noRowBytes ? 0 : imageBytes);
                // Steps by the source size even when converted bytes were uploaded, since this
                // pointer walks the caller's data.
                source += sourceImage;
            }
        }
    }
}

void GfxDeviceMetal::UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, size_t size, int width,
                                     int height, TextureFormat format, int mipCount, uint32_t, TextureUsageMode,
                                     TextureColorSpace colorSpace)
{
    // An empty size or null data is ignored without a message, and the ID keeps its present
    // texture.
    if (width == 0 || height == 0 || data == nullptr)
        return;
    // The dimension is passed on as the kind, where 4 means cube, 3 means volume and other values
    // mean 2D. The face size can be 0 because a 2D upload reads only face 0.
    UploadTextureMTL(texture, dim, format, data, size, 0, width, height, 1, mipCount, colorSpace);
}

void GfxDeviceMetal::UploadTextureCube(TextureID texture, const uint8_t* data, size_t size, int faceDataSize, int side,
                                       TextureFormat format, int mipCount, uint32_t, TextureColorSpace colorSpace)
{
    if (side == 0 || data == nullptr)
        return;
    UploadTextureMTL(texture, 4, format, data, size, size_t(faceDataSize), side, side, 1, mipCount, colorSpace);
}

void GfxDeviceMetal::UploadTexture3D(TextureID texture, const uint8_t* data, size_t size, int width, int height,
                                     int depth, TextureFormat format, int mipCount, uint32_t)
{
    if (width == 0 || height == 0 || depth == 0 || data == nullptr)
        return;
    // Colour space 0 means volumes get the linear pixel format, as only 1 selects sRGB.
    UploadTextureMTL(texture, 3, format, data, size, 0, width, height, depth, mipCount, 0);
}

void GfxDeviceMetal::UploadTextureSubData2D(TextureID texture, const uint8_t* data, size_t size, int mipLevel, int x,
                                            int y, int width, int height, TextureFormat format, TextureColorSpace)
{
    // Writes only into a texture that already exists. The given format must convert to the layout
    // that texture was made with, because the bytes are written as they come out of the
    // conversion.
    MTLTexture* target = GetNativeTextureMTL(texture);
    if (target == nullptr || data == nullptr || width <= 0 || height <= 0)
        return;
    // The rectangle is converted as a full upload would be, and written into
    // the level asked for; data shorter than the rectangle is refused.
    if (IsCompressedFormatUnsupported(format))
    {
        ErrorString("Metal: UploadTextureSubData2D cannot decompress a rectangle of a compressed format");
        return;
    }
    // Passing false is harmless here: only the converted layout is used, and that is the same for
    // both colour spaces.
    const TextureFormat converted = TextureFormatMetal(format, false).converted;
    // The rows must be tightly packed. A 10 x 4 rectangle in format 4 has rows of 40 bytes and
    // needs 160.
    const size_t sourceBytes = size_t(GetRowSize(width, format)) * size_t(height);
    if (size < sourceBytes)
    {
        ErrorString(("Metal: UploadTextureSubData2D got " + std::to_string(size) + " bytes for a rectangle of " +
                     std::to_string(sourceBytes))
                        .c_str());
        return;
    }
    std::vector<uint8_t> buffer;
    const uint8_t* bytes = data;
    if (converted != format)
    {
        buffer.resize(size_t(GetRowSize(width, converted)) * size_t(height) + 16);
        ConvertImage(format, converted, width, height, data, size, buffer.data());
        bytes = buffer.data();
    }
    // The row pitch follows the converted layout, since that is what `bytes` holds by now. The
    // image pitch is 0 because the region has a single slice.
    target->ReplaceRegion(MTLRegionMake2D(x, y, width, height), mipLevel, 0, bytes, size_t(GetRowSize(width, converted)), 0);
}

void GfxDeviceMetal::RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, int)
{
    // The record adds its own reference, so the caller keeps the one it had.
    RegisterTextureMTL(texture, reinterpret_cast<MTLTexture*>(nativeTexture));
}

// Gives up only the record's reference; a native texture that its creator still holds lives on.
void GfxDeviceMetal::UnregisterNativeTexture(TextureID texture) { UnregisterTextureMTL(texture); }
void GfxDeviceMetal::DeleteTexture(TextureID texture) { UnregisterTextureMTL(texture); }
void* GfxDeviceMetal::GetNativeTexturePointer(TextureID texture) { return GetNativeTextureMTL(texture); }

void GfxDeviceMetal::SetTextureParams(TextureID texture, TextureDimension, int filterMode, int wrapMode, int anisoLevel,
                                      bool hasMipMap, TextureColorSpace, float)
{
    // Settings are stored in the record, so they are dropped without a message if the texture has
    // not been registered yet. Unregistering loses them, while a new upload under the same ID
    // keeps them.
    TextureRecordMetal* record = GetTextureRecordMTL(texture);
    if (record == nullptr)
        return;
    record->sampler.filter = uint8_t(filterMode);
    record->sampler.wrap = uint8_t(wrapMode);
    record->sampler.anisotropy = uint8_t(anisoLevel);
    // Only bit 0 follows hasMipMap; the other flag bits are left as they were.
    record->sampler.flags = uint8_t(hasMipMap ? (record->sampler.flags | 1) : (record->sampler.flags & ~1));
}

void GfxDeviceMetal::SetTextures(ShaderType stage, int count, const GfxTextureBinding* bindings)
{
    for (int i = 0; i < count; ++i)
    {
        const GfxTextureBinding& b = bindings[i];
        // Only 6 stages and 32 units are tracked; others would index past the table.
        if (int(stage) < 0 || int(stage) >= int(kMetalTextureStages) || b.textureUnit < 0 || b.textureUnit >= kMetalTextureUnits)
        {
            // Only the bad entry is skipped, and the rest of the list is still bound.
            ErrorString(("Metal: SetTextures entry outside the table (stage " + std::to_string(int(stage)) + ", unit " +
                         std::to_string(b.textureUnit) + ")")
                            .c_str());
            continue;
        }
        // The table is updated only after a successful bind, so a failed one is tried again on the
        // next call instead of being taken as done.
        if (b.texture != m_Textures[stage][b.textureUnit] && BindTextureMTL(stage, b.textureUnit, b.samplerUnit, b.texture))
            m_Textures[stage][b.textureUnit] = b.texture;
    }
}

// --- Render surfaces.
size_t GfxDeviceMetal::RenderSurfaceStructMemorySize(bool) { return sizeof(RenderSurfaceMetal); }

// Gives the surface a new texture and, if it has a texture ID, points that ID at it too. Failure
// shows only as a null surface->texture, which both callers test.
void GfxDeviceMetal::CreateSurfaceTextureMTL(RenderSurfaceMetal* surface, int pixelFormat)
{
    MTLTextureDescriptor descriptor;
    NoteDescriptorMade(MetalContext::kTextureDescriptor);
    descriptor.textureType = surface->dim == kTexDimCube ? MTLTextureTypeCube
                             : surface->samples < 2      ? MTLTextureType2D
                                                         : MTLTextureType2DMultisample;
    descriptor.width = surface->width;
    descriptor.height = surface->height;
    descriptor.depth = 1;
    descriptor.pixelFormat = pixelFormat;
    descriptor.arrayLength = 1;
    // A mipmapped surface gets the full chain for its size, unlike uploads, which may stop
    // earlier.
    descriptor.mipmapLevelCount =
        (surface->flags & kSurfaceMetalMipmapped) != 0 ? CalculateMipMapCount(surface->width, surface->height, 1) : 1;
    // Clamps the count to 1 through 4, so a surface asking for 8 samples gets 4 and one with 0
    // gets 1.
    descriptor.sampleCount = surface->samples > 4 ? 4 : surface->samples < 1 ? 1 : surface->samples;
    MTLRelease(surface->texture);
    // Cleared before the attempt, so a failed creation cannot leave a released pointer behind.
    surface->texture = nullptr;
    MTLTextureRef texture = pixelFormat != MTLPixelFormatInvalid ? GetMetalContext().device->NewTexture(descriptor) : nullptr;
    // The surface holds one reference and the registered record another, so each can let go
    // without affecting the other.
    surface->texture = MTLRetain(texture);
    if (texture != nullptr && surface->textureID != 0)
        RegisterTextureMTL(surface->textureID, texture.get());
}

bool GfxDeviceMetal::CreateColorRenderSurfacePlatform(RenderSurface* base, RenderTextureFormat format)
{
    RenderSurfaceMetal* surface = static_cast<RenderSurfaceMetal*>(base);
    if (surface == nullptr)
        return false;
    // A surface without storage counts as created although it has no texture.
    if ((surface->flags & kSurfaceMetalNoStorage) != 0)
        return true;
    CreateSurfaceTextureMTL(surface, RenderTextureFormatMetal(format, (surface->flags & kSurfaceMetalSRGB) != 0));
    MTLRelease(surface->secondTexture);
    surface->secondTexture = nullptr;
    if (surface->texture == nullptr)
        return false;
    if (surface->samples > 1)
    {
        // Starting from the finished texture's descriptor keeps size and pixel format equal, which
        // a resolve requires; only the sample count and type change.
        MTLTextureDescriptor resolve = surface->texture->descriptor;
        resolve.sampleCount = 1;
        resolve.textureType = MTLTextureType2D;
        surface->secondTexture = MTLRetain(GetMetalContext().device->NewTexture(resolve));
    }
    return true;
}

bool GfxDeviceMetal::CreateDepthRenderSurfacePlatform(RenderSurface* base, DepthBufferFormat format)
{
    RenderSurfaceMetal* surface = static_cast<RenderSurfaceMetal*>(base);
    if (surface == nullptr)
        return false;
    // Format 0 asks for no depth buffer, which is a success with no texture.
    if ((surface->flags & kSurfaceMetalNoStorage) != 0 || format == 0)
        return true;
    CreateSurfaceTextureMTL(surface, MTLPixelFormatDepth32Float);
    MTLRelease(surface->secondTexture);
    surface->secondTexture = nullptr;
    if (surface->texture == nullptr)
        return false;
    // Depth and stencil are separate textures here, and secondTexture holds the stencil one. On
    // colour surfaces the same field holds the resolve target. The copied descriptor keeps size
    // and sample count equal to the depth texture's.
    if (format == 2)
    {
        MTLTextureDescriptor stencil = surface->texture->descriptor;
        stencil.pixelFormat = MTLPixelFormatStencil8;
        surface->secondTexture = MTLRetain(GetMetalContext().device->NewTexture(stencil));
    }
    return true;
}

void GfxDeviceMetal::DestroyRenderSurfacePlatform(RenderSurface* base)
{
    RenderSurfaceMetal* surface = static_cast<RenderSurfaceMetal*>(base);
    if (surface == nullptr)
        return;
    // DeleteTexture returns the record and its reference; the surface's own two references are
    // released separately below.
    if (surface->textureID != 0)
        GraphicsDeviceForExecution().DeleteTexture(surface->textureID);
    MTLRelease(surface->texture);
    MTLRelease(surface->secondTexture);
    surface->texture = surface->secondTexture = nullptr;
}

void GfxDeviceMetal::CopyRenderSurfaceDesc(RenderSurface* destination, const RenderSurface* source)
{
    RenderSurfaceMetal* d = static_cast<RenderSurfaceMetal*>(destination);
    const RenderSurfaceMetal* s = static_cast<const RenderSurfaceMetal*>(source);
    // Both source textures are retained before the destination lets go of its own, as the two
    // surfaces may already share them.
    MTLTexture* texture = MTLRetainRaw(s->texture);
    MTLTexture* second = MTLRetainRaw(s->secondTexture);
    MTLRelease(d->texture);
    MTLRelease(d->secondTexture);
    // A byte copy does not count references, so only the base part is copied this way and the
    // retained pointers are set afterwards.
    std::memcpy(static_cast<void*>(d), static_cast<const void*>(s), sizeof(RenderSurfaceBase));
    d->texture = texture;
    d->secondTexture = second;
}

void GfxDeviceMetal::ResolveColorSurface(RenderSurface* source, RenderSurface* destination)
{
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(source);
    RenderSurfaceMetal* d = static_cast<RenderSurfaceMetal*>(destination);
    // Single-sampled colour surfaces have no second texture, so there is nothing to hand over and
    // the destination stays as it is.
    if (s == nullptr || d == nullptr || s->secondTexture == nullptr)
        return;
    // No pixels are copied here: the destination drops its texture and shares the source's second
    // one. It may already hold that texture from an earlier call, hence retain before release.
    MTLRetainRaw(s->secondTexture);
    MTLRelease(d->texture);
    d->texture = s->secondTexture;
    // The ID must follow the swap, or lookups by ID would still find the old texture.
    if (d->textureID != 0)
        RegisterTextureMTL(d->textureID, d->texture);
}

void GfxDeviceMetal::DiscardContents(RenderSurface*& surface)
{
    // Only marks the surface; its textures stay, and the caller's pointer is not changed.
    if (surface != nullptr)
        surface->loadAction = 2;
}

// --- Display wrapping.
namespace
{
void ResetRecord(RenderSurfaceMetal* surface, bool isColor, const DisplaySurfaceDescMetal& desc)
{
    // With no ID and the no-storage flag, the create functions make no texture for this surface
    // and destruction leaves the ID map alone. The texture pointers are not touched here.
    surface->textureID = 0;
    surface->depth = 0;
    surface->samples = 1;
    surface->dim = kTexDim2D;
    surface->colorSurface = isColor;
    surface->width = desc.width;
    surface->height = desc.height;
    surface->backBuffer = desc.backBuffer;
    surface->flags = kSurfaceMetalNoStorage;
}
}

RenderSurface* ResetDisplaySurfaceMTL(bool isColor, const DisplaySurfaceDescMetal& desc)
{
    RenderSurfaceMetal* surface = static_cast<RenderSurfaceMetal*>(GraphicsDeviceForExecution().AllocRenderSurface(isColor));
    ResetRecord(surface, isColor, desc);
    return surface;
}

RenderSurface* InitDisplaySurfaceRecordMTL(RenderSurface* base, bool isColor, TextureDimension dim, TextureID id,
                                           uint32_t flags, const DisplaySurfaceDescMetal& desc)
{
    // Reuses the caller's surface if there is one and allocates only otherwise.
    RenderSurfaceMetal* surface = static_cast<RenderSurfaceMetal*>(
        base != nullptr ? base : GraphicsDeviceForExecution().AllocRenderSurface(isColor));
    if ((flags & kSurfaceMetalNoStorage) != 0)
    {
        // Without storage, the ID, the dimension and any other flags passed in are ignored.
        ResetRecord(surface, isColor, desc);
        return surface;
    }
    surface->textureID = id;
    surface->flags = flags;
    surface->dim = dim;
    surface->width = desc.width;
    surface->height = desc.height;
    surface->depth = desc.depth;
    // Same limits as when the texture is created, so the stored count agrees with the texture: 8
    // becomes 4 and 0 becomes 1.
    surface->samples = desc.samples < 1 ? 1 : desc.samples > 4 ? 4 : desc.samples;
    surface->colorSurface = isColor;
    surface->backBuffer = desc.backBuffer;
    return surface;
}

TextureID RegisterDisplayTextureMTL(RenderSurface* surface, const MTLTextureRef& texture)
{
    TextureID id = surface != nullptr ? surface->textureID : 0;
    // A new ID is made only when there is a texture to name. It is not written back to the
    // surface, so the caller has to keep the returned value.
    if (texture != nullptr && id == 0)
        id = GraphicsDeviceForMainThread().CreateTextureID();
    // With a null texture the map is left alone, and the result is the surface's present ID, or 0
    // if it has none.
    if (id != 0 && texture != nullptr)
        RegisterTextureMTL(id, texture.get());
    return id;
}

// Swaps the texture behind an existing ID, so bindings by ID need no new number and sampler
// settings are kept.
void SetDisplayTextureMTL(TextureID id, const MTLTextureRef& texture) { RegisterTextureMTL(id, texture.get()); }
