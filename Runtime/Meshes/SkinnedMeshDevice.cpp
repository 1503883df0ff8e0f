/*
 * Carries skins from the renderer to the graphics device on two paths. A GPU skin goes out at once
 * through SkinOnDevice, pose first and then the description of the buffers. A CPU skin gets a
 * handle, then ScheduleSkinJobs builds the device's job records inside its SkinMeshInfo;
 * DeformSkinnedMeshJob later runs with the mapped output, and EndSkinJob finishes the job by its
 * handle. A record passed to ScheduleSkinJobs no longer belongs to the caller, with or without a
 * device.
 */
#include "Runtime/Meshes/SkinnedMeshDevice.h"

#include <new>

#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Meshes/SkinDeformation.h"

namespace
{
// What a CPU skin hands the device, kept inside its SkinMeshInfo.
struct SkinDeviceJob
{
    GeometryJobOutput output;
    GeometryJobData data;
};
// The pair is built by placement new in a fixed byte area of the skin record, so growth past that
// area has to stop the build.
static_assert(sizeof(SkinDeviceJob) <= kSkinDeviceJobBytes, "the skin record's job area is too small");
static_assert(alignof(SkinDeviceJob) <= 16, "the skin record's job area is 16-byte aligned");
}

void DeformSkinnedMeshJob(GeometryJobData* data)
{
    SkinMeshInfo* info = static_cast<SkinMeshInfo*>(data->userData);
    if (data->output != nullptr && data->output->vertices != nullptr)
        info->mappedVertices = data->output->vertices;
    // Without a mapping the record's own outVertices stays in use, for instance a renderer's CPU
    // array.
    if (info->mappedVertices != nullptr)
        info->outVertices = info->mappedVertices;
    DeformSkinnedMesh(*info);
    // The record holds data: nothing may touch it after the free.
    if (info->freeAfterDeformation)
        FreeSkinMeshInfo(info);
}

void* CreateSkinPoseBuffer()
{
    return HasMainThreadGfxDevice() ? GraphicsDeviceForMainThread().CreateGPUSkinningPoseBuffer() : nullptr;
}

void DeleteSkinPoseBuffer(void* poseBuffer)
{
    if (poseBuffer != nullptr && HasMainThreadGfxDevice())
        GraphicsDeviceForMainThread().DeleteGPUSkinningPoseBuffer(poseBuffer);
}

bool DeviceSupportsGPUSkinning()
{
    return HasMainThreadGfxDevice() && GetGraphicsCapabilities().hasGPUSkinning;
}

bool DeviceHasGraphicsAPI()
{
    return HasMainThreadGfxDevice() && GraphicsDeviceForMainThread().GetRenderer() != kGfxRendererNone;
}

void SkinOnDevice(const SkinMeshInfo& info, void* poseBuffer, VertexBuffer* sourceStream, uint32_t sourceStride,
                  uint32_t channelMask, VertexBuffer* destination, bool flush)
{
    if (!HasMainThreadGfxDevice())
        return;
    GfxDevice& device = GraphicsDeviceForMainThread();
    // The pose is uploaded before the skin that reads it. The matrices in cachedPose must be
    // finished by now, so the caller waits for the bone job first.
    device.UpdateSkinPoseBuffer(poseBuffer, info.cachedPose, info.boneCount);
    GpuSkinningInfo skin;
    skin.sourceBuffer = sourceStream;
    skin.sourceStride = sourceStride;
    skin.boneInfluences = info.gpuSourceBuffer;
    skin.vertexCount = info.vertexCount;
    skin.bonesPerVertex = info.bonesPerVertex;
    skin.channelMask = channelMask;
    skin.flush = flush;
    device.SkinOnGPU(skin, poseBuffer, destination);
    device.GetFrameStats().gpuSkinnedVertices += info.vertexCount;
}

uint32_t AllocateSkinJobHandle()
{
    return HasMainThreadGfxDevice() ? GraphicsDeviceForMainThread().AllocateGeometryJobHandle() : 0;
}

void EndSkinJob(uint32_t handle)
{
    // A handle of an earlier frame was ended with that frame; its slot may
    // belong to another job now.
    if (handle != 0 && HasMainThreadGfxDevice() && GraphicsDeviceForMainThread().IsGeometryJobHandleLive(handle))
        GraphicsDeviceForMainThread().EndGeometryJob(handle);
}

void ScheduleSkinJobs(SkinMeshInfo* const* infos, int count)
{
    if (count <= 0)
        return;
    if (!HasMainThreadGfxDevice())
    {
        for (int i = 0; i < count; ++i)
            FreeSkinMeshInfo(infos[i]);
        return;
    }
    GfxDevice& device = GraphicsDeviceForMainThread();
    for (int i = 0; i < count; ++i)
    {
        SkinMeshInfo* info = infos[i];
        // The job data points to its sibling output and back to info, so the record must stay at
        // its address once it is scheduled.
        SkinDeviceJob* job = new (info->deviceJob) SkinDeviceJob();
        job->data.handle = info->jobHandle;
        job->data.output = &job->output;
        job->data.userData = info;
        job->data.vertexBuffer = info->destination;
        job->data.vertexOffset = 0;
        // The size covers the whole output: 1000 vertices with a stride of 40 give 40000 bytes.
        job->data.vertexBytes = uint32_t(info->vertexCount) * uint32_t(info->outStride);
        // One at a time: the records are not contiguous, and a job frees its
        // own record as soon as it has run.
        device.ScheduleGeometryJobs(&DeformSkinnedMeshJob, &job->data, 1);
    }
}
