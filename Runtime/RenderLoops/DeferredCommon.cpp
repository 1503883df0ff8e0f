/*
 * Supplies the shared steps of deferred rendering: node ordering, G-buffer state comparison,
 * stencil codes, kept materials, temporary targets and light drawing. BuildLayerStencilBits fills
 * the table from which both the objects' codes and the lights' exclude bits are read, so the two
 * must use the same table. Materials are made on demand, remembered by instance ID in s_Materials
 * and dropped by ReleaseDeferredMaterials. Functions that hand out a temporary texture leave its
 * release to the caller.
 */
#include "Runtime/RenderLoops/DeferredCommon.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/GfxDevice/DeviceMatrixUtils.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/RenderLoops/ForwardPass.h"
#include "Runtime/RenderLoops/IntroSort.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Shaders/Asset/ScriptMapper.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TargetClearing.h"
#include "Runtime/Textures/TempRenderTextureManager.h"

namespace
{
DeferredServices s_DeferredServices;

// Kept by instance ID: the objects may be destroyed behind our back (scene
// teardown), and a stale ID simply resolves to nothing.
struct KeptMaterials
{
    InstanceID deferred = 0;
    InstanceID reflections = 0;
    InstanceID legacy = 0;
    InstanceID combineDepthNormals = 0;
    // Set by the first lookup whether or not it succeeds, so a missing shader is not searched for
    // on every call.
    bool combineLookedUp = false;
};
KeptMaterials s_Materials;

enum
{
    kLightmapIndexUnlit = 0xFFFE,
};

Object* Resolve(InstanceID id)
{
    return id != 0 ? PPtr<Object>::FromInstanceID(id).GetObjectUnchecked() : nullptr;
}

// Gets the material for one built-in shader setting, reusing the kept one where it fits. Null
// means the caller's step cannot run: no settings object, mode 0, no shader, or a material that
// does not match the setting.
Material* EnsureKept(int kind, InstanceID& kept, int requiredPasses)
{
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    if (settings == nullptr)
        return nullptr;
    const BuiltinShaderSettings& setting = settings->GetBuiltinShaderSettings(kind);
    if (setting.m_Mode == 0 || setting.m_Shader == 0)
        return nullptr;
    Object* holder = Resolve(kept);
    const bool usable = EnsureRenderPathMaterial(setting, holder, requiredPasses);
    // Stored even when the result is not usable, so that whatever the call left in holder can
    // still be found and deleted by DropKept.
    kept = holder != nullptr ? holder->GetInstanceID() : 0;
    Material* material = usable ? ObjectCast<Material>(holder) : nullptr;
    // A material kept from an earlier setting is not used with a shader that
    // now has too few passes.
    if (material == nullptr || material->GetShader() == nullptr ||
        material->GetShader()->GetInstanceID() != setting.m_Shader)
        return nullptr;
    return material;
}

void DropKept(InstanceID& kept)
{
    // An ID whose object is already gone resolves to null, so nothing is deleted twice.
    if (Object* object = Resolve(kept))
        DeleteObject(object);
    kept = 0;
}

struct NodeLess
{
    bool deferredOrder;
    bool opaqueOrdering;
    bool operator()(const RenderLoopNode& a, const RenderLoopNode& b) const
    {
        return deferredOrder ? CompareRenderNodesDeferred(opaqueOrdering, a, b)
                             : CompareRenderNodesOpaque(a, b, opaqueOrdering);
    }
};

// Which float bucket class a fade belongs to: 0 zero, 1 positive, 2 negative.
int FadeClass(float fade)
{
    return fade == 0.0f ? 0 : (fade > 0.0f ? 1 : 2);
}

// Keeps the sign and the upper seven exponent bits, so one bucket spans a factor of four: 2 and
// 7.9 both give 0x40, 8 gives 0x41. Among negative values the one nearer zero gets the smaller
// bucket: -2 gives 0xC0, -8 gives 0xC1.
uint32_t DistanceBits(float distance)
{
    uint32_t bits;
    std::memcpy(&bits, &distance, sizeof(bits));
    return bits >> 24;
}
}

