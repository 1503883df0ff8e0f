// The device object: host answers, the process-wide context, capabilities,
// construction and destruction, transforms, state objects and their setters,
// debug labels and the factory of renderer 16.
#include "Runtime/GraphicsBackends/Metal/GfxDeviceMetal.h"

#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Screen/ScreenManager.h"

// --- Host answers.
namespace
{
MTLDeviceRef StandAloneDevice() { return MTLCreateSystemDefaultDevice(); }
MTLBundle* StandAloneBundle() { return MTLFrameworkBundle(); }
// The static local makes the queue on the first call and returns that same one afterwards, so work
// from all callers goes through one queue.
MTLCommandQueueRef StandAloneQueue()
{
    static MTLCommandQueueRef queue = MTLCreateSystemDefaultDevice()->NewCommandQueue();
    return queue;
}
// A callable no-op, so the host table has no null entries and callers need not test before
// calling.
void Nothing() {}
RenderSurfaceMetal* NoDisplayBuffer() { return nullptr; }
void NoPresent(const VelmoFrameStats&) {}
int HostPhysicalMemory() { return GetGfxHostServices().getPhysicalMemoryMB(); }
// Answering true keeps GetDepthStencilStateMTL from swapping the stencil faces.
bool System81() { return true; }
// Reports 0 by 0 when there is no screen manager, so both outputs are always written.
void ScreenSize(int* width, int* height)
{
    ScreenManager* screen = GetScreenManagerPtr();
    *width = screen != nullptr ? screen->GetWidth() : 0;
    *height = screen != nullptr ? screen->GetHeight() : 0;
}

// The entries are matched to the struct by position. Neighbours such as the two no-ops, or the two
// display buffers, have the same type, so the compiler would not notice if they were swapped.
const MetalHostServices kStandAlone = {&StandAloneDevice, &StandAloneBundle, &StandAloneQueue, &Nothing, &Nothing,
                                       &NoDisplayBuffer,  &NoDisplayBuffer,  &NoPresent,       &HostPhysicalMemory,
                                       &System81,         &ScreenSize};
MetalHostServices s_Host = kStandAlone;

// Picks the given callback, or the stand-alone one if it is null. The field's earlier value is
// never kept.
template<class T>
void Take(T& field, T given, T fallback)
{
    field = given != nullptr ? given : fallback;
}

// Set by the constructor and cleared by the destructor of the same object, so it names the most
// recently constructed device, or null.
GfxDeviceMetal* s_Device = nullptr;
}

MetalHostServices& GetMetalHostServices() { return s_Host; }

// Null restores the stand-alone table. Otherwise the table is replaced as a whole: an entry left
// null goes back to its stand-alone answer, not to the one from an earlier call, so a host must
// pass all its callbacks together.
void SetMetalHostServices(const MetalHostServices* services)
{
    if (services == nullptr)
    {
        s_Host = kStandAlone;
        return;
    }
    Take(s_Host.getMetalDevice, services->getMetalDevice, kStandAlone.getMetalDevice);
    Take(s_Host.getMetalBundle, services->getMetalBundle, kStandAlone.getMetalBundle);
    Take(s_Host.getMetalCommandQueue, services->getMetalCommandQueue, kStandAlone.getMetalCommandQueue);
    Take(s_Host.initMainDisplayRendering, services->initMainDisplayRendering, kStandAlone.initMainDisplayRendering);
    Take(s_Host.startFrameRendering, services->startFrameRendering, kStandAlone.startFrameRendering);
    Take(s_Host.getMainDisplayColorBuffer, services->getMainDisplayColorBuffer, kStandAlone.getMainDisplayColorBuffer);
    Take(s_Host.getMainDisplayDepthBuffer, services->getMainDisplayDepthBuffer, kStandAlone.getMainDisplayDepthBuffer);
    Take(s_Host.presentCallback, services->presentCallback, kStandAlone.presentCallback);
    Take(s_Host.getPhysicalMemoryMB, services->getPhysicalMemoryMB, kStandAlone.getPhysicalMemoryMB);
    Take(s_Host.isSystemVersion81OrLater, services->isSystemVersion81OrLater, kStandAlone.isSystemVersion81OrLater);
    Take(s_Host.getScreenSize, services->getScreenSize, kStandAlone.getScreenSize);
}

// Created on first use and kept until the process ends, so it outlives any single device. That is
// why the device constructor has to reset what an earlier device may have left in it.
MetalContext& GetMetalContext()
{
    static MetalContext context;
    return context;
}

