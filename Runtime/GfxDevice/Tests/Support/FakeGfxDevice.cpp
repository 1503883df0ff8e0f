/*
 * Stands in for a real graphics back end by keeping what callers pass in plain members and CPU
 * memory, so that tests can read it back. Most overrides store their arguments and then call
 * Record, which appends a name and numbers to a compact log. SyncCalls turns new log entries into
 * FakeGfxCall records when a test asks for them, so the cost of building those falls on reading.
 * State objects are interned descriptions and vertex declarations come from a cache, both owned by
 * the device. File-level statics hold the settings and counts of the fake program factories and
 * the last device made through the device factory.
 */
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/Math/Color.h"

namespace
{
// State descriptions compared byte-wise, like the back ends' caches.
template<class Desc>
struct DescLess
{
    // Padding bytes take part as well, so two descriptions share an entry only when their whole
    // memory matches. The resulting order has no meaning beyond being consistent.
    bool operator()(const Desc& a, const Desc& b) const { return std::memcmp(&a, &b, sizeof(Desc)) < 0; }
};

// The value is a second, heap-held copy of the key. Its address is what callers hold as the state
// object, and since no entry is ever erased it stays valid as long as the map does.
template<class Desc>
using StateMap = std::map<Desc, std::unique_ptr<Desc>, DescLess<Desc>>;

// Returns the one stored copy for a description, making it on first request. Byte-equal
// descriptions therefore give the same pointer, and comparing pointers is enough to tell states
// apart.
template<class Desc>
const Desc* Intern(StateMap<Desc>& map, const Desc& desc)
{
    auto found = map.find(desc);
    if (found != map.end())
        return found->second.get();
    auto stored = std::make_unique<Desc>(desc);
    // Taken before the move below, after which stored is null.
    const Desc* pointer = stored.get();
    map.emplace(desc, std::move(stored));
    return pointer;
}

// Chooses the concrete type from the buffer's kind and casts without a check, so it may only be
// given buffers made by this device. A null buffer gives null, which callers use as their early
// exit.
std::vector<uint8_t>* BufferBytes(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return nullptr;
    if (buffer->GetKind() == kGfxBufferVertex)
        return &static_cast<FakeVertexBuffer*>(buffer)->data;
    return &static_cast<FakeIndexBuffer*>(buffer)->data;
}

// Written into a surface's platformCreated when platform creation succeeds;
// DestroyRenderSurfacePlatform sets the field back to 0.
const uint32_t kPlatformMarker = 0xFA4E5EEDu;

// Read at the moment a program is made, so a later change leaves existing programs as they were.
bool s_ProgramsSupported = true;
// Counts programs made since the factories were last installed, unsupported ones included.
int s_ProgramCreateCount = 0;

// Common end of both factories: the kind tells them apart afterwards (0 from GLSL, 1 from Metal).
// An unsupported program is still a real object with its vertex input filled in; only its support
// flag differs.
GpuProgram* MakeFakeProgram(int kind, int programType, CreateGpuProgramOutput& output)
{
    ++s_ProgramCreateCount;
    FakeGpuProgram* program = new FakeGpuProgram(kind, programType);
    program->SetNotSupported(!s_ProgramsSupported);
    output.GetOrCreateVertexInputs().Add(0, 0);
    return program;
}

// The GLSL factory receives a level where the Metal one receives a program type, so GetProgramType
// answers that level for GLSL programs. The source text and its size are ignored.
GpuProgram* FakeGlslFactory(int level, const char*, size_t, CreateGpuProgramOutput& output)
{
    return MakeFakeProgram(0, level, output);
}

GpuProgram* FakeMetalFactory(int programType, const char*, size_t, CreateGpuProgramOutput& output)
{
    return MakeFakeProgram(1, programType, output);
}

// Not an owner. Only FakeDeviceFactory sets it, so a device made directly or by
// ScopedFakeGfxDevice does not show up here.
FakeGfxDevice* s_LastCreated = nullptr;

GfxDevice* FakeDeviceFactory(int renderer, uint32_t flags)
{
    FakeGfxDevice* device = VELMO_NEW(FakeGfxDevice, kMemGfxDevice)(renderer);
    device->GetFrameStats().clientSecond = int32_t(flags); // lets tests see the flags passed
    s_LastCreated = device;
    return device;
}
}

// One map per kind of state, so descriptions of different types can never be mistaken for each
// other. The type is complete only in this file, which is why the device's constructor and
// destructor have to be defined here: unique_ptr needs the full type to delete it.
struct FakeGfxDevice::StateCache
{
    StateMap<GfxBlendState> blend;
    StateMap<GfxDepthState> depth;
    StateMap<GfxStencilState> stencil;
    StateMap<GfxRasterState> raster;
};

