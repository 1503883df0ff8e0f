// The skinned renderer on the recording device: weights and their errors,
// the bone checks, the per-frame pass over the visible list with a fake
// animation module, offscreen and disabled renderers, bounds, the stored form
// and the blend-shape binding.
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Jobs/JobBatchDispatcher.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Meshes/BlendShapeBinding.h"
#include "Runtime/Meshes/Tests/MeshDrawTestDevice.h"
#include "Runtime/Meshes/Tests/MeshSceneTestSupport.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"
#include "Runtime/Utilities/Hashes.h"
#include "tools/DataBuilder/ProceduralMeshes.h"

namespace
{
// A component of the Animator's class ID (the animation module is not part
// of these tests).
class AnimatorStandIn : public Component
{
public:
    static constexpr bool kIsAbstract = false;
    explicit AnimatorStandIn(MemoryLabel label) : Component(label) {}
    // Reporting the Animator's ID lets a search for kClassAnimator find this component.
    ClassID GetClassIDVirtual() const override { return kClassAnimator; }
};

// The animation module as skinned renderers see it: skeleton indices from a
// hash table, bone matrices that move every bone by a fixed offset.
class FakeAnimation : public IMeshAnimation
{
public:
    // Translates the hashes in order and stops at the first unknown one. Entries before it have
    // already been written to out by then, so a caller must not use out after false.
    bool BindSkeletonIndices(Object&, const uint32_t* hashes, int count, uint16_t* out) override
    {
        for (int i = 0; i < count; ++i)
        {
            auto found = skeleton.find(hashes[i]);
            if (found == skeleton.end())
                return false;
            out[i] = found->second;
        }
        return true;
    }
    // Keeps the pointer without owning it. A second registration for the same class and kind
    // replaces the first.
    void RegisterAnimationBinding(int classID, int kind, IAnimationBinding* binding) override
    {
        registered[std::make_pair(classID, kind)] = binding;
    }
    JobFence& GetAnimatorJobFence(Object&) override { return animatorFence; }
    // The job is a plain function pointer without an object, which is why ComputeBones and the
    // values it uses are static.
    ComputeBoneMatricesJobFunc GetComputeBoneMatricesJob() override { return &ComputeBones; }

    // Each bone: translation (offset, 0, 0) after its bind pose undoes it.
    static void ComputeBones(void* userData)
    {
        BoneMatrixJobRecord& record = *static_cast<BoneMatrixJobRecord*>(userData);
        ++s_Jobs;
        for (int i = 0; i < record.count; ++i)
        {
            // The matrix depends neither on the bone index nor on the bind poses. A vertex whose
            // weights add up to 1 therefore moves by s_Offset along x, whatever bones it names.
            Matrix4x4f m = Matrix4x4f::identity;
            m.Get(0, 3) = s_Offset;
            if (record.meshData != nullptr)
                m = m * Matrix4x4f::identity;
            record.output[i] = m;
        }
    }
    static inline float s_Offset = 2.0f;
    static inline int s_Jobs = 0;

    std::map<uint32_t, uint16_t> skeleton;
    std::map<std::pair<int, int>, IAnimationBinding*> registered;
    JobFence animatorFence;
};

class SkinnedMeshRendererTest : public MeshSceneTest
{
protected:
    void SetUp() override
    {
        // The fake goes in before the classes are registered and initialized, because the
        // blend-shape binding test expects to find in it what the renderer class registered.
        SetMeshAnimation(&animation);
        MeshSceneTest::SetUp();
        RegisterClass(kClassAnimator, kClassComponent, "Animator", int32_t(sizeof(AnimatorStandIn)),
                      &ProduceObjectOfClass<AnimatorStandIn>, false);
        InitializeAllClasses();
        device.reset(new MeshDrawTestDevice());
        // The counter is static and outlives a single test, so it starts again from 0 here.
        FakeAnimation::s_Jobs = 0;
    }
    void AfterObjectsDeleted() override
    {
        // Read while the device still exists, since the reset below destroys its counters. The
        // animation pointer is cleared too, because it refers to a member of this fixture.
        EXPECT_EQ(device->LiveBuffers(), 0) << "every buffer deleted exactly once";
        EXPECT_EQ(SkinnedMeshRenderer::GetVisibleCount(), 0u);
        device.reset();
        SetMeshAnimation(nullptr);
    }

