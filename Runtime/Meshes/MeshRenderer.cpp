/*
 * Turns a mesh instance ID into a cached mesh pointer and uses it for bounds, direct drawing and
 * render queue nodes. SetSharedMesh and loading both end in UpdateCachedMesh, which also enters
 * the renderer in the mesh's user list; mesh messages then mark the transform dirty or drop the
 * pointer. For queued drawing, AddAsRenderNode brings the mesh buffers up to date, and
 * AttachMeshNodeRecord stores referenced mesh data that MeshNodeRelease later gives back. The
 * actual draw functions come from a shared service table.
 */
#include "Runtime/Meshes/MeshRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Meshes/MeshDevice.h"

namespace
{
MeshRendererDrawServices s_DrawServices = {};

void InitializeMeshRendererClass()
{
    RegisterObjectClass<MeshRenderer>();
}

void PostInitializeMeshRendererClass()
{
    // Changed bounds and changed content share one handler, since both only need the transform
    // marked dirty.
    RegisterMessageHandler(kClassMeshRenderer, kOnDidModifyMeshBounds, &MeshRenderer::OnMeshChanged);
    RegisterMessageHandler(kClassMeshRenderer, kOnDidModifyMesh, &MeshRenderer::OnMeshChanged);
    RegisterMessageHandler(kClassMeshRenderer, kOnDidModifyMeshDelete, &MeshRenderer::OnMeshDeleted);
}
} // namespace

Mesh* ResolveMeshID(InstanceID id)
{
    return id == 0 ? nullptr : ObjectCast<Mesh>(DereferenceInstanceID(id));
}

// Returns the table itself, so callers can fill it in. Its entries start out null, and Render and
// RenderMultiple draw nothing until theirs is set.
MeshRendererDrawServices& GetMeshRendererDrawServices()
{
    return s_DrawServices;
}

MeshRenderer::MeshRenderer(MemoryLabel label) : Renderer(label, kRendererTypeMesh), m_MeshNode(this) {}

MeshRenderer::~MeshRenderer()
{
    // CleanupBeforeDestroy unlinks too; this covers destruction without that call, so the mesh's
    // user list keeps no node of a dead renderer.
    m_MeshNode.Unlink();
}

void MeshRenderer::CleanupBeforeDestroy()
{
    m_MeshNode.Unlink();
    Super::CleanupBeforeDestroy();
}

void MeshRenderer::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    Super::InitializeAfterLoad(mode);
    UpdateCachedMesh();
}

// Adds only the additional vertex streams to the base data. The main mesh ID is not transferred
// here; it arrives through SetSharedMesh.
template<class TransferFunction>
void MeshRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    MeshReference streams = {m_AdditionalVertexStreams};
    transfer.Transfer(streams, "m_AdditionalVertexStreams", 0x1);
    m_AdditionalVertexStreams = streams.id;
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(MeshRenderer)

void MeshRenderer::SetSharedMesh(InstanceID mesh)
{
    m_MeshInstanceID = mesh;
    UpdateCachedMesh();
}

void MeshRenderer::UpdateCachedMesh()
{
    Mesh* mesh = ResolveMeshID(m_MeshInstanceID);
    // Compares resolved pointers, not IDs, so changing from one unresolvable ID to another does
    // nothing.
    if (mesh == m_CachedMesh)
        return;
    // Subset indices belong to the mesh being replaced. With no mesh cached, as on the first
    // assignment after loading, existing indices are kept.
    if (m_CachedMesh != nullptr)
        ClearSubsetIndices();
    m_CachedMesh = mesh;
    SetTransformDirty();
    // The node leaves the old mesh's user list before joining the new one; with a null mesh it
    // stays in none.
    m_MeshNode.Unlink();
    if (mesh != nullptr)
        mesh->AddUser(m_MeshNode);
}

Mesh* MeshRenderer::GetAdditionalVertexStreams() const
{
    return ResolveMeshID(m_AdditionalVertexStreams);
}

