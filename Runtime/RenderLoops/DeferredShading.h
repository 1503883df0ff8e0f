#pragma once
// The two deferred opaque passes. Deferred shading (path 3) draws the nodes
// with a deferred subshader into four geometry buffers with the stencil
// code, optionally renders per-pixel reflections, adds every light into the
// lighting buffer and copies it to the camera target. The light pre-pass
// (path 2) draws normals and specular, accumulates lights into a light
// buffer and draws every object again reading it. Nodes either path cannot
// draw go to the left-over queue for the forward pass. Main thread (the node
// sort runs on worker jobs).
#include <cstdint>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/RenderLoops/DeferredCommon.h"

class ActiveLights;
class BatchRenderer;
class ShaderPropertySheet;
struct VisibleNode;

struct DeferredPassOutput
{
    RenderTexture* depthTexture = nullptr;
    RenderTexture* depthNormalsTexture = nullptr;
    bool ownDepth = false;
    // A temporary target could not be made: the path drew nothing and its
    // nodes go forward this frame.
    bool fallBackToForward = false;
};

void RenderDeferredShading(RenderLoop& loop, RenderLoopNodeQueue& queue, RenderLoopNodeQueue& leftOvers,
                           const ActiveLights& lights, DeferredPassOutput& out);
void RenderLightPrePass(RenderLoop& loop, RenderLoopNodeQueue& queue, RenderLoopNodeQueue& leftOvers,
                        const ActiveLights& lights, DeferredPassOutput& out);

// One deferred reflection probe as the probe code hands it over.
struct DeferredReflectionProbe
{
    int32_t importance = 1;
    Vector3f boxSize = Vector3f(0, 0, 0);
    Vector3f boxOffset = Vector3f(0, 0, 0);
    Vector3f position = Vector3f(0, 0, 0); // the transform's world position
    float blendDistance = 0.0f;
    bool boxProjection = false;
    TextureID texture = 0;
    Vector4f hdr = Vector4f(1, 1, 0, 0);

    Vector3f GetExtents() const;
    Vector3f GetCenter() const { return position + boxOffset; }
};
bool CompareReflectionProbes(const DeferredReflectionProbe* a, const DeferredReflectionProbe* b);
void SortReflectionProbes(const DeferredReflectionProbe** first, const DeferredReflectionProbe** end);

// The per-object probe block a geometry pass sends (two probes and the
// blend between them); the empty block is all zero.
struct ReflectionProbeData
{
    struct Probe
    {
        Vector3f center;
        Vector3f extents;
        int32_t texture;
        Vector4f hdr;
        Vector4f position;
    } probes[2];
    float blend;
};
static_assert(sizeof(ReflectionProbeData) == 124, "the probe block is 124 bytes");

// The seam to the reflection-probe code.
struct DeferredProbeServices
{
    // The object's probe block for its world bounds (null: the empty block).
    void (*getObjectProbeData)(const VisibleNode& node, ReflectionProbeData& out) = nullptr;
    void (*collectProbes)(dynamic_array<DeferredReflectionProbe, kMemTempAlloc>& out) = nullptr;
    // The default reflection's cube texture and decode values.
    void (*getDefaultReflection)(TextureID& texture, Vector4f& hdr) = nullptr;
};

VELMO_SERVICE_RECORD(DeferredProbeServices,
                     VELMO_SLOT(DeferredProbeServices, getObjectProbeData, kSlotEngine),
                     VELMO_SLOT(DeferredProbeServices, collectProbes, kSlotEngine),
                     VELMO_SLOT(DeferredProbeServices, getDefaultReflection, kSlotEngine));
DeferredProbeServices& GetDeferredProbeServices();

// Flushes a non-empty batch, then sets the block's values globally and on
// the batch's sheet.
void SetReflectionProbeProperties(BatchRenderer& batch, const ReflectionProbeData& data);
// The block's values on one sheet.
void SetReflectionProbeValues(ShaderPropertySheet& sheet, const ReflectionProbeData& data);

// Leaves out untouched when the buffer cannot be made.
void RenderDeferredReflections(RenderLoop& loop, RenderTexture* cameraTarget, RenderTexture*& out);
// Skipped without a reflections buffer.
void ComposeDeferredReflections(RenderLoop& loop, RenderTexture* reflections, RenderTexture* lightingBuffer);