    // The tests lean on the shape of this strand: 18 vertices, nine bones numbered 0 to 8, y from
    // 0 to 8, and a blend-shape channel "Curl" at index 0.
    Mesh* NewStrand()
    {
        Mesh* mesh = static_cast<Mesh*>(ProduceObject(kClassMesh, 0, kMemBaseObject, kCreateObjectDefault));
        BuildStrandMesh(*mesh, 8);
        return mesh;
    }
    // The mesh may be null, for tests that set it later or need none. It is set after the renderer
    // has been initialized, so it goes through SetMesh as it would in a running scene.
    SkinnedMeshRenderer* NewRenderer(Mesh* mesh, GameObject** owner = nullptr)
    {
        GameObject* gameObject = Make({"SkinnedMeshRenderer"});
        auto* renderer = Find<SkinnedMeshRenderer>(gameObject, kClassSkinnedMeshRenderer);
        renderer->InitializeAfterLoad(AwakeFromLoadMode(0));
        renderer->SetMesh(mesh);
        if (owner != nullptr)
            *owner = gameObject;
        return renderer;
    }
    // Bone transforms at their bind places moved by offset along x.
    dynamic_array<InstanceID> MakeBones(int count, float offset)
    {
        dynamic_array<InstanceID> bones;
        for (int b = 0; b < count; ++b)
        {
            // Bone b is placed at (offset, b, 0). Offset 0 leaves the strand where its mesh has
            // it, and offset 1.5 shifts the skinned vertices by 1.5 along x.
            Transform* bone = Make({})->GetTransformComponent();
            bone->SetPosition(Vector3f(offset, float(b), 0));
            bones.push_back(bone->GetInstanceID());
        }
        return bones;
    }
    // No camera culls anything in these tests, so they give the visibility notice themselves.
    static void MakeVisible(SkinnedMeshRenderer& renderer) { renderer.RendererBecameVisible(); }
    // Positions in the renderer's skinned buffer (stream 0).
    std::vector<Vector3f> SkinnedPositions(SkinnedMeshRenderer& renderer)
    {
        // The deformation may still be running as a job, so the buffer is read only after waiting
        // for it. The renderer must have a mesh, because the stride comes from the cached one, and
        // the position is taken from the start of each vertex.
        renderer.SyncSkinJob();
        const std::vector<uint8_t> bytes = device->Bytes(renderer.GetSkinnedVertexBuffer());
        const uint32_t stride = renderer.GetCachedMesh()->GetVertexData().GetStream(0).stride;
        std::vector<Vector3f> positions(bytes.size() / stride);
        for (size_t i = 0; i < positions.size(); ++i)
            std::memcpy(&positions[i], bytes.data() + i * stride, sizeof(Vector3f));
        return positions;
    }
    static std::vector<Vector3f> MeshPositions(Mesh& mesh)
    {
        std::vector<Vector3f> positions(mesh.GetVertexCount());
        mesh.GetVertices(positions.data());
        return positions;
    }

