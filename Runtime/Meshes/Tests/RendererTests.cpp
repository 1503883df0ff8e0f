#include <gtest/gtest.h>

#include <vector>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Threads/ProcessorCount.h"
#include "Runtime/Meshes/Tests/RendererTestSupport.h"
#include "Runtime/BaseClasses/Tests/Support/ObjectTransferTestSupport.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
struct EventCount
{
    int kinds[3] = {};
};

void CountEvent(void* userData, Object*, int kind)
{
    if (kind >= 0 && kind < 3)
        ++static_cast<EventCount*>(userData)->kinds[kind];
}

// Material instances the test double hands out: one per (source, renderer),
// instance IDs counting from 9000; source 0 is the default material.
InstanceID s_NextInstance = 9000;
InstanceID GetInstantiated(InstanceID source, InstanceID, bool)
{
    return source == 0 ? s_NextInstance++ : source + 1000;
}
}

TEST(SortingKeyTest, LayerAndOrderPackAsUnsignedHalves)
{
    struct Case
    {
        int layer, order;
        uint32_t key;
    } cases[] = {
        {0, 0, 0x80008000u}, {0, 32767, 0x8000FFFFu}, {0, -32768, 0x80000000u},
        {0, -1, 0x80007FFFu}, {-1, 0, 0x7FFF8000u},     {32767, 0, 0xFFFF8000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeSortingKey(c.layer, c.order), c.key) << c.layer << " " << c.order;
}

// Up to two IDs live in the list, more on the heap: every resize across that
// line keeps the common entries and starts the new ones at 0.
TEST(RendererMaterialIDsTest, ResizesKeepTheCommonEntriesAndZeroTheNewOnes)
{
    const size_t sizes[] = {1, 2, 3, 5, 2, 0, 4, 1, 6, 6, 3};
    RendererMaterialIDs ids;
    std::vector<InstanceID> expected;
    InstanceID next = 100;
    for (size_t size : sizes)
    {
        ids.resize(size);
        expected.resize(size, 0);
        ASSERT_EQ(ids.size(), size);
        for (size_t i = 0; i < size; ++i)
            EXPECT_EQ(ids[i], expected[i]) << "size " << size << " entry " << i;
        // Fresh values everywhere, so the next resize shows what it kept.
        for (size_t i = 0; i < size; ++i)
            ids[i] = expected[i] = next++;
    }
}

TEST_F(RendererTest, ConstructionDefaultsAndSortingKeyAfterLoad)
{
    TestRenderer* renderer = MakeRenderer("R", Vector3f(0, 0, 0));
    EXPECT_EQ(renderer->GetLightProbeUsage(), 1);
    EXPECT_EQ(renderer->GetReflectionProbeUsage(), 1);
    EXPECT_EQ(renderer->GetShadowCastingMode(), kShadowCastingOn);
    EXPECT_EQ(renderer->GetLightmapIndex(), 65535);
    EXPECT_EQ(renderer->GetSortingKey(), 0x80008000u);
    renderer->SetSortingOrderField(32767);
    renderer->InitializeAfterLoad(kAwakeCreated);
    EXPECT_EQ(renderer->GetSortingKey() & 0xFFFFu, 0xFFFFu);
    renderer->SetSortingOrderField(-32768);
    renderer->InitializeAfterLoad(kAwakeCreated);
    EXPECT_EQ(renderer->GetSortingKey() & 0xFFFFu, 0x0000u);
}

TEST_F(RendererTest, SubsetIndicesFollowTheMaterialList)
{
    TestRenderer* renderer = MakeRenderer("R", Vector3f(0, 0, 0));
    renderer->SetMaterialCount(3);
    renderer->SetSubsetIndex(1, 7);
    ASSERT_EQ(renderer->GetSubsetIndexCount(), 3u);
    EXPECT_EQ(renderer->GetSubsetIndex(0), 0);
    EXPECT_EQ(renderer->GetSubsetIndex(1), 7);
    EXPECT_EQ(renderer->GetSubsetIndex(2), 2);
    renderer->SetSubsetIndex(5, 9); // outside: ignored
    EXPECT_EQ(renderer->GetSubsetIndexCount(), 3u);

    renderer->SetMaterialCount(4);
    EXPECT_EQ(renderer->GetSubsetIndex(3), 3);
    EXPECT_EQ(renderer->GetSubsetIndex(1), 7);
    renderer->SetMaterialCount(1);
    EXPECT_EQ(renderer->GetSubsetIndexCount(), 1u);

    // The same count changes nothing, not even the dirty flag.
    renderer->RefreshTransformInfoIfDirty();
    renderer->SetMaterialCount(1);
    EXPECT_FALSE(renderer->IsBoundsDirty());
    renderer->ClearSubsetIndices();
    EXPECT_EQ(renderer->GetSubsetIndexCount(), 0u);
    EXPECT_TRUE(renderer->IsBoundsDirty());
}

TEST_F(RendererTest, MaterialSetPastTheCountIsRefusedWithAnError)
{
    TestRenderer* renderer = MakeRenderer("R", Vector3f(0, 0, 0));
    renderer->SetMaterialCount(2);
    renderer->SetMaterialInstanceIDAt(1, InstanceID(42));
    EXPECT_EQ(renderer->GetMaterial(1), InstanceID(42));
    for (int index : {2, 100, -1})
    {
        SCOPED_TRACE(index);
        LogCapture log;
        renderer->SetMaterialInstanceIDAt(index, InstanceID(7));
        EXPECT_EQ(log.CountContaining("SetMaterialInstanceIDAt: index"), 1u);
        EXPECT_EQ(renderer->GetMaterialCount(), 2);
    }
    EXPECT_EQ(renderer->GetMaterial(0), InstanceID(0));
    EXPECT_EQ(renderer->GetMaterial(1), InstanceID(42));
}

TEST_F(RendererTest, InstantiatedMaterialPastTheEndIsTheDefaultsInstance)
{
    GetRendererMaterialServices().getInstantiatedMaterial = &GetInstantiated;
    TestRenderer* renderer = MakeRenderer("R", Vector3f(0, 0, 0));
    renderer->SetMaterialInstanceIDAt(0, 50);
    const InstanceID instance = renderer->GetAndAssignInstantiatedMaterial(3, false);
    ASSERT_EQ(renderer->GetMaterialCount(), 4);
    EXPECT_EQ(renderer->GetMaterial(0), 50);
    EXPECT_EQ(renderer->GetMaterial(1), 0);
    EXPECT_EQ(renderer->GetMaterial(2), 0);
    EXPECT_EQ(renderer->GetMaterial(3), instance);
    EXPECT_GE(instance, 9000);
    // Entry 0 becomes its own instance; asking again returns it unchanged.
    EXPECT_EQ(renderer->GetAndAssignInstantiatedMaterial(0, false), 1050);
    EXPECT_EQ(renderer->GetMaterial(0), 1050);
    GetRendererMaterialServices() = RendererMaterialServices{};
}

TEST_F(RendererTest, DisablingAVisibleRendererNotifiesOnceAndRunsKindOneTwice)
{
    TestRenderer* renderer = MakeRenderer("R", Vector3f(0, 0, 0));
    AddProbe(*renderer);
    ASSERT_NE(renderer->GetSceneHandle(), -1);
    renderer->RendererBecameVisible();
    EventCount events;
    Object::AddEventCallback(renderer, &CountEvent, &events);
    ProbeMessages().clear();

    renderer->SetEnabled(false);
    EXPECT_EQ(ProbeMessages(), std::vector<std::string>{"OnBecameInvisible R"});
    EXPECT_EQ(events.kinds[1], 2);
    EXPECT_EQ(renderer->GetSceneHandle(), -1);
    EXPECT_FALSE(renderer->IsVisibleInScene());
    Object::RemoveEventCallback(renderer, &CountEvent, &events);
}

TEST_F(RendererTest, EnablingOnAnInactiveGameObjectNeitherRegistersNorQueues)
{
    TestRenderer* renderer = MakeRenderer("R", Vector3f(0, 0, 0));
    renderer->SetEnabled(false);
    renderer->GetGameObject().SetActive(false);
    renderer->SetEnabled(true);
    EXPECT_FALSE(renderer->IsPendingUpdate());
    EXPECT_EQ(renderer->GetSceneHandle(), -1);

    renderer->GetGameObject().SetActive(true);
    renderer->InitializeAfterLoad(kAwakeCreated);
    EXPECT_TRUE(renderer->IsPendingUpdate()) << "joins at the next update";
    Renderer::UpdatePendingRenderers(false);
    EXPECT_NE(renderer->GetSceneHandle(), -1);
}

TEST_F(RendererTest, StaticBatchWithoutRootUsesTheIdentityMatrix)
{
    TestRenderer* renderer = MakeRenderer("R", Vector3f(5, 6, 7));
    AABB box;
    renderer->GetWorldAABB(box);
    EXPECT_FLOAT_EQ(box.m_Center.x, 5.0f);
    renderer->SetSubsetIndex(0, 0);
    renderer->SetTransformDirty();
    renderer->GetWorldAABB(box);
    EXPECT_FLOAT_EQ(box.m_Center.x, 0.0f);
    const Matrix4x4f& m = renderer->GetWorldMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(m[i], Matrix4x4f::identity[i]) << i;
}

TEST_F(RendererTest, MovingTheTransformQueuesOneBoundsUpdate)
{
    TestRenderer* renderer = MakeRenderer("R", Vector3f(0, 0, 0));
    const int handle = renderer->GetSceneHandle();
    renderer->GetGameObject().GetTransformComponent()->SetPosition(Vector3f(3, 0, 0));
    renderer->GetGameObject().GetTransformComponent()->SetPosition(Vector3f(4, 0, 0));
    EXPECT_TRUE(GetRendererScene().GetNode(handle).boundsDirty);
    GetRendererScene().UpdateDirtyBounds();
    EXPECT_FALSE(GetRendererScene().GetNode(handle).boundsDirty);
    EXPECT_FLOAT_EQ(GetRendererScene().GetBounds()[handle].m_Center.x, 4.0f);
}

TEST_F(RendererTest, MovedRenderersGetTheBoundsOfTheirNewPlacesWithOrWithoutWorkers)
{
    // Every kind the bounds pass meets: roots (which job workers may take),
    // children of a moved parent, statically batched renderers and renderers
    // whose local bounds changed too (which stay with the main thread);
    // enough of them for the workers.
    Transform* parent = CreateGameObject("Parent", "Transform", nullptr)->GetTransformComponent();
    std::vector<TestRenderer*> renderers;
    for (int i = 0; i < int(RendererScene::kMinMovedBoundsForJobs) + 400; ++i)
    {
        TestRenderer* renderer = MakeRenderer("R", Vector3f(float(i), 0, 0), false);
        if (i % 4 == 1)
            renderer->GetGameObject().GetTransformComponent()->SetParent(parent);
        if (i % 10 == 2)
            renderer->SetSubsetIndex(0, 0);
        renderers.push_back(renderer);
    }
    Renderer::UpdatePendingRenderers(true);
    GetRendererScene().UpdateDirtyBounds();

    for (int processors : {0, 3})
    {
        SCOPED_TRACE(processors);
        const float offset = float(processors + 1);
        parent->SetPosition(Vector3f(0, offset, 0));
        std::vector<int> localUpdates;
        for (size_t i = 0; i < renderers.size(); ++i)
        {
            TestRenderer* renderer = renderers[i];
            Transform* transform = renderer->GetGameObject().GetTransformComponent();
            transform->SetLocalPosition(Vector3f(float(i), offset, -float(i)));
            transform->SetLocalRotation(Normalize(Quaternionf(0.1f * offset, float(i % 3), 0.5f, 1.0f)));
            transform->SetLocalScale(Vector3f(1.0f, i % 5 == 4 ? -2.0f : 1.0f, 1.0f));
            if (i % 7 == 3)
            {
                renderer->bounds = AABB(Vector3f(0.25f, offset, 0), Vector3f(1, 2, 3));
                renderer->SetDirty();
            }
            localUpdates.push_back(renderer->localBoundsUpdates);
        }
        // Removals move the last (dirty) node into the freed slot and list
        // that slot again: a node then appears twice in the dirty list.
        for (size_t i = size_t(processors); i < renderers.size(); i += 37)
            renderers[i]->SetEnabled(false);

        if (processors != 0)
        {
            SetForcedProcessorCount(processors);
            CreateJobQueue("Renderer Test Jobs", "Renderer Test Worker");
        }
        GetRendererScene().UpdateDirtyBounds();
        if (processors != 0)
        {
            DestroyJobQueue();
            SetForcedProcessorCount(0);
        }

        for (size_t i = 0; i < renderers.size(); ++i)
        {
            SCOPED_TRACE(i);
            TestRenderer* renderer = renderers[i];
            const int handle = renderer->GetSceneHandle();
            if (!renderer->GetEnabled())
            {
                EXPECT_EQ(handle, -1);
                continue;
            }
            ASSERT_NE(handle, -1);
            EXPECT_FALSE(GetRendererScene().GetNode(handle).boundsDirty);
            EXPECT_FALSE(renderer->IsTransformDirty());
            EXPECT_FALSE(renderer->IsBoundsDirty());
            // A move alone keeps the local bounds.
            EXPECT_EQ(renderer->localBoundsUpdates - localUpdates[i], i % 7 == 3 ? 1 : 0);
            Matrix4x4f world;
            const int type = renderer->GetRenderTransform()->GetLocalToWorldMatrix(world);
            EXPECT_EQ(int(renderer->GetTransformType()), type);
            for (int k = 0; k < 16; ++k)
                ASSERT_EQ(renderer->GetWorldMatrix()[k], world[k]) << k;
            const AABB want = TransformAABB(renderer->bounds, world);
            const AABB& cached = renderer->GetCachedWorldAABB();
            const AABB& scene = GetRendererScene().GetBounds()[handle];
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_EQ(cached.m_Center[k], want.m_Center[k]);
                EXPECT_EQ(cached.m_Extent[k], want.m_Extent[k]);
                EXPECT_EQ(scene.m_Center[k], want.m_Center[k]);
                EXPECT_EQ(scene.m_Extent[k], want.m_Extent[k]);
            }
        }
    }
}

