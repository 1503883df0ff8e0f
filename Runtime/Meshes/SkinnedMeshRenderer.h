#pragma once
// SkinnedMeshRenderer (class 137): draws a mesh deformed by bones and blend
// shapes. It keeps its own mesh reference, the bone transforms (or, with none
// listed, the skeleton of the nearest Animator above it through the animation
// module), a root bone that places it, one weight per blend-shape channel and
// cached local bounds. Each frame the player skins every visible renderer in
// one pass: bone matrices first (jobs), then GPU skinning into the renderer's
// vertex buffer or a CPU geometry job writing into the mapped buffer. Its
// render node is a mesh node with that buffer in place of stream 0.
//
// Main thread only; the deformation jobs touch only their SkinMeshInfo.
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Jobs/JobTypes.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshAnimation.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/SkinDeformation.h"

class JobBatchDispatcher;
class Transform;
class VertexBuffer;

enum SkinPrepareFlags
{
    kSkinNoBufferResize = 1, // keep the skinned vertex buffer as it is
    kSkinIntoCPUArray = 2,   // deform into the renderer's CPU vertex array
    kSkinAllowGPU = 8,
};

class SkinnedMeshRenderer : public Renderer
{
    VELMO_OBJECT_CLASS(SkinnedMeshRenderer, Renderer, kClassSkinnedMeshRenderer, false);

public:
    explicit SkinnedMeshRenderer(MemoryLabel label);
    ~SkinnedMeshRenderer() override;

    void CleanupBeforeDestroy() override;
    void InitializeAfterLoad(AwakeFromLoadMode mode) override;
    void Reset() override;
    void Deactivate(DeactivateMode mode) override;
    void UpdateTransformInfo() override;
    void RefreshSceneRegistration() override;

    void Render(int subsetIndex, const ChannelAssigns& channels) override;
    int AddAsRenderNode(RenderNodeQueue& queue, int sceneListIndex, int indexInList, int32_t passTag) override;
    // Its node's skinning and job wait are not what Render repeats.
    LiveDraw PrepareLiveDraw() override { return kLiveDrawNeedsNode; }
    int32_t GetMeshBatchID() const override { return m_CachedMesh != nullptr ? int32_t(m_CachedMesh->GetMeshID()) : 0; }

    // --- Stored state.
    void SetMesh(Mesh* mesh);
    Mesh* GetMesh() const;
    Mesh* GetCachedMesh() const { return m_CachedMesh; }
    void UpdateCachedMesh();
    void SetBones(const dynamic_array<InstanceID>& bones);
    const dynamic_array<InstanceID>& GetBones() const { return m_Bones; }
    // Values other than 0, 1, 2 and 4 are stored as 4 (four bones).
    void SetQuality(int quality);
    int GetQuality() const { return m_Quality; }
    void SetUpdateWhenOffscreen(bool update);
    bool GetUpdateWhenOffscreen() const { return m_UpdateWhenOffscreen; }
    void SetRootBone(InstanceID root) { m_RootBone = root; SetTransformDirty(); }
    float GetBlendShapeWeight(uint32_t index) const;
    void SetBlendShapeWeight(uint32_t index, float weight);
    const dynamic_array<float>& GetBlendShapeWeights() const { return m_BlendShapeWeights; }
    bool IsAABBDirty() const { return m_DirtyAABB; }
    // m_RootBone when that transform is loaded, else the drawing transform.
    Transform* GetActualRootBone() const;

    // --- Skinning.
    // The record for one skin of this renderer, or null (nothing to skin).
    static SkinMeshInfo* PrepareSkin(SkinnedMeshRenderer& renderer, int flags, JobBatchDispatcher& dispatcher);
    // Issues a prepared skin: GPU at once, or one CPU geometry-job record
    // appended to records (the caller submits them).
    static void ScheduleSkin(SkinnedMeshRenderer& renderer, SkinMeshInfo* info, bool lastGPUSkin, SkinMeshInfo** records,
                             int& recordCount);
    enum UpdateMode
    {
        kUpdateNormal = 0,
        kUpdateCloth = 1, // renderers with a cloth simulation; none exist here
    };
    // The per-frame pass over the visible renderers; the processed ones are
    // appended to processed when given.
    static void UpdateAllSkinnedMeshes(UpdateMode mode, dynamic_array<SkinnedMeshRenderer*>* processed);
    // Bone matrices relative to the given matrix, for code that samples
    // skinned positions itself; null when the mesh cannot be skinned.
    SkinMeshInfo* PrepareSkinForSampling(const Matrix4x4f& relativeTo);
    bool CanUseGPUSkinning() const;

