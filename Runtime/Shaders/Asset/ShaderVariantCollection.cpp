/*
 * Walks every listed shader and variant and issues a real draw for each one that maps to a usable
 * pass, so the work of a first use happens here rather than mid-scene. WarmUp settles whether the
 * device can draw, fills one three-vertex chunk, then for each variant finds a pass, puts the
 * variant's keywords into the shared shader pass context, applies the pass and draws the chunk.
 * The context's keywords are saved before the loop and put back after it, because later rendering
 * reads the same context. Registration with the class registry sits at the end.
 */
#include "Runtime/Shaders/Asset/ShaderVariantCollection.h"

#include <cstring>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/GfxDevice/DeviceMatrixUtils.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Shaders/Asset/Shader.h"
#include "Runtime/Shaders/RuntimeShader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderRuntime.h"

VELMO_IMPLEMENT_OBJECT_TRANSFERS(ShaderVariantCollection)

namespace
{
enum
{
    kWarmUpVertexStride = 60,
    // 0x9F sets bits 0 to 4 and 7, the same channel indices that WarmUpLayout fills; mask, layout
    // and stride must change together.
    kWarmUpChannelMask = 0x9F, // position, normal, colour, two texture coordinates, tangent
    kHighestPassType = 11,
    kNoDynamicGeometryRenderer = 4,
};

// The vertex layout of the warm-up triangle: 12 + 12 + 4 + 8 + 8 + 16 bytes.
VertexChannelsLayout WarmUpLayout()
{
    enum : uint8_t { kFloat32 = 0, kUNorm8 = 2 };
    VertexChannelsLayout layout;
    layout.channels[0] = ChannelInfo{0, 0, kFloat32, 3};
    layout.channels[1] = ChannelInfo{0, 12, kFloat32, 3};
    layout.channels[2] = ChannelInfo{0, 24, kUNorm8, 4};
    layout.channels[3] = ChannelInfo{0, 28, kFloat32, 2};
    layout.channels[4] = ChannelInfo{0, 36, kFloat32, 2};
    // The last channel starts at 44 and takes 16 bytes, which gives the stride of 60.
    layout.channels[7] = ChannelInfo{0, 44, kFloat32, 4};
    return layout;
}

// The first pass of the given light mode in the first subshader that has one
// (subshaders above the LOD limit or without passes are passed over).
Prismal::Pass* FindWarmUpPass(const Prismal::RuntimeShader& runtime, int passType)
{
    const int maximumLOD = GetGlobalMaximumShaderLOD();
    for (int s = 0; s < runtime.GetSubShaderCount(); ++s)
    {
        const Prismal::SubShader& subShader = runtime.GetSubShader(s);
        // The LOD test reads the global limit, so which pass is warmed depends on the setting at
        // the time of the call.
        if (subShader.GetLOD() > maximumLOD || subShader.GetPassCount() == 0)
            continue;
        for (int p = 0; p < subShader.GetPassCount(); ++p)
        {
            Prismal::Pass* pass = subShader.GetPass(p);
            // The first light mode match decides: if that pass is not a normal one the result is
            // null, and later passes and subshaders are not tried.
            if (pass->GetLightMode() == passType)
                return pass->GetType() == Prismal::Pass::kPassNormal ? pass : nullptr;
        }
    }
    return nullptr;
}

void InitializeShaderVariantCollectionClass()
{
    RegisterObjectClass<ShaderVariantCollection>();
}
}

template<class TransferFunction>
void ShaderVariantCollection::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The warmed-up flag is not transferred, so it is never part of the stored data.
    TRANSFER(m_Shaders);
}

void ShaderVariantCollection::WarmUp()
{
    if (m_WarmedUp)
        return;
    // Tested before the device, so an empty collection counts as warmed up even without one.
    if (m_Shaders.empty())
    {
        m_WarmedUp = true;
        return;
    }
    if (!HasMainThreadGfxDevice())
        return;
    GfxDevice& device = GetGfxDevice();
    // Only a frame begun here is ended here; a caller already inside a frame keeps it open. Both
    // exits below repeat the check.
    const bool beganFrame = !device.IsInsideFrame();
    if (beganFrame)
        device.BeginFrame();
    // A lost device draws nothing: the flag stays clear so that a later call warms up.
    if (!device.IsValidState())
    {
        if (beganFrame)
            device.EndFrame();
        return;
    }
    // Set before the chunk is requested, so a renderer without dynamic geometry, or a failed chunk
    // request, is not retried by later calls.
    m_WarmedUp = true;

    DynamicVBO& vbo = device.GetDynamicVBO();
    DynamicVBOChunkHandle chunk;
    bool haveChunk = false;
    if (device.GetRenderer() != kNoDynamicGeometryRenderer &&
        vbo.GetChunk(kWarmUpVertexStride, 3, 0, kPrimitiveTriangles, chunk))
    {
        // Zeroing makes the three vertices identical, so the triangle has no area. The chunk is
        // filled and released once, then reused by every draw below.
        std::memset(chunk.vbPtr, 0, 3 * kWarmUpVertexStride);
        vbo.ReleaseChunk(chunk, 3, 0);
        haveChunk = true;
    }
    if (haveChunk)
    {
        VertexDeclaration* declaration = device.GetVertexDeclaration(WarmUpLayout());
        DeviceMVPMatricesState savedMatrices(device);
        LoadFullScreenOrthoMatrix(0, -1.0f, 100.0f);
        ShaderPassContext& context = GetShaderPassContext();
        const ShaderKeywordSet savedKeywords = context.keywords;
        for (auto& entry : m_Shaders)
        {
            Shader* shader = entry.first.Get();
            Prismal::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
            // A reference that does not resolve, or a shader without a run-time shader, is skipped
            // without stopping the rest.
            if (runtime == nullptr)
                continue;
            for (const VariantInfo& variant : entry.second.variants)
            {
                if (variant.passType < 0 || variant.passType > kHighestPassType)
                    continue;
                Prismal::Pass* pass = FindWarmUpPass(*runtime, variant.passType);
                if (pass == nullptr)
                    continue;
                // Must precede ApplyPass, which receives the context and with it this variant's
                // keywords.
                context.keywords = variant.keywords;
                const ProgramVertexInputs* inputs = pass->ApplyPass(0, runtime->GetDefaultProperties(), context, shader);
                ChannelAssigns channels;
                // Copies only the ProgramVertexInputs base part; with null inputs the draw goes
                // ahead with default channel assigns.
                if (inputs != nullptr)
                    static_cast<ProgramVertexInputs&>(channels) = *inputs;
                vbo.DrawChunk(chunk, channels, kWarmUpChannelMask, declaration, nullptr);
            }
        }
        context.keywords = savedKeywords;
    }
    if (beganFrame)
        device.EndFrame();
}

void RegisterShaderVariantCollectionClassCallbacks()
{
    RegisterClassCallbacks(ShaderVariantCollection::kClassID, &InitializeShaderVariantCollectionClass, nullptr, nullptr,
                           nullptr);
}