class FakeVertexDeclaration : public VertexDeclaration
{
public:
    VertexChannelsLayout layout;
};

class FakeGfxDevice::DeclarationCache : public VertexDeclarationCache
{
public:
    // Clears while this class's DestroyVertexDeclaration can still be reached. From the base
    // destructor a virtual call would no longer arrive at the override.
    ~DeclarationCache() override { Clear(); }
    // Counts declarations really made, not requests, and is not lowered when one is destroyed.
    int creates = 0;

protected:
    VertexDeclaration* CreateVertexDeclaration(const VertexChannelsLayout& layout) override
    {
        ++creates;
        FakeVertexDeclaration* declaration = new FakeVertexDeclaration();
        declaration->layout = layout;
        return declaration;
    }
    void DestroyVertexDeclaration(VertexDeclaration* declaration) override { delete declaration; }
};

FakeGfxDevice::FakeGfxDevice(int renderer)
    : m_States(std::make_unique<StateCache>())
    , m_Declarations(std::make_unique<DeclarationCache>())
{
    m_Renderer = renderer;
    m_World.SetIdentity();
    m_View.SetIdentity();
    m_Projection.SetIdentity();
    m_DeviceProjection.SetIdentity();
    m_WorldView.SetIdentity();
}

FakeGfxDevice::~FakeGfxDevice()
{
    // These base helpers run in this body because the overrides and members of the fake are still
    // alive here; once it ends, virtual calls no longer reach this class.
    DestroyImmediateModeAndDefaultStreams();
    ReleaseDynamicVBO();
    // Surfaces the base made for the back buffer.
    if (m_BackBufferColor != nullptr)
        DeallocRenderSurface(m_BackBufferColor);
    if (m_BackBufferDepth != nullptr)
        DeallocRenderSurface(m_BackBufferDepth);
    m_BackBufferColor = m_BackBufferDepth = nullptr;
    // Only the remembered device clears the pointer. Destroying an older one leaves a newer one
    // available.
    if (s_LastCreated == this)
        s_LastCreated = nullptr;
}

// The list's storage lasts only for this call, which is enough because the values are copied into
// the log.
void FakeGfxDevice::Record(std::string_view name, std::initializer_list<double> args)
{
    Record(name, args.begin(), args.size());
}

void FakeGfxDevice::Record(std::string_view name, const double* args, size_t count)
{
    // The vectors are used as storage with counts of their own: the loop
    // then writes straight into memory instead of through push_back.
    if (m_LogCount == m_Log.size())
        m_Log.resize(m_Log.size() < 1024 ? 1024 : 2 * m_Log.size());
    // Only the pointer and length of the name are kept, so the characters must outlive the log.
    // String literals do; a temporary string would leave the entry dangling.
    m_Log[m_LogCount++] = LoggedCall{name.data(), uint32_t(name.size()), uint32_t(count)};
    // Arguments of all calls lie back to back in one array. Growth at least doubles it and always
    // leaves room to spare: a first call with 7 arguments sizes it to max(0, 0 + 7 + 1024) = 1031.
    if (m_LogArgCount + count > m_LogArgs.size())
        m_LogArgs.resize(std::max(2 * m_LogArgs.size(), m_LogArgCount + count + 1024));
    // Must follow the resize, which may move the storage.
    double* out = m_LogArgs.data() + m_LogArgCount;
    for (size_t i = 0; i < count; ++i)
        out[i] = args[i];
    m_LogArgCount += count;
}

// Converts only what was logged since the last read, and is const because the converted list is a
// mutable cache. Entries correspond one to one with the log, so ClearCalls has to reset the log
// counts, the list and m_SyncedArgs together.
void FakeGfxDevice::SyncCalls() const
{
    m_Calls.reserve(m_LogCount);
    // The size of m_Calls doubles as the index of the first unconverted entry: with 5 calls logged
    // and 3 converted, the loop handles 3 and 4.
    for (size_t i = m_Calls.size(); i < m_LogCount; ++i)
    {
        const LoggedCall& logged = m_Log[i];
        FakeGfxCall& call = m_Calls.emplace_back();
        call.name = std::string_view(logged.name, logged.nameLength);
        for (uint32_t k = 0; k < logged.argCount; ++k)
            call.args.push_back(m_LogArgs[m_SyncedArgs + k]);
        // Log entries do not store where their arguments start; the position is the running sum of
        // the counts. After BeginFrame (0 arguments) and Clear (7) it stands at 7, where the next
        // call's arguments begin.
        m_SyncedArgs += logged.argCount;
    }
}

