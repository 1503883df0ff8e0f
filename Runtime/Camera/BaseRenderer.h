#pragma once
// BaseRenderer: the part of every drawable thing that culling and the render
// loops see. It keeps a copy of the world matrix and transform type, local and
// world bounds with two dirty flags, lightmap placement, probe and shadow
// settings, a sorting key and optional per-renderer shader properties, and
// turns itself into a RenderNode of a camera's queue.
//
// Not an engine object: the Renderer component carries it as a second base,
// the one-frame IntermediateRenderer as its only one. Main thread only.
#include <cstdint>

#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/BaseClasses/BaseClassesTypes.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

class ChannelAssigns;
class Component;
class ShaderPropertySheet;
class ThreadSharedObject;
class Transform;

// Renderer type bytes (the per-type after-culling lists are indexed by them).
enum RendererType : uint8_t
{
    kRendererTypeDefault = 0,
    kRendererTypeMesh = 1,
    kRendererTypeSkinnedMesh = 2,
    kRendererTypeSprite = 4,
    kRendererTypeTrail = 6,
    kRendererTypeParticleSystem = 8,
    kRendererTypeIntermediate = 10,
};

enum : uint16_t
{
    kLightmapIndexRealtimeOnly = 65534, // marker, never offset or shifted
    kLightmapIndexNone = 65535,
};

// Cast-shadows modes.
enum ShadowCastingMode : uint8_t
{
    kShadowCastingOff = 0,
    kShadowCastingOn = 1,
    kShadowCastingTwoSided = 2,
    kShadowCastingShadowsOnly = 3,
};

// What render nodes need of materials; the material module installs it.
// Every entry may be null (nodes then hold no material data).
struct RendererMaterialServices
{
    // A new reference to the live material's shared data, brought up to date,
    // and the material's value of the pass tag (-1 when it lacks it); null
    // when the instance ID names no live material.
    ThreadSharedObject* (*acquireSharedData)(InstanceID material, int32_t passTag, int32_t& tagValue);
    // A new reference to the default material's shared data.
    ThreadSharedObject* (*acquireDefaultSharedData)();
    // The renderer's own instance of the material (0: of the default
    // material), made once and named "<source> (Instance)".
    InstanceID (*getInstantiatedMaterial)(InstanceID material, InstanceID renderer, bool allowInEditMode);
};

VELMO_SERVICE_RECORD(RendererMaterialServices,
                     VELMO_SLOT(RendererMaterialServices, acquireSharedData, kSlotEngine),
                     VELMO_SLOT(RendererMaterialServices, acquireDefaultSharedData, kSlotEngine),
                     VELMO_SLOT(RendererMaterialServices, getInstantiatedMaterial, kSlotScripts));
RendererMaterialServices& GetRendererMaterialServices();

// The reflection-probe anchor lookup; installed by the probe code. Null: no
// probe on any anchor.
struct RendererProbeServices
{
    // Fills the node's forced probe and importance from the anchor's game
    // object (both -1 without a probe) and may move the bounds.
    void (*resolveAnchor)(InstanceID anchor, RenderNode& node);
};

VELMO_SERVICE_RECORD(RendererProbeServices,
                     VELMO_SLOT(RendererProbeServices, resolveAnchor, kSlotOptional)); // no probe anchors yet: probes sample at the bounds
RendererProbeServices& GetRendererProbeServices();

// How a pass that draws at once, on the calling thread, may draw a renderer
// without making its node (PrepareLiveDraw).
enum LiveDraw : uint8_t
{
    kLiveDrawRender = 0,    // Render, after the pass's matrix, draws what the node would
    kLiveDrawNothing = 1,   // no node would be made: nothing to draw
    kLiveDrawNeedsNode = 2, // the node holds what Render does not redo
};

// (layer value + 32768) mod 65536 in the high half, order + 32768 in the low.
constexpr uint32_t MakeSortingKey(int sortingLayerValue, int sortingOrder)
{
    return (static_cast<uint32_t>(sortingLayerValue + 32768) & 0xFFFFu) << 16 |
           (static_cast<uint32_t>(sortingOrder + 32768) & 0xFFFFu);
}

class BaseRenderer
{
public:
    explicit BaseRenderer(RendererType type);
    virtual ~BaseRenderer();
    BaseRenderer(const BaseRenderer&) = delete;
    BaseRenderer& operator=(const BaseRenderer&) = delete;

