/*
 * Keeps a renderer's world matrix and bounds up to date on demand and writes the renderer as a
 * node into a render queue. Changes only set dirty flags; the getters and AddNode refresh the
 * cached values before reading them. AddNode then copies the state into the node and places
 * materials and subset indices in the queue's side data. Materials and probe anchors are resolved
 * through two shared tables of function pointers, which may be left empty.
 */
#include "Runtime/Camera/BaseRenderer.h"

#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Utilities/ThreadSharedObject.h"

// The table starts with null entries and is returned by reference so that it can be filled in.
// AddNode checks each entry before calling it.
RendererMaterialServices& GetRendererMaterialServices()
{
    static RendererMaterialServices services = {};
    return services;
}

// Works like the material table: as long as resolveAnchor is null, probe anchors are ignored.
RendererProbeServices& GetRendererProbeServices()
{
    static RendererProbeServices services = {};
    return services;
}

// Both dirty flags start set, so the first read of the bounds or the first node computes them
// instead of using the identity matrix and default boxes given here.
BaseRenderer::BaseRenderer(RendererType type)
    : m_RendererType(type), m_CastShadows(kShadowCastingOn), m_ReceiveShadows(1), m_TransformDirty(1),
      m_BoundsDirty(1), m_RenderMultiple(kRenderMultipleUnknown), m_LightmapIndex(kLightmapIndexNone),
      m_DynamicLightmapIndex(kLightmapIndexNone), m_ReflectionProbeUsage(0), m_TransformType(0), m_ProbeAnchor(0),
      m_CustomProperties(nullptr), m_MovedTransform(nullptr),
      m_WorldMatrix(Matrix4x4f::identity), m_WorldAABB(),
      m_LightmapScaleOffset(1.0f, 1.0f, 0.0f, 0.0f), m_DynamicLightmapScaleOffset(1.0f, 1.0f, 0.0f, 0.0f),
      m_LocalAABB(), m_SortingKey(MakeSortingKey(0, 0)), m_LightProbeUsage(0), m_LightProbeIndex(-1), m_Visible(0)
{
}

BaseRenderer::~BaseRenderer() = default;

void BaseRenderer::RefreshTransformInfoIfDirty()
{
    if (m_TransformDirty || m_BoundsDirty)
    {
        // The flags are cleared only after the update, which can therefore still see what was
        // dirty.
        UpdateTransformInfo();
        m_TransformDirty = 0;
        m_BoundsDirty = 0;
    }
}

// A shorter refresh for a renderer that has only moved: it reads the new matrix and carries the
// existing local bounds along. False means that the cached values were not refreshed here and the
// full refresh is still needed.
bool BaseRenderer::RefreshMovedTransformInfo()
{
    // The local box must be valid, because the world box is derived from it below.
    if (m_BoundsDirty || m_MovedTransform == nullptr)
        return false;
    if (m_TransformDirty)
    {
        // Written only on success.
        const int type = m_MovedTransform->ReadLocalToWorldMatrix(m_WorldMatrix);
        // The dirty flag stays set on failure, so a later RefreshTransformInfoIfDirty still does
        // the work.
        if (type < 0)
            return false;
        m_TransformType = uint32_t(type);
        m_WorldAABB = TransformAABB(m_LocalAABB, m_WorldMatrix);
        m_TransformDirty = 0;
    }
    return true;
}

// Meant to be called in two steps ahead of a refresh: depth 0 fetches the renderer's own fields,
// any other depth the transform's data. The second step reads m_MovedTransform, which the first
// has asked for. The matrix and world box are fetched for writing.
void BaseRenderer::PrefetchTransformInfo(int depth) const
{
    if (depth == 0)
    {
        __builtin_prefetch(&m_MovedTransform);
        __builtin_prefetch(&m_WorldMatrix, 1);
        __builtin_prefetch(&m_WorldAABB, 1);
        __builtin_prefetch(&m_LocalAABB);
    }
    else if (m_MovedTransform != nullptr)
        m_MovedTransform->PrefetchLocalToWorld();
}

void BaseRenderer::GetWorldAABB(AABB& out)
{
    RefreshTransformInfoIfDirty();
    out = m_WorldAABB;
}

void BaseRenderer::GetLocalAABB(AABB& out)
{
    RefreshTransformInfoIfDirty();
    out = m_LocalAABB;
}

namespace
{
// Where a node's material IDs and subset indices come from: the virtual
// getters, or arrays a class keeps (no subset array: index order).
struct VirtualMaterials
{
    // Borrowed for the length of one AddNode call, as are the arrays in ArrayMaterials.
    const BaseRenderer& renderer;
    int Count() const { return renderer.GetMaterialCount(); }
    InstanceID Material(int index) const { return renderer.GetMaterial(index); }
    uint32_t Subset(int index) const { return uint32_t(renderer.GetSubsetIndex(index)); }
};
struct ArrayMaterials
{
    const InstanceID* materials;
    int count;
    const uint32_t* subsets;
    int Count() const { return count; }
    InstanceID Material(int index) const { return materials[index]; }
    uint32_t Subset(int index) const { return subsets != nullptr ? subsets[index] : uint32_t(index); }
};
} // namespace

