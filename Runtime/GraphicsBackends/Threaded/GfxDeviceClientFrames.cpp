#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceClientInternal.h"
#include "Runtime/GraphicsBackends/Threaded/GfxDeviceWorker.h"
#include "Runtime/Logging/LogAssert.h"

using namespace ThreadedClient;
using namespace ThreadedStream;
namespace P = ThreadedPayload;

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
        Write<kGfxCmd_BeginFrame>();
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
    Send<kGfxCmd_EndFrame>();
}

void GfxDeviceClient::PresentFrame() { PresentFrameWithParams(nullptr); }

void GfxDeviceClient::PresentFrameWithParams(const GfxPresentParams* params)
{
    Surface(m_BackBufferColor)->tracking = 0;
    Surface(m_BackBufferDepth)->tracking = 0;
    if (!Records())
    {
        Real().SetPresentFrameTimings(GetPresentFrameTimings());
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
    const P::Present payload = {uint8_t(wasPending ? 0 : 1), 0, 1, 0, uint32_t(m_PresentCount)};
    Put(S(), payload);
    // A copy: the main thread's frame loop clears and refills the record
    // while the worker presents.
    Put(S(), GetPresentFrameTimings());
    Submit();
}

void GfxDeviceClient::AdvanceDynamicVBOFrame(uint16_t frame) { Send<kGfxCmd_AdvanceDynamicVBOFrame>(frame); }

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
    if (Records())
        Write<kGfxCmd_FinishRendering>();
    else if (m_Real != nullptr)
        m_Real->FinishRendering();
}

void GfxDeviceClient::SetActiveContext(void* nativeContext) { Send<kGfxCmd_SetActiveContext>(nativeContext); }

// --- Fences.

uint32_t GfxDeviceClient::InsertCPUFence()
{
    if (!m_Threaded)
        return 0;
    WriteCommand(kGfxCmd_InsertCPUFence);
    Submit();
    return ++m_CPUFence;
}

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

// --- Statistics.

void GfxDeviceClient::ResetFrameStats()
{
    m_Stats.ResetClientStats();
    Send<kGfxCmd_ResetFrameStats>();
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
    Send<kGfxCmd_SaveStats>();
}

void GfxDeviceClient::RestoreStats()
{
    GfxDevice::RestoreStats();
    Send<kGfxCmd_RestoreStats>();
}

// --- Plug-in events, stereo, displays and uploads.

void GfxDeviceClient::InsertPluginEventCallback(RenderPluginEventCallback callback, int eventId)
{
    Send<kGfxCmd_InsertPluginEventCallback>(callback, eventId);
}

void GfxDeviceClient::SetStereoTarget(int value) { Send<kGfxCmd_SetStereoTarget>(value); }

int GfxDeviceClient::SetActiveDisplay(int display)
{
    if (!Records())
        return Real().SetActiveDisplay(display);
    Write<kGfxCmd_SetActiveDisplay>(display);
    return 1;
}

void GfxDeviceClient::AsyncResourceUpload(int timeSliceMs, int bufferSizeMB)
{
    if (Records())
        Write<kGfxCmd_AsyncResourceUpload>(timeSliceMs, bufferSizeMB);
    else if (m_Real != nullptr)
        m_Real->AsyncResourceUpload(timeSliceMs, bufferSizeMB);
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
