/*
 * Keeps the pixels of a two-dimensional texture in a reference-counted buffer and turns them into
 * one or two GPU textures. InitTexture or BeginReadImageData drops the old buffer, works out the
 * GPU size and makes a new buffer; UploadTexture then sends it, either as it is or, when the
 * device can't take that size, as a scaled copy under the primary ID and a padded copy under the
 * secondary one. Several owners may hold the same buffer, so the methods that hand out writable
 * pixels, rebuild mips or read a stream call UnshareTextureData first. After an upload a texture
 * that isn't readable gives up its buffer, so m_SharedData is often null.
 */
#include "Runtime/Textures/Texture2D.h"

#include <algorithm>
#include <cstring>

#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Textures/AsyncTextureUpload.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/MipMaps.h"
#include "Runtime/Textures/TextureDecompression.h"

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Texture2D)

namespace
{
// Being a power of two itself, this limit also bounds NextPowerOfTwo for every side that passes
// the size checks.
enum : int { kMaxTextureDimension = 16384 };

// Clearing the lowest set bit of a power of two leaves zero: 8 & 7 is 0, but 12 & 11 is 8. Zero
// would pass the bit test, so the sign check has to exclude it.
bool IsPowerOfTwo(int value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

// Returns powers of two unchanged and rounds others up, so 5 gives 8; zero and negative values
// give 1. The 1 << 30 bound ends the loop before the shift could overflow an int.
int NextPowerOfTwo(int value)
{
    int result = 1;
    while (result < value && result < (1 << 30))
        result <<= 1;
    return result;
}

// Rounds up for other values, so callers pass the result of NextPowerOfTwo, which also keeps the
// shift within range.
int Log2OfPowerOfTwo(int value)
{
    int log = 0;
    while ((1 << log) < value)
        ++log;
    return log;
}

// With value 10 and block 4 this is 13 / 4 * 4 = 12. A block of 1 or less returns the value as it
// is, which also keeps zero out of the division.
int RoundUpToMultiple(int value, int block)
{
    return block <= 1 ? value : (value + block - 1) / block * block;
}

bool HasDevice()
{
    return HasMainThreadGfxDevice();
}

MemoryLabel DataLabelFor(MemoryLabel ownerLabel)
{
    return ownerLabel == kMemTextureCache ? kMemTextureCache : kMemTexture;
}
}

// ---------------------------------------------------------------- SharedTextureData

SharedTextureData::SharedTextureData(MemoryLabel, int width, int height, TextureFormat format, int imageSize,
                                     int imageCount, int mipCount, uint16_t allocationMode)
    : m_Width(width)
    , m_Height(height)
    , m_Format(format)
    , m_ImageSize(imageSize)
    , m_ImageCount(imageCount)
    , m_MipCount(mipCount)
{
    // The high byte of the mode asks for storage and the low byte for the fill. Without the high
    // byte the object only describes an image and m_Data stays empty.
    if ((allocationMode >> 8) != 0)
        Allocate((allocationMode & 0xFF) != 0);
}

// The images lie back to back and the format's padding follows the last one, so the buffer can be
// longer than m_ImageSize * m_ImageCount. The product is taken in size_t to stay clear of int
// overflow.
void SharedTextureData::Allocate(bool fill)
{
    const size_t size = size_t(m_ImageSize) * size_t(m_ImageCount) + size_t(GetTexturePixelPadding(m_Format));
    m_Data.resize(size);
    if (fill)
        std::memset(m_Data.data(), 205, size);
}

// No storage is requested from the constructor because the assignment to m_Data supplies the
// bytes. The caller owns the reference to the new object.
SharedTextureData* SharedTextureData::Clone() const
{
    SharedTextureData* copy = VELMO_NEW(SharedTextureData, kMemTexture)(
        kMemTexture, m_Width, m_Height, m_Format, m_ImageSize, m_ImageCount, m_MipCount, kTextureDataNoStorage);
    copy->m_Data = m_Data;
    return copy;
}

// Gives a view straight into the buffer, valid only as long as the buffer lives. Compressed
// formats are refused because their blocks can't be addressed as rows of pixels. The level must
// lie below m_MipCount. The view is writable despite the const method, so anyone writing through
// it must hold the buffer alone, as GetWritableImage ensures.
bool SharedTextureData::GetImageReference(ImageReference& out, int image, int level) const
{
    if (m_Data.empty() || IsCompressedTextureFormat(m_Format) || image < 0 || image >= m_ImageCount)
        return false;
    const int width = std::max(1, m_Width >> level);
    const int height = std::max(1, m_Height >> level);
    // Passing the level as the mip count adds up the sizes of the levels before it, which is the
    // offset where this one starts.
    uint8_t* base = const_cast<uint8_t*>(GetImageData(image)) + CalculateImageMipMapSize(m_Width, m_Height, m_Format, level);
    out = ImageReference(width, height, GetRowSize(width, m_Format), m_Format, base);
    return true;
}

// Counts the halvings from source to destination after rounding both up to powers of two, and
// takes the larger count of the two axes. For 256x256 into 60x100 the widths give 8 - 6 = 2 and
// the heights 8 - 7 = 1, so level 2 is chosen. Enlarging gives 0. The result can exceed the levels
// a texture has, so callers clamp it.
int ChooseSourceMipLevel(int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight)
{
    const int dw = Log2OfPowerOfTwo(NextPowerOfTwo(sourceWidth)) - Log2OfPowerOfTwo(NextPowerOfTwo(destinationWidth));
    const int dh = Log2OfPowerOfTwo(NextPowerOfTwo(sourceHeight)) - Log2OfPowerOfTwo(NextPowerOfTwo(destinationHeight));
    return std::max(0, std::max(dw, dh));
}

// Copies the top level, or with chooseLevel the one nearest the destination's size, decoding
// compressed formats to RGBA32 on the way. Each false return comes before the blit, so the
// destination is then unchanged.
bool SharedTextureData::ExtractImage(ImageReference& destination, int blitMode, bool chooseLevel, int image) const
{
    if (m_Data.empty() || image < 0 || image >= m_ImageCount)
        return false;
    int level = 0;
    if (chooseLevel)
        level = std::min(ChooseSourceMipLevel(m_Width, m_Height, destination.GetWidth(), destination.GetHeight()),
                         m_MipCount - 1);
    const int width = std::max(1, m_Width >> level);
    const int height = std::max(1, m_Height >> level);
    Image decoded;
    ImageReference source;
    if (IsCompressedTextureFormat(m_Format))
    {
        // The decoder works on whole blocks, so a 2x2 level is decoded into an image of at least
        // 4x4 and then clipped to its real size. The clipped view points into decoded, which is
        // why that image is declared outside this branch.
        const int block = std::max(4, GetMinimumTextureSizeForFormat(m_Format));
        const int paddedWidth = RoundUpToMultiple(width, block);
        const int paddedHeight = RoundUpToMultiple(height, block);
        decoded.ReformatImage(paddedWidth, paddedHeight, kTexFormatRGBA32, true);
        const size_t offset = size_t(CalculateImageMipMapSize(m_Width, m_Height, m_Format, level));
        const uint8_t* levelData = GetImageData(image) + offset;
        // Limits the decoder to what is left of this image from the level's start, so it is not
        // offered bytes of the next image.
        const size_t available = size_t(m_ImageSize) - offset;
        if (!DecompressNativeTextureFormat(m_Format, width, height, level, levelData, available, paddedWidth,
                                           paddedHeight, decoded.GetImageData()))
            return false;
        source = decoded.ClipImage(0, 0, width, height);
    }
    else if (!GetImageReference(source, image, level))
        return false;
    if (blitMode != kBlitCopy)
        destination.BlitImage(source, ImageBlitMode(blitMode));
    else
    {
        // A plain copy doesn't scale: a 100x60 source in a 128x64 destination leaves columns 100
        // to 127 and rows 60 to 63 for the border padding. The minimum covers destinations smaller
        // than the source.
        destination.BlitImage(source, kBlitCopy);
        PadImageBorder(destination, std::min(width, destination.GetWidth()), std::min(height, destination.GetHeight()));
    }
    return true;
}

// ---------------------------------------------------------------- Texture2D

Texture2D::Texture2D(MemoryLabel label)
    : Texture(label)
    , m_SecondaryTexID(HasDevice() ? GetRealGfxDevice().CreateTextureID() : 0)
{
}

// Only the buffer reference is dropped here; the GPU textures and the secondary ID are given back
// in CleanupBeforeDestroy.
Texture2D::~Texture2D()
{
    ThreadSharedObject::Release(m_SharedData, kMemTexture);
    m_SharedData = nullptr;
}

// Takes over the caller's reference to data without retaining it. The old buffer is released
// first, so data must not be the buffer already held on that same single reference.
void Texture2D::ReplaceSharedData(SharedTextureData* data)
{
    ThreadSharedObject::Release(m_SharedData, kMemTexture);
    m_SharedData = data;
}

void Texture2D::ReleaseSharedData()
{
    ReplaceSharedData(nullptr);
}

// Deletes the GPU contents but keeps both IDs, so a later upload can reuse them. Without a device
// only the flags are reset.
void Texture2D::DeleteGPUTextures()
{
    if (!HasDevice())
    {
        m_Uploaded = m_PaddedUploaded = false;
        return;
    }
    GfxDevice& device = GetGfxDevice();
    if (m_Uploaded)
        device.DeleteTexture(GetTextureID());
    if (m_PaddedUploaded)
        device.DeleteTexture(m_SecondaryTexID);
    m_Uploaded = false;
    m_PaddedUploaded = false;
}

// Deleting the textures needs both IDs, so it comes before the secondary ID is freed and before
// the base class cleans up. Zeroing the ID makes a second call skip the free.
void Texture2D::CleanupBeforeDestroy()
{
    DeleteGPUTextures();
    UnregisterTextureID(m_SecondaryTexID);
    if (m_SecondaryTexID != 0 && HasDevice())
        GetRealGfxDevice().FreeTextureID(m_SecondaryTexID);
    m_SecondaryTexID = 0;
    Super::CleanupBeforeDestroy();
}

void Texture2D::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_TextureSettings.Reset();
}

