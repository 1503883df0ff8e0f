/*
 * Specializes the 2D texture for six square faces that share one block of pixel data. InitTexture
 * checks the shape and leaves the allocation to Texture2D, RebuildMipMap works on the faces one at
 * a time, and UploadTexture hands all six to the device in one call. Both the direct and the
 * asynchronous upload force wrap mode 1.
 */
#include "Runtime/Textures/Cubemap.h"

#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Textures/AsyncTextureUpload.h"
#include "Runtime/Textures/MipMaps.h"

VELMO_IMPLEMENT_OBJECT_TRANSFERS(Cubemap)

Cubemap::Cubemap(MemoryLabel label) : Texture2D(label), m_SourceTextures(6) {}

Cubemap::~Cubemap() = default;

// The image count argument is ignored and 6 is always passed on. Sizes must be equal powers of
// two: 8 & 7 is 0 and passes, 6 & 5 is 4 and fails, and zero or negative sizes are refused.
bool Cubemap::InitTexture(int width, int height, TextureFormat format, uint32_t flags, int, int mipCount,
                          intptr_t nativeTexture)
{
    const auto powerOfTwo = [](int v) { return v > 0 && (v & (v - 1)) == 0; };
    if (!powerOfTwo(width) || !powerOfTwo(height))
    {
        ErrorStringObject("Texture has non-power of two size", GetInstanceID());
        return false;
    }
    if (width != height)
    {
        ErrorStringObject("Cubemap faces must be square", GetInstanceID());
        return false;
    }
    return Texture2D::InitTexture(width, width, format, flags, 6, mipCount, nativeTexture);
}

void UploadTextureCubeData(TextureID texture, const uint8_t* data, size_t byteCount, int faceSize, int width,
                           TextureFormat format, int mipCount, uint32_t flags, int colorSpace)
{
    if (HasMainThreadGfxDevice())
        GetGfxDevice().UploadTextureCube(texture, data, byteCount, faceSize, width, format, mipCount, flags,
                                         TextureColorSpace(colorSpace));
}

void Cubemap::UploadTexture(bool force)
{
    if (m_SharedData == nullptr)
    {
        ErrorStringObject("No texture data available to upload", GetInstanceID());
        return;
    }
    if (m_SharedData->GetData() == nullptr || !HasMainThreadGfxDevice())
        return;
    if (GetGLWidth() != GetGLHeight() || GetImageCount() != 6)
        ErrorStringObject("GetGLWidth() != GetGLHeight() || GetImageCount() != 6", GetInstanceID());
    UnshareTextureData();
    SharedTextureData* data = AcquireSharedData();
    // The first upload and a forced one send 3, later ones 1. m_Uploaded must therefore be read
    // before it is set further down.
    const uint32_t flags = (force || !m_Uploaded) ? 3u : 1u;
    // The faces lie back to back, so the byte count is one face's size times the count. The
    // product is formed in size_t because six large faces can exceed the range of int.
    UploadTextureCubeData(GetTextureID(), data->GetData(), size_t(data->m_ImageSize) * size_t(data->m_ImageCount),
                          data->m_ImageSize, GetGLWidth(), data->m_Format, m_MipCount, flags,
                          GetActiveTextureColorSpace());
    GetGfxDevice().ReleaseSharedTextureData(data);
    RegisterTextureID(GetTextureID(), this);
    m_TextureSettings.m_WrapMode = 1;
    ApplySettings();
    m_Uploaded = true;
    GetGfxDevice().SetTextureName(GetTextureID(), GetName());
    if (!m_IsReadable)
        ReleaseSharedData();
}

void Cubemap::FillAsyncUploadRequest(AsyncUploadRequestInfo& request)
{
    // Cube faces are square powers of two: never a prepared copy.
    FillTexture2DUploadRequest(*this, request);
    // The base call has already filled the request with 2D values, so these overrides must follow
    // it. The wrap mode is set in both the texture and the request to keep them equal.
    request.dimension = 4;
    m_TextureSettings.m_WrapMode = 1;
    request.wrapMode = 1;
}

// Needs uncompressed pixels and all six faces. It does not call UploadTexture, so the caller has
// to upload afterwards.
void Cubemap::RebuildMipMap()
{
    if (!HasMipMap())
        return;
    if (IsCompressedTextureFormat(GetTextureFormat()))
    {
        ErrorStringObject("Rebuilding mipmaps of compressed textures is not supported", GetInstanceID());
        return;
    }
    if (m_SharedData == nullptr || m_SharedData->m_ImageCount != 6 || m_SharedData->GetData() == nullptr)
    {
        ErrorStringObject("Cubemap must have 6 faces", GetInstanceID());
        return;
    }
    UnshareTextureData();
    for (int face = 0; face < 6; ++face)
        CreateMipMaps(m_SharedData->GetImageData(face), m_SharedData->m_Width, m_SharedData->m_Width, 1,
                      m_SharedData->m_Format);
}
