/*
 * Builds and tears down the client and runs what its other operations rest on: writing to the
 * stream, waiting for the worker, and recording and calling display lists. Commands go to the
 * stream of the current slot, which is the main one until BeginRecordingDisplayList switches to
 * the second slot and EndRecordingDisplayList switches back. Calls queued by other threads are run
 * by the owner thread just before its next command on the main stream. The real device arrives
 * after construction, through AttachRealDevice, so questions asked earlier get zero, null or the
 * base class's answer.
 */
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClient.h"

#include <cstring>

#include "Runtime/Base/Assert.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClientInternal.h"
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceWorker.h"
#include "Runtime/GraphicsBackends/Threaded/ThreadedDynamicVBO.h"
#include "Runtime/Logging/LogAssert.h"

using namespace ThreadedClient;
using namespace ThreadedStream;

namespace
{
// Differs from a default GfxBlendState in target 0 only: mask 5 gives targets[0].writeMask 5 and
// leaves the other targets as constructed.
GfxBlendState DefaultBlend(int writeMask)
{
    GfxBlendState state;
    state.targets[0].writeMask = uint8_t(writeMask);
    return state;
}
}

// --- Construction and teardown.

GfxDeviceClient::GfxDeviceClient(bool threaded, uint32_t flags, uint32_t ringSize)
    : m_Threaded(threaded)
    , m_Recording(threaded)
    , m_Flags(flags)
    , m_OwnerThread(GetCurrentThreadID())
    , m_CurrentSlot(&m_Slots[0])
    , m_CurrentStream(m_Slots[0].stream)
{
    m_IsThreadable = true;
    // Only the descriptions are set in these loops. The real objects need the real device, so
    // SetPredefinedStates makes them later.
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
    // Slot 1 takes display lists. A list is built from it only when the recording ends, so this
    // stream must be able to grow to hold the whole list.
    m_Slots[1].stream->Create(CommandStreamBuffer::kModeGrowable, 0);
    ResetMatrices();
    // Either flag leaves m_Worker null; WaitForWorker and RunQueuedCommands then return at once.
    if ((flags & (kGfxCreateClientOnly | kGfxCreateNoWait)) == 0)
        m_Worker = VELMO_NEW(GfxDeviceWorker, kMemGfxThread)(kMaxDisplayListDepth, m_Slots[0].stream);
    // A virtual call in a constructor runs this class's own version, so a derived class cannot
    // replace the allocation of these two records.
    m_BackBufferColor = AllocRenderSurface(true);
    m_BackBufferColor->backBuffer = true;
    m_BackBufferDepth = AllocRenderSurface(false);
    m_BackBufferDepth->backBuffer = true;
    Surface(m_BackBufferColor)->real = nullptr;
    Surface(m_BackBufferDepth)->real = nullptr;
}

