/*
 * Holds a volume texture as one CPU buffer with all its mip levels, and manages its copy on the
 * graphics device. Create checks the description, then allocates and fills the buffer, but uploads
 * nothing; Apply can rebuild the smaller levels before Upload sends the whole buffer. m_Uploaded
 * records whether the device holds a copy, and it decides both the upload flag and whether
 * UnloadFromGfxDevice deletes anything. Freeing the buffer also drops the device copy.
 */
#include "Runtime/Textures/Texture3D.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/MipMaps.h"

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Texture3D)

Texture3D::Texture3D(MemoryLabel label) : Texture(label) {}

Texture3D::~Texture3D()
{
    FreeData();
}

// All three dimensions halve per level and stop at 1: 8x2x1 with 4 levels has 16 + 4 + 2 + 1 = 23
// pixels. The sum is 64-bit because 2048x2048x2048 alone is 2^33 pixels, which would wrap in 32
// bits before Create could refuse it.
uint64_t Texture3D::ComputeDataSize(int width, int height, int depth, TextureFormat format, int mipCount)
{
    const uint64_t bpp = uint64_t(GetTextureFormatBytesPerPixel(format));
    uint64_t total = 0;
    for (int i = 0; i < mipCount; ++i)
        total += uint64_t(std::max(1, width >> i)) * uint64_t(std::max(1, height >> i)) *
                 uint64_t(std::max(1, depth >> i)) * bpp;
    return total;
}

// Adds one pixel of slack that size, and later m_DataSize, do not count. The slack depends on
// m_Format, so that field must hold the new format before the call.
uint8_t* Texture3D::AllocateData(uint32_t size)
{
    return static_cast<uint8_t*>(MallocWithLabel(size_t(size) + size_t(GetTextureFormatBytesPerPixel(m_Format)), 32,
                                                 kMemTexture, kAllocateDefault, "", __LINE__));
}

void Texture3D::FreeData()
{
    if (m_Data != nullptr)
        FreeWithLabel(m_Data, kMemTexture);
    m_Data = nullptr;
    m_DataSize = 0;
    UnloadFromGfxDevice(true);
}

void Texture3D::ReportInvalidStoredData(int width, int height, int depth, int format, int mipCount, uint32_t dataSize,
                                        uint32_t byteCount)
{
    ErrorStringObjectFormat(GetInstanceID(),
                            "Texture3D '%s' has an invalid stored description (%dx%dx%d, format %d, %d mips, %u bytes "
                            "declared, %u stored); it has no data",
                            GetName(), width, height, depth, format, mipCount, dataSize, byteCount);
}

void Texture3D::CleanupBeforeDestroy()
{
    UnloadFromGfxDevice(true);
    Super::CleanupBeforeDestroy();
}

void Texture3D::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_TextureSettings.Reset();
}

bool Texture3D::Create(int width, int height, int depth, TextureFormat format, bool mipmap)
{
    const auto pow2 = [](int v) { return v > 0 && (v & (v - 1)) == 0; };
    if (!pow2(width) || !pow2(height) || !pow2(depth))
    {
        ErrorStringObject("Texture3D has non-power of two size", GetInstanceID());
        return false;
    }
    if (format > 9 || !IsValidTextureFormat(format))
    {
        ErrorStringObject("Invalid texture format for Texture3D", GetInstanceID());
        return false;
    }
    if (width > 2048 || height > 2048 || depth > 2048)
    {
        ErrorStringObject("Texture3D has out of range width / height / depth", GetInstanceID());
        return false;
    }
    const int mipCount = mipmap ? CalculateMipMapCount(width, height, depth) : 1;
    const uint64_t size = ComputeDataSize(width, height, depth, format, mipCount);
    // Staying below 2^31 bytes keeps the casts to uint32_t lossless; 1024x1024x1024 passes at 1
    // byte per pixel but not at 4.
    if (size >= (uint64_t(1) << 31))
    {
        ErrorStringObject("Texture3D is too large", GetInstanceID());
        return false;
    }
    // The new format is set just for AllocateData and then put back, and the old buffer is freed
    // only after the allocation succeeds. A failure therefore leaves the existing texture as it
    // was.
    const TextureFormat oldFormat = m_Format;
    m_Format = format;
    uint8_t* data = AllocateData(uint32_t(size));
    m_Format = oldFormat;
    if (data == nullptr)
        return false;
    std::memset(data, 205, size_t(size) + size_t(GetTextureFormatBytesPerPixel(format)));
    FreeData();
    m_Width = width;
    m_Height = height;
    m_Depth = depth;
    m_Format = format;
    m_MipCount = mipCount;
    m_Data = data;
    m_DataSize = uint32_t(size);
    SetTexelSize(width, height);
    return true;
}

void Texture3D::RebuildMipMap()
{
    if (m_MipCount == 1 || m_Data == nullptr)
        return;
    if (IsCompressedTextureFormat(m_Format))
    {
        ErrorStringObject("Rebuilding mipmaps of compressed textures is not supported", GetInstanceID());
        return;
    }
    CreateMipMaps(m_Data, m_Width, m_Height, m_Depth, m_Format);
}

void Texture3D::Apply(bool updateMipmaps)
{
    if (updateMipmaps)
        RebuildMipMap();
    Upload(false);
}

void Texture3D::Upload(bool force)
{
    if (!HasMainThreadGfxDevice() || !GetGraphicsCapabilities().has3DTextures || m_Data == nullptr)
        return;
    GfxDevice& device = GetGfxDevice();
    // FreeData clears m_Uploaded, so the first upload after a new Create passes 2 even when the
    // caller does not force it.
    const uint32_t flags = (force || !m_Uploaded) ? 2u : 0u;
    device.UploadTexture3D(GetTextureID(), m_Data, m_DataSize, m_Width, m_Height, m_Depth, m_Format, m_MipCount, flags);
    RegisterTextureID(GetTextureID(), this);
    ApplySettings();
    device.SetTextureName(GetTextureID(), GetName());
    m_Uploaded = true;
}

void Texture3D::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    if (m_Data != nullptr || (mode & ~kAwakeCreated) != 0)
        Upload(false);
}

// Clearing m_Uploaded makes repeated calls do nothing, as when CleanupBeforeDestroy runs and the
// destructor then comes here again through FreeData.
void Texture3D::UnloadFromGfxDevice(bool)
{
    if (m_Uploaded && HasMainThreadGfxDevice())
        GetGfxDevice().DeleteTexture(GetTextureID());
    m_Uploaded = false;
}

bool Texture3D::ExtractImage(ImageReference& destination, int blitMode, bool, int) const
{
    if (m_Data == nullptr)
        return false;
    // The view starts at m_Data and spans one width x height layer, so only the first depth slice
    // of level 0 is extracted.
    ImageReference slice(m_Width, m_Height, m_Width * GetTextureFormatBytesPerPixel(m_Format), m_Format, m_Data);
    destination.BlitImage(slice, ImageBlitMode(blitMode));
    return true;
}
