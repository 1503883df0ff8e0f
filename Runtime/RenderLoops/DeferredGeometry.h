#pragma once
// The node walk both deferred geometry passes share (the deferred
// "DEFERRED" passes and the pre-pass "PREPASSBASE" passes): subshader
// choice, shadow-distance test, left-overs, draw-state changes, the
// lightmap, spherical-harmonics and probe caches, the stencil code per pass
// and batching.
#include "Runtime/Math/AABB.h"
#include "Runtime/RenderLoops/DeferredCommon.h"
#include "Runtime/RenderLoops/ForwardPass.h"

struct DeferredGeometryWalk
{
    int renderPath = 4;           // the shader's path table: 4 deferred, 3 pre-pass
    int lightMode = 10;           // passes run: 10 "DEFERRED", 6 "PREPASSBASE"
    bool sendLightmapsAndSH = true;
    bool sendProbeData = true;    // per-object reflection probe blocks
    const LayerStencilBits* layers = nullptr;
    float shadowDistance = 0.0f;
    RenderLoopNodeQueue* leftOvers = nullptr;
    bool receivesShadows = false; // out: a left-over node receives shadows
    MinMaxAABB receiverBounds;    // in/out
};
void DrawDeferredGeometryNodes(RenderLoop& loop, RenderLoopNodeQueue& queue, DeferredGeometryWalk& walk);

// The pre-pass final walk: every node with a pre-pass subshader again with
// its "PREPASSFINAL" passes.
void DrawPrePassFinalNodes(RenderLoop& loop, RenderLoopNodeQueue& queue);

class BatchRenderer;
class ChannelAssigns;
// On a change of draw state: flush, remember it, set the node's LOD fade and
// mirror sign; true then.
bool UpdateGBufferDrawState(BatchRenderer& batch, GBufferDrawState& last, const RenderLoopNode& node);
void AddDeferredNode(BatchRenderer& batch, const RenderLoopNode& node, const ChannelAssigns& channels);

// What the objects of one pass take their spherical harmonics from: the
// ambient probe, and whether the scene's light probes (and their cells) are
// there to sample.
struct ObjectSHSource
{
    float ambient[kSHCoefficientCount];
    bool probes;
    bool probeCells;
};
ObjectSHSource GetObjectSHSource();
// The object's 27 values as the forward base pass has them: interpolated
// from the light probes for a renderer that samples them, else the ambient.
void GetObjectSphericalHarmonics(const VisibleNode& node, const ObjectSHSource& source,
                                 float out[kSHCoefficientCount]);
// The object's values sent through the cache, flushing first; true when
// sent (the pass must then be applied again).
class SHPropertyCache;
class ShaderPropertySheet;
bool SendObjectSH(SHPropertyCache& cache, BatchRenderer& batch, ShaderPropertySheet& globals,
                  const ObjectSHSource& source, const VisibleNode& node);

// Shadow fade values, ambient, the sort: the preamble both paths share.
void PrepareDeferredFrame(RenderLoop& loop, float fade[4]);
