#pragma once
// Two-dimensional textures (and, with six images, the storage of cube maps):
// the CPU pixels in a reference-counted SharedTextureData block, creation,
// the GPU size for sizes the device cannot take as they are, uploads with the
// quality mip skip, streamed data, mip rebuilding and CPU pixel access.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/StreamingInfo.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Textures/TextureFormat.h"
#include "Runtime/Utilities/ThreadSharedObject.h"

class GfxDevice;
class ImageReference;
struct AsyncUploadRequestInfo;
struct Texture2DStoredHeader;

// Allocation modes of SharedTextureData: a non-zero high byte sizes the array,
// a non-zero low byte as well fills it with 205.
enum : uint16_t
{
    kTextureDataNoStorage = 1,
    kTextureDataAllocate = 256,
    kTextureDataAllocateAndFill = 257,
};

class SharedTextureData : public ThreadSharedObject
{
public:
    SharedTextureData(MemoryLabel label, int width, int height, TextureFormat format, int imageSize, int imageCount,
                      int mipCount, uint16_t allocationMode);

    // A private copy with the same fields and bytes.
    SharedTextureData* Clone() const;

    uint8_t* GetData() { return m_Data.empty() ? nullptr : m_Data.data(); }
    const uint8_t* GetData() const { return m_Data.empty() ? nullptr : m_Data.data(); }
    size_t GetDataSize() const { return m_Data.size(); }
    uint8_t* GetImageData(int image) { return GetData() + size_t(image) * size_t(m_ImageSize); }
    const uint8_t* GetImageData(int image) const { return GetData() + size_t(image) * size_t(m_ImageSize); }
    // Sizes the array for every image and the pixel of slack.
    void Allocate(bool fill);

    // A view of one level of one image; false when empty or compressed.
    bool GetImageReference(ImageReference& out, int image, int level) const;
    // Copies (or, with a blit mode, scales) a level into the destination.
    bool ExtractImage(ImageReference& destination, int blitMode, bool chooseLevel, int image) const;

    int m_Width;
    int m_Height;
    TextureFormat m_Format;
    int m_ImageSize;
    int m_ImageCount;
    int m_MipCount;

private:
    dynamic_array<uint8_t, kMemTexture> m_Data;
};

// Creation flags of Texture2D::InitTexture.
enum : uint32_t
{
    kTextureCreateMipChain = 0x01,
    kTextureCreateUploadFlag4 = 0x08,
    kTextureCreateNoFill = 0x10,
    kTextureCreateKeepNothing = 0x20,
    kTextureCreateNative = 0x40,
};

// Upload flags passed to the device.
enum : uint32_t
{
    kUploadFlagCreate = 1,
    kUploadFlagForce = 2,
    kUploadFlag4 = 4,
    kUploadFlagReadable = 16,
};

class Texture2D : public Texture
{
    VELMO_OBJECT_CLASS(Texture2D, Texture, kClassTexture2D, false);

public:
    explicit Texture2D(MemoryLabel label);
    ~Texture2D() override;

    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void InitializeAfterLoadThreaded() override;
    void ResetToDefaults() override;
    int GetMemoryByteSize() const override { return int(sizeof(Texture2D)); }

    int GetDimension() const override { return m_TextureDimension == 1 ? 2 : m_TextureDimension; }
    TextureID GetBindingTextureID() const override;
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    bool IsNonPowerOfTwoUsable() const override;
    int GetGLWidth() const override { return m_GLWidth; }
    int GetGLHeight() const override { return m_GLHeight; }
    void ApplySettings() override;
    void UnloadFromGfxDevice(bool force) override;
    void UploadToGfxDevice() override;
    bool ExtractImage(ImageReference& destination, int blitMode = 0, bool chooseLevel = false,
                      int imageIndex = 0) const override;

    virtual void UploadTexture(bool force);
    // Describes the texture to the asynchronous upload manager.
    virtual void FillAsyncUploadRequest(AsyncUploadRequestInfo& request);
    virtual bool InitTexture(int width, int height, TextureFormat format, uint32_t flags, int imageCount = 1,
                             int mipCount = -1, intptr_t nativeTexture = 0);
    virtual void RebuildMipMap();
    void ApplyRebuildingMipmaps();
    void ApplyKeepingMipmaps();
    void Apply(bool updateMipmaps, bool makeNoLongerReadable);
    void MarkNoLongerReadable()
    {
        m_IsReadable = false;
        m_NoLongerReloadable = true;
    }

