// The draw path: pipeline, depth-stencil and sampler states made lazily from
// fixed keys and cached for the device's life, the translation tables, and
// DrawBuffers, which binds what changed and issues one draw per range.
#include <cstring>

#include "Runtime/GfxDevice/DynamicBatching.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GraphicsBackends/Metal/GfxDeviceMetal.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// The engine's blend factor number is the index, so the order of entries is part of the contract.
// Ordinary alpha blending, for example, arrives as source 5 and destination 10 and becomes
// SourceAlpha and OneMinusSourceAlpha.
const int kBlendFactors[11] = {MTLBlendFactorZero,
                               MTLBlendFactorOne,
                               MTLBlendFactorDestinationColor,
                               MTLBlendFactorSourceColor,
                               MTLBlendFactorOneMinusDestinationColor,
                               MTLBlendFactorSourceAlpha,
                               MTLBlendFactorOneMinusSourceColor,
                               MTLBlendFactorDestinationAlpha,
                               MTLBlendFactorOneMinusDestinationAlpha,
                               MTLBlendFactorSourceAlphaSaturated,
                               MTLBlendFactorOneMinusSourceAlpha};

// The range check keeps a bad number from reading past the table; such a number becomes One.
int BlendFactor(int engine) { return engine >= 0 && engine < 11 ? kBlendFactors[engine] : MTLBlendFactorOne; }

// Values 5 to 35 (the advanced operations) fall back to Add.
int BlendOperation(int engine) { return engine >= 0 && engine <= 4 ? engine : MTLBlendOperationAdd; }

// Engine value 0 stands for "no test set" and 8 for an explicit always, so both ends of the table
// hold Always. GetDepthStencilStateMTL relies on the 0 entry when no depth state is bound.
int CompareFunction(int engine)
{
    static const int kTable[9] = {MTLCompareFunctionAlways, MTLCompareFunctionNever,     MTLCompareFunctionLess,
                                  MTLCompareFunctionEqual,  MTLCompareFunctionLessEqual, MTLCompareFunctionGreater,
                                  MTLCompareFunctionNotEqual, MTLCompareFunctionGreaterEqual, MTLCompareFunctionAlways};
    return engine >= 0 && engine < 9 ? kTable[engine] : MTLCompareFunctionAlways;
}

// Values 0 to 7 pass through untranslated, so the engine's numbering has to stay equal to Metal's.
// Anything else leaves the stencil value as it is.
int StencilOperation(int engine) { return engine >= 0 && engine < 8 ? engine : MTLStencilOperationKeep; }

int CullMode(int engine) { return engine == 1 ? MTLCullModeFront : engine == 2 ? MTLCullModeBack : MTLCullModeNone; }

// Metal has no quad primitive, so quads are sent as a triangle list. DrawBuffers passes the count
// on unchanged, which means quad data has to be laid out as triangles already.
int Primitive(int topology)
{
    switch (topology)
    {
        case kPrimitiveTriangles:
        case kPrimitiveQuads: return MTLPrimitiveTypeTriangle;
        case kPrimitiveTriangleStrip: return MTLPrimitiveTypeTriangleStrip;
        case kPrimitiveLines: return MTLPrimitiveTypeLine;
        case kPrimitiveLineStrip: return MTLPrimitiveTypeLineStrip;
        default: return MTLPrimitiveTypePoint;
    }
}

// Turns a mesh channel's component type and count into a Metal format by stepping through
// neighbouring enum values. Three floats give Float + 2, which is Float3; four halves give Half2 +
// 2, which is Half4. A count outside the range for its type gives Invalid, while type 2 ignores
// the count.
int VertexFormat(const ChannelInfo& channel)
{
    const int d = channel.dimension;
    switch (channel.format)
    {
        case 0: return d >= 1 && d <= 4 ? MTLVertexFormatFloat + d - 1 : MTLVertexFormatInvalid;
        case 1: return d >= 2 && d <= 4 ? MTLVertexFormatHalf2 + d - 2 : MTLVertexFormatInvalid;
        case 2: return MTLVertexFormatUChar4Normalized;
        case 3: return d >= 2 && d <= 4 ? MTLVertexFormatUChar2 + d - 2 : MTLVertexFormatInvalid;
        default: return MTLVertexFormatInvalid;
    }
}