// The buffer's format wins while there is one; afterwards the stored field answers. A negative
// field, as left by a rejected stored description, reads as ARGB32.
TextureFormat Texture2D::GetTextureFormat() const
{
    if (m_SharedData != nullptr)
        return m_SharedData->m_Format;
    return m_TextureFormat >= 0 ? m_TextureFormat : kTexFormatARGB32;
}

TextureID Texture2D::GetBindingTextureID() const
{
    return m_PaddedUploaded ? m_SecondaryTexID : GetTextureID();
}

// Rounds a side up to whole blocks, then to a power of two unless the device takes other sizes. As
// tested here, npotSupport 0 means none, 1 only without mips, 2 also with mips. With support 1 and
// block 1, a side of 100 stays 100 without mips and becomes 128 with them.
int Texture2D::GetGLSize(int size, bool mipChain, TextureFormat format)
{
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    int result = RoundUpToMultiple(size, GetTextureFormatBlockSize(format));
    const bool compressed = IsCompressedTextureFormat(format);
    if (compressed && caps.npotSupport <= 1 && caps.requiresPowerOfTwoCompressedTextures)
        result = NextPowerOfTwo(result);
    if ((mipChain && caps.npotSupport == 2) || (!mipChain && caps.npotSupport > 0))
        return result;
    return NextPowerOfTwo(result);
}

