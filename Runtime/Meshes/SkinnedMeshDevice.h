#pragma once
// The graphics-device calls of skinned renderers, kept apart from the
// vertex-layout code (see MeshDevice.h). All of them do nothing (or answer
// null or false) without a main-thread device.
#include <cstddef>
#include <cstdint>

class Matrix4x4f;
class VertexBuffer;
struct SkinMeshInfo;

void* CreateSkinPoseBuffer();
void DeleteSkinPoseBuffer(void* poseBuffer);
// Transform feedback (or the like) is available for SkinOnGPU.
bool DeviceSupportsGPUSkinning();
// True when the device draws through a graphics API (not the null device).
bool DeviceHasGraphicsAPI();
// Uploads the pose and queues (flush: runs every queued) GPU skin of the
// record's source stream into destination.
void SkinOnDevice(const SkinMeshInfo& info, void* poseBuffer, VertexBuffer* sourceStream, uint32_t sourceStride,
                  uint32_t channelMask, VertexBuffer* destination, bool flush);
// A geometry-job handle of this frame for one CPU skin.
uint32_t AllocateSkinJobHandle();
// Ends the job of handle (maps are committed); nothing for 0.
void EndSkinJob(uint32_t handle);
// Schedules the CPU skins: each maps its destination buffer whole and runs
// DeformSkinnedMeshJob on a worker, which frees the record. Without a device
// the records are freed here.
void ScheduleSkinJobs(SkinMeshInfo* const* infos, int count);
