/*
 * Skins the visible meshes in one pass and hands the resulting vertex buffers to drawing.
 * Visibility messages and the enabled and active state maintain a shared list;
 * UpdateAllSkinnedMeshes walks it, PrepareSkin fills a SkinMeshInfo per renderer, and ScheduleSkin
 * sends it to the GPU or collects it for worker jobs. Bones come from the stored transform list
 * or, when that is empty, from an animator skeleton bound by name hashes. Drawing skins what the
 * pass missed and ends the renderer's job before it uses the buffer. Whatever a running job reads
 * or writes may change only after its fence or handle is synced.
 */
#include "Runtime/Meshes/SkinnedMeshRenderer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EngineMessage.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/MessageRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/BaseClasses/ObjectTransfer.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GameObjects/TransformTypes.h"
#include "Runtime/Jobs/JobBatchDispatcher.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Meshes/BlendShapeBinding.h"
#include "Runtime/Meshes/MeshDevice.h"
#include "Runtime/Meshes/SkinnedMeshDevice.h"
#include "Runtime/Meshes/VertexKernels.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Settings/PlayerSettings.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Utilities/Hashes.h"

namespace
{
// A weight at or below this does not count when PrepareSkin looks for the last active channel, so
// a shape faded out this far no longer keeps the renderer off the GPU path.
constexpr float kActiveWeight = 0.0001f;
// Skin job records of one pass that fit on the stack.
constexpr size_t kStackRecords = 1984 / sizeof(SkinMeshInfo*);

// Renderers that are visible, enabled and active, in no particular order;
// each knows its index.
dynamic_array<SkinnedMeshRenderer*>& VisibleList()
{
    static dynamic_array<SkinnedMeshRenderer*> list;
    return list;
}

void InitializeSkinnedMeshRendererClass()
{
    RegisterObjectClass<SkinnedMeshRenderer>();
}

void PostInitializeSkinnedMeshRendererClass()
{
    RegisterMessageHandler(kClassSkinnedMeshRenderer, kOnBecameVisible, &SkinnedMeshRenderer::OnBecameVisibleMessage);
    RegisterMessageHandler(kClassSkinnedMeshRenderer, kOnBecameInvisible, &SkinnedMeshRenderer::OnBecameInvisibleMessage);
    RegisterMessageHandler(kClassSkinnedMeshRenderer, kOnDidModifyMeshDelete, &SkinnedMeshRenderer::OnMeshDeleted);
    RegisterFieldRename("SkinnedMeshRenderer", "m_LodMesh", "m_Mesh");
    RegisterBlendShapeBinding();
}

void CleanupSkinnedMeshRendererClass()
{
    CleanupBlendShapeBinding();
    // Swapping with an empty temporary gives the list's storage to the temporary, which releases
    // it at the end of the statement.
    dynamic_array<SkinnedMeshRenderer*>().swap(VisibleList());
}

int QualityLevelBlendWeights()
{
    const QualitySettings* settings = GetQualitySettingsPtr();
    // Without quality settings the answer is four, the highest bone count, so nothing is lost in
    // quality.
    return settings != nullptr ? settings->GetCurrent().blendWeights : 4;
}

// The nearest Animator on the game object or above it.
Object* FindAnimatorAbove(GameObject* gameObject)
{
    Transform* transform = gameObject != nullptr ? gameObject->GetTransformComponent() : nullptr;
    for (; transform != nullptr; transform = transform->GetParent())
    {
        GameObject* owner = transform->GetGameObjectPtr();
        // The loop header still steps to the parent, so a transform without a game object is
        // passed over and does not end the search.
        if (owner == nullptr)
            continue;
        for (int i = 0; i < owner->GetComponentCount(); ++i)
            if (owner->GetComponentClassIDAtIndex(i) == kClassAnimator)
                return owner->GetComponentPtrAtIndex(i);
    }
    return nullptr;
}

// "child/grandchild" from below ancestor down to transform.
core_string RelativeTransformPath(Transform* transform, const Transform* ancestor)
{
    // Names are gathered from the bottom up and joined backwards: for Head under Body under the
    // ancestor the list is Head, Body and the path becomes "Body/Head". The ancestor's own name is
    // left out; with a null ancestor the path starts at the topmost transform.
    std::vector<const char*> names;
    for (; transform != nullptr && transform != ancestor; transform = transform->GetParent())
    {
        GameObject* owner = transform->GetGameObjectPtr();
        names.push_back(owner != nullptr ? owner->GetName() : "");
    }
    core_string path;
    for (size_t i = names.size(); i-- > 0;)
    {
        path += names[i];
        if (i != 0)
            path += "/";
    }
    return path;
}

void RootPose(const Transform* root, Vector3f& position, Quaternionf& rotation, int& type)
{
    // The defaults stand when there is no root: origin, no rotation and type 0, which
    // UpdateTransformInfo takes as unscaled.
    position = Vector3f(0, 0, 0);
    rotation = Quaternionf::identity;
    type = 0;
    if (root != nullptr)
        type = root->GetPositionRotationAndTransformType(position, rotation);
}
} // namespace

SkinnedMeshRenderer::SkinnedMeshRenderer(MemoryLabel label)
    : Renderer(label, kRendererTypeSkinnedMesh), m_MeshNode(this)
{
}

SkinnedMeshRenderer::~SkinnedMeshRenderer()
{
    // The bone job reads m_BoneJob, a member of this object, and the mesh data it references. It
    // must be finished before that reference is released and the memory goes away.
    SyncFence(m_BoneMatrixFence);
    ThreadSharedObject::Release(m_BoneJob.meshData, kMemVertexData);
    m_BoneJob.meshData = nullptr;
    m_MeshNode.Unlink();
}

