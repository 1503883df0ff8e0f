/*
 * Checks how a mesh travels through the components of a game object: a MeshFilter hands it to the
 * MeshRenderer beside it, and the renderer takes bounds from it and passes it on to render nodes
 * or draw routines. The fixture keeps a recording graphics device for the length of each test and
 * finally asks it whether mesh buffers are left. Render nodes hold references of their own, so
 * tests compare reference counts before and after the queue is cleaned. Tests that replace the
 * global service tables put default values back at the end.
 */
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/Meshes/Tests/MeshDrawTestDevice.h"
#include "Runtime/Meshes/Tests/MeshSceneTestSupport.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"

namespace
{
class MeshComponentTest : public MeshSceneTest
{
protected:
    void SetUp() override
    {
        MeshSceneTest::SetUp();
        device.reset(new MeshDrawTestDevice());
    }
    void AfterObjectsDeleted() override
    {
        // Runs after the objects are gone, so that the buffers they gave back are counted. The
        // device has to outlast the meshes and is therefore destroyed here.
        EXPECT_EQ(device->LiveBuffers(), 0) << "every mesh buffer deleted exactly once";
        device.reset();
    }
    std::unique_ptr<MeshDrawTestDevice> device;
};

TEST_F(MeshComponentTest, FilterPassesItsMeshOnlyToAnExactMeshRenderer)
{
    Mesh* mesh = NewMesh();
    GameObject* alone = Make({"MeshFilter"});
    auto* filter = Find<MeshFilter>(alone, kClassMeshFilter);
    filter->SetSharedMesh(mesh);
    EXPECT_EQ(filter->GetSharedMeshID(), mesh->GetInstanceID());
    EXPECT_EQ(filter->GetSharedMesh(), mesh);

    GameObject* skinned = Make({"MeshFilter", "SkinnedMeshRenderer"});
    auto* skinnedFilter = Find<MeshFilter>(skinned, kClassMeshFilter);
    skinnedFilter->SetSharedMesh(mesh);
    skinnedFilter->AssignMeshToRenderer();
    // The skinned renderer keeps its own mesh reference.
    EXPECT_EQ(Find<SkinnedMeshRenderer>(skinned, kClassSkinnedMeshRenderer)->GetMesh(), nullptr);

    // Adding the renderer afterwards shows the filter's mesh at once.
    AddComponentsByName(alone, "MeshRenderer", nullptr);
    auto* renderer = Find<MeshRenderer>(alone, kClassMeshRenderer);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetCachedMesh(), mesh);
    filter->SetSharedMesh(static_cast<Mesh*>(nullptr));
    EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
}

TEST_F(MeshComponentTest, ARendererInitialisedBeforeItsFilterStillShowsTheMesh)
{
    Mesh* mesh = NewMesh();
    GameObject* gameObject = Make({"MeshFilter", "MeshRenderer"});
    auto* filter = Find<MeshFilter>(gameObject, kClassMeshFilter);
    auto* renderer = Find<MeshRenderer>(gameObject, kClassMeshRenderer);
    filter->SetSharedMesh(mesh);
    renderer->SetSharedMesh(0); // as loaded: the renderer knows no mesh yet
    // With ID 0 the renderer's own load step finds no mesh. The filter's load step hands it over,
    // so the renderer may be initialised first.
    renderer->InitializeAfterLoad(AwakeFromLoadMode(0));
    EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
    filter->InitializeAfterLoad(AwakeFromLoadMode(0));
    EXPECT_EQ(renderer->GetCachedMesh(), mesh);

    // An unchanged ID does not touch the renderer: its bounds stay valid.
    renderer->RefreshTransformInfoIfDirty();
    // The flag has to be clear at this point, or the check after the two calls with the same ID
    // would prove nothing.
    ASSERT_FALSE(renderer->IsBoundsDirty());
    filter->AssignMeshToRenderer();
    renderer->SetSharedMesh(mesh->GetInstanceID());
    EXPECT_FALSE(renderer->IsBoundsDirty());
    // The mesh's bounds change reaches the renderer through the user list.
    mesh->RecalculateBounds();
    EXPECT_TRUE(renderer->IsBoundsDirty());
}

