/*
 * Checks how BatchRenderer groups, orders and flushes draws, and how two helpers set LOD fade and
 * mirroring state on the device. Fake renderers and a registered batch function append a line to
 * one global log for each draw, so comparing the log checks grouping and order at once. Meshes
 * have a registered batched draw while sprites have none, which steers a run either to LogBatch or
 * to the first renderer's RenderMultiple. The fixture clears the log and registers the mesh
 * function before each of its tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/RenderLoops/BatchRenderer.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace
{
// Every draw of the fake renderers, in order: "name:subset" for single draws,
// "batch:name,name" for batched ones, "multiple:name,name" for the renderers'
// own batched draws.
std::vector<std::string> g_Log;

// What the last RenderMultiple call saw: its node list and, per node, the
// x translation of the node's world matrix.
struct MultipleCall
{
    // Tests only compare this address and never follow it, so it does not matter whether the queue
    // outlives the call.
    const RenderNodeQueue* queue = nullptr;
    std::vector<uint32_t> indices;
    std::vector<float> xs;
};
MultipleCall g_LastMultiple;

// Stands in for a real renderer by logging instead of drawing. The batchable flag is separate from
// the type, so a test can vary one while holding the other.
class FakeRenderer : public BaseRenderer
{
public:
    FakeRenderer(const char* name, RendererType type, bool batchable)
        : BaseRenderer(type), m_Name(name), m_Batchable(batchable)
    {
    }
    void Render(int subsetIndex, const ChannelAssigns&) override
    {
        g_Log.push_back(m_Name + ":" + std::to_string(subsetIndex));
    }
    bool SupportsRenderMultiple() const override { return m_Batchable; }
    void RenderMultiple(const RenderNodeQueue& queue, const uint32_t* nodeIndices, int count,
                        const ChannelAssigns&) override
    {
        std::string line = "multiple:";
        // Replaces the previous record, so after several calls in one flush only the last can be
        // inspected; the log still shows them all.
        g_LastMultiple = MultipleCall{&queue, {}, {}};
        for (int i = 0; i < count; ++i)
        {
            const RenderNode& node = queue.GetNode(nodeIndices[i]);
            // The cast relies on every node in these tests holding a FakeRenderer. LogBatch relies
            // on the same for its entries.
            line += static_cast<FakeRenderer*>(node.renderer)->m_Name + ",";
            g_LastMultiple.indices.push_back(nodeIndices[i]);
            // Copied during the call, so a test can check the matrices later without reading the
            // queue's nodes again.
            g_LastMultiple.xs.push_back(node.worldMatrix.GetPosition().x);
        }
        g_Log.push_back(line);
    }
    int GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 1; }
    InstanceID GetMaterial(int) const override { return 0; }
    void UpdateTransformInfo() override {}

    std::string m_Name;
    bool m_Batchable;
};

// The node list of the latest LogBatch call. SetUp does not reset it, so read it only after a
// batch has been logged in the same test.
const RenderNodeQueue* s_LastNodes = nullptr;

// Registered for meshes by the fixture. The "+dyn" mark records whether the request allowed
// dynamic batching, so that the log tells the two kinds of batch apart.
void LogBatch(const BatchDrawRequest& request, const ChannelAssigns&)
{
    s_LastNodes = request.nodes;
    std::string line = std::string("batch") + (request.dynamicBatching ? "+dyn:" : ":");
    for (int i = 0; i < request.count; ++i)
        line += static_cast<FakeRenderer*>(request.entries[i].renderer)->m_Name + ",";
    g_Log.push_back(line);
}

// Supplies two passes that both allow batching but have different channels, and renderers that
// cover the grouping rules. The mesh function is registered globally, so TearDown removes it to
// keep it from reaching other tests.
class BatchRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Log.clear();
        SetBatchedDrawFunction(kRendererTypeMesh, &LogBatch);
        passA.channels = &channelsA;
        passA.flags = kAppliedPassAllowsBatching;
        passB.channels = &channelsB;
        passB.flags = kAppliedPassAllowsBatching;
    }
    void TearDown() override { SetBatchedDrawFunction(kRendererTypeMesh, nullptr); }

    // Declared first, so it is constructed before the other members and destroyed after them.
    ScopedFakeGfxDevice device;
    ChannelAssigns channelsA, channelsB;
    AppliedPass passA, passB;
    FakeRenderer meshA{"a", kRendererTypeMesh, true};
    FakeRenderer meshB{"b", kRendererTypeMesh, true};
    FakeRenderer meshC{"c", kRendererTypeMesh, true};
    FakeRenderer sprite{"s", kRendererTypeSprite, true};
    // Shares the mesh type with a, b and c but refuses batching, so a flush it causes comes from
    // that refusal and not from a type change.
    FakeRenderer single{"u", kRendererTypeMesh, false};
    Matrix4x4f world = Matrix4x4f::identity;
};

TEST_F(BatchRendererTest, RunsOfSamePassAndTypeAreBatchedAndChangesFlush)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<FakeRenderer*, AppliedPass*>> adds;
        std::vector<std::string> expected;
    };
    // In the last case a and b are waiting when u arrives: they are drawn as a batch, u is drawn
    // at once, and c waits for Flush, where it is alone and so takes its own draw.
    const Case cases[] = {
        {"two batchable instances take the batched draw", {{&meshA, &passA}, {&meshB, &passA}}, {"batch+dyn:a,b,"}},
        {"one entry takes the renderer's own draw", {{&meshA, &passA}}, {"a:0"}},
        {"renderers of a different type are drawn separately", {{&meshA, &passA}, {&sprite, &passA}}, {"a:0", "s:0"}},
        {"a pass change flushes", {{&meshA, &passA}, {&meshB, &passA}, {&meshC, &passB}}, {"batch+dyn:a,b,", "c:0"}},
        {"an unbatchable instance flushes the others and draws at once",
         {{&meshA, &passA}, {&meshB, &passA}, {&single, &passA}, {&meshC, &passA}},
         {"batch+dyn:a,b,", "u:0", "c:0"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        g_Log.clear();
        {
            // The inner scope ends the batch renderer before the log is compared, so a draw made
            // on destruction would show up as an extra line.
            BatchRenderer batch;
            for (const auto& add : c.adds)
                batch.Add(add.first, world, 0, 0, *add.second);
            batch.Flush();
            EXPECT_EQ(0, batch.GetEntryCount());
        }
        EXPECT_EQ(c.expected, g_Log);
    }
}

TEST_F(BatchRendererTest, PassWithoutBatchingDrawsEachAtOnce)
{
    // Flags of 0 leave out kAppliedPassAllowsBatching. There is no Flush below: both draws must be
    // logged by Add itself, and subsets 1 and 2 show that their order is kept.
    AppliedPass noBatch{&channelsA, 0};
    BatchRenderer batch;
    batch.Add(&meshA, world, 0, 1, noBatch);
    batch.Add(&meshB, world, 0, 2, noBatch);
    EXPECT_EQ((std::vector<std::string>{"a:1", "b:2"}), g_Log);
    EXPECT_EQ(0, batch.GetEntryCount());
}

TEST_F(BatchRendererTest, RenderSingleBetweenAddsDrawsAtOnceAndKeepsEntries)
{
    BatchRenderer batch;
    batch.Add(&meshA, world, 0, 0, passA);
    // Uses another pass than the waiting entry, yet must not flush it: the log holds only c while
    // a stays queued.
    batch.RenderSingle(&meshC, world, 4, 3, passB);
    EXPECT_EQ((std::vector<std::string>{"c:3"}), g_Log);
    EXPECT_EQ(1, batch.GetEntryCount());
    // The mirrored transform type of the single draw reached the device.
    EXPECT_EQ(1.0, device->FindLastCall("SetFlippedWinding")->args[0]);
    // Joins the entry queued before the single draw, so one batch of a and b shows that the run
    // was not broken.
    batch.Add(&meshB, world, 0, 0, passA);
    batch.Flush();
    EXPECT_EQ((std::vector<std::string>{"c:3", "batch+dyn:a,b,"}), g_Log);
}

TEST_F(BatchRendererTest, DynamicBatchingCanBeRefused)
{
    BatchRenderer batch;
    // Refusal does not split the run: a and b still arrive in one request, and only its
    // dynamicBatching flag changes.
    batch.SetDynamicBatchingAllowed(false);
    batch.Add(&meshA, world, 0, 0, passA);
    batch.Add(&meshB, world, 0, 0, passA);
    batch.Flush();
    EXPECT_EQ((std::vector<std::string>{"batch:a,b,"}), g_Log);
}

// A type without a registered batched draw (sprites here) hands its runs to
// the first renderer's RenderMultiple; an entry of another subset than the
// first is drawn alone where it stands in the run.
TEST_F(BatchRendererTest, RunsOfATypeWithoutBatchedDrawGoToTheRenderersRenderMultiple)
{
    FakeRenderer s1{"s1", kRendererTypeSprite, true};
    FakeRenderer s2{"s2", kRendererTypeSprite, true};
    FakeRenderer s3{"s3", kRendererTypeSprite, true};
    struct Add
    {
        FakeRenderer* renderer;
        int subset;
    };
    struct Case
    {
        const char* name;
        std::vector<Add> adds;
        std::vector<std::string> expected;
    };
    // With subsets 0, 0, 1, 0, 0 the run becomes a call for two, a single draw and another call
    // for two. With 1, 0, 1 no neighbours share a subset, so all three are drawn singly.
    const Case cases[] = {
        {"a run of three is one call", {{&s1, 0}, {&s2, 0}, {&s3, 0}}, {"multiple:s1,s2,s3,"}},
        {"one entry takes the renderer's own draw", {{&s1, 0}}, {"s1:0"}},
        {"a further subset splits the run in place",
         {{&s1, 0}, {&s2, 0}, {&s3, 1}, {&s1, 0}, {&s2, 0}},
         {"multiple:s1,s2,", "s3:1", "multiple:s1,s2,"}},
        {"a lone first subset between further ones is drawn alone",
         {{&s1, 1}, {&s2, 0}, {&s3, 1}},
         {"s1:1", "s2:0", "s3:1"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        g_Log.clear();
        BatchRenderer batch;
        for (const Add& add : c.adds)
            batch.Add(add.renderer, world, 0, add.subset, passA);
        // A change of subset alone does not flush during Add; the run is split only when it is
        // drawn.
        EXPECT_TRUE(g_Log.empty()) << "nothing drawn before the flush";
        batch.Flush();
        EXPECT_EQ(c.expected, g_Log);
    }

    // The nodes made for the call carry each instance's own matrix.
    g_Log.clear();
    BatchRenderer batch;
    // Three distinct values, so swapped or shared matrices would show in the recorded positions.
    const float xs[3] = {-2.0f, 0.5f, 7.0f};
    FakeRenderer* renderers[3] = {&s1, &s2, &s3};
    for (int i = 0; i < 3; ++i)
    {
        Matrix4x4f matrix;
        matrix.SetTranslate(Vector3f(xs[i], 0.0f, 0.0f));
        batch.Add(renderers[i], matrix, 0, 0, passA);
    }
    batch.Flush();
    ASSERT_EQ((std::vector<std::string>{"multiple:s1,s2,s3,"}), g_Log);
    EXPECT_EQ((std::vector<float>{xs[0], xs[1], xs[2]}), g_LastMultiple.xs);
}

TEST_F(BatchRendererTest, ListNodesOfATypeWithoutBatchedDrawGoToRenderMultipleWithTheList)
{
    FakeRenderer s1{"s1", kRendererTypeSprite, true};
    FakeRenderer s2{"s2", kRendererTypeSprite, true};
    FakeRenderer loose{"loose", kRendererTypeSprite, true};
    RenderNodeQueue queue;
    // The mesh takes index 0 so that the sprites sit at 1 and 2. Their list indices then differ
    // from the 0 and 1 of a queue made for loose instances.
    for (FakeRenderer* r : {&meshA, &s1, &s2})
    {
        RenderNode& node = queue.PushNode();
        // Resets the node, so fields that are not set below hold their defaults.
        node = RenderNode();
        node.worldMatrix = Matrix4x4f::identity;
        node.renderer = r;
        node.rendererType = r->GetRendererType();
        node.flags = kRenderNodeSupportsRenderMultiple;
        node.customDataOffset = 0xFFFFFFFFu;
    }
    BatchRenderer batch;
    batch.SetRenderNodeList(&queue);
    batch.AddNode(1, 0, passA);
    batch.AddNode(2, 0, passA);
    // An instance of Add in the same run is not a node of the list: it
    // goes to a call of its own.
    batch.Add(&loose, world, 0, 0, passA);
    // s1 is also node 1 of the list, but coming through Add it counts as a loose instance and
    // joins the second call.
    batch.Add(&s1, world, 0, 0, passA);
    batch.Flush();
    ASSERT_EQ((std::vector<std::string>{"multiple:s1,s2,", "multiple:loose,s1,"}), g_Log);
    // The last call was the one for loose instances: it gets a queue other than the list, with
    // indices counted from 0.
    EXPECT_NE(&queue, g_LastMultiple.queue);
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), g_LastMultiple.indices);

    g_Log.clear();
    // Added in reverse to show that the indices reach RenderMultiple in the order of adding, not
    // sorted by position in the list.
    batch.AddNode(2, 0, passA);
    batch.AddNode(1, 0, passA);
    batch.Flush();
    ASSERT_EQ((std::vector<std::string>{"multiple:s2,s1,"}), g_Log);
    EXPECT_EQ(&queue, g_LastMultiple.queue);
    EXPECT_EQ((std::vector<uint32_t>{2, 1}), g_LastMultiple.indices);
    // Comes after the last Flush, since queued node entries are drawn from this list.
    queue.Cleanup();
}

TEST_F(BatchRendererTest, PendingPropertiesGoToTheDeviceBeforeTheNextObject)
{
    BatchRenderer batch;
    batch.Add(&meshA, world, 0, 0, passA);
    EXPECT_EQ(0, device->CountCalls("SetShaderPropertiesCopied"));
    // The value waits in the batch renderer until the next Add. That Add sends it in one device
    // call and empties the store, so adding c afterwards sends nothing more.
    batch.SetFloat(FastPropertyName::IndexOf("_Cutoff"), false, 0.5f);
    batch.Add(&meshB, world, 0, 0, passA);
    EXPECT_EQ(1, device->CountCalls("SetShaderPropertiesCopied"));
    EXPECT_EQ(0, batch.GetPropertyCount());
    batch.Add(&meshC, world, 0, 0, passA);
    EXPECT_EQ(1, device->CountCalls("SetShaderPropertiesCopied"));
    batch.Flush();
}

TEST_F(BatchRendererTest, EntryStorageStartsAt128AndIsKeptAcrossFlushes)
{
    BatchRenderer batch;
    EXPECT_EQ(128u, batch.GetEntryCapacity());
    // The 129th entry is the first that does not fit, and the storage doubles from 128 to 256.
    // Flush empties the entries but keeps the larger storage for the next run.
    for (int i = 0; i < 129; ++i)
        batch.Add(&meshA, world, 0, 0, passA);
    EXPECT_EQ(256u, batch.GetEntryCapacity());
    batch.Flush();
    EXPECT_EQ(256u, batch.GetEntryCapacity());
}

TEST_F(BatchRendererTest, NodeEntriesUseTheListCallbacksAndTheBatchedDrawWithTheList)
{
    RenderNodeQueue queue;
    FakeRenderer* renderers[] = {&meshA, &meshB, &single};
    for (FakeRenderer* r : renderers)
    {
        RenderNode& node = queue.PushNode();
        node = RenderNode();
        node.worldMatrix = Matrix4x4f::identity;
        node.renderer = r;
        node.rendererType = r->GetRendererType();
        // Node batching goes by this flag, so it copies the renderer's own answer; only the node
        // of u, index 2, is left without it.
        node.flags = r->SupportsRenderMultiple() ? kRenderNodeSupportsRenderMultiple : 0;
        node.customDataOffset = 0xFFFFFFFFu;
    }
    // Static, so the lambda can write it without a capture. Index and subset share one number:
    // node 2 with subset 5 gives 25, while -1 means that no call came.
    static int s_CallbackNode = -1;
    queue.GetNode(2).drawCallback = [](const RenderNodeQueue&, uint32_t index, const ChannelAssigns&, int subset) {
        s_CallbackNode = int(index) * 10 + subset;
    };

    BatchRenderer batch;
    // Without a list an index refers to nothing, so both calls must neither queue nor draw.
    batch.AddNode(0, 0, passA); // no list: nothing
    batch.RenderNodeNow(0, 0, passA);
    EXPECT_EQ(0, batch.GetEntryCount());
    EXPECT_TRUE(g_Log.empty());

    batch.SetRenderNodeList(&queue);
    batch.AddNode(0, 0, passA);
    batch.AddNode(1, 0, passA);
    // The log gains only the batch of a and b and no "u:5" line: the node's callback takes the
    // place of the renderer's Render.
    batch.AddNode(2, 5, passA); // unbatchable: flush, then its callback
    EXPECT_EQ((std::vector<std::string>{"batch+dyn:a,b,"}), g_Log);
    EXPECT_EQ(&queue, s_LastNodes);
    EXPECT_EQ(25, s_CallbackNode);
    // This node has no callback and ends up alone in its run, so it falls back to its renderer's
    // Render with subset 7.
    batch.AddNode(1, 7, passA);
    batch.Flush();
    EXPECT_EQ((std::vector<std::string>{"batch+dyn:a,b,", "b:7"}), g_Log);
    queue.Cleanup();
}

TEST(LODFadeState, FadeSignChoosesTheKeywordAndTheDeviceGetsItsMagnitude)
{
    ScopedFakeGfxDevice device;
    const int percentage = GetOrCreateShaderKeyword("LOD_FADE_PERCENTAGE");
    const int crossfade = GetOrCreateShaderKeyword("LOD_FADE_CROSSFADE");
    EXPECT_EQ(29, percentage);
    EXPECT_EQ(30, crossfade);
    // Index of the device's builtin vector whose x component is read back for each case.
    const int lodFade = 60;
    struct Case
    {
        float fade;
        bool percentage, crossfade;
        float deviceFade;
    };
    // A negative fade selects the percentage keyword, a positive one crossfade, and zero neither.
    // The cases share one device, so the final zero must also overwrite the 0.3 left by the case
    // before it.
    const Case cases[] = {{-0.5f, true, false, 0.5f}, {0.3f, false, true, 0.3f}, {0.0f, false, false, 0.0f}};
    ShaderPassContext context;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fade);
        // Both bits set beforehand: the call must clear what does not apply.
        context.keywords.Enable(percentage);
        context.keywords.Enable(crossfade);
        SetLODFadeState(*device, context, c.fade);
        EXPECT_EQ(c.percentage, context.keywords.IsEnabled(percentage));
        EXPECT_EQ(c.crossfade, context.keywords.IsEnabled(crossfade));
        EXPECT_FLOAT_EQ(c.deviceFade, device->GetBuiltinParamValues().vectors[lodFade].x);
    }
}

TEST(MirroredTransformSign, WritesTheWComponentOfTheBuiltinVector)
{
    ScopedFakeGfxDevice device;
    int index = -1;
    // An assertion that ends the test on failure, because index is used as a subscript right after
    // and would still be -1.
    ASSERT_TRUE(FindBuiltinVectorParam("velmo_WorldTransformParams", index));
    SetMirroredTransformSign(*device, true);
    EXPECT_EQ(-1.0f, device->GetBuiltinParamValues().vectors[index].w);
    // Done after the mirrored case, so the 1 has to replace the -1 already stored there.
    SetMirroredTransformSign(*device, false);
    EXPECT_EQ(1.0f, device->GetBuiltinParamValues().vectors[index].w);
}
} // namespace
