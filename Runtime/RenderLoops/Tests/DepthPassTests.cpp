/*
 * Checks the camera depth pass and the replacement pass: how their sort keys are packed, which
 * materials are drawn, how draws are batched, and how long blocks and snapshots live. Most tests
 * add renderers and positions to the fixture, let FillCullResults turn them into visible nodes,
 * build a block from the nodes or from a render loop queue, execute it, and release it through the
 * device. Results are read back from global logs that the test renderers and batch callbacks fill,
 * so a test that draws more than once clears those logs between runs. Building takes snapshots and
 * sorts the records, executing draws them and gives up the snapshots, and the block itself goes
 * away only when its last reference is released.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/RenderLoops/BatchRenderer.h"
#include "Runtime/RenderLoops/DepthPass.h"
#include "Runtime/RenderLoops/ShadowState.h"
#include "Runtime/RenderLoops/Tests/Support/RenderLoopTestSupport.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderTags.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTextureManager.h"
#include "Runtime/Textures/Texture.h"

namespace
{
TEST(DepthPassKeys, EachFieldLandsAtItsBits)
{
    float one = 1.0f;
    uint32_t oneBits;
    // Copying the bytes reads the float's bit pattern without breaking the aliasing rules. For
    // 1.0f it gives 0x3F800000, the number the depth rows below shift.
    std::memcpy(&oneBits, &one, 4);
    struct Case
    {
        const char* what;
        int subShader;
        int32_t batchKey;
        float depth;
        int32_t material;
        uint32_t expected;
    };
    // Nearly every row sets a single input, so a failing row names the field that moved. From the
    // top the key holds five subshader bits at 27, the batch key's low byte at 19, ten depth bits
    // at 9 and five material bits at 4. Traced for depth 1.0f: 0x3F800000 >> 22 is 0xFE, and
    // shifted left by 9 it becomes 0x1FC00. Subshader 0x21 loses its high bit and counts as 1, so
    // 33 subshaders would wrap around.
    const Case cases[] = {
        {"all zero", 0, 0, 0.0f, 0, 0u},
        {"subshader 3 at bit 27", 3, 0, 0.0f, 0, 3u << 27},
        {"subshader keeps five bits", 0x21, 0, 0.0f, 0, 1u << 27},
        {"batch key low byte at bit 19", 0, 0x1A5, 0.0f, 0, 0xA5u << 19},
        {"depth's top ten bits at bit 9", 0, 0, 1.0f, 0, (oneBits >> 22) << 9},
        {"negative depth keeps its sign bit", 0, 0, -1.0f, 0, ((oneBits | 0x80000000u) >> 22) << 9},
        {"material bits 1-5 at bit 4", 0, 0, 0.0f, 0x3E, 0x1Fu << 4},
        {"material bit 0 and 6 dropped", 0, 0, 0.0f, 0x41, 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, MakeDepthPassRecordKey(c.subShader, c.batchKey, c.depth, c.material)) << c.what;
    // All four fields are filled to their widest here, so a field that spilled below bit 4 would
    // show up in the low nibble.
    EXPECT_EQ(0u, MakeDepthPassRecordKey(31, 255, -1.0f, 0x3E) & 0xFu) << "bits 0-3 stay clear";
}

TEST(DepthPassKeys, ReplacementOrderIsSortingKeyThenKeyThenMeshKeyDescending)
{
    // The id is stored as the record's renderDataIndex, which the comparison is not expected to
    // look at, so it can identify each record after the sort.
    auto record = [](int id, uint32_t sortingKey, uint32_t key, uint16_t meshKey) {
        return ReplacementPassRecord{key, id, 0, nullptr, 0, 0.0f, sortingKey, meshKey};
    };
    // Ids are given in the reverse of the expected order. Record 4 wins on the smallest sorting
    // key although its key, 9, is the largest. Records 1 to 3 share a sorting key, so key 3 goes
    // before key 7, and the two with key 3 are split by mesh key, 9 before 1. Record 0 has the
    // smallest key but the largest sorting key and ends last.
    std::vector<ReplacementPassRecord> records = {
        record(0, 0x80018000u, 1, 5), record(1, 0x80008000u, 7, 1), record(2, 0x80008000u, 3, 1),
        record(3, 0x80008000u, 3, 9), record(4, 0x7FFF8000u, 9, 0),
    };
    std::sort(records.begin(), records.end(), &ReplacementPassRecordLess);
    std::vector<int> order;
    for (const ReplacementPassRecord& r : records)
        order.push_back(r.renderDataIndex);
    EXPECT_EQ((std::vector<int>{4, 3, 2, 1, 0}), order);
}

TEST(DepthPassKeys, FadesCompareBySixteenthsForPositiveValues)
{
    struct Case
    {
        float a, b;
        bool equal;
    };
    // 0.50 * 16 is 8 and 0.51 * 16 is 8.16, the same sixteenth, while 0.57 * 16 is 9.12, the next
    // one. Zero and 0.01 would also share a sixteenth, yet they must differ, because zero is not a
    // positive fade. Values that are not both positive have to match almost exactly: a gap of
    // 0.0000005 passes and a gap of 0.01 does not.
    const Case cases[] = {
        {0.50f, 0.51f, true},     {0.50f, 0.57f, false},   {0.0f, 0.0f, true},      {0.0f, 0.01f, false},
        {-0.5f, -0.5000005f, true}, {-0.5f, -0.51f, false}, {0.5f, -0.5f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.equal, DepthPassFadesEqual(c.a, c.b)) << c.a << " vs " << c.b;
}

// A renderer that batches with others of its kind and may carry a static batch.
class DepthPassTestRenderer : public RenderLoopTestRenderer
{
public:
    explicit DepthPassTestRenderer(const char* name) : RenderLoopTestRenderer(name) {}
    bool SupportsRenderMultiple() const override { return true; }
    int32_t GetStaticBatchMeshID() const override { return staticBatch; }
    // The static batch id is written into the node after the base class has made it, since the
    // passes read it from the node and not from the renderer.
    int AddAsRenderNode(RenderNodeQueue& queue, int sceneListIndex, int indexInList, int32_t passTag) override
    {
        const int index = BaseRenderer::AddAsRenderNode(queue, sceneListIndex, indexInList, passTag);
        // A negative index means that no node was added, so there is nothing in the queue to write
        // to.
        if (index >= 0)
            queue.GetNode(size_t(index)).staticBatchMeshID = uint32_t(staticBatch);
        return index;
    }
    int32_t staticBatch = 0;
};

// Filled by the batch callback alone. A batched draw adds its size here and nothing to
// g_LoggedDraws, so the two logs together tell batched draws from single ones.
std::vector<int> g_DepthPassBatchSizes;
void RecordDepthPassBatch(const BatchDrawRequest& request, const ChannelAssigns&)
{
    g_DepthPassBatchSizes.push_back(request.count);
}

class DepthPassTest : public RenderLoopTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because the camera used below belongs to it.
        RenderLoopTest::SetUp();
        InstallRenderNodeMaterialServices();
        GetRenderManager().SetCurrentCamera(m_Camera->GetInstanceID());
        // The callback is registered for the whole renderer type, so it takes the batched draws of
        // every default-type renderer until TearDown takes it out again.
        SetBatchedDrawFunction(kRendererTypeDefault, &RecordDepthPassBatch);
        g_DepthPassBatchSizes.clear();
        // The caster pass culls front faces, the forward pass back faces.
        m_Caster = MakeShaderWithPasses(TestPassSource(nullptr, "Back") + TestPassSource("SHADOWCASTER", "Front"));
        // This shader has no SHADOWCASTER pass, so its materials have nothing that the depth pass
        // could draw.
        m_NoCaster = MakeShaderWithPasses(TestPassSource(nullptr, "Back"));
    }
    void TearDown() override
    {
        // The batch function and the material services are global. They are reset before the base
        // teardown so that no later test runs with this fixture's callbacks.
        SetBatchedDrawFunction(kRendererTypeDefault, nullptr);
        GetRendererMaterialServices() = RendererMaterialServices{};
        RenderLoopTest::TearDown();
    }
    // Counterpart of AddRenderer for renderers that can batch. The returned reference stays valid
    // when more renderers are added, because the vector holds pointers and growing it does not
    // move the renderers.
    DepthPassTestRenderer& AddBatching(const char* name, const Vector3f& position, std::vector<Material*> materials)
    {
        m_Renderers.push_back(std::make_unique<DepthPassTestRenderer>(name));
        // The cast is valid because the element at the back was created as this type on the line
        // above.
        DepthPassTestRenderer& renderer = static_cast<DepthPassTestRenderer&>(*m_Renderers.back());
        for (Material* material : materials)
            renderer.materials.push_back(material->GetInstanceID());
        // Positions are kept in step with m_Renderers, one for each renderer and in the same
        // order.
        m_Positions.push_back(position);
        return renderer;
    }
    // Builds, runs and releases a depth block over the culled renderers.
    void RunDepthBlock(int unbatchedMode, DepthPass** keep = nullptr)
    {
        FillCullResults();
        DepthPass* block = BuildDepthPass(m_Results->nodes.data(), m_Results->nodes.size(), nullptr,
                                          DepthPassReplacement(), unbatchedMode, GetShaderPassContext());
        ExecuteDepthPass(block);
        // With keep set, the block's reference passes to the caller, who must release it through
        // the device. Without it the block is released here, and the pointer must not be used
        // afterwards.
        if (keep != nullptr)
            *keep = block;
        else
            GetGfxDevice().ReleaseAsyncCommandArg(block);
    }

    // "two" with materials a and b on subsets 4 and 7, nearer than "one"
    // with a; culled.
    void AddTwoMaterialScene()
    {
        Material* a = MakeMaterial(m_Caster);
        Material* b = MakeMaterial(m_Caster);
        // Subsets run parallel to the materials, so material a draws subset 4 and b draws subset
        // 7. The numbers differ from the material indices 0 and 1, which shows up any mix-up
        // between the two.
        AddRenderer("two", Vector3f(0, 0, 5), {a, b}).subsets = {4, 7};
        AddRenderer("one", Vector3f(0, 0, 6), {a});
        FillCullResults();
    }
    // The subsets the logged draws of renderer name drew, sorted.
    static std::vector<int> DrawnSubsetsOf(const std::string& name)
    {
        std::vector<int> subsets;
        for (const LoggedDraw& draw : g_LoggedDraws)
            if (draw.renderer == name)
                subsets.push_back(draw.subset);
        // Sorted because the order of the draws depends on the record keys, and these tests ask
        // only which subsets were drawn.
        std::sort(subsets.begin(), subsets.end());
        return subsets;
    }

    Shader* m_Caster = nullptr;
    Shader* m_NoCaster = nullptr;
};

TEST_F(DepthPassTest, OnlyOpaqueMaterialsWithACasterPassReachTheDepthTexture)
{
    // Queue 2500 is the last one that still counts as opaque, so "edge" and "transparent" stand on
    // either side of the limit. The shadows-only renderer uses a material that qualifies, which
    // leaves its shadow casting mode as the one reason for it to be skipped.
    Material* opaque = MakeMaterial(m_Caster);
    Material* edge = MakeMaterial(m_Caster, 2500);
    Material* transparent = MakeMaterial(m_Caster, 2501);
    Material* noCaster = MakeMaterial(m_NoCaster);
    AddRenderer("opaque", Vector3f(0, 0, 5), {opaque});
    AddRenderer("edge", Vector3f(0, 0, 6), {edge});
    AddRenderer("transparent", Vector3f(0, 0, 7), {transparent});
    AddRenderer("nocaster", Vector3f(0, 0, 8), {noCaster});
    AddRenderer("shadowsonly", Vector3f(0, 0, 9), {opaque}).SetShadowCastingMode(kShadowCastingShadowsOnly);
    FillCullResults();
    RenderDepthPass(m_Results->nodes.data(), m_Results->nodes.size(), DepthPassReplacement(), 0,
                    GetShaderPassContext());

    std::vector<std::string> drawn = DrawnNames();
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ((std::vector<std::string>{"edge", "opaque"}), drawn);
    // Cull mode 1 is front-face culling, which only the caster pass of m_Caster sets. Any other
    // value would mean that the forward pass had been drawn into the depth texture.
    for (const LoggedDraw& draw : g_LoggedDraws)
        EXPECT_EQ(1, draw.cullMode) << draw.renderer << " draws with its caster pass";
}

TEST_F(DepthPassTest, TheTransparentQueueDrawsNothing)
{
    Material* opaque = MakeMaterial(m_Caster);
    Material* transparent = MakeMaterial(m_Caster, 3000);
    AddRenderer("opaque", Vector3f(0, 0, 5), {opaque});
    AddRenderer("transparent", Vector3f(0, 0, 6), {transparent});
    FillCullResults();
    PrepareRenderLoop(*m_Loop, false, false);
    BuildRenderLoopNodeQueues(*m_Loop, *m_Results);
    // Without this check the empty log below would prove nothing, since an empty queue draws
    // nothing either.
    ASSERT_EQ(1u, m_Loop->transparentQueue.size());

    // The transparent material does have a caster pass, so it is its queue, 3000, that keeps it
    // from being drawn.
    RenderDepthPassForQueue(m_Loop->transparentQueue, DepthPassReplacement(), 0, GetShaderPassContext());
    EXPECT_TRUE(g_LoggedDraws.empty());
    RenderDepthPassForQueue(m_Loop->opaqueQueue, DepthPassReplacement(), 0, GetShaderPassContext());
    EXPECT_EQ((std::vector<std::string>{"opaque"}), DrawnNames());
}

TEST_F(DepthPassTest, EveryMaterialKeepsItsOwnCasterChoiceAmongMany)
{
    // More materials than the pass's first table of choices holds, each used
    // by two renderers: with a caster pass (even) or without (odd).
    const int materialCount = 40;
    std::vector<Material*> materials;
    for (int m = 0; m < materialCount; ++m)
        materials.push_back(MakeMaterial(m % 2 == 0 ? m_Caster : m_NoCaster));
    // All names are made before the first renderer is added and the vector does not change after
    // that, so the c_str pointers handed out below stay valid for the whole test.
    std::vector<std::string> names;
    std::vector<std::string> expected;
    for (int r = 0; r < 2 * materialCount; ++r)
        names.push_back("r" + std::to_string(r));
    for (int r = 0; r < 2 * materialCount; ++r)
    {
        // Renderers r and r + 40 share a material. For example r43 takes material 3, which is odd
        // and has no caster pass, so it is not expected; r42 takes material 2 and is.
        AddRenderer(names[size_t(r)].c_str(), Vector3f(0, 0, 5.0f + float(r)), {materials[size_t(r % materialCount)]});
        if (r % materialCount % 2 == 0)
            expected.push_back(names[size_t(r)]);
    }
    FillCullResults();
    DepthPass* block = BuildDepthPass(m_Results->nodes.data(), m_Results->nodes.size(), nullptr,
                                      DepthPassReplacement(), 0, GetShaderPassContext());
    // 40 of the 80 renderers should yield a record. A choice stored under the wrong material would
    // change this count or put the other shader in a record.
    EXPECT_EQ(expected.size(), block->records.size());
    for (const DepthPassRecord& record : block->records)
        EXPECT_EQ(m_Caster, record.shader);
    ExecuteDepthPass(block);
    GetGfxDevice().ReleaseAsyncCommandArg(block);
    std::vector<std::string> drawn = DrawnNames();
    // Both lists are sorted as strings, where "r10" comes before "r2". That does not matter as
    // long as both sides use the same order.
    std::sort(drawn.begin(), drawn.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, drawn);
}

TEST_F(DepthPassTest, TwoMaterialsOfOneRendererShareOneSnapshot)
{
    AddTwoMaterialScene();
    const BaseRenderer* two = m_Renderers[0].get();
    DepthPass* block = BuildDepthPass(m_Results->nodes.data(), m_Results->nodes.size(), nullptr,
                                      DepthPassReplacement(), 0, GetShaderPassContext());

    // Three records come from two renderers: two for the materials of "two" and one for "one".
    EXPECT_EQ(3u, block->records.size());
    EXPECT_EQ(2u, block->renderData.GetNodeCount()) << "one snapshot per renderer";
    std::vector<int> indices;
    // Records of "two" give their material index and the record of "one" gives -1, so the sorted
    // list shows in one comparison who owns which record.
    for (const DepthPassRecord& record : block->records)
        indices.push_back(block->renderData.GetNode(size_t(record.renderDataIndex)).renderer == two
                              ? record.materialIndex
                              : -1);
    std::sort(indices.begin(), indices.end());
    EXPECT_EQ((std::vector<int>{-1, 0, 1}), indices) << "two records, materials 0 and 1, on the shared snapshot";
    ExecuteDepthPass(block);
    EXPECT_EQ((std::vector<int>{4, 7}), DrawnSubsetsOf("two")) << "each record draws its material's sub-mesh";
    GetGfxDevice().ReleaseAsyncCommandArg(block);
}

TEST_F(DepthPassTest, FadesInOneSixteenthKeepOneBatch)
{
    struct Case
    {
        float first, second;
        std::vector<int> batches; // sizes of the batched draws
        size_t singleDraws;
    };
    // The first pair lies in one sixteenth and gives a single batch of two with no single draws.
    // The second pair straddles a step, so each object is drawn by itself and the batch callback
    // is not called.
    const Case cases[] = {{0.50f, 0.51f, {2}, 0u}, {0.50f, 0.57f, {}, 2u}};
    Material* material = MakeMaterial(m_Caster);
    AddBatching("a", Vector3f(0, 0, 5), {material});
    AddBatching("b", Vector3f(0, 0, 5), {material});
    for (const Case& c : cases)
    {
        g_LoggedDraws.clear();
        g_DepthPassBatchSizes.clear();
        FillCullResults();
        // The fades are set after FillCullResults, which rebuilds the nodes on each round and
        // would overwrite them.
        m_Results->nodes[0].lodFade = c.first;
        m_Results->nodes[1].lodFade = c.second;
        DepthPass* block = BuildDepthPass(m_Results->nodes.data(), 2, nullptr, DepthPassReplacement(), 0,
                                          GetShaderPassContext());
        ExecuteDepthPass(block);
        GetGfxDevice().ReleaseAsyncCommandArg(block);
        EXPECT_EQ(c.batches, g_DepthPassBatchSizes) << c.first << "/" << c.second;
        EXPECT_EQ(c.singleDraws, g_LoggedDraws.size()) << c.first << "/" << c.second;
    }
}

TEST_F(DepthPassTest, UnbatchedModeOneDrawsObjectsWithoutStaticBatchAlone)
{
    Material* material = MakeMaterial(m_Caster);
    AddBatching("loose1", Vector3f(0, 0, 5), {material});
    AddBatching("loose2", Vector3f(0, 0, 5), {material});
    // A static batch id other than zero marks the object as part of a static batch. Both objects
    // carry 9, so they may stay together, while the loose pair keeps the default 0.
    AddBatching("static1", Vector3f(0, 0, 5), {material}).staticBatch = 9;
    AddBatching("static2", Vector3f(0, 0, 5), {material}).staticBatch = 9;

    RunDepthBlock(0);
    std::vector<int> sizes = g_DepthPassBatchSizes;
    // Only the sizes matter, not which pair is drawn first.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ((std::vector<int>{2, 2}), sizes) << "mode 0 batches both pairs";

    // Both logs still hold the draws of mode 0 and would be added to the results of mode 1.
    g_LoggedDraws.clear();
    g_DepthPassBatchSizes.clear();
    RunDepthBlock(1);
    EXPECT_EQ((std::vector<int>{2}), g_DepthPassBatchSizes) << "only the static pair stays batched";
    std::vector<std::string> alone = DrawnNames();
    std::sort(alone.begin(), alone.end());
    EXPECT_EQ((std::vector<std::string>{"loose1", "loose2"}), alone);
}

TEST_F(DepthPassTest, CasterKeywordsFollowNativeShadowSupport)
{
    Material* material = MakeMaterial(m_Caster);
    AddRenderer("a", Vector3f(0, 0, 5), {material});
    for (bool native : {false, true})
    {
        // The capability is set before the block is built, because the block takes its keywords
        // when it is made.
        GetGraphicsCapabilities().hasNativeShadowMap = native;
        DepthPass* block = nullptr;
        // The block is kept past its execution so that its keywords can be read, and is released
        // at the end of the round.
        RunDepthBlock(0, &block);
        const ShaderKeywordSet& keywords = block->state.keywords;
        EXPECT_TRUE(keywords.IsEnabled(GetShadowKeyword(kShadowKeywordDepth)));
        EXPECT_EQ(native, keywords.IsEnabled(GetShadowKeyword(kShadowKeywordNative)));
        EXPECT_TRUE(keywords.IsEnabled(GetShadowKeyword(kShadowKeywordSplitSpheres))) << "projection 1";
        // The pass switches its keywords on in the block's own copy of the state. If it changed
        // the shared context instead, later passes would inherit the depth caster keyword.
        EXPECT_FALSE(GetShaderPassContext().keywords.IsEnabled(GetShadowKeyword(kShadowKeywordDepth)))
            << "the global state is left alone";
        GetGfxDevice().ReleaseAsyncCommandArg(block);
    }
}

// A device that records the release, as a threaded device does, and drops
// the block only when its worker gets there.
class DepthPassDeferringDevice : public FakeGfxDevice
{
public:
    DepthPassDeferringDevice() : FakeGfxDevice(kGfxRendererOpenGLES3x) { SetDefersAsyncCommands(true); }
    // Storing the argument without dropping its reference keeps the block alive after
    // RenderDepthPass returns, which lets the test look inside it.
    void ReleaseAsyncCommandArg(ThreadSharedObject* arg) override { pending.push_back(arg); }
    void ExecuteAsync(void (*callback)(void*), void* userData, JobFence& fence) override
    {
        // The pointer is noted and then passed on to the fake device, which runs the callback at
        // once. Only the release is put off, not the drawing.
        executed.push_back(userData);
        FakeGfxDevice::ExecuteAsync(callback, userData, fence);
    }
    // The worker passing the commands recorded before the release.
    void RunWorker()
    {
        // Calls the base implementation by name. The override would put each argument back on the
        // list that is being walked, and no reference would be dropped.
        for (ThreadSharedObject* arg : pending)
            FakeGfxDevice::ReleaseAsyncCommandArg(arg);
        pending.clear();
    }
    std::vector<ThreadSharedObject*> pending;
    std::vector<void*> executed;
};

TEST_F(DepthPassTest, BlockLivesUntilTheDeviceReleasesIt)
{
    Material* material = MakeMaterial(m_Caster);
    AddRenderer("a", Vector3f(0, 0, 5), {material});
    FillCullResults();
    DepthPass* built = BuildDepthPass(m_Results->nodes.data(), 1, nullptr, DepthPassReplacement(), 0,
                                      GetShaderPassContext());
    EXPECT_EQ(1, built->GetRefCount()) << "count 1 at creation";
    // A second reference is taken so that the first release can be seen to lower the count from 2
    // to 1. The second release drops the last one, and built must not be used after it.
    built->Retain();
    GetGfxDevice().ReleaseAsyncCommandArg(built);
    EXPECT_EQ(1, built->GetRefCount()) << "one direct release per reference";
    GetGfxDevice().ReleaseAsyncCommandArg(built);

    // The fixture's device is remembered so that it can be put back before the temporary one is
    // deleted.
    GfxDevice* fixtureDevice = &GetGfxDevice();
    DepthPassDeferringDevice* threaded = VELMO_NEW(DepthPassDeferringDevice, kMemGfxDevice)();
    SetMainThreadGfxDevice(threaded);
    RenderDepthPass(m_Results->nodes.data(), 1, DepthPassReplacement(), 0, GetShaderPassContext());
    ASSERT_EQ(1u, threaded->executed.size());
    ASSERT_EQ(1u, threaded->pending.size());
    // Both sides are brought to DepthPass before they are compared as void pointers. A base class
    // pointer may hold a different address from the object it belongs to, so comparing the stored
    // pointer directly could fail for the same block.
    EXPECT_EQ(threaded->executed[0], static_cast<void*>(static_cast<DepthPass*>(threaded->pending[0])));
    DepthPass* recorded = static_cast<DepthPass*>(threaded->pending[0]);
    EXPECT_EQ(1, recorded->GetRefCount()) << "held until the worker passes the release";
    EXPECT_EQ(1u, recorded->records.size());
    EXPECT_TRUE(recorded->renderDataReleased) << "execution releases the snapshots";
    // This drops the block's last reference, so recorded must not be read from here on. It has to
    // run while the device still exists, since the device holds the list.
    threaded->RunWorker();
    // The fixture's device becomes current again before the other one is deleted; otherwise the
    // current device would be a freed object.
    SetMainThreadGfxDevice(fixtureDevice);
    VELMO_DELETE(threaded, kMemGfxDevice);
    EXPECT_EQ((std::vector<std::string>{"a"}), DrawnNames());
}

// What one draw met on the device: where in the call list it came, the
// object, its subset and the state it was drawn with.
struct DepthPassDrawSeen
{
    // The number of device calls made before the draw. Comparing it checks that state changes and
    // draws interleave in the same way in both runs.
    size_t callIndex;
    std::string what; // renderer name, or "batch of n"
    int subset;
    // Taken from the batch entry for batched draws. Single draws have no entry to read it from and
    // store 0.
    uint32_t transformType;
    float world[16];
    bool flipped;
    int cullMode;
    Vector4f lodFade;
    float mirrorSign;
    bool stale; // the renderer's transform was still dirty

    bool operator==(const DepthPassDrawSeen& o) const
    {
        // The matrix is compared byte by byte, with no tolerance: both ways of drawing must
        // produce the same bits, so even 0.0 and -0.0 would count as different.
        return callIndex == o.callIndex && what == o.what && subset == o.subset && transformType == o.transformType &&
               std::memcmp(world, o.world, sizeof(world)) == 0 && flipped == o.flipped && cullMode == o.cullMode &&
               lodFade == o.lodFade && mirrorSign == o.mirrorSign && stale == o.stale;
    }
};
std::vector<DepthPassDrawSeen> g_DepthPassDrawsSeen;
// Counts the calls to AddAsRenderNode, including those that add no node. This is how the test
// tells how many snapshots each way of drawing asked for.
int g_DepthPassNodesMade = 0;

void SeeDepthPassDraw(const std::string& what, int subset, uint32_t transformType, const Matrix4x4f& world,
                      bool stale)
{
    // The cast needs the current device to be the fake one or a class derived from it, because the
    // call list and the parameter values are read through it.
    FakeGfxDevice& device = static_cast<FakeGfxDevice&>(GetGfxDevice());
    DepthPassDrawSeen seen;
    seen.callIndex = device.GetCalls().size();
    seen.what = what;
    seen.subset = subset;
    seen.transformType = transformType;
    std::memcpy(seen.world, world.GetPtr(), sizeof(seen.world));
    seen.flipped = device.GetFlippedWinding();
    const GfxRasterState* raster = device.GetCurrentRaster();
    // -1 stands for a draw with no raster state set, so that case cannot be taken for a real cull
    // mode.
    seen.cullMode = raster != nullptr ? raster->cullMode : -1;
    seen.lodFade = device.GetBuiltinParamValues().vectors[kBuiltinVectorLODFade];
    int mirror = -1;
    FindBuiltinVectorParam("velmo_WorldTransformParams", mirror);
    // The sign is read from the device's built-in parameters and not from the matrix, so it shows
    // what a shader would have received for this draw.
    seen.mirrorSign = device.GetBuiltinParamValues().vectors[mirror].w;
    seen.stale = stale;
    g_DepthPassDrawsSeen.push_back(seen);
}

// A batching renderer that notes its draws with the device's state and how
// it is made ready: live (Render after the pass's matrix), not at all, or
// through its node.
class DepthPassSeenRenderer : public DepthPassTestRenderer
{
public:
    explicit DepthPassSeenRenderer(const char* name) : DepthPassTestRenderer(name) {}
    void Render(int subsetIndex, const ChannelAssigns&) override
    {
        // By the time Render is called the pass has already set the world matrix on the device, so
        // the matrix is taken from there. A transform that is still dirty at this point was not
        // refreshed before the draw.
        FakeGfxDevice& device = static_cast<FakeGfxDevice&>(GetGfxDevice());
        SeeDepthPassDraw(name, subsetIndex, 0, device.GetWorldMatrix(), IsTransformDirty());
    }
    LiveDraw PrepareLiveDraw() override
    {
        // The base class prepares the renderer in every case but kLiveDrawNothing, where there is
        // nothing to make ready. The configured answer is returned either way.
        if (liveDraw != kLiveDrawNothing)
            BaseRenderer::PrepareLiveDraw();
        return liveDraw;
    }
    // Stands in for a transform that moved since it was last read, which the pass has to bring up
    // to date before it draws.
    void MarkTransformDirty() { m_TransformDirty = 1; }
    bool SupportsRenderMultiple() const override { return batches; }
    int AddAsRenderNode(RenderNodeQueue& queue, int sceneListIndex, int indexInList, int32_t passTag) override
    {
        ++g_DepthPassNodesMade;
        // Keeps both ways of drawing in agreement: a renderer that refuses a live draw must not
        // get a snapshot either. The call is counted before this test, so it is still part of the
        // total.
        if (liveDraw == kLiveDrawNothing)
            return -1;
        return DepthPassTestRenderer::AddAsRenderNode(queue, sceneListIndex, indexInList, passTag);
    }
    LiveDraw liveDraw = kLiveDrawRender;
    bool batches = true;
};

void SeeDepthPassBatch(const BatchDrawRequest& request, const ChannelAssigns&)
{
    // Notes one draw for each entry and not one for the batch, so a difference in a single
    // object's subset or matrix is caught. The batch size is part of the text, so splitting a
    // batch differently shows up as well.
    for (int i = 0; i < request.count; ++i)
    {
        const BatchEntry& entry = request.entries[i];
        SeeDepthPassDraw("batch of " + std::to_string(request.count) + ": " +
                             static_cast<RenderLoopTestRenderer*>(entry.renderer)->name,
                         entry.subsetIndex, entry.transformType, entry.worldMatrix, entry.renderer->IsTransformDirty());
    }
}

TEST_F(DepthPassTest, DrawingLiveRenderersMatchesDrawingTheirSnapshotsCallForCall)
{
    // Replaces the callback that only records sizes, which SetUp installed. TearDown removes
    // whichever one is set.
    SetBatchedDrawFunction(kRendererTypeDefault, &SeeDepthPassBatch);
    Material* a = MakeMaterial(m_Caster);
    Material* b = MakeMaterial(m_Caster);
    Material* c = MakeMaterial(m_Caster);
    Material* noCaster = MakeMaterial(m_NoCaster);
    Material* transparent = MakeMaterial(m_Caster, 3000);
    const std::vector<Material*> materials = {a, b, c, noCaster, transparent};
    // The counts are taken before any drawing and compared at the very end, so a reference left
    // behind in any of the runs is found.
    std::vector<int> references;
    for (Material* material : materials)
        references.push_back(material->GetSharedMaterialData().GetRefCount());

    struct Object
    {
        const char* name;
        float depth;
        std::vector<Material*> materials;
        std::vector<int> subsets;
        int32_t staticBatch;
        float fade;
        bool mirrored;
        LiveDraw liveDraw;
        bool batches = true;
        bool dirty = false; // transform moved since it was last read
    };
    // Each row aims at one way the two routes could drift apart: several subsets, materials that
    // are skipped, static batches, fades on both sides of a sixteenth, mirrored transforms,
    // renderers that cannot batch, and transforms that are out of date. Rows are matched to
    // renderers and visible nodes by index, so their order must stay the same in all three.
    const Object objects[] = {
        {"plain", 5.0f, {a}, {}, 0, 0.0f, false, kLiveDrawRender},
        {"twoSubsets", 5.0f, {a, b}, {4, 7}, 0, 0.0f, false, kLiveDrawRender},
        {"mixed", 6.0f, {noCaster, c, transparent}, {1, 2, 3}, 0, 0.0f, false, kLiveDrawRender},
        {"static1", 7.0f, {b}, {}, 9, 0.0f, false, kLiveDrawRender},
        {"static2", 7.0f, {b}, {}, 9, 0.0f, false, kLiveDrawRender},
        {"static3", 7.0f, {b}, {}, 5, 0.0f, true, kLiveDrawRender},
        {"fadeA", 8.0f, {c}, {}, 0, 0.5f, false, kLiveDrawRender},
        {"fadeB", 8.0f, {c}, {}, 0, 0.51f, false, kLiveDrawRender},
        {"fadeC", 8.0f, {c}, {}, 0, 0.9f, false, kLiveDrawRender},
        {"fadeNegative", 8.0f, {c}, {}, 0, -0.3f, true, kLiveDrawRender},
        {"mirrored1", 9.0f, {a}, {}, 0, 0.0f, true, kLiveDrawRender},
        {"mirrored2", 9.0f, {a}, {}, 0, 0.0f, true, kLiveDrawRender},
        {"needsNode", 9.0f, {a, c}, {3, 0}, 0, 0.0f, false, kLiveDrawNeedsNode},
        {"nothing", 5.0f, {a}, {}, 0, 0.0f, false, kLiveDrawNothing},
        {"far", 40.0f, {a, b, c}, {}, 0, 0.25f, false, kLiveDrawRender},
        {"alone1", 12.0f, {c}, {}, 0, 0.0f, false, kLiveDrawRender, false},
        {"alone2", 12.0f, {c}, {}, 0, 0.0f, true, kLiveDrawRender, false},
        {"alone3", 12.0f, {c}, {2}, 0, 0.0f, false, kLiveDrawRender, false},
        {"dirty", 10.0f, {b, c}, {}, 0, 0.0f, false, kLiveDrawRender, true, true},
        {"dirtyAlone", 10.0f, {b}, {}, 0, 0.0f, false, kLiveDrawRender, false, true},
        {"dirtyNeedsNode", 10.0f, {c}, {}, 0, 0.0f, false, kLiveDrawNeedsNode, true, true},
    };
    for (const Object& object : objects)
    {
        m_Renderers.push_back(std::make_unique<DepthPassSeenRenderer>(object.name));
        DepthPassSeenRenderer& renderer = static_cast<DepthPassSeenRenderer&>(*m_Renderers.back());
        for (Material* material : object.materials)
            renderer.materials.push_back(material->GetInstanceID());
        renderer.subsets = object.subsets;
        renderer.staticBatch = object.staticBatch;
        renderer.liveDraw = object.liveDraw;
        renderer.batches = object.batches;
        m_Positions.push_back(Vector3f(0.0f, 0.0f, object.depth));
    }
    FillCullResults();
    // Fades and mirroring go straight into the visible nodes, before the render loop queues are
    // built from them. A scale of -1 on x makes the transform mirrored, and the transform type is
    // changed to go with it.
    for (size_t i = 0; i < m_Results->nodes.size(); ++i)
    {
        VisibleNode& node = m_Results->nodes[i];
        node.lodFade = objects[i].fade;
        if (objects[i].mirrored)
        {
            node.worldMatrix.Get(0, 0) = -1.0f;
            node.transformType = 4;
        }
    }
    PrepareRenderLoop(*m_Loop, false, false);
    BuildRenderLoopNodeQueues(*m_Loop, *m_Results);

    FakeGfxDevice& device = static_cast<FakeGfxDevice&>(GetGfxDevice());
    struct Run
    {
        std::vector<FakeGfxCall> calls;
        std::vector<DepthPassDrawSeen> draws;
        int nodesMade;
    };
    // Covers both sources, the visible list and the queue, in both unbatched modes, which makes
    // four comparisons of two runs each.
    for (bool queue : {false, true})
        for (int unbatchedMode : {0, 1})
        {
            Run runs[2];
            // A device that defers commands makes the pass draw from snapshots, and one that does
            // not lets it draw the renderers directly. The deferring run is stored at index 0 and
            // the live one at index 1.
            for (bool defers : {true, false})
            {
                device.SetDefersAsyncCommands(defers);
                device.ClearCalls();
                g_DepthPassDrawsSeen.clear();
                g_DepthPassNodesMade = 0;
                // Marked again before each run, because drawing refreshes the transforms.
                // Otherwise only the first run would meet a dirty one.
                for (size_t i = 0; i < m_Renderers.size(); ++i)
                    if (objects[i].dirty)
                        static_cast<DepthPassSeenRenderer&>(*m_Renderers[i]).MarkTransformDirty();
                if (queue)
                    RenderDepthPassForQueue(m_Loop->opaqueQueue, DepthPassReplacement(), unbatchedMode,
                                            GetShaderPassContext());
                else
                    RenderDepthPass(m_Results->nodes.data(), m_Results->nodes.size(), DepthPassReplacement(),
                                    unbatchedMode, GetShaderPassContext());
                runs[defers ? 0 : 1] = Run{device.GetCalls(), g_DepthPassDrawsSeen, g_DepthPassNodesMade};
            }
            const std::string what = std::string(queue ? "queue" : "visible list") + ", unbatched mode " +
                                     std::to_string(unbatchedMode);
            const Run& snapshots = runs[0];
            const Run& live = runs[1];
            // The 25 draws are the caster materials of all objects but "nothing". For example
            // "mixed" adds one, since its other two materials have no caster pass or are
            // transparent, and "far" adds three.
            EXPECT_EQ(25u, snapshots.draws.size()) << what;
            for (const Run* run : {&snapshots, &live})
                for (const DepthPassDrawSeen& draw : run->draws)
                    EXPECT_FALSE(draw.stale) << what << ": " << draw.what << " drawn before its transform was refreshed";
            // The sizes are asserted first, because the loop below indexes both lists by the
            // length of the first.
            ASSERT_EQ(snapshots.calls.size(), live.calls.size()) << what;
            for (size_t i = 0; i < snapshots.calls.size(); ++i)
            {
                EXPECT_EQ(snapshots.calls[i].name, live.calls[i].name) << what << ", call " << i;
                EXPECT_TRUE(snapshots.calls[i].args == live.calls[i].args) << what << ", call " << i;
            }
            ASSERT_EQ(snapshots.draws.size(), live.draws.size()) << what;
            for (size_t i = 0; i < snapshots.draws.size(); ++i)
                EXPECT_TRUE(snapshots.draws[i] == live.draws[i])
                    << what << ", draw " << i << ": " << snapshots.draws[i].what << " vs " << live.draws[i].what;
            // Queue nodes of one renderer share a snapshot only when adjacent.
            EXPECT_GE(snapshots.nodesMade, 21) << what << ": a snapshot of every renderer";
            EXPECT_GE(live.nodesMade, 1) << what;
            // "dirtyNeedsNode" makes one node. "needsNode" has two materials, so in the queue its
            // entries may lie apart and need a node each, which gives 3 at most.
            EXPECT_LE(live.nodesMade, 3) << what << ": only the renderers that need their node make one";
        }
    device.SetDefersAsyncCommands(false);
    for (size_t m = 0; m < materials.size(); ++m)
        EXPECT_EQ(references[m], materials[m]->GetSharedMaterialData().GetRefCount()) << "material " << m;
}

TEST_F(DepthPassTest, ReplacementPassDrawsEveryPassOfTheMatchingSubshader)
{
    // Subshader 0 matches the tag value Opaque and has two passes, subshader 1 matches Other and
    // has one. The three passes use different cull modes.
    const char* tagged = "Shader \"Test/DepthNormals\" { "
                         "SubShader { Tags { \"RenderType\" = \"Opaque\" } ";
    const std::string source = std::string(tagged) + TestPassSource(nullptr, "Front") +
                               TestPassSource(nullptr, "Off") + "} SubShader { Tags { \"RenderType\" = \"Other\" } " +
                               TestPassSource(nullptr, "Back") + "} }";
    Shader* replacement = MakeShader(source, "Test/DepthNormals");
    Material* opaque = MakeMaterial(MakeShaderWithPasses(TestPassSource(nullptr), "\"RenderType\" = \"Opaque\""));
    Material* other = MakeMaterial(MakeShaderWithPasses(TestPassSource(nullptr), "\"RenderType\" = \"Other\""));
    Material* unmatched =
        MakeMaterial(MakeShaderWithPasses(TestPassSource(nullptr), "\"RenderType\" = \"Transparent\""));
    Material* untagged = MakeMaterial(MakeShaderWithPasses(TestPassSource(nullptr)));
    AddRenderer("opaque", Vector3f(0, 0, 5), {opaque});
    AddRenderer("other", Vector3f(0, 0, 6), {other});
    AddRenderer("unmatched", Vector3f(0, 0, 7), {unmatched});
    AddRenderer("untagged", Vector3f(0, 0, 8), {untagged});
    AddRenderer("shadowsonly", Vector3f(0, 0, 9), {opaque}).SetShadowCastingMode(kShadowCastingShadowsOnly);
    FillCullResults();
    RenderReplacementPass(m_Results->nodes.data(), m_Results->nodes.size(), replacement, "RenderType",
                          GetShaderPassContext());

    std::vector<std::string> drawn = g_DrawOrder;
    std::sort(drawn.begin(), drawn.end());
    // The two objects tagged Opaque draw both passes of the first subshader, "other" draws the one
    // pass of the second, and objects with no matching tag are left out. A shadows-only renderer
    // is drawn here, although the depth pass skips it.
    EXPECT_EQ((std::vector<std::string>{"opaque/0", "opaque/1", "other/2", "shadowsonly/0", "shadowsonly/1"}),
              drawn);

    g_DrawOrder.clear();
    RenderReplacementPass(m_Results->nodes.data(), m_Results->nodes.size(), replacement, "",
                          GetShaderPassContext());
    // Five objects with two passes each give 10 draws, now including the two that matched no
    // subshader before.
    EXPECT_EQ(10u, g_DrawOrder.size()) << "without a tag every object takes subshader 0";
}

TEST_F(DepthPassTest, RecordsComeOutInKeyOrderWithEqualKeysInInputOrder)
{
    // Depths, materials and static batches vary every digit of the key; the
    // repeats at one depth with one material tie.
    std::vector<Material*> materials;
    for (int m = 0; m < 6; ++m)
        materials.push_back(MakeMaterial(m_Caster));
    // The lists have 8, 7 and 5 steps, so their combinations shift against each other. For example
    // r0 and r10 both get depth 5, static batch 0 and material 0, and so have equal keys. Batch
    // ids 0x1F and 0xE0 land at bits 19-23 and 24-26 of the key, on either side of a digit border.
    const float depths[] = {5.0f, 40.0f, 5.0f, 0.3f, 900.0f, 5.0f, 40.0f, 12.0f};
    const int32_t batches[] = {0, 0xE0, 0x1F, 0, 3, 0xE0, 0};
    std::vector<std::string> names;
    for (int r = 0; r < 120; ++r)
        names.push_back("r" + std::to_string(r));
    for (int r = 0; r < 120; ++r)
        AddBatching(names[size_t(r)].c_str(), Vector3f(0, 0, depths[r % 8]), {materials[size_t(r % 5 % 3)]})
            .staticBatch = batches[r % 7];
    FillCullResults();
    DepthPass* block = BuildDepthPass(m_Results->nodes.data(), m_Results->nodes.size(), nullptr,
                                      DepthPassReplacement(), 0, GetShaderPassContext());
    ASSERT_EQ(120u, block->records.size());
    uint32_t differing = 0;
    // Collects every bit in which some key differs from the first one.
    for (const DepthPassRecord& record : block->records)
        differing |= record.key ^ block->records[0].key;
    // The three masks split the used key bits into digits of 10, 10 and 8 bits, starting at bit 4.
    // If a digit were the same in all keys, a sort that skipped it would still pass.
    ASSERT_NE(0u, differing & 0x3FF0u) << "the fixture varies the first digit";
    ASSERT_NE(0u, differing & 0xFFC000u) << "the fixture varies the second digit";
    ASSERT_NE(0u, differing & 0xFF000000u) << "the fixture varies the third digit";
    for (size_t r = 1; r < block->records.size(); ++r)
    {
        const DepthPassRecord& a = block->records[r - 1];
        const DepthPassRecord& b = block->records[r];
        ASSERT_LE(a.key, b.key) << "record " << r;
        if (a.key == b.key)
        {
            // Each renderer here has one material, and snapshots are added in input order, so a
            // rising index means that the sort kept the order of equal keys.
            EXPECT_LT(a.renderDataIndex, b.renderDataIndex) << "ties keep their input order, record " << r;
        }
    }
    // What the drawing reads from the record is the snapshot's.
    for (const DepthPassRecord& record : block->records)
    {
        const RenderNode& node = block->renderData.GetNode(size_t(record.renderDataIndex));
        // The record repeats values that the snapshot also holds, so the two must agree; a record
        // paired with the wrong snapshot would draw with another object's material.
        EXPECT_EQ(block->renderData.GetMaterials(node)[record.materialIndex].sharedMaterialData,
                  static_cast<const ThreadSharedObject*>(record.materialData));
        EXPECT_EQ(int32_t(block->renderData.GetSubsetIndices(node)[record.materialIndex]), record.subsetIndex);
        EXPECT_EQ(node.staticBatchMeshID, record.staticBatchKey);
    }
    GetGfxDevice().ReleaseAsyncCommandArg(block);
}

TEST_F(DepthPassTest, QueueNodesOfOneRendererShareASnapshotOnlyWhenAdjacent)
{
    AddTwoMaterialScene();
    PrepareRenderLoop(*m_Loop, false, false);
    BuildRenderLoopNodeQueues(*m_Loop, *m_Results);
    ASSERT_EQ(3u, m_Loop->opaqueQueue.size());
    // "two" is nearer, so its two nodes come first in the opaque queue and the node of "one" comes
    // last. The cases below depend on that order.
    const RenderLoopNode first = m_Loop->opaqueQueue[0], second = m_Loop->opaqueQueue[1],
                         other = m_Loop->opaqueQueue[2];
    struct Case
    {
        const char* what;
        std::vector<RenderLoopNode> queue;
        size_t snapshots;
    };
    const Case cases[] = {
        {"adjacent", {first, second, other}, 2u},
        {"apart", {first, other, second}, 3u},
    };
    for (const Case& c : cases)
    {
        RenderLoopNodeQueue queue(c.queue.begin(), c.queue.end());
        DepthPass* block =
            BuildDepthPass(nullptr, 0, &queue, DepthPassReplacement(), 0, GetShaderPassContext());
        EXPECT_EQ(c.snapshots, block->renderData.GetNodeCount()) << c.what;
        g_LoggedDraws.clear();
        ExecuteDepthPass(block);
        GetGfxDevice().ReleaseAsyncCommandArg(block);
        // Both subsets are drawn either way, so sharing changes only the number of snapshots and
        // not the picture.
        EXPECT_EQ((std::vector<int>{4, 7}), DrawnSubsetsOf("two")) << c.what;
    }
}

TEST_F(DepthPassTest, MaterialReferencesHeldBySnapshotsGoAwayWithTheBlock)
{
    // More materials than the release tally has slots, interleaved.
    const int materialCount = 40;
    std::vector<Material*> materials;
    std::vector<int> before;
    for (int m = 0; m < materialCount; ++m)
    {
        materials.push_back(MakeMaterial(m_Caster));
        before.push_back(materials.back()->GetSharedMaterialData().GetRefCount());
    }
    std::vector<std::string> names;
    for (int r = 0; r < 3 * materialCount; ++r)
        names.push_back("r" + std::to_string(r));
    // Consecutive renderers use different materials, and each material comes back 40 renderers
    // later, so references to one material are spread over the block. Each material is used by
    // three renderers.
    for (int r = 0; r < 3 * materialCount; ++r)
        AddRenderer(names[size_t(r)].c_str(), Vector3f(0, 0, 5.0f + float(r % 7)),
                    {materials[size_t(r % materialCount)]});
    FillCullResults();
    DepthPass* block = BuildDepthPass(m_Results->nodes.data(), m_Results->nodes.size(), nullptr,
                                      DepthPassReplacement(), 0, GetShaderPassContext());
    for (int m = 0; m < materialCount; ++m)
        EXPECT_EQ(before[size_t(m)] + 3, materials[size_t(m)]->GetSharedMaterialData().GetRefCount())
            << "one reference per snapshot entry, material " << m;
    ExecuteDepthPass(block);
    // The counts are back to their start while the block still exists, so it is the drawing and
    // not the block's release that lets the materials go.
    for (int m = 0; m < materialCount; ++m)
        EXPECT_EQ(before[size_t(m)], materials[size_t(m)]->GetSharedMaterialData().GetRefCount())
            << "drawing releases the snapshots, material " << m;
    EXPECT_EQ(3u * materialCount, g_LoggedDraws.size());
    GetGfxDevice().ReleaseAsyncCommandArg(block);
}

TEST_F(DepthPassTest, BlocksAreSortedWhenBuiltAndMayBeDroppedUndrawn)
{
    // Enough records for the replacement sort to use worker jobs.
    const char* tagged = "Shader \"Test/DepthNormals\" { SubShader { Tags { \"RenderType\" = \"Opaque\" } ";
    Shader* replacement = MakeShader(std::string(tagged) + TestPassSource(nullptr, "Front") + "} }",
                                     "Test/DepthNormals");
    Material* opaque = MakeMaterial(MakeShaderWithPasses(TestPassSource(nullptr), "\"RenderType\" = \"Opaque\""));
    Material* caster = MakeMaterial(m_Caster);
    std::vector<std::string> names;
    for (int r = 0; r < 600; ++r)
        names.push_back("r" + std::to_string(r));
    // Even renderers carry the opaque material twice and odd ones carry the caster material and
    // the opaque one. The factor 37 scatters the depths, giving 1, 38, 75, 11 for the first four,
    // so the input is far from sorted.
    for (int r = 0; r < 600; ++r)
        AddRenderer(names[size_t(r)].c_str(), Vector3f(0, 0, 1.0f + float((r * 37) % 101)),
                    {r % 2 == 0 ? opaque : caster, opaque});
    FillCullResults();
    for (int round = 0; round < 3; ++round)
    {
        ReplacementPass* replaced = BuildReplacementPass(m_Results->nodes.data(), m_Results->nodes.size(), nullptr,
                                                         replacement, "RenderType", GetShaderPassContext());
        // 300 even renderers give two records each and 300 odd ones give one, because the caster
        // shader has no RenderType tag: 600 + 300 = 900.
        ASSERT_EQ(900u, replaced->records.size());
        EXPECT_TRUE(std::is_sorted(replaced->records.begin(), replaced->records.end(), &ReplacementPassRecordLess));
        // Released without being executed, so the block itself has to give back whatever it holds.
        GetGfxDevice().ReleaseAsyncCommandArg(replaced);

        DepthPass* depth = BuildDepthPass(m_Results->nodes.data(), m_Results->nodes.size(), nullptr,
                                          DepthPassReplacement(), 0, GetShaderPassContext());
        // Only the caster material of the 300 odd renderers has a pass for the depth texture.
        ASSERT_EQ(300u, depth->records.size());
        EXPECT_TRUE(std::is_sorted(depth->records.begin(), depth->records.end(),
                                   [](const DepthPassRecord& a, const DepthPassRecord& b) { return a.key < b.key; }));
        GetGfxDevice().ReleaseAsyncCommandArg(depth);
    }
    EXPECT_TRUE(g_LoggedDraws.empty()) << "nothing was drawn";
}

class DepthPassTextureTest : public DepthPassTest
{
protected:
    void RegisterMoreClassCallbacks() override
    {
        // The callbacks of the base fixture are registered first and the texture classes are added
        // to them.
        DepthPassTest::RegisterMoreClassCallbacks();
        RegisterTexturesClassCallbacks();
    }
    bool UsesRenderTextureStandIn() const override { return false; }
};

TEST_F(DepthPassTextureTest, CameraDepthTextureIsMadeBeforeTheOpaquePassWhenAsked)
{
    GraphicsCapabilities& caps = GetGraphicsCapabilities();
    // The capabilities are filled in before the temporary texture manager is created and before
    // the camera renders, since both may depend on what the device is said to support.
    caps.supportsRenderTextures = true;
    caps.maxRenderTextureSize = 4096;
    caps.npotRenderTextureLevel = 2;
    caps.supportsRenderTextureFormat[kRTFormatDepth] = true;
    caps.clearThroughDevice = true;
    CreateTempRenderTextureManager();
    SetRenderLoopHooks(&GetForwardRenderLoopHooks());
    AddRenderer("box", Vector3f(0, 0, 5), {MakeMaterial(m_Caster)});

    Run();
    EXPECT_EQ(m_Hooks.end(), std::find(m_Hooks.begin(), m_Hooks.end(), 0)) << "mode 0 makes no depth texture";
    EXPECT_EQ(nullptr, GetCameraDepthTexture(*m_Loop));

    // Both logs still hold the first run, and the checks below look at their first entries.
    m_Hooks.clear();
    g_DrawOrder.clear();
    m_Camera->SetDepthTextureMode(1);
    Run();
    ASSERT_GE(m_Hooks.size(), 3u);
    // Hooks 0 and 1 have to come before the opaque pass begins, so the depth texture is finished
    // when the forward shaders may read it.
    EXPECT_EQ(0, m_Hooks[0]);
    EXPECT_EQ(1, m_Hooks[1]);
    EXPECT_EQ(kCameraHookForwardOpaqueBegin, m_Hooks[2]);
    RenderTexture* depth = GetCameraDepthTexture(*m_Loop);
    ASSERT_NE(nullptr, depth);
    EXPECT_STREQ("Camera DepthTexture", depth->GetName());
    EXPECT_EQ(kRTFormatDepth, depth->GetColorFormat());
    ASSERT_GE(g_DrawOrder.size(), 2u);
    EXPECT_EQ("box/1", g_DrawOrder[0]) << "the caster pass draws first, into the depth texture";
    const ShaderPropertySheet& globals = GetShaderPassContext().properties;
    const int offset = globals.FindTexture(FastPropertyName::IndexOf("_CameraDepthTexture"));
    // A negative offset means that the property was not set at all, and it could not be used as an
    // index on the next line.
    ASSERT_GE(offset, 0);
    EXPECT_EQ(int32_t(depth->GetTextureID()), globals.GetTextureRecord(offset).textureID);
    // The depth texture is the only temporary target in use, and releasing the loop's targets must
    // bring the count back to zero.
    EXPECT_EQ(1u, GetTempRenderTextureManager().GetTakenCount());

    ReleaseRenderLoopTemporaryTargets(*m_Loop);
    EXPECT_EQ(nullptr, GetCameraDepthTexture(*m_Loop));
    EXPECT_EQ(0u, GetTempRenderTextureManager().GetTakenCount());
    // The current target is cleared before the manager is destroyed, so that it does not go on
    // naming a texture that no longer exists.
    RenderTexture::MakeCurrentTarget(nullptr);
    DestroyTempRenderTextureManager();
    SetRenderLoopHooks(nullptr);
}
}
