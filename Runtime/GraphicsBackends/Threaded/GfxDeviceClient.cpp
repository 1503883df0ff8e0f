#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClient.h"

#include <cstring>

#include "Runtime/GfxDevice/DynamicBatching.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/Threaded/GfxCommands.h"
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceWorker.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedDynamicVBO.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedPayloads.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedStreamIO.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Threads/CommandStreamBuffer.h"
#include "Runtime/Threads/MemoryBarrier.h"

using namespace ThreadedStream;
namespace P = ThreadedPayload;

namespace
{
template<class T>
std::array<uint8_t, sizeof(T)> KeyOf(const T& value)
{
    std::array<uint8_t, sizeof(T)> key;
    std::memcpy(key.data(), &value, sizeof(T));
    return key;
}

GfxBlendState DefaultBlend(int writeMask)
{
    GfxBlendState state;
    state.targets[0].writeMask = uint8_t(writeMask);
    return state;
}

const ClientBlendState* BlendRecord(const DeviceBlendState* state)
{
    return reinterpret_cast<const ClientBlendState*>(state);
}
const ClientDepthState* DepthRecord(const DeviceDepthState* state)
{
    return reinterpret_cast<const ClientDepthState*>(state);
}
const ClientStencilState* StencilRecord(const DeviceStencilState* state)
{
    return reinterpret_cast<const ClientStencilState*>(state);
}
const ClientRasterState* RasterRecord(const DeviceRasterState* state)
{
    return reinterpret_cast<const ClientRasterState*>(state);
}

ClientRenderSurface* Surface(RenderSurface* surface)
{
    return static_cast<ClientRenderSurface*>(surface);
}

// What the base description of a surface record holds (no real record).
void CopyDescription(RenderSurface* destination, const RenderSurface* source)
{
    std::memcpy(static_cast<RenderSurfaceBase*>(destination), static_cast<const RenderSurfaceBase*>(source),
                sizeof(RenderSurfaceBase));
}
}

// --- Construction and teardown.

GfxDeviceClient::GfxDeviceClient(bool threaded, uint32_t flags, uint32_t ringSize)
    : m_Threaded(threaded)
    , m_Recording(threaded)
    , m_Flags(flags)
    , m_CurrentSlot(&m_Slots[0])
    , m_CurrentStream(m_Slots[0].stream)
{
    m_IsThreadable = true;
    for (int mask = 0; mask < 16; ++mask)
        m_PredefinedBlend[mask].desc = DefaultBlend(mask);
    for (int write = 0; write < 2; ++write)
        for (int func = 0; func < 9; ++func)
            m_PredefinedDepth[write * 9 + func].desc = GfxDepthState{uint8_t(write), uint8_t(func)};
    for (int cull = 0; cull < 3; ++cull)
        m_PredefinedRaster[cull].desc.cullMode = cull;
    if (threaded)
        m_Slots[0].stream->Create(CommandStreamBuffer::kModeThreaded, ringSize != 0 ? ringSize : uint32_t(kRingSize));
    else
        m_Slots[0].stream->Create(CommandStreamBuffer::kModeGrowable, 0);
    m_Slots[1].stream->Create(CommandStreamBuffer::kModeGrowable, 0);
    ResetMatrices();
    if ((flags & (kGfxCreateClientOnly | kGfxCreateNoWait)) == 0)
        m_Worker = VELMO_NEW(GfxDeviceWorker, kMemGfxThread)(kMaxDisplayListDepth, m_Slots[0].stream);
    m_BackBufferColor = AllocRenderSurface(true);
    m_BackBufferColor->backBuffer = true;
    m_BackBufferDepth = AllocRenderSurface(false);
    m_BackBufferDepth->backBuffer = true;
    Surface(m_BackBufferColor)->real = nullptr;
    Surface(m_BackBufferDepth)->real = nullptr;
}

GfxDeviceClient::~GfxDeviceClient()
{
    if (m_Real != nullptr)
    {
        // The base's buffers go through our own DeleteBuffer while the worker still runs.
        DestroyImmediateModeAndDefaultStreams();
        ReleaseDynamicVBO();
    }
    if (m_Threaded && m_Real != nullptr && m_Worker != nullptr && !m_Worker->HasQuit())
    {
        CommandStreamBuffer& main = *m_Slots[0].stream;
        Put<uint32_t>(main, kGfxCmd_Quit);
        main.SubmitWrite();
        if ((m_Flags & kGfxCreateNoWait) == 0)
            WaitForWorker();
    }
    m_DeclarationCache.Clear();
    for (ThreadedDisplayList* list : m_HeldLists)
        ThreadSharedObject::Release(list, kMemGfxDevice);
    m_HeldLists.clear();
    for (auto& entry : m_BlendStates)
        VELMO_DELETE(entry.second, kMemGfxDevice);
    for (auto& entry : m_StencilStates)
        VELMO_DELETE(entry.second, kMemGfxDevice);
    for (auto& entry : m_RasterStates)
        VELMO_DELETE(entry.second, kMemGfxDevice);
    // The worker destroys the real device (and ends its thread).
    if (m_Worker != nullptr)
        VELMO_DELETE(m_Worker, kMemGfxThread);
    m_Worker = nullptr;
    m_Real = nullptr;
    VELMO_FREE(kMemGfxDevice, m_BackBufferColor);
    VELMO_FREE(kMemGfxDevice, m_BackBufferDepth);
    m_BackBufferColor = m_BackBufferDepth = nullptr;
}

void GfxDeviceClient::SetClientOnlyIdentity()
{
    m_Renderer = 0;
    m_DeviceParameter = 1;
    m_FrameValue = 0;
}

void GfxDeviceClient::AttachRealDevice(GfxDevice* real)
{
    m_Real = real;
    m_Renderer = real->GetRenderer();
    m_DeviceParameter = real->GetDeviceParameter();
    m_FrameValue = real->GetDeviceIdentityKey();
    Surface(m_BackBufferColor)->real = real->GetBackBufferColorSurface();
    Surface(m_BackBufferDepth)->real = real->GetBackBufferDepthSurface();
    if (RenderSurface* color = real->GetBackBufferColorSurface())
        CopyDescription(m_BackBufferColor, color);
    if (RenderSurface* depth = real->GetBackBufferDepthSurface())
        CopyDescription(m_BackBufferDepth, depth);
    m_BackBufferColor->backBuffer = m_BackBufferDepth->backBuffer = true;
    AcquireThreadOwnership();
    SetPredefinedStates();
    ReleaseThreadOwnership();
}

void GfxDeviceClient::SetPredefinedStates()
{
    for (ClientRasterState& record : m_PredefinedRaster)
        record.real = Real().CreateRasterState(record.desc);
    for (ClientDepthState& record : m_PredefinedDepth)
        record.real = Real().CreateDepthState(record.desc);
    for (ClientBlendState& record : m_PredefinedBlend)
        record.real = Real().CreateBlendState(record.desc);
}

void GfxDeviceClient::ResetMatrices()
{
    m_World = m_View = m_Projection = m_DeviceProjection = m_WorldView = Matrix4x4f::identity;
    m_MatrixDirty = 7;
}

// --- Writing.

void GfxDeviceClient::WriteCommand(uint32_t id)
{
    Put<uint32_t>(S(), id);
}

void GfxDeviceClient::Submit()
{
    S().SubmitWrite();
}

void GfxDeviceClient::SubmitAndWait()
{
    S().SubmitWrite();
    WaitForWorker();
}

void GfxDeviceClient::RunQueuedCommands()
{
    if (m_Worker == nullptr || m_Worker->GetThread() != nullptr)
        return;
    // A worker without thread: what was written runs here.
    CommandStreamBuffer& main = *m_Slots[0].stream;
    main.SubmitWrite();
    while ((main.GetReadPosition() != main.GetWritePosition() || m_Worker->GetDepth() > 0) && !m_Worker->HasQuit())
        m_Worker->RunCommand(*m_Worker->GetCurrentStream());
}

void GfxDeviceClient::WaitForWorker()
{
    if (m_Worker == nullptr)
        return;
    RunQueuedCommands();
    m_Worker->WaitForSignal();
}

void GfxDeviceClient::WriteBufferData(const void* data, uint32_t size, bool byPointer)
{
    WriteDataBlock(S(), data, size, byPointer, m_ListDepth > 0);
}

// --- State and flags.

void GfxDeviceClient::InvalidateState()
{
    GfxDevice::InvalidateState();
    ResetMatrices();
    if (Records())
        WriteCommand(kGfxCmd_InvalidateState);
    else
        Real().InvalidateState();
}

int GfxDeviceClient::GetDeviceLevel() const { return m_Real != nullptr ? m_Real->GetDeviceLevel() : 0; }

void GfxDeviceClient::SetDeviceParameter(int value)
{
    m_DeviceParameter = value;
    if (Records())
    {
        WriteCommand(kGfxCmd_SetDeviceParameter);
        Put<int32_t>(S(), value);
    }
    else
        Real().SetDeviceParameter(value);
}

void GfxDeviceClient::Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil)
{
    if (m_SurfaceTracking)
    {
        if (clearFlags & kGfxClearColor)
            for (int i = 0; i < m_ActiveColorCount; ++i)
                if (m_ActiveColor[i] != nullptr)
                    Surface(m_ActiveColor[i])->tracking = 1;
        if ((clearFlags & (kGfxClearDepth | kGfxClearStencil)) && m_ActiveDepth != nullptr)
            Surface(m_ActiveDepth)->tracking = 1;
    }
    if (!Records())
    {
        Real().Clear(clearFlags, color, depth, stencil);
        return;
    }
    WriteCommand(kGfxCmd_Clear);
    const P::Clear payload = {clearFlags, {color.r, color.g, color.b, color.a}, depth, stencil};
    Put(S(), payload);
    Submit();
}

void GfxDeviceClient::SetProjectionFlipY(bool flip)
{
    if (flip == GetProjectionFlipY())
        return;
    GfxDevice::SetProjectionFlipY(flip);
    if (Records())
    {
        WriteCommand(kGfxCmd_SetProjectionFlipY);
        Put<int32_t>(S(), flip ? 1 : 0);
    }
    else
        Real().SetProjectionFlipY(flip);
}

void GfxDeviceClient::BlendBarrier()
{
    if (Records())
        WriteCommand(kGfxCmd_BlendBarrier);
    else
        Real().BlendBarrier();
}

// A state record per distinct description; a new one is filled by the
// worker (or at once without recording).
template<class Record, class Map, class Desc, class Create>
Record* GfxDeviceClient::FindOrCreateState(Map& map, const Desc& desc, uint32_t command, Create create)
{
    Record*& record = map[KeyOf(desc)];
    if (record != nullptr)
        return record;
    record = VELMO_NEW(Record, kMemGfxDevice)();
    record->desc = desc;
    if (Records())
    {
        WriteCommand(command);
        PutA8<void*>(S(), record);
        Submit();
    }
    else
        record->real = create(Real(), desc);
    return record;
}

const DeviceBlendState* GfxDeviceClient::CreateBlendState(const GfxBlendState& state)
{
    const int mask = state.targets[0].writeMask & 15;
    if (std::memcmp(&state, &m_PredefinedBlend[mask].desc, sizeof(state)) == 0)
        return reinterpret_cast<const DeviceBlendState*>(&m_PredefinedBlend[mask]);
    return reinterpret_cast<const DeviceBlendState*>(FindOrCreateState<ClientBlendState>(
        m_BlendStates, state, kGfxCmd_CreateBlendState,
        [](GfxDevice& real, const GfxBlendState& desc) { return real.CreateBlendState(desc); }));
}