// Default-constructed baseline that NeedsBlending compares with; changing the struct's default
// factors changes which targets count as opaque.
const GfxBlendTargetState kOpaqueTarget;

// A partial write mask counts as blending too. GetPipelineStateMTL copies the mask only on its
// blending path, so an otherwise opaque target with mask 7 has to return true here or it would
// write all four channels.
bool NeedsBlending(const GfxBlendTargetState& t)
{
    return t.srcBlend != kOpaqueTarget.srcBlend || t.dstBlend != kOpaqueTarget.dstBlend ||
           t.srcBlendAlpha != kOpaqueTarget.srcBlendAlpha || t.dstBlendAlpha != kOpaqueTarget.dstBlendAlpha ||
           t.blendOp != 0 || t.blendOpAlpha != 0 || t.writeMask != 15;
}

// The 0 returned for a null texture equals MTLPixelFormatInvalid, so an absent texture and an
// unused attachment look the same in the pipeline key.
int PixelFormatOf(const MTLTexture* texture) { return texture != nullptr ? texture->descriptor.pixelFormat : 0; }

// A surface object can exist without a texture of its own behind it. DrawBuffers treats such a
// surface like a null one and keys its format as 0.
bool HasStorage(const RenderSurfaceMetal* s) { return s != nullptr && (s->flags & kSurfaceMetalNoStorage) == 0; }

// Metal may leave the error unset, so each string falls back to an empty one instead of reading
// through a null pointer.
void LogPipelineError(const std::shared_ptr<MTLError>& error)
{
    PrintfConsole("Metal: Error creating pipeline state: %s\n%s\n", error != nullptr ? error->localizedDescription.c_str() : "",
                  error != nullptr ? error->localizedFailureReason.c_str() : "");
}
}

