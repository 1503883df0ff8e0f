/*
 * Drives the realtime GI module through its public functions and hooks against a small scene built
 * in memory. The fixture precomputes one floor system, writes its files to a temporary folder and
 * puts lightmap and render settings in the manager slots where the module looks for them. The
 * tests then load the folder, run frames in synchronous mode so that results are ready on return,
 * and check solves, published textures, albedo requests and the overlay. The synchronous switch
 * outlives the module, so each test turns it off at its end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/CameraModule.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Meshes/RendererAnimationBinding.h"
#include "Runtime/RealtimeGI/Module/RealtimeGIModule.h"
#include "Runtime/RealtimeGI/EnlightenRuntimeManager.h"
#include "Runtime/RealtimeGI/GITextureVisualization.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/MeshesModule.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/RenderLoops/RenderSettings.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/Tests/TextureTestSupport.h"

namespace
{
// Three different hashes, so that using a system's input, data or atlas hash in place of another
// would make a lookup fail.
const Hash128 kGISystem(0x5157, 3), kGIData(0xda7a, 3), kGIAtlas(0xa7, 3);
const int kGIAtlasSize = 8;

// Lightmap settings whose scene mapping lists one floor system, its data
// written into a GI folder.
class RealtimeGIModuleTest : public TextureObjectTest
{
protected:
    void SetUp() override
    {
        TextureObjectTest::SetUp();
        RunStaticInitializers(); // as the player's start-up does (the overlay's record)
        RegisterCameraClassCallbacks();
        RegisterRenderSettingsClass();
        RegisterMeshesClassCallbacks();
        RegisterRendererClassCallbacks();
        RegisterMeshComponentClassCallbacks();
        InitializeAllClasses();
        InitializeManagerContextClassIDs();
        // A writable array, because mkdtemp replaces the six X characters in place to make a
        // folder of its own for each test.
        char pattern[] = "/tmp/velmo-gimod-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Root = pattern;
        CreateFileSystem();

        std::vector<Enlighten::PrecomputeTriangle> triangles;
        // A floor of 2 by 2 units with a grey albedo of 0.5. The edges (0,0,2) and (2,0,0) have
        // the cross product (0,4,0), so it faces up to the sky.
        const float o[3] = {0, 0, 0}, eu[3] = {0, 0, 2}, ev[3] = {2, 0, 0}, uv[4] = {0, 0, 1, 1}, grey[3] = {0.5f, 0.5f, 0.5f};
        Enlighten::AddPrecomputeQuad(triangles, o, eu, ev, uv, grey, 1);
        Enlighten::PrecomputeSettings settings;
        settings.outputWidth = settings.outputHeight = kGIAtlasSize;
        // Built under the data hash, the one the mapping gives below as radiositySystemHash, so
        // the loader can find the files.
        ASSERT_TRUE(Enlighten::PrecomputeSystem(ToGeoGuid(kGIData), triangles, settings, m_Data));
        ChartIndexMap chart;
        ASSERT_TRUE(WriteGISystemFiles(Folder(), m_Data, chart));

        m_Settings = static_cast<LightmapSettings*>(ProduceObject(kClassLightmapSettings, 0, kMemBaseObject, kCreateObjectDefault));
        ASSERT_NE(m_Settings, nullptr);
        EnlightenSceneMapping& mapping = m_Settings->GetEnlightenSceneMapping();
        EnlightenSystemInformation system;
        system.inputSystemHash = kGISystem;
        system.radiositySystemHash = kGIData;
        mapping.m_Systems.push_back(system);
        EnlightenSystemAtlasInformation atlas;
        atlas.atlasSize = kGIAtlasSize;
        atlas.atlasHash = kGIAtlas;
        mapping.m_SystemAtlases.push_back(atlas);
        // The module reads its settings through the manager slots, so this must come before a test
        // loads a folder.
        SetManagerInContext(kLightmapSettingsSlot, m_Settings);
        // A flat blue-grey sky.
        m_Render = static_cast<RenderSettings*>(ProduceObject(kClassRenderSettings, 0, kMemBaseObject, kCreateObjectDefault));
        ASSERT_NE(m_Render, nullptr);
        m_Render->m_AmbientMode = 3;
        m_Render->m_AmbientIntensity = 1.0f;
        m_Render->m_AmbientSkyColor = ColorRGBAf(0.5f, 0.6f, 0.7f, 1.0f);
        SetManagerInContext(kRenderSettingsSlot, m_Render);
    }
    void TearDown() override
    {
        // Runs while the lightmap settings are still in their slot, because unregistering uses
        // them to detach the probes. It also covers a test that stopped early.
        UnregisterRealtimeGIModule();
        // The slots are emptied before the objects are destroyed, so no lookup can return a dead
        // one.
        SetManagerInContext(kLightmapSettingsSlot, nullptr);
        SetManagerInContext(kRenderSettingsSlot, nullptr);
        DestroySingleObject(m_Settings);
        DestroySingleObject(m_Render);
        m_Data.Release();
        DestroyFileSystem();
        std::string command = "rm -rf '" + m_Root + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        TextureObjectTest::TearDown();
    }
    // Has the "GI/<scene name>" shape that LoadSceneData builds; the tests pass it to
    // SetDataFolder directly.
    core_string Folder() const { return core_string(m_Root.c_str()) + "/GI/Salon"; }

    std::string m_Root;
    Enlighten::PrecomputedSystem m_Data;
    LightmapSettings* m_Settings = nullptr;
    RenderSettings* m_Render = nullptr;
};

// Stands in for the meta pass: counts the renders, every pixel covered grey.
class CountingMetaPass : public IGIMetaPassRenderer
{
public:
    bool RenderMetaPassToImage(const Hash128&, int32_t, int32_t width, int32_t height, int32_t, std::vector<uint8_t>& image) override
    {
        ++renders;
        // Four bytes per pixel, so an 8 by 8 image takes 256 bytes, each 128. The sizes are
        // widened before they are multiplied.
        image.assign(size_t(width) * size_t(height) * 4, 128);
        return true;
    }
    int renders = 0;
};
} // namespace

TEST_F(RealtimeGIModuleTest, TheFrameUpdateSolvesTheMappedSystemsOnTheWorkers)
{
    InitializeRealtimeGIModule();
    IEnlighten* module = GetIEnlighten();
    ASSERT_NE(module, nullptr);
    ASSERT_NE(GetLightmapSettingsServices().onSceneLoaded, nullptr);
    EnlightenRuntimeManager* manager = GetEnlightenRuntimeManager();
    ASSERT_NE(manager, nullptr);

    module->SetDataFolder(Folder().c_str());
    ASSERT_EQ(manager->GetSystemCount(), 1u);
    EXPECT_GE(manager->GetWorkerThreadCount(), 1);
    // Set after the load and before the frame, so that the one update below finishes its solves
    // before it returns.
    SetRealtimeGISynchronous(true);
    UpdateRealtimeGIForFrame();
    EXPECT_GT(manager->GetUpdateCount(), 0);

    Texture2D* atlas = manager->GetAtlasTexture(kGISystem, 1);
    ASSERT_NE(atlas, nullptr);
    float rgb[3];
    // Reads the middle pixel: row 4 of 8 plus column 4 is pixel 36, and at 4 bytes each that is
    // byte 144.
    Enlighten::DecodeRGBM(atlas->GetWritableImageData(0) + (kGIAtlasSize / 2 * kGIAtlasSize + kGIAtlasSize / 2) * 4, rgb);
    EXPECT_NEAR(rgb[2], ToLinear(0.7f), 0.05f); // the up-facing floor sees the render settings' sky
    // The sky's blue of 0.7 is above its red of 0.5 and the floor is grey, so the order must
    // survive the solve.
    EXPECT_GT(rgb[2], rgb[0]);

    // Realtime lightmaps off in the scene: the hook does nothing.
    const int64_t solves = manager->GetUpdateCount();
    // Only the scene flag changes and the data stays loaded, so an unchanged solve count shows
    // that the flag alone stops the work.
    m_Settings->GetGISettings().m_EnableRealtimeLightmaps = false;
    UpdateRealtimeGIForFrame();
    EXPECT_EQ(manager->GetUpdateCount(), solves);

    // After an unload the empty folder drops the data.
    module->SetDataFolder("");
    EXPECT_EQ(manager->GetSystemCount(), 0u);
    SetRealtimeGISynchronous(false);
}

// The published table follows the mapping's atlases: the solved irradiance
// once there is one; a system whose files are missing is logged twice (its
// data, and its atlas's output that can never come) and its atlas reads
// black; a scene without systems empties the kit and the table.
TEST_F(RealtimeGIModuleTest, PublishedAtlasesFollowTheSceneMapping)
{
    InitializeRealtimeGIModule();
    IEnlighten* module = GetIEnlighten();
    EnlightenRuntimeManager* manager = GetEnlightenRuntimeManager();
    ASSERT_NE(manager, nullptr);
    {
        LogCapture log;
        EnlightenSceneMapping& mapping = m_Settings->GetEnlightenSceneMapping();
        // No files were written for this data hash, so the mapping names a system that cannot
        // load.
        mapping.m_Systems[0].radiositySystemHash = Hash128(0xbad, 4);
        SetRealtimeGISynchronous(true);
        module->SetDataFolder(Folder().c_str());
        EXPECT_EQ(manager->GetSystemCount(), 0u);
        EXPECT_EQ(log.CountMessage(("Failed loading system data for hash: 0x" + Hash128ToString(Hash128(0xbad, 4))).c_str()), 1u);
        const core_string missing = "GI output for inputsystem: " + Hash128ToString(kGISystem) + " (" +
                                    Hash128ToString(Hash128(0xbad, 4)) + ") is missing.";
        EXPECT_EQ(log.CountMessage(missing.c_str()), 1u);
        // The atlas still has its entry in the table, filled with the built-in black texture and
        // not with zero.
        EXPECT_EQ(m_Settings->GetRealtimeLightmapTextures(0).lightmap, GetBuiltinBlackTextureID());
        // Put back so that the second half loads the files the fixture wrote.
        mapping.m_Systems[0].radiositySystemHash = kGIData;
    }

    SetRealtimeGISynchronous(true);
    module->SetDataFolder(Folder().c_str());
    UpdateRealtimeGIForFrame();
    Texture2D* irradiance = manager->GetAtlasTexture(kGISystem, 1);
    ASSERT_NE(irradiance, nullptr);
    // Compares texture IDs, which shows that the table points at the manager's own atlas texture.
    EXPECT_EQ(m_Settings->GetRealtimeLightmapTextures(0).lightmap, irradiance->GetTextureID());

    m_Settings->GetEnlightenSceneMapping() = EnlightenSceneMapping();
    module->SetDataFolder(Folder().c_str());
    EXPECT_EQ(manager->GetSystemCount(), 0u);
    // Past the table every index answers zero: nothing was published.
    EXPECT_EQ(m_Settings->GetRealtimeLightmapTextures(0).lightmap, TextureID(0));
    SetRealtimeGISynchronous(false);
}

// Renderers reach their system through the scene mapping: requests for two
// renderers of one system in a frame send it once; a renderer outside every
// system answers false; an animated emission colour reaches the system.
TEST_F(RealtimeGIModuleTest, RendererRequestsGoThroughTheSceneMapping)
{
    // Invented IDs are enough here: requests only look them up in the mapping, and the counting
    // meta pass never opens the renderers.
    const int32_t floorRenderer = 4242, otherRenderer = 4243;
    EnlightenSceneMapping& mapping = m_Settings->GetEnlightenSceneMapping();
    for (int32_t renderer : {floorRenderer, otherRenderer})
    {
        EnlightenRendererInformation info;
        info.renderer = renderer;
        info.systemId = 0;
        info.instanceHash = Hash128(1, 0); // the quad's instance
        mapping.m_Renderers.push_back(info);
    }
    // The system must cover both entries, and the index is rebuilt after they are added because
    // lookups by renderer depend on it.
    mapping.m_Systems[0].rendererSize = 2;
    mapping.RebuildRendererIndex();

    InitializeRealtimeGIModule();
    IEnlighten* module = GetIEnlighten();
    EnlightenRuntimeManager* manager = GetEnlightenRuntimeManager();
    CountingMetaPass metaPass;
    // Replaces the module that registered itself in its constructor, so it has to come after
    // start-up and before the first frame.
    manager->SetMetaPassRenderer(&metaPass);
    SetRealtimeGISynchronous(true);
    module->SetDataFolder(Folder().c_str());
    UpdateRealtimeGIForFrame();
    EXPECT_EQ(metaPass.renders, 2) << "the loaded system rendered once: albedo and emission";
    // Later checks compare against these readings, so they do not depend on how much the first
    // load sent.
    const int64_t issued = manager->GetIssuedAlbedoCount();
    const int32_t frames = manager->GetAlbedoUpdateCount();

    EXPECT_TRUE(module->RequestRendererAlbedoUpdate(floorRenderer));
    EXPECT_TRUE(module->RequestRendererAlbedoUpdate(otherRenderer));
    EXPECT_FALSE(module->RequestRendererAlbedoUpdate(999)) << "a renderer outside every system";
    UpdateRealtimeGIForFrame();
    // Two renders from the load plus two for the single system; handling each request separately
    // would have given 6.
    EXPECT_EQ(metaPass.renders, 4) << "one system, rendered once";
    EXPECT_EQ(manager->GetIssuedAlbedoCount(), issued + 1) << "one system, sent once";
    EXPECT_EQ(manager->GetAlbedoUpdateCount(), frames + 1);
    // A further frame without requests shows that the queue was emptied by the one before.
    UpdateRealtimeGIForFrame();
    EXPECT_EQ(manager->GetIssuedAlbedoCount(), issued + 1) << "nothing queued: nothing sent";

    // The animation binding's emission hook reaches the module.
    const float glow[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    EXPECT_NE(GetRendererAnimationServices().updateRendererEmission, nullptr);
    EXPECT_TRUE(module->SetRendererEmissiveColor(floorRenderer, glow));
    EXPECT_FALSE(module->SetRendererEmissiveColor(999, glow));
    UpdateRealtimeGIForFrame();
    // One more than after the albedo request: the accepted colour caused a single send, and the
    // refused one for 999 added none.
    EXPECT_EQ(manager->GetIssuedAlbedoCount(), issued + 2);
    SetRealtimeGISynchronous(false);
}

// The overlay draws only a selected renderer's texture: none selected, or
// one that does not exist, builds nothing; a selected GI renderer gets its
// system's image, rebuilt only when its key changes.
TEST_F(RealtimeGIModuleTest, TheOverlayBuildsATextureOnlyForASelectedRenderer)
{
    GITextureVisualization* record = GetGITextureVisualization();
    ASSERT_NE(record, nullptr) << "made at start-up";
    // A real object this time, because the overlay turns the instance ID back into a renderer
    // before it draws.
    MeshRenderer* floor = static_cast<MeshRenderer*>(ProduceObject(kClassMeshRenderer, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(floor, nullptr);
    EnlightenSceneMapping& mapping = m_Settings->GetEnlightenSceneMapping();
    EnlightenRendererInformation info;
    info.renderer = floor->GetInstanceID();
    info.systemId = 0;
    mapping.m_Renderers.push_back(info);
    mapping.m_Systems[0].rendererSize = 1;
    mapping.RebuildRendererIndex();

    InitializeRealtimeGIModule();
    EnlightenRuntimeManager* manager = GetEnlightenRuntimeManager();
    CountingMetaPass metaPass;
    manager->SetMetaPassRenderer(&metaPass);
    SetRealtimeGISynchronous(true);
    GetIEnlighten()->SetDataFolder(Folder().c_str());
    UpdateRealtimeGIForFrame();
    // Taken from the camera's hook table, so the test also covers the registration.
    auto draw = GetCameraRenderingServices().drawGIVisualisation;
    ASSERT_NE(draw, nullptr);
    Camera* camera = static_cast<Camera*>(ProduceObject(kClassCamera, 0, kMemBaseObject, kCreateObjectDefault));

    *record = GITextureVisualization();
    draw(*camera);
    EXPECT_EQ(record->texture, nullptr) << "nothing selected";
    // An ID that no object has, so the lookup gives null and the draw ends before a texture is
    // built.
    record->renderer = 987654;
    draw(*camera);
    EXPECT_EQ(record->texture, nullptr) << "no such renderer";

    // Stepping selects the mapping's one renderer; its albedo shows.
    record->cycling = true;
    record->nextSwitch = -1.0; // due whatever the clock reads
    record->textype = kGIDebugAlbedo;
    draw(*camera);
    EXPECT_EQ(record->renderer, floor->GetInstanceID());
    EXPECT_EQ(record->systemGuid, kGISystem);
    ASSERT_NE(record->texture, nullptr);
    // The name carries the texture type, 1 for albedo, and the size of the system's 8 by 8 output.
    EXPECT_STREQ(record->texture->GetName(), "Velmo GI textype:1 (8x8)");
    Texture2D* shown = record->texture;
    // Paused so that the next draw cannot step, which leaves the key as the only reason for a
    // rebuild.
    record->cyclingPaused = true;
    draw(*camera);
    EXPECT_EQ(record->texture, shown) << "same key: kept";
    manager->RequestAllAlbedoUpdates();
    UpdateRealtimeGIForFrame();
    draw(*camera);
    EXPECT_NE(record->texture, nullptr);
    // The key is compared and not the pointer, since a new texture may be given the address of the
    // one just destroyed.
    EXPECT_EQ(record->cachedKey, manager->GetGITextureKey(kGISystem, kGIDebugAlbedo)) << "rebuilt after the albedo update";

    // Called here to see the texture released; the second call in TearDown then finds no module
    // and does no harm.
    UnregisterRealtimeGIModule();
    EXPECT_EQ(record->texture, nullptr) << "released with the module";
    *record = GITextureVisualization();
    DestroySingleObject(camera);
    DestroySingleObject(floor);
    SetRealtimeGISynchronous(false);
}