// Compares the characters of the names, not their addresses, so the caller may pass any
// null-terminated string.
int FakeGfxDevice::CountCalls(const char* name) const
{
    SyncCalls();
    return int(std::count_if(m_Calls.begin(), m_Calls.end(), [&](const FakeGfxCall& c) { return c.name == name; }));
}

std::string FakeGfxDevice::CallNames() const
{
    SyncCalls();
    std::string names;
    for (const FakeGfxCall& call : m_Calls)
    {
        if (!names.empty())
            names += ',';
        names += call.name;
    }
    return names;
}

// Searches from the newest call backwards and gives null when the name was never recorded. The
// pointer leads into m_Calls, so recording more calls and reading them again, or ClearCalls, can
// invalidate it.
const FakeGfxCall* FakeGfxDevice::FindLastCall(const char* name) const
{
    SyncCalls();
    for (auto it = m_Calls.rbegin(); it != m_Calls.rend(); ++it)
        if (it->name == name)
            return &*it;
    return nullptr;
}

// Counts distinct descriptions over all four kinds. Creating the same blend state twice adds 1,
// not 2.
int FakeGfxDevice::GetCreatedStateCount() const
{
    return int(m_States->blend.size() + m_States->depth.size() + m_States->stencil.size() + m_States->raster.size());
}

// The cast works because the device's state pointers are the interned descriptions under another
// type. Null means that no state has been set since construction or the last InvalidateState.
const GfxBlendState* FakeGfxDevice::GetCurrentBlend() const
{
    return static_cast<const GfxBlendState*>(m_CurrentBlend);
}
const GfxDepthState* FakeGfxDevice::GetCurrentDepth() const
{
    return static_cast<const GfxDepthState*>(m_CurrentDepth);
}
const GfxStencilState* FakeGfxDevice::GetCurrentStencil() const
{
    return static_cast<const GfxStencilState*>(m_CurrentStencil);
}
const GfxRasterState* FakeGfxDevice::GetCurrentRaster() const
{
    return static_cast<const GfxRasterState*>(m_CurrentRaster);
}

// Uses find, not operator[], so asking for an unknown id does not create an entry. The pointer
// stays valid until that texture is deleted, because map nodes do not move.
const FakeTexture* FakeGfxDevice::FindTexture(TextureID id) const
{
    auto found = m_Textures.find(id);
    return found != m_Textures.end() ? &found->second : nullptr;
}

int FakeGfxDevice::GetDeclarationCreateCount() const
{
    return m_Declarations->creates;
}

void FakeGfxDevice::InvalidateState()
{
    GfxDevice::InvalidateState();
    // Forgets only which states are bound. The interned descriptions remain, so pointers handed
    // out earlier can be set again.
    m_CurrentBlend = m_CurrentDepth = m_CurrentStencil = m_CurrentRaster = nullptr;
    Record("InvalidateState");
}

void FakeGfxDevice::Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil)
{
    // Integers are cast because a braced list rejects their implicit conversion to double, while
    // floats widen without a cast. This applies to the other recorded lists too.
    Record("Clear", {double(clearFlags), color.r, color.g, color.b, color.a, depth, double(stencil)});
}

// The state objects are the stored descriptions themselves.
const DeviceBlendState* FakeGfxDevice::CreateBlendState(const GfxBlendState& state)
{
    // Creation is not recorded; tests follow it through GetCreatedStateCount or by comparing the
    // returned pointers.
    return reinterpret_cast<const DeviceBlendState*>(Intern(m_States->blend, state));
}
const DeviceDepthState* FakeGfxDevice::CreateDepthState(const GfxDepthState& state)
{
    return reinterpret_cast<const DeviceDepthState*>(Intern(m_States->depth, state));
}
const DeviceStencilState* FakeGfxDevice::CreateStencilState(const GfxStencilState& state)
{
    return reinterpret_cast<const DeviceStencilState*>(Intern(m_States->stencil, state));
}
const DeviceRasterState* FakeGfxDevice::CreateRasterState(const GfxRasterState& state)
{
    return reinterpret_cast<const DeviceRasterState*>(Intern(m_States->raster, state));
}

