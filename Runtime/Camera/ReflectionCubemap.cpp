/*
 * Renders into cube maps one face quad at a time, either mixing two cubes or blurring a cube's
 * mips and resampling them by roughness. For the convolution, a planning function without device
 * calls first lists the draws, and a loop then replays that list in order, which matters because
 * later draws read what earlier ones wrote. Both operations go through a shared draw context that
 * carries the bound material and per-draw properties. The three materials are cached in file-level
 * pointers, created on first use and held until they are forgotten.
 */
#include "Runtime/Camera/ReflectionCubemap.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/GfxDevice/DeviceMatrixUtils.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"

// DrawCubeFace puts corner 0 at (0,0), 1 at (1,0), 2 at (1,1) and 3 at (0,1). For face 0, (0,0)
// therefore samples direction (1,1,1) and (0,1) samples (1,-1,1). Reordering a row turns or
// mirrors that face.
const float kCubeFaceCorners[6][4][3] = {
    {{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {1, -1, 1}},
    {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}},
    {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},
    {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}},
    {{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}},
    {{1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}},
};

namespace
{
enum
{
    kFilterPoint = 0,
    kFilterTrilinear = 2,
};
const float kDepthStep = 1.52587890625e-05f; // 2^-16

Object* s_BlendMaterial = nullptr;
Object* s_CopyMaterial = nullptr;
Object* s_BlurMaterial = nullptr;

struct PropertyNames
{
    int32_t mainTex = FastPropertyName::IndexOf("_MainTex");
    int32_t texel = FastPropertyName::IndexOf("_Texel");
    int32_t level = FastPropertyName::IndexOf("_Level");
    int32_t scale = FastPropertyName::IndexOf("_Scale");
    int32_t radius = FastPropertyName::IndexOf("_Radius");
    int32_t texA = FastPropertyName::IndexOf("_TexA");
    int32_t texB = FastPropertyName::IndexOf("_TexB");
    int32_t value = FastPropertyName::IndexOf("_value");
};

// The function-local static delays the name lookups until the first draw, so they don't run during
// static initialisation.
const PropertyNames& Names()
{
    static const PropertyNames names;
    return names;
}

// A failed creation leaves the slot null, so the next call tries again. The slot is a plain cached
// pointer: it must be cleared through ForgetReflectionCubemapMaterials when the object goes away,
// or Bind would use a dead object.
Object* GetMaterial(Object*& slot, const char* shader)
{
    if (slot == nullptr)
    {
        CameraRenderingServices& services = GetCameraRenderingServices();
        if (services.createMaterialForShader != nullptr)
            slot = services.createMaterialForShader(shader);
    }
    return slot;
}

// The per-operation state: per-draw properties and the bound pass.
struct CubeDrawContext
{
    ShaderPropertySheet properties{kMemTempAlloc};
    GfxDevice* device = nullptr;
    Object* material = nullptr;
    bool passReady = false;
    ChannelAssigns channels;

