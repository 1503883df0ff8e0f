#pragma once
// RenderTexture (class 84): a texture the GPU renders into. It holds a
// description (size, samples, colour and depth formats, dimension, mips,
// sRGB) that may change only while it has no GPU surfaces; Create checks the
// description against the device, adjusts what it may and makes the colour,
// depth and (for multisampled targets) resolve surfaces.
//
// Process-wide: the list of all render textures and the map from device
// surfaces back to their textures. Main thread only.
#include <cstdint>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Textures/TextureFormat.h"

class RenderTexture : public Texture
{
    VELMO_OBJECT_CLASS(RenderTexture, Texture, kClassRenderTexture, false);

public:
    explicit RenderTexture(MemoryLabel label);
    ~RenderTexture() override;

    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void ResetToDefaults() override;
    int GetMemoryByteSize() const override;

    int GetDimension() const override { return m_Dimension; }
    int GetDepthCompareMode() const override { return m_DepthCompareMode; }
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    bool IsNonPowerOfTwoUsable() const override { return true; }
    void ApplySettings() override;
    void UnloadFromGfxDevice(bool) override {}
    void UploadToGfxDevice() override {}
    // No CPU copy.
    bool ExtractImage(ImageReference&, int = 0, bool = false, int = 0) const override { return false; }

    // --- Description. Each setter refuses (with an error) once created.
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetAntiAliasing() const { return m_AntiAliasing; }
    RenderTextureFormat GetColorFormat() const { return m_ColorFormat; }
    DepthBufferFormat GetDepthFormat() const { return m_DepthFormat; }
    bool GetMipMap() const { return m_MipMap; }
    bool GetSRGB() const { return m_SRGB; }
    void SetWidth(int width);
    void SetHeight(int height);
    void SetAntiAliasing(int samples);
    void SetDepthFormat(DepthBufferFormat format);
    void SetColorFormat(RenderTextureFormat format);
    void SetMipMap(bool on);
    void SetGenerateMips(bool on);
    void SetSRGB(bool on);
    void SetDimension(int dimension);
    void SetDepthCompareMode(int mode);
    // Creation options: A (no anisotropic filtering), B, the usage hint and C
    // (part of the temporary pool's match key).
    void SetUsageHint(bool on) { m_UsageHint = on; }
    void SetOptionC(bool on) { m_OptionC = on; }
    bool GetOptionC() const { return m_OptionC; }

    static bool IsMipMapAllowed(bool on, int dimension);
    void UpdateTexelSizeAndMipCount(bool mipMapped);

    // --- GPU surfaces.
    bool Create();
    void Release();
    bool IsCreated() const { return m_ColorSurface != nullptr || m_DepthSurface != nullptr; }
    RenderSurface* GetColorSurface() const { return m_ColorSurface; }
    RenderSurface* GetResolveSurface() const { return m_ResolveSurface; }
    RenderSurface* GetDepthSurface() const { return m_DepthSurface; }
    TextureID GetSecondaryTextureID() const { return m_SecondaryTexID; }
    void ResolveAntiAliasedSurface();
    void DiscardContents(bool color, bool depth);
    // Copies a rectangle of the current target into this texture.
    void GrabPixels(int x, int y, int width, int height);
    // Marks the texture as stored upside down (negative vertical texel size)
    // on devices whose render textures are flipped.
    void CorrectVerticalTexelSize(bool upsideDown);

    // The texture when it exists after creating it as needed, else null.
    static RenderTexture* CreateIfNeeded(RenderTexture* texture);
    // Makes the texture (null: the back buffer) the device's target. Flags:
    // bit 0 keep the viewport, bit 1 resolve, bit 2 colour and bit 3 depth
    // need not be loaded, bit 4 passes on.
    static bool MakeCurrentTarget(RenderTexture* texture, int mipLevel = 0, int face = -1, uint32_t flags = 0);
    // The texture behind active colour surface index (or, when that is null,
    // behind the depth surface); null for the back buffer.
    static RenderTexture* GetActive(int index = 0);
    static RenderTexture* FindBySurface(RenderSurface* surface);
    static void ReleaseAll();

    // Bytes of one sample's surfaces for a description.
    static int GetMemorySize(int width, int height, int volumeDepth, RenderTextureFormat colorFormat,
                             DepthBufferFormat depthFormat, int dimension, bool mipMapped);

private:
    bool CreateSurfaces();
    bool ReportIfCreated(const char* property) const;

    int m_Width = 256;
    int m_Height = 256;
    int m_AntiAliasing = 1;
    int m_VolumeDepth = 1;
    RenderTextureFormat m_ColorFormat = kRTFormatARGB32;
    DepthBufferFormat m_DepthFormat = kDepthFormat24;
    int m_Dimension = 2;
    int m_DepthCompareMode = 2;
    bool m_MipMap = false;
    bool m_GenerateMips = true;
    bool m_SRGB = false;
    bool m_OptionA = false;
    bool m_OptionB = false;
    bool m_UsageHint = false;
    bool m_OptionC = false;
    bool m_FlipWhenRendering = true;
    bool m_DepthSampled = false;
    bool m_ReportedVolumeTarget = false;
    TextureID m_SecondaryTexID = 0;
    RenderSurface* m_ColorSurface = nullptr;
    RenderSurface* m_ResolveSurface = nullptr;
    RenderSurface* m_DepthSurface = nullptr;
    int m_MemorySize = 0;
    RenderTexture* m_Prev = nullptr;
    RenderTexture* m_Next = nullptr;
};

template<class TransferFunction>
void RenderTexture::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Width, "m_Width");
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_AntiAliasing, "m_AntiAliasing");
    transfer.Transfer(m_DepthFormat, "m_DepthFormat");
    transfer.Transfer(m_ColorFormat, "m_ColorFormat");
    transfer.Transfer(m_MipMap, "m_MipMap");
    transfer.Transfer(m_GenerateMips, "m_GenerateMips");
    transfer.Transfer(m_SRGB, "m_SRGB", AlignAfterFlag);
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
}

// What render textures ask of the layers above them; null entries: no
// camera is rendering, and nobody is told of released surfaces.
struct RenderTextureHooks
{
    // A surface of the texture is about to be destroyed.
    void (*onSurfaceReleased)(RenderSurface* surface, Object* renderTexture);
    // The viewport of the back buffer when it becomes the target: the
    // rendering camera's pixel rectangle, else the screen.
    bool (*getBackBufferViewport)(RectInt& viewport);
    // The current camera's screen viewport size, for temporary textures
    // asked at a fraction of it; false when no camera is current.
    bool (*currentViewportSize)(int& width, int& height);
};

VELMO_SERVICE_RECORD(RenderTextureHooks,
                     VELMO_SLOT(RenderTextureHooks, onSurfaceReleased, kSlotEngine),
                     VELMO_SLOT(RenderTextureHooks, getBackBufferViewport, kSlotEngine),
                     VELMO_SLOT(RenderTextureHooks, currentViewportSize, kSlotEngine));
RenderTextureHooks& GetRenderTextureHooks();
// Device statistics of render textures.
int64_t GetRenderTextureMemoryCounter();
