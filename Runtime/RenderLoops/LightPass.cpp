/*
 * Draws the lights of a deferred camera into its lighting buffer. RenderDeferredLights saves the
 * device state, sends the lights one by one through RenderOneLight and restores the state. For one
 * light, that function sets keywords and shader values, has the installed shadow services render a
 * shadow map, binds the lighting buffer, and then draws a volume mesh or a screen quad under a
 * stencil test. The lights share the setup record and the global shader context, whose values
 * carry over from one light to the next, so each light has to overwrite or switch off what the
 * previous one left.
 */
#include "Runtime/RenderLoops/LightPass.h"

#include <cmath>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/ActiveLights.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/RenderLoops/ImmediateMesh.h"
#include "Runtime/RenderLoops/RenderSettings.h"
#include "Runtime/RenderLoops/ShadowState.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TargetClearing.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// Filled from outside through GetDeferredShadowServices. While renderLightShadow is null, lights
// are drawn without shadows.
DeferredShadowServices s_ShadowServices;

enum LightVolumeMesh
{
    kMeshIcosahedron,
    kMeshIcosphere,
    kMeshPyramid,
    kVolumeMeshCount
};
// Kept as instance IDs and resolved at each use, so an unloaded mesh shows up as null and not as a
// dangling pointer.
InstanceID s_VolumeMeshes[kVolumeMeshCount] = {};
const char* const kVolumeMeshNames[kVolumeMeshCount] = {"icosahedron.fbx", "icosphere.fbx", "pyramid.fbx"};

Mesh* VolumeMesh(LightVolumeMesh which)
{
    Mesh* mesh = ObjectCast<Mesh>(PPtr<Object>::FromInstanceID(s_VolumeMeshes[which]).GetObjectUnchecked());
    if (mesh == nullptr)
    {
        // Drawn as a screen quad instead, which lights the same pixels.
        const core_string message = core_string("The light volume mesh \"") + kVolumeMeshNames[which] +
                                    "\" is missing; lights that need it are drawn as screen quads.";
        LogMessageOnce(message.c_str(), kLogModeError);
    }
    return mesh;
}

void SetLightTypeKeywords(ShaderKeywordSet& keywords, int type, bool cookie)
{
    const DeferredPropertyNames& n = GetDeferredPropertyNames();
    // The keyword set outlives the light, so all five are cleared first; otherwise a spot light
    // after a point light would run with both keywords. A type other than the three handled below
    // leaves them all off.
    for (int keyword : {n.keywordSpot, n.keywordDirectional, n.keywordDirectionalCookie, n.keywordPoint,
                        n.keywordPointCookie})
        keywords.Disable(keyword);
    if (type == kLightSpot)
        keywords.Enable(n.keywordSpot);
    else if (type == kLightDirectional)
        keywords.Enable(cookie ? n.keywordDirectionalCookie : n.keywordDirectional);
    else if (type == kLightPoint)
        keywords.Enable(cookie ? n.keywordPointCookie : n.keywordPoint);
}

// Builds the matrix that takes a world position to the light's texture coordinates. For a type it
// does not handle it clears set, and the caller then leaves the shader's matrix alone.
Matrix4x4f LightMatrix(const SharedLightData& light, bool& set)
{
    set = true;
    Matrix4x4f out = light.worldToLight;
    if (light.type == kLightPoint)
        return out;
    Matrix4x4f translate, scale;
    translate.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
    if (light.type == kLightDirectional)
    {
        // Maps one cookie size to the 0 to 1 range: with a size of 10, a light-space x of -5 gives
        // 0 and 5 gives 1. A size of zero collapses to the middle of the texture instead of
        // dividing by zero.
        const float inverse = light.cookieSize != 0.0f ? 1.0f / light.cookieSize : 0.0f;
        scale.SetScale(Vector3f(inverse, inverse, 0.0f));
        return translate * scale * light.worldToLight;
    }
    if (light.type == kLightSpot)
    {
        Matrix4x4f projection;
        projection.SetPerspectiveCotan(light.cotanHalfSpotAngle, 0.0f, light.range);
        // The translation acts before the divide by w, so it adds half of w. After the divide the
        // coordinate is 0.5 - 0.5 * x / w, which takes -1 to 1 and 1 to 0.
        scale.SetScale(Vector3f(-0.5f, -0.5f, 1.0f));
        return translate * scale * projection * light.worldToLight;
    }
    set = false;
    return out;
}

