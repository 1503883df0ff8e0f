/*
 * Implements the graphics device on OpenGL ES and desktop GL. Init obtains a context from the
 * host, starts the API wrapper, activates the main context record and builds default states; the
 * destructor undoes this with the context current. State descriptions are turned into cached
 * objects that carry their GL enums, and the Apply methods compare the wanted object with the
 * current one and send GL the differences. That works only while the m_Current fields match GL, so
 * code that changes GL behind the device must be followed by InvalidateState. Render target work
 * goes to the RenderTargetStateGLES of the active context.
 */
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GraphicsBackends/OpenGLES/DrawPathGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLESFactory.h"
#include "Runtime/GraphicsBackends/OpenGLES/DataBufferGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/DrawBufferGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GraphicsCapsGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/TexturesGLES.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Color.h"

namespace
{
int s_ProcessLevel = 0;

// Turns a plain state struct into a byte array usable as a map key. Equality is then equality of
// bytes, padding included, so T must be trivially copyable and have no padding with leftover
// contents, or equal states would get separate entries.
template<size_t N, class T>
std::array<uint8_t, N> KeyBytes(const T& value)
{
    static_assert(sizeof(T) == N, "key size");
    std::array<uint8_t, N> key;
    memcpy(key.data(), &value, N);
    return key;
}
}

DeviceBlendState TranslateBlendState(const BlendKeyGLES& key)
{
    DeviceBlendState s = {};
    s.key = key;
    s.srcColorGL = uint16_t(GetBlendFactorGL(key.srcColor));
    s.dstColorGL = uint16_t(GetBlendFactorGL(key.dstColor));
    s.srcAlphaGL = uint16_t(GetBlendFactorGL(key.srcAlpha));
    s.dstAlphaGL = uint16_t(GetBlendFactorGL(key.dstAlpha));
    s.colorOpGL = GetBlendOpGL(key.colorOp);
    s.alphaOpGL = GetBlendOpGL(key.alphaOp);
    auto minMax = [](int op) { return op == 3 || op == 4; };
    auto advanced = [](int op) { return op >= 21 && op <= 35; };
    // Bit 1 marks the min/max operations 3 and 4, bit 2 the advanced ones 21 to 35, and either
    // channel is enough to set it. Colour operation 4 with alpha operation 0 gives 1; colour
    // operation 21 with alpha operation 0 gives 2. ApplyBlend reads these bits to choose the GL
    // call and the capability it needs.
    s.mode = uint8_t((minMax(key.colorOp) || minMax(key.alphaOp) ? 1 : 0) |
                     (advanced(key.colorOp) || advanced(key.alphaOp) ? 2 : 0));
    return s;
}

DeviceStencilState TranslateStencilState(const GfxStencilState& d)
{
    DeviceStencilState s = {};
    s.desc = d;
    s.funcFrontGL = GetCompareFunctionGL(d.stencilFuncFront);
    s.passFrontGL = GetStencilOpGL(d.stencilPassOpFront);
    s.failFrontGL = GetStencilOpGL(d.stencilFailOpFront);
    s.zfailFrontGL = GetStencilOpGL(d.stencilZFailOpFront);
    s.funcBackGL = GetCompareFunctionGL(d.stencilFuncBack);
    s.passBackGL = GetStencilOpGL(d.stencilPassOpBack);
    s.failBackGL = GetStencilOpGL(d.stencilFailOpBack);
    s.zfailBackGL = GetStencilOpGL(d.stencilZFailOpBack);
    return s;
}

// --- Context table.

ContextRecordGLES::ContextRecordGLES(GfxDeviceGLES& device, ApiWrapperGLES& api) : renderTargets(device, api)
{
    // Vertex array objects are not shared between GL contexts, so each record owns one, and the
    // context it belongs to has to be current when the record is made.
    if (GetGraphicsCapsGLES().hasVertexArrayObjects)
        vertexArray = api.GenVertexArrayGL();
}

ContextTableGLES::~ContextTableGLES()
{
    for (auto& entry : m_Records)
    {
        if (GetGraphicsCapsGLES().hasVertexArrayObjects)
            m_Api.DeleteVertexArrayGL(entry.second->vertexArray);
        entry.second->renderTargets.Reset();
    }
}

// Makes the record for a context handle current, creating it on first sight. Handle 1 stands for
// the main context, the one recorded first. Init calls this with 1 on an empty table, so the first
// branch is skipped and a record is created under key 1 and noted as main; a later call with 1
// goes straight back to it, whatever context was active between.
ContextRecordGLES& ContextTableGLES::Activate(void* handle)
{
    if (handle == reinterpret_cast<void*>(1) && !m_Records.empty())
    {
        m_CurrentHandle = m_MainHandle;
        m_Current = m_Main;
    }
    else if (handle != m_CurrentHandle || m_Current == nullptr)
    {
        auto found = m_Records.find(handle);
        if (found == m_Records.end())
        {
            const bool first = m_Records.empty();
            auto record = std::make_unique<ContextRecordGLES>(m_Device, m_Api);
            found = m_Records.emplace(handle, std::move(record)).first;
            // The display's own framebuffer is the default one (not 0).
            RenderTargetStateGLES& rt = found->second->renderTargets;
            rt.SetDefaultSurfaces(nullptr, nullptr, m_Api.QueryBoundDrawFramebuffer());
            // The display's size is the viewport it left when it took over the context.
            GLint viewport[4] = {};
            GLES_CALL(m_Api, glGetIntegerv, GLenum(GL_VIEWPORT), viewport);
            rt.DefaultColor()->width = rt.DefaultDepth()->width = viewport[2];
            rt.DefaultColor()->height = rt.DefaultDepth()->height = viewport[3];
            if (first)
            {
                m_MainHandle = handle;
                m_Main = found->second.get();
            }
        }
        m_CurrentHandle = handle;
        m_Current = found->second.get();
    }
    m_Api.InvalidateStateGLES(DefaultFramebuffer(), m_Current->vertexArray);
    return *m_Current;
}

