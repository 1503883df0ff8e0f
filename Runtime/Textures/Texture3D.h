/*
 * Holds a volume texture's description together with its single block of texel bytes, and moves
 * both through one Transfer template for saving and loading. Reading pulls the description into
 * locals, checks it against the announced byte count, and only then allocates a block and sets the
 * members that describe it. Writing sends the same fields in the same order, so a change to one
 * direction has to be made in the other.
 */
#pragma once
// Volume textures: width x height x depth texels of an uncompressed format
// (1 to 9), optionally with a mip chain, in one contiguous CPU block (levels
// after each other, slices of rows), uploaded when the device supports them.
#include <cstdint>

#include "Runtime/Textures/Texture.h"
#include "Runtime/Textures/TextureFormat.h"

class Texture3D : public Texture
{
    VELMO_OBJECT_CLASS(Texture3D, Texture, kClassTexture3D, false);

public:
    explicit Texture3D(MemoryLabel label);
    ~Texture3D() override;

    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void ResetToDefaults() override;
    int GetMemoryByteSize() const override { return int(m_DataSize); }

    int GetDimension() const override { return 3; }
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    void UnloadFromGfxDevice(bool force) override;
    void UploadToGfxDevice() override { Upload(true); }
    bool ExtractImage(ImageReference& destination, int blitMode = 0, bool chooseLevel = false,
                      int imageIndex = 0) const override;

    bool Create(int width, int height, int depth, TextureFormat format, bool mipmap);
    void Apply(bool updateMipmaps);
    void RebuildMipMap();

    int GetDepth() const { return m_Depth; }
    TextureFormat GetFormat() const { return m_Format; }
    // Reading through Transfer replaces the block, so a pointer obtained earlier must not be kept
    // across a load.
    uint8_t* GetData() { return m_Data; }
    uint32_t GetDataSize() const { return m_DataSize; }
    bool IsUploaded() const { return m_Uploaded; }

    // Bytes of all levels, in 64-bit arithmetic.
    static uint64_t ComputeDataSize(int width, int height, int depth, TextureFormat format, int mipCount);

private:
    void Upload(bool force);
    void ReportInvalidStoredData(int width, int height, int depth, int format, int mipCount, uint32_t dataSize,
                                 uint32_t byteCount);
    void FreeData();
    uint8_t* AllocateData(uint32_t size);

    int m_Width = 0;
    int m_Height = 0;
    int m_Depth = 0;
    TextureFormat m_Format = kTexFormatARGB32;
    uint8_t* m_Data = nullptr;
    uint32_t m_DataSize = 0;
    bool m_Uploaded = false;
};

template<class TransferFunction>
void Texture3D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    // Locals stand in for the members so that a rejected description is not assigned to them.
    int width = m_Width, height = m_Height, depth = m_Depth, format = m_Format, mipCount = m_MipCount;
    // Without a block the stored size is 0, which keeps it equal to the byte count written with
    // the image data.
    uint32_t dataSize = m_Data != nullptr ? m_DataSize : 0;
    transfer.Transfer(width, "m_Width");
    transfer.Transfer(height, "m_Height");
    transfer.Transfer(depth, "m_Depth");
    transfer.Transfer(format, "m_Format");
    transfer.Transfer(mipCount, "m_MipCount", AlignAfterFlag);
    transfer.Transfer(dataSize, "m_DataSize");
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    if constexpr (TransferFunction::IsReading())
    {
        uint32_t byteCount = 0;
        // Starts true because only the safe-read path can report that the image data is missing.
        bool present = true;
        if constexpr (TransferFunction::IsSafeReadTransfer())
            present = transfer.BeginTypelessData("image data", byteCount);
        else
            transfer.TransferTypeless(&byteCount, "image data");
        // The description must be one Create accepts and match the bytes.
        const auto pow2 = [](int v) { return v > 0 && (v & (v - 1)) == 0; };
        // Each axis must be a power of two up to 2048. The mip count may be shorter than the full
        // chain: a 4x4x4 volume accepts 1 to 3 levels.
        const bool shapeOk = pow2(width) && pow2(height) && pow2(depth) && width <= 2048 && height <= 2048 &&
                             depth <= 2048 && format >= 1 && format <= 9 && IsValidTextureFormat(format) &&
                             mipCount >= 1 && mipCount <= CalculateMipMapCount(width, height, depth);
        // The 64-bit result cannot wrap into a false match with the 32-bit dataSize: 2048 cubed at
        // 16 bytes per texel is 2^37. A 4x4x4 ARGB32 volume with 3 levels needs 256 + 32 + 4 = 292
        // bytes.
        const uint64_t expected = shapeOk ? ComputeDataSize(width, height, depth, format, mipCount) : 0;
        const bool ok = shapeOk && expected == dataSize && byteCount == dataSize && present;
        FreeData();
        if (ok)
        {
            m_Width = width;
            m_Height = height;
            m_Depth = depth;
            m_Format = format;
            m_MipCount = mipCount;
            m_Data = AllocateData(dataSize);
            m_DataSize = dataSize;
            transfer.TransferTypelessData(byteCount, m_Data);
            SetTexelSize(width, height);
        }
        else
        {
            // Rejected bytes still have to be consumed, or whatever follows them would be read
            // from the wrong position.
            if (present)
                transfer.TransferTypelessData(byteCount, nullptr); // skipped, never allocated
            ReportInvalidStoredData(width, height, depth, format, mipCount, dataSize, byteCount);
        }
    }
    else
    {
        transfer.TransferTypeless(&dataSize, "image data");
        transfer.TransferTypelessData(dataSize, m_Data);
    }
}