// UploadTexture relies on this answer to send the data at its own size, so its cases have to stay
// in step with GetGLSize.
bool Texture2D::IsNonPowerOfTwoUsable() const
{
    const GraphicsCapabilities& caps = GetGraphicsCapabilities();
    if (caps.npotSupport == 0)
        return false;
    if (caps.npotSupport == 1 && caps.requiresPowerOfTwoCompressedTextures &&
        IsCompressedTextureFormat(GetTextureFormat()))
        return false;
    return HasMipMap() ? caps.npotSupport == 2 : caps.npotSupport > 0;
}

// Needs the size and mip count to be set already. Where support is limited to textures without
// mips, a size that isn't a power of two forces clamping, overwriting the wrap mode in the
// settings.
void Texture2D::RefreshPowerOfTwo()
{
    m_IsPowerOfTwo = IsPowerOfTwo(m_Width) && IsPowerOfTwo(m_Height);
    if (!m_IsPowerOfTwo && !HasMipMap() && GetGraphicsCapabilities().npotSupport == 1)
        m_TextureSettings.m_WrapMode = 1;
}

void Texture2D::ApplySettings()
{
    const int colorSpace = GetActiveTextureColorSpace();
    m_TextureSettings.Apply(GetTextureID(), GetDimension(), HasMipMap(), colorSpace, GetDepthCompareMode());
    // Materials bind the padded copy once it exists, so it needs the same sampler settings as the
    // primary texture.
    if (m_PaddedUploaded)
        m_TextureSettings.Apply(m_SecondaryTexID, GetDimension(), HasMipMap(), colorSpace, GetDepthCompareMode());
}