bool IsLocal(int type)
{
    return type == kLightSpot || type == kLightPoint;
}

// Draws the area a light can reach, for both the stencil mark and the lighting itself, so the two
// cover the same pixels. Null channels mean there is nothing to draw with, and the call does
// nothing.
void DrawLightGeometry(RenderLoop& loop, const ActiveLight& active, const SharedLightData& light, bool asQuad,
                       const ProgramVertexInputs* channels)
{
    if (channels == nullptr)
        return;
    const float nearPlane = loop.camera->GetNear();
    Mesh* mesh = nullptr;
    Matrix4x4f matrix;
    if (!asQuad && light.type == kLightSpot)
    {
        mesh = VolumeMesh(kMeshPyramid);
        matrix = light.localToWorld;
        const float r = light.range;
        // Range times the tangent of the half angle: a range of 10 with a cotangent of 2 gives a
        // half width of 5. The factors go onto the matrix columns, so they scale along the light's
        // own axes before its rotation applies.
        const float side = light.cotanHalfSpotAngle != 0.0f ? r / light.cotanHalfSpotAngle : r;
        const float scales[3] = {side, side, r};
        for (int c = 0; c < 3; ++c)
            for (int row = 0; row < 3; ++row)
                matrix.Get(row, c) *= scales[c];
    }
    else if (!asQuad && light.type == kLightPoint)
    {
        // Lights that take up more than a quarter of the screen height get the rounder mesh, whose
        // outline fits the sphere more closely.
        mesh = VolumeMesh(active.screenRect.height > 0.25f ? kMeshIcosphere : kMeshIcosahedron);
        Matrix4x4f scale;
        scale.SetScale(Vector3f(light.range, light.range, light.range));
        Matrix4x4f translate;
        translate.SetTranslate(light.position);
        matrix = translate * scale;
    }
    if (mesh != nullptr)
    {
        ChannelAssigns assigns;
        static_cast<ProgramVertexInputs&>(assigns) = *channels;
        DrawMeshNow(assigns, *mesh, matrix, -1, 0);
        return;
    }
    // Reached by lights drawn as quads and by those whose mesh is missing. The quad lies slightly
    // beyond the near plane so that it is not clipped away.
    const Rectf& r = active.screenRect;
    DrawLightScreenQuad(loop, channels, r.x, r.x + r.width, r.y, r.y + r.height, nearPlane * 1.001f);
}

// Binds the lighting buffer with the camera target's depth when it is not bound.
void BindLightingBuffer(GfxDevice& device, RenderTexture* buffer, RenderSurface* depth)
{
    if (buffer == nullptr)
        return;
    RenderSurface* color = buffer->GetColorSurface();
    // Rendering a shadow map can leave other targets bound, so this is checked for each light; the
    // early return avoids a needless target switch when nothing has changed.
    if (device.GetActiveRenderColorSurface(0) == color && device.GetActiveRenderDepthSurface() == depth)
        return;
    RenderSurfaceBase* colors[1] = {color};
    SetRenderTargetsWithSurfaceActions(device, 1, colors, depth, 0, -1, 0);
}

// Creates the pre-pass buffer when the first light needs it and keeps it in the setup, so later
// lights add to the same buffer and it is cleared only once. If no target can be had, the pointer
// stays null and the caller gives up on the light.
void EnsurePrePassLightBuffer(GfxDevice& device, DeferredLightingSetup& setup)
{
    if (!setup.prePass || setup.lightingBuffer != nullptr)
        return;
    const int format = setup.hdr ? int(device.GetDefaultHDRRTFormat()) : 0;
    setup.lightingBuffer = TakeDeferredTarget("Light Buffer", -1, -1, 0, format, 0, 1, 1);
    if (setup.lightingBuffer == nullptr)
        return;
    RenderSurfaceBase* colors[1] = {setup.lightingBuffer->GetColorSurface()};
    SetRenderTargetsWithSurfaceActions(device, 1, colors, setup.depthSurface, 0, -1, 4);
    // The start value and the blend factors in RenderOneLight both depend on setup.hdr and have to
    // be changed together.
    const float start = setup.hdr ? 0.0f : 1.0f;
    GraphicsClear(kGfxClearColor, ColorRGBAf(start, start, start, start), 1.0f, 0, nullptr);
}

