#pragma once
// The part of a texture that shader property code reads: its device IDs,
// sizes, dimension, encoding and colour space. Texture classes derive from it.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class Texture
{
public:
    Texture() = default;
    virtual ~Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    virtual int GetDataWidth() const = 0;
    virtual int GetDataHeight() const = 0;
    // The size the device allocated; the base answers the image size.
    virtual int GetStorageWidth() const { return GetDataWidth(); }
    virtual int GetStorageHeight() const { return GetDataHeight(); }
    // 1 "1D", 2 "2D", 3 "3D", 4 "cubemap".
    virtual int GetDimension() const = 0;
    // The ID to bind; the base answers the stored one.
    virtual TextureID GetBindingTextureID() const { return m_TexID; }
    // 0 linear, 1 sRGB.
    virtual void SetColorSpace(int colorSpace) { m_ColorSpace = colorSpace; }
    virtual void SetFilterMode(int mode) = 0;

    TextureID GetTextureID() const { return m_TexID; }
    float GetTexelSizeX() const { return m_TexelSizeX; }
    float GetTexelSizeY() const { return m_TexelSizeY; }
    int GetLightmapFormat() const { return m_LightmapFormat; }
    int GetColorSpace() const { return m_ColorSpace; }

protected:
    TextureID m_TexID = 0;
    float m_TexelSizeX = 1.0f;
    float m_TexelSizeY = 1.0f;
    int m_LightmapFormat = 0; // encoding kind of GetTextureDecodeValues
    int m_ColorSpace = 1;
};
