#pragma once
// The geometry asset (class 43): vertices in a shared, copy-on-write block,
// 16-bit indices grouped into submeshes, skinning data, blend shapes, bounds
// and the users that are told when any of it changes. Main thread only,
// except the transfers and InitializeAfterLoadThreaded.
#include <cstdint>

#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Meshes/MeshBuffers.h"
#include "Runtime/Meshes/MeshCollisionData.h"
#include "Runtime/Meshes/SharedMeshData.h"
#include "Runtime/Utilities/ConstantString.h"

struct EngineMessage;
class VertexBuffer;

// State bits of a mesh.
enum : uint8_t
{
    kMeshVerticesDirty = 1 << 0,
    kMeshIndicesDirty = 1 << 1,
    kMeshDynamic = 1 << 2,
    kMeshBufferMode = 1 << 3,
    kMeshVertexColorConversion = 1 << 4,
};

struct BlendShapeVertex
{
    Vector3f vertex;
    Vector3f normal;
    Vector3f tangent;
    uint32_t index;
};

struct MeshBlendShape
{
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    bool hasNormals = false;
    bool hasTangents = false;
};

struct MeshBlendShapeChannel
{
    ConstantString name;
    uint32_t nameHash = 0;
    int32_t frameIndex = 0;
    int32_t frameCount = 0;
};

struct BlendShapeData
{
    dynamic_array<BlendShapeVertex, kMemDynamicArray> vertices;
    dynamic_array<MeshBlendShape, kMemDynamicArray> shapes;
    dynamic_array<MeshBlendShapeChannel, kMemDynamicArray> channels;
    dynamic_array<float, kMemDynamicArray> fullWeights;

    // Empties everything and frees the storage.
    void Clear();
    // The first channel of that name (exactly) or name hash; -1 when none.
    int GetChannelIndex(const char* name) const;
    int GetChannelIndexByHash(uint32_t hash) const;
};

// A node of one of a mesh's user lists. Linking and unlinking are constant
// time; a node unlinks itself when destroyed.
template<class Owner>
class MeshListNode
{
public:
    explicit MeshListNode(Owner* owner = nullptr) : m_Owner(owner) {}
    ~MeshListNode() { Unlink(); }
    MeshListNode(const MeshListNode&) = delete;
    MeshListNode& operator=(const MeshListNode&) = delete;

    Owner* GetOwner() const { return m_Owner; }
    bool IsLinked() const { return m_Prev != nullptr; }
    void Unlink()
    {
        if (m_Prev == nullptr)
            return;
        m_Prev->m_Next = m_Next;
        m_Next->m_Prev = m_Prev;
        m_Prev = m_Next = nullptr;
    }

private:
    template<class>
    friend class MeshList;
    MeshListNode* m_Prev = nullptr;
    MeshListNode* m_Next = nullptr;
    Owner* m_Owner;
};

// Circular list around a sentinel; walks read each successor before calling
// out, so a node may unlink itself during the call.
template<class Owner>
class MeshList
{
public:
    typedef MeshListNode<Owner> Node;
    MeshList() { m_Head.m_Prev = m_Head.m_Next = &m_Head; }
    ~MeshList() { Clear(); }
    MeshList(const MeshList&) = delete;
    MeshList& operator=(const MeshList&) = delete;

    bool IsEmpty() const { return m_Head.m_Next == &m_Head; }
    void PushBack(Node& node)
    {
        node.Unlink();
        node.m_Prev = m_Head.m_Prev;
        node.m_Next = &m_Head;
        m_Head.m_Prev->m_Next = &node;
        m_Head.m_Prev = &node;
    }
    template<class Function>
    void ForEach(Function&& function)
    {
        for (Node* node = m_Head.m_Next; node != &m_Head;)
        {
            Node* next = node->m_Next;
            function(*node);
            node = next;
        }
    }
    // Unlinks every node (their links are cleared).
    void Clear()
    {
        while (!IsEmpty())
            m_Head.m_Next->Unlink();
    }

private:
    Node m_Head;
};