const DeviceDepthState* GfxDeviceClient::CreateDepthState(const GfxDepthState& state)
{
    // Every depth description is one of the 18 predefined ones.
    const int index = (state.depthWrite != 0 ? 9 : 0) + (state.depthFunc < 9 ? state.depthFunc : 8);
    return reinterpret_cast<const DeviceDepthState*>(&m_PredefinedDepth[index]);
}

const DeviceStencilState* GfxDeviceClient::CreateStencilState(const GfxStencilState& state)
{
    return reinterpret_cast<const DeviceStencilState*>(FindOrCreateState<ClientStencilState>(
        m_StencilStates, state, kGfxCmd_CreateStencilState,
        [](GfxDevice& real, const GfxStencilState& desc) { return real.CreateStencilState(desc); }));
}

const DeviceRasterState* GfxDeviceClient::CreateRasterState(const GfxRasterState& state)
{
    if (state.depthBias == 0 && state.slopeScaledDepthBias == 0.0f && state.cullMode >= 0 && state.cullMode <= 2)
        return reinterpret_cast<const DeviceRasterState*>(&m_PredefinedRaster[state.cullMode]);
    return reinterpret_cast<const DeviceRasterState*>(FindOrCreateState<ClientRasterState>(
        m_RasterStates, state, kGfxCmd_CreateRasterState,
        [](GfxDevice& real, const GfxRasterState& desc) { return real.CreateRasterState(desc); }));
}

void GfxDeviceClient::SetBlendState(const DeviceBlendState* state)
{
    if (Records())
    {
        WriteCommand(kGfxCmd_SetBlendState);
        PutA8<const void*>(S(), state);
    }
    else
        Real().SetBlendState(state != nullptr ? BlendRecord(state)->real : nullptr);
}

void GfxDeviceClient::SetRasterState(const DeviceRasterState* state)
{
    if (Records())
    {
        WriteCommand(kGfxCmd_SetRasterState);
        PutA8<const void*>(S(), state);
    }
    else
        Real().SetRasterState(state != nullptr ? RasterRecord(state)->real : nullptr);
}

void GfxDeviceClient::SetDepthState(const DeviceDepthState* state)
{
    if (Records())
    {
        WriteCommand(kGfxCmd_SetDepthState);
        PutA8<const void*>(S(), state);
    }
    else
        Real().SetDepthState(state != nullptr ? DepthRecord(state)->real : nullptr);
}

void GfxDeviceClient::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    if (Records())
    {
        WriteCommand(kGfxCmd_SetStencilState);
        PutA8<const void*>(S(), state);
        Put<uint32_t>(S(), uint32_t(stencilRef));
    }
    else
        Real().SetStencilState(state != nullptr ? StencilRecord(state)->real : nullptr, stencilRef);
}

void GfxDeviceClient::SetStencilRefExtraBits(int bits)
{
    m_StencilRefExtraBits = bits;
    m_CurrentSlot->stateTag = bits;
}

void GfxDeviceClient::SetSRGBWrite(bool enable)
{
    m_SRGBWrite = enable;
    if (Records())
    {
        WriteCommand(kGfxCmd_SetSRGBWrite);
        Put<int32_t>(S(), enable ? 1 : 0);
    }
    else
        Real().SetSRGBWrite(enable);
}

void GfxDeviceClient::SetUserBackfaceMode(bool invert)
{
    m_UserBackface = invert;
    if (Records())
    {
        WriteCommand(kGfxCmd_SetUserBackfaceMode);
        Put<int32_t>(S(), invert ? 1 : 0);
    }
    else
        Real().SetUserBackfaceMode(invert);
}

void GfxDeviceClient::SetForceCullMode(int cullMode)
{
    m_ForcedCullMode = cullMode;
    if (Records())
    {
        WriteCommand(kGfxCmd_SetForceCullMode);
        Put<int32_t>(S(), cullMode);
    }
    else
        Real().SetForceCullMode(cullMode);
}

void GfxDeviceClient::SetWireframe(bool wire)
{
    m_Wireframe = wire;
    if (Records())
    {
        WriteCommand(kGfxCmd_SetWireframe);
        Put<int32_t>(S(), wire ? 1 : 0);
    }
    else
        Real().SetWireframe(wire);
}

// --- Transforms.

void GfxDeviceClient::SetWorldMatrix(const Matrix4x4f& matrix)
{
    m_World = matrix;
    m_MatrixDirty |= 1;
    if (Records())
    {
        WriteCommand(kGfxCmd_SetWorldMatrix);
        Put(S(), matrix);
    }
    else
        Real().SetWorldMatrix(matrix);
}

void GfxDeviceClient::SetViewMatrix(const Matrix4x4f& matrix)
{
    m_View = matrix;
    m_World = Matrix4x4f::identity;
    // The built-in view values, as the device keeps them.
    BuiltinShaderParamValues& builtins = GetBuiltinParamValues();
    builtins.matrices[kBuiltinMatrixView] = matrix;
    builtins.matrices[kBuiltinMatrixViewProjection] = m_Projection * matrix;
    m_MatrixDirty |= 3;
    if (Records())
    {
        WriteCommand(kGfxCmd_SetViewMatrix);
        Put(S(), matrix);
    }
    else
        Real().SetViewMatrix(matrix);
}

void GfxDeviceClient::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_Projection = matrix;
    m_DeviceProjection = matrix;
    CalculateDeviceProjectionMatrix(m_DeviceProjection, m_Renderer != kGfxRendererMetal, GetProjectionFlipY());
    m_MatrixDirty |= 4;
    if (Records())
    {
        WriteCommand(kGfxCmd_SetProjectionMatrix);
        Put(S(), matrix);
    }
    else
        Real().SetProjectionMatrix(matrix);
}

const Matrix4x4f& GfxDeviceClient::GetWorldViewMatrix() const
{
    if (m_MatrixDirty & 3)
    {
        m_WorldView = m_View * m_World;
        m_MatrixDirty &= ~3u;
    }
    return m_WorldView;
}

void GfxDeviceClient::SetLODFade(float value)
{
    GfxDevice::SetLODFade(value);
    if (Records())
    {
        WriteCommand(kGfxCmd_SetLODFade);
        Put<float>(S(), value);
    }
    else
        Real().SetLODFade(value);
}

void GfxDeviceClient::SetFlippedWinding(bool flipped)
{
    if (Records())
    {
        WriteCommand(kGfxCmd_SetFlippedWinding);
        PutFlag(S(), flipped);
    }
    else
        Real().SetFlippedWinding(flipped);
}

void GfxDeviceClient::SetViewport(const RectInt& rect)
{
    m_Viewport = rect;
    if (Records())
    {
        WriteCommand(kGfxCmd_SetViewport);
        Put(S(), rect);
    }
    else
        Real().SetViewport(rect);
}

void GfxDeviceClient::SetScissorRect(const RectInt& rect)
{
    m_Scissor = rect;
    m_ScissorState = 1;
    if (Records())
    {
        WriteCommand(kGfxCmd_SetScissorRect);
        Put(S(), rect);
    }
    else
        Real().SetScissorRect(rect);
}

void GfxDeviceClient::DisableScissor()
{
    m_ScissorState = 0;
    if (Records())
        WriteCommand(kGfxCmd_DisableScissor);
    else
        Real().DisableScissor();
}

// --- Textures and shaders.

void GfxDeviceClient::SetTextures(ShaderType stage, int count, const GfxTextureBinding* bindings)
{
    if (!Records())
    {
        Real().SetTextures(stage, count, bindings);
        return;
    }
    if (count < 0)
        count = 0;
    WriteCommand(kGfxCmd_SetTextures);
    const uint32_t header[2] = {uint32_t(stage), uint32_t(count)};
    Put(S(), header);
    PutBytes(S(), bindings, uint32_t(count) * sizeof(GfxTextureBinding));
}

void GfxDeviceClient::SetTextureParams(TextureID texture, TextureDimension dim, int filterMode, int wrapMode,
                                       int anisoLevel, bool hasMipMap, TextureColorSpace colorSpace, float mipBias)
{
    if (!m_Threaded && !Records())
    {
        Real().SetTextureParams(texture, dim, filterMode, wrapMode, anisoLevel, hasMipMap, colorSpace, mipBias);
        return;
    }
    WriteCommand(kGfxCmd_SetTextureParams);
    const P::TextureParams payload = {texture, dim, filterMode, wrapMode, anisoLevel, mipBias,
                                      hasMipMap ? 1u : 0u, uint32_t(colorSpace), 0};
    Put(S(), payload);
    Submit();
}

void GfxDeviceClient::SetShaderPropertiesCopied(const ShaderPropertySheet& properties)
{
    if (!Records())
    {
        Real().SetShaderPropertiesCopied(properties);
        return;
    }
    WriteCommand(kGfxCmd_SetShaderPropertiesCopied);
    const uint64_t size = properties.GetFlatSize();
    PutA8<uint64_t>(S(), size);
    void* destination = size != 0 ? S().GetWriteDataPointer(uint32_t(size), 4) : nullptr;
    if (destination != nullptr)
        properties.WriteFlat(destination);
}

void GfxDeviceClient::SetShaderPropertiesShared(const ShaderPropertySheet& properties)
{
    if (!Records())
    {
        Real().SetShaderPropertiesShared(properties);
        return;
    }
    // The worker drops this reference once it has used the sheet.
    const_cast<ShaderPropertySheet&>(properties).Retain();
    WriteCommand(kGfxCmd_SetShaderPropertiesShared);
    PutA8<const void*>(S(), &properties);
}

GpuProgram* GfxDeviceClient::CreateGpuProgram(int programType, const char* source, size_t sourceLength,
                                              CreateGpuProgramOutput& output)
{
    if (!m_Threaded || m_Real == nullptr || m_Worker == nullptr)
        return m_Real != nullptr ? m_Real->CreateGpuProgram(programType, source, sourceLength, output) : nullptr;
    // Always on the main stream, never into a display list.
    CommandStreamBuffer& main = *m_Slots[0].stream;
    GpuProgram* result = nullptr;
    Put<uint32_t>(main, kGfxCmd_CreateGpuProgram);
    const P::CreateGpuProgram payload = {uint32_t(programType), 0, source, uint32_t(sourceLength), 0, &output, &result};
    PutA8(main, payload);
    main.SubmitWrite();
    WaitForWorker();
    return result;
}

void GfxDeviceClient::SetShadersMainThread(const GpuProgramsOfPass& programs)
{
    SetShadersThreadable(programs);
}

void GfxDeviceClient::SetShadersThreadable(const GpuProgramsOfPass& programs)
{
    RecordingSlot& slot = *m_CurrentSlot;
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
        slot.stageActive[stage] = false;
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
    {
        GpuProgram* program = programs.programs[stage];
        if (program == nullptr)
            continue;
        slot.stageActive[stage] = true;
        // A GLSL program holds the vertex and the fragment stage together.
        if (program->GetImplementationCode() == 6)
            slot.stageActive[kShaderVertex] = slot.stageActive[kShaderFragment] = true;
    }
    slot.hasShaderState = true;
    if (!Records())
    {
        if (GfxThreadableDevice* threadable = dynamic_cast<GfxThreadableDevice*>(m_Real))
            threadable->SetShadersThreadable(programs);
        else
            Real().SetShadersMainThread(programs);
        return;
    }
    WriteCommand(kGfxCmd_SetShaders);
    P::Shaders payload;
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
    {
        payload.programs[stage] = programs.programs[stage];
        payload.parameters[stage] = programs.programs[stage] != nullptr ? programs.parameters[stage] : nullptr;
    }
    PutA8(S(), payload);
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
    {
        if (programs.programs[stage] == nullptr)
            continue;
        const uint32_t length = programs.parameterBuffers[stage] != nullptr ? programs.parameterBufferSizes[stage] : 0;
        Put<uint32_t>(S(), length);
        PutBytes(S(), programs.parameterBuffers[stage], length);
    }
}