// Records every call, even when the same state is already bound, so redundant state changes by the
// caller show up in the log. The pointer itself is not an argument; GetCurrentBlend gives the
// description.
void FakeGfxDevice::SetBlendState(const DeviceBlendState* state)
{
    m_CurrentBlend = state;
    Record("SetBlendState");
}
void FakeGfxDevice::SetRasterState(const DeviceRasterState* state)
{
    m_CurrentRaster = state;
    Record("SetRasterState");
}
void FakeGfxDevice::SetDepthState(const DeviceDepthState* state)
{
    m_CurrentDepth = state;
    Record("SetDepthState");
}
void FakeGfxDevice::SetStencilState(const DeviceStencilState* state, int stencilRef)
{
    m_CurrentStencil = state;
    m_StencilRef = stencilRef;
    Record("SetStencilState", {double(stencilRef)});
}

void FakeGfxDevice::SetSRGBWrite(bool enable)
{
    m_SRGBWrite = enable;
    Record("SetSRGBWrite", {double(enable)});
}

void FakeGfxDevice::SetUserBackfaceMode(bool invert)
{
    m_UserBackface = invert;
    Record("SetUserBackfaceMode", {double(invert)});
}

void FakeGfxDevice::SetForceCullMode(int cullMode)
{
    m_ForcedCullMode = cullMode;
    Record("SetForceCullMode", {double(cullMode)});
}

void FakeGfxDevice::SetWireframe(bool wire)
{
    m_Wireframe = wire;
    Record("SetWireframe", {double(wire)});
}

void FakeGfxDevice::SetWorldMatrix(const Matrix4x4f& matrix)
{
    m_World = matrix;
    Record("SetWorldMatrix");
}

// Setting the view also resets the world matrix to identity, so a world matrix has to be set after
// the view it belongs to.
void FakeGfxDevice::SetViewMatrix(const Matrix4x4f& matrix)
{
    m_View = matrix;
    m_World.SetIdentity();
    m_BuiltinParams.matrices[kBuiltinMatrixView] = matrix;
    // Uses the projection held at this moment. SetProjectionMatrix does not compute this product,
    // so the projection has to be set before the view for the product to contain it.
    MultiplyMatrices4x4(m_Projection, m_View, m_BuiltinParams.matrices[kBuiltinMatrixViewProjection]);
    Record("SetViewMatrix");
}

void FakeGfxDevice::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_Projection = matrix;
    m_DeviceProjection = matrix;
    // Adjusts the copy in place. m_Projection and the built-in parameter keep the matrix exactly
    // as the caller gave it.
    CalculateDeviceProjectionMatrix(m_DeviceProjection, true, false);
    m_BuiltinParams.matrices[kBuiltinMatrixProjection] = matrix;
    Record("SetProjectionMatrix");
}

// Recomputed on each call, so it needs no tracking of view or world changes. The returned
// reference is to one shared member, which the next call overwrites; copy it to compare two
// results.
const Matrix4x4f& FakeGfxDevice::GetWorldViewMatrix() const
{
    MultiplyMatrices4x4(m_View, m_World, m_WorldView);
    return m_WorldView;
}

void FakeGfxDevice::SetFlippedWinding(bool flipped)
{
    m_FlippedWinding = flipped;
    Record("SetFlippedWinding", {double(flipped)});
}

void FakeGfxDevice::SetViewport(const RectInt& rect)
{
    m_Viewport = rect;
    Record("SetViewport", {double(rect.x), double(rect.y), double(rect.width), double(rect.height)});
}

void FakeGfxDevice::SetScissorRect(const RectInt& rect)
{
    m_Scissor = rect;
    m_ScissorEnabled = true;
    Record("SetScissorRect", {double(rect.x), double(rect.y), double(rect.width), double(rect.height)});
}

// Leaves the rectangle alone, so GetScissorRect still answers the last one set while
// IsScissorEnabled is false.
void FakeGfxDevice::DisableScissor()
{
    m_ScissorEnabled = false;
    Record("DisableScissor");
}

// Flattens the bindings after the stage and count, as unit and texture in turn. Texture 11 on unit
// 0 and texture 12 on unit 1 give stage, 2, 0, 11, 1, 12. The length depends on count, hence the
// vector in place of a braced list.
void FakeGfxDevice::SetTextures(ShaderType stage, int count, const GfxTextureBinding* bindings)
{
    std::vector<double> args = {double(stage), double(count)};
    for (int i = 0; i < count; ++i)
    {
        args.push_back(bindings[i].textureUnit);
        args.push_back(bindings[i].texture);
    }
    Record("SetTextures", args.data(), args.size());
}

void FakeGfxDevice::SetTextureParams(TextureID texture, TextureDimension dim, int filterMode, int wrapMode,
                                     int anisoLevel, bool hasMipMap, TextureColorSpace colorSpace, float mipBias)
{
    Record("SetTextureParams", {double(texture), double(dim), double(filterMode), double(wrapMode),
                                double(anisoLevel), double(hasMipMap), double(colorSpace), mipBias});
}