    FakeAnimation animation;
    std::unique_ptr<MeshDrawTestDevice> device;
};

TEST_F(SkinnedMeshRendererTest, BlendShapeWeightsAreCheckedAgainstTheChannels)
{
    Mesh* mesh = NewStrand();
    BlendShapeData& shapes = mesh->GetBlendShapeData();
    // Adds copies of the first channel until there are five, which makes indices 0 to 4 valid.
    while (shapes.channels.size() < 5)
        shapes.channels.push_back(shapes.channels[0]);
    SkinnedMeshRenderer* renderer = NewRenderer(nullptr);
    renderer->SetMesh(mesh); // the channel count is taken when the mesh is set

    renderer->SetBlendShapeWeight(3, 40.0f);
    ASSERT_EQ(renderer->GetBlendShapeWeights().size(), 5u) << "an empty array grows to the channel count";
    EXPECT_EQ(renderer->GetBlendShapeWeight(3), 40.0f);
    EXPECT_EQ(renderer->GetBlendShapeWeight(0), 0.0f);
    {
        SerializeLogCapture log;
        renderer->SetBlendShapeWeight(5, 1.0f);
        // The index is unsigned, so -1 arrives as the largest uint32_t and must fail the upper
        // bound check, though the message prints it as -1.
        renderer->SetBlendShapeWeight(uint32_t(-1), 1.0f);
        EXPECT_EQ(log.Count("Array index (5) is out of bounds (size=5)"), 1u);
        EXPECT_EQ(log.Count("Array index (-1) is out of bounds (size=5)"), 1u);
    }
    // The refused writes must neither grow the array nor disturb the stored weight, and reading
    // past the end gives 0.
    EXPECT_EQ(renderer->GetBlendShapeWeights().size(), 5u);
    EXPECT_EQ(renderer->GetBlendShapeWeight(5), 0.0f);
    EXPECT_EQ(renderer->GetBlendShapeWeight(3), 40.0f);
}

TEST_F(SkinnedMeshRendererTest, InfluencesPastTheBindPosesGiveNoSkin)
{
    Mesh* mesh = NewStrand();
    std::vector<Matrix4x4f> three(3, Matrix4x4f::identity);
    mesh->SetBindposes(three.data(), 3); // influences name bones up to 8
    SkinnedMeshRenderer* renderer = NewRenderer(mesh);
    // Three bones match the three bind poses, so the failure comes from the influences alone.
    renderer->SetBones(MakeBones(3, 0.0f));
    MakeVisible(*renderer);
    SerializeLogCapture log;
    JobBatchDispatcher dispatcher;
    EXPECT_EQ(SkinnedMeshRenderer::PrepareSkin(*renderer, 0, dispatcher), nullptr);
    EXPECT_EQ(log.Count("Bone influences do not match bones."), 1u);
    dynamic_array<SkinnedMeshRenderer*> processed;
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes(SkinnedMeshRenderer::kUpdateNormal, &processed);
    // A renderer whose skin could not be prepared must not appear in the list of processed ones.
    EXPECT_TRUE(processed.empty());
}

TEST_F(SkinnedMeshRendererTest, ListedBonesSkinTheVisibleRendererEachFrame)
{
    Mesh* mesh = NewStrand();
    SkinnedMeshRenderer* renderer = NewRenderer(mesh);
    const dynamic_array<InstanceID> bones = MakeBones(9, 1.5f);
    renderer->SetBones(bones);
    MakeVisible(*renderer);
    ASSERT_TRUE(renderer->IsInVisibleList());

    const std::vector<Vector3f> source = MeshPositions(*mesh);
    for (int frame = 0; frame < 3; ++frame)
    {
        // Move every bone further each frame: the buffer never holds a stale pose.
        for (InstanceID id : bones)
        {
            Transform* bone = ObjectCast<Transform>(FindObjectInMap(id));
            // The step adds up: z is 1 after the first frame, 2 after the second, 3 after the
            // third. A buffer left over from the frame before would be off by exactly 1.
            bone->SetPosition(bone->GetPosition() + Vector3f(0, 0, 1));
        }
        dynamic_array<SkinnedMeshRenderer*> processed;
        SkinnedMeshRenderer::UpdateAllSkinnedMeshes(SkinnedMeshRenderer::kUpdateNormal, &processed);
        ASSERT_EQ(processed.size(), 1u);
        const std::vector<Vector3f> skinned = SkinnedPositions(*renderer);
        ASSERT_EQ(skinned.size(), source.size());
        for (size_t v = 0; v < source.size(); ++v)
        {
            // The bones sit 1.5 off their bind places in x and have moved frame + 1 in z, starting
            // from 0. Their y is unchanged.
            EXPECT_NEAR(skinned[v].x, source[v].x + 1.5f, 1e-5f) << v;
            EXPECT_NEAR(skinned[v].y, source[v].y, 1e-5f) << v;
            EXPECT_NEAR(skinned[v].z, float(frame + 1), 1e-5f) << v;
        }
    }
}

TEST_F(SkinnedMeshRendererTest, EmptyBonesWithoutAnAnimatorDrawBlendShapesOnly)
{
    Mesh* mesh = NewStrand();
    SkinnedMeshRenderer* renderer = NewRenderer(mesh);
    renderer->SetBlendShapeWeight(0, 100.0f);
    MakeVisible(*renderer);
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes(SkinnedMeshRenderer::kUpdateNormal, nullptr);
    EXPECT_FALSE(renderer->HasSkeletonBinding());
    const std::vector<Vector3f> source = MeshPositions(*mesh);
    const std::vector<Vector3f> drawn = SkinnedPositions(*renderer);
    ASSERT_EQ(drawn.size(), source.size());
    for (size_t v = 0; v < source.size(); ++v)
    {
        // The curl's x delta at full weight is the square of the height fraction: 0.25 at y = 4
        // and 1 at the tip, y = 8.
        const float t = source[v].y / 8.0f;
        EXPECT_NEAR(drawn[v].x, source[v].x + t * t, 1e-5f) << "curled, not skinned: " << v;
        EXPECT_EQ(drawn[v].y, source[v].y);
    }

    // Without weights nor bones the vertices are copied unchanged.
    renderer->SetBlendShapeWeight(0, 0.0f);
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes(SkinnedMeshRenderer::kUpdateNormal, nullptr);
    // With nothing to blend or skin the positions must be equal to the last bit, and the curl of
    // the previous pass must be gone from the buffer.
    EXPECT_EQ(SkinnedPositions(*renderer), source);
}

TEST_F(SkinnedMeshRendererTest, SkeletonBindingThroughTheAnimatorAndItsChecks)
{
    Mesh* mesh = NewStrand();
    std::vector<uint32_t> hashes;
    for (uint32_t b = 0; b < 9; ++b)
    {
        hashes.push_back(1000 + b);
        // Hash 1000 + b maps to skeleton index b, so a complete set of hashes binds all nine
        // bones.
        animation.skeleton[1000 + b] = uint16_t(b);
    }
    GameObject* owner = nullptr;
    SkinnedMeshRenderer* renderer = NewRenderer(mesh, &owner);
    AddComponentsByName(owner, "Animator", nullptr);
    MakeVisible(*renderer);

    // Name hashes that do not match the bind poses: no binding, blend shapes only.
    mesh->SetBoneNameHashes(hashes.data(), 8);
    {
        // Eight hashes stand against nine bind poses here. The mismatch is reported once in this
        // pass.
        SerializeLogCapture log;
        SkinnedMeshRenderer::UpdateAllSkinnedMeshes(SkinnedMeshRenderer::kUpdateNormal, nullptr);
        EXPECT_EQ(log.Count("Bones do not match bindpose."), 1u);
    }
    EXPECT_FALSE(renderer->HasSkeletonBinding());
    // No bones are bound and no weight is set, so the mesh comes out exactly as it is.
    EXPECT_EQ(SkinnedPositions(*renderer), MeshPositions(*mesh));

    mesh->SetBoneNameHashes(hashes.data(), 9);
    // The hashes were changed on the mesh behind the renderer's back, so it is made to look at its
    // mesh again before the next pass tries to bind.
    renderer->UpdateCachedMesh();
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes(SkinnedMeshRenderer::kUpdateNormal, nullptr);
    ASSERT_TRUE(renderer->HasSkeletonBinding());
    EXPECT_EQ(renderer->GetSkeletonIndices().size(), 9u);
    // Two passes have run by now, but the first had no binding and started no bone matrix job.
    EXPECT_EQ(FakeAnimation::s_Jobs, 1);
    const std::vector<Vector3f> source = MeshPositions(*mesh);
    const std::vector<Vector3f> skinned = SkinnedPositions(*renderer);
    for (size_t v = 0; v < source.size(); ++v)
        EXPECT_NEAR(skinned[v].x, source[v].x + FakeAnimation::s_Offset, 1e-5f) << v;

    // Disabling leaves the visible list and drops the binding.
    renderer->SetEnabled(false);
    EXPECT_FALSE(renderer->IsInVisibleList());
    EXPECT_FALSE(renderer->HasSkeletonBinding());
    renderer->SetEnabled(true);
    // Disabling took the renderer off the visible list, so it is announced as visible again after
    // being enabled. The binding itself comes back only with the next pass.
    MakeVisible(*renderer);
    EXPECT_TRUE(renderer->IsInVisibleList());

    // The animator clearing its bindings drops the renderer's.
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes(SkinnedMeshRenderer::kUpdateNormal, nullptr);
    ASSERT_TRUE(renderer->HasSkeletonBinding());
    // The event is raised on the animator and not on the renderer, so this works only if the
    // renderer listens to the animator it is bound to.
    Object::InvokeEventCallbacks(Find<Component>(owner, kClassAnimator), kAnimatorEventClearBindings);
    EXPECT_FALSE(renderer->HasSkeletonBinding());
}

TEST_F(SkinnedMeshRendererTest, OffscreenRendererKeepsItsSkinUntilItsFirstNode)
{
    Mesh* mesh = NewStrand();
    SkinnedMeshRenderer* renderer = NewRenderer(mesh);
    const dynamic_array<InstanceID> bones = MakeBones(9, 1.0f);
    renderer->SetBones(bones);
    MakeVisible(*renderer);
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes(SkinnedMeshRenderer::kUpdateNormal, nullptr);
    const std::vector<Vector3f> first = SkinnedPositions(*renderer);
    // The bounds are brought up to date and kept now, to be compared once the bones have moved out
    // of sight.
    renderer->RefreshTransformInfoIfDirty();
    AABB bounds;
    renderer->GetWorldAABB(bounds);

    renderer->RendererBecameInvisible();
    EXPECT_FALSE(renderer->IsInVisibleList());
    // All nine bones go to the same point. Each moves by 5 in x against its bind place but by a
    // different amount in y, which is why only x is checked at the end.
    for (InstanceID id : bones)
        ObjectCast<Transform>(FindObjectInMap(id))->SetPosition(Vector3f(5, 0, 0));
    dynamic_array<SkinnedMeshRenderer*> processed;
    SkinnedMeshRenderer::UpdateAllSkinnedMeshes(SkinnedMeshRenderer::kUpdateNormal, &processed);
    EXPECT_TRUE(processed.empty());
    EXPECT_EQ(SkinnedPositions(*renderer), first) << "offscreen: the last skin stays";
    AABB kept;
    renderer->GetWorldAABB(kept);
    EXPECT_EQ(kept.m_Center, bounds.m_Center);

    // Becoming visible after the pass: skinned before its first node.
    MakeVisible(*renderer);
    RenderNodeQueue queue;
    // No update pass runs between becoming visible and this call, so adding the node has to do the
    // skinning itself. A negative index would mean that no node was added.
    const int index = renderer->AddAsRenderNode(queue, -1, -1, 0);
    ASSERT_GE(index, 0);
    EXPECT_EQ(queue.GetNode(size_t(index)).rendererType, kRendererTypeSkinnedMesh);
    // The node must draw from the renderer's own skinned buffer, not from the mesh's source
    // vertices.
    EXPECT_EQ(GetMeshNodeRecord(queue, uint32_t(index)).skinnedVertexBuffer, renderer->GetSkinnedVertexBuffer());
    const std::vector<Vector3f> now = SkinnedPositions(*renderer);
    EXPECT_NEAR(now[0].x, MeshPositions(*mesh)[0].x + 5.0f, 1e-5f);
    queue.Cleanup();
}

TEST_F(SkinnedMeshRendererTest, BoundsComeFromTheBonesOnceOrEveryFrameWhenAsked)
{
    Mesh* mesh = NewStrand();
    SkinnedMeshRenderer* renderer = NewRenderer(mesh);
    const dynamic_array<InstanceID> bones = MakeBones(9, 0.0f);
    renderer->SetBones(bones);
    // Computes the bounds for the first time, with the bones at their bind places: the strand
    // spans y from 0 to 8.
    renderer->RefreshTransformInfoIfDirty();
    EXPECT_FALSE(renderer->IsAABBDirty());
    AABB world;
    renderer->GetWorldAABB(world);
    EXPECT_NEAR(world.GetMin().y, 0.0f, 1e-4f);
    EXPECT_NEAR(world.GetMax().y, 8.0f, 1e-4f);

    for (InstanceID id : bones)
    {
        Transform* bone = ObjectCast<Transform>(FindObjectInMap(id));
        bone->SetPosition(bone->GetPosition() + Vector3f(0, 10, 0));
    }
    // A dirty transform alone does not bring the bones into the bounds again. The top stays at 8
    // although the bones have carried the strand up to 18.
    renderer->SetTransformDirty();
    renderer->GetWorldAABB(world);
    EXPECT_NEAR(world.GetMax().y, 8.0f, 1e-4f) << "computed once, then reused";

    renderer->SetUpdateWhenOffscreen(true);
    renderer->GetWorldAABB(world);
    EXPECT_NEAR(world.GetMin().y, 10.0f, 1e-4f) << "exact bounds follow the bones";
    EXPECT_NEAR(world.GetMax().y, 18.0f, 1e-4f);
}

TEST_F(SkinnedMeshRendererTest, QualityWithoutAKernelIsStoredAsFourBones)
{
    SkinnedMeshRenderer* renderer = NewRenderer(nullptr);
    // Each pair is the quality asked for and the one stored. 0 stays 0, while 3, 7 and -2 have no
    // kernel and become 4.
    const int cases[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 4}, {7, 4}, {-2, 4}};
    for (const auto& c : cases)
    {
        renderer->SetQuality(c[0]);
        EXPECT_EQ(renderer->GetQuality(), c[1]) << c[0];
    }
}

