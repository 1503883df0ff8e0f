// Lightmap settings: additive merges, unload shifts, limits, binding.
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/GameObjects/Component.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Loading/AwakeQueue.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Serialize/MemoryCacheReaderWriter.h"
#include "Runtime/Serialize/ReadTransfer.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Runtime/Serialize/WriteTransfer.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// Objects of this type carry the renderer class ID but are not BaseRenderers themselves, so the
// asBaseRenderer service set in SetUp pairs each one with a TestRenderer.
typedef StandIn<kClassRenderer, Component> RendererStandIn;

// A renderer's lightmap indices, kept beside its stand-in object.
class TestRenderer : public BaseRenderer
{
public:
    TestRenderer() : BaseRenderer(kRendererTypeDefault) {}
    // The overrides are fixed stubs: these tests read and write nothing but the two lightmap
    // indices kept by the base class.
    void Render(int, const ChannelAssigns&) override {}
    int GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 0; }
    InstanceID GetMaterial(int) const override { return 0; }
    void UpdateTransformInfo() override {}
};

// Owns neither side: m_Renderers holds the renderers. It sits at namespace scope because the
// service lambda that searches it captures nothing.
std::map<Object*, TestRenderer*> gRenderers;

class LightmapSettingsTest : public CameraTest
{
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        // A renderer scene that already exists is borrowed. The flag then stays false and TearDown
        // leaves that scene alone.
        if (!HasRendererScene())
        {
            InitializeRendererScene();
            m_OwnsRendererScene = true;
        }
        RegisterClass(kClassRenderer, kClassComponent, "Renderer", int32_t(sizeof(RendererStandIn)),
                      &ProduceObjectOfClass<RendererStandIn>, false);
        InitializeAllClasses();
        InitializeManagerContextClassIDs();
        // An object without an entry in the map gives null, meaning that it is no renderer.
        GetLightmapSettingsServices().asBaseRenderer = [](Object* object) -> BaseRenderer* {
            auto found = gRenderers.find(object);
            return found != gRenderers.end() ? found->second : nullptr;
        };
        // The settings go into the manager slot before the first load is reported. That load has
        // an empty queue and a last argument of 0, and it records the four lightmaps as scene 1's
        // range, indices 0 to 3.
        m_Current = MakeSettings(4);
        SetManagerInContext(kLightmapSettingsSlot, m_Current);
        AwakeQueue none(kMemTempAlloc);
        LightmapSettingsOnSceneLoaded(1, none, 0);
    }
    void TearDown() override
    {
        // The slot and the services are reset first, so nothing can reach the settings or the
        // renderer map through them while the fixture is taken apart. The map is emptied before
        // the renderers it points to are freed.
        SetManagerInContext(kLightmapSettingsSlot, nullptr);
        GetLightmapSettingsServices() = LightmapSettingsServices{};
        gRenderers.clear();
        m_Renderers.clear();
        if (m_OwnsRendererScene)
            CleanupRendererScene();
        CameraTest::TearDown();
    }
    LightmapSettings* MakeSettings(int lightmapCount)
    {
        LightmapSettings* settings =
            static_cast<LightmapSettings*>(ProduceObject(kClassLightmapSettings, 0, kMemBaseObject, kCreateObjectDefault));
        settings->GetLightmaps().resize(size_t(lightmapCount));
        return settings;
    }
    // A renderer object of a loaded scene with the given indices.
    TestRenderer* AddRenderer(AwakeQueue& queue, uint16_t baked, uint16_t realtime = 65535)
    {
        Object* object = ProduceObject(kClassRenderer, 0, kMemBaseObject, kCreateObjectDefault);
        // Each renderer has its own heap allocation, so the pointer returned and the one in the
        // map stay valid when the vector grows.
        m_Renderers.push_back(std::make_unique<TestRenderer>());
        TestRenderer* renderer = m_Renderers.back().get();
        renderer->SetLightmapIndex(baked);
        renderer->SetDynamicLightmapIndex(realtime);
        gRenderers[object] = renderer;
        queue.Add(*object);
        return renderer;
    }
    // Loads a scene of the given number of lightmaps additively.
    void LoadAdditive(int sceneHandle, LightmapSettings* loaded, AwakeQueue& queue)
    {
        // The loaded settings travel in the same queue as the scene's renderers. They must be in
        // it before the load is reported, as the call itself receives only the scene handle and
        // the queue.
        queue.Add(*loaded);
        LightmapSettingsOnSceneLoaded(sceneHandle, queue, 1);
    }

    LightmapSettings* m_Current = nullptr;
    bool m_OwnsRendererScene = false;
    std::vector<std::unique_ptr<TestRenderer>> m_Renderers;
};