TEST_F(MeshComponentTest, BoundsFollowTheSubsetsAndClampSubsetIndicesPastTheSubmeshes)
{
    Mesh* mesh = NewMesh(3);
    GameObject* gameObject = Make({"MeshFilter", "MeshRenderer"});
    auto* renderer = Find<MeshRenderer>(gameObject, kClassMeshRenderer);
    Find<MeshFilter>(gameObject, kClassMeshFilter)->SetSharedMesh(mesh);
    AABB bounds;
    // No subset indices are set yet, so the bounds are those of the whole mesh.
    renderer->GetLocalAABB(bounds);
    EXPECT_EQ(bounds.m_Center, mesh->GetBounds().m_Center);
    EXPECT_EQ(bounds.m_Extent, mesh->GetBounds().m_Extent);

    // Submesh s spans x from s to s + 2.
    struct
    {
        // Subset indices by material slot. In the last case 7 is read as 2, the last submesh, so
        // submesh 0 (x 0 to 2) and submesh 2 (x 2 to 4) join to 0 to 4.
        std::vector<uint32_t> subsets;
        float minX, maxX;
    } const cases[] = {
        {{1}, 1, 3},       // one material: its subset alone
        {{0, 1, 2}, 0, 4}, // three batched materials: the union
        {{0, 7}, 0, 4},    // a subset past the submeshes reads the last one
    };
    for (const auto& c : cases)
    {
        renderer->SetMaterialCount(int(c.subsets.size()));
        for (size_t i = 0; i < c.subsets.size(); ++i)
            renderer->SetSubsetIndex(int(i), c.subsets[i]);
        renderer->SetDirty();
        renderer->GetLocalAABB(bounds);
        EXPECT_FLOAT_EQ(bounds.GetMin().x, c.minX);
        EXPECT_FLOAT_EQ(bounds.GetMax().x, c.maxX);
    }
    // Setting subset indices tied the renderer to this mesh. They mean nothing for another one, so
    // both the indices and the tie go when the mesh changes.
    EXPECT_EQ(renderer->GetStaticBatchMeshID(), mesh->GetInstanceID());
    // Another mesh drops the static-batch subsets.
    Find<MeshFilter>(gameObject, kClassMeshFilter)->SetSharedMesh(NewMesh());
    EXPECT_EQ(renderer->GetSubsetIndexCount(), 0u);
    EXPECT_EQ(renderer->GetStaticBatchMeshID(), 0);
}

namespace
{
// Material data handed to nodes: one object per instance ID, whose pass-tag
// value is the ID, so a node entry shows which material it came from.
class TaggedMaterialData : public ThreadSharedObject
{
};
std::map<InstanceID, TaggedMaterialData*> s_TaggedMaterials;
// Installed as the renderer's material service. The first request for an ID makes its object,
// whose first reference belongs to the map; each request adds one for the receiver, who has to
// release it. The count is therefore 1 plus the references still held by nodes.
ThreadSharedObject* AcquireTagged(InstanceID material, int32_t, int32_t& tagValue)
{
    TaggedMaterialData*& data = s_TaggedMaterials[material];
    if (data == nullptr)
        data = VELMO_NEW(TaggedMaterialData, kMemShader)();
    data->Retain();
    tagValue = material;
    return data;
}
} // namespace

// A renderer's node takes its materials and subset indices in slot order,
// whether the IDs sit in the renderer (up to two) or apart from it.
TEST_F(MeshComponentTest, RenderNodesTakeTheRenderersMaterialsAndSubsetIndicesInOrder)
{
    GetRendererMaterialServices().acquireSharedData = &AcquireTagged;
    GameObject* gameObject = Make({"MeshFilter", "MeshRenderer"});
    auto* renderer = Find<MeshRenderer>(gameObject, kClassMeshRenderer);
    Find<MeshFilter>(gameObject, kClassMeshFilter)->SetSharedMesh(NewMesh());
    // The counts 1, 2, 4 and 1 cross the limit of two IDs kept in the renderer in both directions.
    // The last case uses a new ID, so one left over from four materials would show.
    struct Case
    {
        std::vector<InstanceID> materials;
        std::vector<uint32_t> subsets; // empty: none set, index order
    } const cases[] = {
        {{41}, {}},
        {{41, 42}, {}},
        {{41, 42}, {1, 0}},
        {{41, 42, 43, 44}, {}},
        {{41, 42, 43, 44}, {3, 3, 0, 1}},
        {{45}, {}},
    };
    for (const Case& c : cases)
    {
        // Indices of the pass before would otherwise remain when a case sets none and expects
        // index order.
        renderer->ClearSubsetIndices();
        renderer->SetMaterialCount(int(c.materials.size()));
        for (size_t i = 0; i < c.materials.size(); ++i)
            renderer->SetMaterialInstanceIDAt(int(i), c.materials[i]);
        for (size_t i = 0; i < c.subsets.size(); ++i)
            renderer->SetSubsetIndex(int(i), c.subsets[i]);
        RenderNodeQueue queue;
        ASSERT_EQ(renderer->AddAsRenderNode(queue, -1, -1, 0), 0);
        const RenderNode& node = queue.GetNode(0);
        ASSERT_EQ(node.materialCount, int(c.materials.size()));
        const RenderNodeMaterial* materials = queue.GetMaterials(node);
        const uint32_t* subsets = queue.GetSubsetIndices(node);
        for (size_t i = 0; i < c.materials.size(); ++i)
        {
            EXPECT_EQ(materials[i].tagValue, c.materials[i]) << c.materials.size() << " materials, slot " << i;
            EXPECT_EQ(materials[i].sharedMaterialData, s_TaggedMaterials[c.materials[i]]) << "slot " << i;
            // Subset indices are taken as they are, neither sorted nor merged: 3, 3, 0, 1 stays
            // so.
            EXPECT_EQ(subsets[i], c.subsets.empty() ? uint32_t(i) : c.subsets[i]) << "slot " << i;
        }
        // Gives back the references of this pass. Material 41 is used in five passes, and the
        // count of 1 at the end holds only if each one is cleaned.
        queue.Cleanup();
    }
    GetRendererMaterialServices() = RendererMaterialServices{};
    for (auto& entry : s_TaggedMaterials)
    {
        EXPECT_EQ(entry.second->GetRefCount(), 1) << "every node reference of " << entry.first << " released";
        ThreadSharedObject::Release(entry.second, kMemShader);
    }
    s_TaggedMaterials.clear();
}

