/*
 * Draws mesh renderers flattened into their lightmap UV layout to produce albedo or emission
 * images, hashes a material's saved look, and paints the GI debug overlay. An image request binds
 * a temporary target and unit-square matrices, runs the meta pass twice over the entries, then
 * reads the pixels back and reorders their bytes. The meta pass and the overlay panel pass values
 * to shaders through the property sheet of the shared shader pass context, so whatever was written
 * last applies to the next draw. The overlay functions share three materials that are made on
 * demand, and they put back the device state they change.
 */
#include "Runtime/RenderLoops/GIMetaPass.h"

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/RenderLoops/ImmediateMesh.h"
#include "Runtime/RenderLoops/ObjectGlobals.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderServices.h"
#include "Runtime/Shaders/ShaderTags.h"
#include "Runtime/Textures/Image.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/RealtimeGI/GITextureVisualization.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Shaders/Asset/ScriptMapper.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTextureManager.h"
#include "Runtime/Utilities/Hashes.h"

#include <algorithm>
#include <cstring>

namespace
{
// FindMetaPass compares this with each pass's light mode; no other value counts as a meta pass.
const int kMetaLightMode = 11;

struct MetaPassNames
{
    int32_t vertexControl = FastPropertyName::IndexOf("velmo_MetaVertexControl");
    int32_t fragmentControl = FastPropertyName::IndexOf("velmo_MetaFragmentControl");
    int32_t oneOverOutputBoost = FastPropertyName::IndexOf("velmo_OneOverOutputBoost");
    int32_t maxOutputValue = FastPropertyName::IndexOf("velmo_MaxOutputValue");
    int32_t useLinearSpace = FastPropertyName::IndexOf("velmo_UseLinearSpace");
    int32_t lightmapST = FastPropertyName::IndexOf("velmo_LightmapST");
    int32_t dynamicLightmapST = FastPropertyName::IndexOf("velmo_DynamicLightmapST");
};

const MetaPassNames& Names()
{
    // A function-local static, so the names are looked up on the first call and not during static
    // initialisation.
    static const MetaPassNames names;
    return names;
}

// Writes the values that stay the same for every entry of one RenderMetaPass call. The
// per-renderer scale and offset are set later, inside the entry loop.
void SetMetaPassGlobals(int32_t flags, int32_t pass)
{
    const MetaPassNames& names = Names();
    ShaderPropertySheet& globals = GetShaderPassContext().properties;
    // Exactly one of the first two lanes is 1: x with kGIMetaVertexControl, y without it.
    globals.SetVector(names.vertexControl, (flags & kGIMetaVertexControl) != 0 ? Vector4f(1, 0, 0, 0) : Vector4f(0, 1, 0, 0), false);
    // Pass 0 turns albedo on whatever the flags say, while emission follows the flags alone. Flags
    // 2 give (1, 1) in pass 0 and (0, 1) in pass 1.
    const float albedo = (flags & kGIMetaAlbedo) != 0 || pass == 0 ? 1.0f : 0.0f;
    const float emission = (flags & (kGIMetaEmission | kGIMetaExtraEmission)) != 0 ? 1.0f : 0.0f;
    globals.SetVector(names.fragmentControl, Vector4f(albedo, emission, 0, 0), false);
    LightmapSettings* settings = GetLightmapSettingsPtr();
    // The shader gets the reciprocal: a boost of 4 is passed as 0.25. Missing settings or a boost
    // of 0 give 1, which also keeps the division away from zero.
    const float boost = settings != nullptr ? settings->GetGISettings().m_AlbedoBoost : 1.0f;
    globals.SetFloat(names.oneOverOutputBoost, false, boost != 0.0f ? 1.0f / boost : 1.0f);
    globals.SetFloat(names.maxOutputValue, false, 0.97f);
    globals.SetFloat(names.useLinearSpace, false, IsActiveColorSpaceLinear() ? 1.0f : 0.0f);
}

// Emission is drawn only for materials whose lightmap flags allow it.
bool DrawsEmission(int32_t flags, uint32_t lightmapFlags)
{
    // Bit 2 overrides the other two, so it has to be tested first. With flags 2, lightmap flags 1
    // draw and 5 (1 + 4) do not; with flags 4, lightmap flags 1 do not draw either, since extra
    // emission needs bit 1.
    if ((lightmapFlags & 4u) != 0)
        return false;
    return ((flags & kGIMetaEmission) != 0 && (lightmapFlags & 1u) != 0) || ((flags & kGIMetaExtraEmission) != 0 && (lightmapFlags & 2u) != 0);
}

// Draws one submesh with the material's meta pass, or with the default material's when the
// material has none. Returns without drawing when neither has one, when emission is not allowed,
// or when the pass cannot be set.
void DrawMaterial(Material& material, int32_t flags, int32_t pass, Mesh& mesh, Mesh* additional, int submesh)
{
    Material* drawn = &material;
    int metaPass = FindMetaPass(material);
    if (metaPass < 0)
    {
        // From here on the default material supplies both the shader and the property values; the
        // original is still asked for its lightmap flags below.
        drawn = GetDefaultStandardMaterial();
        metaPass = drawn != nullptr ? FindMetaPass(*drawn) : -1;
    }
    if (metaPass < 0)
    {
        LogString("GI: material does not have Meta pass, and could not find default material. Object will not be affecting GI.\n");
        return;
    }
    // Asks the original material and not the drawn one, so a material replaced by the default
    // still decides whether its object emits.
    if (pass == 1 && !DrawsEmission(flags, material.GetLightmapFlags()))
        return;
    Shader* shader = drawn->GetShader();
    Prismal::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    if (runtime == nullptr)
        return;
    // metaPass is an index into the active subshader's passes, so it is only meaningful together
    // with that same subshader index.
    const ProgramVertexInputs* inputs = drawn->SetPass(metaPass, GetShaderPassContext(), runtime->GetActiveSubShaderIndex());
    if (inputs == nullptr)
        return;
    ChannelAssigns channels;
    // Copies only the base part, the inputs the shader program reads; the rest of channels keeps
    // its default-constructed values.
    static_cast<ProgramVertexInputs&>(channels) = *inputs;
    DrawMeshSubset(channels, mesh, submesh, additional);
}

// Restores what the meta render changed on the device.
struct SavedDeviceState
{
    // Takes a copy of the matrices and the flip at construction. There is no destructor to put
    // them back, so every path that changes the device must call Restore() itself. Viewport,
    // wireframe and sRGB write are not covered; callers save those separately.
    explicit SavedDeviceState(GfxDevice& device)
        : device(device), world(device.GetWorldMatrix()), view(device.GetViewMatrix()), projection(device.GetProjectionMatrix()),
          flip(device.GetProjectionFlipY())
    {
    }
    void Restore()
    {
        // The flip goes back before the projection, the same order in which RenderMetaPassToImage
        // sets them.
        device.SetProjectionFlipY(flip);
        device.SetProjectionMatrix(projection);
        device.SetViewMatrix(view);
        device.SetWorldMatrix(world);
    }
    GfxDevice& device;
    Matrix4x4f world, view, projection;
    bool flip;
};
} // namespace