// Shadow rendering comes before the lighting buffer is bound, because it may change targets and
// matrices. The saved matrices are those of the light pass and are put back once the shadow work
// is done, whether or not it gave a shadow.
void RenderOneLight(RenderLoop& loop, const ActiveLight& active, DeferredLightingSetup& setup,
                    const Matrix4x4f& savedView, const Matrix4x4f& savedProjection)
{
    if (active.lightData == nullptr || setup.material == nullptr)
        return;
    const SharedLightData& light = *active.lightData;
    GfxDevice& device = GetGfxDevice();
    ShaderPassContext& context = GetShaderPassContext();
    ShaderPropertySheet& globals = context.properties;
    const DeferredPropertyNames& n = GetDeferredPropertyNames();
    Material& material = *setup.material;
    const int mode = active.bakeState;

    SetLightTypeKeywords(context.keywords, light.type, light.hasCookie);
    bool setMatrix = false;
    const Matrix4x4f lightMatrix = LightMatrix(light, setMatrix);
    if (setMatrix)
        globals.SetMatrix(n.lightMatrix0, lightMatrix);
    Object* cookie = PPtr<Object>::FromInstanceID(light.cookie).GetObjectUnchecked();
    // A light without a live cookie falls back to the render settings' spot cookie, so the texture
    // slot does not keep the previous light's cookie.
    if (cookie == nullptr && GetRenderSettingsPtr() != nullptr)
        cookie = GetRenderSettingsPtr()->GetSpotCookie();
    material.SetTexture(n.lightTexture0, cookie);

    // A volume cut by both the near and the far plane has no complete side left to draw, so such a
    // light covers its screen rectangle instead. Directional lights have no volume at all.
    const bool asQuad = (active.intersectsNear && active.intersectsFar) || light.type == kLightDirectional;
    globals.SetFloat(n.lightAsQuad, false, asQuad ? 1.0f : 0.0f);
    // The shader gets the inverse squared range: 10 gives 0.01, and a range of zero gives 0
    // instead of infinity.
    const float inverseRangeSq = light.range != 0.0f ? 1.0f / (light.range * light.range) : 0.0f;
    globals.SetVector(n.lightPos, Vector4f(light.position.x, light.position.y, light.position.z, inverseRangeSq), false);
    globals.SetVector(n.lightDir, Vector4f(light.forward.x, light.forward.y, light.forward.z, 0.0f), false);
    globals.SetVector(n.lightColor,
                      Vector4f(light.shaderColor.r, light.shaderColor.g, light.shaderColor.b, light.shaderColor.a),
                      false);
    material.SetTexture(n.lightTextureB0, GetBuiltinAttenuationTexture());

    // Shadows through the shadow code's seam.
    DeferredLightShadow shadow;
    bool hasShadow = false;
    if (setup.qualityShadows != 0 && light.shadowType != kLightShadowsNone &&
        s_ShadowServices.renderLightShadow != nullptr)
    {
        // A quality setting of 1 forces shadow type 1 on each shadowed light; higher settings keep
        // the light's own type.
        const int shadowType = setup.qualityShadows == 1 ? 1 : light.shadowType;
        ShadowKeywordContext keywordContext;
        // Chosen before the shadow is rendered, when it is not yet known whether the result is in
        // screen space; the keywords are set again below if it is.
        SetShadowKeywords(context.keywords, light.type, shadowType, false, true, keywordContext);
        device.SetViewMatrix(loop.worldToCamera);
        SetStencilOff(device);
        hasShadow = s_ShadowServices.renderLightShadow(loop, active, setup.receiverBounds, setup.receivesShadows, shadow) &&
                    shadow.texture != nullptr;
        if (hasShadow)
        {
            if (shadow.screenSpace)
                SetShadowKeywords(context.keywords, light.type, shadowType, true, true, keywordContext);
            globals.SetVector(n.lightShadowData, Vector4f(1.0f - light.shadowStrength, 0, 0, 0), false);
            // Point light shadows are looked up by the light's position and inverse range, so they
            // need no world-to-shadow matrix.
            if (light.type != kLightPoint)
                globals.SetMatrix(n.world2Shadow, shadow.worldToShadow[0]);
            if (light.type == kLightPoint)
                globals.SetVector(n.lightPositionRange,
                                  Vector4f(light.position.x, light.position.y, light.position.z,
                                           light.range != 0.0f ? 1.0f / light.range : 0.0f),
                                  false);
            if (light.type == kLightDirectional && !shadow.screenSpace)
                SetCascadeShaderProperties(globals, shadow.worldToShadow, shadow.cascadeCount, shadow.splitDistances,
                                           shadow.splitSpheres, context.keywords);
            const float w = shadow.width > 0 ? float(shadow.width) : 1.0f;
            const float h = shadow.height > 0 ? float(shadow.height) : 1.0f;
            // Four sample offsets of half a texel to each corner: a map 1024 wide gives 0.5 /
            // 1024, about 0.00049. An unknown size counts as 1 above, which avoids a division by
            // zero.
            globals.SetVector(n.shadowOffsets[0], Vector4f(-0.5f / w, -0.5f / h, 0, 0), false);
            globals.SetVector(n.shadowOffsets[1], Vector4f(0.5f / w, -0.5f / h, 0, 0), false);
            globals.SetVector(n.shadowOffsets[2], Vector4f(-0.5f / w, 0.5f / h, 0, 0), false);
            globals.SetVector(n.shadowOffsets[3], Vector4f(0.5f / w, 0.5f / h, 0, 0), false);
            material.SetTexture(n.shadowMapTexture, shadow.texture);
        }
        else
            DisableShadowKeywords(context.keywords);
        device.SetProjectionMatrix(savedProjection);
        device.SetViewMatrix(savedView);
        device.SetUserBackfaceMode(false);
    }
    else
        DisableShadowKeywords(context.keywords);

    // Must follow the shadow work, since it binds and clears the new buffer.
    EnsurePrePassLightBuffer(device, setup);
    if (setup.lightingBuffer == nullptr)
        return;
    BindLightingBuffer(device, setup.lightingBuffer, setup.depthSurface);

    // Bake mode 2 draws the light twice, with stencil base 64 and then 0; the other modes draw
    // once, with base 0 for mode 0 and 64 otherwise.
    const int passCount = mode == 2 ? 2 : 1;
    const uint32_t bases[2] = {mode == 0 ? 0u : 64u, 0u};
    const uint32_t layerBits = GetLightStencilExcludeBits(active.cullingMask, *setup.layers);
    const bool local = IsLocal(light.type);
    // Only a volume that crosses neither plane can be marked in the stencil first. Marking also
    // requires mode 0, which has a single pass; that pass clears the mark as it draws, so a second
    // one would find nothing.
    const bool marked = !active.intersectsNear && !active.intersectsFar && mode == 0 && local;
    if (marked)
    {
        const ProgramVertexInputs* channels = SetupLightVolumeMark(device, layerBits, 192);
        DrawLightGeometry(loop, active, light, asQuad, channels);
        SetBlendOneZero(device);
    }
    for (int i = 0; i < passCount; ++i)
    {
        const bool first = mode == 0 || i == 0;
        const float* f = setup.fade;
        // The last two fade values go into just one of the two vectors per pass: into the shadow
        // data on the first pass, and into the lightmap fade on the second pass of mode 2. The
        // other vector gets zeros.
        globals.SetVector(n.lightmapFade, Vector4f(f[0], f[1], first ? 0.0f : f[2], first ? 0.0f : f[3]), false);
        globals.SetVector(n.lightShadowData,
                          Vector4f(1.0f - light.shadowStrength, f[1], first ? f[2] : 0.0f, first ? f[3] : 0.0f), false);
        if (setup.setBlend)
        {
            material.SetFloat(n.srcBlend, setup.hdr ? 1.0f : 2.0f);
            material.SetFloat(n.dstBlend, setup.hdr ? 1.0f : 0.0f);
        }
        // The blend factors above are material values and must be set before this call. The
        // stencil, raster and depth calls come after it, so they have the last word over such
        // state set by the pass.
        const ProgramVertexInputs* channels = ApplyMaterialPass(material, setup.materialPass);
        SetLightPassStencil(device, mode, layerBits, marked, bases[i]);
        // The near plane cuts open a volume that crosses it, so a local light that does so without
        // reaching the far plane takes its own raster and depth values. The remaining cases share
        // the other pair.
        if (active.intersectsNear && !active.intersectsFar && local)
            SetRasterAndDepth(device, 1, 5);
        else
            SetRasterAndDepth(device, 2, 4);
        DrawLightGeometry(loop, active, light, asQuad, channels);
    }
    // A cached shadow map stays with its cache; only one rendered for this light is handed back,
    // and only after the last draw that samples it.
    if (hasShadow && !shadow.fromCache && s_ShadowServices.releaseLightShadow != nullptr)
        s_ShadowServices.releaseLightShadow(loop, shadow);
}
}