DeferredPropertyNames::DeferredPropertyNames()
{
    lightPos = FastPropertyName::IndexOf("_LightPos");
    lightDir = FastPropertyName::IndexOf("_LightDir");
    lightColor = FastPropertyName::IndexOf("_LightColor");
    lightTexture0 = FastPropertyName::IndexOf("_LightTexture0");
    lightTextureB0 = FastPropertyName::IndexOf("_LightTextureB0");
    lightBuffer = FastPropertyName::IndexOf("_LightBuffer");
    lightAsQuad = FastPropertyName::IndexOf("_LightAsQuad");
    stencilNonBackground = FastPropertyName::IndexOf("_StencilNonBackground");
    shadowMapTexture = FastPropertyName::IndexOf("_ShadowMapTexture");
    cameraDepthTexture = FastPropertyName::IndexOf("_CameraDepthTexture");
    cameraNormalsTexture = FastPropertyName::IndexOf("_CameraNormalsTexture");
    lastCameraDepthTexture = FastPropertyName::IndexOf("_LastCameraDepthTexture");
    lastCameraNormalsTexture = FastPropertyName::IndexOf("_LastCameraNormalsTexture");
    cameraReflectionsTexture = FastPropertyName::IndexOf("_CameraReflectionsTexture");
    // Index 0 yields _CameraGBufferTexture0 and _ShadowOffsets0; the longer one takes 23 bytes
    // with its terminator.
    for (int i = 0; i < 4; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "_CameraGBufferTexture%d", i);
        gbuffer[i] = FastPropertyName::IndexOf(name);
        std::snprintf(name, sizeof(name), "_ShadowOffsets%d", i);
        shadowOffsets[i] = FastPropertyName::IndexOf(name);
    }
    srcBlend = FastPropertyName::IndexOf("_SrcBlend");
    dstBlend = FastPropertyName::IndexOf("_DstBlend");
    lightMatrix0 = FastPropertyName::IndexOf("_LightMatrix0");
    world2Shadow = FastPropertyName::IndexOf("_World2Shadow");
    lightPositionRange = FastPropertyName::IndexOf("_LightPositionRange");
    lightmapFade = FastPropertyName::IndexOf("velmo_LightmapFade");
    lightShadowData = FastPropertyName::IndexOf("_LightShadowData");
    ambient = FastPropertyName::IndexOf("velmo_Ambient");
    shadowFadeCenterAndType = FastPropertyName::IndexOf("velmo_ShadowFadeCenterAndType");
    cameraDepthNormalsTexture = FastPropertyName::IndexOf("_CameraDepthNormalsTexture");
    lastCameraDepthNormalsTexture = FastPropertyName::IndexOf("_LastCameraDepthNormalsTexture");
    specCube0 = FastPropertyName::IndexOf("velmo_SpecCube0");
    specCube0HDR = FastPropertyName::IndexOf("velmo_SpecCube0_HDR");
    specCube0BoxMin = FastPropertyName::IndexOf("velmo_SpecCube0_BoxMin");
    specCube0BoxMax = FastPropertyName::IndexOf("velmo_SpecCube0_BoxMax");
    specCube0ProbePosition = FastPropertyName::IndexOf("velmo_SpecCube0_ProbePosition");
    specCube1 = FastPropertyName::IndexOf("velmo_SpecCube1");
    specCube1HDR = FastPropertyName::IndexOf("velmo_SpecCube1_HDR");
    specCube1BoxMin = FastPropertyName::IndexOf("velmo_SpecCube1_BoxMin");
    specCube1BoxMax = FastPropertyName::IndexOf("velmo_SpecCube1_BoxMax");
    specCube1ProbePosition = FastPropertyName::IndexOf("velmo_SpecCube1_ProbePosition");
    keywordSpot = GetOrCreateShaderKeyword("SPOT");
    keywordDirectional = GetOrCreateShaderKeyword("DIRECTIONAL");
    keywordDirectionalCookie = GetOrCreateShaderKeyword("DIRECTIONAL_COOKIE");
    keywordPoint = GetOrCreateShaderKeyword("POINT");
    keywordPointCookie = GetOrCreateShaderKeyword("POINT_COOKIE");
}

const DeferredPropertyNames& GetDeferredPropertyNames()
{
    static const DeferredPropertyNames names;
    return names;
}

DeferredServices& GetDeferredServices()
{
    return s_DeferredServices;
}

