/*
 * Each draw takes a run of vertices and indices from the device's dynamic buffer, fills it through
 * WriteGUITextureGeometry, releases it, and then draws that same chunk once for each material pass
 * that can be set. Between filling and drawing, the texture and its scale are written into the
 * material's property sheet, so they are in place before a pass is set. The two shorter
 * DrawGUITexture overloads forward to the full one. The built-in material is shared state, kept in
 * s_GUITextureMaterial and remade when it has gone.
 */
#include "Runtime/RenderLoops/ScreenTextureDrawing.h"

#include <cmath>

#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/SpriteBatch.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/Texture.h"

namespace
{
// Position, colour, first texture coordinate.
const uint32_t kGUIVertexChannels = 13;

// The stride handed to GetChunk is this size: 12 bytes of position, 4 of colour and 8 of texture
// coordinate. Padding or a new member would have to be matched by the channel mask above.
static_assert(sizeof(GUITextureVertex) == 24, "GUI vertices are 24 bytes");

// Held by ID: the material can be destroyed (by an unload or a reset) while
// this still names it.
PPtr<Material> s_GUITextureMaterial;

int32_t MainTexName()
{
    // The function-local static looks the name up on the first call and keeps the index for later
    // ones.
    static const int32_t name = FastPropertyName::IndexOf("_MainTex");
    return name;
}

// Halves go up, also below zero: 2.5 gives 3 and -1.5 gives -1. A plain int cast would cut towards
// zero instead and shift rectangles left of or above the origin.
int Snap(float value) { return int(std::floor(value + 0.5f)); }

bool IsPowerOfTwo(int value) { return value > 0 && (value & (value - 1)) == 0; }
}

Material* GetGUITextureMaterial()
{
    // A destroyed material resolves to null here and falls through to be made again. A missing
    // shader stores null, so the next call tries once more.
    if (Material* material = s_GUITextureMaterial.Get())
        return material;
    Shader* shader = GetBuiltinResource<Shader>("Internal-GUITexture.shader");
    Material* material = shader != nullptr ? Material::CreateMaterial(shader, 61) : nullptr;
    s_GUITextureMaterial = PPtr<Material>(material);
    return material;
}

void ApplyGUITextureToSheet(ShaderPropertySheet& sheet, Texture* texture)
{
    sheet.SetTexture(MainTexName(), texture);
    // A sheet that still lacks the property after the set gets no scale either.
    if (!sheet.HasProperty(MainTexName()))
        return;
    Vector2f scale(1.0f, 1.0f);
    if (texture != nullptr && texture->GetDimension() == kTexDim2D)
    {
        const int w = texture->GetDataWidth(), h = texture->GetDataHeight();
        const int npot = GetGraphicsCapabilities().npotSupport;
        // Level 2 takes any size, while level 1 takes odd sizes only from textures without
        // mipmaps.
        const bool deviceTakesIt = npot == 2 || (npot == 1 && !texture->HasMipMap());
        if ((!IsPowerOfTwo(w) || !IsPowerOfTwo(h)) && !deviceTakesIt && texture->GetLightmapFormat() != 6)
        {
            // Both sizes are shifted by the mip levels the master limit drops, so the ratio is
            // taken at the level in use. For 100x60 data stored as 128x64 the scale is 0.78125 by
            // 0.9375, and a shift of 1 gives 50/64 and 30/32, the same values.
            const int skip = texture->HasMipMap() ? Texture::GetMasterTextureLimit() : 0;
            const int gpuW = texture->GetGLWidth() >> skip, gpuH = texture->GetGLHeight() >> skip;
            // A stored size shifted down to 0 keeps scale 1 instead of dividing by zero.
            scale.x = gpuW < 1 ? 1.0f : float(w >> skip) / float(gpuW);
            scale.y = gpuH < 1 ? 1.0f : float(h >> skip) / float(gpuH);
        }
    }
    sheet.SetTextureScaleAndOffset(MainTexName(), scale, Vector2f(0.0f, 0.0f));
}