// Each failing check returns before any member changes, so a false result leaves the previous
// texture intact. A mipCount of -1 asks for the full chain, or for one level without the mip chain
// flag.
bool Texture2D::InitTexture(int width, int height, TextureFormat format, uint32_t flags, int imageCount, int mipCount,
                            intptr_t nativeTexture)
{
    if (width < 0 || height < 0 || width > kMaxTextureDimension || height > kMaxTextureDimension)
    {
        ErrorStringObject("Texture has out of range width / height", GetInstanceID());
        return false;
    }
    if (!IsValidTextureFormat(format))
    {
        ErrorStringObject("TextureFormat is invalid!", GetInstanceID());
        return false;
    }
    const bool mipChain = (flags & kTextureCreateMipChain) != 0;
    const int glWidth = GetGLSize(width, mipChain, format);
    const int glHeight = GetGLSize(height, mipChain, format);
    int64_t imageSize = 0;
    if (mipCount != -1)
        imageSize = mipChain ? CalculateImageSizeWithMips(width, height, format) : CalculateImageSize(width, height, format);
    else if (mipChain)
    {
        mipCount = CalculateMipMapCount(glWidth, glHeight, 1);
        imageSize = CalculateImageSizeWithMips(width, height, format);
    }
    else
    {
        mipCount = 1;
        imageSize = CalculateImageSize(width, height, format);
    }
    // Sizes are multiplied in 64 bits, so an oversized request is caught instead of wrapping. A
    // 16384x16384 image at four bytes a pixel takes 1073741824 bytes and fits; two of them need
    // 2147483648, one more than INT32_MAX.
    const int64_t total = imageSize * int64_t(std::max(imageCount, 0));
    if (imageCount < 0 || total > INT32_MAX || total + GetTexturePixelPadding(format) > INT32_MAX)
        return false;
    if (nativeTexture != 0)
    {
        if (HasDevice())
            GetGfxDevice().RegisterNativeTexture(GetTextureID(), nativeTexture, 2);
        // Marks the pixels as living outside this object, so the storage step makes no CPU buffer
        // and m_SharedData stays null.
        flags |= kTextureCreateNative;
    }

    // Storage step.
    if ((flags & kTextureCreateKeepNothing) == 0)
        DeleteGPUTextures();
    ReleaseSharedData();
    m_CreationFlags = flags;
    m_TextureDimension = 2;
    m_Width = width;
    m_Height = height;
    m_TextureFormat = format;
    m_GLWidth = glWidth;
    m_GLHeight = glHeight;
    // A count outside the possible chain falls back to a single level rather than failing: a 64x64
    // GPU size has 7 levels, so 8 becomes 1.
    m_MipCount = mipCount > 0 && mipCount <= CalculateMipMapCount(glWidth, glHeight, 1) ? mipCount : 1;
    if ((flags & kTextureCreateNative) == 0)
    {
        const uint16_t mode = (flags & kTextureCreateNoFill) != 0 ? kTextureDataAllocate : kTextureDataAllocateAndFill;
        m_SharedData = VELMO_NEW(SharedTextureData, kMemTexture)(DataLabelFor(GetMemoryLabel()), width, height, format,
                                                                 int(imageSize), imageCount, m_MipCount, mode);
    }
    SetTexelSize(glWidth, glHeight);
    RefreshPowerOfTwo();
    return true;
}

// Adds a reference that the caller must release; it may return null, in which case there is
// nothing to release.
SharedTextureData* Texture2D::AcquireSharedData()
{
    if (m_SharedData != nullptr)
        m_SharedData->Retain();
    return m_SharedData;
}

// Copy on write: a buffer with other holders is cloned and they keep the old one, while a sole
// holder edits in place. Pointers into the buffer must be fetched after this call, since they may
// otherwise refer to the old copy.
void Texture2D::UnshareTextureData()
{
    if (m_SharedData == nullptr || m_SharedData->GetRefCount() <= 1)
        return;
    SharedTextureData* copy = m_SharedData->Clone();
    ReplaceSharedData(copy);
}

// Accepts only a buffer of exactly the same shape, so the size, GPU size and mip fields of the
// texture stay true. On success the caller's reference passes to the texture; on false the caller
// still owns it.
bool Texture2D::AdoptSharedData(SharedTextureData* data)
{
    const SharedTextureData* own = m_SharedData;
    if (data == nullptr || own == nullptr || data == own || data->m_Width != own->m_Width || data->m_Height != own->m_Height ||
        data->m_Format != own->m_Format || data->m_ImageSize != own->m_ImageSize || data->m_ImageCount != own->m_ImageCount ||
        data->m_MipCount != own->m_MipCount || data->GetDataSize() != own->GetDataSize())
        return false;
    ReplaceSharedData(data);
    return true;
}

bool Texture2D::GetWritableImage(ImageReference& out, int image, int level)
{
    // Unsharing has to precede taking the view, or writes through it would show up for the
    // buffer's other holders.
    UnshareTextureData();
    return m_SharedData != nullptr && m_SharedData->GetImageReference(out, image, level);
}

bool Texture2D::ExtractImage(ImageReference& destination, int blitMode, bool chooseLevel, int imageIndex) const
{
    if (m_SharedData == nullptr)
    {
        ErrorStringObject("Texture is not accessible.", GetInstanceID());
        return false;
    }
    return m_SharedData->ExtractImage(destination, blitMode, chooseLevel, imageIndex);
}

// ---------------------------------------------------------------- uploads

void UploadTexture2DData(TextureID texture, const uint8_t* data, size_t byteCount, int width, int height, int mipCount,
                         TextureFormat format, uint32_t flags, int lightmapFormat, int colorSpace, int masterLimit)
{
    if (!HasDevice())
        return;
    UploadTexture2DData(GetGfxDevice(), texture, data, byteCount, width, height, mipCount, format, flags,
                        lightmapFormat, colorSpace, masterLimit);
}