TEST_F(MeshComponentTest, RenderNodesHoldTheMeshDataUntilReleased)
{
    GameObject* gameObject = Make({"MeshFilter", "MeshRenderer"});
    auto* renderer = Find<MeshRenderer>(gameObject, kClassMeshRenderer);
    RenderNodeQueue queue;
    EXPECT_EQ(renderer->AddAsRenderNode(queue, -1, -1, 0), -1) << "no mesh, no node";
    EXPECT_EQ(queue.GetNodeCount(), 0u);

    Mesh* mesh = NewMesh();
    Mesh* extra = NewMesh();
    Find<MeshFilter>(gameObject, kClassMeshFilter)->SetSharedMesh(mesh);
    renderer->SetAdditionalVertexStreams(extra->GetInstanceID());
    mesh->InitializeAfterLoad(AwakeFromLoadMode(0));
    const int index = renderer->AddAsRenderNode(queue, -1, -1, 0);
    ASSERT_EQ(index, 0);
    const RenderNode& node = queue.GetNode(0);
    EXPECT_EQ(node.rendererType, uint32_t(kRendererTypeMesh));
    EXPECT_EQ(node.meshBatchID, mesh->GetMeshID());
    EXPECT_EQ(node.cleanupCallback, &MeshNodeRelease);
    const MeshRenderingRecord& record = GetMeshNodeRecord(queue, 0);
    EXPECT_EQ(record.rendererInstanceID, renderer->GetInstanceID());
    EXPECT_EQ(record.meshRendering->m_Streams[0].buffer, mesh->GetRenderingData()->m_Streams[0].buffer)
        << "a dirty mesh uploads when its node is added";
    // One reference is the mesh's own and the other the node's, which keeps the data alive after
    // the mesh is gone.
    EXPECT_EQ(mesh->GetSharedData().GetRefCount(), 2);
    EXPECT_EQ(extra->GetRenderingData()->GetRefCount(), 2);

    // The mesh dies this frame: the node finds no buffers and draws nothing.
    DestroySingleObject(mesh);
    EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
    EXPECT_EQ(renderer->GetSharedMeshID() != 0, true) << "the mesh ID stays";
    MeshBuffers set;
    // The record can still be read because the node holds what it points to, but the buffers went
    // with the mesh, so setup answers false and sets no stream.
    EXPECT_FALSE(SetupMeshBuffers(record, ChannelBit(ShaderChannel::Position), set, false));
    EXPECT_EQ(set.streamCount, 0);

    // The extra mesh is still alive, so its own reference keeps this address good once the queue
    // has let go.
    const SharedMeshData* extraData = &extra->GetSharedData();
    queue.Cleanup();
    EXPECT_EQ(extraData->GetRefCount(), 1);
    EXPECT_EQ(extra->GetRenderingData()->GetRefCount(), 1);
}
} // namespace