    // Draws one subset with the pass the render loop has set up.
    virtual void Render(int subsetIndex, const ChannelAssigns& channels) = 0;
    // Appends this renderer's node; its index, or -1 for no node.
    virtual int AddAsRenderNode(RenderNodeQueue& queue, int sceneListIndex, int indexInList, int32_t passTag);
    // What making a node would do before reading this renderer (transform
    // refresh, uploads), and how it may then be drawn live.
    virtual LiveDraw PrepareLiveDraw()
    {
        if (m_TransformDirty || m_BoundsDirty)
            RefreshTransformInfoIfDirty();
        return kLiveDrawRender;
    }
    // Fixed per renderer: hot paths ask CanRenderMultiple, which keeps it.
    virtual bool SupportsRenderMultiple() const { return false; }
    // Draws a run of nodes of this renderer type in one go.
    virtual void RenderMultiple(const RenderNodeQueue& queue, const uint32_t* nodeIndices, int count,
                                const ChannelAssigns& channels)
    {
        (void)queue, (void)nodeIndices, (void)count, (void)channels;
    }
    virtual void RendererBecameVisible() { m_Visible = 1; }
    virtual void RendererBecameInvisible() { m_Visible = 0; }
    virtual int GetLayer() const = 0;
    virtual float GetSortingFudge() const { return 0.0f; }
    virtual int GetMaterialCount() const = 0;
    virtual InstanceID GetMaterial(int index) const = 0;
    virtual int GetSubsetIndex(int index) const { return index; }
    virtual int32_t GetStaticBatchMeshID() const { return 0; }
    virtual int32_t GetMeshBatchID() const { return 0; }
    virtual int32_t GetCustomBatchKey() const { return 0; }
    // Refreshes the world matrix and transform type when the transform is
    // dirty, the local bounds when the bounds are, and always the world
    // bounds. Leaves the flags to its callers.
    virtual void UpdateTransformInfo() = 0;
    // After a move of the transform alone: brings the world matrix and
    // bounds up to date from the transform UpdateTransformInfo recorded and
    // clears both flags, writing nothing but this renderer, so job workers
    // may run it for many renderers at once while the main thread waits.
    // False, with nothing changed, when this renderer needs
    // RefreshTransformInfoIfDirty on the main thread instead (no transform
    // recorded, new local bounds, or a parent whose matrix is not cached).
    bool RefreshMovedTransformInfo();
    // Asks for the memory RefreshMovedTransformInfo reads that lies depth
    // links away from the renderer (0 nearest), so a pass over many renderers
    // overlaps their cache misses one depth at a time.
    void PrefetchTransformInfo(int depth) const;
    enum { kTransformInfoPrefetchDepths = 2 };
    // Asks for the type and the transform information a visible renderer's
    // node is filled from.
    void PrefetchVisibleNodeInfo() const
    {
        __builtin_prefetch(&m_RendererType);
        __builtin_prefetch(&m_WorldMatrix);
        __builtin_prefetch(&m_TransformType);
    }
    // The node index in the renderer scene (-1 when not registered); the
    // scene tells a renderer when it moves its node.
    virtual int GetSceneHandle() const { return -1; }
    virtual void SetSceneHandle(int handle) { (void)handle; }
    // The component that receives this renderer's messages; null when none.
    virtual Component* GetRendererComponent() { return nullptr; }

    // Copies of the bounds; refresh first when a dirty flag is set.
    void GetWorldAABB(AABB& out);
    void GetLocalAABB(AABB& out);
    // Brings the transform info up to date when dirty and clears both flags.
    void RefreshTransformInfoIfDirty();

    RendererType GetRendererType() const { return static_cast<RendererType>(m_RendererType); }
    // SupportsRenderMultiple, asked once (not from a constructor: the final
    // class answers only once it is built).
    bool CanRenderMultiple()
    {
        if (m_RenderMultiple == kRenderMultipleUnknown)
            m_RenderMultiple = SupportsRenderMultiple() ? 1 : 0;
        return m_RenderMultiple != 0;
    }
    bool IsVisibleInScene() const { return m_Visible != 0; }
    bool IsTransformDirty() const { return m_TransformDirty != 0; }
    bool IsBoundsDirty() const { return m_BoundsDirty != 0; }
    const Matrix4x4f& GetWorldMatrix() const { return m_WorldMatrix; }
    uint32_t GetTransformType() const { return m_TransformType; }
    // The cached values as they are (no refresh).
    const AABB& GetCachedWorldAABB() const { return m_WorldAABB; }
    const AABB& GetCachedLocalAABB() const { return m_LocalAABB; }