// Drops top levels, first for the master limit and then for the device's maximum size, before
// handing the rest to the device. Only the local copies of the arguments move, so the caller's
// buffer isn't altered.
void UploadTexture2DData(GfxDevice& device, TextureID texture, const uint8_t* data, size_t byteCount, int width,
                         int height, int mipCount, TextureFormat format, uint32_t flags, int lightmapFormat,
                         int colorSpace, int masterLimit)
{
    const int maxSize = GetGraphicsCapabilities().maxTextureSize;
    // Levels are stored largest first, so dropping one means stepping over its bytes and halving
    // the size, never below 1. The byte count stops at zero instead of wrapping around.
    auto skipLevel = [&]() {
        const size_t levelBytes = size_t(CalculateImageSize(width, height, format));
        data += levelBytes;
        byteCount = byteCount > levelBytes ? byteCount - levelBytes : 0;
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
        --mipCount;
    };
    // At least one level survives, and the limit is eased until both sides keep 8 texels. A 64x16
    // texture with a full chain and limit 3 would shrink to a height of 2, then 4, then 8, so only
    // one level is skipped and 32x8 is sent.
    int skip = std::max(0, std::min(masterLimit, mipCount - 1));
    while (skip > 0 && ((width >> skip) < 8 || (height >> skip) < 8))
        --skip;
    for (int i = 0; i < skip; ++i)
        skipLevel();
    // The device's maximum is a hard bound, so here the 8 texel floor doesn't apply. With a
    // maximum of 4096, a 16384 wide chain loses two levels.
    while (mipCount > 1 && (width > maxSize || height > maxSize))
        skipLevel();
    // Reached when the last level is still too large, as with an oversized texture without mips. A
    // single pixel is uploaded, so the ID still has contents.
    if (width > maxSize || height > maxSize)
    {
        static const uint8_t kPlaceholder[4] = {0x80, 0x80, 0x80, 0xFF};
        device.UploadTexture2D(texture, TextureDimension(2), kPlaceholder, sizeof(kPlaceholder), 1, 1,
                               kTexFormatARGB32, 1, flags, TextureUsageMode(lightmapFormat), TextureColorSpace(colorSpace));
        return;
    }
    device.UploadTexture2D(texture, TextureDimension(2), data, byteCount, width, height, format, mipCount, flags,
                           TextureUsageMode(lightmapFormat), TextureColorSpace(colorSpace));
}

namespace
{
// The scaled and padded GPU-size buffers of a texture the device cannot take
// at its data size.
SharedTextureData* MakeUploadBuffer(const SharedTextureData& source, int glWidth, int glHeight, TextureFormat format,
                                    bool mipChain)
{
    // The chain is computed for the GPU size and may be longer than the source's; the conversion
    // fills such extra levels from the nearest source level.
    const int mips = mipChain ? CalculateMipMapCount(glWidth, glHeight, 1) : 1;
    const int imageSize = CalculateImageMipMapSize(glWidth, glHeight, format, mips);
    return VELMO_NEW(SharedTextureData, kMemTexture)(kMemTexture, glWidth, glHeight, format, imageSize,
                                                     source.m_ImageCount, mips, kTextureDataAllocate);
}
}

// Fills either buffer, or both, from the source; null skips one. Padding keeps the pixels at their
// size, so 100 columns in 128 leave 28 to fill from the border, whereas scaling stretches the 100
// over all 128. It uses only its arguments and no texture object.
void ConvertTexture2DUploadData(const SharedTextureData& source, SharedTextureData* scaled, SharedTextureData* padded)
{
    const TextureFormat format = source.m_Format;
    for (int image = 0; image < source.m_ImageCount; ++image)
    {
        if (padded != nullptr)
            for (int level = 0; level < padded->m_MipCount; ++level)
            {
                const int w = std::max(1, padded->m_Width >> level);
                const int h = std::max(1, padded->m_Height >> level);
                // Compressed data is copied block by block without decoding, since
                // GetImageReference gives no view of such a buffer.
                if (IsCompressedTextureFormat(format))
                {
                    // Whole blocks of the closest source level, the rest from its border.
                    const int sourceLevel =
                        std::min(ChooseSourceMipLevel(source.m_Width, source.m_Height, w, h), source.m_MipCount - 1);
                    const int sw = std::max(1, source.m_Width >> sourceLevel);
                    const int sh = std::max(1, source.m_Height >> sourceLevel);
                    const uint8_t* from = source.GetImageData(image) +
                                          CalculateImageMipMapSize(source.m_Width, source.m_Height, format, sourceLevel);
                    uint8_t* to = padded->GetImageData(image) +
                                  CalculateImageMipMapSize(padded->m_Width, padded->m_Height, format, level);
                    CopyCompressedImageBlocks(format, from, size_t(CalculateImageSize(sw, sh, format)), sw, sh, to,
                                              size_t(CalculateImageSize(w, h, format)), w, h, true);
                }
                else
                {
                    // Each target level picks its own source level: the 64x64 level of a 128x128
                    // buffer made from 100x100 takes level 1, which is 50x50.
                    ImageReference target;
                    if (padded->GetImageReference(target, image, level))
                        source.ExtractImage(target, kBlitCopy, true, image);
                }
            }
        if (scaled != nullptr)
            for (int level = 0; level < scaled->m_MipCount; ++level)
            {
                // UploadTexture makes this buffer RGBA32 for a compressed source, because
                // ExtractImage delivers decoded pixels and nothing here compresses them again.
                ImageReference target;
                if (scaled->GetImageReference(target, image, level))
                    source.ExtractImage(target, kBlitBilinear, true, image);
            }
    }
}

