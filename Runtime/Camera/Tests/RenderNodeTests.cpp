/*
 * Checks how renderers become nodes in a RenderNodeQueue and who holds references to shared data
 * along the way. A renderer adds a node, its material entries and subset indices go into the
 * queue's side buffer at offsets kept in the node, and material IDs are resolved through services
 * that the fixture points at a small map. References taken for the nodes last until Cleanup, so
 * most of these tests compare counts before and after it. Some queue tests push nodes by hand to
 * look at growth alone. The final tests cover intermediate renderers, which are deleted through
 * their list or by a direct Delete call.
 */
#include <map>

#include <gtest/gtest.h>

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Utilities/ThreadSharedObject.h"

namespace
{
class FakeMaterialData : public ThreadSharedObject
{
public:
    explicit FakeMaterialData(int32_t tag) : tagValue(tag) {}
    int32_t tagValue;
};

// Live materials by instance ID; anything else is destroyed. The default
// material is kept apart.
std::map<InstanceID, FakeMaterialData*> s_Materials;
FakeMaterialData* s_Default = nullptr;

// The returned data carries a reference that the caller has to release. For an ID not in the map
// the result is null and tagValue is left untouched, which sends the node to the default material.
ThreadSharedObject* AcquireShared(InstanceID material, int32_t, int32_t& tagValue)
{
    auto found = s_Materials.find(material);
    if (found == s_Materials.end())
        return nullptr;
    found->second->Retain();
    tagValue = found->second->tagValue;
    return found->second;
}

// Takes a reference as AcquireShared does, so the queue can release default and ordinary materials
// alike.
ThreadSharedObject* AcquireDefault()
{
    s_Default->Retain();
    return s_Default;
}

class PlainRenderer : public BaseRenderer
{
public:
    PlainRenderer() : BaseRenderer(kRendererTypeMesh) {}
    void Render(int, const ChannelAssigns&) override {}
    int GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return int(materials.size()); }
    InstanceID GetMaterial(int index) const override { return materials[size_t(index)]; }
    // The call count shows whether adding a node refreshed the transform. The offset of 2 along x
    // makes the world centre differ from the local one at 0, so a node that copied the wrong box
    // would be noticed.
    void UpdateTransformInfo() override
    {
        ++updates;
        m_WorldMatrix = Matrix4x4f::identity;
        m_WorldMatrix.SetPosition(Vector3f(2, 0, 0));
        m_LocalAABB = AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
        m_WorldAABB = TransformAABB(m_LocalAABB, m_WorldMatrix);
    }
    // Stores the pointer without adding a reference, so the caller keeps the sheet alive for as
    // long as a renderer points at it.
    void SetSheet(ShaderPropertySheet* sheet) { m_CustomProperties = sheet; }

    std::vector<InstanceID> materials;
    int updates = 0;
};

class RenderNodeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The tag of -1 cannot be mistaken for a mapped material, whose tag is its ID times 100,
        // for example 1000 for ID 10.
        s_Default = VELMO_NEW(FakeMaterialData, kMemShader)(-1);
        for (InstanceID id : {10, 11, 12})
            s_Materials[id] = VELMO_NEW(FakeMaterialData, kMemShader)(id * 100);
        RendererMaterialServices& services = GetRendererMaterialServices();
        services.acquireSharedData = &AcquireShared;
        services.acquireDefaultSharedData = &AcquireDefault;
    }
    void TearDown() override
    {
        // The services are reset before the materials are released, so nothing can acquire data
        // that is about to be destroyed.
        GetRendererMaterialServices() = RendererMaterialServices{};
        for (auto& entry : s_Materials)
            ThreadSharedObject::Release(entry.second, kMemShader);
        s_Materials.clear();
        ThreadSharedObject::Release(s_Default, kMemShader);
    }
};
}