namespace
{
// Writes an instance ID as a reference field. The kind is a template argument because the type
// string is asked for statically, without an object to look at.
template<int Kind>
struct StoredReference
{
    InstanceID id;
    static const char* GetTypeString() { return Kind == 0 ? "PPtr<GameObject>" : "PPtr<Mesh>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(id);
    }
};

// A filter as files of the former layout store it.
struct FormerMeshFilter
{
    InstanceID gameObject = 0;
    InstanceID mesh = 0;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The wrappers are copies, so this Transfer can write or describe the members but would
        // not bring a read value back to them. The type tree and the bytes both come from it and
        // so agree in field order.
        StoredReference<0> owner{gameObject};
        transfer.Transfer(owner, "m_GameObject");
        StoredReference<1> shown{mesh};
        transfer.Transfer(shown, "m_LodMesh", 0x800);
    }
};

TEST_F(MeshComponentTest, TheFormerFieldNameLoadsAsTheMesh)
{
    FormerMeshFilter former;
    former.mesh = 1234;
    TypeTree tree;
    BuildTypeTree(former, tree, "MeshFilter");
    const std::vector<uint8_t> bytes = WriteFields(former);
    auto* filter = static_cast<MeshFilter*>(ProduceObject(kClassMeshFilter, 0, kMemBaseObject, kCreateObjectDefault));
    MemoryCacherReadContiguous cache(bytes.data(), static_cast<int32_t>(bytes.size()), 256);
    SafeReadTransfer transfer(kNoTransferOptions);
    transfer.Begin(cache, tree, 0, bytes.size());
    // The tree carries the stored field names, so the value under m_LodMesh can find its way to
    // the mesh ID. No mesh with ID 1234 is needed, as only the ID is compared.
    filter->TransferSafeRead(transfer);
    transfer.End();
    EXPECT_EQ(filter->GetSharedMeshID(), 1234);
}
} // namespace

namespace
{
struct DrawnSubset
{
    Mesh* mesh;
    int subset;
    Mesh* additional;
};
// Global because the draw services are plain function pointers and carry no state. Both values
// outlive a test, so the test resets them first.
std::vector<DrawnSubset> g_Drawn;
int g_MultipleCount = 0;

void RecordSubset(Mesh& mesh, int subset, const ChannelAssigns&, Mesh* additional)
{
    g_Drawn.push_back({&mesh, subset, additional});
}
void RecordMultiple(const RenderNodeQueue&, const uint32_t*, int count, const ChannelAssigns&)
{
    g_MultipleCount += count;
}

TEST_F(MeshComponentTest, RenderHandsTheSubsetAndPropertyBlockToTheDrawRoutines)
{
    MeshRendererDrawServices& services = GetMeshRendererDrawServices();
    services.drawMeshSubset = &RecordSubset;
    services.renderMultiple = &RecordMultiple;
    g_Drawn.clear();
    g_MultipleCount = 0;

    GameObject* gameObject = Make({"MeshFilter", "MeshRenderer"});
    auto* renderer = Find<MeshRenderer>(gameObject, kClassMeshRenderer);
    const ChannelAssigns& noChannels = device->NoChannels();
    renderer->Render(0, noChannels);
    EXPECT_TRUE(g_Drawn.empty()) << "no mesh, nothing drawn";

    Mesh* mesh = NewMesh(2);
    Mesh* extra = NewMesh();
    Find<MeshFilter>(gameObject, kClassMeshFilter)->SetSharedMesh(mesh);
    renderer->SetAdditionalVertexStreams(extra->GetInstanceID());
    MeshDrawTestDevice::SetFloatPropertyBlock(*renderer, "_Glow", 2.0f);
    // Forgets the calls made so far, so the one counted below comes from Render.
    device->ClearCalls();
    renderer->Render(1, noChannels);
    ASSERT_EQ(g_Drawn.size(), 1u);
    EXPECT_EQ(g_Drawn[0].mesh, mesh);
    EXPECT_EQ(g_Drawn[0].subset, 1);
    EXPECT_EQ(g_Drawn[0].additional, extra);
    EXPECT_EQ(device->CountCalls("SetShaderPropertiesCopied"), 1) << "the block, applied before the draw";

    EXPECT_TRUE(renderer->SupportsRenderMultiple());
    RenderNodeQueue queue;
    const uint32_t indices[2] = {0, 1};
    // The queue holds no nodes; that is enough, because RecordMultiple looks at the count alone.
    renderer->RenderMultiple(queue, indices, 2, noChannels);
    EXPECT_EQ(g_MultipleCount, 2);
    renderer->ClearPropertyBlock();
    // The table is global, so the recording functions must not stay in it.
    services = MeshRendererDrawServices();
}
} // namespace