void ContextTableGLES::ResetAll()
{
    // Records stay in the map and keep their addresses; their render targets are reset. With
    // m_Current null the next Activate cannot take the unchanged-handle shortcut, while handle 1
    // still leads to m_Main.
    for (auto& entry : m_Records)
    {
        entry.second->renderTargets.Reset();
        m_Api.BindVertexArrayGL(entry.second->vertexArray);
    }
    m_Current = nullptr;
    m_CurrentHandle = nullptr;
}

uint32_t ContextTableGLES::CurrentVertexArray()
{
    // Asks GL whether the stored name is a vertex array and makes a new one if not, for example
    // after the context was lost. m_Current must not be null here, which is why ResetDefaultStates
    // tests HasCurrent first.
    if (GetGraphicsCapsGLES().hasVertexArrayObjects && !m_Api.IsVertexArrayGL(m_Current->vertexArray))
        m_Current->vertexArray = m_Api.GenVertexArrayGL();
    return m_Current->vertexArray;
}

void ContextTableGLES::ForgetSurfaceInOtherContexts(RenderSurfaceGLES* surface)
{
    for (auto& entry : m_Records)
        if (entry.second.get() != m_Current)
            entry.second->renderTargets.ForgetSurface(surface);
}

// --- Device.

GfxDeviceGLES::GfxDeviceGLES()
{
    m_World.SetIdentity();
    m_View.SetIdentity();
    m_Projection.SetIdentity();
    m_WorldView.SetIdentity();
}

GfxDeviceGLES::~GfxDeviceGLES()
{
    // The deletions below are GL calls and act on the current context, so it is made current
    // before anything else. The shutdown event follows at once, while the device's GL objects
    // still exist for the listeners.
    GetGLESHost().makeMainContextCurrent();
    SendGfxDeviceEvent(kGfxDeviceEventShutdown, m_Renderer);
    ReleaseDrawPath();
    DestroyImmediateModeAndDefaultStreams();
    ReleaseDynamicVBO();
    // Every GL buffer goes while the context is still current; buffers still
    // alive keep no data buffer of the pool.
    ForEachBuffer(kGfxBufferVertex, [](GfxBuffer* buffer) { static_cast<VertexBufferGLES*>(buffer)->ReleaseDataBuffer(); });
    ForEachBuffer(kGfxBufferIndex, [](GfxBuffer* buffer) { static_cast<IndexBufferGLES*>(buffer)->ReleaseDataBuffer(); });
    BufferPoolGLES::Destroy();
    // Surfaces the base made for the back buffer.
    if (m_BackBufferColor != nullptr)
        DeallocRenderSurface(m_BackBufferColor);
    if (m_BackBufferDepth != nullptr)
        DeallocRenderSurface(m_BackBufferDepth);
    m_BackBufferColor = m_BackBufferDepth = nullptr;
    if (GetGraphicsCapsGLES().hasSamplerObjects)
        for (uint32_t& sampler : m_Samplers)
            m_Api.DeleteSamplerGL(sampler);
    if (m_Contexts != nullptr)
    {
        // The table was built by placement new in memory from VELMO_MALLOC, so its destructor is
        // called by hand before the memory is freed. That destructor makes GL calls through m_Api,
        // so it has to run before the host releases the display's buffers.
        m_Contexts->~ContextTableGLES();
        VELMO_FREE(kMemGfxDevice, m_Contexts);
        m_Contexts = nullptr;
    }
    GetGLESHost().releaseMainDisplayBuffers();
    // The driver texts this device put in the capabilities go with it.
    GraphicsCapabilities& common = GetGraphicsCapabilities();
    for (core_string* text : {&common.rendererString, &common.vendorString, &common.versionString,
                              &common.apiNameAndVersion, &common.driverVersionString})
    {
        text->clear();
        text->shrink_to_fit();
    }
}

