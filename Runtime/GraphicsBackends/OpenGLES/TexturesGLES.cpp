// The OpenGL ES device's textures: records by texture ID, uploads of whole
// textures, rectangles, cube maps, 3D and sparse textures, deletion, and the
// textures of the display stand-in.
#include "Runtime/GraphicsBackends/OpenGLES/TexturesGLES.h"

#include <algorithm>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GraphicsCapsGLES.h"

// Answers null for ID 0, for an unknown ID and before the map exists, so callers need a single
// test. The map's values are untyped, and the cast relies on TextureEntryGLES being what was
// inserted.
TextureEntryGLES* FindTextureEntryGLES(uint32_t id)
{
    TextureIdMap* map = GetTextureIDMap();
    return map != nullptr && id != 0 ? static_cast<TextureEntryGLES*>(map->Find(id)) : nullptr;
}

// The map is created on first use. The target kind goes into a new entry only; an existing one
// keeps its kind, so callers that mean to change it must set it themselves.
TextureEntryGLES* GetOrCreateTextureEntryGLES(uint32_t id, int targetKind)
{
    if (GetTextureIDMap() == nullptr)
        CreateTextureIDMap();
    TextureEntryGLES* entry = FindTextureEntryGLES(id);
    if (entry == nullptr)
    {
        entry = VELMO_NEW(TextureEntryGLES, kMemGfxDevice)();
        entry->targetKind = targetKind;
        GetTextureIDMap()->Insert(id, entry);
    }
    return entry;
}

void EraseTextureEntryGLES(uint32_t id)
{
    TextureEntryGLES* entry = FindTextureEntryGLES(id);
    if (entry == nullptr)
        return;
    // The map lets go of the entry before it is freed, so no lookup can return a dangling pointer.
    // Pointers that callers obtained earlier are invalid from here on.
    GetTextureIDMap()->Erase(id);
    VELMO_DELETE(entry, kMemGfxDevice);
}

namespace
{
// Formats whose row carries a swizzle GL must apply (alpha, BGR, two-channel, BGRA).
bool NeedsSwizzle(TextureFormat format) { return format == 1 || format == 8 || format == 9 || format == 14; }
}

// Puts an existing GL texture under this ID. A name the entry held before is replaced without
// being deleted in GL.
void GfxDeviceGLES::RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, int dim)
{
    TextureEntryGLES* entry = GetOrCreateTextureEntryGLES(texture, dim);
    entry->name = uint32_t(nativeTexture);
    // Set again because an entry that already existed kept its old kind.
    entry->targetKind = dim;
}

// Drops the record alone. The GL texture belongs to whoever registered it and is not deleted,
// unlike in DeleteTexture.
void GfxDeviceGLES::UnregisterNativeTexture(TextureID texture) { EraseTextureEntryGLES(texture); }

void* GfxDeviceGLES::GetNativeTexturePointer(TextureID texture)
{
    // The pointer carries the GL name as a number and must not be dereferenced. Going through
    // uintptr_t widens the 32-bit name to pointer size first.
    return reinterpret_cast<void*>(uintptr_t(GetTextureName(texture)));
}

// Shared path of the 2D, cube and 3D uploads. The order is fixed: the GL name must exist before it
// is bound, and the texture must be bound before the swizzle and the levels are set, as both act
// on the bound texture.
void GfxDeviceGLES::UploadTextureCommon(TextureID texture, int targetKind, const uint8_t* data, size_t faceStride,
                                        int width, int height, int depth, TextureFormat format, int mipCount, bool srgb)
{
    TextureEntryGLES* entry = GetOrCreateTextureEntryGLES(texture, targetKind);
    // Name 0 marks an entry without a GL texture, as new entries start out. A repeated upload to
    // the same ID keeps its name.
    if (entry->name == 0)
    {
        entry->name = m_Api.GenTextureGL();
        entry->targetKind = targetKind;
    }
    SetTexture(entry->name, targetKind, 0, 4);
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    if (caps.textureSwizzleSupport == 2 && NeedsSwizzle(format))
    {
        // The row is looked up for the texture's own format, not for the upload format, because
        // the swizzle describes the channels of the former.
        const int row = m_Api.Tables().GetTextureFormatIndex(format, srgb);
        m_Api.SetTextureSwizzle(targetKind, int(m_Api.Tables().formats[row].swizzle));
    }
    TextureUploadGLES upload;
    upload.texture = entry->name;
    upload.dimension = targetKind;
    upload.format = format;
    upload.data = data;
    upload.faceStride = faceStride;
    upload.width = width;
    upload.height = height;
    upload.depth = depth;
    upload.mipCount = mipCount;
    upload.srgb = srgb;
    UploadTextureLevelsGLES(m_Api, upload);
}