bool GfxDeviceClient::IsShaderActive(ShaderType stage) const
{
    return stage >= 0 && stage < kShaderTypeCount && m_CurrentSlot->stageActive[stage];
}

void GfxDeviceClient::RestoreShaderStageFlags(const bool* stageActive)
{
    std::memcpy(m_CurrentSlot->stageActive, stageActive, sizeof(m_CurrentSlot->stageActive));
}

void GfxDeviceClient::DestroySubProgram(SubProgram* subProgram)
{
    MarkUnrecordable();
    if (Records())
    {
        WriteCommand(kGfxCmd_DestroySubProgram);
        PutA8<void*>(S(), subProgram);
    }
    else
        Real().DestroySubProgram(subProgram);
}

void GfxDeviceClient::DestroyGpuProgram(GpuProgram* program)
{
    if (m_Threaded && m_Worker != nullptr && !IsExecutingGfxDeviceThread())
    {
        WriteCommand(kGfxCmd_DestroyGpuProgram);
        PutA8<void*>(S(), program);
    }
    else if (m_Real != nullptr)
        m_Real->DestroyGpuProgram(program);
}

void GfxDeviceClient::SetConstantBufferInfo(int id, int size)
{
    if (Records())
    {
        WriteCommand(kGfxCmd_SetConstantBufferInfo);
        Put<int32_t>(S(), id);
        Put<int32_t>(S(), size);
    }
    else
        Real().SetConstantBufferInfo(id, size);
}

// --- Buffers.

IndexBuffer* GfxDeviceClient::CreateIndexBuffer()
{
    GfxBuffer* proxy = NewThreadedBuffer(kGfxBufferIndex);
    LinkBuffer(proxy);
    if (Records())
    {
        WriteCommand(kGfxCmd_CreateIndexBuffer);
        PutA8<void*>(S(), proxy);
        Submit();
    }
    else if (m_Real != nullptr)
        GetThreadedBufferState(proxy)->real = m_Real->CreateIndexBuffer();
    return static_cast<IndexBuffer*>(proxy);
}

VertexBuffer* GfxDeviceClient::CreateVertexBuffer()
{
    GfxBuffer* proxy = NewThreadedBuffer(kGfxBufferVertex);
    LinkBuffer(proxy);
    if (Records())
    {
        WriteCommand(kGfxCmd_CreateVertexBuffer);
        PutA8<void*>(S(), proxy);
        Submit();
    }
    else if (m_Real != nullptr)
        GetThreadedBufferState(proxy)->real = m_Real->CreateVertexBuffer();
    return static_cast<VertexBuffer*>(proxy);
}

void GfxDeviceClient::UpdateBuffer(GfxBuffer* buffer, int usage, int mode, size_t size, const void* data,
                                   uint32_t flags)
{
    ThreadedBufferState* state = GetThreadedBufferState(buffer);
    if (state == nullptr)
        return;
    state->usage = usage;
    state->mode = mode;
    state->size = size;
    if (!Records())
    {
        state->realSize = size;
        Real().UpdateBuffer(state->real, usage, mode, size, data, flags);
        return;
    }
    WriteCommand(kGfxCmd_UpdateBuffer);
    const P::UpdateBuffer payload = {buffer, usage, mode, uint64_t(size), flags, data != nullptr ? 1u : 0u};
    PutA8(S(), payload);
    if (data != nullptr)
        WriteBufferData(data, uint32_t(size), (flags & 1u) != 0);
    Submit();
}

void* GfxDeviceClient::BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size)
{
    ThreadedBufferState* state = GetThreadedBufferState(buffer);
    if (state == nullptr)
        return nullptr;
    if (!Records())
        return Real().BeginBufferWrite(state->real, offset, size);
    const uint64_t bytes = offset == 0 && size == 0 ? state->size : size;
    if (state->staging != nullptr)
        VELMO_FREE(kMemGfxThread, state->staging);
    state->staging = bytes != 0 ? VELMO_MALLOC_ALIGNED(kMemGfxThread, bytes, 32) : nullptr;
    state->stagingOffset = offset;
    state->stagingSize = state->staging != nullptr ? bytes : 0;
    return state->staging;
}

void GfxDeviceClient::EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten)
{
    ThreadedBufferState* state = GetThreadedBufferState(buffer);
    if (state == nullptr)
        return;
    if (!Records())
    {
        Real().EndBufferWrite(state->real, bytesWritten);
        return;
    }
    if (bytesWritten > state->stagingSize)
    {
        // More than was staged would read past the staging memory.
        ErrorStringFormat("EndBufferWrite: %llu bytes written, but only %llu were staged",
                          (unsigned long long)bytesWritten, (unsigned long long)state->stagingSize);
    }
    else if (bytesWritten != 0)
    {
        WriteCommand(kGfxCmd_EndBufferWrite);
        const P::BufferWrite payload = {buffer, state->stagingOffset, uint64_t(bytesWritten)};
        PutA8(S(), payload);
        WriteBufferData(state->staging, uint32_t(bytesWritten), false);
        Submit();
    }
    if (state->staging != nullptr)
        VELMO_FREE(kMemGfxThread, state->staging);
    state->staging = nullptr;
    state->stagingOffset = state->stagingSize = 0;
}

void GfxDeviceClient::DeleteBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    UnlinkBuffer(buffer);
    ThreadedBufferState* state = GetThreadedBufferState(buffer);
    if (state->staging != nullptr)
    {
        VELMO_FREE(kMemGfxThread, state->staging);
        state->staging = nullptr;
    }
    if (Records())
    {
        WriteCommand(kGfxCmd_DeleteBuffer);
        PutA8<void*>(S(), buffer);
        Submit();
        return;
    }
    if (m_Real != nullptr && state->real != nullptr)
        m_Real->DeleteBuffer(state->real);
    DestroyThreadedBuffer(buffer);
}

VertexDeclaration* GfxDeviceClient::GetVertexDeclaration(const VertexChannelsLayout& layout)
{
    ThreadedVertexDeclaration* proxy =
        static_cast<ThreadedVertexDeclaration*>(m_DeclarationCache.GetVertexDeclaration(layout));
    if (proxy == nullptr || proxy->initialised)
        return proxy;
    if (m_Threaded)
    {
        WriteCommand(kGfxCmd_GetVertexDeclaration);
        PutA8<void*>(S(), proxy);
        Put(S(), layout);
        Submit();
    }
    else if (m_Real != nullptr)
        proxy->real = m_Real->GetVertexDeclaration(layout);
    proxy->initialised = true;
    return proxy;
}

void GfxDeviceClient::DrawBuffers(IndexBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount,
                                  const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration,
                                  const ChannelAssigns& channels)
{
    if (streamCount < 0)
        streamCount = 0;
    if (rangeCount < 0)
        rangeCount = 0;
    if (!m_Threaded)
    {
        VertexStreamSource real[kMaxVertexStreams];
        const int count = streamCount < kMaxVertexStreams ? streamCount : kMaxVertexStreams;
        for (int i = 0; i < count; ++i)
            real[i] = {RealVertexBuffer(streams[i].buffer), streams[i].stride};
        Real().DrawBuffers(RealIndexBuffer(indexBuffer), real, count, ranges, rangeCount,
                           RealVertexDeclaration(declaration), channels);
        return;
    }
    WriteCommand(kGfxCmd_DrawBuffers);
    P::DrawBuffers header = {};
    header.indexBuffer = indexBuffer;
    header.streamCount = uint32_t(streamCount);
    header.rangeCount = uint32_t(rangeCount);
    header.declaration = declaration;
    header.channels = channels;
    PutA8(S(), header);
    if (streamCount > 0)
    {
        void* destination = S().GetWriteDataPointer(uint32_t(streamCount) * sizeof(VertexStreamSource), 8);
        if (destination != nullptr)
            std::memcpy(destination, streams, size_t(streamCount) * sizeof(VertexStreamSource));
    }
    PutBytes(S(), ranges, uint32_t(rangeCount) * sizeof(DrawBuffersRange));
    Submit();
}

// --- Geometry jobs: the handle table stays on the client.

void GfxDeviceClient::ScheduleGeometryJobs(GeometryJobFunc function, GeometryJobData* jobs, int count)
{
    if (!m_Threaded)
    {
        // The direct road hands the real buffers to the jobs.
        for (int i = 0; i < count; ++i)
        {
            jobs[i].vertexBuffer = RealBuffer(jobs[i].vertexBuffer);
            jobs[i].indexBuffer = RealBuffer(jobs[i].indexBuffer);
        }
        Real().ScheduleGeometryJobs(function, jobs, count);
        return;
    }
    if (count <= 0)
        return;
    WriteCommand(kGfxCmd_ScheduleGeometryJobs);
    PutA8<void*>(S(), reinterpret_cast<void*>(function));
    Put<uint32_t>(S(), uint32_t(count));
    void* destination = S().GetWriteDataPointer(uint32_t(count) * sizeof(GeometryJobData), 8);
    if (destination != nullptr)
        std::memcpy(destination, jobs, size_t(count) * sizeof(GeometryJobData));
    Submit();
}

void GfxDeviceClient::ScheduleDynamicVBOGeometryJobs(GeometryJobFunc function, GeometryJobData* jobs, int count,
                                                     int primitiveType, DynamicVBOChunkHandle* chunk)
{
    if (!m_Threaded)
    {
        Real().ScheduleDynamicVBOGeometryJobs(function, jobs, count, primitiveType, chunk);
        return;
    }
    if (count <= 0)
        return;
    DynamicVBOChunkHandle scratch;
    DynamicVBOChunkHandle& handle = chunk != nullptr ? *chunk : scratch;
    // The handle is made here so a later draw of the chunk names it.
    if (!IsDynamicVBOChunkHandleValid(GetDynamicVBO(), handle))
        handle = DynamicVBO::NewChunkHandle(GetDynamicVBO());
    handle.vbPtr = handle.ibPtr = nullptr;
    WriteCommand(kGfxCmd_ScheduleDynamicVBOGeometryJobs);
    PutA8<void*>(S(), reinterpret_cast<void*>(function));
    Put<uint32_t>(S(), uint32_t(count));
    void* destination = S().GetWriteDataPointer(uint32_t(count) * sizeof(GeometryJobData), 8);
    if (destination != nullptr)
        std::memcpy(destination, jobs, size_t(count) * sizeof(GeometryJobData));
    Put<int32_t>(S(), primitiveType);
    PutA8(S(), handle);
    Submit();
}

void GfxDeviceClient::EndGeometryJob(GeometryJobHandle handle)
{
    const bool live = IsGeometryJobHandleLive(handle);
    GfxDevice::EndGeometryJob(handle); // frees the handle in the client's table
    if (!m_Threaded)
    {
        Real().EndGeometryJob(handle);
        return;
    }
    if (!live)
        return;
    WriteCommand(kGfxCmd_EndGeometryJob);
    Put<uint32_t>(S(), handle & 0x00FFFFFFu);
}