bool GfxDeviceGLES::Init(int level)
{
    s_ProcessLevel = level;
    GLESHost& host = GetGLESHost();
    if (!host.initMainContext(IsESLevel(level) && level == 1 ? 2 : 3))
    {
        m_InitError = "no OpenGL ES context";
        return false;
    }
    m_Renderer = level == 1 ? kGfxRendererOpenGLES20 : IsESLevel(level) ? kGfxRendererOpenGLES3x : kGfxRendererOpenGLCore;
    m_Contexts = new (VELMO_MALLOC(kMemGfxDevice, sizeof(ContextTableGLES))) ContextTableGLES(*this, m_Api);
    if (!m_Api.Init(level, &m_InitError))
        return false;
    m_Level = level;
    m_Renderer = level == 1 ? kGfxRendererOpenGLES20 : IsESLevel(level) ? kGfxRendererOpenGLES3x : kGfxRendererOpenGLCore;
    SetCurrentApiWrapperGLES(&m_Api);
    m_Api.SetMatrixDirtyBits(&m_MatrixDirty);
    SetActiveContext(reinterpret_cast<void*>(1));
    SetBackBufferColorDepthSurface(RenderTargets().DefaultColor(), RenderTargets().DefaultDepth());
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    PrintfConsole("OPENGL LOG: Creating OpenGL%s%d.%d graphics device\n", IsESLevel(level) ? " ES " : " ",
                  caps.glMajorVersion, caps.glMinorVersion);

    GfxDepthState depth;
    // Function 0 means no depth test in ApplyDepth, so with writes off this state leaves the depth
    // buffer out entirely. It also replaces a requested state when the active depth surface has no
    // storage.
    depth.depthWrite = 0;
    depth.depthFunc = 0;
    m_DefaultDepth = CreateDepthState(depth);
    BlendKeyGLES blendKey;
    // The default blend state normally has write mask 0. Where a zero colour mask cannot be used
    // it keeps mask 15 and relies on source factor 0 and destination factor 1 instead.
    // SetBlendStateChanged puts this object in place of states whose mask is 0.
    blendKey.writeMask = caps.zeroColorMaskUnusable ? 15 : 0;
    if (caps.zeroColorMaskUnusable)
    {
        blendKey.srcColor = blendKey.srcAlpha = 0;
        blendKey.dstColor = blendKey.dstAlpha = 1;
    }
    const std::array<uint8_t, 12> key = KeyBytes<12>(blendKey);
    m_DefaultBlend = &m_BlendStates.emplace(key, TranslateBlendState(blendKey)).first->second;
    ResetDefaultStates();
    for (uint32_t& sampler : m_Samplers)
        sampler = 0;

    InvalidateState();
    m_GlobalDepthBias = m_GlobalSlopeDepthBias = 0.0f;
    m_IsThreadable = true;
    InitDrawPath();
    SendGfxDeviceEvent(kGfxDeviceEventInitialize, m_Renderer);
    return true;
}

uint32_t GfxDeviceGLES::GetTextureName(TextureID texture) const
{
    const TextureEntryGLES* entry = texture != 0 ? FindTextureEntryGLES(texture) : nullptr;
    return entry != nullptr ? entry->name : 0;
}

void GfxDeviceGLES::ResetTextureUnits()
{
    // Forgets what is believed to be bound. The value -1 matches no real unit or sRGB setting, so
    // the next request goes ahead even when it equals the last one: SetSRGBWrite(false) wants 0,
    // finds -1 and does not take it for already set.
    for (TextureUnitGLES& unit : m_Units)
        unit = TextureUnitGLES();
    m_UnitsInUse = 0;
    m_ActiveUnit = -1;
    m_StencilRef = -1;
    m_OddNegativeScale = false;
    m_SRGBWriteRequested = false;
    m_FramebufferSRGB = -1;
    ResetDefaultStates();
}

void GfxDeviceGLES::ResetDefaultStates()
{
    // The m_Current objects below are recorded without GL calls of their own, so they have to
    // agree with the state InvalidateStateGLES leaves in GL. Otherwise the Apply methods would
    // find nothing to change and skip a needed call.
    m_Api.InvalidateStateGLES(m_Contexts->DefaultFramebuffer(), m_Contexts->HasCurrent() ? m_Contexts->CurrentVertexArray() : 0);
    m_CurrentDepth = m_DefaultDepth;
    m_RequestedDepth = m_DefaultDepth;
    GfxBlendState blend;
    m_CurrentBlend = CreateBlendState(blend);
    m_CurrentStencil = CreateStencilState(GfxStencilState());
    m_CurrentRaster = CreateRasterState(GfxRasterState());
    m_RequestedRaster = m_CurrentRaster;
}

// Binds a texture and a sampler to a unit, skipping what the unit's record says is there already.
// The unit is activated first because a texture bind acts on the active unit, whereas a sampler
// bind names its unit.
void GfxDeviceGLES::SetTexture(uint32_t texture, int dimension, int unit, int samplerKind)
{
    if (unit != m_ActiveUnit)
    {
        m_Api.ActivateTextureUnitGL(unit);
        m_ActiveUnit = unit;
    }
    TextureUnitGLES& record = m_Units[unit];
    if (record.samplerKind != samplerKind && GetGraphicsCapsGLES().hasComputeShaders)
    {
        uint32_t sampler = 0;
        if (samplerKind >= 0 && samplerKind <= 3)
        {
            // The shared samplers 0 to 3 are created when first wanted and then reused; kind 0
            // passes 0 and 1 to CreateSamplerGL, kind 3 passes 1 and 0. Other kinds, such as the 4
            // used by SetTextures, bind sampler 0, which leaves the texture's own parameters in
            // force.
            if (m_Samplers[samplerKind] == 0)
                m_Samplers[samplerKind] = m_Api.CreateSamplerGL(samplerKind & 1, samplerKind < 2 ? 1 : 0, 0);
            sampler = m_Samplers[samplerKind];
        }
        m_Api.BindSamplerGL(unit, sampler);
        record.samplerKind = samplerKind;
    }
    // A unit beyond the highest one used so far is bound without asking its record. With
    // m_UnitsInUse at 2, unit 4 raises it to 5. Below the mark an equal name is enough to return,
    // since a GL texture keeps the target it was first bound to.
    if (unit >= m_UnitsInUse)
        m_UnitsInUse = unit + 1;
    else if (record.texture == texture)
        return;
    m_Api.BindTextureOnActiveUnit(texture, dimension);
    record.texture = texture;
    record.dimension = dimension;
}