Object* FindDeferredBuiltin(ClassID classID, const char* name)
{
    // An installed hook decides alone: if it returns null, the built-in resources are not tried.
    if (s_DeferredServices.findBuiltin != nullptr)
        return s_DeferredServices.findBuiltin(classID, name);
    return GetBuiltinResource(classID, name);
}

// Finds the layers that at least one light leaves out, by intersecting the masks and inverting the
// result. Masks 0xFFFFFFFF and 0xFFFFFEFF give 0x100, which is layer 8.
uint32_t GetLayersExcludedByLights()
{
    LightList& list = GetLightList();
    if (list.IsEmpty())
        return 0;
    uint32_t all = 0xFFFFFFFFu;
    for (Light* light : list)
    {
        const uint32_t mask = light->GetCullingMask();
        // A light with mask 0 is passed over; it would otherwise mark all 32 layers as excluded.
        if (mask != 0)
            all &= mask;
    }
    return ~all;
}

// Gives the first four excluded layers, in ascending order, the stencil bits 3, 2, 1 and 0. Mask
// 0x320 holds layers 5, 8 and 9, which get bits 3, 2 and 1. Other layers get -1, but excludedCount
// includes excluded layers left without a bit.
void BuildLayerStencilBits(LayerStencilBits& table, uint32_t mask)
{
    table.excludedMask = mask;
    table.excludedCount = 0;
    int next = 3;
    std::string beyond;
    for (int layer = 0; layer < 32; ++layer)
    {
        table.bits[layer] = -1;
        if ((mask & (1u << layer)) == 0)
            continue;
        ++table.excludedCount;
        if (next >= 0)
            table.bits[layer] = next--;
        else
            beyond += (beyond.empty() ? "" : ", ") + std::to_string(layer);
    }
    if (!beyond.empty())
    {
        // Lights that exclude these layers still light objects on them.
        const std::string message = "Deferred lighting honours only four layers excluded by lights; layers " + beyond +
                                    " are lit by every light.";
        LogMessageOnce(message.c_str(), kLogModeScriptingWarning);
    }
}

// Turns the layers a light leaves out into the stencil bits of objects on them. With layers 5, 8
// and 9 on bits 3, 2 and 1, a light that skips 5 and 9 gives 0x0A. Skipped layers without a bit
// add nothing.
uint32_t GetLightStencilExcludeBits(uint32_t lightMask, const LayerStencilBits& table)
{
    if (lightMask == 0xFFFFFFFFu)
        return 0;
    uint32_t bits = 0;
    for (int layer = 0; layer < 32; ++layer)
    {
        if ((lightMask & (1u << layer)) == 0 && table.bits[layer] >= 0)
            bits |= 1u << table.bits[layer];
    }
    return bits;
}

// Builds an object's stencil value. Its layer bit comes from the table GetLightStencilExcludeBits
// reads, which lets a light's stencil test recognise the object.
uint32_t ComputeDeferredStencilCode(const StencilCodeInput& input, const LayerStencilBits& table)
{
    uint32_t code = kStencilDeferredObject;
    // Narrower than its name: an object that uses light probes does not get this flag either.
    if (!input.usesLightProbes && !input.lightmapped)
        code |= kStencilNotLightmapped;
    if (input.beyondShadowDistance)
        code |= kStencilBeyondShadowDistance;
    if (input.layer >= 0 && input.layer < 32 && table.bits[input.layer] >= 0)
        code |= 1u << table.bits[input.layer];
    return code;
}

// e is the box's half-size along the axis given by entries 2, 6 and 10 of m. The object is beyond
// only when its near side is too: with a distance of 50 and a depth of 60, e = 4 gives 56 and
// true, e = 15 gives 45 and false.
bool IsBeyondShadowDistance(float shadowDistance, const RenderLoopNode& node, const Matrix4x4f& m)
{
    const Vector3f& extent = node.visibleRenderer->worldAABB.m_Extent;
    const float z = node.viewDepth;
    const float e = std::fabs(m[2]) * extent.x + std::fabs(m[6]) * extent.y + std::fabs(m[10]) * extent.z;
    return shadowDistance < z && shadowDistance < z - e;
}

bool RendererUsesLightProbes(int usage, bool hasLightProbes, bool hasLightProbeCells)
{
    if (usage == 1)
        return hasLightProbes && hasLightProbeCells;
    if (usage == 2)
        return hasLightProbes;
    return false;
}