TEST(RenderNodeQueueTest, NodeCapacityDoublesFromOneAndSideBytesGrow)
{
    RenderNodeQueue queue;
    // Capacity after each push: it doubles only when a node no longer fits, so the fourth push
    // stays at 4 and the fifth goes to 8.
    const size_t expected[] = {1, 2, 4, 4, 8};
    for (size_t i = 0; i < 5; ++i)
    {
        RenderNode& node = queue.PushNode();
        node = RenderNode();
        EXPECT_EQ(queue.GetNodeCapacity(), expected[i]) << i;
    }
    // The return value is the offset where the reserved bytes begin, here 0, 16 and then 20.
    // Capacity becomes the larger of twice the old one and the size needed: 20 bytes give 32,
    // while 120 bytes exceed 64 and give 120.
    EXPECT_EQ(queue.ReserveSideBytes(16), 0u);
    EXPECT_EQ(queue.GetSideBufferCapacity(), 16u);
    EXPECT_EQ(queue.ReserveSideBytes(4), 16u);
    EXPECT_EQ(queue.GetSideBufferCapacity(), 32u) << "twice the old capacity";
    EXPECT_EQ(queue.ReserveSideBytes(100), 20u);
    EXPECT_EQ(queue.GetSideBufferCapacity(), 120u) << "the new size when larger";
    queue.Cleanup();
    EXPECT_EQ(queue.GetNodeCount(), 0u);
    EXPECT_EQ(queue.GetSideBufferSize(), 0u);
}

TEST(RenderNodeQueueTest, ReservedNodesFillWithoutMovingThenGrowByDoubling)
{
    RenderNodeQueue queue;
    // The tag is stored in sceneListIndex only so that a node can be recognised after the storage
    // has moved.
    auto push = [&](int32_t tag) {
        RenderNode& node = queue.PushNode();
        node = RenderNode();
        node.sceneListIndex = tag;
    };
    push(7);
    // A reservation sets the capacity to exactly 5 and does not round up to a power of two.
    queue.ReserveNodes(5);
    EXPECT_EQ(queue.GetNodeCapacity(), 5u);
    EXPECT_EQ(queue.GetNode(0).sceneListIndex, 7) << "nodes already there are kept";
    // An unchanged address of the first node shows that the next four pushes did not reallocate.
    const RenderNode* storage = &queue.GetNode(0);
    for (int i = 1; i < 5; ++i)
        push(i);
    EXPECT_EQ(&queue.GetNode(0), storage) << "no growth within the reserved count";
    queue.ReserveNodes(3);
    EXPECT_EQ(queue.GetNodeCapacity(), 5u) << "never shrinks";
    // This is the sixth node, one more than was reserved, so doubling resumes from 5 and gives 10.
    push(5);
    EXPECT_EQ(queue.GetNodeCapacity(), 10u);
    EXPECT_EQ(queue.GetNode(4).sceneListIndex, 4);
    queue.Cleanup();
}

namespace
{
// A shared block that counts its destructions.
class RenderNodeRunBlock : public ThreadSharedObject
{
public:
    // The counter belongs to the test and is written in the destructor, so it must outlive the
    // block.
    explicit RenderNodeRunBlock(int* destroyed) : m_Destroyed(destroyed) {}
    ~RenderNodeRunBlock() override { ++*m_Destroyed; }

private:
    int* m_Destroyed;
};

// Two record fields per node, released through the queue like a renderer
// type's record.
struct RenderNodeRunRecord
{
    ThreadSharedObject* fields[2];
};

// Runs once for each node during Cleanup. It finds the record through the offset in the node and
// gives back both fields under the same slot numbers used to retain them. Null fields are passed
// on as well.
void ReleaseRunRecord(RenderNodeQueue& queue, uint32_t index)
{
    RenderNodeRunRecord& record = *queue.GetSideData<RenderNodeRunRecord>(queue.GetNode(index).customDataOffset);
    for (int slot = 0; slot < 2; ++slot)
        queue.ReleaseForNode(slot, record.fields[slot], kMemShader);
}
}