TEST_F(RendererTest, MovedBoundsFollowTheRenderTransformThroughBatchingAndTransformChanges)
{
    // The moved-bounds refresh reads the transform the last main-thread
    // refresh recorded; batching and a removed transform must reach it.
    TestRenderer* renderer = MakeRenderer("R", Vector3f(5, 0, 0));
    const int handle = renderer->GetSceneHandle();
    auto moveAndUpdate = [&](Transform& transform, float x) {
        transform.SetPosition(Vector3f(x, 0, 0));
        GetRendererScene().UpdateDirtyBounds();
        EXPECT_FALSE(renderer->IsTransformDirty());
        return GetRendererScene().GetBounds()[handle].m_Center.x;
    };
    Transform* transform = renderer->GetGameObject().GetTransformComponent();

    transform->SetPosition(Vector3f(6, 0, 0));
    EXPECT_TRUE(renderer->RefreshMovedTransformInfo()) << "an unbatched root";
    EXPECT_EQ(renderer->GetCachedWorldAABB().m_Center.x, 6.0f);

    // Batched: the identity root, not the game object's transform.
    renderer->SetSubsetIndex(0, 0);
    EXPECT_EQ(moveAndUpdate(*transform, 7), 0.0f);
    transform->SetPosition(Vector3f(8, 0, 0));
    EXPECT_FALSE(renderer->RefreshMovedTransformInfo());
    EXPECT_EQ(moveAndUpdate(*transform, 8), 0.0f);
    renderer->ClearSubsetIndices();
    EXPECT_EQ(moveAndUpdate(*transform, 9), 9.0f);
    EXPECT_EQ(moveAndUpdate(*transform, 10), 10.0f);

    // The transform taken off and destroyed, a new one added.
    GameObject& gameObject = renderer->GetGameObject();
    gameObject.RemoveComponentAtIndex(gameObject.GetComponentIndex(transform));
    DestroySingleObject(transform);
    renderer->SetTransformMoved();
    EXPECT_FALSE(renderer->RefreshMovedTransformInfo()) << "the destroyed transform is not read";
    Transform* replacement = static_cast<Transform*>(AddComponentByClassName(gameObject, "Transform"));
    ASSERT_NE(replacement, nullptr);
    ASSERT_EQ(gameObject.GetTransformComponent(), replacement);
    EXPECT_EQ(moveAndUpdate(*replacement, 11), 11.0f);
    replacement->SetPosition(Vector3f(12, 0, 0));
    renderer->SetTransformMoved();
    EXPECT_TRUE(renderer->RefreshMovedTransformInfo()) << "the new transform is recorded";
    EXPECT_EQ(renderer->GetCachedWorldAABB().m_Center.x, 12.0f);
}