void GfxDeviceClient::EndGeometryJobFrame()
{
    GfxDevice::EndGeometryJobFrame();
    if (!m_Threaded)
    {
        Real().EndGeometryJobFrame();
        return;
    }
    WriteCommand(kGfxCmd_EndGeometryJobFrame);
    Submit();
}

void GfxDeviceClient::AddBatchStats(int primitives, int vertices, int extra)
{
    if (!m_Threaded)
    {
        Real().AddBatchStats(primitives, vertices, extra);
        return;
    }
    WriteCommand(kGfxCmd_AddBatchStats);
    const int32_t values[3] = {primitives, vertices, extra};
    Put(S(), values);
}

void GfxDeviceClient::BeginDynamicBatching(const ChannelAssigns& channels, uint32_t channelMask, uint32_t stride,
                                           VertexDeclaration* declaration, int maxVertices, int maxIndices,
                                           GfxPrimitiveType topology)
{
    if (!m_Threaded)
    {
        Real().BeginDynamicBatching(channels, channelMask, stride, RealVertexDeclaration(declaration), maxVertices,
                                    maxIndices, topology);
        return;
    }
    m_BatchChannelMask = channelMask;
    m_BatchStride = stride;
    WriteCommand(kGfxCmd_BeginDynamicBatching);
    P::BeginDynamicBatching payload = {};
    payload.channels = channels;
    payload.channelMask = channelMask;
    payload.stride = stride;
    payload.declaration = declaration;
    payload.maxVertices = uint64_t(maxVertices);
    payload.maxIndices = uint64_t(maxIndices);
    payload.topology = uint32_t(topology);
    PutA8(S(), payload);
}

void GfxDeviceClient::DynamicBatchMesh(const Matrix4x4f& world, const DynamicBatchVertexSource& vertices,
                                       uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices,
                                       uint32_t indexCount, uint32_t transformFlags)
{
    if (!m_Threaded)
    {
        Real().DynamicBatchMesh(world, vertices, firstVertex, vertexCount, indices, indexCount, transformFlags);
        return;
    }
    // The caller's vertex source and indices may be gone when the worker
    // runs: the vertices travel transformed, as the batch lays them out, and
    // the indices copied.
    const uint32_t vertexBytes = vertexCount * m_BatchStride;
    m_BatchVertices.resize(vertexBytes);
    if (vertexBytes != 0)
        vertices.TransformVertices(world, firstVertex, vertexCount, m_BatchChannelMask, transformFlags,
                                   m_BatchVertices.data(), m_BatchStride);
    WriteCommand(kGfxCmd_DynamicBatchMesh);
    const P::DynamicBatchMesh payload = {world, nullptr, firstVertex, vertexCount, indexCount, transformFlags};
    PutA8(S(), payload);
    Put<uint32_t>(S(), vertexBytes);
    WriteBufferData(m_BatchVertices.data(), vertexBytes, false);
    WriteBufferData(indices, indexCount * 2u, false);
    Submit();
}

void GfxDeviceClient::EndDynamicBatching(uint32_t transformType)
{
    if (!m_Threaded)
    {
        Real().EndDynamicBatching(transformType);
        return;
    }
    WriteCommand(kGfxCmd_EndDynamicBatching);
    Put<uint32_t>(S(), transformType);
    Submit();
}

void GfxDeviceClient::AddDrawCallStats(int primitives, int vertices, int extra)
{
    if (!m_Threaded)
    {
        Real().AddDrawCallStats(primitives, vertices, extra);
        return;
    }
    WriteCommand(kGfxCmd_AddDrawCallStats);
    const int32_t values[3] = {primitives, vertices, extra};
    Put(S(), values);
}

void GfxDeviceClient::AddSetPassStats()
{
    if (!m_Threaded)
        Real().AddSetPassStats();
    else
        WriteCommand(kGfxCmd_AddSetPassStats);
}

void GfxDeviceClient::ReleaseVertexData(ThreadSharedObject* data)
{
    if (!m_Threaded)
    {
        Real().ReleaseVertexData(data);
        return;
    }
    WriteCommand(kGfxCmd_ReleaseVertexData);
    PutA8<void*>(S(), data);
}

void GfxDeviceClient::ReleaseSharedTextureData(ThreadSharedObject* data)
{
    if (!m_Threaded)
    {
        Real().ReleaseSharedTextureData(data);
        return;
    }
    WriteCommand(kGfxCmd_ReleaseSharedTextureData);
    PutA8<void*>(S(), data);
}

void GfxDeviceClient::ReleaseAsyncCommandArg(ThreadSharedObject* arg)
{
    if (!m_Threaded)
    {
        Real().ReleaseAsyncCommandArg(arg);
        return;
    }
    WriteCommand(kGfxCmd_ReleaseAsyncCommandArg);
    PutA8<void*>(S(), arg);
}

// --- GPU skinning.

GPUSkinPoseBuffer GfxDeviceClient::CreateGPUSkinningPoseBuffer()
{
    ThreadedGPUSkinPoseBuffer* proxy = VELMO_NEW(ThreadedGPUSkinPoseBuffer, kMemGfxThread)();
    if (m_Threaded)
    {
        WriteCommand(kGfxCmd_CreateGPUSkinningPoseBuffer);
        PutA8<void*>(S(), proxy);
        Submit();
    }
    else if (m_Real != nullptr)
        proxy->real = m_Real->CreateGPUSkinningPoseBuffer();
    return proxy;
}

void GfxDeviceClient::DeleteGPUSkinningPoseBuffer(GPUSkinPoseBuffer poseBuffer)
{
    ThreadedGPUSkinPoseBuffer* proxy = static_cast<ThreadedGPUSkinPoseBuffer*>(poseBuffer);
    if (proxy == nullptr)
        return;
    if (m_Threaded)
    {
        WriteCommand(kGfxCmd_DeleteGPUSkinningPoseBuffer);
        PutA8<void*>(S(), proxy);
        Submit();
        return;
    }
    if (proxy->real != nullptr && m_Real != nullptr)
        m_Real->DeleteGPUSkinningPoseBuffer(proxy->real);
    VELMO_DELETE(proxy, kMemGfxThread);
}

void GfxDeviceClient::UpdateSkinPoseBuffer(GPUSkinPoseBuffer poseBuffer, const Matrix4x4f* poses, int boneCount)
{
    ThreadedGPUSkinPoseBuffer* proxy = static_cast<ThreadedGPUSkinPoseBuffer*>(poseBuffer);
    if (proxy == nullptr)
        return;
    if (boneCount < 0)
        boneCount = 0;
    proxy->boneCount = uint32_t(boneCount);
    if (!m_Threaded)
    {
        Real().UpdateSkinPoseBuffer(proxy->real, poses, boneCount);
        return;
    }
    WriteCommand(kGfxCmd_UpdateSkinPoseBuffer);
    PutA8<void*>(S(), proxy);
    Put<uint32_t>(S(), uint32_t(boneCount));
    WriteBufferData(poses, uint32_t(boneCount) * 64u, false);
    Submit();
}

void GfxDeviceClient::SkinOnGPU(const GpuSkinningInfo& info, GPUSkinPoseBuffer poseBuffer, VertexBuffer* destination)
{
    ThreadedGPUSkinPoseBuffer* proxy = static_cast<ThreadedGPUSkinPoseBuffer*>(poseBuffer);
    if (!m_Threaded)
    {
        GpuSkinningInfo real = info;
        real.sourceBuffer = RealVertexBuffer(info.sourceBuffer);
        real.boneInfluences = RealVertexBuffer(info.boneInfluences);
        Real().SkinOnGPU(real, proxy != nullptr ? proxy->real : nullptr, RealVertexBuffer(destination));
        return;
    }
    WriteCommand(kGfxCmd_SkinOnGPU);
    const P::SkinOnGPU payload = {info, proxy, destination};
    PutA8(S(), payload);
    Submit();
}

// --- Render targets and surfaces.

void GfxDeviceClient::TrackSurfaces(int state)
{
    if (!m_SurfaceTracking)
        return;
    for (int i = 0; i < m_ActiveColorCount; ++i)
        if (m_ActiveColor[i] != nullptr)
            Surface(m_ActiveColor[i])->tracking = state;
    if (m_ActiveDepth != nullptr)
        Surface(m_ActiveDepth)->tracking = state;
}

void GfxDeviceClient::SetRenderTargets(const RenderTargetSetup& setup)
{
    const int count = setup.colorCount < 0 ? 0 : setup.colorCount > kMaxColorTargets ? kMaxColorTargets : setup.colorCount;
    if (m_SurfaceTracking)
    {
        for (int i = 0; i < m_ActiveColorCount; ++i)
        {
            RenderSurface* old = m_ActiveColor[i];
            bool again = false;
            for (int j = 0; j < count; ++j)
                again = again || setup.color[j] == old;
            if (old != nullptr && !again && Surface(old)->tracking != 0)
                Surface(old)->tracking = 3;
        }
        if (m_ActiveDepth != nullptr && m_ActiveDepth != setup.depth && Surface(m_ActiveDepth)->tracking != 0)
            Surface(m_ActiveDepth)->tracking = 3;
    }
    for (int i = 0; i < kMaxColorTargets; ++i)
        m_ActiveColor[i] = i < count ? setup.color[i] : nullptr;
    m_ActiveDepth = setup.depth;
    m_ActiveColorCount = count;
    m_LastSetupValue = setup.mipLevel;
    RenderSurface* first = setup.color[0];
    if (first != nullptr && !first->backBuffer && setup.depth != nullptr &&
        (first->width != setup.depth->width || first->height != setup.depth->height))
        ErrorString("Dimensions of color surface does not match dimensions of depth surface");
    if (Records())
    {
        WriteCommand(kGfxCmd_SetRenderTargets);
        PutA8(S(), setup);
        Submit();
        return;
    }
    RenderTargetSetup real = setup;
    for (int i = 0; i < count; ++i)
        real.color[i] = setup.color[i] != nullptr ? RealSurface(setup.color[i]) : Real().GetBackBufferColorSurface();
    real.depth = setup.depth != nullptr ? RealSurface(setup.depth) : Real().GetBackBufferDepthSurface();
    Real().SetRenderTargets(real);
}

RenderSurface* GfxDeviceClient::GetActiveRenderColorSurface(int index)
{
    return index >= 0 && index < kMaxColorTargets ? m_ActiveColor[index] : nullptr;
}

void GfxDeviceClient::ResolveColorSurface(RenderSurface* source, RenderSurface* destination)
{
    if (Records())
    {
        WriteCommand(kGfxCmd_ResolveColorSurface);
        PutA8<void*>(S(), source);
        PutA8<void*>(S(), destination);
    }
    else
        Real().ResolveColorSurface(RealSurface(source), RealSurface(destination));
}

void GfxDeviceClient::ResolveDepthIntoTexture(RenderSurface* color, RenderSurface* depth)
{
    if (Records())
    {
        WriteCommand(kGfxCmd_ResolveDepthIntoTexture);
        PutA8(S(), P::TwoSurfaces{color, depth});
    }
    else
        Real().ResolveDepthIntoTexture(RealSurface(color), RealSurface(depth));
}

void GfxDeviceClient::DiscardContents(RenderSurface*& surface)
{
    if (surface == nullptr)
        return;
    Surface(surface)->tracking = 0;
    if (Records())
    {
        WriteCommand(kGfxCmd_DiscardContents);
        PutA8<void*>(S(), surface);
    }
    else
    {
        RenderSurface* real = RealSurface(surface);
        Real().DiscardContents(real);
    }
}

void GfxDeviceClient::IgnoreActiveSurfaceContents() { TrackSurfaces(0); }