template<class TransferFunction>
void SkinnedMeshRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    MeshReference mesh = {m_Mesh};
    // The ids are wrapped in reference types for the transfer and copied back at the end, so the
    // same function serves reading, writing and id remapping. The cached mesh is not touched here;
    // InitializeAfterLoad resolves the new id.
    std::vector<TransformReference> bones(m_Bones.size());
    for (size_t i = 0; i < m_Bones.size(); ++i)
        bones[i].id = m_Bones[i];
    TransformReference root = {m_RootBone};
    // A remap pass only visits object references, so the plain values are left out.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(mesh, "m_Mesh");
        transfer.Transfer(bones, "m_Bones", 1);
        transfer.Transfer(root, "m_RootBone");
    }
    else
    {
        std::vector<float> weights(m_BlendShapeWeights.begin(), m_BlendShapeWeights.end());
        transfer.Transfer(m_Quality, "m_Quality", 0x800);
        transfer.Transfer(m_UpdateWhenOffscreen, "m_UpdateWhenOffscreen", 0x800);
        transfer.Align();
        transfer.Transfer(mesh, "m_Mesh");
        transfer.Transfer(bones, "m_Bones", 1);
        transfer.Align();
        transfer.Transfer(weights, "m_BlendShapeWeights");
        transfer.Transfer(root, "m_RootBone");
        transfer.Transfer(m_AABB, "m_AABB");
        transfer.Transfer(m_DirtyAABB, "m_DirtyAABB", 1);
        transfer.Align();
        if constexpr (TransferFunction::IsReading())
        {
            m_BlendShapeWeights.assign(weights.begin(), weights.end());
            // A stored quality without a kernel takes four bones.
            SetQuality(m_Quality);
        }
    }
    m_Mesh = mesh.id;
    m_Bones.resize(bones.size());
    for (size_t i = 0; i < bones.size(); ++i)
        m_Bones[i] = bones[i].id;
    m_RootBone = root.id;
}

VELMO_IMPLEMENT_OBJECT_TRANSFERS(SkinnedMeshRenderer)

// --- Object and renderer operations.

void SkinnedMeshRenderer::CleanupBeforeDestroy()
{
    // The skin job writes into the mapped vertex buffer, so it is ended before that buffer is
    // deleted further down. Leaving the visible list comes before the base class cleanup, or the
    // next pass would still reach this renderer.
    SyncSkinJob();
    m_MeshNode.Unlink();
    m_SceneVisible = false;
    UpdateVisibleListMembership();
    DropSkeletonBinding();
    DeleteSkinPoseBuffer(m_PoseBuffer);
    m_PoseBuffer = nullptr;
    DeleteMeshDeviceBuffer(reinterpret_cast<GfxBuffer*>(m_SkinnedVertexBuffer));
    m_SkinnedVertexBuffer = nullptr;
    Super::CleanupBeforeDestroy();
}

void SkinnedMeshRenderer::InitializeAfterLoad(AwakeFromLoadMode mode)
{
    // The buffer is created once and kept over repeated loads. It stays null without a device, and
    // CanUseGPUSkinning then answers false.
    if (m_PoseBuffer == nullptr)
        m_PoseBuffer = CreateSkinPoseBuffer();
    Super::InitializeAfterLoad(mode);
    UpdateCachedMesh();
    UpdateVisibleListMembership();
    SetTransformDirty();
}

void SkinnedMeshRenderer::Reset()
{
    Super::Reset();
    m_Quality = 0;
    m_UpdateWhenOffscreen = false;
    m_AABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    m_DirtyAABB = true;
}

void SkinnedMeshRenderer::Deactivate(DeactivateMode mode)
{
    Super::Deactivate(mode);
    // The flag is cleared as well as the list entry, so activating the object again does not list
    // it until a new became-visible message arrives.
    m_SceneVisible = false;
    UpdateVisibleListMembership();
    DropSkeletonBinding();
}

void SkinnedMeshRenderer::EnabledChanged()
{
    UpdateVisibleListMembership();
    if (!GetEnabled())
        DropSkeletonBinding();
}

void SkinnedMeshRenderer::RefreshSceneRegistration()
{
    GameObject* gameObject = GetGameObjectPtr();
    const bool active = gameObject != nullptr && gameObject->IsActiveInHierarchy();
    // With a root bone or offscreen updating, the bounds depend on transforms other than the
    // renderer's own.
    if (GetEnabled() && active && (m_UpdateWhenOffscreen || m_RootBone != 0))
    {
        // Bounds that follow the bones are recomputed every frame.
        SetPendingUpdate(true);
        SetTransformDirty();
    }
    UpdateVisibleListMembership();
    Super::RefreshSceneRegistration();
}

// --- Stored state.

void SkinnedMeshRenderer::SetMesh(Mesh* mesh)
{
    m_Mesh = mesh != nullptr ? mesh->GetInstanceID() : 0;
    UpdateCachedMesh();
}

Mesh* SkinnedMeshRenderer::GetMesh() const
{
    return ResolveMeshID(m_Mesh);
}

void SkinnedMeshRenderer::UpdateCachedMesh()
{
    Mesh* mesh = ResolveMeshID(m_Mesh);
    // Only a real change of mesh ends the skin job and moves the user node from the old mesh's
    // list to the new one's. The channel count and the skeleton binding below are renewed in any
    // case, because the same mesh may have new contents.
    if (mesh != m_CachedMesh)
    {
        SyncSkinJob();
        m_CachedMesh = mesh;
        SetTransformDirty();
        m_MeshNode.Unlink();
        if (mesh != nullptr)
            mesh->AddUser(m_MeshNode);
    }
    m_ChannelCount = m_CachedMesh != nullptr ? uint32_t(m_CachedMesh->GetBlendShapeData().channels.size()) : 0;
    DropSkeletonBinding();
}

void SkinnedMeshRenderer::SetBones(const dynamic_array<InstanceID>& bones)
{
    // Assigning an array from its own range could read elements that are being overwritten, so
    // passing m_Bones itself leaves it as it is.
    if (&bones != &m_Bones)
        m_Bones.assign(bones.begin(), bones.end());
    // A stored bone list takes precedence over the animator's skeleton, so a binding made earlier
    // is of no more use. An empty list leaves the binding alone.
    if (!m_Bones.empty())
        DropSkeletonBinding();
}