int32_t MeshRenderer::GetStaticBatchMeshID() const
{
    // Non-zero only when subset indices are present, that is, when the renderer draws chosen
    // submeshes of its mesh.
    return m_CachedMesh != nullptr && GetSubsetIndexCount() != 0 ? m_CachedMesh->GetInstanceID() : 0;
}

void MeshRenderer::UpdateLocalAABB()
{
    if (m_CachedMesh == nullptr)
    {
        m_LocalAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        return;
    }
    if (GetSubsetIndexCount() == 0)
    {
        m_LocalAABB = m_CachedMesh->GetBounds();
        return;
    }
    // Subset indices past the mesh's submeshes read the last one, as drawing does.
    const uint32_t submeshes = m_CachedMesh->GetSubMeshCount();
    auto submeshBounds = [&](int slot) -> const AABB& {
        const uint32_t subset = uint32_t(GetSubsetIndex(slot));
        // With 3 submeshes, subset 7 gives min(7, 2) = 2. With none, submeshes - 1 would wrap
        // around, so the zero case below must be handled before this is called.
        return m_CachedMesh->GetSubMesh(std::min(subset, submeshes - 1)).localAABB;
    };
    const int materials = GetMaterialCount();
    if (materials == 1 || submeshes == 0)
    {
        m_LocalAABB = submeshes == 0 ? AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0)) : submeshBounds(0);
        return;
    }
    // Inverted infinite limits let the first box replace both corners.
    const float inf = std::numeric_limits<float>::infinity();
    Vector3f low(inf, inf, inf), high(-inf, -inf, -inf);
    for (int i = 0; i < materials; ++i)
    {
        const AABB& box = submeshBounds(i);
        low = Min(low, box.GetMin());
        high = Max(high, box.GetMax());
    }
    // AABB takes a centre and half extents: boxes spanning 0 to 2 and 4 to 10 on one axis merge to
    // 0 to 10, giving centre 5 and extent 5.
    m_LocalAABB = AABB((high + low) * 0.5f, (high - low) * 0.5f);
}

void MeshRenderer::Render(int subsetIndex, const ChannelAssigns& channels)
{
    if (m_CachedMesh == nullptr)
        return;
    // Applied before the draw service runs, so the draw sees this renderer's own properties.
    if (m_CustomProperties != nullptr)
        ApplyRendererPropertiesShared(*m_CustomProperties);
    if (s_DrawServices.drawMeshSubset != nullptr)
        s_DrawServices.drawMeshSubset(*m_CachedMesh, subsetIndex, channels, GetAdditionalVertexStreams());
}

void MeshRenderer::RenderMultiple(const RenderNodeQueue& queue, const uint32_t* nodeIndices, int count,
                                  const ChannelAssigns& channels)
{
    if (s_DrawServices.renderMultiple != nullptr)
        s_DrawServices.renderMultiple(queue, nodeIndices, count, channels);
}

int MeshRenderer::AddAsRenderNode(RenderNodeQueue& queue, int sceneListIndex, int indexInList, int32_t passTag)
{
    PrefetchNodeFields();
    if (m_CachedMesh == nullptr)
        return -1;
    Mesh& mesh = *m_CachedMesh;
    // Either dirty bit is enough. The buffers are brought up to date before AttachMeshNodeRecord
    // takes the mesh's rendering data.
    if ((mesh.GetStateBits() & (kMeshVerticesDirty | kMeshIndicesDirty)) != 0)
        mesh.CreateMeshBuffers();
    // A negative index means no node was added, so return before any side bytes are reserved or
    // references taken.
    const int index = Super::AddAsRenderNode(queue, sceneListIndex, indexInList, passTag);
    if (index < 0)
        return index;

    AttachMeshNodeRecord(queue, index, mesh, GetAdditionalVertexStreams(), GetInstanceID(), nullptr, kRendererTypeMesh);
    // Must follow AttachMeshNodeRecord, which resets this field to 0.
    queue.GetNode(size_t(index)).staticBatchMeshID = uint32_t(GetStaticBatchMeshID());
    return index;
}