// The stored record as an older file writes it: the mesh under its former name.
struct FormerSkinnedRenderer
{
    // A value without a kernel, so that loading is tested for the same replacement by 4 that
    // SetQuality makes.
    int32_t quality = 3;
    InstanceID mesh = 0;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(quality, "m_Quality", 0x800);
        MeshReference shown{mesh};
        transfer.Transfer(shown, "m_LodMesh");
    }
};

TEST_F(SkinnedMeshRendererTest, StoredFormKeepsItsFieldsAndReadsTheFormerMeshName)
{
    Mesh* mesh = NewStrand();
    SkinnedMeshRenderer* renderer = NewRenderer(mesh);
    renderer->SetQuality(2);
    renderer->SetBones(MakeBones(2, 0.0f));
    renderer->SetBlendShapeWeight(0, 25.0f);
    renderer->SetUpdateWhenOffscreen(true);
    const std::vector<uint8_t> bytes = WriteFields(*renderer);
    // The tree describes the written bytes, and the reader goes by it. That is what lets the
    // second half of the test load a record with other fields.
    TypeTree tree;
    BuildTypeTree(*renderer, tree, "SkinnedMeshRenderer");
    auto* copy = static_cast<SkinnedMeshRenderer*>(ProduceObject(kClassSkinnedMeshRenderer, 0, kMemBaseObject, kCreateObjectDefault));
    SafeReadFields(bytes, tree, *copy, "SkinnedMeshRenderer");
    EXPECT_EQ(copy->GetQuality(), 2);
    EXPECT_EQ(copy->GetBones(), renderer->GetBones());
    EXPECT_EQ(copy->GetBlendShapeWeights(), renderer->GetBlendShapeWeights());
    EXPECT_TRUE(copy->GetUpdateWhenOffscreen());
    EXPECT_EQ(copy->GetMesh(), mesh);

    FormerSkinnedRenderer former;
    former.mesh = mesh->GetInstanceID();
    TypeTree formerTree;
    // The tree is built under the renderer's type name, so this small struct passes for a stored
    // renderer with just two fields.
    BuildTypeTree(former, formerTree, "SkinnedMeshRenderer");
    auto* old = static_cast<SkinnedMeshRenderer*>(ProduceObject(kClassSkinnedMeshRenderer, 0, kMemBaseObject, kCreateObjectDefault));
    SafeReadFields(WriteFields(former), formerTree, *old, "SkinnedMeshRenderer");
    EXPECT_EQ(old->GetMesh(), mesh);
    EXPECT_EQ(old->GetQuality(), 4) << "a loaded quality of 3 takes four bones";
}