    // Sets the pass only when the material changes, so a run of draws with one material shares one
    // setPass call. A failed pass isn't retried until another material has been bound in between.
    void Bind(Object* next)
    {
        if (next == material)
            return;
        material = next;
        CameraRenderingServices& services = GetCameraRenderingServices();
        passReady = services.setPass != nullptr &&
                    services.setPass(next->GetInstanceID(), 0, GetShaderPassContext(), channels);
    }
};

void DrawCubeFace(GfxDevice& device, CubeDrawContext& context, RenderTexture* target, int mip, int face, float depth)
{
    RenderTexture::MakeCurrentTarget(target, mip, face);
    LoadFullScreenOrthoMatrix(0, -1.0f, 100.0f);
    device.SetShaderPropertiesCopied(context.properties);
    // Clearing after the hand-over keeps one draw's values out of the next, so callers must set
    // every property again before each face. It also happens when the pass isn't ready and nothing
    // is drawn.
    context.properties.Clear(true);
    if (!context.passReady)
        return;
    const float(*c)[3] = kCubeFaceCorners[face];
    device.ImmediateBegin(kPrimitiveQuads, &context.channels);
    device.ImmediateTexCoordAll(c[0][0], c[0][1], c[0][2]);
    device.ImmediateVertex(0.0f, 0.0f, depth);
    device.ImmediateTexCoordAll(c[3][0], c[3][1], c[3][2]);
    device.ImmediateVertex(0.0f, 1.0f, depth);
    device.ImmediateTexCoordAll(c[2][0], c[2][1], c[2][2]);
    device.ImmediateVertex(1.0f, 1.0f, depth);
    device.ImmediateTexCoordAll(c[1][0], c[1][1], c[1][2]);
    device.ImmediateVertex(1.0f, 0.0f, depth);
    device.ImmediateEnd();
}

// Bit n of the mask selects face n, so 63 takes all six and higher bits are ignored. The draw is
// passed by value, which lets its face be overwritten here.
void AddFaces(CubeConvolutionPlan& plan, CubeConvolutionDraw draw, uint32_t faceMask)
{
    for (int face = 0; face < 6; ++face)
        if ((faceMask & (1u << face)) != 0)
        {
            draw.face = uint8_t(face);
            plan.draws.push_back(draw);
        }
}

// The mip of temp the roughness level t reads from.
float RoughnessLod(int width, int t)
{
    // The last level reads at the fixed level 7 and skips the curve below.
    if ((width >> t) == 1)
        return 7.0f;
    const float r = float(t) / 6.0f;
    const float b = std::pow(r, 1.9f) * 2.0f * float(width);
    int e = 8;
    // Finds the largest power of two not above b, within 1 to 256; the return value is then a
    // piecewise linear log2(b) - 1. For width 128 and t = 3, b is about 68.6, so e = 6, p = 64 and
    // the level is about 5.07, a little past mip 5.
    while (e > 0 && float(1 << e) > b)
        --e;
    const float p = float(1 << e);
    return float(e - 1) + (b - p) / p;
}
} // namespace

void PlanReflectionConvolution(int width, uint32_t faceMask, int startMip, int endMip, bool finish, bool sameTextures,
                               CubeConvolutionPlan& plan)
{
    plan.draws.clear();
    plan.finishes = false;
    plan.setTempTrilinear = false;
    plan.result = false;
    const uint32_t start = uint32_t(startMip);
    const uint32_t end = uint32_t(endMip);
    bool reachedLast = false;
    if (width >= 2)
    {
        for (int i = 1; (width >> i) >= 1; ++i)
        {
            if (uint32_t(i) > end)
                continue;
            if (uint32_t(i) < start)
                continue;
            const bool odd = (i & 1) != 0;
            // Source and temp swap roles at each mip, so a draw never reads the texture it writes
            // when the two differ. Odd mips land in temp and even ones in source, each read from
            // the mip above. An even start mip thus relies on temp still holding the odd mip
            // before it. The texel for width 8 and mip 1 is 2/8 = 0.25, one over the written size
            // of 4.
            CubeConvolutionDraw draw = {CubeConvolutionDraw::kBlur, uint8_t(odd ? 0 : 1), uint8_t(odd ? 1 : 0), 0, i,
                                        float(i - 1), float(1 << i) / float(width)};
            AddFaces(plan, draw, faceMask);
            if ((width >> i) == 1)
                reachedLast = true;
        }
    }
    if (reachedLast && finish)
    {
        // Completes the chain in temp before resampling: even mips were blurred into source, and
        // mips below start come from source as earlier calls left them. Width 8 with start 1
        // copies mips 0 and 2, as 1 and 3 are already in temp.
        for (int j = 0; (width >> j) >= 1; ++j)
            if (uint32_t(j) < start || (j & 1) == 0)
                AddFaces(plan, CubeConvolutionDraw{CubeConvolutionDraw::kCopy, 0, 1, 0, j, float(j), 0.0f}, faceMask);
        plan.setTempTrilinear = true;
        for (int t = 1; (width >> t) >= 1; ++t)
            AddFaces(plan, CubeConvolutionDraw{CubeConvolutionDraw::kCopy, 1, 0, 0, t, RoughnessLod(width, t), 0.0f},
                     faceMask);
        plan.finishes = true;
        // Bit 32 is face 5, the last one drawn. With faces spread over several calls, the result
        // doesn't check that the other faces were done.
        plan.result = (faceMask & 32u) != 0;
        return;
    }
    if (sameTextures || width < 2)
        return;
    bool copied = false;
    bool lastReached = false;
    int i = 1;
    // Steps through odd mips only, as size drops by four while i grows by two. These were blurred
    // into temp, and copying them back lets a later call with a higher start find them in source.
    for (int size = width >> 1; size > 0; size >>= 2, i += 2)
    {
        if (uint32_t(i) < start || uint32_t(i) > end)
            continue;
        AddFaces(plan, CubeConvolutionDraw{CubeConvolutionDraw::kCopy, 1, 0, 0, i, float(i), 0.0f}, faceMask);
        copied = true;
        lastReached = size == 1;
    }
    plan.result = copied && lastReached && (faceMask & 32u) != 0;
}