int WriteGUITextureGeometry(GUITextureVertex* vertices, uint16_t* indices, const Rectf& screenRect, int dataWidth,
                            int dataHeight, const Rectf& sourceRect, int leftBorder, int rightBorder, int topBorder,
                            int bottomBorder, uint32_t color)
{
    const float W = float(dataWidth), H = float(dataHeight);
    // Both edges are snapped rather than the position and the width, so rectangles that share an
    // edge value meet on the same pixel. With x = 10.4 and width 5.2 the edges land on 10 and 16,
    // six pixels apart.
    const float x0 = float(Snap(screenRect.x)), x1 = float(Snap(screenRect.x + screenRect.width));
    const float y0 = float(Snap(screenRect.y)), y1 = float(Snap(screenRect.y + screenRect.height));
    const float s0 = sourceRect.x, s1 = sourceRect.x + sourceRect.width;
    const float t0 = sourceRect.y, t1 = sourceRect.y + sourceRect.height;
    const bool borders = leftBorder != 0 || rightBorder != 0 || topBorder != 0 || bottomBorder != 0;
    if (!borders)
    {
        // The larger screen y takes the smaller texture t, which makes the rows run opposite ways.
        vertices[0] = {x0, y1, 0.0f, color, s0, t0};
        vertices[1] = {x1, y1, 0.0f, color, s1, t0};
        vertices[2] = {x0, y0, 0.0f, color, s0, t1};
        vertices[3] = {x1, y0, 0.0f, color, s1, t1};
        const uint16_t quad[6] = {0, 2, 1, 1, 2, 3};
        for (int i = 0; i < 6; ++i)
            indices[i] = quad[i];
    }
    else
    {
        // A border is used as pixels on screen and as texels over the data size in the texture,
        // which keeps it unstretched. A left border of 8 on a 64-wide texture with s0 = 0 covers
        // x0 to x0 + 8 and u from 0 to 0.125.
        const float xs[4] = {x0, x0 + float(leftBorder), x1 - float(rightBorder), x1};
        const float us[4] = {s0, s0 + float(leftBorder) / W, s1 - float(rightBorder) / W, s1};
        // Rows start at y1 with t0, so the bottom border belongs to the first row of cells and the
        // top border to the last.
        const float ys[4] = {y1, y1 - float(bottomBorder), y0 + float(topBorder), y0};
        const float vs[4] = {t0, t0 + float(bottomBorder) / H, t1 - float(topBorder) / H, t1};
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                vertices[row * 4 + column] = {xs[column], ys[row], 0.0f, color, us[column], vs[row]};
        int n = 0;
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
            {
                // Rows are four vertices apart, so i + 4 is the same column one row on. The middle
                // cell has i = 5 and gives 5, 9, 6, 6, 9, 10, the same winding as the plain quad.
                const uint16_t i = uint16_t(row * 4 + column);
                const uint16_t cell[6] = {i, uint16_t(i + 4), uint16_t(i + 1), uint16_t(i + 1), uint16_t(i + 4), uint16_t(i + 5)};
                for (uint16_t index : cell)
                    indices[n++] = index;
            }
    }
    return borders ? 16 : 4;
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int leftBorder, int rightBorder,
                    int topBorder, int bottomBorder, uint32_t color, Material* material)
{
    // The result is dropped on purpose: the call refreshes s_GUITextureMaterial, which is read
    // further down when the caller passes no material.
    GetGUITextureMaterial();
    if (texture == nullptr)
    {
        ErrorString("DrawGUITexture: texture is null");
        return;
    }
    GfxDevice& device = GetGfxDevice();
    DynamicVBO& vbo = device.GetDynamicVBO();
    DynamicVBOChunkHandle chunk;
    const bool borders = leftBorder != 0 || rightBorder != 0 || topBorder != 0 || bottomBorder != 0;
    // These counts must agree with what WriteGUITextureGeometry writes: 9 cells of 6 indices make
    // 54.
    const uint32_t vertexCount = borders ? 16 : 4, indexCount = borders ? 54 : 6;
    if (!vbo.GetChunk(sizeof(GUITextureVertex), vertexCount, indexCount, kPrimitiveTriangles, chunk))
        return;
    WriteGUITextureGeometry(static_cast<GUITextureVertex*>(chunk.vbPtr), static_cast<uint16_t*>(chunk.ibPtr), screenRect,
                            texture->GetDataWidth(), texture->GetDataHeight(), sourceRect, leftBorder, rightBorder,
                            topBorder, bottomBorder, color);
    vbo.ReleaseChunk(chunk, vertexCount, indexCount);

    if (material == nullptr)
        material = s_GUITextureMaterial.Get();
    if (material == nullptr)
        return;
    // The sheet is written to below, so the properties are built first if there is no shared data
    // or its built flag is clear.
    const SharedMaterialData* shared = material->PeekSharedMaterialData();
    if (shared == nullptr || (shared->flags & SharedMaterialData::kPropertiesBuilt) == 0)
        material->BuildProperties();
    // Unsharing comes before the sheet is changed, so the new texture goes into this material's
    // own data. It stays set there after the draw.
    material->UnshareMaterialData();
    material->MarkHashesStale();
    ApplyGUITextureToSheet(material->GetSharedMaterialData().properties, texture);

    CameraRenderingServices& services = GetCameraRenderingServices();
    // Without a getPassCount callback the count is 0 and nothing is drawn.
    const int passCount = services.getPassCount != nullptr ? services.getPassCount(*material) : 0;
    for (int pass = 0; pass < passCount; ++pass)
    {
        // Channels start fresh for each pass, because setPass fills them and the vertex
        // declaration below is chosen from their mask. A pass that cannot be set is skipped and
        // the rest still run.
        ChannelAssigns channels;
        if (services.setPass == nullptr || !services.setPass(material->GetInstanceID(), pass, GetShaderPassContext(), channels))
            continue;
        vbo.DrawChunk(chunk, channels, kGUIVertexChannels,
                      GetPackedVertexDeclaration(kGUIVertexChannels, channels.channelMask), nullptr);
    }
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, uint32_t color, Material* material)
{
    DrawGUITexture(screenRect, texture, Rectf(0.0f, 0.0f, 1.0f, 1.0f), 0, 0, 0, 0, color, material);
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, int leftBorder, int rightBorder, int topBorder,
                    int bottomBorder, uint32_t color, Material* material)
{
    DrawGUITexture(screenRect, texture, Rectf(0.0f, 0.0f, 1.0f, 1.0f), leftBorder, rightBorder, topBorder, bottomBorder,
                   color, material);
}