void GfxDeviceGLES::UploadTexture2D(TextureID texture, TextureDimension, const uint8_t* data, size_t, int width,
                                    int height, TextureFormat format, int mipCount, uint32_t, TextureUsageMode,
                                    TextureColorSpace colorSpace)
{
    // A 2D texture has one face, so the stride is 0 and never applied beyond face 0. Color space 1
    // selects the sRGB row of the format table.
    UploadTextureCommon(texture, 2, data, 0, width, height, 1, format, mipCount, colorSpace == 1);
}

void GfxDeviceGLES::UploadTextureCube(TextureID texture, const uint8_t* data, size_t, int faceDataSize, int side,
                                      TextureFormat format, int mipCount, uint32_t, TextureColorSpace colorSpace)
{
    // The size of one face's data serves as the distance between faces, so it has to cover all the
    // levels of a face.
    UploadTextureCommon(texture, 4, data, size_t(faceDataSize), side, side, 1, format, mipCount, colorSpace == 1);
}

void GfxDeviceGLES::UploadTexture3D(TextureID texture, const uint8_t* data, size_t, int width, int height, int depth,
                                    TextureFormat format, int mipCount, uint32_t)
{
    // There is no color space parameter for 3D textures, so they are uploaded as not sRGB.
    UploadTextureCommon(texture, 3, data, 0, width, height, depth, format, mipCount, false);
}

void GfxDeviceGLES::UploadTextureSubData2D(TextureID texture, const uint8_t* data, size_t, int mipLevel, int x, int y,
                                           int width, int height, TextureFormat format, TextureColorSpace colorSpace)
{
    TextureEntryGLES* entry = GetOrCreateTextureEntryGLES(texture, 2);
    if (entry->name == 0)
        entry->name = m_Api.GenTextureGL();
    // The sub-image upload works on the bound texture, so the bind has to come first, also when
    // the name was just generated.
    SetTexture(entry->name, 2, 0, 4);
    UploadTextureRectGLES(m_Api, entry->name, format, data, mipLevel, x, y, width, height, colorSpace == 1);
}

void GfxDeviceGLES::DeleteTexture(TextureID texture)
{
    TextureEntryGLES* entry = FindTextureEntryGLES(texture);
    if (entry == nullptr)
        return;
    // Sparse records are kept by texture ID, apart from the entry. One left behind would give its
    // page size to a later texture with the same ID.
    EraseSparseTextureGLES(texture);
    // A later texture given the same GL name must be bound again.
    const int units = std::min(GetGraphicsCapsGLES().maxTextureImageUnits, 32);
    // Units that remember this name are set to a value that marks them as unknown, within the
    // first 32 units at most.
    for (int unit = 0; unit < units; ++unit)
        if (m_Units[unit].texture == entry->name)
            m_Units[unit].texture = ~0u;
    // Copied out because erasing the entry frees the memory that holds the name.
    uint32_t name = entry->name;
    EraseTextureEntryGLES(texture);
    m_Api.DeleteTextureGL(name);
}

SparseTextureInfo GfxDeviceGLES::CreateSparseTexture(TextureID texture, int width, int height, TextureFormat format,
                                                     int mipCount, TextureColorSpace colorSpace)
{
    // Any earlier record goes first. If creation fails below, the ID has no record, and
    // UploadSparseTextureTile returns without doing anything.
    EraseSparseTextureGLES(texture);
    TextureEntryGLES* entry = GetOrCreateTextureEntryGLES(texture, 2);
    if (entry->name == 0)
        entry->name = m_Api.GenTextureGL();
    // Bound before the sparse storage is created, since that call is given a target kind and no
    // texture name.
    const GfxTextureBinding binding = {0, 0, texture};
    SetTextures(kShaderFragment, 1, &binding);
    const int32_t uploadFormat = GetUploadFormatGLES(format);
    const int row = m_Api.Tables().GetTextureFormatIndex(uploadFormat, colorSpace == 1);
    int pageWidth = 1, pageHeight = 1, sparseLevels = 0;
    // Row 0 short-circuits the test, so GL is not asked for an unknown format. On failure the
    // caller gets a page size of 1 x 1.
    if (row == 0 || !m_Api.CreateSparseTextureGL(2, row, std::max(1, mipCount), width, height, pageWidth, pageHeight,
                                                 sparseLevels))
        return SparseTextureInfo{1, 1};
    // Keeps what the tile uploads need later: the level 0 size, the page size, the number of
    // sparse levels and the format chosen here.
    SetSparseTextureGLES(texture, SparseTextureRecordGLES{width, height, pageWidth, pageHeight, sparseLevels, row, uploadFormat});
    return SparseTextureInfo{pageWidth, pageHeight};
}