// The order matters: queued calls and buffer deletions come while the worker still runs, the quit
// command follows them, and the state records are freed after it because earlier commands may
// still refer to them.
GfxDeviceClient::~GfxDeviceClient()
{
    // What other threads queued still reaches the worker (their shared
    // texture data is released by it).
    if (m_HasOtherThreadCalls.load(std::memory_order_acquire))
        RunOtherThreadCalls();
    // This has to happen here and not in the base's destructor, where a virtual DeleteBuffer would
    // no longer reach this class's override.
    if (m_Real != nullptr)
    {
        // The base's buffers go through our own DeleteBuffer while the worker still runs.
        DestroyImmediateModeAndDefaultStreams();
        ReleaseDynamicVBO();
    }
    if (m_Threaded && m_Real != nullptr && m_Worker != nullptr && !m_Worker->HasQuit())
    {
        // Put on slot 0 directly: the quit reaches the main stream whichever slot is current, and
        // WriteCommand gets no chance to run queued calls in front of it.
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
    // Only the records in the maps were allocated singly; the predefined ones are array members
    // and go with the client.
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

// Fixed values for the three identity fields that AttachRealDevice would otherwise copy from a
// real device.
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
    // Set again after CopyDescription, so the records count as back buffers whatever the copied
    // descriptions say.
    m_BackBufferColor->backBuffer = m_BackBufferDepth->backBuffer = true;
    AcquireThreadOwnership();
    SetPredefinedStates();
    ReleaseThreadOwnership();
}

// Calls the real device directly, past the stream, so m_Real must be set and the device held, as
// in AttachRealDevice.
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

// The bound targets belong to this client and are not taken over: after the copy it reports no
// colour or depth surface until targets are set again.
void GfxDeviceClient::CopyBuiltinParamsFrom(const GfxDevice& other)
{
    GfxDevice::CopyBuiltinParamsFrom(other);
    m_ActiveColorCount = 0;
    for (RenderSurface*& surface : m_ActiveColor)
        surface = nullptr;
    m_ActiveDepth = nullptr;
}

DynamicVBO* GfxDeviceClient::CreateDynamicVBO() { return VELMO_NEW(ThreadedDynamicVBO, kMemGfxDevice)(*this); }

// --- Writing.

void GfxDeviceClient::WriteCommand(uint32_t id)
{
    // Between two of our commands: the calls other threads queued go first.
    if (m_HasOtherThreadCalls.load(std::memory_order_acquire)) [[unlikely]]
        RunOtherThreadCallsBeforeCommand();
    VELMO_ASSERT(!m_Threaded || IsOwnerThread());
    Put<uint32_t>(S(), id);
}

void GfxDeviceClient::QueueOtherThreadCall(std::function<void()> call)
{
    NonRecursiveMutex::AutoLock lock(m_OtherThreadLock);
    m_OtherThreadCalls.push_back(std::move(call));
    m_HasOtherThreadCalls.store(true, std::memory_order_release);
}

// When a condition fails, the calls stay queued and the flag stays set, so a later command tries
// again.
void GfxDeviceClient::RunOtherThreadCallsBeforeCommand()
{
    // Not into a display list, nor from within the queued calls themselves.
    if (m_ListDepth == 0 && !m_RunningOtherThreadCalls && IsOwnerThread())
        RunOtherThreadCalls();
}

void GfxDeviceClient::RunOtherThreadCalls()
{
    // Swapped out under the lock but run without it: the mutex is not recursive, so a call that
    // queued another would deadlock.
    std::vector<std::function<void()>> calls;
    {
        NonRecursiveMutex::AutoLock lock(m_OtherThreadLock);
        calls.swap(m_OtherThreadCalls);
        // Cleared under the lock that QueueOtherThreadCall holds while it pushes and sets the
        // flag. Cleared outside it, a call queued in between could be left in the vector with no
        // flag to announce it.
        m_HasOtherThreadCalls.store(false, std::memory_order_relaxed);
    }
    // Each call runs on this thread as if made here, in the order queued.
    m_RunningOtherThreadCalls = true;
    // Commands written by these calls pass through WriteCommand again. With A and B in this batch
    // and C queued while A runs, the running flag keeps C from overtaking B; C waits for a command
    // after the batch.
    for (std::function<void()>& call : calls)
        call();
    m_RunningOtherThreadCalls = false;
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
    // The depth is tested too, because a list in play can leave the main stream fully read while
    // its own commands are still to run. The stream is asked for on each turn since it changes
    // with the list, and a quit ends the loop even with bytes left.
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


// --- Answers of the real device.

int GfxDeviceClient::GetDeviceLevel() const { return m_Real != nullptr ? m_Real->GetDeviceLevel() : 0; }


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
    // The worker otherwise drives the real device, so ownership is taken around the direct call
    // and must be given back on the same path.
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

void GfxDeviceClient::RecreateResources()
{
    if (m_Real == nullptr)
        return;
    AcquireThreadOwnership();
    m_Real->RecreateResources();
    ReleaseThreadOwnership();
}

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
    // Copied before m_CurrentSlot changes: the list starts with the stage flags in force on the
    // main slot.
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
    // Written while the list's stream is still current, so the end marker is part of the list and
    // counts in the size read below.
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
    // Gives up the references still held here; for an unrecordable list nothing took them over, so
    // each is dropped.
    for (ThreadedDisplayList* held : m_HeldLists)
        ThreadSharedObject::Release(held, kMemGfxDevice);
    m_HeldLists.clear();
    slot.Reset();
    --m_ListDepth;
    m_CurrentSlot = &m_Slots[0];
    m_CurrentStream = m_Slots[0].stream;
    m_RecordingFlag = m_ListDepth > 0;
    // A threaded client goes back to recording only if nobody holds the device; an unthreaded one
    // goes back to direct calls.
    m_Recording = m_ListDepth > 0 || (m_Threaded && m_OwnershipCount == 0);
    list = built;
    return built != nullptr;
}

// Outside a recording, or with a kind outside 0 to kPatchKindCount - 1, the record is dropped
// silently; the range check guards the array index.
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
        // Nothing is queued on this road, so the sheet's values can be patched into the list
        // itself just before it runs.
        list.PatchInPlace(sheet);
        m_Worker->CallDisplayList(&list);
    }
    // The list's commands do not pass through the client's setters when played, so the client's
    // own stage flags are brought into line here.
    if (list.HasShaderState())
        RestoreShaderStageFlags(list.GetStageActive());
    SetStencilRefExtraBits(list.GetStateTag());
}