// Sends the buffer to the GPU under the primary ID and, if the size had to be converted, a padded
// version under the secondary ID. For a texture that isn't readable the buffer is gone afterwards,
// so pointers into it must not be kept across this call.
void Texture2D::UploadTexture(bool force)
{
    if (m_SharedData == nullptr)
    {
        ErrorStringObject("No texture data available to upload", GetInstanceID());
        return;
    }
    // A buffer that only describes the image has no bytes to send yet, so this returns without an
    // error and keeps the description.
    if (m_Width == 0 || m_Height == 0 || m_SharedData->GetData() == nullptr || !HasDevice())
        return;
    GfxDevice& device = GetGfxDevice();
    const TextureFormat format = m_SharedData->m_Format;
    const int block = GetTextureFormatBlockSize(format);
    SharedTextureData* primary = nullptr;
    SharedTextureData* padded = nullptr;
    if (m_Width % block == 0 && m_Height % block == 0 && (m_IsPowerOfTwo || IsNonPowerOfTwoUsable()))
    {
        // Both names get their own reference to the same buffer, so each is released separately
        // below. Their equality with m_SharedData later shows that no second GPU texture is
        // needed.
        primary = AcquireSharedData();
        padded = AcquireSharedData();
        SetTexelSize(m_Width, m_Height);
    }
    else
    {
        const bool compressed = IsCompressedTextureFormat(format);
        padded = MakeUploadBuffer(*m_SharedData, m_GLWidth, m_GLHeight, format, HasMipMap());
        // With lightmap format 6 no scaled version is made; the padded buffer then moves into
        // primary and goes out under the primary ID alone.
        if (m_LightmapFormat != 6)
            primary = MakeUploadBuffer(*m_SharedData, m_GLWidth, m_GLHeight, compressed ? kTexFormatRGBA32 : format,
                                       HasMipMap());
        ConvertTexture2DUploadData(*m_SharedData, primary, padded);
        if (primary == nullptr)
        {
            primary = padded;
            padded = nullptr;
        }
    }

    const int colorSpace = GetActiveTextureColorSpace();
    // The first upload under an ID gets the force flag even if the caller didn't ask for it. The
    // padded texture keeps its own flag, since it may first appear later than the primary one.
    uint32_t flags = (force || !m_Uploaded) ? (kUploadFlagCreate | kUploadFlagForce) : kUploadFlagCreate;
    if (m_CreationFlags & kTextureCreateUploadFlag4)
        flags |= kUploadFlag4;
    if (m_IsReadable)
        flags |= kUploadFlagReadable;
    // The byte count is that of one image, which leaves out the padding at the buffer's end.
    UploadTexture2DData(GetTextureID(), primary->GetData(), size_t(primary->m_ImageSize), primary->m_Width,
                        primary->m_Height, primary->m_MipCount, primary->m_Format, flags, m_LightmapFormat, colorSpace,
                        GetMasterTextureLimit());
    RegisterTextureID(GetTextureID(), this);
    // The mip test uses the buffer that was sent, whose chain may differ in length from the
    // texture's own.
    m_TextureSettings.Apply(GetTextureID(), GetDimension(), primary->m_MipCount > 1, colorSpace, GetDepthCompareMode());
    m_Uploaded = true;
    // The reference goes back through the device, and primary must not be used after this.
    device.ReleaseSharedTextureData(primary);

    // On the direct path padded is the texture's own buffer, already uploaded above, so only the
    // extra reference is returned.
    if (padded != nullptr && (padded == m_SharedData || m_LightmapFormat == 6))
        device.ReleaseSharedTextureData(padded);
    else if (padded != nullptr)
    {
        uint32_t paddedFlags = (force || !m_PaddedUploaded) ? (kUploadFlagCreate | kUploadFlagForce) : kUploadFlagCreate;
        if (m_CreationFlags & kTextureCreateUploadFlag4)
            paddedFlags |= kUploadFlag4;
        m_PaddedUploaded = true;
        UploadTexture2DData(m_SecondaryTexID, padded->GetData(), size_t(padded->m_ImageSize), padded->m_Width,
                            padded->m_Height, padded->m_MipCount, padded->m_Format, paddedFlags, m_LightmapFormat,
                            colorSpace, GetMasterTextureLimit());
        RegisterTextureID(m_SecondaryTexID, this);
        m_TextureSettings.Apply(m_SecondaryTexID, GetDimension(), padded->m_MipCount > 1, colorSpace,
                                GetDepthCompareMode());
        device.ReleaseSharedTextureData(padded);
    }
    device.SetTextureName(GetTextureID(), GetName());
    if (!m_IsReadable)
        ReleaseSharedData();
}

