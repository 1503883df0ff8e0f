/*
 * Lets shader tests run with a texture that never reaches the graphics device and with a chosen
 * colour space. The guard replaces one callback in the global shader services for as long as it
 * lives.
 */
#pragma once
// Shared pieces of the shader tests: a texture with chosen sizes and a scope
// that makes the project render in linear (or gamma) colour space.
#include "Runtime/Textures/Texture.h"
#include "Runtime/Shaders/ShaderServices.h"

class TestTexture : public Texture
{
public:
    TestTexture(TextureID id, int width, int height, int dimension = 2)
        : Texture(kMemTexture, id), m_Width(width), m_Height(height), m_Dimension(dimension)
    {
        m_ColorSpace = 1;
        // The reciprocal of the size, so a width of 4 gives 0.25; sizes must not be zero.
        m_TexelSizeX = 1.0f / float(width);
        m_TexelSizeY = 1.0f / float(height);
    }
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    int GetDimension() const override { return m_Dimension; }
    void SetFilterMode(int) override {}
    void SetLightmapFormat(int format) { m_LightmapFormat = format; }
    void UnloadFromGfxDevice(bool) override {}
    void UploadToGfxDevice() override {}
    bool ExtractImage(ImageReference&, int, bool, int) const override { return false; }

private:
    int m_Width;
    int m_Height;
    int m_Dimension;
};

class ScopedColorSpace
{
public:
    // The copy is taken in the initialiser list, before the body replaces the callback.
    explicit ScopedColorSpace(bool linear) : m_Saved(GetShaderServices())
    {
        GetShaderServices().getActiveColorSpace = linear ? &Linear : &Gamma;
    }
    // Puts back the whole record, so other service changes made inside the scope are undone too.
    ~ScopedColorSpace() { GetShaderServices() = m_Saved; }

private:
    static int Linear() { return 1; }
    static int Gamma() { return 0; }
    ShaderServices m_Saved;
};