TEST_F(RendererTest, PropertyBlockIsCopiedBeforeWritingWhileShared)
{
    TestRenderer* renderer = MakeRenderer("R", Vector3f(0, 0, 0));
    ShaderPropertySheet block(kMemShader);
    block.SetFloat(1, false, 2.0f);
    block.ComputeHash();
    renderer->SetPropertyBlock(block);
    ShaderPropertySheet* first = renderer->GetCustomProperties();
    ASSERT_NE(first, nullptr);
    first->Retain(); // a render node holds it
    ShaderPropertySheet& writable = renderer->GetWritablePropertySheet();
    EXPECT_NE(&writable, first);
    EXPECT_EQ(first->GetRefCount(), 1);
    ThreadSharedObject::Release(first, kMemShader);
    renderer->ClearPropertyBlock();
    EXPECT_EQ(renderer->GetCustomProperties(), nullptr);
}

TEST_F(RendererTest, StoredFormKeepsFieldOrderAndStoresProbeUsageAsABool)
{
    TestRenderer* source = MakeRenderer("Source", Vector3f(0, 0, 0));
    TypeTree tree;
    BuildTypeTree(*source, tree);
    const char* const names[] = {"m_Enabled", "m_CastShadows", "m_ReceiveShadows", "m_LightmapIndex",
                                 "m_LightmapIndexDynamic", "m_LightmapTilingOffset", "m_LightmapTilingOffsetDynamic",
                                 "m_Materials", "m_SubsetIndices", "m_StaticBatchRoot", "m_UseLightProbes",
                                 "m_ReflectionProbeUsage", "m_ProbeAnchor", "m_SortingLayerID", "m_SortingOrder"};
    int previous = -1;
    for (const char* name : names)
    {
        const int node = tree.FindChildByPath(0, name);
        ASSERT_GE(node, 0) << name;
        EXPECT_GT(node, previous) << name;
        previous = node;
    }
    EXPECT_STREQ(tree.TypeName(tree.FindChildByPath(0, "m_UseLightProbes")), "bool");
    EXPECT_STREQ(tree.TypeName(tree.FindChildByPath(0, "m_SortingOrder")), "SInt16");

    struct Case
    {
        int usage;
        int loaded;
    } cases[] = {{1, 1}, {0, 0}, {2, 0}};
    for (const Case& c : cases)
    {
        source->SetLightProbeUsage(c.usage);
        source->SetMaterialCount(2);
        source->SetMaterialInstanceIDAt(1, 0);
        source->SetLightmapIndex(4);
        source->SetSortingOrderField(-3);
        const std::vector<uint8_t> bytes = WriteObjectBytes(*source, kNoTransferOptions);
        TestRenderer* loaded = MakeRenderer("Loaded", Vector3f(0, 0, 0));
        ReadObjectBytes(*loaded, bytes, kNoTransferOptions);
        EXPECT_EQ(loaded->GetLightProbeUsage(), c.loaded) << c.usage;
        EXPECT_EQ(loaded->GetMaterialCount(), 2);
        EXPECT_EQ(loaded->GetLightmapIndex(), 4);
        EXPECT_EQ(loaded->GetSortingOrder(), -3);
    }
}