GBufferDrawState GBufferDrawState::FromNode(const RenderLoopNode& node)
{
    GBufferDrawState state;
    state.material = node.material;
    state.shader = node.shader;
    const ShaderPropertySheet* custom = node.visibleRenderer->renderer->GetCustomProperties();
    // Custom properties are compared by hash alone; a renderer without them gets 0.
    state.propertiesHash = custom != nullptr ? custom->GetHash() : 0;
    state.subShader = node.subShader;
    state.lightmapIndices = node.lightmapIndices;
    state.lodFade = node.visibleRenderer->lodFade;
    state.reset = false;
    return state;
}

// Tells whether a node needs its draw state set up again. A side with reset set differs from
// everything, so it can stand for a state not yet applied.
bool GBufferDrawState::Differs(const GBufferDrawState& a, const GBufferDrawState& b)
{
    if (a.reset || b.reset)
        return true;
    if (a.material != b.material || a.shader != b.shader || a.propertiesHash != b.propertiesHash ||
        a.subShader != b.subShader || a.lightmapIndices != b.lightmapIndices)
        return true;
    const int ca = FadeClass(a.lodFade), cb = FadeClass(b.lodFade);
    // Needed because 0.03 * 16 truncates to 0, the same step as no fade, while the sign also
    // selects the LOD fade keyword.
    if (ca != cb)
        return true;
    // Negative fades must match almost exactly; the others are compared in sixteenths: 0.5 and
    // 0.55 both give 8, 0.6 gives 9.
    if (ca == 2)
        return std::fabs(a.lodFade - b.lodFade) > 0.000001f;
    return int(a.lodFade * 16.0f) != int(b.lodFade * 16.0f);
}

// Compares by sorting key and render queue, then by coarse distance if wanted, then by the state
// keys, so that nodes sharing state end up side by side. Nodes equal in all of these compare false
// both ways, as a sort requires.
bool CompareRenderNodesDeferred(bool opaqueOrdering, const RenderLoopNode& a, const RenderLoopNode& b)
{
    if (a.sortingKey != b.sortingKey)
        return a.sortingKey < b.sortingKey;
    if (a.renderQueue != b.renderQueue)
        return a.renderQueue < b.renderQueue;
    if (opaqueOrdering)
    {
        const uint32_t da = DistanceBits(a.sortDistance), db = DistanceBits(b.sortDistance);
        if (da != db)
            return da < db;
    }
    if (a.lightmapIndices != b.lightmapIndices)
        return a.lightmapIndices < b.lightmapIndices;
    if (a.batchKey != b.batchKey)
        return a.batchKey > b.batchKey;
    // Exact distance decides only within one material; otherwise the instance ID keeps each
    // material's nodes together.
    if (a.material == b.material)
        return a.sortDistance > b.sortDistance;
    const InstanceID ia = a.material != nullptr ? a.material->GetInstanceID() : 0;
    const InstanceID ib = b.material != nullptr ? b.material->GetInstanceID() : 0;
    return ia < ib;
}

bool DeferredOpaqueOrdering(const Camera& camera)
{
    switch (camera.GetOpaqueSortMode())
    {
        case 1: return true;
        case 2: return false;
        default: return !GetForwardPassSettings().opaqueOrderingDisabledByDefault;
    }
}

// Sorts the queue's storage in place, so the queue must not be resized or read until the fence is
// synced.
void SortRenderNodesParallel(JobFence& fence, RenderLoopNodeQueue& queue, bool deferredOrder, bool opaqueOrdering)
{
    ParallelIntroSort(fence, queue.data(), queue.size(), NodeLess{deferredOrder, opaqueOrdering});
}

Material* GetDeferredShadingMaterial()
{
    return EnsureKept(kBuiltinShaderDeferred, s_Materials.deferred, 2);
}

Material* GetDeferredReflectionsMaterial()
{
    return EnsureKept(kBuiltinShaderDeferredReflections, s_Materials.reflections, 1);
}

Material* GetLightPrePassMaterial()
{
    return EnsureKept(kBuiltinShaderLegacyDeferred, s_Materials.legacy, 2);
}