void SkinnedMeshRenderer::SetQuality(int quality)
{
    // Zero stays as the request to follow the quality level; 3, a negative number or any other
    // value becomes 4.
    m_Quality = quality == 0 || quality == 1 || quality == 2 ? quality : 4;
}

void SkinnedMeshRenderer::SetUpdateWhenOffscreen(bool update)
{
    m_UpdateWhenOffscreen = update;
    GameObject* gameObject = GetGameObjectPtr();
    SetPendingUpdate(gameObject != nullptr && gameObject->IsActiveInHierarchy());
    SetTransformDirty();
}

float SkinnedMeshRenderer::GetBlendShapeWeight(uint32_t index) const
{
    // The weight array can be shorter than the channel list, when weights were never set, or
    // longer, when the mesh changed. Reading stops at the smaller of the two and gives 0 beyond
    // it.
    const size_t limit = std::min<size_t>(m_ChannelCount, m_BlendShapeWeights.size());
    return index < limit ? m_BlendShapeWeights[index] : 0.0f;
}

void SkinnedMeshRenderer::SetBlendShapeWeight(uint32_t index, float weight)
{
    if (index >= m_ChannelCount)
    {
        ErrorStringObjectFormat(GetInstanceID(), "Array index (%d) is out of bounds (size=%d)", int(index), int(m_ChannelCount));
        return;
    }
    // The array grows to the full channel count at once: with 6 channels and an empty array,
    // setting index 2 creates 6 weights, the others zero. The check above guarantees that index
    // fits.
    if (m_BlendShapeWeights.size() < size_t(index) + 1)
        m_BlendShapeWeights.resize(m_ChannelCount, 0.0f);
    m_BlendShapeWeights[index] = weight;
}

Transform* SkinnedMeshRenderer::GetActualRootBone() const
{
    // A root id that no longer resolves to a loaded transform falls back to the renderer's own
    // transform, as if no root bone were set.
    if (m_RootBone != 0)
        if (Transform* root = ObjectCast<Transform>(FindObjectInMap(m_RootBone)))
            return root;
    return GetRenderTransform();
}

// --- Visibility.

void SkinnedMeshRenderer::UpdateVisibleListMembership()
{
    GameObject* gameObject = GetGameObjectPtr();
    const bool should = m_SceneVisible && GetEnabled() && gameObject != nullptr && gameObject->IsActiveInHierarchy();
    dynamic_array<SkinnedMeshRenderer*>& list = VisibleList();
    // m_VisibleIndex is -1 outside the list, so calling this again without a change does nothing,
    // and a renderer can't be listed twice.
    if (should && m_VisibleIndex < 0)
    {
        m_VisibleIndex = int(list.size());
        list.push_back(this);
    }
    else if (!should && m_VisibleIndex >= 0)
    {
        // Removal puts the last entry into the gap, which avoids shifting: taking index 1 out of 5
        // moves entry 4 to 1 and corrects its index. When this renderer is itself the last, the
        // entry overwrites itself, and the -1 must therefore be set at the end.
        SkinnedMeshRenderer* last = list.back();
        list[size_t(m_VisibleIndex)] = last;
        last->m_VisibleIndex = m_VisibleIndex;
        list.pop_back();
        m_VisibleIndex = -1;
    }
}

size_t SkinnedMeshRenderer::GetVisibleCount()
{
    return VisibleList().size();
}

void SkinnedMeshRenderer::OnBecameVisibleMessage(Object* receiver, int, MessageData&)
{
    SkinnedMeshRenderer& renderer = *static_cast<SkinnedMeshRenderer*>(receiver);
    renderer.m_SceneVisible = true;
    if (renderer.m_UpdateWhenOffscreen || renderer.m_RootBone != 0)
        renderer.SetTransformDirty();
    renderer.UpdateVisibleListMembership();
    // The frame's skinning pass may have run before this message, so the flag makes
    // SkinBeforeDrawIfNeeded skin the mesh at draw time.
    renderer.m_NeedsSkinNow = true;
}

void SkinnedMeshRenderer::OnBecameInvisibleMessage(Object* receiver, int, MessageData&)
{
    SkinnedMeshRenderer& renderer = *static_cast<SkinnedMeshRenderer*>(receiver);
    renderer.m_SceneVisible = false;
    renderer.UpdateVisibleListMembership();
}

void SkinnedMeshRenderer::OnMeshDeleted(Object* receiver, int, MessageData&)
{
    SkinnedMeshRenderer& renderer = *static_cast<SkinnedMeshRenderer*>(receiver);
    // The job is ended while the mesh is still known. The stored id m_Mesh is kept, so a later
    // UpdateCachedMesh resolves it again.
    renderer.SyncSkinJob();
    renderer.m_CachedMesh = nullptr;
    renderer.m_ChannelCount = 0;
}

// --- Skeleton binding.