void SetLightPassStencil(GfxDevice& device, int bakeMode, uint32_t layerBits, bool marked, uint32_t base)
{
    // Mode 1 compares the top two bits: base 64 gives reference 192 under mask 0xC0. Mode 0
    // compares only the top bit: base 0 gives 128 under 0x80. The layer bits are added to the read
    // mask alone.
    uint32_t readMask = (bakeMode == 1 ? 0xC0u : 0x80u) | layerBits;
    uint32_t reference = base + 128u;
    if (marked)
    {
        // Tests inside the marked volume and clears the mark behind it.
        readMask |= kStencilVolumeMark;
        reference |= kStencilVolumeMark;
        device.SetStencilState(CreateStencil(device, true, uint8_t(readMask), kStencilVolumeMark, 3, 1, 1, 1),
                               int(reference));
    }
    else
        device.SetStencilState(CreateStencil(device, true, uint8_t(readMask), 0xFF, 3, 0, 0, 0), int(reference));
}

DeferredShadowServices& GetDeferredShadowServices()
{
    return s_ShadowServices;
}

// Runs at the start of each lighting pass. Meshes that still resolve are skipped, so the usual
// cost is three lookups, and a mesh not found before is searched for again.
void LoadLightVolumeMeshes()
{
    for (int i = 0; i < kVolumeMeshCount; ++i)
    {
        // A kept ID can name another object once the mesh is gone.
        if (ObjectCast<Mesh>(PPtr<Object>::FromInstanceID(s_VolumeMeshes[i]).GetObjectUnchecked()) != nullptr)
            continue;
        Object* mesh = FindDeferredBuiltin(kClassMesh, kVolumeMeshNames[i]);
        s_VolumeMeshes[i] = mesh != nullptr ? mesh->GetInstanceID() : 0;
    }
}