void ReleaseDeferredMaterials()
{
    DropKept(s_Materials.deferred);
    DropKept(s_Materials.reflections);
    DropKept(s_Materials.legacy);
    DropKept(s_Materials.combineDepthNormals);
    // Without this, RenderCombinedDepthNormals would skip its lookup, find ID 0 and return null
    // from then on.
    s_Materials.combineLookedUp = false;
}

int DeferredFormat8OrDefault()
{
    return GetGraphicsCapabilities().supportsRenderTextureFormat[8] ? 8 : 0;
}

// Takes a temporary texture and readies it for use. Null, with the error logged once, tells the
// caller to skip its step.
RenderTexture* TakeDeferredTarget(const char* name, int width, int height, int depthFormat, int format,
                                  uint32_t flags, int readWrite, int antiAliasing)
{
    RenderTexture* texture =
        GetTempRenderTextureManagerPtr() != nullptr
            ? GetTempRenderTextureManager().GetTempBuffer(width, height, DepthBufferFormat(depthFormat),
                                                          RenderTextureFormat(format), flags,
                                                          RenderTextureReadWrite(readWrite), antiAliasing)
            : nullptr;
    if (texture == nullptr)
    {
        const std::string message = std::string("Could not get the temporary render texture \"") + name +
                                    "\"; the deferred step that needs it is skipped.";
        LogMessageOnce(message.c_str(), kLogModeError);
        return nullptr;
    }
    texture->SetName(name);
    texture->SetFilterMode(0);
    texture->Create();
    return texture;
}

// Applies a pass of the active subshader and returns the vertex inputs a draw needs. Null, for
// instance without a shader or subshader, tells callers to draw nothing.
const ProgramVertexInputs* ApplyMaterialPass(Material& material, int pass)
{
    Shader* shader = material.GetShader();
    const Prismal::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    if (runtime == nullptr || runtime->GetSubShaderCount() == 0)
        return nullptr;
    return material.SetPass(pass, GetShaderPassContext(), runtime->GetActiveSubShaderIndex());
}

void RunDeferredHook(Camera& camera, int hookPoint)
{
    const RenderLoopServices& services = GetRenderLoopServices();
    if (services.executeCameraHook != nullptr)
        services.executeCameraHook(camera, hookPoint);
}

// Front and back faces get the same operations. The last three arguments are those for pass,
// stencil fail and depth fail, in that order.
const DeviceStencilState* CreateStencil(GfxDevice& device, bool on, uint8_t readMask, uint8_t writeMask,
                                        uint8_t compare, uint8_t pass, uint8_t fail, uint8_t depthFail)
{
    GfxStencilState state;
    state.stencilEnable = on ? 1 : 0;
    state.readMask = readMask;
    state.writeMask = writeMask;
    state.stencilFuncFront = state.stencilFuncBack = compare;
    state.stencilPassOpFront = state.stencilPassOpBack = pass;
    state.stencilFailOpFront = state.stencilFailOpBack = fail;
    state.stencilZFailOpFront = state.stencilZFailOpBack = depthFail;
    return device.CreateStencilState(state);
}

const DeviceStencilState* CreateGBufferStencil(GfxDevice& device)
{
    // Bits outside kGBufferStencilWriteMask keep what the buffer held. The state is returned
    // unset, because the reference value is given along with it when it is set.
    return CreateStencil(device, true, 0xFF, kGBufferStencilWriteMask, 8, 2, 0, 0);
}

void SetStencilOff(GfxDevice& device)
{
    device.SetStencilState(CreateStencil(device, false, 0xFF, 0xFF, 8, 0, 0, 0), 0);
}

void SetBlendOneZero(GfxDevice& device)
{
    // The default description also replaces the zero colour write mask that SetupLightVolumeMark
    // leaves on the device.
    GfxBlendState blend;
    device.SetBlendState(device.CreateBlendState(blend));
}

void SetRasterAndDepth(GfxDevice& device, int cullMode, uint8_t depthCompare)
{
    GfxRasterState raster;
    raster.cullMode = cullMode;
    device.SetRasterState(device.CreateRasterState(raster));
    GfxDepthState depth;
    // Draws that use this state are tested against the scene's depth without changing it.
    depth.depthWrite = 0;
    depth.depthFunc = depthCompare;
    device.SetDepthState(device.CreateDepthState(depth));
}