// The result indexes the active subshader only and is out of date once another subshader becomes
// active. A material without a shader, a runtime shader or any subshader also gives -1.
int FindMetaPass(const Material& material)
{
    Shader* shader = material.GetShader();
    Prismal::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    // The count is checked first because GetActiveSubShader() returns a reference and has no way
    // to report that there is none.
    if (runtime == nullptr || runtime->GetSubShaderCount() == 0)
        return -1;
    const Prismal::SubShader& subShader = runtime->GetActiveSubShader();
    // Searches from the end, so with meta passes at 1 and 3 the result is 3.
    for (int p = subShader.GetPassCount() - 1; p >= 0; --p)
        if (subShader.GetPass(p)->GetLightMode() == kMetaLightMode)
            return p;
    return -1;
}

// Sets only shader globals and issues draws. Render target, matrices, clear and wireframe mode are
// the caller's, which is how RenderMetaPassToImage can run it twice with different fill modes.
void RenderMetaPass(int32_t flags, const std::vector<AlbedoRendererEntry>& entries, int32_t pass)
{
    SetMetaPassGlobals(flags, pass);
    const MetaPassNames& names = Names();
    ShaderPropertySheet& globals = GetShaderPassContext().properties;
    for (const AlbedoRendererEntry& entry : entries)
    {
        // Terrains need the terrain module, which this engine does not have.
        MeshRenderer* renderer = ObjectCast<MeshRenderer>(DereferenceInstanceID(entry.renderer));
        Mesh* mesh = renderer != nullptr ? renderer->GetCachedMesh() : nullptr;
        // A null renderer leaves mesh null, so the first test also protects the call on renderer
        // in the second. Entries whose renderer no longer resolves are skipped in this way.
        if (mesh == nullptr || renderer->GetMaterialCount() == 0)
            continue;
        // Both lightmap names get the same chart placement. With scale 0.5 and offset 0.25, a
        // chart's 0..1 range lands on 0.25..0.75 of the image.
        SetObjectGlobalVector(globals, names.lightmapST, entry.scaleOffset);
        SetObjectGlobalVector(globals, names.dynamicLightmapST, entry.scaleOffset);
        Mesh* additional = renderer->GetAdditionalVertexStreams();
        for (int slot = 0; slot < renderer->GetMaterialCount(); ++slot)
        {
            // An empty slot is drawn with the default material, whose own lightmap flags then
            // decide about emission. The slot's submesh comes from GetSubsetIndex and need not
            // equal the slot number.
            Material* material = ObjectCast<Material>(DereferenceInstanceID(renderer->GetMaterial(slot)));
            if (material == nullptr)
                material = GetDefaultStandardMaterial();
            if (material != nullptr)
                DrawMaterial(*material, flags, pass, *mesh, additional, renderer->GetSubsetIndex(slot));
        }
    }
}

