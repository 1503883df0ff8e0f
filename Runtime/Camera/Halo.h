#pragma once
// Halos: soft camera-facing discs around points, drawn by every camera as one
// batch at render queue 3000. Each fades as it nears the camera and is not
// drawn closer than its size. Lights with the draw-halo setting keep one in
// step through UpdateLightHalo. Records change on the main thread; the
// vertices are written by geometry jobs straight into the dynamic buffer.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

class GfxDevice;
class Light;
class Object;
struct DynamicVBOChunkHandle;

struct Halo
{
    Vector3f position;
    Vector3f viewPosition; // recomputed at every draw
    ColorRGBA32 color;
    float size;
    int32_t handle;
    uint32_t layerMask;
};

enum
{
    kHaloVertexSize = 24,       // position, colour, texture coordinate
    kHaloVerticesPerHalo = 21,
    kHalosPerBatch = 64,
    kHaloRenderQueue = 3000,
};

// The 21 strip vertices of each halo (view space) into out.
void FillHaloVertices(const Halo* halos, int count, bool linearColorSpace, uint8_t* out);
// Fills the vertices of count halos into a new dynamic-buffer chunk of the
// device (21 per halo, one strip) on geometry jobs of up to 64 halos, and
// waits for them. The jobs are grouped in one lane per thread (the caller
// fills the first), so each thread writes the same part every frame.
void FillHalosOnGeometryJobs(GfxDevice& device, const Halo* halos, int count, bool linearColorSpace,
                             DynamicVBOChunkHandle& chunk);
// The near-fade factor k (1 to 256) of a halo at view depth z and size s;
// 256 at -2s or farther.
int HaloFadeFactor(float z, float size);

class HaloManager : public Renderable
{
public:
    HaloManager();
    ~HaloManager() override;

    int32_t AddHalo();
    void UpdateHalo(int32_t handle, const Vector3f& position, ColorRGBA32 color, uint32_t layerMask, Object* owner,
                    float size);
    void RemoveHalo(int32_t handle);
    const dynamic_array<Halo>& GetHalos() const { return m_Halos; }
    const Halo* FindHalo(int32_t handle) const;

    // Renderable.
    void AddAsRenderNode(RenderNodeQueue& queue, Camera& camera) override;
    // Nothing for a replacement render.
    void RenderRenderable(Camera& camera, const CullResults& results) override;

    // The halos the camera draws (view positions filled), split in batches
    // of up to 64; answers the batch count.
    int GatherDrawn(Camera& camera, dynamic_array<Halo>& drawn);

private:
    dynamic_array<Halo> m_Halos;
    Object* m_Material = nullptr;
};

// Start-up makes the manager and registers it at queue 3000; shutdown
// unregisters and frees it.
void InitializeHaloManager();
void CleanupHaloManager();
HaloManager* GetHaloManager();

// Adds, updates or removes the light's halo after its draw-halo setting,
// activity and enabled state; strength is the render settings' halo strength.
void UpdateLightHalo(Light& light, float haloStrength);