// Finds or builds the pipeline for a key. Keys are compared as raw bytes, padding included, so the
// caller must zero the whole struct before filling it. Programs, declaration and blend state take
// part by address, not by content. The result can be null, and callers have to check for that.
MTLRenderPipelineStateRef GfxDeviceMetal::GetPipelineStateMTL(const PipelineKeyMetal& key)
{
    // Draws in a row mostly repeat the key: compare with the last one first.
    if (m_HasLastPipelineKey && std::memcmp(m_LastPipelineKey.data(), &key, sizeof(key)) == 0)
        return m_LastPipelineState;
    PipelineKeyBytesMetal bytes;
    std::memcpy(bytes.data(), &key, sizeof(key));
    const auto found = m_Pipelines.find(bytes);
    if (found != m_Pipelines.end())
    {
        // A hit in the map also becomes the last key, so the next draw with the same state is
        // settled by one memcmp without a map lookup.
        m_LastPipelineKey = bytes;
        m_LastPipelineState = found->second;
        m_HasLastPipelineKey = true;
        return found->second;
    }

    MTLRenderPipelineDescriptor descriptor;
    NoteDescriptorMade(MetalContext::kRenderPipelineDescriptor);
    descriptor.depthAttachmentPixelFormat = int(key.depthFormat);
    descriptor.stencilAttachmentPixelFormat = int(key.stencilFormat);
    descriptor.sampleCount = int(key.sampleCount);
    // The count comes from the current pass and is not in the key. The key still decides the
    // result, because DrawBuffers leaves the formats past the count at 0, and that is what an
    // untouched attachment has as well.
    const int colorCount = GetMetalContext().pass.setup.colorCount;
    const DeviceBlendState* blend = static_cast<const DeviceBlendState*>(key.blend);
    for (int i = 0; i < colorCount && i < 8; ++i)
    {
        MTLRenderPipelineColorAttachmentDescriptor& color = descriptor.colorAttachments[i];
        NoteDescriptorMade(MetalContext::kRenderPipelineColorAttachmentDescriptor);
        color.pixelFormat = int(key.colorFormats[i]);
        // Without a blend state or a valid format the attachment keeps the descriptor's default
        // blending and write mask.
        if (blend == nullptr || color.pixelFormat == MTLPixelFormatInvalid)
            continue;
        // Target 0 supplies the blend settings for every colour attachment in the pass.
        const GfxBlendTargetState& t = blend->desc.targets[0];
        color.blendingEnabled = NeedsBlending(t);
        // Leaving early also skips the write mask. Nothing is lost, since NeedsBlending is true
        // for any mask other than 15.
        if (!color.blendingEnabled)
            continue;
        color.rgbBlendOperation = BlendOperation(t.blendOp);
        color.alphaBlendOperation = BlendOperation(t.blendOpAlpha);
        color.sourceRGBBlendFactor = BlendFactor(t.srcBlend);
        color.destinationRGBBlendFactor = BlendFactor(t.dstBlend);
        color.sourceAlphaBlendFactor = BlendFactor(t.srcBlendAlpha);
        color.destinationAlphaBlendFactor = BlendFactor(t.dstBlendAlpha);
        color.writeMask = t.writeMask;
    }
    const GpuProgramMetal* vertex = static_cast<const GpuProgramMetal*>(key.vertexProgram);
    const GpuProgramMetal* fragment = static_cast<const GpuProgramMetal*>(key.fragmentProgram);
    if (vertex != nullptr)
        descriptor.vertexFunction = vertex->GetFunction();
    if (fragment != nullptr)
    {
        descriptor.fragmentFunction = fragment->GetFunction();
        descriptor.label = fragment->GetName();
    }

    // Attributes 0-15 are input slots 12-27; a channel the mesh lacks reads
    // the default buffer of one float4 (1, 1, 1, 1) at index 5.
    NoteDescriptorMade(MetalContext::kVertexDescriptor);
    descriptor.hasVertexDescriptor = true;
    const VertexDeclarationMetal* declaration = static_cast<const VertexDeclarationMetal*>(key.declaration);
    // Entries 0 to 3 are mesh streams and entry 4 is the default attribute stream. They are
    // collected while the attributes are set, so that only streams some attribute reads get a
    // layout below.
    bool streamUsed[5] = {};
    for (int i = 0; i < 16; ++i)
    {
        const int slot = 12 + i;
        // Bit 12 + i of the mask tells whether the vertex program reads attribute i; attribute 3,
        // for example, is slot 15, mask 0x8000. Unread attributes stay undeclared.
        if ((key.inputSlotMask & (1u << slot)) == 0)
            continue;
        const uint8_t channel = key.slotChannels[slot];
        // Starts from the default channel and replaces it only when the slot names a valid channel
        // that the declaration really has, meaning its dimension is not 0. DrawBuffers repeats
        // this test to decide whether to bind the default buffer, so the two must change together.
        ChannelInfo info = m_DefaultChannel;
        if (channel < kShaderChannelCount && declaration != nullptr && declaration->layout.channels[channel].dimension != 0)
            info = declaration->layout.channels[channel];
        MTLVertexAttributeDescriptor& attribute = descriptor.vertexDescriptor.attributes[i];
        NoteDescriptorMade(MetalContext::kVertexAttributeDescriptor);
        attribute.format = VertexFormat(info);
        attribute.offset = info.offset;
        // Stream s lives at buffer index s + 1, matching the binding in DrawBuffers: mesh streams
        // use 1 to 4, and the default channel's stream 4 lands on 5.
        attribute.bufferIndex = info.stream + 1;
        if (info.stream < 5)
            streamUsed[info.stream] = true;
    }
    // The strides come from the key rather than from the streams, so a cached pipeline always
    // matches the strides it was looked up with.
    for (int stream = 0; stream < 4; ++stream)
        if (key.strides[stream] != 0 && streamUsed[stream])
        {
            MTLVertexBufferLayoutDescriptor& layout = descriptor.vertexDescriptor.layouts[stream + 1];
            NoteDescriptorMade(MetalContext::kVertexBufferLayoutDescriptor);
            layout.stride = key.strides[stream];
            layout.stepFunction = MTLVertexStepFunctionPerVertex;
            layout.stepRate = 1;
        }
    // With a constant step function every vertex reads the same 16 bytes, the four floats of the
    // default buffer. Metal requires a step rate of 0 for this function.
    if (streamUsed[4])
    {
        MTLVertexBufferLayoutDescriptor& layout = descriptor.vertexDescriptor.layouts[5];
        layout.stride = 16;
        layout.stepFunction = MTLVertexStepFunctionConstant;
        layout.stepRate = 0;
    }

    std::shared_ptr<MTLError> error;
    MTLRenderPipelineStateRef state = GetMetalContext().device->NewRenderPipelineState(descriptor, &error);
    if (state == nullptr)
        LogPipelineError(error);
    // A failure is kept too: it is not retried.
    m_Pipelines.emplace(bytes, state);
    // The last-key slot takes a null result as well, so repeated draws with a failing key return
    // quickly and DrawBuffers skips them.
    m_LastPipelineKey = bytes;
    m_LastPipelineState = state;
    m_HasLastPipelineKey = true;
    return state;
}

