#pragma once
// The engine object behind every kind of texture: sampler settings, the GPU
// texture ID, colour space and lightmap encoding, texel size and mip count,
// and the operations through which materials, cameras and the device use any
// texture. Around it: the ID -> texture registry, the anisotropic limits and
// mode, and the master texture limit (top mip levels every upload drops).
#include <cstdint>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class ImageReference;
class Image;

struct GLTextureSettings
{
    int m_FilterMode = 1; // 0 nearest, 1 linear in a level, 2 also between levels
    int m_Aniso = 1;      // 0 turns anisotropic filtering off
    float m_MipBias = 0.0f;
    int m_WrapMode = 0; // 0 repeat, 1 clamp

    static const char* GetTypeString() { return "GLTextureSettings"; }
    static constexpr bool kMightContainPPtr = false;

    void Reset() { *this = GLTextureSettings(); }
    void CheckConsistency();
    // The effective anisotropic level under the global limits.
    int EffectiveAniso() const;
    void Apply(TextureID texture, int dimension, bool hasMipMap, int colorSpace, int depthCompareMode) const;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_FilterMode, "m_FilterMode");
        transfer.Transfer(m_Aniso, "m_Aniso");
        transfer.Transfer(m_MipBias, "m_MipBias");
        transfer.Transfer(m_WrapMode, "m_WrapMode");
    }
};

class Texture : public NamedObject
{
    VELMO_OBJECT_CLASS(Texture, NamedObject, kClassTexture, true);

public:
    explicit Texture(MemoryLabel label);
    ~Texture() override;

    void CleanupBeforeDestroy() override;
    void CheckConsistency() override;
    void ResetToDefaults() override;
    bool ClassTrait() const override { return true; }

    // 2 two-dimensional, 3 volume, 4 cube.
    virtual int GetDimension() const = 0;
    // 0 compare less-or-equal, 1 no comparison, 2 the device's default.
    virtual int GetDepthCompareMode() const { return 2; }
    // The identifier materials bind (2D textures: the padded copy's once it exists).
    virtual TextureID GetBindingTextureID() const { return m_TexID; }
    virtual int GetDataWidth() const = 0;
    virtual int GetDataHeight() const = 0;
    virtual bool IsNonPowerOfTwoUsable() const { return false; }
    virtual int GetGLWidth() const { return GetDataWidth(); }
    virtual int GetGLHeight() const { return GetDataHeight(); }
    virtual bool HasMipMap() const { return m_MipCount > 1; }
    virtual int GetMipmapCount() const { return m_MipCount; }
    virtual void ApplySettings();
    virtual void UnloadFromGfxDevice(bool force) = 0;
    virtual void UploadToGfxDevice() = 0;
    // Copies the top level into the image; false without CPU data.
    virtual bool ExtractImage(ImageReference& destination, int blitMode = 0, bool chooseLevel = false,
                              int imageIndex = 0) const = 0;

    // Setters apply the settings only when the value changes.
    virtual void SetFilterMode(int mode);
    void SetAnisoLevel(int level);
    void SetWrapMode(int mode);
    void SetLightmapFormat(int format);
    virtual void SetColorSpace(int colorSpace);
    void SetStoredColorSpace(int colorSpace) { m_ColorSpace = colorSpace; }

    // The primary ID the device created the texture under.
    TextureID GetTextureID() const { return m_TexID; }
    int GetStorageWidth() const { return GetGLWidth(); }
    int GetStorageHeight() const { return GetGLHeight(); }
    float GetTexelSizeX() const { return m_TexelSizeX; }
    float GetTexelSizeY() const { return m_TexelSizeY; }
    int GetLightmapFormat() const { return m_LightmapFormat; }
    int GetColorSpace() const { return m_ColorSpace; }
    const GLTextureSettings& GetSettings() const { return m_TextureSettings; }
    GLTextureSettings& GetSettings() { return m_TextureSettings; }
    int GetFilterMode() const { return m_TextureSettings.m_FilterMode; }
    int GetAnisoLevel() const { return m_TextureSettings.m_Aniso; }
    int GetWrapMode() const { return m_TextureSettings.m_WrapMode; }
    // The colour space passed to the device: the texture's when the project
    // renders linear, else 0.
    int GetActiveTextureColorSpace() const;

    // --- Process-wide state.
    static void SetAnisoLimitMode(int mode, bool force = false);
    static void SetMasterTextureLimit(int limit, bool reload);
    static int GetMasterTextureLimit();
    static void ReloadAllTextures(bool unload, bool reload);
    // Called after every reload of all textures: sprites derive their
    // texture coordinates from texture sizes (the sprite class installs it).
    static void SetSpritesUVsDirtyHook(void (*hook)());
    static void RegisterTextureID(TextureID texture, Texture* owner);
    static void UnregisterTextureID(TextureID texture);

protected:
    // For textures whose ID the caller supplies (test doubles, surfaces the
    // display owns): no ID is taken from the device.
    Texture(MemoryLabel label, TextureID id);
    void SetTexelSize(int width, int height)
    {
        m_TexelSizeX = 1.0f / float(width > 0 ? width : 1);
        m_TexelSizeY = 1.0f / float(height > 0 ? height : 1);
    }

    GLTextureSettings m_TextureSettings;
    TextureID m_TexID = 0;
    int m_LightmapFormat = 0;
    int m_ColorSpace = 0;
    float m_TexelSizeX = 1.0f;
    float m_TexelSizeY = 1.0f;
    int m_MipCount = 1;
};

template<class TransferFunction>
void Texture::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

void SetGlobalAnisoLimits(int minAniso, int maxAniso);
void GetGlobalAnisoLimits(int& minAniso, int& maxAniso);

// The class list of the texture module: Texture (27), Texture2D (28),
// Cubemap (89), Texture3D (117), RenderTexture (84); the initialiser makes the
// ID registry.
void RegisterTexturesClassCallbacks();
