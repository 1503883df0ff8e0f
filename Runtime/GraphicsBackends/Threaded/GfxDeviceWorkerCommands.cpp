// The worker's side of every command: the table's regular commands replay
// through their field layouts; the others have their handlers here.
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceWorker.h"

#include <algorithm>
#include <cstring>

#include "Runtime/GfxDevice/DynamicBatching.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GraphicsBackends/Threaded/GfxCommandTable.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedDisplayList.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedDynamicVBO.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedPayloads.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedStreamIO.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Threads/CommandStreamBuffer.h"

using namespace ThreadedStream;
namespace P = ThreadedPayload;

namespace
{
ClientRenderSurface* ClientSurface(void* surface) { return static_cast<ClientRenderSurface*>(surface); }

// A batch mesh's vertices as the client already transformed them.
class TransformedBatchVertices : public DynamicBatchVertexSource
{
public:
    // Keeps only the pointer, so the bytes have to outlive the object. RunDynamicBatchMesh points
    // it at m_BatchVertices, which stays unchanged until the device call is over.
    TransformedBatchVertices(const uint8_t* bytes, uint32_t size) : m_Bytes(bytes), m_Size(size) {}
    // The matrix, counts and flags are ignored because the client has done that work. The block is
    // copied as it stands, so the destination needs room for m_Size bytes; an empty block copies
    // nothing.
    void TransformVertices(const Matrix4x4f&, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t* destination,
                           uint32_t) const override
    {
        if (m_Size != 0)
            std::memcpy(destination, m_Bytes, m_Size);
    }

private:
    const uint8_t* m_Bytes;
    uint32_t m_Size;
};

// The client's compute constant-buffer cell.
struct ConstantBufferCell
{
    // Has to stay the first member: RunUpdateComputeConstantBuffers reads it through the bare cell
    // address without naming this type.
    void* real;
    uint64_t size;
};

// A count, then that many entries read by read(); all are read (so a refused
// command still leaves the stream in step), the first ones kept.
template<class T, class Read>
uint32_t ReadBindingList(CommandStreamBuffer& stream, T (&out)[kGfxMaxComputeListEntries], Read read)
{
    const uint32_t count = Get<uint32_t>(stream);
    for (uint32_t i = 0; i < count; ++i)
    {
        // Runs for kept and surplus entries alike, because the call is what moves the stream on.
        const T entry = read();
        if (i < uint32_t(kGfxMaxComputeListEntries))
            out[i] = entry;
    }
    // Returns the count that was sent, not the number kept. With two entries over the limit the
    // array is full and the result is the limit plus two, which is how the caller knows to refuse
    // the command.
    return count;
}

void LogRefusedComputeList(uint32_t count)
{
    ErrorStringFormat("Compute command with %u entries refused: at most %d are supported", count,
                      int(kGfxMaxComputeListEntries));
}

// Reads the part shared by both geometry-job commands: the function's address, a count and that
// many records. It leaves the stream just behind the records, where the dynamic-VBO variant goes
// on reading its own fields.
void ReadGeometryJobs(CommandStreamBuffer& stream, GeometryJobFunc& function,
                      dynamic_array<GeometryJobData, kMemTempAlloc>& jobs)
{
    function = reinterpret_cast<GeometryJobFunc>(GetA8<void*>(stream));
    const uint32_t count = Get<uint32_t>(stream);
    const void* records = stream.GetReadDataPointer(count * uint32_t(sizeof(GeometryJobData)), 8);
    // The jobs get the real buffers of the proxies they name.
    jobs.resize(count);
    // The records are copied out before they are changed. A display list can be played again, and
    // its bytes have to go on naming the proxies.
    if (records != nullptr && count != 0)
        std::memcpy(static_cast<void*>(jobs.data()), records, count * sizeof(GeometryJobData));
    for (GeometryJobData& job : jobs)
    {
        job.vertexBuffer = RealBuffer(job.vertexBuffer);
        job.indexBuffer = RealBuffer(job.indexBuffer);
    }
}

// The client's record already holds desc; the worker adds the real object next to it. Later
// commands can carry the record's address before the real state exists, because it is filled in by
// the time the worker reaches them. The record has to stay alive until this command has run.
template<class Record>
void FillStateRecord(CommandStreamBuffer& stream, GfxDevice& device, decltype(Record::real) (GfxDevice::*create)(
                                                                         const decltype(Record::desc)&))
{
    Record* record = GetA8<Record*>(stream);
    record->real = (device.*create)(record->desc);
}
}