// Loading appends a scene's lightmaps to the current table and adds the old table size to its
// renderers' indices. With 4 entries present, scene 2's index 1 becomes 5. Scene 3 then starts at
// 4 + 3 = 7, so its 0 and 1 become 7 and 8.
TEST_F(LightmapSettingsTest, AdditiveScenesOffsetTheirRenderersAndUnloadsShiftTheRest)
{
    AwakeQueue second(kMemTempAlloc);
    TestRenderer* secondRenderer = AddRenderer(second, 1);
    // 65534 is a marker and not a table position, so the load must not add 4 to it.
    TestRenderer* secondMarker = AddRenderer(second, 65534);
    LoadAdditive(2, MakeSettings(3), second);
    AwakeQueue third(kMemTempAlloc);
    TestRenderer* thirdRenderer = AddRenderer(third, 0);
    TestRenderer* thirdLast = AddRenderer(third, 1);
    LoadAdditive(3, MakeSettings(2), third);

    EXPECT_EQ(secondRenderer->GetLightmapIndex(), 5);
    EXPECT_EQ(secondMarker->GetLightmapIndex(), 65534);
    EXPECT_EQ(thirdRenderer->GetLightmapIndex(), 7);
    EXPECT_EQ(thirdLast->GetLightmapIndex(), 8);
    const auto& ranges = m_Current->GetLightmapSceneRanges();
    ASSERT_EQ(ranges.size(), 3u);
    // Each row is scene handle, first index and count. A first index is the sum of the counts
    // before it, so the ranges lie end to end without gaps.
    const int expected[3][3] = {{1, 0, 4}, {2, 4, 3}, {3, 7, 2}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(ranges[size_t(i)].sceneHandle, expected[i][0]);
        EXPECT_EQ(ranges[size_t(i)].firstIndex, expected[i][1]);
        EXPECT_EQ(ranges[size_t(i)].count, expected[i][2]);
    }

    // The renderer scene holds the remaining renderers when the middle goes.
    TestRenderer first, none, realtimeOnly;
    // Index 3 lies in scene 1's range, below the lightmaps being removed, so it must stay while
    // higher indices move down.
    first.SetLightmapIndex(3);
    none.SetLightmapIndex(65535);
    realtimeOnly.SetLightmapIndex(65534);
    std::vector<int> handles;
    // The casts give the braced list one element type. The handles are kept because three of these
    // renderers are locals and must leave the renderer scene before they go out of scope.
    for (BaseRenderer* renderer : {static_cast<BaseRenderer*>(&first), static_cast<BaseRenderer*>(&none),
                                   static_cast<BaseRenderer*>(&realtimeOnly), static_cast<BaseRenderer*>(thirdLast)})
        handles.push_back(GetRendererScene().AddRenderer(renderer));
    LightmapSettingsOnSceneUnloading(2);
    // Scene 2 held indices 4 to 6. Taking out those three moves 8 down to 5, and scene 3's range
    // now starts at 4.
    EXPECT_EQ(thirdLast->GetLightmapIndex(), 5);
    EXPECT_EQ(first.GetLightmapIndex(), 3);
    EXPECT_EQ(none.GetLightmapIndex(), 65535);
    EXPECT_EQ(realtimeOnly.GetLightmapIndex(), 65534);
    // The reference taken before the unload still shows the live list, now holding scenes 1 and 3.
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[1].firstIndex, 4);
    EXPECT_EQ(m_Current->GetLightmaps().size(), 6u);
    // The last scene's removal moves nothing.
    EXPECT_TRUE(m_Current->RemoveLightmapsOfScene(3).IsEmpty());
    // A handle without a range also gives an empty result, so an empty result does not tell
    // whether anything was removed.
    EXPECT_TRUE(m_Current->RemoveLightmapsOfScene(99).IsEmpty());
    for (int handle : handles)
        GetRendererScene().RemoveRenderer(handle);
}