void GfxDeviceClient::IgnoreSurfaceContents(RenderSurface* surface)
{
    if (surface != nullptr)
        Surface(surface)->tracking = 0;
}

void GfxDeviceClient::SetBackBufferColorDepthSurface(RenderSurface* color, RenderSurface* depth)
{
    if (Records())
    {
        WriteCommand(kGfxCmd_SetBackBufferColorDepthSurface);
        PutA8<void*>(S(), color);
        PutA8<void*>(S(), depth);
        Submit();
    }
    else
        Real().SetBackBufferColorDepthSurface(RealSurface(color), RealSurface(depth));
    if (color != nullptr)
    {
        CopyDescription(m_BackBufferColor, color);
        m_BackBufferColor->backBuffer = true;
    }
    if (depth != nullptr)
    {
        CopyDescription(m_BackBufferDepth, depth);
        m_BackBufferDepth->backBuffer = true;
    }
}

size_t GfxDeviceClient::RenderSurfaceStructMemorySize(bool) { return sizeof(ClientRenderSurface); }

RenderSurface* GfxDeviceClient::AllocRenderSurface(bool colorSurface)
{
    ClientRenderSurface* surface = static_cast<ClientRenderSurface*>(VELMO_MALLOC(kMemGfxDevice, sizeof(ClientRenderSurface)));
    std::memset(static_cast<void*>(surface), 0, sizeof(ClientRenderSurface));
    surface->samples = 1;
    surface->colorSurface = colorSurface;
    if (m_Real == nullptr)
        return surface;
    if (Records())
    {
        WriteCommand(kGfxCmd_AllocRenderSurface);
        PutA8<void*>(S(), surface);
        PutFlag(S(), colorSurface);
    }
    else
        surface->real = Real().AllocRenderSurface(colorSurface);
    return surface;
}

void GfxDeviceClient::DeallocRenderSurface(RenderSurface* surface)
{
    if (surface == nullptr)
        return;
    if (m_Real != nullptr && Records())
    {
        WriteCommand(kGfxCmd_DeallocRenderSurface);
        PutA8<void*>(S(), surface);
        return;
    }
    if (m_Real != nullptr && RealSurface(surface) != nullptr)
        Real().DeallocRenderSurface(RealSurface(surface));
    VELMO_FREE(kMemGfxDevice, surface);
}

bool GfxDeviceClient::CreateColorRenderSurfacePlatform(RenderSurface* surface, RenderTextureFormat format)
{
    if (Records())
    {
        WriteCommand(kGfxCmd_CreateColorSurfaceObject);
        PutA8<void*>(S(), surface);
        Put<uint32_t>(S(), uint32_t(format));
        return true;
    }
    RenderSurface* real = RealSurface(surface);
    CopyDescription(real, surface);
    const bool ok = Real().CreateColorRenderSurfacePlatform(real, format);
    if (!ok)
        real->flags |= kSurfaceCreateFailed;
    return ok;
}

bool GfxDeviceClient::CreateDepthRenderSurfacePlatform(RenderSurface* surface, DepthBufferFormat format)
{
    if (Records())
    {
        WriteCommand(kGfxCmd_CreateDepthSurfaceObject);
        PutA8<void*>(S(), surface);
        Put<uint32_t>(S(), uint32_t(format));
        return true;
    }
    RenderSurface* real = RealSurface(surface);
    CopyDescription(real, surface);
    const bool ok = Real().CreateDepthRenderSurfacePlatform(real, format);
    if (!ok)
        real->flags |= kSurfaceCreateFailed;
    return ok;
}

void GfxDeviceClient::DestroyRenderSurfacePlatform(RenderSurface* surface)
{
    if (Records())
    {
        WriteCommand(kGfxCmd_DestroySurfaceObject);
        PutA8<void*>(S(), surface);
    }
    else
        Real().DestroyRenderSurfacePlatform(RealSurface(surface));
}

void GfxDeviceClient::CopyRenderSurfaceDesc(RenderSurface* destination, const RenderSurface* source)
{
    CopyDescription(destination, source);
    if (m_Real == nullptr)
        return;
    if (Records())
    {
        WriteCommand(kGfxCmd_CopyRenderSurfaceDesc);
        PutA8<void*>(S(), destination);
        PutA8<const void*>(S(), source);
    }
    else if (RealSurface(destination) != nullptr && RealSurface(const_cast<RenderSurface*>(source)) != nullptr)
        Real().CopyRenderSurfaceDesc(RealSurface(destination), RealSurface(const_cast<RenderSurface*>(source)));
}

bool GfxDeviceClient::IsRenderTargetConfigValid(int width, int height, int colorFormat, int depthFormat)
{
    return m_Real != nullptr ? m_Real->IsRenderTargetConfigValid(width, height, colorFormat, depthFormat)
                             : GfxDevice::IsRenderTargetConfigValid(width, height, colorFormat, depthFormat);
}

void GfxDeviceClient::ConfigureRenderSurface(RenderSurface* surface, int mode, int value)
{
    if (Records())
    {
        WriteCommand(kGfxCmd_ConfigureRenderSurface);
        PutA8(S(), P::SurfaceValues{surface, mode, value});
    }
    else
        Real().ConfigureRenderSurface(RealSurface(surface), mode, value);
}

// --- Textures.

void GfxDeviceClient::RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, int dim)
{
    if (!Records())
    {
        Real().RegisterNativeTexture(texture, nativeTexture, dim);
        return;
    }
    WriteCommand(kGfxCmd_RegisterNativeTexture);
    PutA8(S(), P::RegisterNativeTexture{texture, 0, uint64_t(nativeTexture), dim, 0});
    Submit();
}

void GfxDeviceClient::UnregisterNativeTexture(TextureID texture)
{
    if (!Records())
    {
        Real().UnregisterNativeTexture(texture);
        return;
    }
    WriteCommand(kGfxCmd_UnregisterNativeTexture);
    Put<uint32_t>(S(), texture);
    Submit();
}

void GfxDeviceClient::UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, size_t size,
                                      int width, int height, TextureFormat format, int mipCount, uint32_t uploadFlags,
                                      TextureUsageMode usage, TextureColorSpace colorSpace)
{
    MarkUnrecordable();
    if (!m_Threaded && !Records())
    {
        Real().UploadTexture2D(texture, dim, data, size, width, height, format, mipCount, uploadFlags, usage,
                               colorSpace);
        return;
    }
    WriteCommand(kGfxCmd_UploadTexture2D);
    const P::Upload2D header = {texture, uint32_t(dim), uint32_t(size), uint32_t(width), uint32_t(height),
                                uint32_t(format), uint32_t(mipCount), uploadFlags, uint32_t(usage),
                                uint32_t(colorSpace)};
    Put(S(), header);
    WriteBufferData(data, uint32_t(size), kTextureDataByPointer);
    Submit();
}

void GfxDeviceClient::UploadTextureSubData2D(TextureID texture, const uint8_t* data, size_t size, int mipLevel, int x,
                                             int y, int width, int height, TextureFormat format,
                                             TextureColorSpace colorSpace)
{
    MarkUnrecordable();
    if (!m_Threaded && !Records())
    {
        Real().UploadTextureSubData2D(texture, data, size, mipLevel, x, y, width, height, format, colorSpace);
        return;
    }
    WriteCommand(kGfxCmd_UploadTextureSubData2D);
    const P::UploadSub2D header = {texture, uint32_t(size), uint32_t(mipLevel), uint32_t(x), uint32_t(y),
                                   uint32_t(width), uint32_t(height), uint32_t(format), uint32_t(colorSpace)};
    Put(S(), header);
    WriteBufferData(data, uint32_t(size), false);
    Submit();
}

void GfxDeviceClient::UploadTextureCube(TextureID texture, const uint8_t* data, size_t size, int faceDataSize, int side,
                                        TextureFormat format, int mipCount, uint32_t uploadFlags,
                                        TextureColorSpace colorSpace)
{
    MarkUnrecordable();
    if (!m_Threaded && !Records())
    {
        Real().UploadTextureCube(texture, data, size, faceDataSize, side, format, mipCount, uploadFlags, colorSpace);
        return;
    }
    WriteCommand(kGfxCmd_UploadTextureCube);
    const P::UploadCube header = {texture, uint32_t(size), uint32_t(faceDataSize), uint32_t(side), uint32_t(format),
                                  uint32_t(mipCount), uploadFlags, uint32_t(colorSpace)};
    Put(S(), header);
    WriteBufferData(data, uint32_t(size), kTextureDataByPointer);
    Submit();
}

void GfxDeviceClient::UploadTexture3D(TextureID texture, const uint8_t* data, size_t size, int width, int height,
                                      int depth, TextureFormat format, int mipCount, uint32_t uploadFlags)
{
    MarkUnrecordable();
    if (!m_Threaded && !Records())
    {
        Real().UploadTexture3D(texture, data, size, width, height, depth, format, mipCount, uploadFlags);
        return;
    }
    WriteCommand(kGfxCmd_UploadTexture3D);
    const P::Upload3D header = {texture, uint32_t(size), uint32_t(width), uint32_t(height), uint32_t(depth),
                                uint32_t(format), uint32_t(mipCount), uploadFlags};
    Put(S(), header);
    WriteBufferData(data, uint32_t(size), kTextureDataByPointer);
    Submit();
}

void GfxDeviceClient::DeleteTexture(TextureID texture)
{
    if (Records())
    {
        WriteCommand(kGfxCmd_DeleteTexture);
        Put<uint32_t>(S(), texture);
    }
    else
        Real().DeleteTexture(texture);
}

SparseTextureInfo GfxDeviceClient::CreateSparseTexture(TextureID texture, int width, int height, TextureFormat format,
                                                       int mipCount, TextureColorSpace colorSpace)
{
    MarkUnrecordable();
    if (!Records())
        return Real().CreateSparseTexture(texture, width, height, format, mipCount, colorSpace);
    SparseTextureInfo result = {1, 1};
    WriteCommand(kGfxCmd_CreateSparseTexture);
    PutA8(S(), P::SparseTexture{texture, uint32_t(width), uint32_t(height), uint32_t(format), uint32_t(mipCount),
                                uint32_t(colorSpace), &result});
    SubmitAndWait();
    return result;
}

void GfxDeviceClient::UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data,
                                              size_t size, int rowBytes)
{
    MarkUnrecordable();
    if (!Records())
    {
        Real().UploadSparseTextureTile(texture, tileX, tileY, mip, data, size, rowBytes);
        return;
    }
    WriteCommand(kGfxCmd_UploadSparseTextureTile);
    const uint32_t sent = data != nullptr ? uint32_t(size) : 0;
    Put(S(), P::SparseTile{texture, uint32_t(tileX), uint32_t(tileY), uint32_t(mip), sent, uint32_t(rowBytes)});
    if (sent != 0)
        WriteBufferData(data, sent, false);
}

// --- Frames.

bool GfxDeviceClient::ShouldSkipPresentAtFrameStart()
{
    return m_Threaded || m_Real == nullptr ? true : m_Real->ShouldSkipPresentAtFrameStart();
}

bool GfxDeviceClient::IsValidState() { return m_Real == nullptr || m_Real->IsValidState(); }

void GfxDeviceClient::BeginFrame()
{
    m_InsideFrame = true;
    if (Records())
    {
        if (m_PresentPending && m_Worker != nullptr && m_Threaded)
        {
            RunQueuedCommands();
            m_Worker->WaitForPresent();
        }
        m_PresentPending = false;
        WriteCommand(kGfxCmd_BeginFrame);
    }
    else if (m_Real != nullptr)
        m_Real->BeginFrame();
    if (m_Real != nullptr)
        m_FrameValue = m_Real->GetDeviceIdentityKey();
}