void GfxDeviceGLES::AddPendingMipmap(RenderSurfaceGLES* surface)
{
    if (std::find(m_PendingMipmaps.begin(), m_PendingMipmaps.end(), surface) == m_PendingMipmaps.end())
        m_PendingMipmaps.push_back(surface);
}

void GfxDeviceGLES::RemovePendingMipmap(RenderSurfaceGLES* surface)
{
    // The list holds raw pointers, so a surface has to leave it before it is freed; asking for one
    // that is not queued does nothing.
    m_PendingMipmaps.erase(std::remove(m_PendingMipmaps.begin(), m_PendingMipmaps.end(), surface), m_PendingMipmaps.end());
}

void GfxDeviceGLES::BlitTexture(TextureID texture)
{
    RenderTargets().GetBlitter().Blit(*this, GetTextureName(texture));
}

// --- State.

void GfxDeviceGLES::InvalidateState()
{
    GfxDevice::InvalidateState();
    // All three matrices count as changed: 1 for world, 2 for view, 4 for projection.
    m_MatrixDirty = 7;
    ApplyFrontFace();
    ResetTextureUnits();
    RenderTargets().ActivateDefaultOrPending(2, false);
}

// Target changes are deferred, so the pending one is bound before foreign code draws. Afterwards
// the device's picture of GL may be stale and is rebuilt by InvalidateState.
void GfxDeviceGLES::BeforePluginRender() { RenderTargets().ApplyPendingRenderTarget(); }
void GfxDeviceGLES::AfterPluginRender() { InvalidateState(); }

void GfxDeviceGLES::Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil)
{
    const float rgba[4] = {color.r, color.g, color.b, color.a};
    RenderTargets().ClearTargets(clearFlags, rgba, depth, int(stencil));
}

const DeviceBlendState* GfxDeviceGLES::CreateBlendState(const GfxBlendState& state)
{
    // The first target's settings alone make up the state. Emplacing an equal key returns the
    // entry already there, so equal descriptions share one address, and ApplyBlend can compare
    // pointers instead of contents. The objects are handed out by pointer, so they must not be
    // erased while the device may still hold them.
    const GfxBlendTargetState& t = state.targets[0];
    BlendKeyGLES key;
    key.writeMask = t.writeMask;
    key.srcColor = t.srcBlend;
    key.dstColor = t.dstBlend;
    key.srcAlpha = t.srcBlendAlpha;
    key.dstAlpha = t.dstBlendAlpha;
    key.colorOp = t.blendOp;
    key.alphaOp = t.blendOpAlpha;
    key.alphaToCoverage = state.alphaToMask;
    return &m_BlendStates.emplace(KeyBytes<12>(key), TranslateBlendState(key)).first->second;
}

const DeviceDepthState* GfxDeviceGLES::CreateDepthState(const GfxDepthState& state)
{
    DeviceDepthState object = {state, uint16_t(GetCompareFunctionGL(state.depthFunc))};
    // The key is the two description bytes and the GL function split into low and high byte;
    // GL_LESS, 0x0201, contributes 0x01 and 0x02.
    std::array<uint8_t, 4> key = {state.depthWrite, state.depthFunc, uint8_t(object.funcGL & 0xFF), uint8_t(object.funcGL >> 8)};
    return &m_DepthStates.emplace(key, object).first->second;
}

const DeviceStencilState* GfxDeviceGLES::CreateStencilState(const GfxStencilState& state)
{
    return &m_StencilStates.emplace(KeyBytes<12>(state), TranslateStencilState(state)).first->second;
}

const DeviceRasterState* GfxDeviceGLES::CreateRasterState(const GfxRasterState& state)
{
    return &m_RasterStates.emplace(KeyBytes<12>(state), DeviceRasterState{state}).first->second;
}

const DeviceBlendState* GfxDeviceGLES::BlendWithMask(const DeviceBlendState* state, uint32_t mask)
{
    BlendKeyGLES key = state->key;
    key.writeMask = mask;
    return &m_BlendStates.emplace(KeyBytes<12>(key), TranslateBlendState(key)).first->second;
}

void GfxDeviceGLES::SetBlendStateChanged(const DeviceBlendState* state)
{
    if (ActiveColorHasNoStorage())
        state = BlendWithMask(state, 0);
    else if (state->key.writeMask == 0)
        state = m_DefaultBlend;
    ApplyBlend(state);
}