// Finds or builds the depth-stencil object for a key. As with pipelines, the key is matched byte
// for byte and must be zeroed first. The depth and stencil states are keyed by address, which
// works because equal descriptions are interned to one object. A null result from the device is
// cached too.
MTLDepthStencilStateRef GfxDeviceMetal::GetDepthStencilStateMTL(const DepthStencilKeyMetal& key)
{
    DepthStencilKeyBytesMetal bytes;
    std::memcpy(bytes.data(), &key, sizeof(key));
    const auto found = m_DepthStencilStates.find(bytes);
    if (found != m_DepthStencilStates.end())
        return found->second;

    // A descriptor left null means that face has no stencil test.
    std::shared_ptr<MTLStencilDescriptor> front, back;
    const DeviceStencilState* stencil = static_cast<const DeviceStencilState*>(key.stencil);
    // A stencil state has no effect unless the target also has a stencil buffer, so both are
    // required.
    if (stencil != nullptr && key.hasStencil)
    {
        const GfxStencilState& s = stencil->desc;
        // The parameters run compare, pass, fail, depth fail, which is not the order of the
        // assignments inside; all are plain ints, so a mix-up would compile. Both faces share one
        // pair of read and write masks.
        auto make = [&](int compare, int pass, int fail, int depthFail) {
            NoteDescriptorMade(MetalContext::kStencilDescriptor);
            auto d = std::make_shared<MTLStencilDescriptor>();
            d->stencilCompareFunction = CompareFunction(compare);
            d->stencilFailureOperation = StencilOperation(fail);
            d->depthFailureOperation = StencilOperation(depthFail);
            d->depthStencilPassOperation = StencilOperation(pass);
            d->readMask = s.readMask;
            d->writeMask = s.writeMask;
            return d;
        };
        // Function 0 switches the test off for this face alone; the back face is decided
        // separately.
        if (s.stencilFuncFront != 0)
            front = make(s.stencilFuncFront, s.stencilPassOpFront, s.stencilFailOpFront, s.stencilZFailOpFront);
        if (s.stencilFuncBack != 0)
            back = make(s.stencilFuncBack, s.stencilPassOpBack, s.stencilFailOpBack, s.stencilZFailOpBack);
    }
    MTLDepthStencilDescriptor descriptor;
    NoteDescriptorMade(MetalContext::kDepthStencilDescriptor);
    const DeviceDepthState* depth = static_cast<const DeviceDepthState*>(key.depth);
    // With no depth state, function 0 translates to Always and writes are off, so depth neither
    // rejects nor records anything.
    descriptor.depthCompareFunction = CompareFunction(depth != nullptr ? depth->desc.depthFunc : 0);
    descriptor.depthWriteEnabled = depth != nullptr && depth->desc.depthWrite != 0 && key.hasDepth;
    // Before system version 8.1 the faces of a flipped projection were swapped.
    const bool swap = key.flipped && !GetMetalHostServices().isSystemVersion81OrLater();
    // The flip is part of the key, so each orientation has its own cached object, even on systems
    // where the faces are not swapped and both come out alike.
    descriptor.frontFaceStencil = swap ? back : front;
    descriptor.backFaceStencil = swap ? front : back;
    // The number is the cache size before insertion, so the first state is labelled #0.
    descriptor.label = "DepthState_#" + std::to_string(m_DepthStencilStates.size());
    MTLDepthStencilStateRef state = GetMetalContext().device->NewDepthStencilState(descriptor);
    m_DepthStencilStates.emplace(bytes, state);
    return state;
}