void SkinnedMeshRenderer::BindSkeleton()
{
    // Starting from an unbound state keeps the animator callback from being registered twice, and
    // every early return below leaves the renderer unbound.
    DropSkeletonBinding();
    Mesh* mesh = m_CachedMesh;
    if (mesh == nullptr)
        return;
    const dynamic_array<uint32_t, kMemGeometry>& hashes = mesh->GetBoneNameHashes();
    // Each bindpose needs a name hash, since the indices found from the hashes are later used side
    // by side with the bindposes.
    if (hashes.size() != mesh->GetBindposes().size())
    {
        ErrorStringObject("Bones do not match bindpose.", mesh->GetInstanceID());
        return;
    }
    IMeshAnimation* animation = GetMeshAnimation();
    Object* animator = FindAnimatorAbove(GetGameObjectPtr());
    if (animation == nullptr || animator == nullptr)
        return;
    SyncFence(m_BoneMatrixFence);

    // Index 0 is used when the animator sits on the renderer's own game object. Otherwise the root
    // has to be looked up by hash in the animator's skeleton.
    uint16_t root = 0;
    Component* animatorComponent = ObjectCast<Component>(animator);
    if (animatorComponent == nullptr || animatorComponent->GetGameObjectPtr() != GetGameObjectPtr())
    {
        uint32_t rootHash = mesh->GetRootBoneNameHash();
        // The mesh's own root bone hash comes first. Without one, the CRC32 of the renderer's path
        // below the animator is used, such as the hash of "Body/Head".
        if (rootHash == 0)
        {
            const Transform* animatorTransform =
                animatorComponent != nullptr && animatorComponent->GetGameObjectPtr() != nullptr
                    ? animatorComponent->GetGameObjectPtr()->GetTransformComponent()
                    : nullptr;
            const core_string path = RelativeTransformPath(GetRenderTransform(), animatorTransform);
            rootHash = CRC32Done(CRC32Feed(CRC32Begin(), path.data(), path.size()));
        }
        if (rootHash == 0 || !animation->BindSkeletonIndices(*animator, &rootHash, 1, &root))
            return;
    }
    m_SkeletonIndices.resize(hashes.size());
    // A partly filled index array is discarded on failure, because PrepareSkin takes a non-empty
    // array as a usable skeleton.
    if (!animation->BindSkeletonIndices(*animator, hashes.data(), int(hashes.size()), m_SkeletonIndices.data()))
    {
        dynamic_array<uint16_t>().swap(m_SkeletonIndices);
        return;
    }
    // These fields are set after all lookups have succeeded, so a non-null m_Animator means that
    // indices, root and callback belong together.
    m_Animator = animator;
    m_RootSkeletonIndex = root;
    Object::AddEventCallback(animator, &SkinnedMeshRenderer::OnAnimatorEvent, this);
}

void SkinnedMeshRenderer::DropSkeletonBinding()
{
    if (m_Animator != nullptr)
        Object::RemoveEventCallback(m_Animator, &SkinnedMeshRenderer::OnAnimatorEvent, this);
    // A bone job that is still running holds a pointer to the index array, so the fence is synced
    // before the array is released.
    SyncFence(m_BoneMatrixFence);
    dynamic_array<uint16_t>().swap(m_SkeletonIndices);
    m_Animator = nullptr;
}

void SkinnedMeshRenderer::OnAnimatorEvent(void* userData, Object*, int eventKind)
{
    if (eventKind == kAnimatorEventClearBindings)
        static_cast<SkinnedMeshRenderer*>(userData)->DropSkeletonBinding();
}

// --- Skinning.

bool SkinnedMeshRenderer::IsSkinnedMesh() const
{
    // A missing mesh counts as skinned, so code that finds this false can rely on a cached mesh.
    return m_CachedMesh == nullptr || m_CachedMesh->HasSkinWeights();
}

int SkinnedMeshRenderer::GetBonesPerVertex() const
{
    return BonesPerVertexForQuality(m_Quality, QualityLevelBlendWeights());
}

bool SkinnedMeshRenderer::CanUseGPUSkinning() const
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return m_PoseBuffer != nullptr && settings != nullptr && settings->gpuSkinning && DeviceSupportsGPUSkinning();
}

void SkinnedMeshRenderer::SyncSkinJob()
{
    EndSkinJob(m_SkinJob);
    // With the handle at zero, further calls do nothing until the next skin is scheduled.
    m_SkinJob = 0;
}

bool SkinnedMeshRenderer::CalculateSkinMatrices(SkinMeshInfo& info, JobBatchDispatcher& dispatcher, const Matrix4x4f& relativeTo)
{
    // Fills the record's pose by one of two ways. Stored bones are computed here and are ready on
    // return; an animator skeleton is computed by a job, and the record's dependsOn fence tells
    // when. A false return comes before a job is scheduled, so the caller may free the record at
    // once.
    const int count = info.boneCount;
    const dynamic_array<Matrix4x4f, kMemGeometry>& bindposes = m_CachedMesh->GetBindposes();
    if (!m_Bones.empty())
    {
        if (!CalculateBoneWorldMatrices(info.cachedPose, count))
            return false;
        // The world matrices are overwritten in place with relativeTo * world * bindpose, which
        // takes a vertex from the mesh's bind space into the root's space.
        if (count > 0)
            MultiplyMatrixArrayWithBase4x4(relativeTo, info.cachedPose, bindposes.data(), info.cachedPose, size_t(count));
        return true;
    }
    IMeshAnimation* animation = GetMeshAnimation();
    ComputeBoneMatricesJobFunc job = animation != nullptr ? animation->GetComputeBoneMatricesJob() : nullptr;
    if (job == nullptr || m_Animator == nullptr || m_SkeletonIndices.size() != size_t(count))
        return false;
    // The record of the previous frame's job is reused once that job is done.
    SyncFence(m_BoneMatrixFence);
    // The last job's mesh data reference is given up before the record is reset, or it would leak.
    // The new reference taken below is held until the next reuse or the destructor.
    ThreadSharedObject::Release(m_BoneJob.meshData, kMemVertexData);
    m_BoneJob = BoneMatrixJobRecord();
    m_BoneJob.animator = m_Animator;
    m_BoneJob.skeletonIndices = m_SkeletonIndices.data();
    m_BoneJob.rootIndex = m_RootSkeletonIndex;
    m_BoneJob.count = count;
    m_BoneJob.meshData = m_CachedMesh->AcquireSharedMeshData();
    m_BoneJob.worldSpace = false;
    m_BoneJob.output = info.cachedPose;
    // This is a reference to the animator's own fence. The job waits for it and then takes its
    // place, so renderers that share an animator run their jobs one after another, and whoever
    // waits for the animator also waits for these reads.
    JobFence& animatorFence = animation->GetAnimatorJobFence(*m_Animator);
    dispatcher.ScheduleJobDepends(m_BoneMatrixFence, job, &m_BoneJob, animatorFence);
    animatorFence = m_BoneMatrixFence;
    info.dependsOn = m_BoneMatrixFence;
    return true;
}