void GfxDeviceGLES::ApplyBlend(const DeviceBlendState* next)
{
    const DeviceBlendState* old = m_CurrentBlend;
    if (next == old)
        return;
    m_CurrentBlend = next;
    if (old == nullptr || old->key.writeMask != next->key.writeMask)
    {
        // Bit 8 goes to the first channel and bit 1 to the last: mask 14 passes 8, 4, 2 and 0,
        // which holds back the last channel alone.
        const uint32_t m = next->key.writeMask;
        m_Api.ColorMaskGL(m & 8, m & 4, m & 2, m & 1);
    }
    // The factors and equations of a pass-through state are not sent to GL, so GL may still hold
    // those of an earlier state. Coming from one, or from null, everything is sent anew; comparing
    // with its fields could skip a call that is needed.
    const bool oldPass = old == nullptr || old->IsPassThrough();
    if (!next->IsPassThrough())
    {
        if (oldPass)
        {
            m_Api.EnableCap(kGLBlend);
            m_Api.BlendFuncSeparateGL(next->srcColorGL, next->dstColorGL, next->srcAlphaGL, next->dstAlphaGL);
        }
        else if (old->srcColorGL != next->srcColorGL || old->dstColorGL != next->dstColorGL ||
                 old->srcAlphaGL != next->srcAlphaGL || old->dstAlphaGL != next->dstAlphaGL)
            m_Api.BlendFuncSeparateGL(next->srcColorGL, next->dstColorGL, next->srcAlphaGL, next->dstAlphaGL);
        if (oldPass || old->colorOpGL != next->colorOpGL || old->alphaOpGL != next->alphaOpGL)
        {
            const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
            // Advanced equations are set for colour and alpha together, as GL does not accept them
            // in glBlendEquationSeparate. If the capability for advanced or min/max operations is
            // absent, the equation in GL stays what it was.
            if (next->mode & 2)
            {
                if (caps.hasAdvancedBlend)
                    m_Api.BlendEquationGL(next->colorOpGL);
            }
            else if (!((next->mode & 1) && !caps.hasBlendMinMax))
                m_Api.BlendEquationSeparateGL(next->colorOpGL, next->alphaOpGL);
        }
    }
    else if (!oldPass)
        m_Api.DisableCap(kGLBlend);
    m_Api.SetCap(kGLSampleAlphaToCoverage, next->key.alphaToCoverage != 0);
}

void GfxDeviceGLES::SetDepthStateChanged(const DeviceDepthState* state)
{
    ApplyDepth(ActiveDepthHasNoStorage() ? m_DefaultDepth : state);
}

void GfxDeviceGLES::ApplyDepth(const DeviceDepthState* next)
{
    const DeviceDepthState* old = m_CurrentDepth;
    if (next == old)
        return;
    m_CurrentDepth = next;
    // The value -1 stands for an unknown previous state and, like 0 for test off, makes the enable
    // below necessary. Going from 0 to 4 enables the test and sets the function, 4 to 2 sets the
    // function alone, and 4 to 0 disables the test.
    const int oldFunc = old ? old->desc.depthFunc : -1;
    if (oldFunc != next->desc.depthFunc)
    {
        if (next->desc.depthFunc != 0)
        {
            if (oldFunc <= 0)
                m_Api.EnableCap(kGLDepthTest);
            m_Api.DepthFuncGL(next->funcGL);
        }
        else
            m_Api.DisableCap(kGLDepthTest);
    }
    if (old == nullptr || old->desc.depthWrite != next->desc.depthWrite)
        m_Api.DepthMaskGL(next->desc.depthWrite != 0);
}

void GfxDeviceGLES::SetStencilStateChanged(const DeviceStencilState* state, int stencilRef)
{
    m_CurrentStencil = state;
    m_StencilRef = stencilRef;
    m_Api.SetStencilStateGL(state, stencilRef);
}

// Derives the raster state in force from the requested one, the global depth bias and the forced
// cull mode. Null means derive again from the last request. m_RequestedRaster keeps the
// description without the adjustments, so repeated calls do not add the bias twice.
void GfxDeviceGLES::ApplyRaster(const DeviceRasterState* requested)
{
    if (requested == nullptr)
        requested = m_RequestedRaster != nullptr ? m_RequestedRaster : m_CurrentRaster;
    if (requested == nullptr)
        return;
    m_RequestedRaster = requested;
    GfxRasterState desc = requested->desc;
    bool changed = false;
    if (m_GlobalDepthBias != 0.0f || m_GlobalSlopeDepthBias != 0.0f)
    {
        // The sum is cut toward zero: a bias of 2 with a global 0.75 stays 2, and -1 with -0.5
        // gives -1.
        desc.depthBias = int32_t(std::trunc(float(desc.depthBias) + m_GlobalDepthBias));
        desc.slopeScaledDepthBias += m_GlobalSlopeDepthBias;
        changed = true;
    }
    if (m_ForcedCullMode != -1)
    {
        desc.cullMode = m_ForcedCullMode;
        changed = true;
    }
    const DeviceRasterState* next = changed ? CreateRasterState(desc) : requested;
    const DeviceRasterState* old = m_CurrentRaster;
    if (next == old)
        return;
    m_CurrentRaster = next;
    if (old == nullptr || old->desc.cullMode != next->desc.cullMode)
        m_Api.SetCullMode(next->desc.cullMode);
    if (old != nullptr && old->desc.depthBias == next->desc.depthBias &&
        old->desc.slopeScaledDepthBias == next->desc.slopeScaledDepthBias)
        return;
    m_Api.PolygonOffsetGL(next->desc.slopeScaledDepthBias, float(next->desc.depthBias));
    m_Api.SetCap(kGLPolygonOffsetFill, next->desc.depthBias != 0 || next->desc.slopeScaledDepthBias != 0.0f);
}

