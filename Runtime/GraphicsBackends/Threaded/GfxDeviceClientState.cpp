/*
 * Keeps the client's copy of the device state and passes each change on to the real device.
 * Setters that have such a copy update it first, then use Send(), which writes a command or calls
 * the device according to the command's rule. State objects are records looked up by the bytes of
 * their description; the record's address serves as the handle, and its real object may be filled
 * in later by the worker. Matrix products are guarded by dirty bits.
 */
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClient.h"

#include <cstring>

#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClientInternal.h"
#include "Runtime/Math/Color.h"

using namespace ThreadedClient;
using namespace ThreadedStream;

// --- Device state and flags.

void GfxDeviceClient::InvalidateState()
{
    GfxDevice::InvalidateState();
    ResetMatrices();
    Send<kGfxCmd_InvalidateState>();
}

void GfxDeviceClient::SetDeviceParameter(int value)
{
    m_DeviceParameter = value;
    Send<kGfxCmd_SetDeviceParameter>(value);
}

void GfxDeviceClient::SetProjectionFlipY(bool flip)
{
    // Has to be tested before the base class stores the new value; an unchanged flip sends no
    // command.
    if (flip == GetProjectionFlipY())
        return;
    GfxDevice::SetProjectionFlipY(flip);
    Send<kGfxCmd_SetProjectionFlipY>(flip);
}


void GfxDeviceClient::SetStencilRefExtraBits(int bits)
{
    m_StencilRefExtraBits = bits;
    // No command is sent from here; the bits are only kept in the client and in the current slot.
    m_CurrentSlot->stateTag = bits;
}

void GfxDeviceClient::SetSRGBWrite(bool enable)
{
    m_SRGBWrite = enable;
    Send<kGfxCmd_SetSRGBWrite>(enable);
}

void GfxDeviceClient::SetUserBackfaceMode(bool invert)
{
    m_UserBackface = invert;
    Send<kGfxCmd_SetUserBackfaceMode>(invert);
}

void GfxDeviceClient::SetForceCullMode(int cullMode)
{
    m_ForcedCullMode = cullMode;
    Send<kGfxCmd_SetForceCullMode>(cullMode);
}

void GfxDeviceClient::SetWireframe(bool wire)
{
    m_Wireframe = wire;
    Send<kGfxCmd_SetWireframe>(wire);
}

void GfxDeviceClient::SetFlippedWinding(bool flipped) { Send<kGfxCmd_SetFlippedWinding>(flipped); }

void GfxDeviceClient::SetGlobalDepthBias(float bias, float slopeBias)
{
    GfxDevice::SetGlobalDepthBias(bias, slopeBias);
    Send<kGfxCmd_SetGlobalDepthBias>(bias, slopeBias);
}

// --- State objects.

// A state record per distinct description; a new one is filled by the
// worker (or at once without recording).
template<class Record, class Map, class Desc, class Create>
Record* GfxDeviceClient::FindOrCreateState(Map& map, const Desc& desc, uint32_t command, Create create)
{
    // The key is the raw bytes of the description, padding included, so callers must clear a
    // description fully or equal ones will not match. A new key starts as null, and the reference
    // lets the record be stored without a second lookup.
    Record*& record = map[KeyOf(desc)];
    if (record != nullptr)
        return record;
    record = VELMO_NEW(Record, kMemGfxDevice)();
    // The description must be in the record before the command is written, since the command
    // carries only the record's address. The caller may then get the record back before its real
    // object exists.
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
    // The four low bits of the write mask pick one of 16 candidates. Mask 15 picks entry 15, but
    // the entry is used only if the whole description matches it byte for byte; otherwise the map
    // is searched.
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
    // The first nine entries are without depth writes, the next nine with them. Depth writes with
    // function 3 give 9 + 3 = 12; a function of 9 or more counts as 8, so the last index is 17.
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
    // The cull mode is used as an index, so its range is tested here too. Any bias or other mode
    // goes to the map.
    if (state.depthBias == 0 && state.slopeScaledDepthBias == 0.0f && state.cullMode >= 0 && state.cullMode <= 2)
        return reinterpret_cast<const DeviceRasterState*>(&m_PredefinedRaster[state.cullMode]);
    return reinterpret_cast<const DeviceRasterState*>(FindOrCreateState<ClientRasterState>(
        m_RasterStates, state, kGfxCmd_CreateRasterState,
        [](GfxDevice& real, const GfxRasterState& desc) { return real.CreateRasterState(desc); }));
}

void GfxDeviceClient::SetBlendState(const DeviceBlendState* state) { Send<kGfxCmd_SetBlendState>(state); }

void GfxDeviceClient::SetRasterState(const DeviceRasterState* state) { Send<kGfxCmd_SetRasterState>(state); }

void GfxDeviceClient::SetDepthState(const DeviceDepthState* state) { Send<kGfxCmd_SetDepthState>(state); }

void GfxDeviceClient::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    Send<kGfxCmd_SetStencilState>(state, stencilRef);
}

// --- Transforms, viewport and scissor.

void GfxDeviceClient::SetWorldMatrix(const Matrix4x4f& matrix)
{
    m_World = matrix;
    // Bit 1 stands for the world matrix, 2 for the view and 4 for the projection.
    m_MatrixDirty |= 1;
    Send<kGfxCmd_SetWorldMatrix>(matrix);
}

void GfxDeviceClient::SetViewMatrix(const Matrix4x4f& matrix)
{
    m_View = matrix;
    // Setting the view resets the world matrix, so callers must set the world matrix after the
    // view. This is also why both low bits are marked dirty below.
    m_World = Matrix4x4f::identity;
    // The built-in view values, as the device keeps them.
    BuiltinShaderParamValues& builtins = GetBuiltinParamValues();
    builtins.matrices[kBuiltinMatrixView] = matrix;
    builtins.matrices[kBuiltinMatrixViewProjection] = m_Projection * matrix;
    m_MatrixDirty |= 3;
    Send<kGfxCmd_SetViewMatrix>(matrix);
}

void GfxDeviceClient::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_Projection = matrix;
    m_DeviceProjection = matrix;
    // Only the device copy is adjusted, with the flip in force at this call. m_Projection and the
    // command keep the caller's matrix.
    CalculateDeviceProjectionMatrix(m_DeviceProjection, m_Renderer != kGfxRendererMetal, GetProjectionFlipY());
    m_MatrixDirty |= 4;
    Send<kGfxCmd_SetProjectionMatrix>(matrix);
}

const Matrix4x4f& GfxDeviceClient::GetWorldViewMatrix() const
{
    // The product is made only when asked for, so several matrix changes in a row cost one
    // multiplication. Clearing just the two low bits keeps the projection's mark: 7 becomes 4.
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
    Send<kGfxCmd_SetLODFade>(value);
}

void GfxDeviceClient::SetViewport(const RectInt& rect)
{
    m_Viewport = rect;
    Send<kGfxCmd_SetViewport>(rect);
}

void GfxDeviceClient::SetScissorRect(const RectInt& rect)
{
    m_Scissor = rect;
    m_ScissorState = 1;
    Send<kGfxCmd_SetScissorRect>(rect);
}

void GfxDeviceClient::DisableScissor()
{
    // The last rectangle stays in m_Scissor; this flag alone tells whether it applies.
    m_ScissorState = 0;
    Send<kGfxCmd_DisableScissor>();
}