// Counts descriptors per class, and does nothing if the class was not found in the bundle. Relaxed
// ordering is enough because the number is only a tally and no other data depends on it. The
// argument must be a valid index into the class array.
void NoteDescriptorMade(int descriptorClass)
{
    if (MTLClass* c = GetMetalContext().classes[descriptorClass])
        c->instancesMade.fetch_add(1, std::memory_order_relaxed);
}

GfxDeviceMetal* GetGfxDeviceMetal() { return s_Device; }

// --- Capabilities.
void InitMetalCapabilities(const MTLDevice& device)
{
    PrintfConsole("Initializing Metal device caps\n");
    GraphicsCapabilities& caps = GetGraphicsCapabilities();
    caps.rendererString = device.name.c_str();
    caps.vendorString = "Apple";
    caps.driverVersionString = "Metal";
    caps.versionString = caps.driverVersionString;
    caps.apiNameAndVersion = caps.driverVersionString;
    caps.shaderLevel = 30;
    caps.defaultStreamChannels = 134; // normal, colour, tangent
    // Physical memory rounded up to a power of two, a quarter of it.
    const int physical = s_Host.getPhysicalMemoryMB();
    // For example, 3000 MB rounds up to 4096 and reports 1024, while exactly 2048 stays 2048 and
    // reports 512. If the host reports 0 or less, the earlier value is kept.
    int rounded = 1;
    while (rounded < physical)
        rounded <<= 1;
    caps.videoMemoryMB = physical > 0 ? float(rounded / 4) : caps.videoMemoryMB;
    caps.maxAnisotropy = 16;
    caps.maxTextureUnits = caps.maxTextureUnitsVertex = caps.maxTextureUnitsCompute = 16;
    caps.maxTextureSize = caps.maxCubeMapSize = caps.maxRenderTextureSize = 4096;
    caps.maxMRTs = 4;
    caps.hasMipMappedRenderTextures = true;
    caps.supportsMultisampledRenderTextures = true;
    caps.hasBlendSquare = caps.hasSeparateAlphaBlend = caps.hasBlendSub = caps.hasBlendMinMax = true;
    caps.has3DTextures = true;
    caps.npotSupport = 2;
    caps.npotRenderTextureLevel = 2;
    caps.clearThroughDevice = false;
    caps.supportsRenderTextures = true;
    caps.hasRenderToCubemap = true;
    caps.hasStencil = caps.hasRenderTargetStencil = true;
    caps.canSampleRenderTextureDepth = true;
    caps.hasNativeShadowMap = true;
    caps.has16BitFloatVertex = true;
    caps.hasGPUSkinning = false;
    caps.level = 0;
    for (int format : {14, 15, 16, 17, 18, 19, 20, 30, 31, 32, 33, 41, 42, 43, 44, 45, 46, 47})
        caps.supportsTextureFormat[format] = true;
    // These are cleared explicitly, so an earlier true cannot survive. Numbers in neither list
    // keep whatever they held before.
    for (int format : {9, 10, 11, 12})
        caps.supportsTextureFormat[format] = false;
    for (int format : {0, 1, 2, 3, 4, 5, 6, 8, 11, 12, 13, 14, 15, 16, 17, 18, 19})
        caps.supportsRenderTextureFormat[format] = true;
}