bool RenderMetaPassToImage(int32_t pass, int32_t width, int32_t height, const std::vector<AlbedoRendererEntry>& entries, int32_t flags,
                           std::vector<uint8_t>& image)
{
    // The device's existence is tested first, since the second half already uses it.
    if (!HasMainThreadGfxDevice() || GetGfxDevice().GetRenderer() == kGfxRendererNone)
    {
        ErrorString("Error: Global Illumination requires a graphics device to render albedo.");
        return false;
    }
    // Must come before the size calculation: a negative value cast to size_t would ask for an
    // enormous buffer. The image is left untouched on this path.
    if (width <= 0 || height <= 0)
        return false;
    // Four bytes per pixel, all zero: 64 x 32 gives 8192 bytes. If no target can be had, the
    // caller is left with this zeroed image and a false result.
    image.assign(size_t(width) * size_t(height) * 4, 0);
    TempRenderTextureManager* pool = GetTempRenderTextureManagerPtr();
    // Emission is fixed-point data: no sRGB conversion on the way.
    RenderTexture* target = pool != nullptr ? pool->GetTempBuffer(width, height, kDepthFormatNone, kRTFormatARGB32, 0,
                                                                  pass == 1 ? kRTReadWriteLinear : kRTReadWriteDefault, 1)
                                            : nullptr;
    if (target == nullptr)
        return false;
    GfxDevice& device = GetGfxDevice();
    // Remembers whether the frame was begun here, so that a frame already running in the caller is
    // neither begun again nor ended early.
    const bool beganFrame = !device.IsInsideFrame();
    if (beganFrame)
        device.BeginFrame();
    // The sRGB mode and the active target are read before either is changed; both are put back
    // near the end.
    const bool srgb = device.GetSRGBWrite();
    RenderTexture* previous = RenderTexture::GetActive(0);
    device.SetSRGBWrite(target->GetSRGB());
    RenderTexture::MakeCurrentTarget(target);
    // Zero alpha as well as zero colour, so texels that no chart covers can be told apart by all
    // four channels being zero, unless a pass writes zeros itself.
    device.Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);

    // Saved after the switch to the target and restored before the switch back, so both happen
    // with the same target bound.
    SavedDeviceState saved(device);
    Matrix4x4f projection, identity;
    // With view and world set to identity, this maps x and y from 0..1 onto the whole target, so a
    // lightmap UV used as a position falls on its own texel.
    projection.SetOrtho(0, 1, 0, 1, -1, 1);
    identity.SetIdentity();
    device.SetProjectionFlipY(false);
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(identity);
    device.SetWorldMatrix(identity);
    RenderMetaPass(flags, entries, pass);
    // Wireframe is not part of SavedDeviceState, so its earlier value is kept here for the line
    // below the second draw.
    const bool wireframe = device.GetWireframe();
    device.SetWireframe(true);
    RenderMetaPass(flags, entries, pass);
    device.SetWireframe(wireframe);

    // Wraps the image's own memory with a row pitch of width * 4 bytes, so image must not be
    // resized before the readback is done. The readback has to happen while the target is still
    // bound and not yet released to the pool.
    ImageReference pixels(width, height, width * 4, kTexFormatARGB32, image.data());
    const bool read = device.ReadbackImage(pixels, 0, 0, width, height, 0, 0);
    saved.Restore();
    RenderTexture::MakeCurrentTarget(previous);
    // pool cannot be null here, because a null pool leaves target null and returns earlier.
    pool->ReleaseTempBuffer(target);
    if (beganFrame)
        device.EndFrame();
    // ARGB to RGBA: the first byte moves to the end.
    for (size_t i = 0; i < image.size(); i += 4)
    {
        // Kept aside because the next line overwrites it. The bytes 255, 10, 20, 30 become 10, 20,
        // 30, 255.
        const uint8_t a = image[i];
        image[i] = image[i + 1];
        image[i + 1] = image[i + 2];
        image[i + 2] = image[i + 3];
        image[i + 3] = a;
    }
    device.SetSRGBWrite(srgb);
    return read;
}