// Follows the sRGB curve below 1 and a plain power of 2.2 above it: 0.5 gives about 0.214, 2 gives
// about 4.59.
float DeferredGammaToLinear(float c)
{
    if (c <= 0.04045f)
        return c / 12.92f;
    if (c < 1.0f)
        return std::pow((c + 0.055f) / 1.055f, 2.4f);
    if (c > 1.0f)
        return std::pow(c, 2.2f);
    return 1.0f;
}

// Renders depth for the nodes in leftOvers: all of them if the camera wants depth, otherwise only
// those that receive shadows and have a shadow caster pass. When none qualifies, the render target
// is not changed either.
void RenderLeftoverDepth(RenderLoop& loop, RenderTexture*, const RenderLoopNodeQueue* leftOvers, RenderSurface* color,
                         RenderSurface* depth, bool cameraWantsDepth)
{
    if (leftOvers == nullptr || leftOvers->empty() || s_DeferredServices.renderDepthForQueue == nullptr)
        return;
    RenderLoopNodeQueue casters;
    const RenderLoopNodeQueue* queue = leftOvers;
    if (!cameraWantsDepth)
    {
        casters.reserve(leftOvers->size() / 4);
        for (const RenderLoopNode& node : *leftOvers)
        {
            const Prismal::RuntimeShader* runtime = node.shader != nullptr ? node.shader->GetRuntimeShader() : nullptr;
            if (runtime == nullptr || !node.visibleRenderer->renderer->GetReceiveShadows())
                continue;
            if (runtime->GetActiveSubShader().GetShadowCasterPass() >= 0)
                casters.push_back(node);
        }
        if (casters.empty())
            return;
        queue = &casters;
    }
    GfxDevice& device = GetGfxDevice();
    RenderSurface* colors[1] = {color};
    SetRenderTargetsWithSurfaceActions(device, 1, reinterpret_cast<RenderSurfaceBase* const*>(colors), depth, 0, -1, 0);
    // queue may point to the local casters array, so the hook has to finish with it before
    // returning.
    s_DeferredServices.renderDepthForQueue(loop, *queue);
    // A bias left by the depth pass would shift the draws that follow.
    device.SetGlobalDepthBias(0.0f, 0.0f);
}

// Resolves depth into a separate texture, on the two OpenGL renderers only. Elsewhere, or when no
// texture is available, the reference arguments stay as they came, so the caller must set them
// beforehand; ownDepth tells it that it has a texture to release.
void ResolveDeferredDepth(GfxDevice& device, RenderLoop& loop, int depthFormat, RenderTexture*& depthTexture,
                          TextureID& depthTextureID, bool& ownDepth)
{
    const int renderer = device.GetRenderer();
    if (renderer != kGfxRendererOpenGLES3x && renderer != kGfxRendererOpenGLCore)
        return;
    RenderTexture* texture = TakeDeferredTarget("Deferred Depth", -1, -1, depthFormat, 1, 4, 1, 1);
    if (texture == nullptr)
        return;
    SetRenderLoopBuiltinTarget(loop, kTargetSlotDeferredDepth, texture);
    device.ResolveDepthIntoTexture(nullptr, texture->GetDepthSurface());
    depthTexture = texture;
    depthTextureID = texture->GetTextureID();
    ownDepth = true;
}