// Renderers drawing a mesh for this frame only; told of bounds changes and
// of the mesh's destruction.
class IntermediateMeshUser
{
public:
    virtual ~IntermediateMeshUser() {}
    virtual void OnAssetBoundsChanged() = 0;
    virtual void OnAssetDeleted() = 0;
};

typedef MeshListNode<Object> MeshUserNode;
typedef MeshListNode<IntermediateMeshUser> IntermediateMeshUserNode;

// A vertex channel as a pointer and a stride; null when the channel is absent.
struct StrideIterator
{
    uint8_t* pointer;
    uint32_t stride;
};

class Mesh : public NamedObject
{
    VELMO_OBJECT_CLASS(Mesh, NamedObject, kClassMesh, false);

public:
    explicit Mesh(MemoryLabel label);
    ~Mesh() override;

    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void InitializeAfterLoadThreaded() override;
    bool ClassTrait() const override { return true; }

    // --- Shared data.
    void UnshareMeshData();
    // One more reference for the caller, who releases it with kMemVertexData.
    SharedMeshData* AcquireSharedMeshData();
    SharedMeshRenderingData* AcquireSharedMeshRenderingData();
    // The blocks without a reference taken (for holders that count their own).
    SharedMeshData* PeekSharedMeshData() const { return m_SharedData; }
    SharedMeshRenderingData* PeekSharedMeshRenderingData() const { return m_RenderingData; }
    const SharedMeshData& GetSharedData() const { return *m_SharedData; }
    // The private block for code that fills it wholesale (the reads).
    SharedMeshData& GetWritableSharedData()
    {
        UnshareMeshData();
        return *m_SharedData;
    }
    const SharedMeshRenderingData* GetRenderingData() const { return m_RenderingData; }
    const VertexData& GetVertexData() const { return m_SharedData->m_VertexData; }

    void ResizeVertices(uint32_t count, ShaderChannelMask channels, ShaderChannelMask recreate,
                        const VertexChannelFormats formats, const ShaderChannelMask streams[kMaxVertexStreams]);
    void GetStreamsLayout(ShaderChannelMask out[kMaxVertexStreams]) const;
    void SetChannelsDirty(ShaderChannelMask channels, bool indicesChanged);
    void EnsureSupportedChannelFormats();
    void SendToUsers(const EngineMessage& message);