void GfxDeviceGLES::UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data,
                                            size_t, int)
{
    const SparseTextureRecordGLES* record = FindSparseTextureGLES(texture);
    if (record == nullptr)
        return;
    const GfxTextureBinding binding = {0, 0, texture};
    SetTextures(kShaderFragment, 1, &binding);
    // Tile numbers count whole pages, so multiplying by the page size gives the texel offset
    // within the level.
    const int x = tileX * record->pageWidth, y = tileY * record->pageHeight;
    const int mipWidth = std::max(1, record->width >> mip), mipHeight = std::max(1, record->height >> mip);
    // Clips the tile to the level. With pages 128 wide and a level 300 wide, tile 2 starts at 256
    // and is min(128, 300 - 256) = 44 wide. Tile 3 starts at 384, its width comes out as -84, and
    // the test below drops it.
    const int width = std::min(record->pageWidth, mipWidth - x), height = std::min(record->pageHeight, mipHeight - y);
    if (width <= 0 || height <= 0)
        return;
    // Pages are committed for data and released for null data, before any texels are written to
    // them. The full page size is passed even for a clipped edge tile. Levels from sparseLevels on
    // are not committed page by page.
    if (mip < record->sparseLevels)
        m_Api.CommitSparsePages(2, mip, x, y, 0, record->pageWidth, record->pageHeight, 1, data != nullptr);
    // The data is handed over unconverted, so it must already be in the record's upload format,
    // and its size is that of the clipped rectangle.
    if (data != nullptr)
        m_Api.UploadTextureSubImage(GetTextureName(texture), 2, record->formatIndex, mip, x, y, width, height,
                                    int(CalculateLevelSizeGLES(record->uploadFormat, width, height)), data);
}

// --- The display stand-in's surfaces and textures.

RenderSurface* GfxDeviceGLES::WrapExternalSurface(RenderSurface* surface, TextureID texture, uint32_t nativeTexture,
                                                  int dimension, uint32_t renderbuffer, uint32_t internalFormat,
                                                  uint32_t flags, int width, int height, int samples, bool colorSurface,
                                                  bool backBuffer)
{
    // A given surface is reused and its fields are overwritten; without one a new surface is
    // allocated, and the caller gets it as the result.
    if (surface == nullptr)
        surface = AllocRenderSurface(colorSurface);
    RenderSurfaceGLES* s = static_cast<RenderSurfaceGLES*>(surface);
    s->textureID = texture;
    s->dim = dimension;
    s->renderbuffer = renderbuffer;
    s->formatRow = FormatIndexFromInternalFormat(internalFormat);
    s->flags = flags;
    s->width = width;
    s->height = height;
    s->depth = 1;
    // The inner max keeps the upper bound at 1 or more, which std::clamp needs to be valid. With a
    // limit of 4, a request for 8 gives 4 and a request for 0 gives 1.
    s->samples = std::clamp(samples, 1, std::max(1, GetGraphicsCapsGLES().maxAASamples));
    s->colorSurface = colorSurface;
    s->backBuffer = backBuffer;
    s->stencilRenderbuffer = 0;
    // A surface marked as failed is returned with its fields filled in, but no native texture is
    // registered for it.
    if ((flags & kSurfaceCreateFailed) != 0)
        return surface;
    if (texture != 0 && nativeTexture != 0)
        RegisterNativeTexture(texture, intptr_t(nativeTexture), dimension);
    EnsureSurfaceTextureName(s);
    return surface;
}

TextureID GfxDeviceGLES::RegisterExternalTexture(RenderSurface* surface, uint32_t nativeTexture)
{
    // The surface's own ID has priority. A new one is made when there is none and a native texture
    // exists; otherwise the answer is 0 and nothing is recorded.
    TextureID texture = surface != nullptr ? surface->textureID : 0;
    if (texture == 0 && nativeTexture != 0)
    {
        texture = CreateTextureID();
        // Stored in the surface so that the next call for it finds this ID and does not create
        // another.
        if (surface != nullptr)
            surface->textureID = texture;
    }
    // With an existing ID the name is replaced even by 0, which leaves the entry in place but
    // without a GL texture. Kind 2 applies if the entry is new.
    if (texture != 0)
        GetOrCreateTextureEntryGLES(texture, 2)->name = nativeTexture;
    return texture;
}