// The table may hold 65533 lightmaps, which keeps 65534 and 65535 free as markers. From 65531
// entries, three more would make 65534 and are refused as a whole, while two more fill the table
// exactly.
TEST_F(LightmapSettingsTest, AppendingPastTheLimitFailsAndLeavesTheScenesRenderersUnlit)
{
    // Only the table grows here; scene 1's recorded range still says 4. The later index of 65532 =
    // 65531 + 1 shows that the offset comes from the table size.
    m_Current->GetLightmaps().resize(65531);
    {
        LogCapture log;
        AwakeQueue queue(kMemTempAlloc);
        TestRenderer* renderer = AddRenderer(queue, 1, 2);
        LoadAdditive(2, MakeSettings(3), queue);
        EXPECT_EQ(log.CountMessage("Can't append 3 lightmaps, since that would exceed the 65533 lightmaps limit. "), 1u);
        EXPECT_EQ(m_Current->GetLightmaps().size(), 65531u);
        // Not offset into the table: no lightmap at all.
        EXPECT_EQ(renderer->GetLightmapIndex(), 65535);
    }
    AwakeQueue queue(kMemTempAlloc);
    TestRenderer* renderer = AddRenderer(queue, 1);
    LoadAdditive(3, MakeSettings(2), queue);
    EXPECT_EQ(m_Current->GetLightmaps().size(), 65533u);
    EXPECT_EQ(renderer->GetLightmapIndex(), 65532);
}

// The sum is formed in more than 16 bits before it is judged. 65530 + 3 = 65533 is kept, 65530 + 4
// would read as the marker 65534 and becomes 65535, and 100 + 70000 must not wrap round to 4564.
TEST(LightmapIndexOffset, MarkersStayAndResultsReachingAMarkerBecomeNone)
{
    struct Case
    {
        uint16_t index;
        uint32_t offset;
        uint16_t expected;
    } cases[] = {
        {1, 4, 5}, {65534, 4, 65534}, {65535, 4, 65535}, {65530, 3, 65533}, {65530, 4, 65535}, {100, 70000, 65535},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OffsetLightmapIndex(c.index, c.offset), c.expected) << c.index << " + " << c.offset;
}

// Loading settings of mode 2 over the current mode 1 is not refused: one message is logged and the
// current mode stays.
TEST_F(LightmapSettingsTest, DifferentModeIsReportedAndTheCurrentKept)
{
    LightmapSettings* loaded = MakeSettings(1);
    loaded->SetLightmapsMode(2);
    LogCapture log;
    AwakeQueue queue(kMemTempAlloc);
    LoadAdditive(2, loaded, queue);
    EXPECT_EQ(log.CountMessage("The loaded level has a different lightmaps mode than the current one. Current: 1. "
                               "Loaded: 2. Will use: 1."),
              1u);
    EXPECT_EQ(m_Current->GetLightmapsMode(), 1);
}

TEST_F(LightmapSettingsTest, StoredVersionThreeReadsModeOne)
{
    LightmapSettings* source = MakeSettings(0);
    source->SetLightmapsMode(2);
    // One system and no atlases leaves the two lists with different lengths, and reading must not
    // even them out.
    EnlightenSystemInformation system;
    system.rendererSize = 0;
    source->GetEnlightenSceneMapping().m_Systems.push_back(system);
    BlockMemoryCacheWriter cache(kMemTempAlloc);
    WriteTransfer write(kNoTransferOptions);
    write.Begin(cache);
    source->TransferWrite(write);
    write.End();
    std::vector<uint8_t> bytes(size_t(cache.GetLength()));
    cache.CopyTo(bytes.data());

    TypeTree tree;
    GenerateTypeTree(*source, int32_t(sizeof(LightmapSettings)), tree, kNoTransferOptions);
    for (int version : {6, 3})
    {
        // Only the version in the root node changes between the rounds; the bytes and the
        // remaining nodes are the same. A stored mode of 2 is therefore read as 2 at version 6 and
        // replaced by 1 at version 3.
        tree.NodeAt(0).m_Version = int16_t(version);
        LightmapSettings* back = MakeSettings(0);
        MemoryCacherReadContiguous reader(bytes.data(), int32_t(bytes.size()), 64);
        SafeReadTransfer transfer(kNoTransferOptions);
        transfer.Begin(reader, tree, 0, bytes.size());
        back->TransferSafeRead(transfer);
        transfer.End();
        EXPECT_EQ(back->GetLightmapsMode(), version == 6 ? 2 : 1) << version;
        // A mapping with systems but no atlases comes back as it was.
        EXPECT_EQ(back->GetEnlightenSceneMapping().m_Systems.size(), 1u) << version;
        EXPECT_TRUE(back->GetEnlightenSceneMapping().m_SystemAtlases.empty()) << version;
    }
}