void FakeGfxDevice::SetShaderPropertiesCopied(const ShaderPropertySheet&)
{
    Record("SetShaderPropertiesCopied");
}

// Marks the vertex and fragment stages active without looking at what the programs contain;
// IsShaderActive reports these flags.
void FakeGfxDevice::SetShadersThreadable(const GpuProgramsOfPass& programs)
{
    m_LastShaders = programs;
    m_ShaderActive[kShaderVertex] = true;
    m_ShaderActive[kShaderFragment] = true;
    Record("SetShadersThreadable");
}

void FakeGfxDevice::SetShadersMainThread(const GpuProgramsOfPass& programs)
{
    // The base handles a threadable device, and this path returns before the programs are kept or
    // the call is recorded here.
    if (IsThreadable())
    {
        GfxThreadableDevice::SetShadersMainThread(programs);
        return;
    }
    m_LastShaders = programs;
    Record("SetShadersMainThread");
}

// The range test comes first because the stage is used as an array index; a stage outside it
// counts as inactive.
bool FakeGfxDevice::IsShaderActive(ShaderType stage) const
{
    return stage >= 0 && stage < kShaderTypeCount && m_ShaderActive[stage];
}

void FakeGfxDevice::DestroySubProgram(SubProgram* subProgram)
{
    if (subProgram != nullptr)
    {
        Record("DestroySubProgram");
        DestroySubProgramObject(subProgram);
    }
}

// Linking and counting here are undone by DeleteBuffer, so a buffer must be released through the
// device and not deleted directly, or GetLiveBufferCount stays too high.
IndexBuffer* FakeGfxDevice::CreateIndexBuffer()
{
    FakeIndexBuffer* buffer = new FakeIndexBuffer();
    LinkBuffer(buffer);
    ++m_LiveBuffers;
    Record("CreateIndexBuffer");
    return buffer;
}

VertexBuffer* FakeGfxDevice::CreateVertexBuffer()
{
    FakeVertexBuffer* buffer = new FakeVertexBuffer();
    LinkBuffer(buffer);
    ++m_LiveBuffers;
    Record("CreateVertexBuffer");
    return buffer;
}

void FakeGfxDevice::UpdateBuffer(GfxBuffer* buffer, int usage, int mode, size_t size, const void* data, uint32_t flags)
{
    std::vector<uint8_t>* bytes = BufferBytes(buffer);
    if (bytes == nullptr)
        return;
    // Replaces the whole content and size. The zero fill is what remains when data is null: a size
    // of 16 without data gives 16 zero bytes.
    bytes->assign(size, 0);
    if (data != nullptr && size != 0)
        std::memcpy(bytes->data(), data, size);
    if (buffer->GetKind() == kGfxBufferVertex)
    {
        auto* vb = static_cast<FakeVertexBuffer*>(buffer);
        vb->usage = usage;
        vb->mode = mode;
        ++vb->updates;
    }
    else
    {
        auto* ib = static_cast<FakeIndexBuffer*>(buffer);
        ib->usage = usage;
        ib->mode = mode;
        ++ib->updates;
    }
    Record("UpdateBuffer", {double(usage), double(mode), double(size), double(flags)});
}

void* FakeGfxDevice::BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size)
{
    std::vector<uint8_t>* bytes = BufferBytes(buffer);
    if (bytes == nullptr)
        return nullptr;
    // Grows the buffer when the range passes its end but never shrinks it, and existing bytes are
    // kept. Writing 32 bytes at offset 48 of a 64-byte buffer makes it 80 bytes long.
    if (bytes->size() < offset + size)
        bytes->resize(offset + size);
    Record("BeginBufferWrite", {double(offset), double(size)});
    // Points straight into the vector, so EndBufferWrite has nothing to copy. Any later resize of
    // this buffer can make the pointer invalid.
    return bytes->data() + offset;
}

void FakeGfxDevice::EndBufferWrite(GfxBuffer*, size_t bytesWritten)
{
    Record("EndBufferWrite", {double(bytesWritten)});
}

void FakeGfxDevice::DeleteBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    UnlinkBuffer(buffer);
    --m_LiveBuffers;
    Record("DeleteBuffer");
    delete buffer;
}

VertexDeclaration* FakeGfxDevice::GetVertexDeclaration(const VertexChannelsLayout& layout)
{
    return m_Declarations->GetVertexDeclaration(layout);
}

