/*
 * Draws GUI textures and text, or hands the draws to a recorder when one is set. A draw asks
 * Record first and stops there if it was taken, before any material is made. Otherwise textures go
 * to DrawGUITexture with the texture clip material, while text loads its colour and font texture
 * into the text clip material, moves the generator's mesh into place with a world matrix and runs
 * the material's passes. Clip texture, materials, default font and skin are remembered by ID and
 * fetched or made again when that ID stops resolving.
 */
#include "Runtime/ImmediateGUI/GUIDrawing.h"

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/ImmediateGUI/GUIClipStack.h"
#include "Runtime/ImmediateGUI/GUIStyle.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/RenderLoops/ImmediateMesh.h"
#include "Runtime/RenderLoops/ImmediateMeshDevice.h"
#include "Runtime/RenderLoops/ScreenTextureDrawing.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/TextRendering/Font.h"
#include "Runtime/TextRendering/TextMeshGenerator.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TextureFormat.h"

namespace
{
// Held by ID: an unload or a reset may destroy them while these still name them.
PPtr<Texture2D> s_ClipTexture;
PPtr<Material> s_TextureClipMaterial;
PPtr<Material> s_TextClipMaterial;
// Zero means not looked up yet or not found, so the next request tries again.
InstanceID s_DefaultFont = 0;
InstanceID s_DefaultSkin = 0;
InstanceID s_ScriptDefaultFont = 0;
GUIDrawRecorder s_Recorder = nullptr;
void* s_RecorderData = nullptr;

// True means the recorder took the draw and the caller must not touch the device.
bool Record(const Rectf& rect, const ColorRGBAf& color, InstanceID texture, int left, int right, int top, int bottom,
            bool text)
{
    if (s_Recorder == nullptr)
        return false;
    // The record is a temporary, so a recorder has to copy whatever it wants to keep after the
    // call. The clip rectangle is read at this moment and later clip changes don't affect it.
    s_Recorder(GUIDrawRecord{rect, GUIColorTo32(color), texture, left, right, top, bottom, GetGUIClipRect(), text},
               s_RecorderData);
    return true;
}

// The index is looked up while the cache holds -1 and reused afterwards, so each cache variable
// must always be passed with the same name.
int32_t PropertyName(const char* text, int32_t& cache)
{
    if (cache == -1)
        cache = FastPropertyName::IndexOf(text);
    return cache;
}
int32_t s_MainTex = -1, s_Color = -1, s_ClipTextureName = -1;

// At 16 x 16, rows and columns 1 to 14 get 255 and the outer ring 0. Texel 0 ends at 1/16 and
// texel 15 starts at 15/16, exactly where the clip-texture matrix puts the edges of the rectangle.
void FillClipTexel(uint8_t* texel, int x, int y, int width, int height)
{
    *texel = x > 0 && x < width - 1 && y > 0 && y < height - 1 ? 255 : 0;
}

Material* MakeClipMaterial(PPtr<Material>& slot, const char* shaderName)
{
    if (Material* material = slot.Get())
        return material;
    // Called for its side effect: the global clip texture is set before a material that samples it
    // is first used.
    GetGUIClipTexture();
    Shader* shader = GetBuiltinResource<Shader>(shaderName);
    Material* material = Material::CreateMaterial(shader, kGUIResourceHideFlags);
    slot = PPtr<Material>(material);
    return material;
}

// Properties built and owned by this material, marked modified.
void PrepareMaterial(Material& material)
{
    const SharedMaterialData* shared = material.PeekSharedMaterialData();
    if (shared == nullptr || (shared->flags & SharedMaterialData::kPropertiesBuilt) == 0)
        material.BuildProperties();
    material.UnshareMaterialData();
    material.MarkHashesStale();
}
}

Texture2D* GetGUIClipTexture()
{
    if (Texture2D* texture = s_ClipTexture.Get())
        return texture;
    Texture2D* texture = CreateBuiltinTexture2D("VelmoGUIClip", kGUIClipTextureSize, kGUIClipTextureSize,
                                                kTexFormatAlpha8, &FillClipTexel, 0, false);
    if (texture == nullptr)
        return nullptr;
    texture->SetHideFlags(kGUIResourceHideFlags);
    texture->SetFilterMode(0);
    texture->SetWrapMode(1);
    texture->ApplySettings();
    s_ClipTexture = PPtr<Texture2D>(texture);
    // Set only when the texture is made. If it has been destroyed, the next call makes a new one
    // and points the global property at that.
    GetShaderPassContext().properties.SetTexture(PropertyName("_GUIClipTexture", s_ClipTextureName), texture);
    return texture;
}

Material* GetGUITextureClipMaterial()
{
    return MakeClipMaterial(s_TextureClipMaterial, "Internal-GUITextureClip.shader");
}

Material* GetGUITextClipMaterial()
{
    return MakeClipMaterial(s_TextClipMaterial, "Internal-GUITextureClipText.shader");
}