void GfxDeviceGLES::SetSRGBWrite(bool enable)
{
    m_SRGBWriteRequested = enable;
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    if (!caps.linearRendering)
        return;
    const int wanted = enable ? 1 : 0;
    if (wanted != m_FramebufferSRGB)
    {
        if (caps.hasSRGBWriteControl)
            m_Api.SetCap(kGLFramebufferSRGB, enable);
        m_FramebufferSRGB = wanted;
    }
}

bool GfxDeviceGLES::GetSRGBWrite()
{
    const GraphicsCapsGLES& caps = GetGraphicsCapsGLES();
    return caps.hasSRGBWriteControl && caps.linearRendering && m_SRGBWriteRequested;
}

// Two inversions cancel out: with both flags equal the front face is clockwise, with one of them
// set it is counter-clockwise.
void GfxDeviceGLES::ApplyFrontFace() { m_Api.FrontFaceGL(m_UserBackface == m_OddNegativeScale ? GL_CW : GL_CCW); }

void GfxDeviceGLES::SetUserBackfaceMode(bool invert)
{
    if (m_UserBackface == invert)
        return;
    m_UserBackface = invert;
    ApplyFrontFace();
}

void GfxDeviceGLES::SetFlippedWinding(bool flipped)
{
    if (m_OddNegativeScale == flipped)
        return;
    m_OddNegativeScale = flipped;
    ApplyFrontFace();
}

void GfxDeviceGLES::SetForceCullMode(int cullMode)
{
    if (cullMode == m_ForcedCullMode)
        return;
    m_ForcedCullMode = cullMode;
    ApplyRaster(nullptr);
}

void GfxDeviceGLES::SetWorldMatrix(const Matrix4x4f& matrix)
{
    m_World = matrix;
    m_WorldView = m_View * m_World;
    m_MatrixDirty |= 1;
}

// A new view starts from an identity world; the base keeps view and view-projection.
void GfxDeviceGLES::SetViewMatrix(const Matrix4x4f& matrix)
{
    m_View = matrix;
    m_World.SetIdentity();
    m_WorldView = m_View;
    m_MatrixDirty |= 3;
    m_BuiltinParams.matrices[kBuiltinMatrixView] = matrix;
    // Computed from the projection held at this moment, so the projection has to be set before the
    // view to be part of it.
    m_BuiltinParams.matrices[kBuiltinMatrixViewProjection] = m_Projection * matrix;
}

void GfxDeviceGLES::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_Projection = matrix;
    m_MatrixDirty |= 4;
}

void GfxDeviceGLES::SetViewport(const RectInt& rect)
{
    m_Viewport = rect;
    RenderTargets().SetViewport(rect);
}

void GfxDeviceGLES::SetScissorRect(const RectInt& rect)
{
    if (!m_ScissorEnabled)
    {
        m_Api.EnableCap(kGLScissorTest);
        m_ScissorEnabled = true;
    }
    m_Scissor = rect;
    RenderTargets().SetScissor(rect);
}

void GfxDeviceGLES::DisableScissor()
{
    if (!m_ScissorEnabled)
        return;
    m_Api.DisableCap(kGLScissorTest);
    m_ScissorEnabled = false;
}

void GfxDeviceGLES::SetTextures(ShaderType, int count, const GfxTextureBinding* bindings)
{
    for (int i = 0; i < count; ++i)
    {
        const TextureEntryGLES* entry = FindTextureEntryGLES(bindings[i].texture);
        if (entry == nullptr)
            continue;
        MarkTextureFetchBarrier(m_DrawState, entry->randomWriteStamp);
        SetTexture(entry->name, entry->targetKind, bindings[i].textureUnit, 4);
    }
}

void GfxDeviceGLES::SetTextureParams(TextureID texture, TextureDimension dim, int filterMode, int wrapMode, int, bool hasMipMap,
                                     TextureColorSpace, float)
{
    const TextureEntryGLES* entry = FindTextureEntryGLES(texture);
    if (entry == nullptr || entry->name == 0)
        return;
    SetTexture(entry->name, dim, 0, 4);
    if (filterMode == 2 && !hasMipMap)
        filterMode = 1; // trilinear needs mip levels
    // Mode 2 without mip levels has become 1 and gives GL_LINEAR; with them it gives
    // GL_LINEAR_MIPMAP_LINEAR. A mipmap filter on a texture that lacks its mip levels would make
    // it incomplete in GL.
    const uint32_t minFilter = hasMipMap ? (filterMode == 0 ? GL_NEAREST_MIPMAP_NEAREST : filterMode == 1 ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR)
                                         : (filterMode == 0 ? GL_NEAREST : GL_LINEAR);
    m_Api.TexParametersGL(dim, minFilter, filterMode == 0 ? GL_NEAREST : GL_LINEAR, wrapMode == 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE);
}

uint64_t* GfxDeviceGLES::GetTextureWriteStamp(TextureID texture)
{
    TextureEntryGLES* entry = FindTextureEntryGLES(texture);
    return entry != nullptr ? &entry->randomWriteStamp : nullptr;
}