    uint8_t GetShadowCastingMode() const { return m_CastShadows; }
    void SetShadowCastingMode(uint8_t mode) { m_CastShadows = mode; }
    bool GetReceiveShadows() const { return m_ReceiveShadows != 0; }
    void SetReceiveShadows(bool value) { m_ReceiveShadows = value ? 1 : 0; }
    uint16_t GetLightmapIndex() const { return m_LightmapIndex; }
    void SetLightmapIndex(uint16_t index) { m_LightmapIndex = index; }
    uint16_t GetDynamicLightmapIndex() const { return m_DynamicLightmapIndex; }
    void SetDynamicLightmapIndex(uint16_t index) { m_DynamicLightmapIndex = index; }
    const Vector4f& GetLightmapScaleOffset() const { return m_LightmapScaleOffset; }
    void SetLightmapScaleOffset(const Vector4f& value) { m_LightmapScaleOffset = value; }
    const Vector4f& GetDynamicLightmapScaleOffset() const { return m_DynamicLightmapScaleOffset; }
    int32_t GetReflectionProbeUsage() const { return m_ReflectionProbeUsage; }
    void SetReflectionProbeUsage(int32_t usage) { m_ReflectionProbeUsage = usage; }
    int32_t GetLightProbeUsage() const { return m_LightProbeUsage; }
    void SetLightProbeUsage(int32_t usage) { m_LightProbeUsage = usage; }
    int32_t GetLightProbeIndex() const { return m_LightProbeIndex; }
    void SetLightProbeIndex(int32_t index) { m_LightProbeIndex = index; }
    InstanceID GetProbeAnchor() const { return m_ProbeAnchor; }
    uint32_t GetSortingKey() const { return m_SortingKey; }
    // Per-renderer shader property overrides (counted; null when none).
    ShaderPropertySheet* GetCustomProperties() const { return m_CustomProperties; }

protected:
    // AddAsRenderNode for a class keeping its material IDs and subset
    // indices in arrays (subsets null: index order), without a virtual call
    // per material.
    int AddNodeWithMaterials(RenderNodeQueue& queue, int sceneListIndex, int indexInList, int32_t passTag,
                             const InstanceID* materials, int materialCount, const uint32_t* subsets);

    enum : uint8_t { kRenderMultipleUnknown = 2 };
    // Everything a render node copies comes first and together: a frame adds
    // a node per visible renderer, and each renderer is a few cache misses
    // away from the last one.
    uint8_t m_RendererType;
    uint8_t m_CastShadows;
    uint8_t m_ReceiveShadows;
    uint8_t m_TransformDirty;
    uint8_t m_BoundsDirty;
    uint8_t m_RenderMultiple; // 0, 1 or kRenderMultipleUnknown
    uint16_t m_LightmapIndex;
    uint16_t m_DynamicLightmapIndex;
    int32_t m_ReflectionProbeUsage;
    uint32_t m_TransformType;
    InstanceID m_ProbeAnchor;
    ShaderPropertySheet* m_CustomProperties;
    // The transform whose world matrix alone is the world matrix, with the
    // world bounds the local ones through it: set by an UpdateTransformInfo
    // that computes them so (and cleared when that transform may go), null
    // otherwise. Beside the fields a moved-bounds refresh writes.
    const Transform* m_MovedTransform;
    Matrix4x4f m_WorldMatrix;
    AABB m_WorldAABB;
    Vector4f m_LightmapScaleOffset;
    Vector4f m_DynamicLightmapScaleOffset;
    // The rest.
    AABB m_LocalAABB;
    uint32_t m_SortingKey;
    int32_t m_LightProbeUsage;
    int32_t m_LightProbeIndex;
    uint8_t m_Visible;

private:
    template<class Materials>
    int AddNode(RenderNodeQueue& queue, int sceneListIndex, int indexInList, int32_t passTag, const Materials& source);
};