TextRendering::Font* GetDefaultGUIFont()
{
    auto* font = s_DefaultFont != 0 ? ObjectCast<TextRenderingPrivate::Font>(FindObjectInMap(s_DefaultFont)) : nullptr;
    if (font != nullptr)
        return font;
    font = GetBuiltinResource<TextRenderingPrivate::Font>("Arial.ttf");
    // A failed load stores 0, so each later call looks again and logs again.
    s_DefaultFont = font != nullptr ? font->GetInstanceID() : 0;
    if (font == nullptr)
        LogString("Couldn't load default font or font material!");
    return font;
}

Object* GetDefaultGUISkin()
{
    if (Object* skin = s_DefaultSkin != 0 ? FindObjectInMap(s_DefaultSkin) : nullptr)
        return skin;
    // Its script comes later in the built-in file: loaded first, it is there
    // when the skin's read refers to it.
    GetBuiltinResource(kClassScriptAsset, "GUISkin");
    Object* skin = GetBuiltinResource(kClassScriptBehaviour, "GameSkin/GameSkin.guiskin");
    s_DefaultSkin = skin != nullptr ? skin->GetInstanceID() : 0;
    return skin;
}

void SetScriptDefaultGUIFont(InstanceID font)
{
    s_ScriptDefaultFont = font;
}

InstanceID GetScriptDefaultGUIFont()
{
    return s_ScriptDefaultFont;
}

void DrawGUITextureWithBorders(const Rectf& rect, Texture* texture, const ColorRGBAf& color, int left, int right,
                               int top, int bottom)
{
    // A missing texture is recorded as ID 0, the same as text; the record's text flag tells the
    // two apart.
    if (Record(rect, color, texture != nullptr ? texture->GetInstanceID() : 0, left, right, top, bottom, false))
        return;
    Material* material = GetGUITextureClipMaterial();
    DrawGUITexture(rect, texture, left, right, top, bottom, GUIColorTo32(color).GetUInt32(), material);
}

void DrawGUIRectangle(const Rectf& rect, const ColorRGBAf& color)
{
    DrawGUITextureWithBorders(rect, GetBuiltinWhiteTexture(), color, 0, 0, 0, 0);
}

Vector2f GetTextOrigin(const TextRenderingPrivate::TextMeshGenerator& generator, const Rectf& rect)
{
    return TextRenderingPrivate::GetTextPlacement(generator, rect);
}

void DrawGUIText(const GUIStyle& style, const Rectf& rect, TextRenderingPrivate::TextMeshGenerator& generator,
                 const ColorRGBAf& color)
{
    // A recorder takes the draw before the font is looked up.
    if (Record(rect, color, 0, 0, 0, 0, 0, true))
        return;
    DrawGUIText(style.GetFont(), rect, generator, color);
}

void DrawGUIText(TextRendering::Font* publicFont, const Rectf& rect, TextRenderingPrivate::TextMeshGenerator& generator,
                 const ColorRGBAf& color)
{
    // Serves callers that come here directly. From the overload above, the recorder is already
    // known to be null, so no draw is recorded twice.
    if (Record(rect, color, 0, 0, 0, 0, 0, true))
        return;
    Material* material = GetGUITextClipMaterial();
    Mesh* mesh = generator.GetMesh();
    if (material == nullptr || mesh == nullptr)
        return;
    // Must come before the colour and texture are set, so that they land in this material's own
    // properties.
    PrepareMaterial(*material);
    material->SetColor(PropertyName("_Color", s_Color), color);
    // The downcast is unchecked: a font passed in must really be a TextRenderingPrivate::Font.
    if (auto* font = static_cast<TextRenderingPrivate::Font*>(publicFont))
    {
        // The font's own texture comes first; if its ID finds nothing, the main texture of the
        // font's default material is used.
        Object* texture = FindObjectInMap(font->GetTexture());
        if (texture == nullptr)
            if (Material* fontMaterial = font->GetDefaultMaterial().Get())
                texture = fontMaterial->GetTexture(PropertyName("_MainTex", s_MainTex));
        material->SetTexture(PropertyName("_MainTex", s_MainTex), texture);
    }

    const Vector2f origin = GetTextOrigin(generator, rect);
    // Taken before the object matrix changes and restored after the last pass; otherwise later
    // draws would be shifted by this text's origin.
    SavedViewAndWorld saved;
    Matrix4x4f world;
    world.SetIdentity();
    world.SetTranslate(Vector3f(origin.x, origin.y, 0.0f));
    SetObjectMatrix(world, 0);
    CameraRenderingServices& services = GetCameraRenderingServices();
    // Without the service there are no passes: nothing is drawn, but the saved matrices are still
    // restored.
    const int passCount = services.getPassCount != nullptr ? services.getPassCount(*material) : 0;
    for (int pass = 0; pass < passCount; ++pass)
    {
        ChannelAssigns channels;
        // A pass that can't be set is skipped and the remaining ones still run.
        if (services.setPass == nullptr ||
            !services.setPass(material->GetInstanceID(), pass, GetShaderPassContext(), channels))
            continue;
        for (uint32_t subset = 0; subset < mesh->GetSubMeshCount(); ++subset)
            DrawMeshSubset(channels, *mesh, int(subset));
    }
    saved.Restore();
}

void SetGUIDrawRecorder(GUIDrawRecorder recorder, void* userData)
{
    // The user data is only stored and handed back, so it must stay valid for as long as the
    // recorder is set.
    s_Recorder = recorder;
    s_RecorderData = userData;
}