// Each property is reduced to its own hash and the hashes are sorted, so the order in which the
// property maps are walked has no effect. Lightmap flags and keywords are then mixed into the
// combined value.
Hash128 ComputeGIMaterialHash(const Material& material)
{
    // One 16-byte record per property (the hash of its kind, name and value), sorted.
    std::vector<Hash128> records;
    // Layout: kind in bytes 0-3, name in 4-7, value from 8. The buffer is zeroed so the unused
    // tail hashes the same each time, and the largest value stored, a texture's 20 bytes, fits the
    // 24 available. The kind keeps a float and a colour of the same name apart.
    const auto record = [&records](int32_t kind, int32_t name, const void* value, size_t size) {
        uint8_t bytes[32] = {};
        std::memcpy(bytes, &kind, 4);
        std::memcpy(bytes + 4, &name, 4);
        std::memcpy(bytes + 8, value, std::min<size_t>(size, 24));
        uint64_t a = 0, b = 0;
        SpookyHash128(bytes, sizeof(bytes), &a, &b);
        records.push_back(Hash128(a, b));
    };
    const VelmoPropertySheet& saved = material.GetSavedProperties();
    for (const auto& texture : saved.m_TexEnvs)
    {
        // A texture counts by its instance ID plus scale and offset. Its pixels are not read, so
        // new contents in the same texture leave the hash unchanged.
        const float st[4] = {texture.second.m_Scale.x, texture.second.m_Scale.y, texture.second.m_Offset.x, texture.second.m_Offset.y};
        uint8_t value[20];
        std::memcpy(value, &texture.second.m_Texture.instanceID, 4);
        std::memcpy(value + 4, st, sizeof(st));
        record(0, texture.first.index, value, sizeof(value));
    }
    for (const auto& value : saved.m_Floats)
        record(1, value.first.index, &value.second, sizeof(value.second));
    for (const auto& colour : saved.m_Colors)
    {
        const float rgba[4] = {colour.second.r, colour.second.g, colour.second.b, colour.second.a};
        record(2, colour.first.index, rgba, sizeof(rgba));
    }
    std::sort(records.begin(), records.end());
    uint64_t a = 0, b = 0;
    // Without any properties a and b stay 0 and the flags are hashed from there.
    if (!records.empty())
        SpookyHash128(records.data(), records.size() * sizeof(Hash128), &a, &b);
    const uint32_t flags = material.GetLightmapFlags();
    // SpookyHash128 takes a and b as seeds and overwrites them with the result, so each call
    // continues from the one before. Resetting them between calls would drop everything hashed so
    // far.
    SpookyHash128(&flags, sizeof(flags), &a, &b);
    const core_string& keywords = material.GetShaderKeywords();
    // Hashed as one string, so the same keywords written in another order give a different hash.
    SpookyHash128(keywords.c_str(), keywords.size(), &a, &b);
    return Hash128(a, b);
}