// The settings are copied into a 32-bit integer that serves as the map key, so everything that
// tells two samplers apart has to fit in those four bytes. Textures with equal settings share one
// sampler object.
MTLSamplerStateRef GfxDeviceMetal::GetSamplerStateMTL(const SamplerSettingsMetal& settings)
{
    uint32_t key;
    std::memcpy(&key, &settings, sizeof(key));
    const auto found = m_Samplers.find(key);
    if (found != m_Samplers.end())
        return found->second;
    MTLSamplerDescriptor descriptor;
    NoteDescriptorMade(MetalContext::kSamplerDescriptor);
    // Filter 0 is nearest throughout, 1 is linear within a mip level but picks the nearest level,
    // and 2 is linear between levels as well.
    descriptor.minFilter = descriptor.magFilter =
        settings.filter == 0 ? MTLSamplerMinMagFilterNearest : MTLSamplerMinMagFilterLinear;
    descriptor.mipFilter = settings.filter == 2 ? MTLSamplerMipFilterLinear : MTLSamplerMipFilterNearest;
    // Zero keeps the descriptor's default. Metal accepts 1 to 16, so a setting of 32 is lowered to
    // 16.
    if (settings.anisotropy != 0)
        descriptor.maxAnisotropy = settings.anisotropy > 16 ? 16 : settings.anisotropy;
    // One wrap setting drives all three axes; any value other than 0 clamps to the edge.
    descriptor.sAddressMode = descriptor.tAddressMode = descriptor.rAddressMode =
        settings.wrap == 0 ? MTLSamplerAddressModeRepeat : MTLSamplerAddressModeClampToEdge;
    descriptor.label = "Sampler_flt" + std::to_string(settings.filter) + "_wrap" + std::to_string(settings.wrap);
    MTLSamplerStateRef state = GetMetalContext().device->NewSamplerState(descriptor);
    m_Samplers.emplace(key, state);
    return state;
}

// Returns false only when the texture id has no record. With no open encoder, or for a stage other
// than vertex and fragment, it returns true without binding anything, so true does not prove that
// a binding took place.
bool GfxDeviceMetal::BindTextureMTL(int stage, int unit, int samplerIndex, TextureID texture)
{
    TextureRecordMetal* record = GetTextureRecordMTL(texture);
    if (record == nullptr)
        return false;
    MTLRenderCommandEncoder* encoder = GetMetalContext().encoder.get();
    if (encoder == nullptr)
        return true;
    MTLSamplerStateRef sampler = GetSamplerStateMTL(record->sampler);
    MTLTextureRef shared = MTLShared(record->texture);
    if (stage == kShaderFragment)
    {
        encoder->SetFragmentTexture(shared, unit);
        encoder->SetFragmentSamplerState(sampler, samplerIndex);
    }
    else if (stage == kShaderVertex)
    {
        encoder->SetVertexTexture(shared, unit);
        encoder->SetVertexSamplerState(sampler, samplerIndex);
    }
    return true;
}