// --- The blend-shape binding.

TEST_F(SkinnedMeshRendererTest, BlendShapeBindingGeneratesAndBinds)
{
    // The key is the pair under which FakeAnimation stored the binding: the renderer's class and
    // the blend-shape kind.
    const auto found = animation.registered.find(std::make_pair(int(kClassSkinnedMeshRenderer), int(kBlendShapeBindingKind)));
    ASSERT_NE(found, animation.registered.end()) << "registered with the class";
    const IAnimationBinding& binding = *found->second;

    Mesh* mesh = NewStrand();
    BlendShapeData& shapes = mesh->GetBlendShapeData();
    while (shapes.channels.size() < 5)
    {
        MeshBlendShapeChannel channel = shapes.channels[0];
        // The number in the name is the channel's index: "Shape1" goes to index 1 and "Shape4" to
        // index 4, after "Curl" at 0.
        const std::string name = "Shape" + std::to_string(shapes.channels.size());
        channel.name = ConstantString(name.c_str(), kMemGeometry);
        // The generated binding carries a hash instead of a name, so the hash has to be set along
        // with the copied channel's new name. Otherwise all five would answer to the hash of
        // "Curl".
        channel.nameHash = BlendShapeNameHash(name.data(), name.size());
        shapes.channels.push_back(channel);
    }
    SkinnedMeshRenderer* renderer = NewRenderer(mesh);

    GenericBinding generated;
    EXPECT_FALSE(binding.GenerateBinding("Curl", false, generated)) << "no prefix";
    EXPECT_FALSE(binding.GenerateBinding("blendShape.Curl", true, generated)) << "object-reference curve";
    ASSERT_TRUE(binding.GenerateBinding("blendShape.Shape3", false, generated));
    BoundCurve bound;
    EXPECT_EQ(binding.BindValue(*renderer, generated, bound), int(kBindBlendShapeWeight));
    EXPECT_EQ(bound.boundIndex, 3);
    // The value goes through the bound index to the renderer's weight 3 and must read back the
    // same from either side.
    binding.SetFloatValue(bound, 60.0f);
    EXPECT_EQ(renderer->GetBlendShapeWeight(3), 60.0f);
    EXPECT_EQ(binding.GetFloatValue(bound), 60.0f);

    // "blendShape." alone hashes the empty text: 0, binding only a channel of hash 0.
    ASSERT_TRUE(binding.GenerateBinding("blendShape.", false, generated));
    EXPECT_EQ(generated.attribute, 0u);
    // -1 means that nothing was bound. At this point no channel has the hash 0.
    EXPECT_EQ(binding.BindValue(*renderer, generated, bound), -1);
    shapes.channels[4].nameHash = 0;
    EXPECT_EQ(binding.BindValue(*renderer, generated, bound), int(kBindBlendShapeWeight));
    EXPECT_EQ(bound.boundIndex, 4);

    // The mesh removed: no stale channel.
    ASSERT_TRUE(binding.GenerateBinding("blendShape.Shape2", false, generated));
    renderer->SetMesh(nullptr);
    // The binding was generated while "Shape2" still existed, so the lookup has to notice at bind
    // time that the renderer has lost its mesh.
    EXPECT_EQ(binding.BindValue(*renderer, generated, bound), -1);
}