namespace
{
// Any of the three may be null, so callers test the one they are about to use.
struct OverlayMaterials
{
    Material* color = nullptr;
    Material* textureUV = nullptr;
    Material* uvPositions = nullptr;
};

// The material of the shader found by name (or the built-in file): looked
// for once; kept by instance ID and made again only if it was destroyed.
struct KeptMaterial
{
    // looked false means not tried yet; looked true with id 0 means the attempt failed and is not
    // repeated; any other id names a material that was made, though it may have been destroyed
    // since.
    InstanceID id = 0;
    bool looked = false;
};

Material* OverlayMaterial(KeptMaterial& kept, const char* shaderName, const char* builtinFile)
{
    if (Material* material = ObjectCast<Material>(DereferenceInstanceID(kept.id)))
        return material;
    if (kept.looked && kept.id == 0)
        return nullptr; // the shader is missing
    kept.looked = true;
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader(shaderName) : nullptr;
    if (shader == nullptr)
        shader = ObjectCast<Shader>(GetBuiltinResource(kClassShader, builtinFile));
    Material* material = shader != nullptr ? Material::CreateMaterial(shader, 61) : nullptr;
    // A failed creation stores 0 as well, so it counts as a permanent failure just like a missing
    // shader.
    kept.id = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}

OverlayMaterials Overlay()
{
    // Static, so the lookups are remembered between calls. Each call asks for all three materials,
    // even when the caller needs only the colour one.
    static KeptMaterial color, textureUV, uvPositions;
    OverlayMaterials materials;
    materials.color = OverlayMaterial(color, "Unlit/Color", "Unlit-Color.shader");
    materials.textureUV = OverlayMaterial(textureUV, "Hidden/GIDebug/TextureUV", "GIDebug-TextureUV.shader");
    materials.uvPositions = OverlayMaterial(uvPositions, "Hidden/GIDebug/UV1sAsPositions", "GIDebug-UV1sAsPositions.shader");
    return materials;
}

// 125, 176, 250 with alpha 95, each divided by 255. Used for the bounds lines and for the chart
// wireframe.
const ColorRGBAf kOverlayBlue(0.49019608f, 0.6901961f, 0.98039216f, 0.37254903f);

// Applies pass 0 and fills channels for the draw that follows. On false, channels is untouched and
// the caller must not draw. Callers set the material's colours, floats and textures beforehand.
bool ApplyFirstPass(Material& material, ChannelAssigns& channels)
{
    Shader* shader = material.GetShader();
    Prismal::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    if (runtime == nullptr)
        return false;
    const ProgramVertexInputs* inputs = material.SetPass(0, GetShaderPassContext(), runtime->GetActiveSubShaderIndex());
    if (inputs == nullptr)
        return false;
    static_cast<ProgramVertexInputs&>(channels) = *inputs;
    return true;
}

// The unit square in the current viewport, with UVs 0..1.
void DrawUnitQuad(GfxDevice& device, Material& material)
{
    ChannelAssigns channels;
    if (!ApplyFirstPass(material, channels))
        return;
    device.ImmediateBegin(kPrimitiveQuads, &channels);
    // The corners run around the square's edge, as a quad needs; each doubles as its own UV. They
    // fill the viewport only under the 0..1 orthographic projection set by the caller.
    const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (const auto& c : corners)
    {
        device.ImmediateTexCoordAll(c[0], c[1], 0.0f);
        device.ImmediateVertex(c[0], c[1], 0.0f);
    }
    device.ImmediateEnd();
}
} // namespace

void DrawGIBoundsBox(const AABB& bounds)
{
    GfxDevice& device = GetGfxDevice();
    // The corners are computed in world space, so the world matrix must be identity while they are
    // drawn. The caller's view and projection stay in use.
    const Matrix4x4f world = device.GetWorldMatrix();
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetWorldMatrix(identity);
    Material* material = Overlay().color;
    ChannelAssigns channels;
    if (material != nullptr)
    {
        material->SetColor(FastPropertyName::IndexOf("_Color"), kOverlayBlue);
        if (ApplyFirstPass(*material, channels))
        {
            const Vector3f e = bounds.m_Extent * 1.01f;
            const Vector3f c = bounds.m_Center;
            // The bits of i choose the side on x, y and z: corner 5 (1 + 4) is at +x, -y, +z.
            // m_Extent is a half size, measured from the centre.
            const auto corner = [&](int i) { return c + Vector3f((i & 1) ? e.x : -e.x, (i & 2) ? e.y : -e.y, (i & 4) ? e.z : -e.z); };
            device.ImmediateBegin(kPrimitiveLines, &channels);
            // An edge joins a corner whose axis bit is clear to the one with that bit set. Of the
            // 8 x 3 combinations half pass the test, which gives each of the 12 edges once.
            for (int i = 0; i < 8; ++i)
                for (int axis : {1, 2, 4})
                    if ((i & axis) == 0)
                    {
                        const Vector3f a = corner(i), b = corner(i | axis);
                        device.ImmediateVertex(a.x, a.y, a.z);
                        device.ImmediateVertex(b.x, b.y, b.z);
                    }
            device.ImmediateEnd();
        }
    }
    device.SetWorldMatrix(world);
}