LiveDraw MeshRenderer::PrepareLiveDraw()
{
    if (m_CachedMesh == nullptr)
        return kLiveDrawNothing;
    // Drawing without a queue node needs the same buffer update as AddAsRenderNode.
    if ((m_CachedMesh->GetStateBits() & (kMeshVerticesDirty | kMeshIndicesDirty)) != 0)
        m_CachedMesh->CreateMeshBuffers();
    return Super::PrepareLiveDraw();
}

void MeshRenderer::OnMeshChanged(Object* receiver, int, MessageData&)
{
    static_cast<MeshRenderer*>(receiver)->SetTransformDirty();
}

void MeshRenderer::OnMeshDeleted(Object* receiver, int, MessageData&)
{
    // Only the pointer is dropped. m_MeshInstanceID stays, so a later UpdateCachedMesh can resolve
    // the same ID again.
    static_cast<MeshRenderer*>(receiver)->m_CachedMesh = nullptr;
}

// Fills the mesh part of a node that is already in the queue. The four shared data pointers are
// retained, but the skinned buffer is stored without a reference, and MeshNodeRelease does not
// release one.
void AttachMeshNodeRecord(RenderNodeQueue& queue, int index, Mesh& mesh, Mesh* additional, InstanceID renderer,
                          VertexBuffer* skinned, RendererType type)
{
    // The record holds pointers: start it on an 8-byte boundary of the side buffer.
    const uint32_t offset = queue.ReserveAlignedSideBytes(uint32_t(sizeof(MeshRenderingRecord)), uint32_t(alignof(MeshRenderingRecord)));
    // One reference per field, counted through the queue: nodes of one mesh
    // in a row share one atomic change.
    SharedMeshData* meshData = mesh.PeekSharedMeshData();
    SharedMeshRenderingData* meshRendering = mesh.PeekSharedMeshRenderingData();
    SharedMeshData* additionalData = additional != nullptr ? additional->PeekSharedMeshData() : nullptr;
    SharedMeshRenderingData* additionalRendering =
        additional != nullptr ? additional->PeekSharedMeshRenderingData() : nullptr;
    new (queue.GetSideData<MeshRenderingRecord>(offset))
        MeshRenderingRecord{meshData, additionalData, meshRendering, additionalRendering, renderer, skinned};
    // Slots 0 to 3 must pair with the same fields in MeshNodeRelease. The two additional pointers
    // are passed on even when null.
    queue.RetainForNode(0, meshData);
    queue.RetainForNode(1, additionalData);
    queue.RetainForNode(2, meshRendering);
    queue.RetainForNode(3, additionalRendering);

    RenderNode& node = queue.GetNode(size_t(index));
    node.rendererType = type;
    node.meshBatchID = mesh.GetMeshID();
    node.staticBatchMeshID = 0;
    node.customDataOffset = offset;
    // Copied now, so a node keeps the callback that was installed when it was built.
    node.drawCallback = s_DrawServices.nodeDraw;
    node.cleanupCallback = &MeshNodeRelease;
}

void MeshNodeRelease(RenderNodeQueue& queue, uint32_t nodeIndex)
{
    RenderNode& node = queue.GetNode(nodeIndex);
    // A node with this offset has no record, so the side buffer must not be read.
    if (node.customDataOffset == 0xFFFFFFFFu)
        return;
    MeshRenderingRecord& record = *queue.GetSideData<MeshRenderingRecord>(node.customDataOffset);
    queue.ReleaseForNode(0, record.meshData, kMemVertexData);
    queue.ReleaseForNode(1, record.additionalData, kMemVertexData);
    queue.ReleaseForNode(2, record.meshRendering, kMemVertexData);
    queue.ReleaseForNode(3, record.additionalRendering, kMemVertexData);
    // Resetting the record leaves no pointer behind whose reference has been given up.
    record = MeshRenderingRecord();
}

void RegisterMeshRendererClassCallbacks()
{
    RegisterClassCallbacks(MeshRenderer::kClassID, &InitializeMeshRendererClass, &PostInitializeMeshRendererClass,
                           nullptr, nullptr);
}