// --- Construction.
GfxDeviceMetal::GfxDeviceMetal(const MTLDeviceRef& device)
{
    // The context may still hold what a previous device left, so the device, encoder, pass state
    // and back buffers are all reset before anything uses them.
    MetalContext& context = GetMetalContext();
    // The order has to match the descriptor class constants in MetalContext, because the position
    // here becomes the index NoteDescriptorMade uses. A name out of place would count under the
    // wrong class.
    static const char* const kClassNames[MetalContext::kDescriptorClassCount] = {
        "MTLDepthStencilDescriptor", "MTLStencilDescriptor", "MTLRenderPipelineDescriptor",
        "MTLRenderPipelineColorAttachmentDescriptor", "MTLRenderPassDescriptor", "MTLRenderPassAttachmentDescriptor",
        "MTLRenderPassColorAttachmentDescriptor", "MTLRenderPassDepthAttachmentDescriptor",
        "MTLRenderPassStencilAttachmentDescriptor", "MTLSamplerDescriptor", "MTLVertexDescriptor",
        "MTLVertexAttributeDescriptor", "MTLVertexBufferLayoutDescriptor", "MTLTextureDescriptor"};
    MTLBundle* bundle = s_Host.getMetalBundle();
    // Without a bundle all classes are null, which just turns the counting off.
    for (int i = 0; i < MetalContext::kDescriptorClassCount; ++i)
        context.classes[i] = bundle != nullptr ? bundle->ClassNamed(kClassNames[i]) : nullptr;
    context.device = device;
    context.encoder = nullptr;
    context.pass = RenderPassStateMetal();

    for (RenderSurfaceMetal* surface : {&context.backBufferColor, &context.backBufferDepth})
    {
        // The textures are released before the memset, which would otherwise wipe the only
        // pointers this surface has to them.
        MTLRelease(surface->texture);
        MTLRelease(surface->secondTexture);
        std::memset(static_cast<void*>(surface), 0, sizeof(RenderSurfaceMetal));
        surface->samples = 1;
        surface->dim = kTexDim2D;
        surface->backBuffer = true;
    }
    // The depth surface keeps the false left by the memset; DrawBuffers depends on that flag to
    // accept its second texture as stencil.
    context.backBufferColor.colorSurface = true;
    m_BackBufferColor = &context.backBufferColor;
    m_BackBufferDepth = &context.backBufferDepth;

    m_World.SetIdentity();
    m_View.SetIdentity();
    m_ProjectionAsGiven.SetIdentity();
    m_DeviceProjection.SetIdentity();
    m_WorldView.SetIdentity();

    m_Ring.NextFrame();
    // Marks everything dirty, so the first draw sends its full state.
    InvalidateState();
    ResetFrameStats();
    m_GlobalDepthBias = m_GlobalSlopeDepthBias = 0.0f;
    m_Renderer = kGfxRendererMetal;
    m_IsThreadable = true;
    m_DeviceParameter = -1;
    m_UserBackface = false;
    m_BackEndValue = 2;
    const float ones[4] = {1, 1, 1, 1};
    // The four floats make up the 16 bytes that the constant layout in GetPipelineStateMTL
    // declares as its stride.
    m_DefaultAttributes = device->NewBuffer(ones, sizeof(ones));
    // Stream 4 is one past the four mesh streams; with the shift by one it becomes buffer index 5,
    // where DrawBuffers binds the default attributes.
    m_DefaultChannel.stream = 4;
    m_DefaultChannel.offset = 0;
    m_DefaultChannel.format = 0; // 32-bit float
    m_DefaultChannel.dimension = 4;
    s_Device = this;
    InstallMetalProgramMaker(true);
}

// Tears down in order: the open encoder first, then buffers, declarations and samplers, then the
// shutdown event, and last the global pointer.
GfxDeviceMetal::~GfxDeviceMetal()
{
    MetalContext& context = GetMetalContext();
    if (context.encoder != nullptr)
    {
        // Metal does not allow an encoder to be released while it is still encoding, so it is
        // ended before the reference is dropped.
        context.encoder->EndEncoding();
        context.encoder = nullptr;
    }
    ReleaseDynamicVBO();
    DestroyImmediateModeAndDefaultStreams();
    m_Declarations.Clear();
    m_Ring.Release();
    m_Samplers.clear();
    m_DefaultAttributes = nullptr;
    // Sent while s_Device is still set, so a listener can still reach this device through
    // GetGfxDeviceMetal.
    SendGfxDeviceEvent(kGfxDeviceEventShutdown, kGfxRendererMetal);
    // If a newer device has taken over the global pointer, that pointer and the program maker
    // belong to it and are left alone.
    if (s_Device == this)
    {
        s_Device = nullptr;
        InstallMetalProgramMaker(false);
    }
}

// Forgets what the encoder was told, so the next draw sends it all again. The chosen state objects
// and textures are kept; only the record of what was sent is dropped. The stencil reference of -1
// makes SetStencilState see any ordinary reference as a change.
void GfxDeviceMetal::InvalidateState()
{
    m_RasterDirty = m_DepthStencilDirty = m_TexturesDirty = true;
    for (int i = 0; i < 4; ++i)
    {
        m_BoundBuffers[i] = nullptr;
        m_BoundOffsets[i] = -1;
    }
    m_Pipeline = nullptr;
    m_StencilRef = -1;
}