    // The format of the data: the shared data's, else the stored one, else ARGB32.
    TextureFormat GetTextureFormat() const;
    int GetImageCount() const { return m_SharedData != nullptr ? m_SharedData->m_ImageCount : 0; }
    bool IsReadable() const { return m_IsReadable; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    bool IsUploaded() const { return m_Uploaded; }
    bool IsPaddedCopyUploaded() const { return m_PaddedUploaded; }
    TextureID GetSecondaryTextureID() const { return m_SecondaryTexID; }
    const SharedTextureData* GetSharedData() const { return m_SharedData; }
    // One more reference for the caller (released with kMemTexture).
    SharedTextureData* AcquireSharedData();
    const StreamingInfo& GetStreamData() const { return m_StreamData; }
    // The asynchronous upload of streamed pixels.
    void SetAsyncUploadHandle(uint64_t handle)
    {
        m_AsyncHandle = handle;
        m_AsyncHandleVersion = 1;
        m_Uploaded = true;
    }
    bool HasAsyncUploadHandle() const { return m_AsyncHandleVersion != 0; }
    uint64_t GetAsyncUploadHandle() const { return m_AsyncHandle; }
    void MarkStreamUploaded()
    {
        RegisterTextureID(GetTextureID(), this);
        m_AsyncHandleVersion = 0;
    }
    // Reads the pixels from the stream file (they must be exactly the bytes
    // the description needs) and uploads them.
    bool LoadStreamedPixels(const char* path, uint32_t offset, uint32_t size);
    void SetStreamData(const StreamingInfo& stream) { m_StreamData = stream; }
    // Keeps the description and drops the pixel bytes, which now live in the
    // stream file (written by whoever moved them there); not readable after.
    void MovePixelsToStream(const StreamingInfo& stream);

    // Gives the texture its own copy of data still shared with others.
    void UnshareTextureData();
    // Takes over one reference to storage made elsewhere in place of the
    // texture's own; refused (false, nothing changes) unless it is laid out
    // as the texture's own storage is.
    bool AdoptSharedData(SharedTextureData* data);
    bool GetWritableImage(ImageReference& out, int image, int level);
    // Level 0 of an image as raw bytes (any format); null without CPU data.
    uint8_t* GetWritableImageData(int image)
    {
        UnshareTextureData();
        return GetImageDataInPlace(image);
    }
    // The same where the bytes are now, not unshared: they may be shared
    // with an upload still in flight, and never move here.
    uint8_t* GetImageDataInPlace(int image)
    {
        return m_SharedData != nullptr && m_SharedData->GetData() != nullptr && image >= 0 &&
                       image < m_SharedData->m_ImageCount
                   ? m_SharedData->GetImageData(image)
                   : nullptr;
    }

    // --- Pixel access (CPU copy only; Apply uploads).
    bool CheckPixelAccess() const;
    ColorRGBAf GetPixelBilinear(int image, float u, float v) const;
    bool GetPixels(int x, int y, int width, int height, int level, ColorRGBAf* out, int image) const;
    bool GetPixels32(int level, ColorRGBA32* out, int capacity) const;
    void SetPixels32(int level, const ColorRGBA32* colors, int count);
    void SetPixels32Block(int x, int y, int width, int height, const ColorRGBA32* colors, int level);
    void ReadPixels(int image, int x, int y, int width, int height, int destX, int destY, bool flip,
                    bool recalculateMipMaps);
    bool EncodeToPNG(dynamic_array<uint8_t>& output);
    bool EncodeToJPG(dynamic_array<uint8_t>& output, int quality);

    // The GPU size for a data size under the device's non-power-of-two support.
    static int GetGLSize(int size, bool mipChain, TextureFormat format);

    // Reading: checks the stored description against the creation rules and
    // the byte count, makes the new storage and answers where the bytes go;
    // null (and no data) when anything does not match.
    uint8_t* BeginReadImageData(const Texture2DStoredHeader& header, uint32_t byteCount, bool wantCPUData);
    void SwapImageDataBytes();

protected:
    void DeleteGPUTextures();
    void ReleaseSharedData();
    void RefreshPowerOfTwo();
    void MarkUploaded() { m_Uploaded = true; }
    void ReplaceSharedData(SharedTextureData* data);

    SharedTextureData* m_SharedData = nullptr;
    int m_TextureDimension = 0;
    int m_Width = 0;
    int m_Height = 0;
    TextureFormat m_TextureFormat = -1;
    int m_GLWidth = 0;
    int m_GLHeight = 0;
    uint32_t m_CreationFlags = 0;
    bool m_IsPowerOfTwo = true;
    bool m_Uploaded = false;
    bool m_PaddedUploaded = false;
    bool m_IsReadable = true;
    bool m_ReadAllowed = true;
    bool m_NoLongerReloadable = false;
    TextureID m_SecondaryTexID = 0;
    StreamingInfo m_StreamData;
    uint64_t m_AsyncHandle = 0;
    uint32_t m_AsyncHandleVersion = 0;
};

// The upload step shared by 2D textures and the asynchronous upload manager:
// drops the top levels for the master limit (never below 8 pixels), skips
// levels above the device's maximum size, and uploads a 1x1 grey placeholder
// when even the last level is too large.
void UploadTexture2DData(TextureID texture, const uint8_t* data, size_t byteCount, int width, int height,
                         int mipCount, TextureFormat format, uint32_t flags, int lightmapFormat, int colorSpace,
                         int masterLimit);
// The same on a given device: the asynchronous upload manager runs on the
// device worker's thread, with the real device, not the main thread's.
void UploadTexture2DData(GfxDevice& device, TextureID texture, const uint8_t* data, size_t byteCount, int width,
                         int height, int mipCount, TextureFormat format, uint32_t flags, int lightmapFormat,
                         int colorSpace, int masterLimit);

// The conversion of data the device cannot take at its size: fills every
// image and level of the padded buffer (GPU size, source format; compressed
// data by whole blocks) and of the scaled buffer (GPU size, bilinear; RGBA32
// for compressed sources). Either may be null. The asynchronous upload
// manager runs it as a job for prepared requests.
void ConvertTexture2DUploadData(const SharedTextureData& source, SharedTextureData* scaled, SharedTextureData* padded);

// ChooseSourceMipLevel: the level of a source whose power-of-two size is
// closest above a destination's.
int ChooseSourceMipLevel(int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight);

// Stored fields of a 2D texture as read, before they are checked.
struct Texture2DStoredHeader
{
    int width = 0;
    int height = 0;
    int completeImageSize = 0;
    TextureFormat format = 0;
    int mipCount = 1;
    int imageCount = 0;
};

template<class TransferFunction>
void Texture2D::Transfer(TransferFunction& transfer)
{
    UnshareTextureData();
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    Texture2DStoredHeader header;
    if constexpr (!TransferFunction::IsReading())
    {
        header.width = m_Width;
        header.height = m_Height;
        header.completeImageSize = m_SharedData != nullptr ? m_SharedData->m_ImageSize : 0;
        header.format = m_TextureFormat;
        header.mipCount = m_MipCount;
        header.imageCount = m_SharedData != nullptr ? m_SharedData->m_ImageCount : 0;
    }
    transfer.Transfer(header.width, "m_Width");
    transfer.Transfer(header.height, "m_Height");
    transfer.Transfer(header.completeImageSize, "m_CompleteImageSize");
    transfer.Transfer(header.format, "m_TextureFormat");
    transfer.Transfer(header.mipCount, "m_MipCount");
    transfer.Transfer(m_IsReadable, "m_IsReadable");
    transfer.Transfer(m_ReadAllowed, "m_ReadAllowed", AlignAfterFlag);
    transfer.Transfer(header.imageCount, "m_ImageCount");
    transfer.Transfer(m_TextureDimension, "m_TextureDimension");
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    transfer.Transfer(m_LightmapFormat, "m_LightmapFormat");
    transfer.Transfer(m_ColorSpace, "m_ColorSpace");

    uint32_t byteCount = 0;
    if constexpr (TransferFunction::IsReading())
    {
        bool present = true;
        if constexpr (TransferFunction::IsSafeReadTransfer())
            present = transfer.BeginTypelessData("image data", byteCount);
        else
            transfer.TransferTypeless(&byteCount, "image data");
        uint8_t* destination = BeginReadImageData(header, byteCount, false);
        if (present)
        {
            if (destination != nullptr)
                transfer.TransferTypelessData(byteCount, destination);
            else
            {
                // Bytes that do not fit the stored description are skipped
                // (never allocated: the count comes from the file).
                transfer.TransferTypelessData(byteCount, nullptr);
            }
        }
        if (destination != nullptr && transfer.ConvertEndianess())
            SwapImageDataBytes();
    }
    else
    {
        byteCount = m_SharedData != nullptr ? uint32_t(size_t(m_SharedData->m_ImageSize) * m_SharedData->m_ImageCount) : 0;
        if (m_SharedData != nullptr && m_SharedData->GetData() == nullptr)
            byteCount = 0;
        transfer.TransferTypeless(&byteCount, "image data");
        transfer.TransferTypelessData(byteCount, m_SharedData != nullptr ? m_SharedData->GetData() : nullptr);
    }
    transfer.Transfer(m_StreamData, "m_StreamData");
}