SkinMeshInfo* SkinnedMeshRenderer::PrepareSkin(SkinnedMeshRenderer& renderer, int flags, JobBatchDispatcher& dispatcher)
{
    // The request is cleared before the checks, so it is used up even when no record comes out.
    renderer.m_NeedsSkinNow = false;
    Mesh* mesh = renderer.m_CachedMesh;
    if (mesh == nullptr || mesh->GetSubMeshCount() == 0 || mesh->GetVertexCount() == 0)
        return nullptr;

    // The bindposes set the number of matrices, not the stored bone list, which may be longer.
    int boneCount = int(mesh->GetBindposes().size());
    int blendShapeCount = 0;
    const size_t weightLimit = std::min<size_t>(renderer.m_ChannelCount, renderer.m_BlendShapeWeights.size());
    // The count reaches up to the last active channel, so indices still match the mesh's channels:
    // weights 0, 40, 0, 30, 0 give 4, with the inactive ones below included.
    for (size_t i = weightLimit; i-- > 0;)
    {
        if (renderer.m_BlendShapeWeights[i] > kActiveWeight)
        {
            blendShapeCount = int(i) + 1;
            break;
        }
    }

    bool skinned = false;
    bool useGPU = false;
    if (boneCount > 0)
    {
        // An influence index beyond the matrix array would make the kernels read outside the
        // record, so such a mesh is not skinned at all.
        if (!mesh->ValidateBoneIndices(boneCount))
        {
            ErrorStringObject("Bone influences do not match bones.", renderer.GetInstanceID());
            return nullptr;
        }
        if (mesh->HasSkinWeights())
        {
            // The binding is made on first need. If it fails, m_Animator stays null and the next
            // skin tries again.
            if (renderer.m_Bones.empty() && renderer.m_Animator == nullptr)
                renderer.BindSkeleton();
            skinned = !renderer.m_Bones.empty() || !renderer.m_SkeletonIndices.empty();
        }
        // Blend shapes are applied by the CPU path, so one active channel is enough to rule out
        // the GPU.
        useGPU = skinned && (flags & kSkinAllowGPU) != 0 && blendShapeCount == 0 && renderer.CanUseGPUSkinning();
    }
    // A mesh without usable bones still gets a record with zero bones: its vertices are copied,
    // with any active blend shapes added.
    if (!skinned)
        boneCount = 0;

    SkinMeshInfo* info = AllocateSkinMeshInfo(boneCount, blendShapeCount);
    info->boneCount = boneCount;
    info->blendshapeCount = blendShapeCount;
    info->vertexCount = int32_t(mesh->GetVertexCount());
    info->useGPU = useGPU;
    if (skinned)
    {
        info->bonesPerVertex = renderer.GetBonesPerVertex();
        info->influences = mesh->GetSkinInfluences(info->bonesPerVertex);
        Transform* root = renderer.GetActualRootBone();
        // The root's scale is left out here, so it remains in the skinned vertices.
        // UpdateTransformInfo matches this with a world matrix of position and rotation only.
        const Matrix4x4f relativeTo = root != nullptr ? root->GetWorldToLocalMatrixNoScale() : Matrix4x4f::identity;
        if (info->influences == nullptr || !renderer.CalculateSkinMatrices(*info, dispatcher, relativeTo))
        {
            FreeSkinMeshInfo(info);
            return nullptr;
        }
    }
    if (blendShapeCount > 0)
    {
        // The weights are copied because the job runs while the main thread may set new ones.
        std::memcpy(info->blendshapeWeights, renderer.m_BlendShapeWeights.data(), sizeof(float) * size_t(blendShapeCount));
        info->blendshapes = &mesh->GetBlendShapeData();
    }

    const VertexData& vertices = mesh->GetVertexData();
    const StreamInfo& stream = vertices.GetStream(0);
    // Only stream 0 is deformed, and the output keeps its stride, so channels stay at the same
    // offsets.
    info->inVertices = vertices.GetDataPtr() + stream.offset;
    info->inStride = int32_t(stream.stride);
    info->outStride = int32_t(stream.stride);

    if ((flags & kSkinNoBufferResize) == 0)
    {
        if (renderer.m_SkinnedVertexBuffer == nullptr)
            renderer.m_SkinnedVertexBuffer = CreateMeshVertexBuffer();
        const int mode = useGPU ? 3 : DeviceHasGraphicsAPI() ? 1 : 2;
        const size_t size = size_t(info->vertexCount) * size_t(info->outStride);
        // The buffer is set up again when its size changes or the renderer switches between GPU
        // and CPU skinning, even at equal size. With 1000 vertices of 40 bytes it holds 40000
        // bytes.
        if (renderer.m_SkinnedVertexBuffer != nullptr && (renderer.m_SkinnedBufferMode != mode || renderer.m_SkinnedBufferSize != size))
        {
            // The last CPU skin may still be writing into the buffer's mapping.
            renderer.SyncSkinJob();
            UpdateMeshBuffer(reinterpret_cast<GfxBuffer*>(renderer.m_SkinnedVertexBuffer), mode, size, nullptr, false);
            renderer.m_SkinnedBufferMode = mode;
            renderer.m_SkinnedBufferSize = size;
        }
    }
    renderer.m_SkinnedChannels = stream.channelMask;
    if (useGPU)
    {
        // The skin buffer and the source stream are the mesh's device buffers.
        if ((mesh->GetStateBits() & (kMeshVerticesDirty | kMeshIndicesDirty)) != 0)
            mesh->CreateMeshBuffers();
        // A GPU record is complete here; the normal, tangent and CPU output fields below stay
        // zero.
        info->gpuSourceBuffer = mesh->GetSkinBuffer(info->bonesPerVertex);
        return info;
    }
    const ChannelInfo& normal = vertices.GetChannel(int(ShaderChannel::Normal));
    const ChannelInfo& tangent = vertices.GetChannel(int(ShaderChannel::Tangent));
    // A channel kept in another stream is not part of the input or output here, so it is treated
    // as absent.
    info->hasNormals = normal.dimension != 0 && normal.stream == 0;
    info->normalOffset = normal.offset;
    info->hasTangents = tangent.dimension != 0 && tangent.stream == 0;
    info->tangentOffset = tangent.offset;
    if ((flags & kSkinIntoCPUArray) != 0)
    {
        // The record points into this array, so it must not be resized again until the skin has
        // run.
        renderer.m_CPUVertices.resize(size_t(info->vertexCount) * size_t(info->outStride));
        info->outVertices = renderer.m_CPUVertices.data();
    }
    return info;
}