TEST_F(LightmapSettingsTest, BindingSetsKeywordsAndTextures)
{
    // The IDs are all different, so the expected values 10 and 11 can come only from the atlas at
    // index 3.
    const RealtimeLightmapTextures atlases[4] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    m_Current->SetRealtimeLightmapTextures(atlases, 4);
    ShaderPassContext context;
    // Baked index 65534 turns the plain lightmap off, yet the directional keyword stays on because
    // a realtime lightmap is bound.
    SetupRendererLightmaps(*m_Current, 65534, 3, context);
    EXPECT_TRUE(context.keywords.IsEnabled(kKeywordDirLightmapCombined));
    EXPECT_TRUE(context.keywords.IsEnabled(kKeywordLightmapOff));
    EXPECT_TRUE(context.keywords.IsEnabled(kKeywordDynamicLightmapOn));
    EXPECT_FALSE(context.keywords.IsEnabled(kKeywordLightmapOn));
    // This points at the device's own values, so the check after the last bind reads the new state
    // through the same pointer.
    const BuiltinTexEnv* envs = GetGfxDevice().GetBuiltinParamValues().texEnvs;
    EXPECT_EQ(envs[12].texture, TextureID(10));
    EXPECT_EQ(envs[13].texture, TextureID(11));

    // No lightmap at all: directional off whatever the mode.
    SetupRendererLightmaps(*m_Current, 65535, 65535, context);
    // The context is reused, so a bind must also switch off what the one before it switched on.
    EXPECT_TRUE(context.keywords.IsEnabled(kKeywordDirLightmapOff));
    EXPECT_FALSE(context.keywords.IsEnabled(kKeywordDirLightmapCombined));
    EXPECT_TRUE(context.keywords.IsEnabled(kKeywordDynamicLightmapOff));
    // Beyond the table: the zero fallback.
    SetupRendererLightmaps(*m_Current, 40, 65535, context);
    // Index 40 is no marker, so the keyword is on although the table has only 4 entries; the slot
    // gets texture 0.
    EXPECT_TRUE(context.keywords.IsEnabled(kKeywordLightmapOn));
    EXPECT_EQ(envs[10].texture, TextureID(0));
    EXPECT_EQ(m_Current->GetRealtimeLightmapTextures(9).lightmap, TextureID(0));

    SetLightmapDecodeProperties(*m_Current, context);
    const int offset = context.properties.FindVector(FastPropertyName::IndexOf("velmo_DynamicLightmap_HDR"));
    // A negative offset means that the property was not found, and the read below needs a valid
    // one.
    ASSERT_GE(offset, 0);
    EXPECT_NEAR(context.properties.GetVectorValue(offset).y, 0.45454547f, 1e-7f);
}

TEST_F(LightmapSettingsTest, CubeTextureIntoA2DSlotIsReportedAndStored)
{
    ShaderTextureRecord record;
    record.declaredDimension = kTexDim2D;
    const int32_t name = FastPropertyName::IndexOf("_MainTex");
    LogCapture log;
    // The mismatch is only reported: the cube texture is stored all the same. Clearing the slot
    // with texture 0 afterwards adds no second message.
    SetTexturePropertyChecked(record, TextureID(5), kTexDimCube, name);
    EXPECT_EQ(log.CountMessage("Error assigning cubemap texture to 2D texture property '_MainTex': Dimensions must match"), 1u);
    EXPECT_EQ(record.textureID, 5);
    SetTexturePropertyChecked(record, TextureID(0), 0, name);
    EXPECT_EQ(log.GetCount(), 1u);
}

TEST(EnlightenSceneMapping, RendererLookupKeepsTheFirstOfARepeatedRenderer)
{
    EnlightenSceneMapping mapping;
    mapping.m_Renderers.resize(3);
    mapping.m_Renderers[0].renderer = 9;
    mapping.m_Renderers[1].renderer = 4;
    mapping.m_Renderers[2].renderer = 9;
    // The system ID sets the repeat apart from the first entry for renderer 9. The lookup returns
    // a pointer into m_Renderers, so the check is on which element was found, and an unknown
    // renderer gives null.
    mapping.m_Renderers[2].systemId = 7;
    mapping.RebuildRendererIndex();
    ASSERT_EQ(mapping.m_RendererIndex.size(), 2u);
    EXPECT_EQ(mapping.FindRendererInformation(9), &mapping.m_Renderers[0]);
    EXPECT_EQ(mapping.FindRendererInformation(4), &mapping.m_Renderers[1]);
    EXPECT_EQ(mapping.FindRendererInformation(5), nullptr);
}
}