// Copies the ranges and the first stream, since the caller's arrays need not outlive the call.
// m_LastRanges holds this draw only, while m_AllRanges grows over all draws until ClearCalls.
void FakeGfxDevice::DrawBuffers(IndexBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount,
                                const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration,
                                const ChannelAssigns&)
{
    m_LastRanges.clear();
    for (int i = 0; i < rangeCount; ++i)
    {
        m_LastRanges.push_back(ranges[i]);
        m_AllRanges.push_back(ranges[i]);
    }
    // With no streams the array is not read, and a default value replaces the stream of the
    // previous draw.
    m_LastStream = streamCount > 0 ? streams[0] : VertexStreamSource();
    m_LastIndexBuffer = indexBuffer;
    m_LastDeclaration = declaration;
    m_LastStreamCount = streamCount;
    Record("DrawBuffers", {double(indexBuffer != nullptr), double(streamCount), double(rangeCount)});
}

void FakeGfxDevice::SetRenderTargets(const RenderTargetSetup& setup)
{
    m_Targets = setup;
    Record("SetRenderTargets", {double(setup.colorCount)});
}

void FakeGfxDevice::ResolveColorSurface(RenderSurface*, RenderSurface*)
{
    Record("ResolveColorSurface");
}

void FakeGfxDevice::DiscardContents(RenderSurface*&)
{
    Record("DiscardContents");
}

RenderSurface* FakeGfxDevice::GetActiveRenderColorSurface(int index)
{
    if (index < 0 || index >= kMaxColorTargets)
        return nullptr;
    if (m_Targets.color[index] != nullptr)
        return m_Targets.color[index];
    // Only slot 0 falls back to the back buffer; an unset higher slot is null.
    return index == 0 ? m_BackBufferColor : nullptr;
}

RenderSurface* FakeGfxDevice::GetActiveRenderDepthSurface()
{
    return m_Targets.depth != nullptr ? m_Targets.depth : m_BackBufferDepth;
}

// A setup without color targets counts as 1, matching the back buffer that slot 0 then answers.
int FakeGfxDevice::GetActiveRenderTargetCount()
{
    return m_Targets.colorCount > 0 ? m_Targets.colorCount : 1;
}

// Has to be the size of the fake's own record, because the platform functions cast surfaces to it
// and write the fields that follow the base part.
size_t FakeGfxDevice::RenderSurfaceStructMemorySize(bool)
{
    return sizeof(FakeRenderSurface);
}

bool FakeGfxDevice::CreateColorRenderSurfacePlatform(RenderSurface* surface, RenderTextureFormat format)
{
    // Recorded ahead of the failure switch, so refused attempts appear in the log too. On refusal
    // the surface is left untouched.
    Record("CreateColorRenderSurfacePlatform", {double(format)});
    if (!m_PlatformSurfacesSucceed)
        return false;
    auto* fake = static_cast<FakeRenderSurface*>(surface);
    fake->platformCreated = kPlatformMarker;
    fake->platformFormat = format;
    return true;
}

bool FakeGfxDevice::CreateDepthRenderSurfacePlatform(RenderSurface* surface, DepthBufferFormat format)
{
    Record("CreateDepthRenderSurfacePlatform", {double(format)});
    if (!m_PlatformSurfacesSucceed)
        return false;
    static_cast<FakeRenderSurface*>(surface)->platformCreated = kPlatformMarker;
    return true;
}

void FakeGfxDevice::DestroyRenderSurfacePlatform(RenderSurface* surface)
{
    static_cast<FakeRenderSurface*>(surface)->platformCreated = 0;
    Record("DestroyRenderSurfacePlatform");
}

void FakeGfxDevice::ConfigureRenderSurface(RenderSurface*, int mode, int value)
{
    Record("ConfigureRenderSurface", {double(mode), double(value)});
}

void FakeGfxDevice::UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, size_t size,
                                    int width, int height, TextureFormat format, int mipCount, uint32_t uploadFlags,
                                    TextureUsageMode, TextureColorSpace)
{
    // Makes the entry on first upload and overwrites it later. The name is not touched, so one set
    // before the upload survives.
    FakeTexture& stored = m_Textures[texture];
    stored.width = width;
    stored.height = height;
    stored.depth = 1;
    stored.format = format;
    stored.mipCount = mipCount;
    // Null data leaves the stored bytes empty, while the dimensions and format are still kept. The
    // condition avoids adding size to a null pointer.
    stored.data.assign(data, data != nullptr ? data + size : data);
    Record("UploadTexture2D", {double(texture), double(dim), double(width), double(height), double(format),
                               double(mipCount), double(uploadFlags)});
}