// Paints back to front: a frame quad, the texture over it, then the renderer's chart as lines.
// Without the texture shader only the frame appears; without the chart shader or a mesh the lines
// are left out.
void DrawGITexturePanel(Texture2D& texture, int32_t textype, MeshRenderer* renderer, const Vector4f& rendererScaleOffset, float fraction,
                        int32_t screenWidth, int32_t screenHeight)
{
    const OverlayMaterials overlay = Overlay();
    if (overlay.color == nullptr)
        return;
    GfxDevice& device = GetGfxDevice();
    SavedDeviceState saved(device);
    // SavedDeviceState does not include the viewport, so it is kept separately and put back at the
    // end.
    const RectInt viewport = device.GetViewport();
    int32_t width = 0, height = 0;
    GITexturePanelSize(texture.GetDataWidth(), texture.GetDataHeight(), screenWidth, screenHeight, fraction, width, height);
    Matrix4x4f projection, identity;
    projection.SetOrtho(0, 1, 0, 1, -1, 1);
    identity.SetIdentity();
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(identity);
    device.SetWorldMatrix(identity);

    const int32_t colorName = FastPropertyName::IndexOf("_Color");
    overlay.color->SetColor(colorName, fraction > 0.0f ? ColorRGBAf(1, 1, 1, 1) : ColorRGBAf(0.9490196f, 0.72156864f, 0.26666668f, 1.0f));
    // One pixel larger on each side than the texture's viewport below. For a width of 100 the
    // frame spans x 4 to 106 and the texture 5 to 105, leaving a one-pixel border.
    device.SetViewport(RectInt{4, 4, width + 2, height + 2});
    DrawUnitQuad(device, *overlay.color);

    if (overlay.textureUV != nullptr)
    {
        const MetaPassNames& names = Names();
        ShaderPropertySheet& globals = GetShaderPassContext().properties;
        // Scale 1 and offset 0 show the whole texture; the chart drawing further down replaces
        // these globals with the renderer's placement.
        const Vector4f unit(1, 1, 0, 0);
        SetObjectGlobalVector(globals, names.lightmapST, unit);
        SetObjectGlobalVector(globals, names.dynamicLightmapST, unit);
        Material& panel = *overlay.textureUV;
        panel.SetTexture(FastPropertyName::IndexOf("_MainTex"), &texture);
        panel.SetFloat(FastPropertyName::IndexOf("_StaticUV1"), textype == 5 || textype == 6 ? 1.0f : 0.0f);
        const float decode = textype == kGIDebugEmission ? 97.0f : (textype == kGIDebugIrradiance || textype == 5 ? 5.0f : -1.0f);
        panel.SetColor(FastPropertyName::IndexOf("_Decode_HDR"), ColorRGBAf(decode, 1, 0, 0));
        // Only emission and irradiance are converted, and only when the active colour space is not
        // linear. Type 5 shares irradiance's decode factor of 5 but is not converted.
        const bool toLinear = (textype == kGIDebugEmission || textype == kGIDebugIrradiance) && !IsActiveColorSpaceLinear();
        panel.SetFloat(FastPropertyName::IndexOf("_ConvertToLinearSpace"), toLinear ? 1.0f : 0.0f);
        device.SetViewport(RectInt{5, 5, width, height});
        DrawUnitQuad(device, panel);

        // The renderer's chart over the texture, as wireframe.
        Mesh* mesh = renderer != nullptr ? renderer->GetCachedMesh() : nullptr;
        if (overlay.uvPositions != nullptr && mesh != nullptr)
        {
            Material& uv = *overlay.uvPositions;
            uv.SetColor(colorName, kOverlayBlue);
            uv.SetFloat(FastPropertyName::IndexOf("_StaticUV1"), 0.0f);
            // Must follow the texture quad, which needs the unit placement. The viewport is still
            // the texture's, so the chart lines up with the texels under it.
            SetObjectGlobalVector(globals, names.lightmapST, rendererScaleOffset);
            SetObjectGlobalVector(globals, names.dynamicLightmapST, rendererScaleOffset);
            const bool wireframe = device.GetWireframe();
            device.SetWireframe(true);
            ChannelAssigns channels;
            // The pass is applied once and its channels serve all the submeshes.
            if (ApplyFirstPass(uv, channels))
                for (uint32_t submesh = 0; submesh < mesh->GetSubMeshCount(); ++submesh)
                    DrawMeshSubset(channels, *mesh, int(submesh), renderer->GetAdditionalVertexStreams());
            device.SetWireframe(wireframe);
        }
    }
    device.SetViewport(viewport);
    saved.Restore();
}