// Once Apply has made the texture no longer reloadable, the GPU copy may be the only one left, so
// it is kept unless the caller forces the unload.
void Texture2D::UnloadFromGfxDevice(bool force)
{
    if (!m_NoLongerReloadable || force)
        DeleteGPUTextures();
}

void Texture2D::UploadToGfxDevice()
{
    // Such a texture kept its GPU copy through an ordinary unload, and after a forced one it isn't
    // uploaded again.
    if (m_NoLongerReloadable)
        return;
    if (m_SharedData != nullptr || m_IsReadable)
        UploadTexture(true);
    // Reloading a non-readable texture from its file needs the persistent
    // manager, which textures do not reach yet; it keeps no GPU copy.
}

void Texture2D::RebuildMipMap()
{
    if (!HasMipMap() || m_SharedData == nullptr || m_SharedData->GetData() == nullptr)
        return;
    if (IsCompressedTextureFormat(m_SharedData->m_Format))
    {
        ErrorStringObject("Rebuilding mipmaps of compressed textures is not supported", GetInstanceID());
        return;
    }
    // The smaller levels are rewritten in place, so the buffer must be held alone before its
    // pointers are taken.
    UnshareTextureData();
    for (int image = 0; image < m_SharedData->m_ImageCount; ++image)
        CreateMipMaps(m_SharedData->GetImageData(image), m_SharedData->m_Width, m_SharedData->m_Height, 1,
                      m_SharedData->m_Format);
}

void Texture2D::ApplyRebuildingMipmaps()
{
    RebuildMipMap();
    UploadTexture(false);
}

void Texture2D::ApplyKeepingMipmaps()
{
    UploadTexture(false);
}

void Texture2D::Apply(bool updateMipmaps, bool makeNoLongerReadable)
{
    // Has to precede the upload, which reads m_IsReadable both for the readable flag and to decide
    // whether to release the buffer.
    if (makeNoLongerReadable)
    {
        m_IsReadable = false;
        m_NoLongerReloadable = true;
    }
    // Compressed textures keep their stored mips, since rebuilding them would only log an error.
    if (IsCompressedTextureFormat(GetTextureFormat()) || !updateMipmaps)
        ApplyKeepingMipmaps();
    else
        ApplyRebuildingMipmaps();
}

// ---------------------------------------------------------------- loading

uint8_t* Texture2D::BeginReadImageData(const Texture2DStoredHeader& header, uint32_t byteCount, bool wantCPUData)
{
    // The old contents go first, even if the new description is then rejected. The result is where
    // the caller reads the pixels to; null means either a rejected description or no bytes to
    // read.
    DeleteGPUTextures();
    ReleaseSharedData();
    // The stored description must pass the creation rules and match the bytes.
    const bool sizeOk = header.width >= 0 && header.height >= 0 && header.width <= kMaxTextureDimension &&
                        header.height <= kMaxTextureDimension;
    const bool formatOk = IsValidTextureFormat(header.format);
    // Stays -1 unless size, format and mip count are all valid, which makes the check below fail.
    // The size is computed only from values already known to be in range.
    int64_t expected = -1;
    int maxMips = 0;
    if (sizeOk && formatOk)
    {
        maxMips = CalculateMipMapCount(header.width, header.height, 1);
        if (header.mipCount >= 1 && header.mipCount <= maxMips)
            expected = CalculateImageMipMapSize(header.width, header.height, header.format, header.mipCount);
    }
    const bool streamed = byteCount == 0 && !m_StreamData.path.empty();
    // The stored image size must equal the computed one, and the bytes must cover all images
    // exactly. A byte count of zero is also accepted and leaves the pixels to come from elsewhere.
    const bool countsOk = expected >= 0 && header.imageCount >= 0 && header.imageCount <= 6 &&
                          header.completeImageSize == expected &&
                          (byteCount == uint32_t(expected * header.imageCount) || streamed || byteCount == 0);
    if (!countsOk)
    {
        ErrorStringObjectFormat(GetInstanceID(),
                                "Texture '%s' has an invalid stored description (%dx%d, format %d, %d mips, image size "
                                "%d, %d images, %u bytes); it has no data",
                                GetName(), header.width, header.height, header.format, header.mipCount,
                                header.completeImageSize, header.imageCount, byteCount);
        // Leaves an empty texture with a null buffer; format -1 makes GetTextureFormat fall back
        // to ARGB32.
        m_Width = m_Height = m_GLWidth = m_GLHeight = 0;
        m_TextureFormat = -1;
        m_MipCount = 1;
        return nullptr;
    }
    m_Width = header.width;
    m_Height = header.height;
    m_TextureFormat = header.format;
    m_GLWidth = GetGLSize(header.width, header.mipCount > 1, header.format);
    m_GLHeight = GetGLSize(header.height, header.mipCount > 1, header.format);
    m_MipCount = header.mipCount;
    // With no bytes to read and no need for CPU access, the buffer is a description only.
    // LoadStreamedPixels allocates its storage once the pixels are fetched.
    const bool allocate = byteCount != 0 || m_IsReadable || wantCPUData;
    m_SharedData = VELMO_NEW(SharedTextureData, kMemTexture)(
        DataLabelFor(GetMemoryLabel()), header.width, header.height, header.format, header.completeImageSize,
        header.imageCount, header.mipCount, allocate ? kTextureDataAllocateAndFill : kTextureDataNoStorage);
    SetTexelSize(m_GLWidth, m_GLHeight);
    RefreshPowerOfTwo();
    return byteCount != 0 ? m_SharedData->GetData() : nullptr;
}