// A flip reverses the winding, which belongs to the raster state, and is also part of the
// depth-stencil key, so both are marked dirty along with the projection bit.
void GfxDeviceMetal::SetProjectionFlipY(bool flip)
{
    if (flip == m_ProjectionFlipped)
        return;
    GfxThreadableDevice::SetProjectionFlipY(flip);
    m_MatrixDirty |= 4;
    m_RasterDirty = m_DepthStencilDirty = true;
}

// --- Transforms.
void GfxDeviceMetal::SetWorldMatrix(const Matrix4x4f& matrix)
{
    m_World = matrix;
    // In m_MatrixDirty, bit 1 stands for the world matrix, 2 for the view and 4 for the
    // projection.
    m_MatrixDirty |= 1;
}

// Setting the view also resets the world matrix to identity, so the world matrix must be set after
// it; hence both bits, 1 and 2, are marked. The view-projection product stored here uses the
// device projection as it stands at this moment.
void GfxDeviceMetal::SetViewMatrix(const Matrix4x4f& matrix)
{
    m_View = matrix;
    m_BuiltinParams.matrices[kBuiltinMatrixView] = matrix;
    m_BuiltinParams.matrices[kBuiltinMatrixViewProjection] = m_DeviceProjection * matrix;
    m_World.SetIdentity();
    m_MatrixDirty |= 3;
}

// Keeps the caller's matrix untouched and converts a copy, so the original stays available after
// the device adjustments.
void GfxDeviceMetal::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_ProjectionAsGiven = matrix;
    m_DeviceProjection = matrix;
    // Clip depth 0..1, and the flip when rendering upside down.
    CalculateDeviceProjectionMatrix(m_DeviceProjection, false, m_ProjectionFlipped);
    m_MatrixDirty |= 4;
}

// Multiplies only if the world or view has changed since the last call, then clears those two bits
// and leaves the projection bit. The reference points at a member, so a later call can change what
// it shows.
const Matrix4x4f& GfxDeviceMetal::GetWorldViewMatrix() const
{
    if (m_MatrixDirty & 3)
    {
        m_WorldView = m_View * m_World;
        m_MatrixDirty &= ~3u;
    }
    return m_WorldView;
}

// --- State objects.
namespace
{
// Returns the one stored object for a given description, adding it on first use. The description
// is compared byte for byte, padding included. Equal descriptions give the same pointer, which
// lets the setters and the cache keys compare addresses alone. This depends on a map whose entries
// do not move when others are added.
template<class Map, class Desc>
const typename Map::mapped_type* Intern(Map& map, const Desc& desc)
{
    typename Map::key_type key;
    std::memcpy(key.data(), &desc, sizeof(desc));
    auto found = map.find(key);
    if (found == map.end())
        found = map.emplace(key, typename Map::mapped_type{desc}).first;
    return &found->second;
}
}

const DeviceBlendState* GfxDeviceMetal::CreateBlendState(const GfxBlendState& state) { return Intern(m_BlendStates, state); }
const DeviceDepthState* GfxDeviceMetal::CreateDepthState(const GfxDepthState& state) { return Intern(m_DepthStates, state); }
const DeviceStencilState* GfxDeviceMetal::CreateStencilState(const GfxStencilState& state)
{
    return Intern(m_StencilStates, state);
}
const DeviceRasterState* GfxDeviceMetal::CreateRasterState(const GfxRasterState& state)
{
    return Intern(m_RasterStates, state);
}

// Comparing pointers is enough to detect a change, because CreateRasterState returns the same
// object for equal settings.
void GfxDeviceMetal::SetRasterState(const DeviceRasterState* state)
{
    if (state == m_Raster)
        return;
    m_Raster = state;
    m_RasterDirty = true;
}

void GfxDeviceMetal::SetDepthState(const DeviceDepthState* state)
{
    if (state == m_Depth)
        return;
    m_Depth = state;
    m_DepthStencilDirty = true;
}

// The reference is checked along with the state, since either may change alone. It goes straight
// to the encoder and is not part of the cache key, so draws that differ only in reference share
// one Metal object.
void GfxDeviceMetal::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    if (state == m_Stencil && stencilRef == m_StencilRef)
        return;
    m_Stencil = state;
    m_StencilRef = stencilRef;
    m_DepthStencilDirty = true;
}

// Reverses the winding rather than the cull mode, which is why only the raster state is marked.
void GfxDeviceMetal::SetUserBackfaceMode(bool invert)
{
    if (invert == m_UserBackface)
        return;
    m_UserBackface = invert;
    m_RasterDirty = true;
}