bool CubeBlend(Texture* a, Texture* b, RenderTexture* destination, float t)
{
    Object* material = GetMaterial(s_BlendMaterial, "Hidden/CubeBlend");
    if (material == nullptr)
        return false;
    // True here doesn't mean anything was drawn: without a destination or device the call still
    // succeeds, as false is kept for the missing material.
    if (destination == nullptr || !HasMainThreadGfxDevice())
        return true;
    GfxDevice& device = GetGfxDevice();
    const PropertyNames& names = Names();
    CubeDrawContext context;
    context.device = &device;
    DeviceMVPMatricesState saved(device);
    context.Bind(material);
    const float value = std::min(std::max(t, 0.0f), 1.0f);
    for (int mip = 0; (destination->GetWidth() >> mip) > 0; ++mip)
        for (int face = 0; face < 6; ++face)
        {
            // Both textures are set for each face because DrawCubeFace empties the sheet.
            context.properties.SetTexture(names.texA, a);
            context.properties.SetTexture(names.texB, b);
            context.properties.SetFloat(names.value, false, value);
            context.properties.SetFloat(names.level, false, float(mip));
            DrawCubeFace(device, context, destination, mip, face, 1.0f);
        }
    RenderTexture::MakeCurrentTarget(nullptr);
    return true;
}

int ConvolveReflectionCubemap(RenderTexture* source, RenderTexture* temp, uint32_t faceMask, int startMip, int endMip,
                              bool finish)
{
    if (source == nullptr || temp == nullptr)
        return -1;
    Object* blur = GetMaterial(s_BlurMaterial, "Hidden/CubeBlur");
    Object* copy = GetMaterial(s_CopyMaterial, "Hidden/CubeCopy");
    if (blur == nullptr || copy == nullptr || !HasMainThreadGfxDevice())
        return -1;
    source->SetFilterMode(kFilterPoint);
    temp->SetFilterMode(kFilterPoint);
    CubeConvolutionPlan plan;
    PlanReflectionConvolution(source->GetWidth(), faceMask, startMip, endMip, finish, source == temp, plan);

    GfxDevice& device = GetGfxDevice();
    DeviceMVPMatricesState saved(device);
    // If the caller already has a frame open, it is left open at the end.
    const bool beganFrame = !device.IsInsideFrame();
    if (beganFrame)
        device.BeginFrame();
    const PropertyNames& names = Names();
    CubeDrawContext context;
    context.device = &device;
    float depth = 1.0f - kDepthStep;
    bool trilinearSet = false;
    for (const CubeConvolutionDraw& draw : plan.draws)
    {
        RenderTexture* read = draw.read == 0 ? source : temp;
        RenderTexture* write = draw.write == 0 ? source : temp;
        // Blur draws and plain copies read whole levels with point filtering. The resampling draws
        // use fractional levels, which need blending between two mips, so temp switches just
        // before the first of them.
        if (plan.setTempTrilinear && !trilinearSet && draw.kind == CubeConvolutionDraw::kCopy && draw.read == 1)
        {
            temp->SetFilterMode(kFilterTrilinear);
            trilinearSet = true;
        }
        if (draw.kind == CubeConvolutionDraw::kBlur)
        {
            context.Bind(blur);
            context.properties.SetFloat(names.texel, false, draw.texel);
            context.properties.SetFloat(names.scale, false, 1.0f);
            context.properties.SetFloat(names.radius, false, 3.0f);
        }
        else
            context.Bind(copy);
        context.properties.SetFloat(names.level, false, draw.level);
        context.properties.SetTexture(names.mainTex, read);
        DrawCubeFace(device, context, write, draw.mip, draw.face, depth);
        // Each quad gets a slightly smaller depth than the one before, starting one step below 1.
        depth -= kDepthStep;
    }
    RenderTexture::MakeCurrentTarget(nullptr);
    if (plan.result)
        source->SetFilterMode(kFilterTrilinear);
    if (beganFrame)
        device.EndFrame();
    return plan.result ? 1 : 0;
}

void ForgetReflectionCubemapMaterials()
{
    s_BlendMaterial = nullptr;
    s_CopyMaterial = nullptr;
    s_BlurMaterial = nullptr;
}