void GfxDeviceClient::EndFrame()
{
    if (!m_InsideFrame)
        return;
    m_InsideFrame = false;
    if (Records())
        WriteCommand(kGfxCmd_EndFrame);
    else
        Real().EndFrame();
}

void GfxDeviceClient::PresentFrame() { PresentFrameWithParams(nullptr); }

void GfxDeviceClient::PresentFrameWithParams(const GfxPresentParams* params)
{
    Surface(m_BackBufferColor)->tracking = 0;
    Surface(m_BackBufferDepth)->tracking = 0;
    if (!Records())
    {
        if (params != nullptr)
            Real().PresentFrameWithParams(params);
        else
            Real().PresentFrame();
        return;
    }
    const bool wasPending = m_PresentPending;
    m_PresentPending = true;
    ++m_PresentCount;
    WriteCommand(kGfxCmd_PresentFrame);
    // The presentation rectangle has no fields in this device interface: the
    // worker presents the whole frame.
    const P::Present payload = {uint8_t(wasPending ? 0 : 1), 0, {0, 0}, uint32_t(m_PresentCount)};
    Put(S(), payload);
    Submit();
}

void GfxDeviceClient::AdvanceDynamicVBOFrame(uint16_t frame)
{
    if (!m_Threaded)
    {
        Real().AdvanceDynamicVBOFrame(frame);
        return;
    }
    WriteCommand(kGfxCmd_AdvanceDynamicVBOFrame);
    Put<uint32_t>(S(), frame);
    Submit();
}

bool GfxDeviceClient::HandleInvalidState()
{
    if (IsValidState())
        return true;
    ReloadResourcesAfterContextLoss(7);
    const bool wasInside = m_InsideFrame;
    if (wasInside)
        EndFrame();
    AcquireThreadOwnership();
    const bool recovered = Real().HandleInvalidState();
    ReleaseThreadOwnership();
    if (wasInside && recovered)
        BeginFrame();
    return recovered;
}

void GfxDeviceClient::ResetExecutingDevice()
{
    if (m_Real != nullptr)
        GraphicsDeviceForExecution().ResetExecutingDevice();
}

void GfxDeviceClient::FinishRendering()
{
    if (!Records())
    {
        if (m_Real != nullptr)
            m_Real->FinishRendering();
        return;
    }
    WriteCommand(kGfxCmd_FinishRendering);
    SubmitAndWait();
}

// --- Fences.

uint32_t GfxDeviceClient::InsertCPUFence()
{
    if (!m_Threaded)
        return 0;
    WriteCommand(kGfxCmd_InsertCPUFence);
    Submit();
    return ++m_CPUFence;
}

uint32_t GfxDeviceClient::GetNextCPUFence() { return m_Threaded ? m_CPUFence + 1 : 0; }

void GfxDeviceClient::WaitOnCPUFence(uint32_t fence)
{
    if (!m_Threaded)
        return;
    if (int32_t(fence - m_CPUFence) < 1)
    {
        if (m_Worker != nullptr)
        {
            RunQueuedCommands();
            m_Worker->WaitOnCPUFence(fence);
        }
        return;
    }
    ErrorString("CPU fence is invalid or very old!");
}

// --- Ownership hand-over.

void GfxDeviceClient::AcquireThreadOwnership()
{
    if (!m_Threaded || m_Real == nullptr)
        return;
    if (m_OwnershipCount++ != 0)
        return;
    CommandStreamBuffer& main = *m_Slots[0].stream;
    Put<uint32_t>(main, kGfxCmd_AcquireThreadOwnership);
    main.SubmitWrite();
    if ((m_Flags & kGfxCreateNoWait) == 0)
        WaitForWorker();
    m_Real->AcquireThreadOwnership();
    SetExecutingGfxDeviceThread();
    // Calls go straight to the real device until the device is given back.
    m_Recording = m_ListDepth > 0;
}

void GfxDeviceClient::ReleaseThreadOwnership()
{
    if (!m_Threaded || m_Real == nullptr || m_OwnershipCount == 0)
        return;
    if (--m_OwnershipCount != 0)
        return;
    // What the main thread did to the back buffer shows in our records.
    if (RenderSurface* color = m_Real->GetBackBufferColorSurface())
    {
        Surface(m_BackBufferColor)->real = color;
        CopyDescription(m_BackBufferColor, color);
        m_BackBufferColor->backBuffer = true;
    }
    if (RenderSurface* depth = m_Real->GetBackBufferDepthSurface())
    {
        Surface(m_BackBufferDepth)->real = depth;
        CopyDescription(m_BackBufferDepth, depth);
        m_BackBufferDepth->backBuffer = true;
    }
    m_Real->ReleaseThreadOwnership();
    m_Recording = true;
    CommandStreamBuffer& main = *m_Slots[0].stream;
    Put<uint32_t>(main, kGfxCmd_ReleaseThreadOwnership);
    main.SubmitWrite();
    if ((m_Flags & kGfxCreateNoWait) == 0)
        WaitForWorker();
}

// --- Immediate mode.

void GfxDeviceClient::ImmediateVertex(float x, float y, float z)
{
    if (!Records())
    {
        Real().ImmediateVertex(x, y, z);
        return;
    }
    WriteCommand(kGfxCmd_ImmediateVertex);
    const float values[3] = {x, y, z};
    Put(S(), values);
    Submit();
}

void GfxDeviceClient::ImmediateNormal(float x, float y, float z)
{
    if (!Records())
    {
        Real().ImmediateNormal(x, y, z);
        return;
    }
    WriteCommand(kGfxCmd_ImmediateNormal);
    const float values[3] = {x, y, z};
    Put(S(), values);
}

void GfxDeviceClient::ImmediateColor(float r, float g, float b, float a)
{
    if (!Records())
    {
        Real().ImmediateColor(r, g, b, a);
        return;
    }
    WriteCommand(kGfxCmd_ImmediateColor);
    const float values[4] = {r, g, b, a};
    Put(S(), values);
}

void GfxDeviceClient::ImmediateTexCoordAll(float x, float y, float z)
{
    if (!Records())
    {
        Real().ImmediateTexCoordAll(x, y, z);
        return;
    }
    WriteCommand(kGfxCmd_ImmediateTexCoordAll);
    const float values[3] = {x, y, z};
    Put(S(), values);
}

void GfxDeviceClient::ImmediateTexCoord(int unit, float x, float y, float z)
{
    if (!Records())
    {
        Real().ImmediateTexCoord(unit, x, y, z);
        return;
    }
    WriteCommand(kGfxCmd_ImmediateTexCoord);
    struct
    {
        uint32_t unit;
        float values[3];
    } payload = {uint32_t(unit), {x, y, z}};
    Put(S(), payload);
}

void GfxDeviceClient::ImmediateBegin(GfxPrimitiveType type, const ProgramVertexInputs* inputs)
{
    if (!Records())
    {
        Real().ImmediateBegin(type, inputs);
        return;
    }
    WriteCommand(kGfxCmd_ImmediateBegin);
    Put(S(), P::ImmediateBegin{uint32_t(type), inputs != nullptr ? 1u : 0u});
    if (inputs != nullptr)
        Put(S(), *inputs);
    Submit();
}

void GfxDeviceClient::ImmediateEnd()
{
    if (!Records())
    {
        Real().ImmediateEnd();
        return;
    }
    WriteCommand(kGfxCmd_ImmediateEnd);
    Submit();
}

// --- Read-back.

bool GfxDeviceClient::CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32)
{
    if (!Records())
        return m_Real != nullptr && m_Real->CaptureScreenshot(left, bottom, width, height, rgba32);
    bool result = false;
    WriteCommand(kGfxCmd_CaptureScreenshot);
    PutA8(S(), P::CaptureScreenshot{left, bottom, width, height, rgba32, &result});
    SubmitAndWait();
    return result;
}

bool GfxDeviceClient::ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX,
                                    int destY)
{
    if (!Records())
        return m_Real != nullptr && m_Real->ReadbackImage(image, left, bottom, width, height, destX, destY);
    bool result = false;
    WriteCommand(kGfxCmd_ReadbackImage);
    PutA8(S(), P::ReadbackImage{&image, left, bottom, width, height, destX, destY, &result});
    SubmitAndWait();
    return result;
}

void GfxDeviceClient::GrabIntoRenderTexture(RenderSurface* color, RenderSurface* depth, int x, int y, int width,
                                            int height)
{
    if (!Records())
    {
        Real().GrabIntoRenderTexture(RealSurface(color), RealSurface(depth), x, y, width, height);
        return;
    }
    WriteCommand(kGfxCmd_GrabIntoRenderTexture);
    PutA8(S(), P::Grab{color, depth, x, y, width, height});
    Submit();
}

void GfxDeviceClient::BeforeDrawCall() { TrackSurfaces(2); }

void GfxDeviceClient::SetActiveContext(void* nativeContext)
{
    if (!Records())
    {
        Real().SetActiveContext(nativeContext);
        return;
    }
    WriteCommand(kGfxCmd_SetActiveContext);
    PutA8<uint64_t>(S(), uint64_t(uintptr_t(nativeContext)));
    SubmitAndWait();
}

// --- Statistics.

void GfxDeviceClient::ResetFrameStats()
{
    m_Stats.ResetClientStats();
    if (Records())
        WriteCommand(kGfxCmd_ResetFrameStats);
    else
        Real().ResetFrameStats();
}

void GfxDeviceClient::BeginFrameStats()
{
    m_Stats.BeginTiming();
    m_WriterWaitAtFrameStart = m_Slots[0].stream->GetWriterWaitTime();
    if (Records())
        WriteCommand(kGfxCmd_BeginFrameStats);
    else
        Real().BeginFrameStats();
}

void GfxDeviceClient::EndFrameStats()
{
    m_Stats.EndTiming();
    // Time spent waiting for room in the ring is not frame work.
    m_Stats.SubtractFrameTime(m_Slots[0].stream->GetWriterWaitTime() - m_WriterWaitAtFrameStart);
    if (Records())
        WriteCommand(kGfxCmd_EndFrameStats);
    else
        Real().EndFrameStats();
}

void GfxDeviceClient::SaveStats()
{
    GfxDevice::SaveStats();
    if (Records())
        WriteCommand(kGfxCmd_SaveStats);
    else
        Real().SaveStats();
}

void GfxDeviceClient::RestoreStats()
{
    GfxDevice::RestoreStats();
    if (Records())
        WriteCommand(kGfxCmd_RestoreStats);
    else
        Real().RestoreStats();
}

void GfxDeviceClient::SyncStats()
{
    if (m_Threaded)
    {
        if (m_Worker != nullptr)
            m_Worker->GetLastFrameStats(m_SyncedStats);
        WriteCommand(kGfxCmd_SyncStats);
        return;
    }
    if (m_Real != nullptr)
        GfxDeviceStats::CopyDeviceStats(m_SyncedStats, m_Real->GetFrameStats());
}

void GfxDeviceClient::SetGlobalDepthBias(float bias, float slopeBias)
{
    GfxDevice::SetGlobalDepthBias(bias, slopeBias);
    if (Records())
    {
        WriteCommand(kGfxCmd_SetGlobalDepthBias);
        Put<float>(S(), bias);
        Put<float>(S(), slopeBias);
    }
    else
        Real().SetGlobalDepthBias(bias, slopeBias);
}

// --- Names.

