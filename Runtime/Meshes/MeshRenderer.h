#pragma once
// MeshRenderer (class 23): draws the mesh its game object's MeshFilter names,
// with the Renderer's materials. It caches the mesh and joins its user list,
// so the mesh tells it when its data, bounds or existence change; each frame
// it adds a render node whose record (MeshBuffers.h) keeps the mesh's CPU and
// device data alive until the frame has drawn it. An optional second mesh
// adds its vertex streams to every draw.
#include "Runtime/Base/ServiceSlots.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshBuffers.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Camera/RenderNode.h"

// A stored reference to a mesh ("PPtr<Mesh>") around an instance ID.
struct MeshReference
{
    InstanceID id;
    static const char* GetTypeString() { return "PPtr<Mesh>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(id);
    }
};
// The live mesh of an ID, loaded from its file when needed; null for 0.
Mesh* ResolveMeshID(InstanceID id);

// The draw routines the batching code supplies; null entries draw nothing.
struct MeshRendererDrawServices
{
    // Draws one subset of the mesh with the pass set up (additional may be null).
    void (*drawMeshSubset)(Mesh& mesh, int subsetIndex, const ChannelAssigns& channels, Mesh* additional);
    // The single-node draw a mesh node carries; it reads the node's
    // MeshRenderingRecord through SetupMeshBuffers.
    RenderNodeDrawCallback nodeDraw;
    // Draws a run of mesh nodes (shared copies of their property sheets).
    void (*renderMultiple)(const RenderNodeQueue& queue, const uint32_t* nodeIndices, int count,
                           const ChannelAssigns& channels);
};

VELMO_SERVICE_RECORD(MeshRendererDrawServices,
                     VELMO_SLOT(MeshRendererDrawServices, drawMeshSubset, kSlotEngine),
                     VELMO_SLOT(MeshRendererDrawServices, nodeDraw, kSlotEngine),
                     VELMO_SLOT(MeshRendererDrawServices, renderMultiple, kSlotOptional)); // empty: one draw per node
MeshRendererDrawServices& GetMeshRendererDrawServices();

class MeshRenderer : public Renderer
{
    VELMO_OBJECT_CLASS(MeshRenderer, Renderer, kClassMeshRenderer, false);

public:
    explicit MeshRenderer(MemoryLabel label);
    ~MeshRenderer() override;

    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void UpdateLocalAABB() override;

    void Render(int subsetIndex, const ChannelAssigns& channels) override;
    int AddAsRenderNode(RenderNodeQueue& queue, int sceneListIndex, int indexInList, int32_t passTag) override;
    LiveDraw PrepareLiveDraw() override;
    bool SupportsRenderMultiple() const override { return true; }
    void RenderMultiple(const RenderNodeQueue& queue, const uint32_t* nodeIndices, int count,
                        const ChannelAssigns& channels) override;
    int32_t GetStaticBatchMeshID() const final;
    int32_t GetMeshBatchID() const override { return int32_t(GetMeshID()); }

    void SetSharedMesh(InstanceID mesh);
    InstanceID GetSharedMeshID() const { return m_MeshInstanceID; }
    // Resolves the mesh ID; a change re-links the renderer and marks its bounds.
    void UpdateCachedMesh();
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    Mesh* GetAdditionalVertexStreams() const;
    void SetAdditionalVertexStreams(InstanceID mesh) { m_AdditionalVertexStreams = mesh; }
    uint32_t GetMeshID() const { return m_CachedMesh != nullptr ? m_CachedMesh->GetMeshID() : 0; }

    // Message handlers (the mesh sends them to its users).
    static void OnMeshChanged(Object* receiver, int messageIndex, MessageData& data);
    static void OnMeshDeleted(Object* receiver, int messageIndex, MessageData& data);

private:
    // The two read for every node first, nearest the renderer's node fields.
    Mesh* m_CachedMesh = nullptr;
    InstanceID m_AdditionalVertexStreams = 0;
    InstanceID m_MeshInstanceID = 0;
    MeshUserNode m_MeshNode;
};

// Gives node index of queue a mesh node's record (one reference to each of
// the mesh's and the additional mesh's data, the skinned buffer in place of
// stream 0 when given) and the mesh node callbacks.
void AttachMeshNodeRecord(RenderNodeQueue& queue, int index, Mesh& mesh, Mesh* additional, InstanceID renderer,
                          VertexBuffer* skinned, RendererType type);
// The release a mesh node installs: drops its record's four references.
void MeshNodeRelease(RenderNodeQueue& queue, uint32_t nodeIndex);
// The node's record (the node's customDataOffset).
inline const MeshRenderingRecord& GetMeshNodeRecord(const RenderNodeQueue& queue, uint32_t nodeIndex)
{
    return *queue.GetSideData<MeshRenderingRecord>(queue.GetNode(nodeIndex).customDataOffset);
}

void RegisterMeshRendererClassCallbacks();