// Records the update without applying it: the stored bytes remain those of the last full upload.
void FakeGfxDevice::UploadTextureSubData2D(TextureID texture, const uint8_t*, size_t size, int mipLevel, int x, int y,
                                           int width, int height, TextureFormat format, TextureColorSpace)
{
    Record("UploadTextureSubData2D", {double(texture), double(size), double(mipLevel), double(x), double(y),
                                      double(width), double(height), double(format)});
}

void FakeGfxDevice::UploadTextureCube(TextureID texture, const uint8_t* data, size_t size, int faceDataSize, int side,
                                      TextureFormat format, int mipCount, uint32_t, TextureColorSpace)
{
    FakeTexture& stored = m_Textures[texture];
    stored.width = stored.height = side;
    // The six faces are counted as depth, and the bytes of all of them are stored in one run of
    // size bytes.
    stored.depth = 6;
    stored.format = format;
    stored.mipCount = mipCount;
    stored.data.assign(data, data != nullptr ? data + size : data);
    Record("UploadTextureCube", {double(texture), double(faceDataSize), double(side), double(format)});
}

void FakeGfxDevice::UploadTexture3D(TextureID texture, const uint8_t* data, size_t size, int width, int height,
                                    int depth, TextureFormat format, int mipCount, uint32_t)
{
    FakeTexture& stored = m_Textures[texture];
    stored.width = width;
    stored.height = height;
    stored.depth = depth;
    stored.format = format;
    stored.mipCount = mipCount;
    stored.data.assign(data, data != nullptr ? data + size : data);
    Record("UploadTexture3D", {double(texture), double(width), double(height), double(depth), double(format)});
}

void FakeGfxDevice::DeleteTexture(TextureID texture)
{
    // Erasing an unknown id does nothing, yet the call is still recorded.
    m_Textures.erase(texture);
    Record("DeleteTexture", {double(texture)});
}

void FakeGfxDevice::BeginFrame()
{
    m_InsideFrame = true;
    Record("BeginFrame");
}

void FakeGfxDevice::EndFrame()
{
    m_InsideFrame = false;
    Record("EndFrame");
}

void FakeGfxDevice::PresentFrame()
{
    // The timings handed over for this present, in their field order.
    const PlayerFrameTimings& t = GetPresentFrameTimings();
    Record("PresentFrame", {double(t.fixedBehaviourTime), double(t.fixedPhysicsTime), double(t.behaviourTime),
                            double(t.delayedCallTime), double(t.skinningTime), double(t.animationTime),
                            double(t.renderTime), double(t.fixedUpdateCount)});
}

// With the default settings, SetValidState(false) followed by this call makes the device valid and
// answers true. After SetRecoverable(false) it stays invalid and answers false.
bool FakeGfxDevice::HandleInvalidState()
{
    Record("HandleInvalidState");
    if (m_Recoverable)
        m_Valid = true;
    return m_Recoverable;
}

void FakeGfxDevice::FinishRendering()
{
    Record("FinishRendering");
}

void FakeGfxDevice::AcquireThreadOwnership()
{
    Record("AcquireThreadOwnership");
}

void FakeGfxDevice::ReleaseThreadOwnership()
{
    Record("ReleaseThreadOwnership");
}

// Always reports failure and leaves the caller's pixel buffer unwritten; ReadbackImage does the
// same with its image.
bool FakeGfxDevice::CaptureScreenshot(int left, int bottom, int width, int height, uint8_t*)
{
    Record("CaptureScreenshot", {double(left), double(bottom), double(width), double(height)});
    return false;
}

bool FakeGfxDevice::ReadbackImage(ImageReference&, int left, int bottom, int width, int height, int destX, int destY)
{
    Record("ReadbackImage", {double(left), double(bottom), double(width), double(height), double(destX), double(destY)});
    return false;
}

void FakeGfxDevice::GrabIntoRenderTexture(RenderSurface*, RenderSurface*, int x, int y, int width, int height)
{
    Record("GrabIntoRenderTexture", {double(x), double(y), double(width), double(height)});
}

void FakeGfxDevice::BeforeDrawCall()
{
    Record("BeforeDrawCall");
}

void FakeGfxDevice::RecreateResources()
{
    // Recorded first, so that it stands ahead of whatever the release and reload below record.
    Record("RecreateResources");
    ReleaseDynamicVBO();
    ReloadResourcesAfterContextLoss(7);
}

void FakeGfxDevice::SetStereoTarget(int eye)
{
    Record("SetStereoTarget", {double(eye)});
}