// Expands the command table into one switch. A regular command becomes a call to Replay with its
// id as template argument, a custom one a call to its Run handler, so a new GFX_CUSTOM entry also
// needs a handler definition here.
void GfxDeviceWorker::Execute(uint32_t command, CommandStreamBuffer& stream)
{
    GfxDevice& device = *m_RealDevice;
    switch (command)
    {
#define GFX_COMMAND(Name, Id, ...)                                                                                    \
    case kGfxCmd_##Name: Replay<Id>(device, stream); break;
// A handler that returns kReadDone has settled the stream itself. Leaving at once matters, since
// the stream may by then belong to a finished list or to a client that has been told to go on.
#define GFX_CUSTOM(Name, Id, ...)                                                                                     \
    case kGfxCmd_##Name:                                                                                             \
        if (Run##Name(device, stream) == kReadDone)                                                                  \
            return;                                                                                                  \
        break;
#include "Runtime/GraphicsBackends/Threaded/GfxCommands.def"
        default:
            // Every id that IsGfxCommand accepts is handled above.
            CommandNotHandled(GetLastCommand(), command, stream);
            return;
    }
    // Comes after the handler, because pointers given to the device may still lead into the
    // command's bytes.
    stream.ReleaseReadLater();
}

template<uint32_t Id>
void GfxDeviceWorker::Replay(GfxDevice& device, CommandStreamBuffer& stream)
{
    using Spec = GfxCommandFields::Spec<Id>;
    // The values are kept in a local tuple, so everything is read before the device call starts
    // and the stream is past the command whatever the call does.
    auto values = Spec::Fields::Read(stream);
    std::apply([&](auto&... args) { Spec::Call(device, args...); }, values);
    // Decided at compile time from the table. The signal follows the call, so a client that waits
    // finds the call's results in place.
    if constexpr (Spec::kAfter == GfxCommandAfter::Wait)
        m_AckSemaphore.Signal();
}

// --- State objects.

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunCreateBlendState(GfxDevice& device, CommandStreamBuffer& stream)
{
    // Record and create method have to belong together: the template takes the types of real and
    // desc from the record, and a method of another state kind does not compile.
    FillStateRecord<ClientBlendState>(stream, device, &GfxDevice::CreateBlendState);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunCreateDepthState(GfxDevice& device, CommandStreamBuffer& stream)
{
    FillStateRecord<ClientDepthState>(stream, device, &GfxDevice::CreateDepthState);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunCreateStencilState(GfxDevice& device, CommandStreamBuffer& stream)
{
    FillStateRecord<ClientStencilState>(stream, device, &GfxDevice::CreateStencilState);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunCreateRasterState(GfxDevice& device, CommandStreamBuffer& stream)
{
    FillStateRecord<ClientRasterState>(stream, device, &GfxDevice::CreateRasterState);
    return kReadLater;
}

// --- Textures, shader properties and programs.

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunSetTextures(GfxDevice& device, CommandStreamBuffer& stream)
{
    uint32_t header[2];
    // Two 32-bit words, the stage and the count, are read as one 8-byte piece, just as SetTextures
    // wrote them.
    std::memcpy(header, stream.GetReadDataPointer(8, 4), 8);
    // The size comes from the count in the header: 3 bindings give 3 times the size of
    // GfxTextureBinding. A count of 0 asks for 0 bytes.
    const void* bindings = GetBytes(stream, header[1] * uint32_t(sizeof(GfxTextureBinding)));
    device.SetTextures(ShaderType(header[0]), int(header[1]), static_cast<const GfxTextureBinding*>(bindings));
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunSetTextureParams(GfxDevice& device, CommandStreamBuffer& stream)
{
    const P::TextureParams t = Get<P::TextureParams>(stream);
    // The flag travels as a 32-bit word and only its low byte is tested; the client writes 1 or 0.
    device.SetTextureParams(t.texture, t.dim, t.filterMode, t.wrapMode, t.anisoLevel, (t.hasMipMap & 0xFF) != 0,
                            TextureColorSpace(t.colorSpace), t.mipBias);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunSetShaderPropertiesCopied(GfxDevice& device, CommandStreamBuffer& stream)
{
    const uint64_t size = GetA8<uint64_t>(stream);
    const void* bytes = GetBytes(stream, uint32_t(size));
    // A temporary sheet for this one call. When no bytes came or AttachFlat turns them down, the
    // device call is left out, and the stream is in step either way because the block was read
    // before the test.
    ShaderPropertySheet sheet(kMemShader);
    if (bytes != nullptr && sheet.AttachFlat(bytes, size_t(size)))
        device.SetShaderPropertiesCopied(sheet);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunSetShaderPropertiesShared(GfxDevice& device, CommandStreamBuffer& stream)
{
    ShaderPropertySheet* sheet = GetA8<ShaderPropertySheet*>(stream);
    device.SetShaderPropertiesShared(*sheet);
    // The command carries a reference to the sheet, dropped only after the device has used it.
    // Released earlier, the sheet could be gone during the call.
    ThreadSharedObject::Release(sheet, kMemShader);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunCreateGpuProgram(GfxDevice& device, CommandStreamBuffer& stream)
{
    const P::CreateGpuProgram p = GetA8<P::CreateGpuProgram>(stream);
    // The source travels with a length, so a copy is made to add a terminator. The length passed
    // on leaves it out: 100 characters make a 101-byte copy and a sourceLength of 100.
    dynamic_array<char, kMemGfxThread> source(p.source, p.source + p.sourceLength);
    source.push_back('\0');
    GpuProgram* program = device.CreateGpuProgram(int(p.programType), source.data(), p.sourceLength, *p.output);
    *p.result = program;
    // Signalled last, because output and result are addresses that came with the command; a client
    // that has been woken can read both.
    m_AckSemaphore.Signal();
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunSetShaders(GfxDevice& device, CommandStreamBuffer& stream)
{
    const P::Shaders p = GetA8<P::Shaders>(stream);
    GpuProgramsOfPass programs;
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
    {
        programs.programs[stage] = p.programs[stage];
        programs.parameters[stage] = p.parameters[stage];
        // A stage without a program has no length and no block in the stream. With programs in
        // slots 0 and 2 only, exactly two blocks follow; reading one for slot 1 would take slot
        // 2's bytes.
        if (p.programs[stage] == nullptr)
            continue;
        const uint32_t length = Get<uint32_t>(stream);
        // The parameter bytes are not copied here, so they have to stay readable until the
        // SetShaders call below is over. Returning kReadLater keeps them so.
        programs.parameterBuffers[stage] = static_cast<const uint8_t*>(GetBytes(stream, length));
        programs.parameterBufferSizes[stage] = length;
    }
    // A device that offers the threadable interface gets the programs through it; any other takes
    // the main-thread variant with the same data.
    if (GfxThreadableDevice* threadable = dynamic_cast<GfxThreadableDevice*>(&device))
        threadable->SetShadersThreadable(programs);
    else
        device.SetShadersMainThread(programs);
    return kReadLater;
}

// --- Geometry jobs, dynamic batching and thread-shared data.

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunScheduleGeometryJobs(GfxDevice& device, CommandStreamBuffer& stream)
{
    GeometryJobFunc function;
    dynamic_array<GeometryJobData, kMemTempAlloc> jobs;
    ReadGeometryJobs(stream, function, jobs);
    // The array lives on this stack frame and is gone when the handler returns, so the device
    // can't keep the pointer to it.
    device.ScheduleGeometryJobs(function, jobs.data(), int(jobs.size()));
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunScheduleDynamicVBOGeometryJobs(GfxDevice& device,
                                                                           CommandStreamBuffer& stream)
{
    GeometryJobFunc function;
    dynamic_array<GeometryJobData, kMemTempAlloc> jobs;
    ReadGeometryJobs(stream, function, jobs);
    // The topology and the chunk follow the job records in the stream, so they can only be read
    // after ReadGeometryJobs has passed those.
    const int32_t topology = Get<int32_t>(stream);
    // A local copy, because the device takes the chunk by address; any change it makes stays out
    // of the stream.
    DynamicVBOChunkHandle chunk = GetA8<DynamicVBOChunkHandle>(stream);
    device.ScheduleDynamicVBOGeometryJobs(function, jobs.data(), int(jobs.size()), topology, &chunk);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunDynamicBatchMesh(GfxDevice& device, CommandStreamBuffer& stream)
{
    const P::DynamicBatchMesh p = GetA8<P::DynamicBatchMesh>(stream);
    const uint32_t vertexBytes = Get<uint32_t>(stream);
    // Kept apart: reading the next block may hand this one's bytes back.
    const void* vertices = ReadDataBlock(stream, vertexBytes, false, InList(), m_Scratch);
    // With no vertices both ends of the range are null, and the array becomes empty. Otherwise it
    // takes exactly vertexBytes bytes.
    m_BatchVertices.assign(static_cast<const uint8_t*>(vertices),
                           static_cast<const uint8_t*>(vertices) + (vertices != nullptr ? vertexBytes : 0));
    // Uses m_Scratch again, so a vertex block that had landed there would be overwritten. Indices
    // take 2 bytes each: 36 of them make 72 bytes.
    const void* indices = ReadDataBlock(stream, p.indexCount * 2u, false, InList(), m_Scratch);
    const TransformedBatchVertices source(m_BatchVertices.data(), vertexBytes);
    device.DynamicBatchMesh(p.world, source, p.firstVertex, p.vertexCount, static_cast<const uint16_t*>(indices),
                            p.indexCount, p.transformFlags);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunReleaseVertexData(GfxDevice&, CommandStreamBuffer& stream)
{
    // The worker drops the reference when it reaches this command, so the commands queued ahead of
    // it have already run with the data alive. The memory label has to be the one the object was
    // allocated under; the next two handlers differ only in that label.
    ThreadSharedObject::Release(GetA8<ThreadSharedObject*>(stream), kMemVertexData);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunReleaseSharedTextureData(GfxDevice&, CommandStreamBuffer& stream)
{
    ThreadSharedObject::Release(GetA8<ThreadSharedObject*>(stream), kMemTexture);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunReleaseAsyncCommandArg(GfxDevice&, CommandStreamBuffer& stream)
{
    ThreadSharedObject::Release(GetA8<ThreadSharedObject*>(stream), kMemTempJobAlloc);
    return kReadLater;
}

// --- GPU skinning.

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunCreateGPUSkinningPoseBuffer(GfxDevice& device, CommandStreamBuffer& stream)
{
    ThreadedGPUSkinPoseBuffer* proxy = GetA8<ThreadedGPUSkinPoseBuffer*>(stream);
    // Fills the proxy the client already holds. Later commands name the proxy, so the client has
    // no need to wait for the real buffer.
    proxy->real = device.CreateGPUSkinningPoseBuffer();
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunDeleteGPUSkinningPoseBuffer(GfxDevice& device, CommandStreamBuffer& stream)
{
    ThreadedGPUSkinPoseBuffer* proxy = GetA8<ThreadedGPUSkinPoseBuffer*>(stream);
    if (proxy->real != nullptr)
        device.DeleteGPUSkinningPoseBuffer(proxy->real);
    // The proxy is freed here and not by the client, because commands queued before this one may
    // still name it. The real buffer goes first, as its address is kept in the proxy.
    VELMO_DELETE(proxy, kMemGfxThread);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunUpdateSkinPoseBuffer(GfxDevice& device, CommandStreamBuffer& stream)
{
    ThreadedGPUSkinPoseBuffer* proxy = GetA8<ThreadedGPUSkinPoseBuffer*>(stream);
    const uint32_t bones = Get<uint32_t>(stream);
    // A pose is a Matrix4x4f of 16 floats, which is 64 bytes, so 50 bones read 3200 bytes.
    const void* poses = ReadDataBlock(stream, bones * 64u, false, InList(), m_Scratch);
    device.UpdateSkinPoseBuffer(proxy->real, static_cast<const Matrix4x4f*>(poses), int(bones));
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunSkinOnGPU(GfxDevice& device, CommandStreamBuffer& stream)
{
    const P::SkinOnGPU p = GetA8<P::SkinOnGPU>(stream);
    // A copy is changed, so the payload in the stream keeps its proxies. The source, the bone
    // influences and the destination are each swapped for the real vertex buffer.
    GpuSkinningInfo info = p.info;
    info.sourceBuffer = RealVertexBuffer(info.sourceBuffer);
    info.boneInfluences = RealVertexBuffer(info.boneInfluences);
    const ThreadedGPUSkinPoseBuffer* pose = static_cast<const ThreadedGPUSkinPoseBuffer*>(p.poseBuffer);
    // A command without a pose buffer passes null on; the proxy is looked into only when there is
    // one.
    device.SkinOnGPU(info, pose != nullptr ? pose->real : nullptr, RealVertexBuffer(p.destination));
    return kReadLater;
}

// --- Render targets and surfaces.

GfxDeviceWorker::ReadEnd GfxDeviceWorker::CreateSurfaceObject(GfxDevice& device, CommandStreamBuffer& stream, bool color)
{
    ClientRenderSurface* surface = ClientSurface(GetA8<void*>(stream));
    const int32_t format = int32_t(Get<uint32_t>(stream));
    RenderSurface* real = surface->real;
    // The real surface comes from RunAllocRenderSurface, which has to run first. When that gave
    // none there is nothing to create, and both fields have been read by now, so the stream stays
    // in step.
    if (real == nullptr)
        return kReadLater;
    // Gives the real surface the client's description. Only the shared base part is copied;
    // whatever the platform keeps behind it in its own surface type is left as it was.
    std::memcpy(static_cast<RenderSurfaceBase*>(real), static_cast<RenderSurfaceBase*>(surface),
                sizeof(RenderSurfaceBase));
    const bool ok = color ? device.CreateColorRenderSurfacePlatform(real, format)
                          : device.CreateDepthRenderSurfacePlatform(real, format);
    if (!ok)
    {
        // The failure is marked on the real surface and on the client's one, so it shows on
        // whichever side is looked at.
        real->flags |= kSurfaceCreateFailed;
        surface->flags |= kSurfaceCreateFailed;
    }
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunCreateColorSurfaceObject(GfxDevice& device, CommandStreamBuffer& stream)
{
    return CreateSurfaceObject(device, stream, true);
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunCreateDepthSurfaceObject(GfxDevice& device, CommandStreamBuffer& stream)
{
    return CreateSurfaceObject(device, stream, false);
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunDiscardContents(GfxDevice& device, CommandStreamBuffer& stream)
{
    // The pointer is the client's proxy; the device is called only when a real surface stands
    // behind it.
    RenderSurface* real = RealSurface(static_cast<RenderSurface*>(GetA8<void*>(stream)));
    if (real != nullptr)
        device.DiscardContents(real);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunSetRenderTargets(GfxDevice& device, CommandStreamBuffer& stream)
{
    RenderTargetSetup setup = GetA8<RenderTargetSetup>(stream);
    // Keeps the loop inside the color array: a count of -1 gives 0, and one above kMaxColorTargets
    // gives kMaxColorTargets.
    const int count = setup.colorCount < 0 ? 0 : setup.colorCount > kMaxColorTargets ? kMaxColorTargets : setup.colorCount;
    for (int i = 0; i < count; ++i)
    {
        RenderSurface* real = RealSurface(setup.color[i]);
        // A target with no real surface stands for the back buffer. It is looked up here, when the
        // command runs, so the device's current back-buffer surface is the one used.
        setup.color[i] = real != nullptr ? real : device.GetBackBufferColorSurface();
    }
    RenderSurface* depth = RealSurface(setup.depth);
    setup.depth = depth != nullptr ? depth : device.GetBackBufferDepthSurface();
    device.SetRenderTargets(setup);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunAllocRenderSurface(GfxDevice& device, CommandStreamBuffer& stream)
{
    ClientRenderSurface* surface = ClientSurface(GetA8<void*>(stream));
    // The address has to be read before the flag, in the order they were written, which is why
    // they are two statements. The surface's description follows later, in CreateSurfaceObject.
    surface->real = device.AllocRenderSurface(GetFlag(stream));
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunCopyRenderSurfaceDesc(GfxDevice& device, CommandStreamBuffer& stream)
{
    RenderSurface* destination = static_cast<RenderSurface*>(GetA8<void*>(stream));
    RenderSurface* source = static_cast<RenderSurface*>(GetA8<void*>(stream));
    // The destination comes first in the stream. Both surfaces need a real one behind them, or the
    // copy is skipped.
    if (RealSurface(destination) != nullptr && RealSurface(source) != nullptr)
        device.CopyRenderSurfaceDesc(RealSurface(destination), RealSurface(source));
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunDeallocRenderSurface(GfxDevice& device, CommandStreamBuffer& stream)
{
    RenderSurface* surface = static_cast<RenderSurface*>(GetA8<void*>(stream));
    if (RealSurface(surface) != nullptr)
        device.DeallocRenderSurface(RealSurface(surface));
    // The client's surface is freed even when it never had a real one. Doing it on the worker
    // keeps it alive for the commands queued earlier that name it.
    VELMO_FREE(kMemGfxDevice, surface);
    return kReadLater;
}

// --- Texture data; the scratch a chunked block landed in is freed after each upload.

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunUploadTexture2D(GfxDevice& device, CommandStreamBuffer& stream)
{
    const P::Upload2D h = Get<P::Upload2D>(stream);
    // The header has to be read first, since its size says how long the block is. InList() tells
    // the reader whether the bytes come from a display list or from the main stream.
    const void* data = ReadDataBlock(stream, h.size, kTextureDataByPointer, InList(), m_Scratch);
    device.UploadTexture2D(h.texture, TextureDimension(h.dim), static_cast<const uint8_t*>(data), h.size, int(h.width),
                           int(h.height), TextureFormat(h.format), int(h.mipCount), h.uploadFlags,
                           TextureUsageMode(h.usage), TextureColorSpace(h.colorSpace));
    // Swapping with an empty temporary gives the memory back at the end of this statement, where
    // emptying the array could keep its capacity. It has to follow the device call, because data
    // may point into m_Scratch.
    dynamic_array<uint8_t, kMemGfxThread>().swap(m_Scratch);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunUploadTextureSubData2D(GfxDevice& device, CommandStreamBuffer& stream)
{
    const P::UploadSub2D h = Get<P::UploadSub2D>(stream);
    // Reads with false, as the client writes it. The by-pointer constant used by the whole-texture
    // uploads would not match this stream.
    const void* data = ReadDataBlock(stream, h.size, false, InList(), m_Scratch);
    device.UploadTextureSubData2D(h.texture, static_cast<const uint8_t*>(data), h.size, int(h.mipLevel), int(h.x),
                                  int(h.y), int(h.width), int(h.height), TextureFormat(h.format),
                                  TextureColorSpace(h.colorSpace));
    dynamic_array<uint8_t, kMemGfxThread>().swap(m_Scratch);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunUploadTextureCube(GfxDevice& device, CommandStreamBuffer& stream)
{
    const P::UploadCube h = Get<P::UploadCube>(stream);
    // The block is h.size bytes, the total for the cube; the size of one face is only handed on to
    // the device.
    const void* data = ReadDataBlock(stream, h.size, kTextureDataByPointer, InList(), m_Scratch);
    device.UploadTextureCube(h.texture, static_cast<const uint8_t*>(data), h.size, int(h.faceDataSize), int(h.side),
                             TextureFormat(h.format), int(h.mipCount), h.uploadFlags, TextureColorSpace(h.colorSpace));
    dynamic_array<uint8_t, kMemGfxThread>().swap(m_Scratch);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunUploadTexture3D(GfxDevice& device, CommandStreamBuffer& stream)
{
    const P::Upload3D h = Get<P::Upload3D>(stream);
    // The length is the size the client sent, not one worked out from width, height, depth and
    // format.
    const void* data = ReadDataBlock(stream, h.size, kTextureDataByPointer, InList(), m_Scratch);
    device.UploadTexture3D(h.texture, static_cast<const uint8_t*>(data), h.size, int(h.width), int(h.height),
                           int(h.depth), TextureFormat(h.format), int(h.mipCount), h.uploadFlags);
    dynamic_array<uint8_t, kMemGfxThread>().swap(m_Scratch);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunCreateSparseTexture(GfxDevice& device, CommandStreamBuffer& stream)
{
    const P::SparseTexture p = GetA8<P::SparseTexture>(stream);
    *p.result = device.CreateSparseTexture(p.texture, int(p.width), int(p.height), TextureFormat(p.format),
                                           int(p.mipCount), TextureColorSpace(p.colorSpace));
    // The result lies on the stack of the client's CreateSparseTexture, so it is written before
    // the signal and not touched after it.
    m_AckSemaphore.Signal();
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunUploadSparseTextureTile(GfxDevice& device, CommandStreamBuffer& stream)
{
    const P::SparseTile h = Get<P::SparseTile>(stream);
    // A size of 0 means the client wrote no block. Asking for one anyway would not match what was
    // written, so the device gets null instead.
    const void* data = h.size != 0 ? ReadDataBlock(stream, h.size, false, InList(), m_Scratch) : nullptr;
    device.UploadSparseTextureTile(h.texture, int(h.tileX), int(h.tileY), int(h.mip), static_cast<const uint8_t*>(data),
                                   h.size, int(h.rowBytes));
    dynamic_array<uint8_t, kMemGfxThread>().swap(m_Scratch);
    return kReadLater;
}

// --- Frames, fences, immediate mode and read-back.

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunPresentFrame(GfxDevice& device, CommandStreamBuffer& stream)
{
    const P::Present p = Get<P::Present>(stream);
    // The timings are in the stream only when the flag is set, and are handed over before
    // PresentFrame so that they belong to this frame.
    if (p.hasTimings != 0)
        device.SetPresentFrameTimings(Get<PlayerFrameTimings>(stream));
    device.PresentFrame();
    // Only the lowest bit asks for the signal that WaitForPresent waits on; a frame without it
    // leaves the semaphore alone.
    if (p.signal & 1)
        m_PresentSemaphore.Signal();
    m_LastPresented.store(int32_t(p.presentCount), std::memory_order_release);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunInsertCPUFence(GfxDevice&, CommandStreamBuffer& stream)
{
    // The bytes are given back before the fence counts as passed, so a client that gets past the
    // fence finds the commands ahead of it released.
    stream.ReleaseRead();
    // The count rises before the signal. The other way round, a woken WaitOnCPUFence could still
    // read the old count and go back to sleep with no further signal due.
    m_FencesPassed.fetch_add(1, std::memory_order_acq_rel);
    m_FenceSemaphore.Signal();
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunImmediateBegin(GfxDevice& device, CommandStreamBuffer& stream)
{
    const P::ImmediateBegin p = Get<P::ImmediateBegin>(stream);
    ProgramVertexInputs inputs;
    // Low byte only, as with the other flags. The vertex inputs follow in the stream just when it
    // is set, so reading them depends on the same test.
    const bool hasInputs = (p.hasInputs & 0xFF) != 0;
    if (hasInputs)
        inputs = Get<ProgramVertexInputs>(stream);
    device.ImmediateBegin(GfxPrimitiveType(p.type), hasInputs ? &inputs : nullptr);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunCaptureScreenshot(GfxDevice& device, CommandStreamBuffer& stream)
{
    // The payload carries the client's own result address. It has to be filled before the signal
    // below, after which the client may go on and drop it.
    const P::CaptureScreenshot p = GetA8<P::CaptureScreenshot>(stream);
    *p.result = device.CaptureScreenshot(p.left, p.bottom, p.width, p.height, p.rgba32);
    m_AckSemaphore.Signal();
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunReadbackImage(GfxDevice& device, CommandStreamBuffer& stream)
{
    // Both image and result are reached through pointers from the client, which have to stay valid
    // until the signal.
    const P::ReadbackImage p = GetA8<P::ReadbackImage>(stream);
    *p.result = device.ReadbackImage(*p.image, p.left, p.bottom, p.width, p.height, p.destX, p.destY);
    m_AckSemaphore.Signal();
    return kReadLater;
}

// --- Statistics.

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunBeginFrameStats(GfxDevice& device, CommandStreamBuffer& stream)
{
    device.BeginFrameStats();
    // Starts the waiting time from zero together with the frame, so RunEndFrameStats takes off
    // only what was waited in between.
    stream.ResetReaderWaitTime();
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunEndFrameStats(GfxDevice& device, CommandStreamBuffer& stream)
{
    device.EndFrameStats();
    // Time spent waiting for commands is not frame work.
    device.GetFrameStats().SubtractFrameTime(stream.GetReaderWaitTime());
    return kReadLater;
}

// --- The worker's life and the device's owner.

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunQuit(GfxDevice& device, CommandStreamBuffer& stream)
{
    // The API context goes back to whoever destroys the device.
    if (m_Thread != nullptr && OwnsDevice())
    {
        // Done on the worker thread itself while it still holds the context. Without a thread of
        // its own, or after RunAcquireThreadOwnership has given the context up, there is nothing
        // to release.
        device.ReleaseThreadOwnership();
        m_OwnsDevice.store(false, std::memory_order_release);
    }
    // Set before the acknowledgement, so a client that has been woken already sees HasQuit as
    // true.
    m_Quit.store(true, std::memory_order_release);
    stream.ReleaseRead();
    // The signal comes last: the client may now tear things down, so kReadDone keeps Execute from
    // touching the stream again.
    m_AckSemaphore.Signal();
    return kReadDone;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunReleaseThreadOwnership(GfxDevice& device, CommandStreamBuffer& stream)
{
    // The names are from the client's side: when the client releases the device, the worker
    // acquires it. The flag is set only once the worker holds the context, and the signal comes
    // after both.
    device.AcquireThreadOwnership();
    SetExecutingGfxDeviceThread();
    m_OwnsDevice.store(true, std::memory_order_release);
    stream.ReleaseRead();
    m_AckSemaphore.Signal();
    return kReadDone;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunAcquireThreadOwnership(GfxDevice& device, CommandStreamBuffer& stream)
{
    // The mirror case: the worker lets go first and signals last, so the client can take the
    // context as soon as it wakes.
    device.ReleaseThreadOwnership();
    m_OwnsDevice.store(false, std::memory_order_release);
    stream.ReleaseRead();
    m_AckSemaphore.Signal();
    return kReadDone;
}

// --- Buffers, vertex declarations and draws.

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunCreateIndexBuffer(GfxDevice& device, CommandStreamBuffer& stream)
{
    GfxBuffer* proxy = GetA8<GfxBuffer*>(stream);
    // Writes the real buffer into the proxy's state. The state must already be there, as it is
    // used without a test; RealBuffer finds the buffer there for later commands.
    GetThreadedBufferState(proxy)->real = device.CreateIndexBuffer();
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunCreateVertexBuffer(GfxDevice& device, CommandStreamBuffer& stream)
{
    GfxBuffer* proxy = GetA8<GfxBuffer*>(stream);
    GetThreadedBufferState(proxy)->real = device.CreateVertexBuffer();
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunDeleteBuffer(GfxDevice& device, CommandStreamBuffer& stream)
{
    GfxBuffer* proxy = GetA8<GfxBuffer*>(stream);
    if (GfxBuffer* real = RealBuffer(proxy))
        device.DeleteBuffer(real);
    // The real buffer is deleted first, because the proxy is what leads to it. The proxy goes in
    // either case, and no later command may name it.
    DestroyThreadedBuffer(proxy);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunUpdateBuffer(GfxDevice& device, CommandStreamBuffer& stream)
{
    const P::UpdateBuffer p = GetA8<P::UpdateBuffer>(stream);
    // Bit 0 of the flags chooses how the block travels and has to be the same on the writing side.
    // Without data no block is in the stream, and the device gets null along with the size.
    const void* data =
        p.hasData != 0 ? ReadDataBlock(stream, uint32_t(p.size), (p.flags & 1u) != 0, InList(), m_Scratch) : nullptr;
    device.UpdateBuffer(RealBuffer(p.buffer), p.usage, p.mode, size_t(p.size), data, p.flags);
    if (ThreadedBufferState* state = GetThreadedBufferState(p.buffer))
        state->realSize = p.size;
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunEndBufferWrite(GfxDevice& device, CommandStreamBuffer& stream)
{
    const P::BufferWrite p = GetA8<P::BufferWrite>(stream);
    // Read before any check, so a refused write still takes its bytes out of the stream and the
    // next command starts in the right place.
    const void* data = ReadDataBlock(stream, uint32_t(p.size), false, InList(), m_Scratch);
    GfxBuffer* real = RealBuffer(p.buffer);
    const ThreadedBufferState* state = GetThreadedBufferState(p.buffer);
    // With no state behind the buffer the size is 0, and any write of at least one byte is
    // refused.
    const uint64_t bufferSize = state != nullptr ? state->realSize : 0;
    // The sum alone is not enough, as it can wrap: offset 2^64-4 with size 8 adds up to 4, which
    // fits a 64-byte buffer, but the offset by itself does not. For that buffer, offset 48 with
    // size 16 passes and offset 56 with size 16 is refused.
    if (p.offset + p.size > bufferSize || p.offset > bufferSize || p.size > bufferSize || p.offset + p.size < p.offset)
    {
        ErrorString("Illegal offset/size in BeginBufferWrite()");
        return kReadLater;
    }
    if (real == nullptr)
        return kReadLater;
    // Begin and end form a pair: the write is ended only when the device gave memory to write to.
    if (void* destination = device.BeginBufferWrite(real, size_t(p.offset), size_t(p.size)))
    {
        std::memcpy(destination, data, size_t(p.size));
        device.EndBufferWrite(real, size_t(p.size));
    }
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunGetVertexDeclaration(GfxDevice& device, CommandStreamBuffer& stream)
{
    ThreadedVertexDeclaration* proxy = GetA8<ThreadedVertexDeclaration*>(stream);
    const VertexChannelsLayout layout = Get<VertexChannelsLayout>(stream);
    // Only the proxy's real pointer is filled in. Draws queued after this command resolve the
    // proxy through RealVertexDeclaration when they run.
    proxy->real = device.GetVertexDeclaration(layout);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunDrawBuffers(GfxDevice& device, CommandStreamBuffer& stream)
{
    const P::DrawBuffers h = GetA8<P::DrawBuffers>(stream);
    // Reads all the streams that were sent, 8-aligned because the records hold pointers, even if
    // fewer are used below. The ranges come right behind them.
    const VertexStreamSource* streams = static_cast<const VertexStreamSource*>(
        h.streamCount != 0 ? stream.GetReadDataPointer(h.streamCount * uint32_t(sizeof(VertexStreamSource)), 8)
                           : nullptr);
    const DrawBuffersRange* ranges =
        static_cast<const DrawBuffersRange*>(GetBytes(stream, h.rangeCount * uint32_t(sizeof(DrawBuffersRange))));
    // The sources are rebuilt in a local array with the real buffers, since the stream's records
    // name proxies. At most kMaxVertexStreams fit, and the count passed on is limited to match.
    VertexStreamSource real[kMaxVertexStreams];
    const uint32_t count = h.streamCount < uint32_t(kMaxVertexStreams) ? h.streamCount : uint32_t(kMaxVertexStreams);
    for (uint32_t i = 0; i < count; ++i)
        real[i] = {RealVertexBuffer(streams[i].buffer), streams[i].stride};
    device.DrawBuffers(RealIndexBuffer(h.indexBuffer), real, int(count), ranges, int(h.rangeCount),
                       RealVertexDeclaration(h.declaration), h.channels);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunDynamicVBOReleaseChunk(GfxDevice& device, CommandStreamBuffer& stream)
{
    const ThreadedChunkRelease h = GetA8<ThreadedChunkRelease>(stream);
    DynamicVBOChunkHandle chunk = h.chunk;
    bool ok = false;
    // The chunk is asked for only while the device is in a valid state. Otherwise ok stays false,
    // as it does when GetChunk fails.
    if (device.IsValidState())
        ok = device.GetDynamicVBO().GetChunk(h.stride, h.vertexCount, h.indexCount, int(h.renderMode), chunk);
    // Both pointers are cleared, but the reads below still run: the vertices and indices are in
    // the stream in any case and have to be passed before the next command.
    if (!ok)
        chunk.vbPtr = chunk.ibPtr = nullptr;
    if (h.vertexCount != 0)
        stream.ReadChunked(chunk.vbPtr, h.vertexCount * h.stride, 4, kChunkSize);
    if (h.indexCount != 0)
        stream.ReadChunked(chunk.ibPtr, h.indexCount * 2u, 4, kChunkSize);
    // Only a chunk that was really obtained is released, and only after its data has been written.
    if (ok)
        device.GetDynamicVBO().ReleaseChunk(chunk, h.vertexCount, h.indexCount);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunDynamicVBODrawChunk(GfxDevice& device, CommandStreamBuffer& stream)
{
    const ThreadedChunkDraw h = GetA8<ThreadedChunkDraw>(stream);
    // Tested after the payload has been read, so skipping the draw leaves nothing behind in the
    // stream.
    if (!device.IsValidState())
        return kReadLater;
    ChannelAssigns channels;
    // The channels travel as plain bytes inside the payload and are copied into the typed object;
    // the length is that of the payload's field.
    std::memcpy(static_cast<void*>(&channels), h.channels, sizeof(h.channels));
    DynamicVBOChunkHandle chunk = h.chunk;
    device.GetDynamicVBO().DrawChunk(chunk, channels, h.channelMask, RealVertexDeclaration(h.declaration),
                                     h.hasRange != 0 ? &h.range : nullptr);
    return kReadLater;
}

// --- Display lists.

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunCallDisplayList(GfxDevice&, CommandStreamBuffer& stream)
{
    ThreadedDisplayList* list = GetA8<ThreadedDisplayList*>(stream);
    // The patch values follow the command in the calling stream. They are read before the depth
    // check, so a call that is refused still takes them out.
    list->ApplyPatchValues(stream);
    const bool inList = InList();
    if (m_Depth >= m_MaxDepth)
    {
        // Deeper nesting has no stream to play from.
        ErrorStringFormat("Display lists nested deeper than %d levels are not played", m_MaxDepth);
        // Outside a list, the reference that came with the command would have been dropped by
        // PopList. As the list is not played, it is dropped here. Inside a list no reference was
        // taken yet, so there is none to drop.
        if (!inList)
            ThreadSharedObject::Release(list, kMemGfxDevice);
        return kReadLater;
    }
    // A call inside a list takes the reference its play ends with.
    if (inList)
        list->Retain();
    // Releases the calling stream while it is still the current one. After PushList the next
    // command comes from the list, and the caller's stream goes on only when the list ends.
    stream.ReleaseRead();
    PushList(list);
    return kReadDone;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunEndDisplayList(GfxDevice&, CommandStreamBuffer&)
{
    // PopList may drop the last reference to the list whose bytes are being read, so kReadDone
    // keeps Execute away from that stream.
    PopList();
    return kReadDone;
}

// --- Plug-in events and names.

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunSetTextureName(GfxDevice& device, CommandStreamBuffer& stream)
{
    const P::NamedTexture h = Get<P::NamedTexture>(stream);
    // The length counts the terminator, as SetTextureName on the client wrote it, so the bytes
    // serve as a C string without a copy.
    const char* name = static_cast<const char*>(GetBytes(stream, h.length));
    device.SetTextureName(h.texture, name != nullptr ? name : "");
    return kReadLater;
}

namespace
{
// The object of a name command and its name ("" when none travelled).
template<class T>
T* ReadNamedObject(CommandStreamBuffer& stream, const char*& name)
{
    // The object's address is returned as it travelled. Callers whose object is a proxy have to
    // resolve it before they hand it to the device.
    const P::NamedObject h = GetA8<P::NamedObject>(stream);
    name = static_cast<const char*>(GetBytes(stream, h.length));
    if (name == nullptr)
        name = "";
    return static_cast<T*>(const_cast<void*>(h.object));
}
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunSetRenderSurfaceName(GfxDevice& device, CommandStreamBuffer& stream)
{
    const char* name;
    RenderSurface* surface = ReadNamedObject<RenderSurface>(stream, name);
    device.SetRenderSurfaceName(RealSurface(surface), name);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunSetBufferName(GfxDevice& device, CommandStreamBuffer& stream)
{
    const char* name;
    GfxBuffer* buffer = ReadNamedObject<GfxBuffer>(stream, name);
    device.SetBufferName(RealBuffer(buffer), name);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunSetGpuProgramName(GfxDevice& device, CommandStreamBuffer& stream)
{
    const char* name;
    GpuProgram* program = ReadNamedObject<GpuProgram>(stream, name);
    // Passed on without a lookup: RunCreateGpuProgram gives the client the device's own program
    // pointer, not a proxy.
    device.SetGpuProgramName(program, name);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunSyncAsyncResourceUpload(GfxDevice& device, CommandStreamBuffer& stream)
{
    // Each field gets its own read in stream order, and only the last one sits inside the call.
    // With two reads among the arguments, C++ would not fix which comes first.
    const int fence = int(Get<uint32_t>(stream));
    const P::SyncUpload p = GetA8<P::SyncUpload>(stream);
    device.SyncAsyncResourceUpload(p.request, fence, int(Get<uint32_t>(stream)));
    m_AckSemaphore.Signal();
    return kReadLater;
}

// --- Compute.

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunSetComputeBufferData(GfxDevice& device, CommandStreamBuffer& stream)
{
    const uint32_t id = Get<uint32_t>(stream);
    const uint64_t size = GetA8<uint64_t>(stream);
    // The size is stored 8-aligned behind the id. The chunked block may be put together in
    // m_Scratch, so the data is good only until the next read that uses it.
    const void* data = ReadChunkedBlock(stream, uint32_t(size), m_Scratch);
    device.SetComputeBufferData(id, data, size_t(size));
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunGetComputeBufferData(GfxDevice& device, CommandStreamBuffer& stream)
{
    const uint32_t id = Get<uint32_t>(stream);
    const uint64_t size = GetA8<uint64_t>(stream);
    void* destination = GetA8<void*>(stream);
    // The device writes straight into the client's memory, which has to stay valid until the
    // signal that follows.
    device.GetComputeBufferData(id, destination, size_t(size));
    m_AckSemaphore.Signal();
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunCreateComputeProgram(GfxDevice& device, CommandStreamBuffer& stream)
{
    // The cell is a small allocation that stands for the program on the client's side. No signal
    // is sent: later commands carry the cell's address and read the handle from it when they run.
    void** cell = GetA8<void**>(stream);
    const uint64_t size = GetA8<uint64_t>(stream);
    const void* code = ReadChunkedBlock(stream, uint32_t(size), m_Scratch);
    *cell = device.CreateComputeProgram(static_cast<const uint8_t*>(code), size_t(size));
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunDestroyComputeProgram(GfxDevice& device, CommandStreamBuffer& stream)
{
    void** cell = GetA8<void**>(stream);
    ComputeProgramHandle real = *cell;
    device.DestroyComputeProgram(real);
    // Freed on the worker, because commands queued earlier read the handle through this cell. The
    // handle was copied out first.
    VELMO_FREE(kMemGfxThread, cell);
    return kReadLater;
}

namespace
{
// A count and that many cells; false (logged) when there are more than a
// list holds; the stream has passed them all either way.
bool ReadConstantBufferCells(CommandStreamBuffer& stream, ConstantBufferCell* (&cells)[kGfxMaxComputeListEntries],
                             uint32_t& count)
{
    count = Get<uint32_t>(stream);
    for (uint32_t i = 0; i < count; ++i)
    {
        void* cell = GetA8<void*>(stream);
        // Surplus addresses are read but not stored, which keeps the write inside the array.
        if (i < uint32_t(kGfxMaxComputeListEntries))
            cells[i] = static_cast<ConstantBufferCell*>(cell);
    }
    if (count <= uint32_t(kGfxMaxComputeListEntries))
        return true;
    LogRefusedComputeList(count);
    return false;
}
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunCreateComputeConstantBuffers(GfxDevice& device, CommandStreamBuffer& stream)
{
    ConstantBufferCell* cells[kGfxMaxComputeListEntries] = {};
    uint32_t count;
    if (!ReadConstantBufferCells(stream, cells, count))
        return kReadLater;
    ConstantBufferHandle handles[kGfxMaxComputeListEntries] = {};
    uint32_t sizes[kGfxMaxComputeListEntries] = {};
    // A null cell keeps its place with size 0, so handle i still belongs to cell i after the call.
    for (uint32_t i = 0; i < count; ++i)
        sizes[i] = cells[i] != nullptr ? uint32_t(cells[i]->size) : 0;
    device.CreateComputeConstantBuffers(int(count), sizes, handles);
    // The handles come back in the order of the sizes. From here on the cells hold the real
    // buffers for later commands.
    for (uint32_t i = 0; i < count; ++i)
        if (cells[i] != nullptr)
            cells[i]->real = handles[i];
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunDestroyComputeConstantBuffers(GfxDevice& device, CommandStreamBuffer& stream)
{
    ConstantBufferCell* cells[kGfxMaxComputeListEntries] = {};
    uint32_t count;
    if (!ReadConstantBufferCells(stream, cells, count))
        return kReadLater;
    ConstantBufferHandle handles[kGfxMaxComputeListEntries] = {};
    for (uint32_t i = 0; i < count; ++i)
    {
        if (cells[i] == nullptr)
            continue;
        // The handle is taken before the cell that holds it is freed. A null cell leaves a null
        // handle in its place.
        handles[i] = cells[i]->real;
        VELMO_FREE(kMemGfxThread, cells[i]);
    }
    device.DestroyComputeConstantBuffers(int(count), handles);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunUpdateComputeConstantBuffers(GfxDevice& device, CommandStreamBuffer& stream)
{
    const uint32_t count = Get<uint32_t>(stream);
    const uint32_t dirty = Get<uint32_t>(stream);
    ConstantBufferHandle handles[kGfxMaxComputeListEntries] = {};
    uint32_t sizes[kGfxMaxComputeListEntries] = {}, offsets[kGfxMaxComputeListEntries] = {};
    int bindPoints[kGfxMaxComputeListEntries] = {};
    // The four values are read for each entry, and only then is a surplus one skipped. Skipping
    // earlier would leave its bytes to be taken for the next entry.
    for (uint32_t i = 0; i < count; ++i)
    {
        void* cell = GetA8<void*>(stream);
        const uint32_t size = Get<uint32_t>(stream);
        const uint32_t offset = Get<uint32_t>(stream);
        const int bindPoint = Get<int32_t>(stream);
        if (i >= uint32_t(kGfxMaxComputeListEntries))
            continue;
        // Reads the cell's first member, the real buffer, at the time the command runs. This works
        // because real lies at the start of ConstantBufferCell.
        handles[i] = cell != nullptr ? *static_cast<void**>(cell) : nullptr;
        sizes[i] = size;
        offsets[i] = offset;
        bindPoints[i] = bindPoint;
    }
    const uint64_t total = GetA8<uint64_t>(stream);
    const void* data = ReadChunkedBlock(stream, uint32_t(total), m_Scratch);
    // The refusal waits until the data block has been read as well, so the stream stands at the
    // next command.
    if (count > uint32_t(kGfxMaxComputeListEntries))
    {
        LogRefusedComputeList(count);
        return kReadLater;
    }
    device.UpdateComputeConstantBuffers(int(count), handles, dirty, static_cast<const uint8_t*>(data), sizes, offsets,
                                        bindPoints);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunResolveComputeProgramResources(GfxDevice& device, CommandStreamBuffer& stream)
{
    const P::ResolveCompute p = GetA8<P::ResolveCompute>(stream);
    // The program is named by its cell, so the real handle is looked up now; commands queued
    // earlier have already filled it in.
    void* program = p.program != nullptr ? *static_cast<void**>(p.program) : nullptr;
    if (p.resources != nullptr)
        device.ResolveComputeProgramResources(program, *p.resources, (p.preResolved & 0xFFu) != 0);
    stream.ReleaseRead();
    // Sent whether or not there were resources to resolve, so a waiting client is woken in both
    // cases. The stream is released before it and not used after it.
    m_AckSemaphore.Signal();
    return kReadDone;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunUpdateComputeResources(GfxDevice& device, CommandStreamBuffer& stream)
{
    const int kMax = kGfxMaxComputeListEntries;
    ComputeTextureBinding textures[kMax];
    uint32_t samplers[kMax];
    ComputeBufferBinding buffers[kMax];
    ComputeTargetBinding targets[kMax];
    // The four lists lie one behind the other, each with its own count, so the order of these
    // reads is part of the format. Inside the readers, the order of the fields is too.
    const uint32_t textureCount = ReadBindingList(stream, textures, [&] {
        ComputeTextureBinding t;
        t.texture = Get<uint32_t>(stream);
        t.unit = Get<int32_t>(stream);
        t.samplerKind = Get<int32_t>(stream);
        return t;
    });
    const uint32_t samplerCount = ReadBindingList(stream, samplers, [&] { return Get<uint32_t>(stream); });
    const uint32_t bufferCount = ReadBindingList(stream, buffers, [&] {
        ComputeBufferBinding b;
        b.buffer = Get<uint32_t>(stream);
        b.binding = Get<int32_t>(stream);
        const uint64_t counter = Get<uint64_t>(stream);
        // Two 32-bit values share one 64-bit word, with the binding in the low half and the offset
        // in the high half: 0x0000001000000002 gives binding 2 and offset 16.
        b.counterBinding = int32_t(uint32_t(counter));
        b.counterOffset = int32_t(uint32_t(counter >> 32));
        return b;
    });
    const uint32_t targetCount = ReadBindingList(stream, targets, [&] {
        ComputeTargetBinding t;
        t.id = Get<uint32_t>(stream);
        t.binding = Get<int32_t>(stream);
        t.counterBinding = Get<int32_t>(stream);
        t.counterOffset = Get<int32_t>(stream);
        // Moves the stream past eight bytes that are not used here; without this read the next
        // target would start too early.
        Get<uint64_t>(stream);
        return t;
    });
    // One test covers all the lists. If a single one is too long, the whole command is refused,
    // and by now all four have been read.
    const uint32_t longest = std::max({textureCount, samplerCount, bufferCount, targetCount});
    if (longest > uint32_t(kMax))
    {
        LogRefusedComputeList(longest);
        return kReadLater;
    }
    ComputeResourceBindings bindings;
    bindings.textures = textures;
    bindings.textureCount = int32_t(textureCount);
    bindings.buffers = buffers;
    bindings.bufferCount = int32_t(bufferCount);
    bindings.targets = targets;
    bindings.targetCount = int32_t(targetCount);
    device.UpdateComputeResources(bindings);
    return kReadLater;
}

GfxDeviceWorker::ReadEnd GfxDeviceWorker::RunPrepareComputeProgram(GfxDevice& device, CommandStreamBuffer& stream)
{
    void** cell = GetA8<void**>(stream);
    // The handle is worked on in a local and stored back afterwards, so the cell holds what the
    // call leaves in it and later commands pick that up.
    ComputeProgramHandle real = *cell;
    device.PrepareComputeProgram(real);
    *cell = real;
    return kReadLater;
}