void SkinnedMeshRenderer::ScheduleSkin(SkinnedMeshRenderer& renderer, SkinMeshInfo* info, bool lastGPUSkin,
                                       SkinMeshInfo** records, int& recordCount)
{
    // The previous skin is ended first, since its handle is about to be replaced and it writes
    // into the same vertex buffer.
    renderer.SyncSkinJob();
    Mesh& mesh = *renderer.m_CachedMesh;
    if (info->useGPU)
    {
        // The pose is read on this thread by the upload, so the bone job must be done. The CPU
        // path leaves that wait to the worker through dependsOn.
        SyncFence(renderer.m_BoneMatrixFence);
        MeshBuffers set;
        mesh.GetMeshBuffers(set, renderer.m_SkinnedChannels);
        SkinOnDevice(*info, renderer.m_PoseBuffer, set.streams[0].buffer, set.streams[0].stride, renderer.m_SkinnedChannels,
                     renderer.m_SkinnedVertexBuffer, lastGPUSkin);
        FreeSkinMeshInfo(info);
        return;
    }
    // The reference keeps the source vertices and influences alive for the worker if the mesh
    // changes or goes away meanwhile.
    info->heldMeshData = mesh.AcquireSharedMeshData();
    info->destination = renderer.m_SkinnedVertexBuffer;
    info->jobHandle = AllocateSkinJobHandle();
    renderer.m_SkinJob = info->jobHandle;
    records[recordCount++] = info;
}

void SkinnedMeshRenderer::UpdateAllSkinnedMeshes(UpdateMode mode, dynamic_array<SkinnedMeshRenderer*>* processed)
{
    // No component here attaches a cloth simulation.
    if (mode == kUpdateCloth)
        return;
    const dynamic_array<SkinnedMeshRenderer*>& visible = VisibleList();
    const size_t count = visible.size();
    if (count == 0)
        return;
    // The two arrays run in parallel: entry i of one belongs to entry i of the other. Renderers
    // without a record are in neither.
    dynamic_array<SkinnedMeshRenderer*, kMemTempAlloc> renderers;
    dynamic_array<SkinMeshInfo*, kMemTempAlloc> infos;
    renderers.reserve(count);
    infos.reserve(count);
    JobBatchDispatcher dispatcher(0, JobBatchDispatcher::kBatchExplicitKick);
    // This holds an index into infos, not into the visible list. Only that GPU skin flushes the
    // queue, so the others are run together; the start value matches no index.
    size_t lastGPU = size_t(-1);
    for (size_t i = 0; i < count; ++i)
    {
        SkinnedMeshRenderer* renderer = visible[i];
        SkinMeshInfo* info = PrepareSkin(*renderer, kSkinAllowGPU, dispatcher);
        if (info == nullptr)
            continue;
        if (info->useGPU)
            lastGPU = infos.size();
        renderers.push_back(renderer);
        infos.push_back(info);
    }
    // The bone jobs must be started before the next loop, because ScheduleSkin waits for their
    // fences on the GPU path.
    dispatcher.KickJobs();

    SkinMeshInfo* stackRecords[kStackRecords];
    // With 8-byte pointers 248 records fit on the stack, and a larger pass takes a temporary
    // block. GPU skins add no entry, so infos.size() is an upper bound.
    SkinMeshInfo** records = infos.size() <= kStackRecords
                                 ? stackRecords
                                 : static_cast<SkinMeshInfo**>(VELMO_MALLOC(kMemTempAlloc, sizeof(SkinMeshInfo*) * infos.size()));
    int recordCount = 0;
    for (size_t i = 0; i < infos.size(); ++i)
        ScheduleSkin(*renderers[i], infos[i], i == lastGPU, records, recordCount);
    ScheduleSkinJobs(records, recordCount);
    if (records != stackRecords)
        VELMO_FREE(kMemTempAlloc, records);
    // Results are appended, so what the caller's array already holds is kept.
    if (processed != nullptr)
        processed->insert(processed->end(), renderers.begin(), renderers.end());
}

SkinMeshInfo* SkinnedMeshRenderer::PrepareSkinForSampling(const Matrix4x4f& relativeTo)
{
    // Yields a record with just the pose and influences, without blend shapes, source vertices or
    // output. The caller owns it and must wait for dependsOn before reading the matrices, which a
    // job may still be writing.
    Mesh* mesh = m_CachedMesh;
    if (mesh == nullptr || mesh->GetBindposes().empty() || !mesh->HasSkinWeights() ||
        !mesh->ValidateBoneIndices(int(mesh->GetBindposes().size())))
        return nullptr;
    if (m_Bones.empty() && m_Animator == nullptr)
        BindSkeleton();
    SkinMeshInfo* info = AllocateSkinMeshInfo(int(mesh->GetBindposes().size()), 0);
    info->boneCount = int32_t(mesh->GetBindposes().size());
    info->vertexCount = int32_t(mesh->GetVertexCount());
    info->bonesPerVertex = GetBonesPerVertex();
    info->influences = mesh->GetSkinInfluences(info->bonesPerVertex);
    JobBatchDispatcher dispatcher(0, JobBatchDispatcher::kBatchExplicitKick);
    // A skeleton that could not be bound shows up here as a failure, so the result of BindSkeleton
    // needs no check of its own.
    const bool ok = CalculateSkinMatrices(*info, dispatcher, relativeTo);
    dispatcher.KickJobs();
    if (!ok)
    {
        FreeSkinMeshInfo(info);
        return nullptr;
    }
    return info;
}

