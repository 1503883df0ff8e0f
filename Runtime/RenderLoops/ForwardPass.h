#pragma once
// The forward rendering path: for every node of a queue it settles the
// subshader, asks the light selection for the node's light block, keeps one
// pass record per shader pass that must run, sorts the records with the
// parallel introsort and draws them, batching consecutive draws that share
// all state. Spherical harmonics and lightmap scale-offset are sent only when
// they change. The shadows of the lights the drawn objects receive are
// rendered before drawing (ForwardShadows).
//
// Main thread only (the sort uses worker jobs and is waited for).
#include <cstdint>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/RenderLoops/RenderLoop.h"

struct ActiveLight;
class Texture;
class ShaderPropertySheet;

namespace Prismal
{
class Pass;
}

// Pass light modes the forward path runs.
enum ForwardLightMode
{
    kLightModeAlways = 0,
    kLightModeVertex = 1,
    kLightModeVertexLM = 2,
    kLightModeVertexLMRGBM = 3,
    kLightModeForwardBase = 4,
    kLightModeForwardAdd = 5,
};

// Render paths as the shader's path table numbers them.
enum
{
    kShaderPathVertex = 0,
    kShaderPathVertexLM = 1,
    kShaderPathForward = 2,
};

enum ForwardPassRecordFlags : uint32_t
{
    kForwardRecordPassIndexMask = 0xFFu,
    kForwardRecordLightModeShift = 8,
    kForwardRecordFirstPass = 1u << 24,
    kForwardRecordMultiPass = 1u << 25,
};

// 16 bytes, sorted in place.
struct ForwardPassRecord
{
    Prismal::Pass* pass;
    int32_t nodeIndex;
    uint32_t flags;

    int GetPassIndex() const { return int(flags & kForwardRecordPassIndexMask); }
    int GetLightMode() const { return int((flags >> kForwardRecordLightModeShift) & 0xFFu); }
};
static_assert(sizeof(ForwardPassRecord) == 16, "pass records are 16 bytes");

enum
{
    kSHCoefficientCount = 27, // three colour channels of nine
    kMaxForwardVertexLights = 4,
    kMaxVertexLitLights = 8,
};

// The light blocks of all nodes of a pass, back to back (ForwardLightsBlock,
// each followed by its light pointers).
typedef dynamic_array<uint8_t, kMemTempAlloc> ForwardLightStorage;

// What the light selection is given for one node.
struct ForwardLightSelectionInput
{
    const CullResults* results;
    const VisibleNode* node;
    const float* ambientSH; // the default object lighting (27 values)
    int pixelLightCount;    // 0 for vertex-lit nodes
    bool vertexLit;
    bool allowAdditive;     // the subshader has a "FORWARDADD" pass
    // Light-probe data of the scene: probes, and cells over them. Objects
    // with probe usage 1 sample with both, usage 2 with probes.
    bool lightProbes = false;
    bool lightProbeCells = false;
};

// Appends one ForwardLightsBlock (with its light pointers) to storage.
typedef void (*ForwardSelectLightsFunc)(const ForwardLightSelectionInput& input, ForwardLightStorage& storage);
// The block without lights: the ambient probe only.
void AppendAmbientOnlyLightBlock(const ForwardLightSelectionInput& input, ForwardLightStorage& storage);
// The light selection over every active light of the results, best score
// first (until culling hands out per-renderer light lists).
void SelectForwardLightsFromActiveLights(const ForwardLightSelectionInput& input, ForwardLightStorage& storage);

// The light side of the forward path. Null entries take the light code's
// own (selection, base and additive light set-up, light scissor); the
// lightmap and ambient entries are skipped when null.
struct ForwardLightServices
{
    ForwardSelectLightsFunc selectLights;
    // Main light and vertex lights of a "FORWARDBASE" pass.
    void (*setupBaseLights)(const ForwardLightsBlock& block, ShaderPassContext& context);
    // One additive light (fade 1 except the last additive light).
    void (*setupAddLight)(const ActiveLight& light, float fade, ShaderPassContext& context);
    // Up to count vertex lights of a vertex-lit pass.
    void (*setupVertexLights)(const ActiveLight* const* lights, int count, ShaderPassContext& context);
    // Sets the scissor to a local light's screen rectangle; false (nothing
    // set) for directional lights.
    bool (*setLightScissor)(const ActiveLight& light, Camera& camera);
    // Lightmap keywords and textures of an object.
    void (*setupLightmaps)(const RenderLoopNode& node, ShaderPassContext& context);
    // The ambient probe of the render settings (27 values).
    void (*getAmbientSH)(float out[kSHCoefficientCount]);
};

VELMO_SERVICE_RECORD(ForwardLightServices,
                     VELMO_SLOT(ForwardLightServices, selectLights, kSlotOptional), // empty: the active-light selection
                     VELMO_SLOT(ForwardLightServices, setupBaseLights, kSlotOptional), // empty: the forward-lights code of the camera module
                     VELMO_SLOT(ForwardLightServices, setupAddLight, kSlotOptional), // empty: the forward-lights code of the camera module
                     VELMO_SLOT(ForwardLightServices, setupVertexLights, kSlotOptional), // empty: the forward-lights code of the camera module
                     VELMO_SLOT(ForwardLightServices, setLightScissor, kSlotOptional), // empty: the pass's own light scissor
                     VELMO_SLOT(ForwardLightServices, setupLightmaps, kSlotEngine),
                     VELMO_SLOT(ForwardLightServices, getAmbientSH, kSlotEngine));
ForwardLightServices& GetForwardLightServices();