    // --- Queries.
    uint32_t GetVertexCount() const { return m_SharedData->m_VertexData.GetVertexCount(); }
    ShaderChannelMask GetChannelMask() const { return m_SharedData->m_VertexData.GetChannelMask(); }
    bool HasChannel(ShaderChannel channel) const { return m_SharedData->m_VertexData.HasChannel(channel); }
    StrideIterator GetChannelBegin(ShaderChannel channel, VertexChannelFormat format, int minDimension);
    uint32_t GetSubMeshCount() const { return uint32_t(m_SharedData->m_SubMeshes.size()); }
    const SubMesh& GetSubMesh(uint32_t index) const { return m_SharedData->m_SubMeshes[index]; }
    // Null unless the submesh's whole index range lies inside the index buffer.
    const uint16_t* GetSubMeshIndices(uint32_t submesh) const;
    uint32_t GetPrimitiveCount() const;
    uint32_t GetIndexCount() const { return m_SharedData->GetIndexCount(); }
    void SwapIndexBytes();
    uint32_t GetMeshID() const { return m_MeshID; }
    uint8_t GetStateBits() const { return m_StateBits; }
    void ClearDirtyBits() { m_StateBits &= uint8_t(~(kMeshVerticesDirty | kMeshIndicesDirty)); }
    void MarkDynamic() { m_StateBits |= kMeshDynamic; }
    // Compression level of the stored record: 0 plain, 1-3 quantised (a
    // level above 3 is written as 3).
    uint8_t GetMeshCompression() const { return m_MeshCompression; }
    void SetMeshCompression(uint8_t level) { m_MeshCompression = level; }
    bool IsReadable() const { return m_IsReadable; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    const AABB& GetBounds() const { return m_LocalAABB; }
    void SetBounds(const AABB& bounds) { m_LocalAABB = bounds; }
    int GetMeshUsageFlags() const { return m_MeshUsageFlags; }
    void SetMeshUsageFlags(int flags) { m_MeshUsageFlags = flags; }
    const dynamic_array<Matrix4x4f, kMemGeometry>& GetBindposes() const { return m_SharedData->m_Bindposes; }
    const dynamic_array<BoneInfluence, kMemGeometry>& GetBoneWeights() const { return m_SharedData->m_BoneInfluences; }
    const dynamic_array<uint32_t, kMemGeometry>& GetBoneNameHashes() const { return m_BoneNameHashes; }
    void SetBoneNameHashes(const uint32_t* hashes, uint32_t count) { m_BoneNameHashes.assign(hashes, hashes + count); }
    uint32_t GetRootBoneNameHash() const { return m_RootBoneNameHash; }
    // Has per-vertex bone influences for every vertex.
    bool HasSkinWeights() const { return !GetBoneWeights().empty() && GetBoneWeights().size() == GetVertexCount(); }
    BlendShapeData& GetBlendShapeData() { return m_Shapes; }
    const BlendShapeData& GetBlendShapeData() const { return m_Shapes; }

    // --- Users.
    void AddUser(MeshUserNode& node) { m_Users.PushBack(node); }
    void AddIntermediateUser(IntermediateMeshUserNode& node) { m_IntermediateUsers.PushBack(node); }

    // --- Editing.
    void SetVertices(const Vector3f* positions, uint32_t count);
    void SetNormals(const Vector3f* normals, uint32_t count);
    void SetTangents(const Vector4f* tangents, uint32_t count);
    void SetColors32(const ColorRGBA32* colors, uint32_t count);
    void SetUVs(int uvIndex, const float* values, int components, uint32_t count);
    bool SetIndices(const void* indices, uint32_t count, uint32_t submesh, int topology, bool sixteenBit);
    void SetSubMeshCount(uint32_t count, bool recalculateBounds);
    void SetBindposes(const Matrix4x4f* matrices, uint32_t count);
    bool SetBoneWeights(const BoneInfluence* influences, uint32_t count);
    void Clear(bool keepVertexLayout);
    void CopyTransformed(const Mesh& source, const Matrix4x4f& transform);
    void RemoveChannel(ShaderChannel channel);
    void RecalculateBounds();
    void RecalculateSubMeshBounds(uint32_t submesh);
    void UpdateSubMeshVertexRange(uint32_t submesh);
    void RecalculateNormals();

    void GetVertices(Vector3f* out) const;
    void GetNormals(Vector3f* out) const;
    void GetTangents(Vector4f* out) const;
    void GetColors32(ColorRGBA32* out) const;
    void GetColors(ColorRGBAf* out) const;
    void GetUVs(int uvIndex, float* out, int components) const;
    void GetTriangles(dynamic_array<uint32_t>& out) const;
    void GetIndices(dynamic_array<uint32_t>& out, uint32_t submesh) const;

    // --- Collision data.
    void* GetSharedConvexCollisionMesh() { return m_CollisionData.GetConvex(*this); }
    void* GetSharedTriangleCollisionMesh() { return m_CollisionData.GetTriangle(*this); }
    MeshCollisionData& GetCollisionData() { return m_CollisionData; }

    // --- Device buffers (MeshBuffers.cpp).
    // Uploads what the dirty bits say has changed.
    void CreateMeshBuffers();
    // Gives the mesh a rendering record of its own when the present one is
    // shared; the new record makes its own buffers at the next upload.
    void UnshareRenderingData();
    // Fills set for a pass reading requested (additional's streams follow the
    // mesh's); true when it has an index buffer or a stream.
    bool GetMeshBuffers(MeshBuffers& set, ShaderChannelMask requested, Mesh* additional = nullptr);
    // The submesh's draw range; strips (when replaceStrips) and quads (when
    // not) come as their triangulated lists.
    MeshDrawRange GetSubMeshForDrawing(uint32_t submesh, bool replaceStrips) const;
    // Uploads and, for a mesh that is not readable, frees the CPU copy.
    void UploadMeshData(bool markNoLongerReadable);

    // --- Skin data.
    // A device buffer of the influences for 4, 2 or 1 bones per vertex; null
    // without influences or indices.
    VertexBuffer* GetSkinBuffer(int bonesPerVertex);
    const void* GetSkinInfluences(int bonesPerVertex);
    bool ValidateBoneIndices(int boneCount);
    const dynamic_array<MinMaxAABB, kMemGeometry>& GetCachedBoneBounds();
    void InvalidateSkinCaches();
    void DeleteSkinBuffers();
    int GetCachedMaxBoneIndex() const { return m_MaxBoneIndex; }

private:
    friend class CompressedMesh;

    // Stored record (MeshTransfer.cpp). The fields of a compressed mesh
    // (level 1-3) are read from and written to its CompressedMesh, except
    // when cloning, which copies the data as it is.
    template<class TransferFunction>
    void TransferVertexArraysOfOlderLayout(TransferFunction& transfer);
    // After every read: submeshes whose range or indices fall outside the
    // data are emptied, a skin that does not match the vertex count and
    // blend shapes that point outside their data are cleared; one error
    // names the mesh. indicesInRange: every index is known to lie below the
    // vertex count (a decompression checked them), only ranges are checked.
    void CheckLoadedData(bool indicesInRange);
    // Hands non-empty baked collision bytes to the physics module.
    void LoadBakedCollisionMeshes(const dynamic_array<uint8_t, kMemTempAlloc>& convex, const dynamic_array<uint8_t, kMemTempAlloc>& triangle);

    // Appends one submesh's triangles; false when it has none to give.
    bool AppendSubMeshTriangles(dynamic_array<uint32_t>& out, uint32_t submesh) const;
    // The channel re-created in the given format at the present count.
    void RecreateChannel(ShaderChannel channel, VertexChannelFormat format, int dimension);
    void CopyChannelIn(ShaderChannel channel, const void* values, uint32_t elementSize, uint32_t count);
    void CopyChannelOut(ShaderChannel channel, VertexChannelFormat format, int dimension, void* out) const;
    void UpdateVertexColorConversionFlag(bool colorsWritten);
    void NotifyBoundsChanged();
    void SetVertexChannel(ShaderChannel channel, const void* values, uint32_t count, const char* name, int dimension,
                          VertexChannelFormat format, uint32_t elementSize);

    SharedMeshData* m_SharedData;
    SharedMeshRenderingData* m_RenderingData;
    uint8_t m_MeshCompression = 0;
    bool m_IsReadable = true;
    bool m_KeepVertices = false;
    bool m_KeepIndices = false;
    uint8_t m_StateBits;
    AABB m_LocalAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    BlendShapeData m_Shapes;
    dynamic_array<uint32_t, kMemGeometry> m_BoneNameHashes;
    dynamic_array<MinMaxAABB, kMemGeometry> m_CachedBoneBounds;
    uint32_t m_RootBoneNameHash = 0;
    int32_t m_MaxBoneIndex = -1;
    VertexBuffer* m_SkinBuffers[3] = {nullptr, nullptr, nullptr};
    MeshCollisionData m_CollisionData;
    int32_t m_MeshUsageFlags = 0;
    uint32_t m_MeshID = 0;
    MeshList<Object> m_Users;
    MeshList<IntermediateMeshUser> m_IntermediateUsers;
};

// The mesh-ID table, made at start-up and destroyed at shutdown by the class
// callbacks (MeshesModule.h).
void InitializeMeshIDTable();
void CleanupMeshIDTable();