TEST(RenderNodeQueueTest, RecordReferencesTakenInRunsCountOnePerNodeAndOutliveTheirCreator)
{
    int destroyed[3] = {0, 0, 0};
    ThreadSharedObject* blocks[3];
    for (int b = 0; b < 3; ++b)
        blocks[b] = VELMO_NEW(RenderNodeRunBlock, kMemShader)(&destroyed[b]);
    // Per node: block index per field, -1 for none. Runs, run breaks in either
    // slot, a block in both slots and nulls inside a run.
    const int frame[][2] = {{0, 1}, {0, 1}, {0, 2}, {1, 2}, {0, -1}, {0, 1}, {-1, 1}, {2, 2}};
    const int frameCount = int(sizeof(frame) / sizeof(frame[0]));

    RenderNodeQueue queue;
    // In the first pass the creators keep their references, so the counts can be read after
    // Cleanup. In the second they let go before Cleanup, and destruction is checked instead.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (const auto& fields : frame)
        {
            RenderNode& node = queue.PushNode();
            node = RenderNode();
            node.cleanupCallback = &ReleaseRunRecord;
            // The record is addressed by offset because the side buffer can grow on a later
            // reservation, which would leave a stored pointer stale.
            const uint32_t offset = queue.ReserveSideBytes(sizeof(RenderNodeRunRecord));
            queue.GetNode(queue.GetNodeCount() - 1).customDataOffset = offset;
            RenderNodeRunRecord& record = *queue.GetSideData<RenderNodeRunRecord>(offset);
            for (int slot = 0; slot < 2; ++slot)
            {
                record.fields[slot] = fields[slot] >= 0 ? blocks[fields[slot]] : nullptr;
                queue.RetainForNode(slot, record.fields[slot]);
            }
        }
        EXPECT_EQ(queue.GetNodeCount(), size_t(frameCount));
        // At least 2 means the creator's reference plus one for the nodes. The exact number is not
        // fixed while the frame is open; it is checked after Cleanup, where it must be back to 1.
        for (int b = 0; b < 3; ++b)
            EXPECT_GE(blocks[b]->GetRefCount(), 2) << "a node's block is held at once: block " << b;
        if (pass == 0)
        {
            queue.Cleanup();
            for (int b = 0; b < 3; ++b)
                EXPECT_EQ(blocks[b]->GetRefCount(), 1) << "block " << b;
            continue;
        }
        // The creators let go mid-frame: the nodes keep every block alive.
        for (int b = 0; b < 3; ++b)
            ThreadSharedObject::Release(blocks[b], kMemShader);
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(destroyed[b], 0) << "block " << b;
    }
    // Too few releases would leave a block undestroyed at 0. The expected 1 shows that each
    // block's references were given back in full.
    queue.Cleanup();
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(destroyed[b], 1) << "the last release destroys block " << b << " once";
}

TEST_F(RenderNodeTest, NodeCopiesTheRendererAndResolvesMaterials)
{
    PlainRenderer renderer;
    renderer.materials = {10, 99, 0, 12}; // 99 destroyed, 0 none
    renderer.SetLightmapIndex(3);
    renderer.SetShadowCastingMode(kShadowCastingTwoSided);
    RenderNodeQueue queue;
    ASSERT_EQ(renderer.AddAsRenderNode(queue, 1, 7, 5), 0);
    EXPECT_EQ(renderer.updates, 1);
    EXPECT_FALSE(renderer.IsTransformDirty());
    const RenderNode& node = queue.GetNode(0);
    EXPECT_EQ(node.sceneListIndex, 1);
    EXPECT_EQ(node.indexInList, 7);
    EXPECT_EQ(node.materialCount, 4);
    EXPECT_EQ(node.rendererType, uint32_t(kRendererTypeMesh));
    EXPECT_EQ(node.renderer, &renderer);
    EXPECT_FLOAT_EQ(node.worldBounds.m_Center.x, 2.0f);
    EXPECT_EQ(node.lightmapIndex, 3);
    // Receiving shadows was never set in this test, so that flag comes from the renderer's
    // default, while the two-sided one follows from the casting mode.
    EXPECT_EQ(node.flags, kRenderNodeTwoSidedShadows | kRenderNodeReceiveShadows);
    EXPECT_EQ(node.forcedReflectionProbe, -1);
    // Absent custom data is marked with all bits set, because 0 is a valid offset into the side
    // buffer.
    EXPECT_EQ(node.customDataOffset, 0xFFFFFFFFu);
    EXPECT_EQ(node.customProperties, nullptr);
    const RenderNodeMaterial* materials = queue.GetMaterials(node);
    EXPECT_EQ(materials[0].sharedMaterialData, s_Materials[10]);
    EXPECT_EQ(materials[0].tagValue, 1000);
    // ID 99 is not in the map and 0 names no material. Both entries fall back to the default data
    // and its tag, so a node has an entry for each material slot.
    for (int i : {1, 2})
    {
        EXPECT_EQ(materials[i].sharedMaterialData, s_Default) << i;
        EXPECT_EQ(materials[i].tagValue, -1) << i;
    }
    EXPECT_EQ(materials[3].tagValue, 1200);
    const uint32_t* subsets = queue.GetSubsetIndices(node);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(subsets[i], i);
    // The fixture's own reference plus one for each of the two fallback entries. Cleanup brings it
    // back to 1.
    EXPECT_EQ(s_Default->GetRefCount(), 3);
    queue.Cleanup();
    EXPECT_EQ(s_Default->GetRefCount(), 1);
}