TEST_F(SkinnedMeshRendererTest, ChannelLookUpsByNameAndHash)
{
    Mesh* mesh = NewStrand();
    const BlendShapeData& shapes = mesh->GetBlendShapeData();
    EXPECT_EQ(shapes.GetChannelIndex("Curl"), 0);
    // The whole name has to match, a prefix is not enough.
    EXPECT_EQ(shapes.GetChannelIndex("Cur"), -1);
    // The hash runs over the four letters without the terminating zero, and must equal the hash
    // stored with the channel.
    EXPECT_EQ(shapes.GetChannelIndexByHash(CRC32Done(CRC32Feed(CRC32Begin(), "Curl", 4))), 0);
    EXPECT_EQ(shapes.GetChannelIndexByHash(0), -1);
    mesh->GetBlendShapeData().Clear();
    // shapes refers to the mesh's own data, so it shows the arrays emptied by Clear.
    EXPECT_TRUE(shapes.channels.empty() && shapes.vertices.empty() && shapes.fullWeights.empty());
}
} // namespace

namespace
{
// The frame pass with job workers: bone matrices and deformations run on
// them while renderers are edited between frames.
TEST_F(SkinnedMeshRendererTest, ManyStrandsSkinOnWorkersFrameAfterFrame)
{
    CreateJobQueue("Velmo Job System", "Worker Thread");
    std::vector<SkinnedMeshRenderer*> renderers;
    std::vector<Mesh*> meshes;
    for (int i = 0; i < 6; ++i)
    {
        meshes.push_back(NewStrand());
        renderers.push_back(NewRenderer(meshes.back()));
        // Strand i is shifted by i along x, so matrices that reached the wrong renderer show up as
        // a wrong offset. Only strands 0, 2 and 4 are curled.
        renderers.back()->SetBones(MakeBones(9, float(i)));
        renderers.back()->SetBlendShapeWeight(0, i % 2 == 0 ? 100.0f : 0.0f);
        MakeVisible(*renderers.back());
    }
    for (int frame = 0; frame < 5; ++frame)
    {
        // The game rewrites its strands each frame (copy on write while a job reads).
        for (Mesh* mesh : meshes)
        {
            // Only z is rewritten, and x and y keep their values. A skin made from the previous
            // frame's vertices would therefore be off by 1 in z.
            std::vector<Vector3f> positions = MeshPositions(*mesh);
            for (Vector3f& p : positions)
                p.z = float(frame);
            mesh->SetVertices(positions.data(), uint32_t(positions.size()));
        }
        SkinnedMeshRenderer::UpdateAllSkinnedMeshes(SkinnedMeshRenderer::kUpdateNormal, nullptr);
        for (size_t i = 0; i < renderers.size(); ++i)
        {
            const std::vector<Vector3f> skinned = SkinnedPositions(*renderers[i]);
            ASSERT_EQ(skinned.size(), 18u);
            const float curl = i % 2 == 0 ? 1.0f : 0.0f; // the tip's curl at full weight
            // Vertex 17 is the last one, at the tip, with x = 0.1 in the mesh. Strand 4 expects
            // 0.1 + 1 + 4 = 5.1, and strand 3, without curl, 0.1 + 0 + 3 = 3.1.
            EXPECT_NEAR(skinned[17].x, 0.1f + curl + float(i), 1e-5f) << i;
            EXPECT_NEAR(skinned[17].z, float(frame), 1e-5f) << i;
        }
    }
    // Each renderer waits for its own skin job before the workers go away, so that no job is left
    // without a thread to finish it.
    for (SkinnedMeshRenderer* renderer : renderers)
        renderer->SyncSkinJob();
    DestroyJobQueue();
}
} // namespace