// Answers 0 whichever display is asked for.
int FakeGfxDevice::SetActiveDisplay(int display)
{
    Record("SetActiveDisplay", {double(display)});
    return 0;
}

// Creates an entry for an unknown id, so a texture that is named but never uploaded is found with
// zero width and counts in GetTextureCount. Naming is not recorded, and a null name is stored as
// empty.
void FakeGfxDevice::SetTextureName(TextureID texture, const char* name)
{
    m_Textures[texture].name = name != nullptr ? name : "";
}

void FakeGfxDevice::SetBufferName(GfxBuffer* buffer, const char* name)
{
    if (buffer == nullptr)
        return;
    const std::string text = name != nullptr ? name : "";
    if (buffer->GetKind() == kGfxBufferVertex)
        static_cast<FakeVertexBuffer*>(buffer)->name = text;
    else
        static_cast<FakeIndexBuffer*>(buffer)->name = text;
}

DynamicVBO* FakeGfxDevice::CreateDynamicVBO()
{
    Record("CreateDynamicVBO");
    if (m_GenericDynamicVBO)
        return new GenericDynamicVBO(*this, 2, 0x100000, 0x10000);
    // Kept as a plain pointer for inspection; the device never deletes through it. The generic
    // branch above does not change it.
    m_LastDynamicVBO = new FakeDynamicVBO();
    return m_LastDynamicVBO;
}

// --- Free helpers.

void FillFakeGraphicsCapabilities(GraphicsCapabilities& caps, int level, int major, int minor)
{
    // Starts from defaults so that nothing set by an earlier test carries over.
    caps = GraphicsCapabilities();
    caps.rendererString = "Fake GPU";
    caps.vendorString = "Velmo";
    caps.versionString = "OpenGL ES fake";
    caps.level = level;
    caps.majorVersion = major;
    caps.minorVersion = minor;
    caps.shaderLevel = 30;
    caps.defaultStreamChannels = 134;
    caps.maxTextureSize = 4096;
    caps.maxCubeMapSize = 4096;
    caps.maxRenderTextureSize = 4096;
    caps.supportsRenderTextures = true;
    caps.supportsRenderTextureFormat[1] = true;
    caps.hasStencil = true;
    caps.hasRenderTargetStencil = true;
}

// Also restarts the creation count, so a test that installs the factories counts from zero.
void InstallFakeGpuProgramFactories(bool supported)
{
    s_ProgramsSupported = supported;
    s_ProgramCreateCount = 0;
    SetGlslProgramFactory(&FakeGlslFactory);
    SetMetalProgramFactory(&FakeMetalFactory);
}

// Affects programs made from now on and, unlike installing, keeps the count.
void SetFakeGpuProgramSupport(bool supported)
{
    s_ProgramsSupported = supported;
}

int GetFakeGpuProgramCreateCount()
{
    return s_ProgramCreateCount;
}

// Only unregisters the factories. The support setting and the count keep their values, so the
// count can still be read afterwards.
void RemoveFakeGpuProgramFactories()
{
    SetGlslProgramFactory(nullptr);
    SetMetalProgramFactory(nullptr);
}

void RegisterFakeGfxDeviceFactory(int renderer)
{
    RegisterGfxDeviceFactory(renderer, &FakeDeviceFactory);
}

// Null until the registered factory has made a device, and again once that device is destroyed.
FakeGfxDevice* GetLastCreatedFakeGfxDevice()
{
    return s_LastCreated;
}

// The capabilities are filled before the device is installed, so code that runs from the
// installation onwards already sees level 3, version 3.1.
ScopedFakeGfxDevice::ScopedFakeGfxDevice(int renderer)
    : m_Device(VELMO_NEW(FakeGfxDevice, kMemGfxDevice)(renderer))
{
    ResetGraphicsCapabilities();
    FillFakeGraphicsCapabilities(GetGraphicsCapabilities(), 3, 3, 1);
    SetMainThreadGfxDevice(m_Device);
    CreateTextureIDMap();
}

// Destroys the device through the main-thread slot and not through m_Device, so a test must not
// delete or replace the installed device itself. The capabilities are reset last and stay filled
// while the device shuts down.
ScopedFakeGfxDevice::~ScopedFakeGfxDevice()
{
    DestroyMainThreadGfxDevice();
    ResetGraphicsCapabilities();
}

void ClearFakeGfxDeviceCalls(GfxDevice& device)
{
    // The cast is unchecked: the device must really be a FakeGfxDevice.
    static_cast<FakeGfxDevice&>(device).ClearCalls();
}