// --- Drawing.

bool SkinnedMeshRenderer::SkinBeforeDrawIfNeeded()
{
    // After the frame's pass has handled this renderer, drawing finds the flag clear and the
    // buffer in place and costs nothing more.
    if (!m_NeedsSkinNow && m_SkinnedVertexBuffer != nullptr)
        return true;
    JobBatchDispatcher dispatcher(0, JobBatchDispatcher::kBatchExplicitKick);
    // Without kSkinAllowGPU this is a CPU skin, even for a renderer that the pass would skin on
    // the GPU.
    SkinMeshInfo* info = PrepareSkin(*this, 0, dispatcher);
    dispatcher.KickJobs();
    if (info == nullptr)
        return false;
    // ScheduleSkin adds at most one record per call, so a single pointer serves as the array.
    SkinMeshInfo* record = nullptr;
    int recordCount = 0;
    ScheduleSkin(*this, info, true, &record, recordCount);
    ScheduleSkinJobs(&record, recordCount);
    return true;
}

int SkinnedMeshRenderer::AddAsRenderNode(RenderNodeQueue& queue, int sceneListIndex, int indexInList, int32_t passTag)
{
    if (m_CachedMesh == nullptr)
        return -1;
    Mesh& mesh = *m_CachedMesh;
    if ((mesh.GetStateBits() & (kMeshVerticesDirty | kMeshIndicesDirty)) != 0)
        mesh.CreateMeshBuffers();
    if (!SkinBeforeDrawIfNeeded())
        return -1;
    // The node will refer to the skinned buffer, so the job writing into it is ended and its
    // mapping committed first.
    SyncSkinJob();
    const int index = Super::AddAsRenderNode(queue, sceneListIndex, indexInList, passTag);
    if (index < 0)
        return index;
    AttachMeshNodeRecord(queue, index, mesh, nullptr, GetInstanceID(), m_SkinnedVertexBuffer, kRendererTypeSkinnedMesh);
    return index;
}

void SkinnedMeshRenderer::Render(int subsetIndex, const ChannelAssigns& channels)
{
    if (m_CachedMesh == nullptr || !SkinBeforeDrawIfNeeded())
        return;
    Mesh& mesh = *m_CachedMesh;
    if ((mesh.GetStateBits() & (kMeshVerticesDirty | kMeshIndicesDirty)) != 0)
        mesh.CreateMeshBuffers();
    if (m_CustomProperties != nullptr)
        ApplyRendererPropertiesShared(*m_CustomProperties);
    // The draw below reads the skinned buffer, so the job that fills it has to be ended before.
    SyncSkinJob();
    if (subsetIndex < 0 || uint32_t(subsetIndex) >= mesh.GetSubMeshCount())
        return;
    MeshRenderingRecord record;
    record.meshData = mesh.AcquireSharedMeshData();
    record.meshRendering = mesh.AcquireSharedMeshRenderingData();
    record.rendererInstanceID = GetInstanceID();
    record.skinnedVertexBuffer = m_SkinnedVertexBuffer;
    MeshBuffers set;
    if (SetupMeshBuffers(record, GetPassChannelMask(channels), set, false))
    {
        const MeshDrawRange range = mesh.GetSubMeshForDrawing(uint32_t(subsetIndex), IsMeshTessellationActive());
        DrawMeshBuffers(set, &range, 1, &channels);
    }
    // The references acquired above are given back on both paths, whether the buffers could be set
    // up or not.
    ReleaseMeshRenderingRecord(record);
}

// --- Bounds.

bool SkinnedMeshRenderer::CalculateBoneWorldMatrices(Matrix4x4f* out, int count)
{
    // Gives world matrices on the calling thread, ready on return, from the stored bones or from
    // the animator's skeleton.
    if (!m_Bones.empty())
    {
        if (m_Bones.size() < size_t(count))
            return false;
        int resolved = 0;
        for (int i = 0; i < count; ++i)
        {
            // A bone that can't be resolved keeps the identity matrix, so one missing transform
            // does not stop the rest. Only when none resolves does the function fail.
            out[i] = Matrix4x4f::identity;
            if (Transform* bone = ObjectCast<Transform>(DereferenceInstanceID(m_Bones[size_t(i)])))
            {
                bone->GetLocalToWorldMatrix(out[i]);
                ++resolved;
            }
        }
        return resolved != 0;
    }
    IMeshAnimation* animation = GetMeshAnimation();
    ComputeBoneMatricesJobFunc job = animation != nullptr ? animation->GetComputeBoneMatricesJob() : nullptr;
    if (job == nullptr || m_Animator == nullptr || m_SkeletonIndices.size() != size_t(count))
        return false;
    // The bone function is called directly here, without a scheduler to order it after the
    // animator's jobs, so their fence is waited for by hand.
    SyncFence(animation->GetAnimatorJobFence(*m_Animator));
    BoneMatrixJobRecord record;
    record.animator = m_Animator;
    record.skeletonIndices = m_SkeletonIndices.data();
    record.rootIndex = m_RootSkeletonIndex;
    record.count = count;
    record.worldSpace = true;
    record.output = out;
    job(&record);
    return true;
}

