#pragma once
// A cube map: a Texture2D whose shared data holds six square faces (image f
// is face f: +X, -X, +Y, -Y, +Z, -Z), uploaded together as one cube texture.
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Textures/Texture2D.h"

class Cubemap : public Texture2D
{
    VELMO_OBJECT_CLASS(Cubemap, Texture2D, kClassCubemap, false);

public:
    explicit Cubemap(MemoryLabel label);
    ~Cubemap() override;

    int GetDimension() const override { return 4; }
    void UploadTexture(bool force) override;
    void FillAsyncUploadRequest(AsyncUploadRequestInfo& request) override;
    bool InitTexture(int width, int height, TextureFormat format, uint32_t flags, int imageCount = 6,
                     int mipCount = -1, intptr_t nativeTexture = 0) override;
    void RebuildMipMap() override;

    // Kept for reference; the pixels do not depend on them at run time.
    dynamic_array<PPtr<Texture2D>> m_SourceTextures;
};

template<class TransferFunction>
void Cubemap::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_SourceTextures, "m_SourceTextures", AlignAfterFlag);
}

// Passes a cube request's pixels straight to the device.
void UploadTextureCubeData(TextureID texture, const uint8_t* data, size_t byteCount, int faceSize, int width,
                           TextureFormat format, int mipCount, uint32_t flags, int colorSpace);