int BaseRenderer::AddAsRenderNode(RenderNodeQueue& queue, int sceneListIndex, int indexInList, int32_t passTag)
{
    return AddNode(queue, sceneListIndex, indexInList, passTag, VirtualMaterials{*this});
}

// For classes that keep their materials in arrays: the node is built without a virtual call per
// material. A null subsets array gives material i the subset index i.
int BaseRenderer::AddNodeWithMaterials(RenderNodeQueue& queue, int sceneListIndex, int indexInList, int32_t passTag,
                                       const InstanceID* materials, int materialCount, const uint32_t* subsets)
{
    return AddNode(queue, sceneListIndex, indexInList, passTag, ArrayMaterials{materials, materialCount, subsets});
}

template<class Materials>
int BaseRenderer::AddNode(RenderNodeQueue& queue, int sceneListIndex, int indexInList, int32_t passTag,
                          const Materials& source)
{
    // Read before the push, so it is the index of the new node.
    const int nodeIndex = int(queue.GetNodeCount());
    RenderNode& node = queue.PushNode();
    // Has to come before the matrix, transform type and bounds are copied into the node.
    RefreshTransformInfoIfDirty();
    const int materialCount = source.Count();

    node.reserved = 0;
    node.rendererType = m_RendererType;
    node.renderer = this;
    node.materialCount = materialCount;
    node.sceneListIndex = sceneListIndex;
    node.indexInList = indexInList;
    node.meshBatchID = 0;
    node.staticBatchMeshID = 0;
    node.worldMatrix = m_WorldMatrix;
    node.transformType = m_TransformType;
    node.reflectionProbeUsage = m_ReflectionProbeUsage;
    node.worldBounds = m_WorldAABB;

    // Defaults for a renderer without an anchor; they are set first because resolveAnchor receives
    // the node and may replace them.
    node.forcedReflectionProbe = -1;
    node.forcedReflectionProbeImportance = -1;
    if (m_ProbeAnchor != 0 && GetRendererProbeServices().resolveAnchor != nullptr)
        GetRendererProbeServices().resolveAnchor(m_ProbeAnchor, node);

    node.lightmapScaleOffset = m_LightmapScaleOffset;
    node.dynamicLightmapScaleOffset = m_DynamicLightmapScaleOffset;
    node.lightmapIndex = m_LightmapIndex;
    node.dynamicLightmapIndex = m_DynamicLightmapIndex;

    uint8_t flags = 0;
    if (CanRenderMultiple())
        flags |= kRenderNodeSupportsRenderMultiple;
    if (m_CastShadows == kShadowCastingTwoSided)
        flags |= kRenderNodeTwoSidedShadows;
    if (m_ReceiveShadows)
        flags |= kRenderNodeReceiveShadows;
    node.flags = flags;

    // Material entries, then their subset indices, in one reservation. The
    // entries hold pointers: after a node with an odd count of subset indices
    // they start past padding (none without materials: nothing is written).
    const uint32_t entriesBytes = (uint32_t(sizeof(RenderNodeMaterial)) + 4u) * uint32_t(materialCount);
    const uint32_t materialsOffset = materialCount > 0
                                         ? queue.ReserveAlignedSideBytes(entriesBytes, uint32_t(alignof(RenderNodeMaterial)))
                                         : queue.ReserveSideBytes(0);
    const uint32_t subsetsOffset = materialsOffset + uint32_t(sizeof(RenderNodeMaterial)) * uint32_t(materialCount);
    node.materialsOffset = materialsOffset;
    node.subsetIndicesOffset = subsetsOffset;
    // Both pointers are taken after the reservation, and nothing more is reserved while they are
    // in use.
    RenderNodeMaterial* materials = queue.GetSideData<RenderNodeMaterial>(materialsOffset);
    uint32_t* subsets = queue.GetSideData<uint32_t>(subsetsOffset);
    const RendererMaterialServices& services = GetRendererMaterialServices();
    for (int i = 0; i < materialCount; ++i)
    {
        // A missing material, a missing service and a failed lookup all end in the default data.
        // Without a default service the entry stays null, but it is still written, so entries and
        // subset indices keep matching by position.
        int32_t tagValue = -1;
        ThreadSharedObject* data = nullptr;
        const InstanceID material = source.Material(i);
        if (material != 0 && services.acquireSharedData != nullptr)
            data = services.acquireSharedData(material, passTag, tagValue);
        if (data == nullptr)
        {
            // The failed lookup received tagValue by reference and may have changed it.
            tagValue = -1;
            if (services.acquireDefaultSharedData != nullptr)
                data = services.acquireDefaultSharedData();
        }
        materials[i].sharedMaterialData = data;
        materials[i].tagValue = tagValue;
        subsets[i] = source.Subset(i);
    }

    // Marks the node as having no custom data.
    node.customDataOffset = 0xFFFFFFFFu;
    node.drawCallback = nullptr;
    node.prepareCallback = nullptr;
    node.cleanupCallback = nullptr;
    if (m_CustomProperties != nullptr)
    {
        node.customPropertiesHash = m_CustomProperties->GetHash();
        node.customProperties = m_CustomProperties;
        // The node keeps its own reference, so the property sheet outlives a change or the end of
        // the renderer while the node is in the queue.
        m_CustomProperties->Retain();
    }
    else
    {
        node.customPropertiesHash = 0;
        node.customProperties = nullptr;
    }
    return nodeIndex;
}