// What the forward path reads of the quality level and the device.
struct ForwardPassSettings
{
    int pixelLightCount = 4;
    bool softVegetation = true;
    // Shader level 3 or more with the RGBM capability.
    bool rgbmCapable = false;
    // Set by devices that turn default front-to-back ordering off (OpenGL
    // ES, Metal): opaque sort mode 0 is then off.
    bool opaqueOrderingDisabledByDefault = true;
};
ForwardPassSettings& GetForwardPassSettings();

// Whether a pass runs for a node.
bool ForwardPassFilter(bool softVegetation, bool passRequiresSoftVegetation, int lightMode, bool lightmapped,
                       bool rgbmCapable, bool vertexLitMode, bool hasAdditiveLights);

// Record orders (first difference decides). Opaque: sorting key, render
// queue, first passes first, the distance bucket (when ordering is on),
// lightmap indices, static batch key descending, shader ID, material ID,
// pass index, sort distance descending, mesh key descending, node index.
// Transparent: see the .cpp.
struct ForwardSortContext
{
    const RenderLoopNode* nodes;
    bool opaqueOrdering;
};
// The node keys of the opaque order packed into four words, so that the sort
// compares one 32-byte entry per record instead of the node and its shader
// and material objects. Word by word, unsigned, ascending; the record's own
// keys go into the free bits the words leave for them: "not a first pass" at
// bit 8 of the first word, the pass index in the top byte of the last, and
// the node index after all four.
struct ForwardOpaqueSortKey
{
    uint64_t layerQueueBucket; // sorting key, render queue, (bits 0-7) the distance bucket
    uint64_t lightmapBatch;    // lightmap indices, static batch key descending
    uint64_t shaderMaterial;   // shader instance ID, material instance ID
    uint64_t distanceMesh;     // (bits 24-55) sort distance descending, (bits 8-23) mesh key descending
};
static_assert(sizeof(ForwardOpaqueSortKey) == 32, "opaque sort keys are 32 bytes");
ForwardOpaqueSortKey MakeForwardOpaqueSortKey(const RenderLoopNode& node, bool opaqueOrdering);
// The opaque order over keys indexed by the records' node indices: two
// 128-bit comparisons and the node index.
struct CompareForwardOpaque
{
    const ForwardOpaqueSortKey* keys;
    bool operator()(const ForwardPassRecord& ra, const ForwardPassRecord& rb) const
    {
        __extension__ typedef unsigned __int128 Wide;
        const ForwardOpaqueSortKey& a = keys[ra.nodeIndex];
        const ForwardOpaqueSortKey& b = keys[rb.nodeIndex];
        const Wide highA = Wide(a.layerQueueBucket | NotFirstBit(ra)) << 64 | a.lightmapBatch;
        const Wide highB = Wide(b.layerQueueBucket | NotFirstBit(rb)) << 64 | b.lightmapBatch;
        const Wide lowA = Wide(a.shaderMaterial) << 64 | (a.distanceMesh | uint64_t(ra.GetPassIndex()) << 56);
        const Wide lowB = Wide(b.shaderMaterial) << 64 | (b.distanceMesh | uint64_t(rb.GetPassIndex()) << 56);
        // Without branches: which key decides is as good as random for the
        // predictor (first passes against second ones, then materials).
        return (highA < highB) |
               ((highA == highB) & ((lowA < lowB) | ((lowA == lowB) & (ra.nodeIndex < rb.nodeIndex))));
    }
    static uint64_t NotFirstBit(const ForwardPassRecord& record)
    {
        return uint64_t((~record.flags & kForwardRecordFirstPass) >> 24) << 8;
    }
};
struct CompareForwardTransparent
{
    ForwardSortContext context;
    bool operator()(const ForwardPassRecord& a, const ForwardPassRecord& b) const;
};
// Node order of the legacy deferred path.
bool CompareRenderNodesOpaque(const RenderLoopNode& a, const RenderLoopNode& b, bool opaqueOrdering);

// velmo_SHAr ... velmo_SHC of the 27 coefficients, in the sheet and the
// device's built-in values.
void SetSHProperties(const float sh[kSHCoefficientCount], ShaderPropertySheet& properties);

// Sends velmo_SHAr ... velmo_SHC only when the 27 values changed.
class SHPropertyCache
{
public:
    bool NeedsSend(const float sh[kSHCoefficientCount]) const;
    // True when the values differed and were sent.
    bool Set(const float sh[kSHCoefficientCount], ShaderPropertySheet& properties);
    void Invalidate() { m_Valid = false; }

private:
    float m_Last[kSHCoefficientCount] = {};
    bool m_Valid = false;
};

// velmo_LightmapST and velmo_DynamicLightmapST per object, (1, 1, 0, 0)
// for objects without their own lightmap placement (sent once).
class LightmapScaleOffsetCache
{
public:
    bool NeedsSend(const RenderLoopNode& node) const;
    // True when something was sent.
    bool Set(const RenderLoopNode& node, ShaderPropertySheet& properties);

private:
    static bool HasOwnPlacement(const RenderLoopNode& node);
    bool m_HoldsDefault = false;
};

// The shadow properties of one light: _World2Shadow, _ShadowMapTexture and
// the four _ShadowOffsets (half a texel of the width x height shadow map).
void SetupShadowMapProperties(ShaderPassContext& context, const Matrix4x4f& worldToShadow, const Texture* shadowMap,
                              int width, int height);

// The whole pass over one queue. opaque: queue range [0, 2501), else
// [2501, 5000); leftOver: nodes a deferred path could not draw.
void RenderForwardPass(RenderLoop& loop, RenderLoopNodeQueue& queue, bool opaque, bool leftOver, bool clearFirst,
                       int cameraSetupFlags);