    void EnabledChanged() override;
    bool IsInVisibleList() const { return m_VisibleIndex >= 0; }
    bool HasSkeletonBinding() const { return m_Animator != nullptr; }
    const dynamic_array<uint16_t>& GetSkeletonIndices() const { return m_SkeletonIndices; }
    VertexBuffer* GetSkinnedVertexBuffer() const { return m_SkinnedVertexBuffer; }
    // The skinned buffer's mode: 3 written by GPU skins, 1 (2 without a
    // graphics API) by CPU skins; 0 before the first skin.
    int GetSkinnedBufferMode() const { return m_SkinnedBufferMode; }
    // Waits for this renderer's last CPU skin.
    void SyncSkinJob();

    static size_t GetVisibleCount();

    // Message handlers.
    static void OnBecameVisibleMessage(Object* receiver, int messageIndex, MessageData& data);
    static void OnBecameInvisibleMessage(Object* receiver, int messageIndex, MessageData& data);
    static void OnMeshDeleted(Object* receiver, int messageIndex, MessageData& data);

private:
    void UpdateVisibleListMembership();
    void BindSkeleton();
    void DropSkeletonBinding();
    static void OnAnimatorEvent(void* userData, Object* object, int eventKind);
    // Bone matrices into info (synchronous from m_Bones, or a job from the
    // skeleton binding); false when there are none this time.
    bool CalculateSkinMatrices(SkinMeshInfo& info, JobBatchDispatcher& dispatcher, const Matrix4x4f& relativeTo);
    // World bone matrices (count of the bind poses) from the bones or the
    // skeleton; false when they cannot be had.
    bool CalculateBoneWorldMatrices(Matrix4x4f* out, int count);
    bool CalculateBoneBounds(const Matrix4x4f* boneMatrices, int count, const Matrix4x4f& toSpace, MinMaxAABB& out);
    bool IsSkinnedMesh() const;
    int GetBonesPerVertex() const;
    // Skins now when needed before a draw; false when there is nothing to draw.
    bool SkinBeforeDrawIfNeeded();

    // Stored fields.
    int32_t m_Quality = 0;
    bool m_UpdateWhenOffscreen = false;
    InstanceID m_Mesh = 0;
    dynamic_array<InstanceID> m_Bones;
    dynamic_array<float> m_BlendShapeWeights;
    InstanceID m_RootBone = 0;
    AABB m_AABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    bool m_DirtyAABB = true;

    // Run-time state.
    MeshUserNode m_MeshNode;
    Mesh* m_CachedMesh = nullptr;
    uint32_t m_ChannelCount = 0;
    Object* m_Animator = nullptr;
    dynamic_array<uint16_t> m_SkeletonIndices;
    uint16_t m_RootSkeletonIndex = 0;
    JobFence m_BoneMatrixFence;
    BoneMatrixJobRecord m_BoneJob;
    uint32_t m_SkinJob = 0; // geometry-job handle of the last CPU skin
    VertexBuffer* m_SkinnedVertexBuffer = nullptr;
    int m_SkinnedBufferMode = 0;
    size_t m_SkinnedBufferSize = 0;
    void* m_PoseBuffer = nullptr;
    dynamic_array<uint8_t> m_CPUVertices;
    ShaderChannelMask m_SkinnedChannels = 0;
    bool m_SceneVisible = false;
    bool m_NeedsSkinNow = false;
    int m_VisibleIndex = -1;
};

void RegisterSkinnedMeshRendererClassCallbacks();