TEST_F(RenderNodeTest, ZeroMaterialsWriteNothingAtTheSideBufferEnd)
{
    PlainRenderer first;
    first.materials = {10};
    PlainRenderer empty;
    RenderNodeQueue queue;
    first.AddAsRenderNode(queue, 0, 0, -1);
    const size_t size = queue.GetSideBufferSize();
    empty.AddAsRenderNode(queue, 0, 1, -1);
    EXPECT_EQ(queue.GetNode(1).materialCount, 0);
    // Both offsets equal the current size, one past the last byte written, and no alignment
    // padding is added. With a count of 0 there is nothing to read there.
    EXPECT_EQ(queue.GetNode(1).materialsOffset, size);
    EXPECT_EQ(queue.GetNode(1).subsetIndicesOffset, size);
    EXPECT_EQ(queue.GetSideBufferSize(), size);
}

TEST_F(RenderNodeTest, MaterialEntriesStartPointerAlignedAfterOddSubsetCounts)
{
    // Each node's subset indices (4 bytes apiece) end its part of the side
    // buffer: odd counts leave the next node's entries off their alignment.
    // A node without materials writes nothing and needs none.
    const size_t counts[] = {1, 3, 2, 1, 0, 1};
    // The vector gets its full size before any node is added, since nodes keep the address of
    // their renderer and a reallocation would leave them dangling.
    std::vector<PlainRenderer> renderers(sizeof(counts) / sizeof(counts[0]));
    RenderNodeQueue queue;
    for (size_t i = 0; i < renderers.size(); ++i)
    {
        renderers[i].materials.assign(counts[i], 10);
        renderers[i].AddAsRenderNode(queue, 0, int(i), -1);
    }
    // With 8-byte alignment, one entry at offset 0 and its 4-byte index end 4 bytes past a
    // multiple of 8, so the next node's entries must begin 4 bytes further on. Checking after all
    // nodes are in also shows that earlier data survived growth.
    for (size_t i = 0; i < renderers.size(); ++i)
    {
        SCOPED_TRACE(i);
        const RenderNode& node = queue.GetNode(i);
        if (counts[i] > 0)
        {
            EXPECT_EQ(node.materialsOffset % alignof(RenderNodeMaterial), 0u);
        }
        // The indices follow the entries directly. This holds for a count of 0 too, where both
        // offsets are the same.
        EXPECT_EQ(node.subsetIndicesOffset, node.materialsOffset + sizeof(RenderNodeMaterial) * counts[i]);
        for (size_t m = 0; m < counts[i]; ++m)
        {
            EXPECT_EQ(queue.GetMaterials(node)[m].sharedMaterialData, s_Materials[10]);
            EXPECT_EQ(queue.GetMaterials(node)[m].tagValue, 1000);
            EXPECT_EQ(queue.GetSubsetIndices(node)[m], m);
        }
    }
    queue.Cleanup();
}

