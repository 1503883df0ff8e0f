#pragma once
// One output texture of a procedural material: a placeholder until the
// worker's output (or baked data) is uploaded; readable raw outputs keep a
// CPU copy of their top level.
#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/ProceduralMaterials/ProceduralTypes.h"
#include "Runtime/Serialize/AlignedArrayTransfer.h"
#include "Runtime/Textures/Texture.h"

enum : ClassID { kClassProceduralMaterial = 185, kClassProceduralTexture = 186 };

class ProceduralMaterial;

struct TextureParameters
{
    int width = 0, height = 0, mipLevels = 0, textureFormat = 62;

    static const char* GetTypeString() { return "TextureParameters"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(width, "width");
        transfer.Transfer(height, "height");
        transfer.Transfer(mipLevels, "mipLevels");
        transfer.Transfer(textureFormat, "textureFormat");
    }
};

class ProceduralTexture : public Texture
{
    VELMO_OBJECT_CLASS(ProceduralTexture, Texture, kClassProceduralTexture, false);

public:
    explicit ProceduralTexture(MemoryLabel label);
    ~ProceduralTexture() override;

    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    bool ClassTrait() const override { return false; }

    int GetDimension() const override { return 2; }
    int GetDataWidth() const override { return m_DataWidth; }
    int GetDataHeight() const override { return m_DataHeight; }
    bool HasMipMap() const override { return m_DataMipCount != 1; }
    int GetMipmapCount() const override { return m_DataMipCount; }
    void UnloadFromGfxDevice(bool) override { ReleaseGPUTexture(); }
    void UploadToGfxDevice() override;
    bool ExtractImage(ImageReference& destination, int blitMode = 0, bool chooseLevel = false, int imageIndex = 0) const override;

    void ReleaseGPUTexture();
    void UploadPlaceholder();
    void UploadBakedData();
    void UploadGeneratedOutput(ProceduralOutputData& output);
    // Top level as RGBA 8-bit; false (with the warnings) for compressed or
    // unreadable outputs.
    bool CopyPixelsRGBA32(std::vector<uint8_t>& destination) const;

    ProceduralTextureInfo& GetInfo() { return m_Info; }
    const ProceduralTextureInfo& GetInfo() const { return m_Info; }
    // The material's name for warnings and whether it keeps CPU copies.
    bool HasMaterial() const { return m_HasMaterial; }
    // A fresh texture (placeholder uploaded) taking over the old one's info,
    // name, lightmap format and colour space, for the material's rebuild.
    static ProceduralTexture* CreateFrom(const ProceduralTexture& old, const ProceduralMaterial& material);
    // The material's info after a generation, keeping this texture's own
    // identity, upload state and flags.
    void RefreshInfo(const ProceduralTextureInfo& info);
    // Forgets the generated or baked output (sizes cleared, GPU data freed).
    void DropOutput();
    void SetMaterial(const char* materialName, bool readable) { m_MaterialName = materialName ? materialName : ""; m_HasMaterial = materialName != nullptr; m_MaterialReadable = readable; }
    // Binds the owning material: its reference is stored with the texture.
    void SetMaterial(const ProceduralMaterial& material);
    int GetDataFormat() const { return m_DataFormat; }
    const TextureParameters& GetBakedParameters() const { return m_BakedParameters; }
    void SetBakedParameters(const TextureParameters& parameters) { m_BakedParameters = parameters; }
    std::vector<uint8_t>& GetBakedData() { return m_BakedData; }
    void UpdateFormat() { m_Info.UpdateGenerationFormat(m_LightmapFormat); }

private:
    void Upload(const uint8_t* data, size_t size, int width, int height, int mips, int format, bool inPlace);

    PPtr<ProceduralMaterial> m_SubstanceMaterial;
    std::string m_MaterialName;
    bool m_HasMaterial = false, m_MaterialReadable = false;
    int m_DataWidth = 0, m_DataHeight = 0, m_DataMipCount = 0, m_DataFormat = 62;
    std::vector<uint8_t> m_BakedData;
    TextureParameters m_BakedParameters;
    ProceduralTextureInfo m_Info;
};

template<class TransferFunction>
void ProceduralTexture::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_SubstanceMaterial, "m_SubstanceMaterial");
    transfer.Transfer(m_Info.textureUID, "m_SubstanceTextureUID");
    transfer.Transfer(m_Info.type, "Type");
    transfer.Transfer(m_Info.alphaSource, "AlphaSource");
    transfer.Transfer(m_Info.alphaSourceUID, "m_AlphaSourceUID");
    transfer.Transfer(m_Info.alphaSourceIsGrayscale, "AlphaSourceIsGrayscale");
    transfer.Transfer(m_Info.alphaSourceIsInverted, "m_AlphaSourceIsInverted", AlignAfterFlag);
    transfer.Transfer(m_Info.mipmaps, "m_Mipmaps");
    transfer.Transfer(m_Info.format, "Format");
    if constexpr (TransferFunction::IsReading())
        if (m_Info.format < 0 || m_Info.format > 3)
            m_Info.format = 0;
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    TransferAlignedArray(transfer, m_BakedData, "m_BakedData");
    transfer.Transfer(m_BakedParameters, "m_BakedParameters");
    transfer.Transfer(m_LightmapFormat, "m_LightmapFormat");
    transfer.Transfer(m_ColorSpace, "m_ColorSpace");
}