bool SkinnedMeshRenderer::CalculateBoneBounds(const Matrix4x4f* boneMatrices, int count, const Matrix4x4f& toSpace,
                                              MinMaxAABB& out)
{
    const dynamic_array<MinMaxAABB, kMemGeometry>& boneBounds = m_CachedMesh->GetCachedBoneBounds();
    // The boxes are matched to the matrices by index, so unequal counts can't be used.
    if (boneBounds.size() != size_t(count))
        return false;
    out.Init();
    for (int i = 0; i < count; ++i)
    {
        // A bone whose box is invalid adds nothing. If that holds for all bones, out stays invalid
        // and the function returns false.
        if (!boneBounds[size_t(i)].IsValid())
            continue;
        const AABB box = TransformAABB(boneBounds[size_t(i)].ToAABB(), toSpace * boneMatrices[i]);
        out.Encapsulate(box.GetMin());
        out.Encapsulate(box.GetMax());
    }
    return out.IsValid();
}

void SkinnedMeshRenderer::UpdateTransformInfo()
{
    Transform* root = GetActualRootBone();
    Vector3f position;
    Quaternionf rotation;
    int type = 0;
    RootPose(root, position, rotation, type);
    Matrix4x4f positionRotation;
    positionRotation.SetTR(position, rotation);
    Matrix4x4f rootWorld = positionRotation;
    if (root != nullptr)
        root->GetLocalToWorldMatrix(rootWorld);

    const bool skinnedMesh = IsSkinnedMesh();
    // For a skinned mesh the root's scale is already in the vertices, so putting it in the world
    // matrix would apply it twice. Only the mirrored-scale flag is passed on.
    if (skinnedMesh || type == 0)
    {
        m_WorldMatrix = positionRotation;
        m_TransformType = skinnedMesh ? uint32_t(type & kOddNegativeScaleTransform) : 0;
    }
    else
    {
        m_WorldMatrix = rootWorld;
        const ScaleKind scale = ComputeScaleKind(rootWorld, 0.00001f);
        m_TransformType = uint32_t(scale == kNonUniformScale ? kNonUniformScaleTransform : scale == kUniformScale ? kUniformScaleTransform : 0) |
                          uint32_t(type & kOddNegativeScaleTransform);
    }
    // Blended normals need renormalising.
    if (GetBonesPerVertex() != 1)
        m_TransformType |= kNonUniformScaleTransform;

    Mesh* mesh = m_CachedMesh;
    const int boneCount = mesh != nullptr ? int(mesh->GetBindposes().size()) : 0;
    auto withBoneWorlds = [&](auto&& use) -> bool {
        if (boneCount == 0)
            return false;
        // Up to 31 bones fit on the stack: 31 * 64 + 15 = 1999 bytes. From 32 on, an aligned
        // temporary block is used and released before returning, so use must not keep the pointer.
        const size_t bytes = size_t(boneCount) * sizeof(Matrix4x4f) + 15;
        alignas(16) uint8_t stack[1999];
        uint8_t* block = bytes <= sizeof(stack) ? stack : static_cast<uint8_t*>(VELMO_MALLOC_ALIGNED(kMemTempAlloc, bytes, 16));
        Matrix4x4f* worlds = reinterpret_cast<Matrix4x4f*>(block);
        const bool ok = CalculateBoneWorldMatrices(worlds, boneCount) && use(worlds);
        if (block != stack)
            VELMO_FREE(kMemTempAlloc, block);
        return ok;
    };

    if (skinnedMesh && m_UpdateWhenOffscreen && mesh != nullptr)
    {
        MinMaxAABB world;
        // The box is built in world space from the current pose and turned back into the root's
        // space without scale. The stored m_AABB and its dirty flag are left alone; if the bones
        // fail, the code below takes over.
        if (withBoneWorlds([&](const Matrix4x4f* worlds) { return CalculateBoneBounds(worlds, boneCount, Matrix4x4f::identity, world); }))
        {
            m_WorldAABB = world.ToAABB();
            m_LocalAABB = InverseTransformAABB(m_WorldAABB, position, rotation);
            return;
        }
    }
    if (m_DirtyAABB)
    {
        if (skinnedMesh)
        {
            // The stored box lies in the root's full local space, scale included, so it can be
            // reused with later root matrices.
            const Matrix4x4f rootInverse = root != nullptr ? root->GetWorldToLocalMatrix() : Matrix4x4f::identity;
            MinMaxAABB local;
            // On failure the box is emptied but the dirty flag stays set, so the next update tries
            // again, for instance once an animator is bound.
            if (mesh != nullptr &&
                withBoneWorlds([&](const Matrix4x4f* worlds) { return CalculateBoneBounds(worlds, boneCount, rootInverse, local); }))
            {
                m_AABB = local.ToAABB();
                m_DirtyAABB = false;
            }
            else
                m_AABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        }
        else
        {
            // The mesh can't be null here, because IsSkinnedMesh answers true without one.
            m_AABB = mesh->GetBounds();
            m_DirtyAABB = false;
        }
    }
    if (m_TransformType != 0)
    {
        m_WorldAABB = TransformAABB(m_AABB, rootWorld);
        Matrix4x4f inversePose;
        inversePose.SetTRInverse(position, rotation);
        // Position and rotation cancel out and the scale remains: a root scaled by 2 turns a half
        // extent of 1 into 2.
        m_LocalAABB = TransformAABB(m_AABB, inversePose * rootWorld);
    }
    else
    {
        m_LocalAABB = m_AABB;
        m_WorldAABB = TransformAABBWithRotation(m_AABB, position, rotation);
    }
}

void UpdateAllSkinnedMeshesForFrame()
{
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes(SkinnedMeshRenderer::kUpdateNormal, nullptr);
}

void RegisterSkinnedMeshRendererClassCallbacks()
{
    RegisterClassCallbacks(SkinnedMeshRenderer::kClassID, &InitializeSkinnedMeshRendererClass,
                           &PostInitializeSkinnedMeshRendererClass, nullptr, &CleanupSkinnedMeshRendererClass);
}