TEST_F(RenderNodeTest, AFrameOfNodesLeavesEveryReferenceCountAsItStarted)
{
    std::vector<PlainRenderer> renderers(1000);
    ShaderPropertySheet* sheet = VELMO_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    sheet->SetFloat(1, false, 1.0f);
    // The hash is computed before any node is added, because the node's copy is compared with it
    // below.
    sheet->ComputeHash();
    for (size_t i = 0; i < renderers.size(); ++i)
    {
        // Even renderers use material 12, while odd ones name the unknown 99 and fall back to the
        // default, so 500 references a frame go to each.
        renderers[i].materials = {10, 11, InstanceID(i % 2 == 0 ? 12 : 99)};
        if (i % 3 == 0)
            renderers[i].SetSheet(sheet);
    }
    const int before[] = {s_Materials[10]->GetRefCount(), s_Materials[11]->GetRefCount(),
                          s_Materials[12]->GetRefCount(), s_Default->GetRefCount(), sheet->GetRefCount()};
    for (int frame = 0; frame < 3; ++frame)
    {
        // A new queue each frame starts with no storage, so references also have to come through
        // the growth of its buffers.
        RenderNodeQueue queue;
        for (size_t i = 0; i < renderers.size(); ++i)
            renderers[i].AddAsRenderNode(queue, 1, int(i), -1);
        // Indices 0, 3, up to 999 carry the sheet, which makes 334 nodes with one reference each,
        // plus the one held by the test.
        EXPECT_EQ(sheet->GetRefCount(), 1 + 334);
        EXPECT_EQ(queue.GetNode(0).customPropertiesHash, sheet->GetHash());
        queue.Cleanup();
    }
    const int after[] = {s_Materials[10]->GetRefCount(), s_Materials[11]->GetRefCount(),
                         s_Materials[12]->GetRefCount(), s_Default->GetRefCount(), sheet->GetRefCount()};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(after[i], before[i]) << i;
    // The renderers hold bare pointers, so these are cleared before the last reference to the
    // sheet is released.
    for (PlainRenderer& renderer : renderers)
        renderer.SetSheet(nullptr);
    ThreadSharedObject::Release(sheet, kMemShader);
}

// The render loops refill one queue every frame: after the first frame the
// storage stays put, and each clean-up still gives back every reference.
TEST_F(RenderNodeTest, AQueueRefilledEachFrameKeepsItsStorageAndReleasesEveryReference)
{
    std::vector<PlainRenderer> renderers(300);
    for (PlainRenderer& renderer : renderers)
        renderer.materials = {10, 11};
    RenderNodeQueue queue;
    const RenderNode* nodes = nullptr;
    const uint8_t* side = nullptr;
    size_t nodeCapacity = 0, sideCapacity = 0;
    for (int frame = 0; frame < 3; ++frame)
    {
        for (size_t i = 0; i < renderers.size(); ++i)
            renderers[i].AddAsRenderNode(queue, 1, int(i), -1);
        EXPECT_EQ(s_Materials[10]->GetRefCount(), 1 + 300) << frame;
        // The first frame grows the storage and has nothing to compare with. Later frames add the
        // same amount of data and must find it in place.
        if (frame > 0)
        {
            EXPECT_EQ(&queue.GetNode(0), nodes) << frame;
            EXPECT_EQ(queue.GetSideBuffer(), side) << frame;
            EXPECT_EQ(queue.GetNodeCapacity(), nodeCapacity) << frame;
            EXPECT_EQ(queue.GetSideBufferCapacity(), sideCapacity) << frame;
        }
        // Read before Cleanup, while there is still a node 0 to take the address of.
        nodes = &queue.GetNode(0);
        side = queue.GetSideBuffer();
        nodeCapacity = queue.GetNodeCapacity();
        sideCapacity = queue.GetSideBufferCapacity();
        queue.Cleanup();
        EXPECT_EQ(queue.GetNodeCount(), 0u);
        EXPECT_EQ(queue.GetSideBufferSize(), 0u);
        EXPECT_EQ(queue.GetNodeCapacity(), nodeCapacity) << "kept for the next frame";
        EXPECT_EQ(s_Materials[10]->GetRefCount(), 1) << frame;
        EXPECT_EQ(s_Materials[11]->GetRefCount(), 1) << frame;
    }
}

namespace
{
int s_Deleted = 0;
class CountingIntermediate : public IntermediateRenderer
{
public:
    void Render(int, const ChannelAssigns&) override {}
    // The object destroys itself, so it has to come from new and must not be touched after this
    // call.
    void Delete() override
    {
        ++s_Deleted;
        delete this;
    }
};
}