// Draws depth and normals into one temporary texture and publishes it as a loop target and as two
// global textures. That texture stays the current render target, so the caller has to set its own
// again.
RenderTexture* RenderCombinedDepthNormals(RenderLoop& loop)
{
    if (!s_Materials.combineLookedUp)
    {
        s_Materials.combineLookedUp = true;
        Shader* shader = GetScriptMapper() != nullptr
                             ? GetScriptMapper()->FindShader("Hidden/Internal-CombineDepthNormals")
                             : nullptr;
        if (shader == nullptr)
            shader = static_cast<Shader*>(FindDeferredBuiltin(kClassShader, "Internal-CombineDepthNormals.shader"));
        if (shader != nullptr)
            if (Material* created = Material::CreateMaterial(shader, 61))
                s_Materials.combineDepthNormals = created->GetInstanceID();
    }
    Material* material = ObjectCast<Material>(Resolve(s_Materials.combineDepthNormals));
    if (material == nullptr)
        return nullptr;
    RenderTexture* texture = TakeDeferredTarget("Camera DepthNormals", -1, -1, 0, 0, 0, 1, 1);
    if (texture == nullptr)
        return nullptr;
    RenderTexture::MakeCurrentTarget(texture, 0, -1, 0);
    // This colour is what readers get if the pass below cannot be applied, as the texture is
    // published either way.
    GraphicsClear(kGfxClearColor, ColorRGBAf(0.5f, 0.5f, 1.0f, 1.0f), 1.0f, 0, nullptr);
    GfxDevice& device = GetGfxDevice();
    const Matrix4x4f view = device.GetViewMatrix();
    const Matrix4x4f projection = device.GetProjectionMatrix();
    const Matrix4x4f world = device.GetWorldMatrix();
    LoadFullScreenOrthoMatrix(0, -1.0f, 100.0f);
    device.SetWorldMatrix(Matrix4x4f::identity);
    if (const ProgramVertexInputs* channels = ApplyMaterialPass(*material, 0))
        DrawFullScreenQuad(device, channels, false, 1.0f, 1.0f);
    device.SetWorldMatrix(world);
    device.SetViewMatrix(view);
    device.SetProjectionMatrix(projection);
    SetRenderLoopBuiltinTarget(loop, kTargetSlotCameraDepthNormals, texture);
    const DeferredPropertyNames& names = GetDeferredPropertyNames();
    ShaderPropertySheet& globals = GetShaderPassContext().properties;
    globals.SetTexture(names.cameraDepthNormalsTexture, texture);
    globals.SetTexture(names.lastCameraDepthNormalsTexture, texture);
    return texture;
}

// Draws a viewport rectangle whose corners carry their camera-space positions at depth z as
// texture coordinates, which the shader receives interpolated. The matrices it replaces are put
// back afterwards.
void DrawLightScreenQuad(RenderLoop& loop, const ProgramVertexInputs* channels, float x0, float x1, float y0, float y1,
                         float z)
{
    if (channels == nullptr)
        return;
    GfxDevice& device = GetGfxDevice();
    const Matrix4x4f view = device.GetViewMatrix();
    const Matrix4x4f projection = device.GetProjectionMatrix();
    LoadFullScreenOrthoMatrix(kFullScreenOrthoNoHalfTexel, 0.0f, loop.camera->GetFar());
    // Read in pairs, the arrays walk round the rectangle: (x0, y0), (x0, y1), (x1, y1), (x1, y0).
    // Another pairing could cross the quad's edges.
    const float xs[4] = {x0, x0, x1, x1};
    const float ys[4] = {y0, y1, y1, y0};
    device.ImmediateBegin(kPrimitiveQuads, channels);
    for (int i = 0; i < 4; ++i)
    {
        const Vector3f point = loop.camera->ViewportPointInCameraSpace(xs[i], ys[i], z);
        // Immediate mode attaches the coordinates set last to the next vertex, so this call comes
        // first.
        device.ImmediateTexCoordAll(point.x, point.y, point.z);
        device.ImmediateVertex(xs[i], ys[i], 0.0f);
    }
    device.ImmediateEnd();
    device.SetViewMatrix(view);
    device.SetProjectionMatrix(projection);
}

// Sets the device up to mark a light's volume in the stencil buffer; the caller draws the volume
// with the returned inputs. If the default material cannot be applied these are null, although the
// states are still set.
const ProgramVertexInputs* SetupLightVolumeMark(GfxDevice& device, uint32_t layerBits, uint32_t referenceBase)
{
    Material* material = GetDefaultMaterial();
    const ProgramVertexInputs* channels =
        material != nullptr ? ApplyMaterialPass(*material, 0) : nullptr;
    // The states follow the material pass so that they win over any it brings along.
    GfxBlendState blend;
    blend.targets[0].writeMask = 0;
    device.SetBlendState(device.CreateBlendState(blend));
    SetRasterAndDepth(device, 0, 4);
    // Only a failed depth test has a non-zero operation, and only the kStencilVolumeMark bits can
    // change. The compare function depends on whether the light leaves out layers that have a
    // stencil bit; the reference value then carries those bits.
    device.SetStencilState(
        CreateStencil(device, true, 0xFF, kStencilVolumeMark, layerBits != 0 ? 6 : 8, 0, 0, 5),
        int(layerBits | referenceBase));
    return channels;
}