void GfxDeviceClient::SetTextureName(TextureID texture, const char* name)
{
    MarkUnrecordable();
    if (!Records())
    {
        Real().SetTextureName(texture, name);
        return;
    }
    if (name == nullptr)
        name = "";
    WriteCommand(kGfxCmd_SetTextureName);
    const uint32_t length = uint32_t(std::strlen(name)) + 1;
    Put(S(), P::NamedTexture{texture, length});
    PutBytes(S(), name, length);
}

namespace
{
void WriteNamedObject(CommandStreamBuffer& stream, const void* object, const char* name)
{
    if (name == nullptr)
        name = "";
    const uint32_t length = uint32_t(std::strlen(name)) + 1;
    PutA8(stream, P::NamedObject{object, length, 0});
    PutBytes(stream, name, length);
}
}

void GfxDeviceClient::SetRenderSurfaceName(RenderSurface* surface, const char* name)
{
    MarkUnrecordable();
    if (!Records())
    {
        Real().SetRenderSurfaceName(RealSurface(surface), name);
        return;
    }
    WriteCommand(kGfxCmd_SetRenderSurfaceName);
    WriteNamedObject(S(), surface, name);
}

void GfxDeviceClient::SetBufferName(GfxBuffer* buffer, const char* name)
{
    MarkUnrecordable();
    if (!Records())
    {
        Real().SetBufferName(RealBuffer(buffer), name);
        return;
    }
    WriteCommand(kGfxCmd_SetBufferName);
    WriteNamedObject(S(), buffer, name);
}

void GfxDeviceClient::SetGpuProgramName(GpuProgram* program, const char* name)
{
    MarkUnrecordable();
    if (!Records())
    {
        Real().SetGpuProgramName(program, name);
        return;
    }
    WriteCommand(kGfxCmd_SetGpuProgramName);
    WriteNamedObject(S(), program, name);
}

// --- Forwarded queries and the rest.

void GfxDeviceClient::RecreateResources()
{
    if (m_Real == nullptr)
        return;
    AcquireThreadOwnership();
    m_Real->RecreateResources();
    ReleaseThreadOwnership();
}

void GfxDeviceClient::SignalWorker() { S().WakeReader(); }

RenderTextureFormat GfxDeviceClient::GetDefaultRTFormat() const
{
    return m_Real != nullptr ? m_Real->GetDefaultRTFormat() : GfxDevice::GetDefaultRTFormat();
}

RenderTextureFormat GfxDeviceClient::GetDefaultHDRRTFormat() const
{
    return m_Real != nullptr ? m_Real->GetDefaultHDRRTFormat() : GfxDevice::GetDefaultHDRRTFormat();
}

void* GfxDeviceClient::GetNativeGfxDevice()
{
    if (m_Real == nullptr)
        return nullptr;
    AcquireThreadOwnership();
    void* native = m_Real->GetNativeGfxDevice();
    ReleaseThreadOwnership();
    return native;
}

void* GfxDeviceClient::GetNativeTexturePointer(TextureID texture)
{
    if (m_Real == nullptr)
        return nullptr;
    AcquireThreadOwnership();
    void* native = m_Real->GetNativeTexturePointer(texture);
    ReleaseThreadOwnership();
    return native;
}

void GfxDeviceClient::InsertPluginEvent(int eventId)
{
    if (!Records())
    {
        Real().InsertPluginEvent(eventId);
        return;
    }
    WriteCommand(kGfxCmd_InsertPluginEvent);
    Put<uint32_t>(S(), uint32_t(eventId));
}

void GfxDeviceClient::InsertPluginEventCallback(RenderPluginEventCallback callback, int eventId)
{
    if (!Records())
    {
        Real().InsertPluginEventCallback(callback, eventId);
        return;
    }
    WriteCommand(kGfxCmd_InsertPluginEventCallback);
    PutA8<uint64_t>(S(), uint64_t(reinterpret_cast<uintptr_t>(callback)));
    Put<uint32_t>(S(), uint32_t(eventId));
}

// --- Compute.

void GfxDeviceClient::SetComputeBufferData(ComputeBufferID id, const void* data, size_t size)
{
    MarkUnrecordable();
    if (!Records())
    {
        Real().SetComputeBufferData(id, data, size);
        return;
    }
    WriteCommand(kGfxCmd_SetComputeBufferData);
    Put<uint32_t>(S(), id);
    PutA8<uint64_t>(S(), size);
    WriteChunkedBlock(S(), data, uint32_t(size));
}

void GfxDeviceClient::GetComputeBufferData(ComputeBufferID id, void* destination, size_t size)
{
    if (!Records())
    {
        Real().GetComputeBufferData(id, destination, size);
        return;
    }
    WriteCommand(kGfxCmd_GetComputeBufferData);
    Put<uint32_t>(S(), id);
    PutA8<uint64_t>(S(), size);
    PutA8<void*>(S(), destination);
    SubmitAndWait();
}

void GfxDeviceClient::CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination,
                                             uint32_t destinationOffset)
{
    if (!Records())
    {
        Real().CopyComputeBufferCount(source, destination, destinationOffset);
        return;
    }
    WriteCommand(kGfxCmd_CopyComputeBufferCount);
    const uint32_t values[3] = {source, destination, destinationOffset};
    Put(S(), values);
}

void GfxDeviceClient::SetRandomWriteTargetTexture(int index, TextureID texture)
{
    m_RandomWriteTargets = true;
    if (!Records())
    {
        Real().SetRandomWriteTargetTexture(index, texture);
        return;
    }
    WriteCommand(kGfxCmd_SetRandomWriteTargetTexture);
    Put<uint32_t>(S(), uint32_t(index));
    Put<uint32_t>(S(), texture);
}

void GfxDeviceClient::SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer)
{
    m_RandomWriteTargets = true;
    if (!Records())
    {
        Real().SetRandomWriteTargetBuffer(index, buffer);
        return;
    }
    WriteCommand(kGfxCmd_SetRandomWriteTargetBuffer);
    Put<uint32_t>(S(), uint32_t(index));
    Put<uint32_t>(S(), buffer);
}

void GfxDeviceClient::ClearRandomWriteTargets()
{
    m_RandomWriteTargets = false;
    if (!Records())
        Real().ClearRandomWriteTargets();
    else
        WriteCommand(kGfxCmd_ClearRandomWriteTargets);
}

bool GfxDeviceClient::HasRandomWriteTargets()
{
    return m_RandomWriteTargets;
}

ComputeProgramHandle GfxDeviceClient::CreateComputeProgram(const uint8_t* code, size_t size)
{
    MarkUnrecordable();
    void** cell = static_cast<void**>(VELMO_MALLOC_ALIGNED(kMemGfxThread, 8, 16));
    *cell = nullptr;
    if (!Records())
    {
        *cell = Real().CreateComputeProgram(code, size);
        return cell;
    }
    WriteCommand(kGfxCmd_CreateComputeProgram);
    PutA8<void*>(S(), cell);
    PutA8<uint64_t>(S(), size);
    WriteChunkedBlock(S(), code, uint32_t(size));
    return cell;
}

void GfxDeviceClient::DestroyComputeProgram(ComputeProgramHandle& program)
{
    if (program == nullptr)
        return;
    void** cell = static_cast<void**>(program);
    program = nullptr;
    if (!Records())
    {
        ComputeProgramHandle real = *cell;
        Real().DestroyComputeProgram(real);
        VELMO_FREE(kMemGfxThread, cell);
        return;
    }
    WriteCommand(kGfxCmd_DestroyComputeProgram);
    PutA8<void*>(S(), cell);
}

void GfxDeviceClient::CreateComputeConstantBuffers(int count, const uint32_t* sizes, ConstantBufferHandle* outBuffers)
{
    if (count <= 0)
        return;
    if (count > kGfxMaxComputeListEntries)
    {
        ErrorStringFormat("CreateComputeConstantBuffers: %d buffers, at most %d are supported", count,
                          int(kGfxMaxComputeListEntries));
        for (int i = 0; i < count; ++i)
            outBuffers[i] = nullptr;
        return;
    }
    struct Cell
    {
        void* real;
        uint64_t size;
    };
    for (int i = 0; i < count; ++i)
    {
        Cell* cell = static_cast<Cell*>(VELMO_MALLOC_ALIGNED(kMemGfxThread, sizeof(Cell), 16));
        cell->real = nullptr;
        cell->size = sizes[i];
        outBuffers[i] = cell;
    }
    if (!Records())
    {
        ConstantBufferHandle real[kGfxMaxComputeListEntries] = {};
        Real().CreateComputeConstantBuffers(count, sizes, real);
        for (int i = 0; i < count; ++i)
            static_cast<Cell*>(outBuffers[i])->real = real[i];
        return;
    }
    WriteCommand(kGfxCmd_CreateComputeConstantBuffers);
    Put<uint32_t>(S(), uint32_t(count));
    for (int i = 0; i < count; ++i)
        PutA8<void*>(S(), outBuffers[i]);
}

void GfxDeviceClient::DestroyComputeConstantBuffers(int count, ConstantBufferHandle* buffers)
{
    if (count <= 0)
        return;
    if (count > kGfxMaxComputeListEntries)
    {
        ErrorStringFormat("DestroyComputeConstantBuffers: %d buffers, at most %d are supported", count,
                          int(kGfxMaxComputeListEntries));
        return;
    }
    if (!Records())
    {
        ConstantBufferHandle real[kGfxMaxComputeListEntries] = {};
        for (int i = 0; i < count; ++i)
        {
            if (buffers[i] == nullptr)
                continue;
            real[i] = *static_cast<void**>(buffers[i]);
            VELMO_FREE(kMemGfxThread, buffers[i]);
        }
        Real().DestroyComputeConstantBuffers(count, real);
        return;
    }
    WriteCommand(kGfxCmd_DestroyComputeConstantBuffers);
    Put<uint32_t>(S(), uint32_t(count));
    for (int i = 0; i < count; ++i)
        PutA8<void*>(S(), buffers[i]);
}

void GfxDeviceClient::CreateComputeBuffer(ComputeBufferID id, size_t count, size_t stride, uint32_t flags)
{
    if (!Records())
    {
        Real().CreateComputeBuffer(id, count, stride, flags);
        return;
    }
    WriteCommand(kGfxCmd_CreateComputeBuffer);
    Put<uint32_t>(S(), id);
    PutA8<uint64_t>(S(), count);
    PutA8<uint64_t>(S(), stride);
    Put<uint32_t>(S(), flags);
}

void GfxDeviceClient::DestroyComputeBuffer(ComputeBufferID id)
{
    if (id == 0)
        return;
    if (!Records())
    {
        Real().DestroyComputeBuffer(id);
        return;
    }
    WriteCommand(kGfxCmd_DestroyComputeBuffer);
    Put<uint32_t>(S(), id);
}