// --- Render targets.

RenderPassSetupGLES GfxDeviceGLES::ToPassSetup(const RenderTargetSetup& setup)
{
    RenderPassSetupGLES pass;
    pass.colorCount = setup.colorCount;
    for (int i = 0; i < setup.colorCount && i < kMaxColorTargets; ++i)
        pass.color[i] = static_cast<RenderSurfaceGLES*>(setup.color[i]);
    pass.depth = static_cast<RenderSurfaceGLES*>(setup.depth);
    pass.mipLevel = setup.mipLevel;
    pass.cubeFace = setup.cubemapFace;
    return pass;
}

void GfxDeviceGLES::SetRenderTargets(const RenderTargetSetup& setup)
{
    RenderPassSetupGLES pass = ToPassSetup(setup);
    // Callers name the back buffer by the base class's surfaces, while the framebuffer to bind
    // belongs to the active context. They are swapped for that context's defaults here, and the
    // two GetActive surface methods swap them back.
    if (pass.color[0] == static_cast<RenderSurfaceGLES*>(m_BackBufferColor) && pass.color[0] != nullptr)
        pass.color[0] = RenderTargets().DefaultColor();
    if (pass.depth == static_cast<RenderSurfaceGLES*>(m_BackBufferDepth) && pass.depth != nullptr)
        pass.depth = RenderTargets().DefaultDepth();
    if ((setup.flags & 0x10) == 0 && SameRenderTargets(pass, RenderTargets().Pending()))
        return;
    ++m_Stats.renderTargetChanges;
    RenderTargets().SetRenderTargets(pass);
}

void GfxDeviceGLES::DiscardContents(RenderSurface*& surface)
{
    if (surface != nullptr)
        RenderTargets().UpdateStoreFlags(static_cast<RenderSurfaceGLES*>(surface));
}

RenderSurface* GfxDeviceGLES::GetActiveRenderColorSurface(int index)
{
    RenderSurfaceGLES* s = RenderTargets().Pending().color[index];
    return s == RenderTargets().DefaultColor() ? m_BackBufferColor : s;
}

RenderSurface* GfxDeviceGLES::GetActiveRenderDepthSurface()
{
    RenderSurfaceGLES* s = RenderTargets().Pending().depth;
    return s == RenderTargets().DefaultDepth() ? m_BackBufferDepth : s;
}

int GfxDeviceGLES::GetActiveRenderTargetCount() { return RenderTargets().Pending().colorCount; }

size_t GfxDeviceGLES::RenderSurfaceStructMemorySize(bool) { return sizeof(RenderSurfaceGLES); }

// --- Frames and contexts.

void GfxDeviceGLES::BeginFrame()
{
    m_InsideFrame = true;
    RenderTargetStateGLES& rt = RenderTargets();
    rt.DefaultColor()->loadAction = 2;
    rt.DefaultDepth()->loadAction = 2;
    rt.ActivateDefaultOrPending(0, false);
}

void GfxDeviceGLES::EndFrame()
{
    RenderTargets().DiscardDefaultDepthIfCurrent();
    BufferPoolGLES::Get().AdvanceFrame();
    m_InsideFrame = false;
}

void GfxDeviceGLES::PresentFrame() { GetGLESHost().presentMainDisplay(); }

bool GfxDeviceGLES::HandleInvalidState()
{
    // The display stand-in never loses its context: no reset is asked.
    InvalidateState();
    return true;
}

void GfxDeviceGLES::FinishRendering() { m_Api.SubmitGL(1); }

void GfxDeviceGLES::AcquireThreadOwnership()
{
    GetGLESHost().makeMainContextCurrent();
    // The host may bind its own framebuffer when it makes the context current;
    // the binding cache would then name a framebuffer that is not bound, and a
    // hand-over between a target's bind and its clear or draw would send them
    // to the host's framebuffer.
    m_Api.RestoreFramebufferBindingsGL();
}

void GfxDeviceGLES::ReleaseThreadOwnership()
{
    // Submitting needs a current context, so it comes before the host takes the context away;
    // AcquireThreadOwnership makes it current again on the thread that takes over.
    m_Api.SubmitGL(0);
    GetGLESHost().clearCurrentContext();
}

void GfxDeviceGLES::SetActiveContext(void* nativeContext)
{
    // Selects the record for a context without making that context current in the host; it has to
    // be current already, since the steps below make GL calls. The pointer is set first because
    // RenderTargets() reads it.
    m_RenderTargets = &m_Contexts->Activate(nativeContext).renderTargets;
    ResetTextureUnits();
    GenerateQueuedMipmaps();
    RenderTargets().RecreateDefault();
}

void GfxDeviceGLES::SetTextureName(TextureID texture, const char* name)
{
    const TextureEntryGLES* entry = FindTextureEntryGLES(texture);
    if (entry != nullptr && name != nullptr)
        m_Api.SetObjectLabel(8, entry->name, int(strlen(name)), name);
}

void GfxDeviceGLES::SetRenderSurfaceName(RenderSurface* surface, const char* name)
{
    RenderSurfaceGLES* s = static_cast<RenderSurfaceGLES*>(surface);
    if (s == nullptr || name == nullptr || (s->flags & kSurfaceCreateFailed) != 0)
        return;
    if (const uint32_t texture = GetTextureName(s->textureID))
        m_Api.SetObjectLabel(8, texture, int(strlen(name)), name);
    else
        m_Api.SetObjectLabel(9, s->renderbuffer, int(strlen(name)), name);
}