TEST(IntermediateRendererTest, LayerAboveThirtyOneBecomesZeroAndOneMaterialAnswersAll)
{
    CountingIntermediate* renderer = new CountingIntermediate;
    // Layer 32 has no bit in a 32-bit mask, so it becomes layer 0 with mask 1. Layer 31, tried
    // below, is the highest that is kept.
    renderer->Initialize(Matrix4x4f::identity, AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), 42, 32, 0, false);
    EXPECT_EQ(renderer->GetLayer(), 0);
    EXPECT_EQ(renderer->GetLayerMask(), 1u);
    EXPECT_EQ(renderer->GetMaterialCount(), 1);
    EXPECT_EQ(renderer->GetMaterial(0), 42);
    EXPECT_EQ(renderer->GetMaterial(5), 42);
    EXPECT_TRUE(renderer->IsVisibleInScene()) << "starts visible";
    EXPECT_FALSE(renderer->IsTransformDirty());
    renderer->Initialize(Matrix4x4f::identity, AABB(), 42, 31, 0, false);
    EXPECT_EQ(renderer->GetLayerMask(), 1u << 31);
    renderer->Delete();
}

TEST(IntermediateRendererTest, ClearDeletesFromThePositionOn)
{
    // The counter is shared by the whole file, so it starts from 0 here whatever ran earlier.
    s_Deleted = 0;
    IntermediateRendererList list;
    for (int i = 0; i < 3; ++i)
    {
        CountingIntermediate* renderer = new CountingIntermediate;
        Matrix4x4f matrix = Matrix4x4f::identity;
        matrix.SetPosition(Vector3f(float(i), 0, 0));
        renderer->Initialize(matrix, AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), 1, 5, 0, false);
        // From here the list is responsible for the renderer: the test never deletes one, and
        // Clear calls Delete on those it drops.
        list.Add(renderer);
    }
    EXPECT_EQ(list.GetNodes()[2].layer, 5u);
    // The local box is centred on 0 and the third matrix moves it by 2, so the list keeps world
    // bounds.
    EXPECT_FLOAT_EQ(list.GetBounds()[2].m_Center.x, 2.0f);
    // A position equal to the count leaves nothing to delete.
    list.Clear(3);
    EXPECT_EQ(s_Deleted, 0);
    EXPECT_EQ(list.GetCount(), 3u);
    // Deletes the renderers at positions 1 and 2 and keeps the one at 0.
    list.Clear(1);
    EXPECT_EQ(s_Deleted, 2);
    EXPECT_EQ(list.GetCount(), 1u);
    list.Clear(0);
    EXPECT_EQ(s_Deleted, 3);
    EXPECT_EQ(list.GetCount(), 0u);
}

TEST(IntermediateRendererTest, CanvasBatchDrawsEverySubBatch)
{
    // Records the device calls made while it is in scope, so the draws can be checked by name and
    // order.
    ScopedFakeGfxDevice device;
    CanvasBatchIntermediateRenderer* batch = CreateCanvasBatchIntermediateRenderer(
        nullptr, nullptr, 24, nullptr, Matrix4x4f::identity, 7, AABB(), 0, 40, 0, false, nullptr);
    EXPECT_EQ(batch->GetCustomBatchKey(), 7);
    EXPECT_EQ(batch->GetLayer(), 0);
    ChannelAssigns channels;
    batch->Render(0, channels);
    EXPECT_EQ(device->CountCalls("DrawBuffers"), 0) << "no sub-batches, nothing drawn";

    // The block is a local whose address goes to the batch, so it has to stay alive until the last
    // Render.
    ShaderPropertySheet block(kMemShader);
    DrawBuffersRange range;
    range.indexCount = 6;
    batch->AddSubBatch(range, nullptr);
    range.firstIndexByte = 12;
    batch->AddSubBatch(range, &block);
    batch->Render(0, channels);
    // The first sub-batch has no property block and draws at once. The second sets its properties
    // just before its own draw, so they cannot affect the first.
    EXPECT_EQ(device->CallNames(), "DrawBuffers,SetShaderPropertiesCopied,DrawBuffers");
    // The last draw begins at byte 12, so its range is the second sub-batch's and the two were not
    // drawn in reverse.
    EXPECT_EQ(device->GetLastDrawRanges().at(0).firstIndexByte, 12);
    batch->Delete();
}