void GfxDeviceClient::UpdateComputeConstantBuffers(int count, ConstantBufferHandle* buffers, uint32_t dirtyMask,
                                                   const uint8_t* data, const uint32_t* sizes,
                                                   const uint32_t* offsets, const int* bindPoints)
{
    if (count < 0)
        count = 0;
    if (!Records())
    {
        if (count > kGfxMaxComputeListEntries)
        {
            ErrorStringFormat("UpdateComputeConstantBuffers: %d buffers, at most %d are supported", count,
                              int(kGfxMaxComputeListEntries));
            return;
        }
        ConstantBufferHandle real[kGfxMaxComputeListEntries] = {};
        for (int i = 0; i < count; ++i)
            real[i] = buffers[i] != nullptr ? *static_cast<void**>(buffers[i]) : nullptr;
        Real().UpdateComputeConstantBuffers(count, real, dirtyMask, data, sizes, offsets, bindPoints);
        return;
    }
    uint64_t total = 0;
    for (int i = 0; i < count; ++i)
        if (uint64_t(offsets[i]) + sizes[i] > total)
            total = uint64_t(offsets[i]) + sizes[i];
    WriteCommand(kGfxCmd_UpdateComputeConstantBuffers);
    Put<uint32_t>(S(), uint32_t(count));
    Put<uint32_t>(S(), dirtyMask);
    for (int i = 0; i < count; ++i)
    {
        PutA8<void*>(S(), buffers[i]);
        Put<uint32_t>(S(), sizes[i]);
        Put<uint32_t>(S(), offsets[i]);
        Put<int32_t>(S(), bindPoints[i]);
    }
    PutA8<uint64_t>(S(), total);
    WriteChunkedBlock(S(), data, uint32_t(total));
}

void GfxDeviceClient::ResolveComputeProgramResources(ComputeProgramHandle program, ComputeProgramResources& resources,
                                                     bool preResolved)
{
    if (program == nullptr)
        return;
    if (!Records())
    {
        Real().ResolveComputeProgramResources(*static_cast<void**>(program), resources, preResolved);
        return;
    }
    WriteCommand(kGfxCmd_ResolveComputeProgramResources);
    P::ResolveCompute payload = {};
    payload.program = program;
    payload.resources = &resources;
    payload.preResolved = preResolved ? 1u : 0u;
    PutA8(S(), payload);
    SubmitAndWait();
}

// Every value its own 4-byte field; the 8-byte ones are not aligned.
void GfxDeviceClient::UpdateComputeResources(const ComputeResourceBindings& bindings)
{
    if (!Records())
    {
        Real().UpdateComputeResources(bindings);
        return;
    }
    WriteCommand(kGfxCmd_UpdateComputeResources);
    Put<uint32_t>(S(), uint32_t(bindings.textureCount));
    for (int i = 0; i < bindings.textureCount; ++i)
    {
        const ComputeTextureBinding& t = bindings.textures[i];
        const uint32_t values[3] = {t.texture, uint32_t(t.unit), uint32_t(t.samplerKind)};
        for (uint32_t value : values)
            Put<uint32_t>(S(), value);
    }
    // Samplers travel with their textures here.
    Put<uint32_t>(S(), 0u);
    Put<uint32_t>(S(), uint32_t(bindings.bufferCount));
    for (int i = 0; i < bindings.bufferCount; ++i)
    {
        const ComputeBufferBinding& b = bindings.buffers[i];
        Put<uint32_t>(S(), b.buffer);
        Put<uint32_t>(S(), uint32_t(b.binding));
        Put<uint64_t>(S(), uint64_t(uint32_t(b.counterBinding)) | uint64_t(uint32_t(b.counterOffset)) << 32);
    }
    Put<uint32_t>(S(), uint32_t(bindings.targetCount));
    for (int i = 0; i < bindings.targetCount; ++i)
    {
        const ComputeTargetBinding& t = bindings.targets[i];
        const uint32_t values[4] = {t.id, uint32_t(t.binding), uint32_t(t.counterBinding), uint32_t(t.counterOffset)};
        for (uint32_t value : values)
            Put<uint32_t>(S(), value);
        Put<uint64_t>(S(), 0u);
    }
}

void GfxDeviceClient::PrepareComputeProgram(ComputeProgramHandle& program)
{
    if (program == nullptr)
        return;
    if (!Records())
    {
        ComputeProgramHandle real = *static_cast<void**>(program);
        Real().PrepareComputeProgram(real);
        return;
    }
    WriteCommand(kGfxCmd_PrepareComputeProgram);
    PutA8<void*>(S(), program);
}

void GfxDeviceClient::DispatchComputeProgram(ComputeProgramHandle program, int x, int y, int z)
{
    if (!Records())
    {
        Real().DispatchComputeProgram(program != nullptr ? *static_cast<void**>(program) : nullptr, x, y, z);
        return;
    }
    WriteCommand(kGfxCmd_DispatchComputeProgram);
    PutA8<void*>(S(), program);
    const int32_t values[3] = {x, y, z};
    for (int32_t value : values)
        Put<int32_t>(S(), value);
}

void GfxDeviceClient::DrawNullGeometry(GfxPrimitiveType topology, int vertexCount, int instanceCount)
{
    if (!Records())
    {
        Real().DrawNullGeometry(topology, vertexCount, instanceCount);
        return;
    }
    WriteCommand(kGfxCmd_DrawNullGeometry);
    Put<uint32_t>(S(), uint32_t(topology));
    Put<uint32_t>(S(), uint32_t(vertexCount));
    Put<uint32_t>(S(), uint32_t(instanceCount));
}

void GfxDeviceClient::DrawNullGeometryIndirect(GfxPrimitiveType topology, ComputeBufferID argsBuffer,
                                               uint32_t argsOffset)
{
    if (!Records())
    {
        Real().DrawNullGeometryIndirect(topology, argsBuffer, argsOffset);
        return;
    }
    WriteCommand(kGfxCmd_DrawNullGeometryIndirect);
    Put<uint32_t>(S(), uint32_t(topology));
    Put<uint32_t>(S(), argsBuffer);
    Put<uint32_t>(S(), argsOffset);
}

// --- Stereo and display.

#define VELMO_CLIENT_U32_COMMAND(Method, Id)                                                                           \
    void GfxDeviceClient::Method(int value)                                                                            \
    {                                                                                                                  \
        if (!Records())                                                                                                \
        {                                                                                                              \
            Real().Method(value);                                                                                      \
            return;                                                                                                    \
        }                                                                                                              \
        WriteCommand(Id);                                                                                              \
        Put<uint32_t>(S(), uint32_t(value));                                                                           \
    }
VELMO_CLIENT_U32_COMMAND(SetStereoTarget, kGfxCmd_SetStereoTarget)
VELMO_CLIENT_U32_COMMAND(StereoNotifyFirst, kGfxCmd_StereoNotifyFirst)
VELMO_CLIENT_U32_COMMAND(StereoNotifyThird, kGfxCmd_StereoNotifyThird)
VELMO_CLIENT_U32_COMMAND(StereoNotifySecond, kGfxCmd_StereoNotifySecond)
#undef VELMO_CLIENT_U32_COMMAND

bool GfxDeviceClient::QueryDeviceFlag() { return m_Real != nullptr ? m_Real->QueryDeviceFlag() : true; }
bool GfxDeviceClient::GetDeviceValue() { return m_Real != nullptr && m_Real->GetDeviceValue(); }

int GfxDeviceClient::SetActiveDisplay(int display)
{
    if (!Records())
        return Real().SetActiveDisplay(display);
    WriteCommand(kGfxCmd_SetActiveDisplay);
    Put<uint32_t>(S(), uint32_t(display));
    Submit();
    return 1;
}

void GfxDeviceClient::AsyncResourceUpload(int timeSliceMs, int bufferSizeMB)
{
    if (!Records())
    {
        if (m_Real != nullptr)
            m_Real->AsyncResourceUpload(timeSliceMs, bufferSizeMB);
        return;
    }
    WriteCommand(kGfxCmd_AsyncResourceUpload);
    Put<uint32_t>(S(), uint32_t(timeSliceMs));
    Put<uint32_t>(S(), uint32_t(bufferSizeMB));
    Submit();
}

void GfxDeviceClient::SyncAsyncResourceUpload(void* request, int fence, int bufferSizeMB)
{
    if (!Records())
    {
        if (m_Real != nullptr)
            m_Real->SyncAsyncResourceUpload(request, fence, bufferSizeMB);
        return;
    }
    WriteCommand(kGfxCmd_SyncAsyncResourceUpload);
    Put<uint32_t>(S(), uint32_t(fence));
    PutA8(S(), P::SyncUpload{request, 0});
    Put<uint32_t>(S(), uint32_t(bufferSizeMB));
    SubmitAndWait();
}

void GfxDeviceClient::CopyBuiltinParamsFrom(const GfxDevice& other)
{
    GfxDevice::CopyBuiltinParamsFrom(other);
    m_ActiveColorCount = 0;
    for (RenderSurface*& surface : m_ActiveColor)
        surface = nullptr;
    m_ActiveDepth = nullptr;
}

DynamicVBO* GfxDeviceClient::CreateDynamicVBO() { return VELMO_NEW(ThreadedDynamicVBO, kMemGfxDevice)(*this); }

// --- Display lists.

void GfxDeviceClient::BeginRecordingDisplayList()
{
    if (m_ListDepth != 0)
    {
        ErrorString("BeginRecordingDisplayList: a display list is already being recorded");
        return;
    }
    RecordingSlot& slot = m_Slots[1];
    slot.Reset();
    std::memcpy(slot.stageActive, m_CurrentSlot->stageActive, sizeof(slot.stageActive));
    slot.hasShaderState = false;
    slot.stateTag = 0;
    ++m_ListDepth;
    m_CurrentSlot = &slot;
    m_CurrentStream = slot.stream;
    m_RecordingFlag = true;
    m_Recording = true;
}

bool GfxDeviceClient::EndRecordingDisplayList(ThreadedDisplayList*& list)
{
    list = nullptr;
    if (m_ListDepth == 0)
        return false;
    RecordingSlot& slot = m_Slots[1];
    WriteCommand(kGfxCmd_EndDisplayList);
    const bool unrecordable = slot.unrecordable;
    ThreadedDisplayList* built = nullptr;
    if (!unrecordable)
    {
        built = VELMO_NEW(ThreadedDisplayList, kMemGfxDevice)(slot.stream->GetBuffer(), slot.stream->GetWrittenSize(),
                                                             slot);
        // The lists called inside stay alive as long as this one.
        built->TakeHeldLists(m_HeldLists);
    }
    for (ThreadedDisplayList* held : m_HeldLists)
        ThreadSharedObject::Release(held, kMemGfxDevice);
    m_HeldLists.clear();
    slot.Reset();
    --m_ListDepth;
    m_CurrentSlot = &m_Slots[0];
    m_CurrentStream = m_Slots[0].stream;
    m_RecordingFlag = m_ListDepth > 0;
    m_Recording = m_ListDepth > 0 || (m_Threaded && m_OwnershipCount == 0);
    list = built;
    return built != nullptr;
}

void GfxDeviceClient::AddDisplayListPatch(int kind, const PatchRecord& record)
{
    if (m_ListDepth == 0 || kind < 0 || kind >= kPatchKindCount)
        return;
    m_CurrentSlot->patches[kind].push_back(record);
}

void GfxDeviceClient::CallDisplayList(ThreadedDisplayList& list, const ShaderPropertySheet* sheet)
{
    if (Records())
    {
        // A call in the main stream holds a reference until the worker ends
        // the list; a call recorded into another list is held by that list
        // for as long as it lives (the worker takes one per nested play).
        list.Retain();
        if (m_ListDepth > 0)
            m_HeldLists.push_back(&list);
        WriteCommand(kGfxCmd_CallDisplayList);
        PutA8<void*>(S(), &list);
        list.WritePatchValues(S(), sheet);
    }
    else if (m_Worker != nullptr)
    {
        list.PatchInPlace(sheet);
        m_Worker->CallDisplayList(&list);
    }
    if (list.HasShaderState())
        RestoreShaderStageFlags(list.GetStageActive());
    SetStencilRefExtraBits(list.GetStateTag());
}