// Builds the pipeline key from the current targets and state, then sends the encoder only what
// changed: pipeline, depth-stencil, raster state, textures and vertex buffers, in that order.
// After that it issues one draw per range. The dirty flags come from the setters and
// InvalidateState. A draw given up early leaves them set, so the next one still sends the pending
// state.
void GfxDeviceMetal::DrawBuffers(IndexBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount,
                                 const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration,
                                 const ChannelAssigns& channels)
{
    if (declaration == nullptr)
        return;
    MetalContext& context = GetMetalContext();
    const RenderTargetSetup& setup = context.pass.setup;
    const RenderSurfaceMetal* depthSurface = static_cast<const RenderSurfaceMetal*>(setup.depth);
    const bool hasDepth = HasStorage(depthSurface) && PixelFormatOf(depthSurface->texture) != 0;
    // Stencil is the second texture of a depth surface. A surface marked as colour may have a
    // second texture too, but that one does not count as stencil.
    const bool hasStencil = HasStorage(depthSurface) && !depthSurface->colorSurface &&
                            PixelFormatOf(depthSurface->secondTexture) != 0;

    PipelineKeyMetal key;
    // Clears the padding as well as the fields. The key is compared as bytes, so leftover stack
    // contents would make equal keys differ and create the same pipeline again.
    std::memset(&key, 0, sizeof(key));
    key.vertexProgram = m_Programs[kShaderVertex];
    key.fragmentProgram = m_Programs[kShaderFragment];
    key.declaration = declaration;
    key.blend = m_Blend;
    key.inputSlotMask = channels.inputSlotMask;
    key.channelMask = channels.channelMask;
    std::memcpy(key.slotChannels, channels.slotChannels, sizeof(key.slotChannels));
    for (int s = 0; s < streamCount && s < 4; ++s)
        key.strides[s] = uint8_t(streams[s].stride & 0xFF);
    for (int i = 0; i < setup.colorCount && i < 8; ++i)
    {
        const RenderSurfaceMetal* color = static_cast<const RenderSurfaceMetal*>(setup.color[i]);
        key.colorFormats[i] = HasStorage(color) ? uint64_t(PixelFormatOf(color->texture)) : 0;
    }
    key.depthFormat = hasDepth ? uint64_t(PixelFormatOf(depthSurface->texture)) : 0;
    key.stencilFormat = hasStencil ? uint64_t(PixelFormatOf(depthSurface->secondTexture)) : 0;
    // The first colour target decides the sample count; without one it is 1.
    key.sampleCount = setup.color[0] != nullptr ? uint32_t(setup.color[0]->samples) : 1;
    key.depthWrite = hasDepth && m_Depth != nullptr ? m_Depth->desc.depthWrite : 0;
    key.hasStencil = hasStencil ? 1 : 0;
    const VertexDeclarationMetal* layout = static_cast<const VertexDeclarationMetal*>(declaration);
    // Notes whether any slot the program reads is missing from the mesh. The loop over ranges then
    // binds the default buffer that the pipeline will expect at index 5.
    for (int slot = 12; slot < ProgramVertexInputs::kInputSlotCount; ++slot)
    {
        if ((channels.inputSlotMask & (1u << slot)) == 0)
            continue;
        const uint8_t channel = channels.slotChannels[slot];
        if (channel >= kShaderChannelCount || layout->layout.channels[channel].dimension == 0)
            key.defaultAttributes = 1;
    }

    MTLRenderPipelineStateRef pipeline = GetPipelineStateMTL(key);
    BeforeDrawCall();
    // Read only after BeforeDrawCall, so that if that call changes the encoder, the commands below
    // go to the current one.
    MTLRenderCommandEncoder* encoder = context.encoder.get();
    // Without a pipeline the encoder would refuse the draw; it is skipped.
    if (pipeline == nullptr || encoder == nullptr)
        return;
    // InvalidateState nulls m_Pipeline, which forces the pipeline to be set again on the next draw
    // even if it is the same object.
    if (pipeline != m_Pipeline)
    {
        m_Pipeline = pipeline;
        encoder->SetRenderPipelineState(pipeline);
    }
    if (m_DepthStencilDirty)
    {
        m_DepthStencilDirty = false;
        DepthStencilKeyMetal dsKey;
        std::memset(&dsKey, 0, sizeof(dsKey));
        dsKey.depth = m_Depth;
        dsKey.stencil = m_Stencil;
        dsKey.flipped = m_ProjectionFlipped ? 1 : 0;
        dsKey.hasDepth = hasDepth ? 1 : 0;
        dsKey.hasStencil = hasStencil ? 1 : 0;
        MTLDepthStencilStateRef state = GetDepthStencilStateMTL(dsKey);
        if (hasDepth)
            encoder->SetDepthStencilState(state);
        encoder->SetStencilReferenceValue(uint32_t(m_StencilRef));
    }
    // With no raster state bound the flag stays set, and the work is done on the first draw that
    // has one.
    if (m_RasterDirty && m_Raster != nullptr)
    {
        m_RasterDirty = false;
        // A forced cull mode of -1 means no override, so the raster state's own mode applies.
        const int cull = m_ForcedCullMode != -1 ? m_ForcedCullMode : m_Raster->desc.cullMode;
        int winding = MTLWindingClockwise;
        // Negative scale, user backface and projection flip each reverse the winding, and two
        // reversals cancel. If just the projection is flipped, (false == false) == true holds and
        // the winding is counterclockwise; adding a negative scale makes it (true == false) ==
        // true, which fails, so it is clockwise again. Without culling it stays clockwise.
        if (cull != 0 && ((m_OddNegativeScale == m_UserBackface) == m_ProjectionFlipped))
            winding = MTLWindingCounterClockwise;
        encoder->SetCullMode(CullMode(cull));
        encoder->SetFrontFacingWinding(winding);
        // The global bias adds to the state's own bias. The final 0 is the clamp, which Metal
        // takes as no clamping.
        encoder->SetDepthBias(float(m_Raster->desc.depthBias) + m_GlobalDepthBias,
                              m_Raster->desc.slopeScaledDepthBias + m_GlobalSlopeDepthBias, 0.0f);
        encoder->SetTriangleFillMode(m_Wireframe ? MTLTriangleFillModeLines : MTLTriangleFillModeFill);
    }
    if (m_TexturesDirty)
    {
        // Ids 0 and -1 both mark an empty unit and are skipped. The unit number doubles as the
        // sampler index, so each texture's sampler sits in the slot of the same number.
        for (int stage = 0; stage < kMetalTextureStages; ++stage)
            for (int unit = 0; unit < kMetalTextureUnits; ++unit)
                if (m_Textures[stage][unit] != TextureID(-1) && m_Textures[stage][unit] != 0)
                    BindTextureMTL(stage, unit, unit, m_Textures[stage][unit]);
        m_TexturesDirty = false;
    }

    const MTLBufferRef* indices = indexBuffer != nullptr ? &StorageOf(indexBuffer).Current() : nullptr;
    for (int r = 0; r < rangeCount; ++r)
    {
        const DrawBuffersRange& range = ranges[r];
        // Base vertices are realised as buffer offsets.
        if ((r == 0 || range.baseVertex != ranges[r - 1].baseVertex) && streamCount > 0)
            for (int s = 0; s < streamCount && s < 4; ++s)
            {
                const MTLBufferRef* buffer = streams[s].buffer != nullptr ? &StorageOf(streams[s].buffer).Current() : nullptr;
                // A stride of 32 with base vertex 100 gives byte offset 3200. Widening the stride
                // first makes the multiplication run in 64 bits.
                const int64_t offset = int64_t(streams[s].stride) * range.baseVertex;
                const MTLBufferRef& bound = buffer != nullptr ? *buffer : m_BoundBuffers[s];
                // Rebinds only if the buffer or its offset changed. After InvalidateState the
                // remembered offset is -1, which differs from any offset of 0 or more, so a stream
                // without a buffer is sent to the encoder as well.
                if ((buffer == nullptr ? nullptr : bound.get()) != m_BoundBuffers[s].get() || offset != m_BoundOffsets[s])
                {
                    m_BoundBuffers[s] = buffer != nullptr ? *buffer : nullptr;
                    m_BoundOffsets[s] = offset;
                    encoder->SetVertexBuffer(m_BoundBuffers[s], size_t(offset), s + 1);
                }
            }
        if (key.defaultAttributes)
            encoder->SetVertexBuffer(m_DefaultAttributes, 0, 5);
        int count;
        if (indices != nullptr)
        {
            count = range.indexCount;
            // The start of the range is already a byte offset; with 16-bit indices, index 300
            // begins at byte 600.
            encoder->DrawIndexedPrimitives(Primitive(range.topology), count, MTLIndexTypeUInt16, *indices,
                                           size_t(range.firstIndexByte));
        }
        else
        {
            count = range.vertexCount;
            // The first vertex is counted from the base vertex already applied through the buffer
            // offsets, so the two add up.
            encoder->DrawPrimitives(Primitive(range.topology), range.firstVertex, count);
        }
        // Each range counts as a draw call, while the batch is counted on the first range only, so
        // a call with several ranges is one batch.
        const int primitives = PrimitiveCountOfTopology(range.topology, count);
        m_Stats.AddDrawCall(primitives, range.vertexCount, primitives);
        if (r == 0)
            m_Stats.AddBatch(0, 0, 0);
    }
}
