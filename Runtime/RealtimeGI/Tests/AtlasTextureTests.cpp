/*
 * Checks how systems that share an atlas get their output textures from a GIAtlasRegistry. A test
 * records a placement per system GUID, wraps a core in an AtlasedSystem, and asks it for outputs;
 * the registry finds or makes the atlas's set, and the updater handed back writes straight into
 * that set's pixels at the placement's offset. A set counts the systems using it and outlives them
 * until ReleaseUnusedSets runs. On a worker thread a request makes pixel storage only, and the
 * Texture2D around it appears once the main thread calls MakePendingTextures. The threaded tests
 * depend on that order, and on joining the workers before reading their results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>

#include "Runtime/Allocator/StaticInitCleanup.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/RealtimeGI/GIOutputTextures.h"
#include "Runtime/RealtimeGI/HLRTThreadGroup.h"
#include "Runtime/RealtimeGI/RadiosityDataManager.h"
#include "Runtime/Shaders/ShaderServices.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/Texture.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/Tests/TextureTestSupport.h"

namespace
{
// Googletest runs this once, ahead of the first test, so the static initialisers have finished
// before a fixture is set up.
class StaticInit : public testing::Environment
{
public:
    void SetUp() override { RunStaticInitializers(); }
};
// Registered while globals are being initialised, which is early enough for RUN_ALL_TESTS to see
// it. Googletest takes ownership of the environment, so nothing here deletes it.
const auto* const g_Environment = testing::AddGlobalTestEnvironment(new StaticInit);

const Hash128 kAtlas(0xa71a5, 1);
const Hash128 kSystemA(1, 1), kSystemB(2, 2);

// Tests keep their AtlasedSystem objects as locals, so those are gone before TearDown drops the
// registry they refer to.
class AtlasTest : public TextureObjectTest
{
protected:
    void TearDown() override
    {
        // Members are destroyed only after TearDown has returned, so without this reset the
        // registry would outlast the base fixture's teardown.
        m_Registry.reset();
        TextureObjectTest::TearDown();
    }

    // A system core of w x h texels under the GUID.
    Enlighten::RadSystemCore* Core(const Hash128& guid, uint32_t w, uint32_t h)
    {
        // The fixture owns the core and the caller borrows it. Growing m_Cores moves the
        // unique_ptrs but not the cores, so pointers returned earlier stay valid until the fixture
        // is destroyed.
        auto core = std::make_unique<Enlighten::RadSystemCore>();
        core->guid = ToGeoGuid(guid);
        core->header[0] = w;
        core->header[1] = h;
        m_Cores.push_back(std::move(core));
        return m_Cores.back().get();
    }

    // Declared before the registry, which is given its address: members are destroyed in reverse
    // order, so the store outlives its user.
    RadiosityDataManager m_Store;
    std::unique_ptr<GIAtlasRegistry> m_Registry = std::make_unique<GIAtlasRegistry>(&m_Store);
    std::vector<std::unique_ptr<Enlighten::RadSystemCore>> m_Cores;
};
} // namespace

TEST_F(AtlasTest, SystemsOfOneAtlasShareASetUntilBothAreGone)
{
    // Two 16 x 16 systems side by side in one 64-texel atlas, at x = 0 and x = 32. The shared
    // atlas hash is what brings them to the same set.
    m_Registry->SetPlacement(kSystemA, GISystemPlacement{64, kAtlas, 0, 0});
    m_Registry->SetPlacement(kSystemB, GISystemPlacement{64, kAtlas, 32, 0});
    auto a = std::make_unique<AtlasedSystem>(*m_Registry, Core(kSystemA, 16, 16), nullptr, nullptr);
    auto b = std::make_unique<AtlasedSystem>(*m_Registry, Core(kSystemB, 16, 16), nullptr, nullptr);
    ASSERT_NE(a->CreateOutputTexture(2, 0), nullptr);
    ASSERT_NE(b->CreateOutputTexture(2, 0), nullptr);
    AtlasTextureSet* set = m_Registry->FindSet(kAtlas);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(a->GetAtlasSet(), set);
    EXPECT_EQ(b->GetAtlasSet(), set);
    // The count is of systems, not of textures: one texture exists here, but two systems hold the
    // set.
    EXPECT_EQ(set->useCount.load(), 2);
    EXPECT_NE(set->textures[0], 0);
    EXPECT_EQ(set->textures[1], 0); // kind 0 alone makes neither 1 nor 2
    EXPECT_EQ(set->textures[2], 0);

    // Destroying a system gives up its use of the set; the set itself stays for the other one.
    a.reset();
    EXPECT_EQ(set->useCount.load(), 1);
    {
        LogCapture log;
        m_Registry->ReleaseSet(kAtlas); // still in use: logged, kept whole
        EXPECT_EQ(log.CountContaining("Attempting to release atlas texture that is in use. Cannot release texture."), 1u);
    }
    ASSERT_EQ(m_Registry->FindSet(kAtlas), set);
    Texture2D* texture = m_Registry->GetAtlasTexture(kSystemB, 0);
    ASSERT_NE(texture, nullptr);
    // With b still counted this must be a no-op. It runs before b goes to show that the sweep
    // looks at the use count.
    m_Registry->ReleaseUnusedSets();
    EXPECT_EQ(m_Registry->SetCount(), 1u);
    // The ID is read while the texture still exists, because the pointer dangles after the
    // release. Looking the ID up afterwards shows that the object itself was destroyed, not merely
    // dropped from the set.
    int32_t textureID = texture->GetInstanceID();
    b.reset();
    m_Registry->ReleaseUnusedSets();
    EXPECT_EQ(m_Registry->SetCount(), 0u);
    EXPECT_EQ(DereferenceInstanceID(textureID), nullptr);
}

TEST_F(AtlasTest, OutputPitchAndOffsetInAThousandTexelAtlas)
{
    m_Registry->SetPlacement(kSystemA, GISystemPlacement{1024, kAtlas, 16, 8});
    AtlasedSystem system(*m_Registry, Core(kSystemA, 4, 4), nullptr, nullptr);
    Enlighten::IGpuTexture* output = system.CreateOutputTexture(2, 0);
    ASSERT_NE(output, nullptr);
    Enlighten::IGpuTextureUpdater* updater = output->GetUpdater();
    // The pitch is that of the whole atlas, not of the 4-texel system: 1024 texels x 4 bytes =
    // 4096. A writer stepping by its own width would land in its neighbours.
    EXPECT_EQ(updater->GetRowPitch(), 4096);
    EXPECT_TRUE(updater->IsKind(2));
    EXPECT_FALSE(updater->IsKind(3));
    Texture2D* atlas = m_Registry->GetAtlasTexture(kSystemA, 0);
    ASSERT_NE(atlas, nullptr);
    uint8_t* base = atlas->GetWritableImageData(0);
    // Placement (16, 8) gives 8 rows x 4096 bytes + 16 texels x 4 bytes = 32768 + 64 = 32832.
    EXPECT_EQ(static_cast<uint8_t*>(updater->GetPixelMemory()) - base, 32832);
    EXPECT_EQ(atlas->GetLightmapFormat(), 2);
    EXPECT_EQ(atlas->GetFilterMode(), 1); // textype 3 keeps the default
}

// Each output's updater records the player's colour space as it stood when
// the kit asked for the output.
TEST_F(AtlasTest, OutputsRecordTheActiveColorSpace)
{
    // A copy of the whole service table, since the getter is replaced in the global one below.
    const ShaderServices saved = GetShaderServices();
    m_Registry->SetPlacement(kSystemA, GISystemPlacement{64, kAtlas, 0, 0});
    m_Registry->SetPlacement(kSystemB, GISystemPlacement{64, kAtlas, 32, 0});
    AtlasedSystem gamma(*m_Registry, Core(kSystemA, 4, 4), nullptr, nullptr);
    AtlasedSystem linear(*m_Registry, Core(kSystemB, 4, 4), nullptr, nullptr);
    GetShaderServices().getActiveColorSpace = [] { return 0; };
    Enlighten::IGpuTexture* gammaOutput = gamma.CreateOutputTexture(2, 0);
    GetShaderServices().getActiveColorSpace = [] { return 1; };
    Enlighten::IGpuTexture* linearOutput = linear.CreateOutputTexture(2, 0);
    // Restored before the assertions: a failing ASSERT returns from the test at once and would
    // otherwise leave the replaced getter in place for later tests.
    GetShaderServices() = saved;
    ASSERT_NE(gammaOutput, nullptr);
    ASSERT_NE(linearOutput, nullptr);
    // The services are back to normal by now, so 0 and 1 can only be values stored when each
    // output was created.
    EXPECT_EQ(static_cast<VelmoGPUTextureUpdater*>(gammaOutput->GetUpdater())->GetColorSpace(), 0);
    EXPECT_EQ(static_cast<VelmoGPUTextureUpdater*>(linearOutput->GetUpdater())->GetColorSpace(), 1);
}

TEST_F(AtlasTest, IrradianceOutputFillsTheDirectionalityRectangle)
{
    // The 2 x 2 system covers columns 4 to 5 and rows 2 to 3 of an 8-texel atlas. Neither offset
    // is zero and they differ, so swapping x and y would be noticed.
    m_Registry->SetPlacement(kSystemA, GISystemPlacement{8, kAtlas, 4, 2});
    // A store record with a 2 x 2 RGBX texture.
    ChartIndexMap chart;
    Enlighten::PrecomputedSystem data;
    data.core = new Enlighten::RadSystemCore();
    data.core->guid = ToGeoGuid(kSystemA);
    data.core->header[0] = data.core->header[1] = 2;
    data.input = new Enlighten::InputWorkspace();
    data.visibility = new Enlighten::PrecomputedVisibilityData();
    data.albedo = new Enlighten::ClusterAlbedoWorkspaceMaterialData();
    data.rgbx = new Geo::GeoRGBXTexture();
    data.rgbx->Init(2, 2);
    // Sixteen different bytes, 10 to 25, so a swapped row, column or channel changes the result.
    for (int i = 0; i < 16; ++i)
        data.rgbx->GetWritablePixels()[i] = uint8_t(10 + i);
    // A writable array rather than a string literal, because mkdtemp replaces the X characters in
    // place.
    char folder[] = "/tmp/velmo-gi-atlas-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    CreateFileSystem();
    // The record goes out to disk and back in through the store, since the registry was built on
    // m_Store and that is where the RGBX texture has to be found by GUID.
    ASSERT_TRUE(WriteGISystemFiles(folder, data, chart));
    m_Store.LoadSystem(folder, kSystemA);
    ASSERT_NE(m_Store.FindSystem(kSystemA), nullptr);
    ASSERT_NE(m_Store.FindSystem(kSystemA)->rgbxTexture, nullptr);

    // Uses the core held by the store's record instead of one from Core(), so system and record
    // carry the same GUID.
    AtlasedSystem system(*m_Registry, m_Store.FindSystem(kSystemA)->systemCore, nullptr, nullptr);
    ASSERT_NE(system.CreateOutputTexture(2, 1), nullptr);
    AtlasTextureSet* set = m_Registry->FindSet(kAtlas);
    ASSERT_NE(set, nullptr);
    // Kind 1 makes texture 1 together with the directionality texture 2, and leaves texture 0
    // alone.
    EXPECT_EQ(set->textures[0], 0);
    EXPECT_NE(set->textures[1], 0);
    ASSERT_NE(set->textures[2], 0);
    // Already dirty without any solve: creating the output filled the rectangle, and those pixels
    // still have to be uploaded.
    EXPECT_EQ(set->dirty[2], 1);
    Texture2D* directionality = m_Registry->GetAtlasTexture(kSystemA, 2);
    ASSERT_NE(directionality, nullptr);
    EXPECT_EQ(directionality->GetFilterMode(), 1); // textype 4 is not point-filtered
    const uint8_t* pixels = directionality->GetWritableImageData(0);
    // For x = 1, y = 1, c = 0 the atlas byte is ((1 + 2) * 8 + 1 + 4) * 4 = 116, and the source
    // byte expected there is 10 + 3 * 4 = 22.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(pixels[((y + 2) * 8 + x + 4) * 4 + c], 10 + (y * 2 + x) * 4 + c);
    EXPECT_EQ(pixels[0], 0); // outside the rectangle

    // Marking: the kit's after-update sets the written texture's dirty byte.
    set->dirty[1] = 0;
    system.outputUpdated[1] = true;
    system.AfterUpdate();
    EXPECT_EQ(set->dirty[1], 1);
    EXPECT_FALSE(system.outputUpdated[1]);
    data.Release();
    EXPECT_EQ(std::system((std::string("rm -rf ") + folder).c_str()), 0);
    DestroyFileSystem();
}

TEST_F(AtlasTest, SystemWithoutPlacementGetsNoOutput)
{
    AtlasedSystem system(*m_Registry, Core(kSystemA, 4, 4), nullptr, nullptr);
    // A system whose GUID has no placement is refused with null, and the refusal must not leave an
    // empty set behind in the registry.
    EXPECT_EQ(system.CreateOutputTexture(2, 0), nullptr);
    EXPECT_EQ(system.GetAtlasSet(), nullptr);
    EXPECT_EQ(m_Registry->SetCount(), 0u);
}

TEST_F(AtlasTest, GITextureFilterAndFormatByTextype)
{
    // Textypes 3 and 4 get filter 1 and the others 0; textypes 2 and 3 get lightmap format 2
    // together with colour space 0. Textype 7 gives the same row as 0 and 1.
    const struct
    {
        int textype;
        int filter;
        int lightmapFormat;
        int colorSpace;
    } cases[] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 2, 0}, {3, 1, 2, 0}, {4, 1, 0, 1}, {7, 0, 0, 1}};
    for (const auto& c : cases)
    {
        // Made directly, outside any set, so the registry never releases these textures and each
        // one is destroyed at the end of its pass.
        Texture2D* texture = CreateGITexture(8, 4, c.textype, "t");
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetFilterMode(), c.filter) << c.textype;
        EXPECT_EQ(texture->GetLightmapFormat(), c.lightmapFormat) << c.textype;
        EXPECT_EQ(texture->GetColorSpace(), c.colorSpace) << c.textype;
        EXPECT_EQ(texture->GetHideFlags(), 61) << c.textype;
        EXPECT_EQ(texture->GetDataWidth(), 8);
        DestroySingleObject(texture);
    }
    Cubemap* cube = CreateGICubemap(4, true);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->GetFilterMode(), 2);
    EXPECT_EQ(cube->GetImageCount(), 6);
    EXPECT_STREQ(cube->GetName(), "Velmo GI cubemap");
    DestroySingleObject(cube);
    VelmoGPUTextureAllocator allocator;
    // The allocator interface hands out no cubemap even for a size that CreateGICubemap accepts,
    // so callers have to cope with null.
    EXPECT_EQ(allocator.AllocateCubeMap(4), nullptr);
}

TEST_F(AtlasTest, ManagerOnEnlightenWorkersSolvesIntoTheAtlas)
{
    // A 4 x 4 floor placed at (2, 1) of a 16-texel atlas, lit straight from above.
    std::vector<Enlighten::PrecomputeTriangle> triangles;
    // The edges are ordered so that eu x ev = (0, 0, 1) x (1, 0, 0) = (0, 1, 0), pointing up
    // against the light's (0, -1, 0).
    const float o[3] = {0, 0, 0}, eu[3] = {0, 0, 1}, ev[3] = {1, 0, 0}, uv[4] = {0, 0, 1, 1}, white[3] = {1, 1, 1};
    Enlighten::AddPrecomputeQuad(triangles, o, eu, ev, uv, white, 1);
    Enlighten::PrecomputeSettings settings;
    settings.outputWidth = settings.outputHeight = 4;
    Enlighten::PrecomputedSystem data;
    ASSERT_TRUE(Enlighten::PrecomputeSystem(ToGeoGuid(kSystemA), triangles, settings, data));
    m_Registry->SetPlacement(kSystemA, GISystemPlacement{16, kAtlas, 2, 1});

    HLRTThreadGroup* group = new HLRTThreadGroup(2);
    Enlighten::UpdateManagerProperties properties;
    properties.threadGroup = group;
    {
        // Declared before the manager, so it also captures whatever is logged while the manager is
        // destroyed.
        LogCapture log;
        HLRTManager manager(properties, *m_Registry);
        ASSERT_TRUE(manager.AddSystem(manager.AllocateSystem(data.core, data.input, data.visibility, 1)));
        EXPECT_EQ(group->RunningThreads(), 2u);
        Enlighten::DirectionalLight light{};
        light.colour[0] = light.colour[1] = light.colour[2] = 1;
        light.direction[1] = -1;
        manager.UpdateLight(light);
        manager.Update();
        // The solve runs on the group's threads, so the set may only be inspected after the flush.
        manager.Flush();
        AtlasTextureSet* set = m_Registry->FindSet(kAtlas);
        ASSERT_NE(set, nullptr);
        // The dirty byte is set although no texture exists yet: the worker has solved into plain
        // storage.
        EXPECT_EQ(set->dirty[1], 1);
        // A worker asked for the output: its texture comes on this thread.
        EXPECT_EQ(m_Registry->GetAtlasTexture(kSystemA, 1), nullptr);
        m_Registry->MakePendingTextures();
        Texture2D* atlas = m_Registry->GetAtlasTexture(kSystemA, 1);
        ASSERT_NE(atlas, nullptr);
        const uint8_t* pixels = atlas->GetImageDataInPlace(0);
        float rgb[3];
        // Texel (2, 1) is the first of the rectangle, at byte (16 + 2) * 4 = 72. White light of
        // strength 1 arriving head-on should decode to about 1; the tolerance leaves room for
        // RGBM's eight-bit steps.
        Enlighten::DecodeRGBM(pixels + (1 * 16 + 2) * 4, rgb);
        EXPECT_NEAR(rgb[0], 1.0f, 0.01f);
        // The rectangle spans columns 2 to 5 and rows 1 to 4, so row 0 and column 6 are its
        // nearest outside neighbours.
        EXPECT_EQ(pixels[(0 * 16 + 2) * 4 + 3], 0); // row above the rectangle untouched
        EXPECT_EQ(pixels[(1 * 16 + 6) * 4 + 3], 0); // column after it
        manager.StopWorker();
    }
    // The workers have ended by now, and the test gives up its reference to the group only after
    // the manager that used it is gone.
    EXPECT_EQ(group->RunningThreads(), 0u);
    group->Release();
    // The set is still found with a use count of zero: losing the last system does not remove it,
    // only a release does.
    AtlasTextureSet* set = m_Registry->FindSet(kAtlas);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->useCount.load(), 0); // the manager's systems are gone
    data.Release();
}

namespace
{
// Counts Texture2D objects in general, not just those in sets, so a duplicate made beside the
// registry shows up. Callers compare with an earlier count to cancel out textures that were there
// before.
size_t LiveTextureCount()
{
    dynamic_array<InstanceID> ids;
    FindObjectsOfClassID(Texture2D::kClassID, ids, false);
    return ids.size();
}

// Gives null for a missing texture as well as for one without pixels, so callers can compare the
// addresses of a texture that may not exist.
const uint8_t* FirstPixel(const Texture2D* texture)
{
    const SharedTextureData* data = texture != nullptr ? texture->GetSharedData() : nullptr;
    return data != nullptr ? data->GetData() : nullptr;
}
} // namespace

TEST_F(AtlasTest, WorkersAskingAtOnceGetOneSetAndOneTexturePerAtlas)
{
    // Three atlases of four systems each; every system is asked for its first
    // output by its own thread, all released at once, round after round.
    const int kAtlases = 3, kPerAtlas = 4, kSize = 32;
    struct Placed
    {
        Hash128 guid;
        Hash128 atlas;
        int32_t offsetX;
        int32_t outputKind;
    };
    std::vector<Placed> placed;
    for (int a = 0; a < kAtlases; ++a)
        for (int i = 0; i < kPerAtlas; ++i)
            // Kinds 0 and 1 alternate, so each set gets textures 0, 1 and 2.
            placed.push_back({Hash128(100 + a, i), Hash128(0xa71a5, 10 + a), i * 8, i % 2});
    const size_t before = LiveTextureCount();

    // A race shows up only in some interleavings, so the whole life of the sets is repeated,
    // starting from an empty registry each time.
    for (int round = 0; round < 40; ++round)
    {
        for (const Placed& p : placed)
            m_Registry->SetPlacement(p.guid, GISystemPlacement{kSize, p.atlas, p.offsetX, 0});
        // Built on the main thread before any worker starts, because Core() appends to m_Cores
        // without a lock. Only CreateOutputTexture runs concurrently.
        std::vector<std::unique_ptr<AtlasedSystem>> systems;
        for (const Placed& p : placed)
            systems.push_back(std::make_unique<AtlasedSystem>(*m_Registry, Core(p.guid, 8, 8), nullptr, nullptr));
        // Sized up front, so each worker writes its own element and nothing reallocates under the
        // others.
        std::vector<uint8_t*> pixels(placed.size(), nullptr);
        // The count equals the number of threads, 12, so none goes on until the last has arrived.
        std::latch start(std::ptrdiff_t(placed.size()));
        std::vector<std::thread> threads;
        // The index is captured by value because the loop changes it; the rest is captured by
        // reference and outlives the threads, which are joined below.
        for (size_t i = 0; i < placed.size(); ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                Enlighten::IGpuTexture* output = systems[i]->CreateOutputTexture(2, placed[i].outputKind);
                pixels[i] = output != nullptr ? static_cast<uint8_t*>(output->GetUpdater()->GetPixelMemory()) : nullptr;
            });
        for (std::thread& thread : threads)
            thread.join();
        // The workers made storage only: the textures are the main thread's.
        EXPECT_EQ(LiveTextureCount(), before) << "round " << round;
        // The sets can already be found, but their texture IDs stay 0 until the main thread has
        // made the objects.
        for (int a = 0; a < kAtlases; ++a)
            for (int t = 0; t < 3; ++t)
                EXPECT_EQ(m_Registry->FindSet(placed[size_t(a) * kPerAtlas].atlas)->textures[t], 0) << "round " << round;
        m_Registry->MakePendingTextures();

        ASSERT_EQ(m_Registry->SetCount(), size_t(kAtlases)) << "round " << round;
        for (int a = 0; a < kAtlases; ++a)
        {
            AtlasTextureSet* set = m_Registry->FindSet(placed[size_t(a) * kPerAtlas].atlas);
            ASSERT_NE(set, nullptr);
            EXPECT_EQ(set->useCount.load(), kPerAtlas) << "round " << round;
            for (int t = 0; t < 3; ++t)
                EXPECT_NE(set->textures[t], 0) << "round " << round << " texture " << t;
        }
        // Every system writes at its offset of the one texture its set holds.
        for (size_t i = 0; i < placed.size(); ++i)
        {
            const Placed& p = placed[i];
            AtlasTextureSet* set = m_Registry->FindSet(p.atlas);
            EXPECT_EQ(systems[i]->GetAtlasSet(), set);
            // The workers got their addresses before this texture existed. Finding them inside it
            // proves that the texture took over the workers' storage and did not copy it.
            const uint8_t* base = FirstPixel(m_Registry->GetSetTexture(p.atlas, p.outputKind == 1 ? 1 : 0));
            ASSERT_NE(base, nullptr);
            EXPECT_EQ(pixels[i], base + p.offsetX * 4) << "round " << round << " system " << i;
        }
        // Nothing made beside the sets' textures.
        EXPECT_EQ(LiveTextureCount(), before + size_t(kAtlases) * 3) << "round " << round;

        // The systems have to go first: ReleaseUnusedSets passes over a set that is still counted,
        // and the next round would then begin with old sets.
        systems.clear();
        m_Registry->ReleaseUnusedSets();
        ASSERT_EQ(m_Registry->SetCount(), 0u);
        EXPECT_EQ(LiveTextureCount(), before) << "round " << round;
    }
}

// A worker's output request over a texture destroyed under its set gets new
// storage, and the main thread a new texture around it; the storage the
// worker made is the texture's and goes with it.
TEST_F(AtlasTest, ATextureDestroyedUnderItsSetComesBackFromTheWorkersRequest)
{
    m_Registry->SetPlacement(kSystemA, GISystemPlacement{16, kAtlas, 0, 0});
    m_Registry->SetPlacement(kSystemB, GISystemPlacement{16, kAtlas, 8, 0});
    AtlasedSystem a(*m_Registry, Core(kSystemA, 4, 4), nullptr, nullptr);
    AtlasedSystem b(*m_Registry, Core(kSystemB, 4, 4), nullptr, nullptr);
    // Requested on the main thread, so the texture exists at once, without MakePendingTextures.
    ASSERT_NE(a.CreateOutputTexture(2, 0), nullptr);
    Texture2D* first = m_Registry->GetAtlasTexture(kSystemA, 0);
    ASSERT_NE(first, nullptr);
    const int32_t firstID = first->GetInstanceID();
    // Destroyed behind the registry's back: the set is not told and system a still uses it.
    DestroySingleObject(first);

    Enlighten::IGpuTexture* output = nullptr;
    // Joined at once, so nothing runs in parallel. The thread is there only to make the request
    // come from off the main thread.
    std::thread([&] { output = b.CreateOutputTexture(2, 0); }).join();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(m_Registry->GetAtlasTexture(kSystemB, 0), nullptr) << "made by the main thread only";
    m_Registry->MakePendingTextures();
    Texture2D* second = m_Registry->GetAtlasTexture(kSystemB, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->GetInstanceID(), firstID);
    // The address handed out before the texture existed must lie within it: 8 texels x 4 bytes =
    // 32 bytes into row 0.
    EXPECT_EQ(static_cast<uint8_t*>(output->GetUpdater()->GetPixelMemory()), FirstPixel(second) + 8 * 4);
    EXPECT_EQ(second->GetSharedData()->GetRefCount(), 1) << "the texture holds its storage alone";
}

TEST_F(AtlasTest, WorkersFindTheSetTexturesWhileTheMainThreadChangesTheObjectMap)
{
    // The set's textures exist; the workers only look them up, while the main
    // thread makes and destroys objects (the map's one writer).
    const int kSystems = 8;
    std::vector<Hash128> guids;
    for (int i = 0; i < kSystems; ++i)
    {
        guids.push_back(Hash128(200, i));
        m_Registry->SetPlacement(guids.back(), GISystemPlacement{64, kAtlas, i * 8, 0});
    }
    std::vector<std::unique_ptr<AtlasedSystem>> systems;
    for (const Hash128& guid : guids)
        systems.push_back(std::make_unique<AtlasedSystem>(*m_Registry, Core(guid, 8, 8), nullptr, nullptr));
    // System 0 makes the texture here on the main thread, which is why the worker loops below
    // start at 1.
    ASSERT_NE(systems[0]->CreateOutputTexture(2, 1), nullptr);
    const uint8_t* base = FirstPixel(m_Registry->GetSetTexture(kAtlas, 1));
    ASSERT_NE(base, nullptr);

    std::vector<uint8_t*> pixels(kSystems, nullptr);
    std::atomic<int> done{0};
    // Eight arrivals: seven workers plus the main thread, which joins in so that its object churn
    // starts together with their lookups.
    std::latch start(kSystems);
    std::vector<std::thread> threads;
    for (int i = 1; i < kSystems; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            Enlighten::IGpuTexture* output = systems[size_t(i)]->CreateOutputTexture(2, 1);
            pixels[size_t(i)] = output != nullptr ? static_cast<uint8_t*>(output->GetUpdater()->GetPixelMemory()) : nullptr;
            done.fetch_add(1);
        });
    start.arrive_and_wait();
    // Keeps creating and destroying until the seventh worker has finished, so the map changes
    // throughout the lookups.
    while (done.load() < kSystems - 1)
        DestroySingleObject(New<Texture2D>());
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 1; i < kSystems; ++i)
        EXPECT_EQ(pixels[size_t(i)], base + i * 8 * 4) << "system " << i;
    // All eight are counted, system 0 included; a lost update among the concurrent increments
    // would leave fewer.
    EXPECT_EQ(m_Registry->FindSet(kAtlas)->useCount.load(), kSystems);
}

TEST_F(AtlasTest, LaterSystemsWriteWhereTheFirstDoesWhileAnUploadHoldsThePixels)
{
    m_Registry->SetPlacement(kSystemA, GISystemPlacement{16, kAtlas, 0, 0});
    m_Registry->SetPlacement(kSystemB, GISystemPlacement{16, kAtlas, 8, 0});
    AtlasedSystem a(*m_Registry, Core(kSystemA, 4, 4), nullptr, nullptr);
    AtlasedSystem b(*m_Registry, Core(kSystemB, 4, 4), nullptr, nullptr);
    // Kind 1 also fills the directionality texture in place for the second system.
    for (int kind : {0, 1})
    {
        Enlighten::IGpuTexture* first = a.CreateOutputTexture(2, kind);
        ASSERT_NE(first, nullptr);
        Texture2D* atlas = m_Registry->GetAtlasTexture(kSystemA, kind);
        Texture2D* directionality = m_Registry->GetAtlasTexture(kSystemA, 2);
        ASSERT_NE(atlas, nullptr);
        const uint8_t* firstBase = static_cast<uint8_t*>(first->GetUpdater()->GetPixelMemory());
        const uint8_t* directionalityBase = FirstPixel(directionality);
        // An upload the device has not finished: it still holds the pixels.
        SharedTextureData* held = atlas->AcquireSharedData();
        SharedTextureData* heldDirectionality = directionality != nullptr ? directionality->AcquireSharedData() : nullptr;

        Enlighten::IGpuTexture* second = b.CreateOutputTexture(2, kind);
        ASSERT_NE(second, nullptr);
        // Both systems start in row 0, eight texels apart, so b's address is a's plus 32 bytes.
        EXPECT_EQ(static_cast<uint8_t*>(second->GetUpdater()->GetPixelMemory()), firstBase + 8 * 4) << "kind " << kind;
        EXPECT_EQ(FirstPixel(atlas), firstBase) << "kind " << kind;
        EXPECT_EQ(FirstPixel(directionality), directionalityBase) << "kind " << kind;
        // Each acquire is paired with a release within the same pass, so the next kind starts
        // without leftover references.
        Device().ReleaseSharedTextureData(held);
        if (heldDirectionality != nullptr)
            Device().ReleaseSharedTextureData(heldDirectionality);
    }
}