// Passing -1 lifts the override and returns to the raster state's own mode.
void GfxDeviceMetal::SetForceCullMode(int cullMode)
{
    if (cullMode == m_ForcedCullMode)
        return;
    m_ForcedCullMode = cullMode;
    m_RasterDirty = true;
}

void GfxDeviceMetal::SetWireframe(bool wire)
{
    if (wire == m_Wireframe)
        return;
    m_Wireframe = wire;
    m_RasterDirty = true;
}

// Feeds the same winding test as the user backface mode; setting both cancels out.
void GfxDeviceMetal::SetFlippedWinding(bool flipped)
{
    if (flipped == m_OddNegativeScale)
        return;
    m_OddNegativeScale = flipped;
    m_RasterDirty = true;
}

// Marks the raster state dirty even when the values are unchanged, unlike the setters above, so
// repeated calls cost a resend on the next draw.
void GfxDeviceMetal::SetGlobalDepthBias(float bias, float slopeBias)
{
    m_GlobalDepthBias = bias;
    m_GlobalSlopeDepthBias = slopeBias;
    m_RasterDirty = true;
}

// --- Debug labels.
void GfxDeviceMetal::SetTextureName(TextureID texture, const char* name)
{
    if (MTLTexture* t = GetNativeTextureMTL(texture))
        t->label = name != nullptr ? name : "";
}

// Surfaces without storage are skipped. Where there are two textures, both get the same label.
void GfxDeviceMetal::SetRenderSurfaceName(RenderSurface* surface, const char* name)
{
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(surface);
    if (s == nullptr || (s->flags & kSurfaceMetalNoStorage) != 0)
        return;
    if (s->texture != nullptr)
        s->texture->label = name != nullptr ? name : "";
    if (s->secondTexture != nullptr)
        s->secondTexture->label = name != nullptr ? name : "";
}

// Labels only the buffer that is current now; one that becomes current later is not touched by
// this call.
void GfxDeviceMetal::SetBufferName(GfxBuffer* buffer, const char* name)
{
    if (buffer == nullptr)
        return;
    if (const MTLBufferRef& current = StorageOf(buffer).Current())
        current->label = name != nullptr ? name : "";
}

// The implementation code is tested before the cast, because the static_cast would be invalid for
// a program of another kind.
void GfxDeviceMetal::SetGpuProgramName(GpuProgram* program, const char* name)
{
    if (program != nullptr && program->GetImplementationCode() == 2)
        static_cast<GpuProgramMetal*>(program)->SetName(name);
}

// --- Creation.
GfxDevice* CreateGfxDeviceMetal()
{
    // The host sets up its display before the screen size is asked for and before the device is
    // requested.
    s_Host.initMainDisplayRendering();
    int width = 0, height = 0;
    s_Host.getScreenSize(&width, &height);
    PrintfConsole("Init: screen size %ux%u\n", unsigned(width), unsigned(height));
    MTLDeviceRef device = s_Host.getMetalDevice();
    // Gives up before the capabilities are touched, so a failed start leaves them as they were and
    // sends no initialize event.
    if (device == nullptr)
        return nullptr;
    InitMetalCapabilities(*device);
    GfxDeviceMetal* created = VELMO_NEW(GfxDeviceMetal, kMemGfxDevice)(device);
    // Sent after construction, when GetGfxDeviceMetal already returns the new device; the
    // destructor sends the matching shutdown event.
    SendGfxDeviceEvent(kGfxDeviceEventInitialize, kGfxRendererMetal);
    return created;
}

namespace
{
// Adapts the creator to the factory signature and ignores both arguments.
GfxDevice* MetalFactory(int, uint32_t) { return CreateGfxDeviceMetal(); }
int SelectedMetal() { return 4; }
}

void AnswerMetalAsSelectedAPI()
{
    // The table starts out zeroed, so every entry apart from the selected API is passed as null.
    GfxHostServices services = {};
    services.getSelectedRenderingAPI = &SelectedMetal;
    SetGfxHostServices(&services);
}

// Can be called repeatedly: a factory already registered for this renderer is left in place.
void RegisterGfxDeviceMetalFactory()
{
    if (!HasGfxDeviceFactory(kGfxRendererMetal))
        RegisterGfxDeviceFactory(kGfxRendererMetal, &MetalFactory);
}