void GfxDeviceGLES::RecreateResources()
{
    ReleaseDynamicVBO();
    ReloadResourcesAfterContextLoss(7);
    // ResetAll leaves no current record, so m_RenderTargets is cleared too, and activation has to
    // follow before InvalidateState, which goes through RenderTargets().
    m_Contexts->ResetAll();
    m_RenderTargets = nullptr;
    SetActiveContext(reinterpret_cast<void*>(1));
    InvalidateState();
}

RenderTextureFormat GfxDeviceGLES::GetDefaultRTFormat() const { return GetGraphicsCapabilities().defaultRTFormat; }

RenderTextureFormat GfxDeviceGLES::GetDefaultHDRRTFormat() const
{
    return GetGraphicsCapabilities().supportsRenderTextureFormat[2] ? 2 : GetDefaultRTFormat();
}

void GfxDeviceGLES::SetStereoTarget(int eye)
{
    const uint32_t buffer = eye != 0 ? 0x0403 /*BACK_RIGHT*/ : 0x0402 /*BACK_LEFT*/;
    if (IsDesktopLevel(m_Level))
        m_Api.DrawBuffersGL(1, &buffer);
}

void GfxDeviceGLES::ClearWithStates(bool color, bool depth, bool stencil, const float rgba[4], int stencilValue, float depthValue)
{
    // GL clears obey the colour, depth and stencil write masks, so each buffer to be cleared first
    // has its mask opened. This goes through the cached states, which keeps the m_Current fields
    // true to GL: the next state set afterwards finds the open mask and changes it where needed.
    // With no buffer chosen no GL call is made.
    uint32_t bits = 0;
    if (color)
    {
        ApplyBlend(BlendWithMask(m_CurrentBlend != nullptr ? m_CurrentBlend : m_DefaultBlend, 15));
        bits |= GL_COLOR_BUFFER_BIT;
        if (GetGraphicsCapsGLES().hasNVCoverageSample)
            bits |= GL_COVERAGE_BUFFER_BIT_NV;
    }
    if (depth)
    {
        GfxDepthState d = m_CurrentDepth->desc;
        d.depthWrite = 1;
        ApplyDepth(CreateDepthState(d));
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (stencil)
    {
        GfxStencilState s = m_CurrentStencil->desc;
        s.writeMask = 255;
        SetStencilState(CreateStencilState(s), m_StencilRef);
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    if (bits != 0)
        m_Api.ClearGL(bits, rgba, depthValue, stencilValue);
}

// --- Creation.

int GetGLESLevelForRenderer(int renderer, int selectedAPI)
{
    switch (renderer)
    {
    // Selections 2 to 5 become levels 1 to 4, so 3 gives 2; a selection outside that range, such
    // as 0, gives 4.
    case kGfxRendererOpenGLES3x: return (selectedAPI >= 2 && selectedAPI <= 5) ? selectedAPI - 1 : 4;
    case kGfxRendererOpenGLCore: return 13;
    case kGfxRendererOpenGLES20: return 1;
    default: return 0;
    }
}

GfxDevice* CreateGfxDeviceGLES(int renderer)
{
    const int selected = GetGfxHostServices().getSelectedRenderingAPI();
    LoadGLESOptionsFromCommandLine();
    GfxDeviceGLES* device = VELMO_NEW(GfxDeviceGLES, kMemGfxDevice)();
    if (device->Init(GetGLESLevelForRenderer(renderer, selected)))
        return device;
    PrintfConsole("OPENGL LOG: GfxDeviceGLES::Init failed: %s\n", device->GetInitError().c_str());
    VELMO_DELETE(device, kMemGfxDevice);
    return nullptr;
}

namespace
{
GfxDevice* GLESFactory(int renderer, uint32_t) { return CreateGfxDeviceGLES(renderer); }
}

void RegisterGfxDeviceGLESFactories()
{
    for (int renderer : {kGfxRendererOpenGLES20, kGfxRendererOpenGLES3x, kGfxRendererOpenGLCore})
        if (!HasGfxDeviceFactory(renderer))
            RegisterGfxDeviceFactory(renderer, &GLESFactory);
}

void GfxDeviceGLES::SetBackBufferColorDepthSurface(RenderSurface* color, RenderSurface* depth)
{
    GfxThreadableDevice::SetBackBufferColorDepthSurface(color, depth);
    RenderTargetStateGLES& targets = RenderTargets();
    // A surface of the display (not the context's own framebuffer) is bound
    // whenever the back buffer is: it becomes the default target.
    if (color != nullptr && color != targets.DefaultColor() && !color->backBuffer)
    {
        // Reached when the colour surface is not one of the context's own; the call from Init
        // passes the defaults themselves and does not get here. A missing depth surface, or one
        // marked backBuffer, keeps the present default depth.
        targets.SetDefaultSurfaces(static_cast<RenderSurfaceGLES*>(color),
                                   depth != nullptr && !depth->backBuffer ? static_cast<RenderSurfaceGLES*>(depth)
                                                                          : targets.DefaultDepth(),
                                   ~0u);
    }
}