// Reverses byte order within each 16-bit pixel, or within each 4-byte float so that bytes 0 1 2 3
// become 3 2 1 0; other formats are left alone. Running it twice restores the data. It edits in
// place, so the texture must be the buffer's only holder.
void Texture2D::SwapImageDataBytes()
{
    if (m_SharedData == nullptr || m_SharedData->GetData() == nullptr)
        return;
    uint8_t* data = m_SharedData->GetData();
    const size_t size = size_t(m_SharedData->m_ImageSize) * m_SharedData->m_ImageCount;
    const TextureFormat format = m_SharedData->m_Format;
    if (format == kTexFormatARGB4444 || format == kTexFormatRGB565 || format == kTexFormatRGBA4444)
        for (size_t i = 0; i + 1 < size; i += 2)
            std::swap(data[i], data[i + 1]);
    else if (format == kTexFormatARGBFloat)
        for (size_t i = 0; i + 3 < size; i += 4)
        {
            std::swap(data[i], data[i + 3]);
            std::swap(data[i + 1], data[i + 2]);
        }
}

// Queues the streamed upload that InitializeAfterLoad later waits for. Textures without a stream
// path are uploaded there directly.
void Texture2D::InitializeAfterLoadThreaded()
{
    if (m_StreamData.path.empty() || m_SharedData == nullptr)
        return;
    QueueStreamedTextureUpload(*this);
}

void Texture2D::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    // With this bit set in the mode, the texture is neither uploaded nor waited for here.
    if ((int(mode) & 0x20) != 0)
        return;
    if (!m_StreamData.path.empty())
    {
        RegisterTextureID(GetTextureID(), this);
        if (m_SharedData != nullptr && (m_Width != m_GLWidth || m_Height != m_GLHeight) && m_LightmapFormat != 6)
            RegisterTextureID(GetBindingTextureID(), this);
        // The queued work uses this texture's buffer, so the buffer may be released only after the
        // wait.
        WaitForStreamedTextureUpload(*this);
        ReleaseSharedData();
        return;
    }
    if (m_SharedData != nullptr)
        UploadTexture(false);
}

// Fills the buffer from a file and uploads it. The stream must hold exactly the bytes the
// description calls for; on a mismatch or a failed read nothing is uploaded.
bool Texture2D::LoadStreamedPixels(const char* path, uint32_t offset, uint32_t size)
{
    if (m_SharedData == nullptr)
        return false;
    const uint64_t expected = uint64_t(m_SharedData->m_ImageSize) * uint64_t(m_SharedData->m_ImageCount);
    if (size != expected)
    {
        ErrorStringObjectFormat(GetInstanceID(), "Texture '%s' stream data holds %u bytes but its description needs %llu",
                                GetName(), size, (unsigned long long)expected);
        return false;
    }
    UnshareTextureData();
    // A description-only buffer gets its storage now, without the fill, because the read
    // overwrites the image bytes.
    if (m_SharedData->GetData() == nullptr)
        m_SharedData->Allocate(false);
    if (!ReadFromFile(path, m_SharedData->GetData(), offset, size))
    {
        ErrorStringObjectFormat(GetInstanceID(), "Texture '%s' could not read its stream data from '%s'", GetName(), path);
        return false;
    }
    UploadTexture(false);
    return true;
}

// Swaps the pixels for a description-only buffer and records where they are stored. It writes
// nothing itself, so the caller must have saved the pixels. The constructor arguments are read
// from the old buffer before ReplaceSharedData releases it.
void Texture2D::MovePixelsToStream(const StreamingInfo& stream)
{
    if (m_SharedData != nullptr)
        ReplaceSharedData(VELMO_NEW(SharedTextureData, kMemTexture)(
            kMemTexture, m_SharedData->m_Width, m_SharedData->m_Height, m_SharedData->m_Format,
            m_SharedData->m_ImageSize, m_SharedData->m_ImageCount, m_SharedData->m_MipCount, kTextureDataNoStorage));
    m_StreamData = stream;
    m_IsReadable = false;
}

void Texture2D::FillAsyncUploadRequest(AsyncUploadRequestInfo& request)
{
    FillTexture2DUploadRequest(*this, request);
}