void RenderDeferredLights(RenderLoop& loop, const ActiveLights& lights, DeferredLightingSetup& setup)
{
    GfxDevice& device = GetGfxDevice();
    LoadLightVolumeMeshes();
    const bool wire = device.GetWireframe();
    device.SetWireframe(false);
    device.SetUserBackfaceMode(false);
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedProjection = device.GetProjectionMatrix();
    // Light geometry brings its own matrices, so the world matrix starts from identity rather than
    // from the last object drawn.
    device.SetWorldMatrix(Matrix4x4f::identity);
    RunDeferredHook(*loop.camera, kCameraHookLightingBegin);

    // When there is a main light it sits at index 0. The loop skips it, and it is drawn after the
    // others without the off-screen check.
    const size_t first = lights.hasMainLight ? 1 : 0;
    for (size_t i = first; i < lights.lights.size(); ++i)
    {
        const ActiveLight& active = lights.lights[i];
        if (active.isOffscreen)
            continue;
        RenderOneLight(loop, active, setup, savedView, savedProjection);
    }
    if (lights.hasMainLight && !lights.lights.empty())
        RenderOneLight(loop, lights.lights[0], setup, savedView, savedProjection);

    ShaderPassContext& context = GetShaderPassContext();
    // Keywords of the last light would otherwise leak into whatever is drawn next.
    DisableShadowKeywords(context.keywords);
    // Replaces the lightmap fade left by the last light's pass, so later drawing does not depend
    // on which light came last.
    if (setup.prePass)
        context.properties.SetVector(GetDeferredPropertyNames().lightmapFade,
                                     Vector4f(setup.fade[0], setup.fade[1], 1.0f, 1.0f), false);
    SetStencilOff(device);
    if (!setup.prePass)
        RunDeferredHook(*loop.camera, kCameraHookLightingEnd);
    device.SetWireframe(wire);
    device.SetWorldMatrix(savedWorld);
    device.SetViewMatrix(savedView);
    device.SetProjectionMatrix(savedProjection);
}
