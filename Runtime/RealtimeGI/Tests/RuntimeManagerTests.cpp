#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Runtime/Files/FileSystem.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/RealtimeGI/EnlightenRuntimeManager.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/Tests/TextureTestSupport.h"

namespace
{
const Hash128 kSceneAtlas(0xa71a5, 7);
const Hash128 kSceneSystem(0x51, 1), kSceneData(0xda, 1);
const int kSceneAtlasSize = 16;

// A floor and a red wall standing on its far edge, one system of 16 x 16
// texels (floor on the left half, wall on the right), written to a GI folder.
class RuntimeManagerTest : public TextureObjectTest
{
protected:
    void SetUp() override
    {
        TextureObjectTest::SetUp();
        char pattern[] = "/tmp/velmo-girt-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Root = pattern;
        CreateFileSystem();
        std::vector<Enlighten::PrecomputeTriangle> triangles;
        const float floorOrigin[3] = {-2, 0, -2}, alongZ[3] = {0, 0, 4}, alongX[3] = {4, 0, 0};
        const float wallOrigin[3] = {-2, 0, 2}, up[3] = {0, 2, 0};
        const float grey[3] = {0.8f, 0.8f, 0.8f}, red[3] = {0.9f, 0.05f, 0.05f};
        const float floorUv[4] = {0, 0, 0.5f, 1}, wallUv[4] = {0.5f, 0, 1, 1};
        Enlighten::AddPrecomputeQuad(triangles, floorOrigin, alongZ, alongX, floorUv, grey, 1);
        Enlighten::AddPrecomputeQuad(triangles, wallOrigin, up, alongX, wallUv, red, 2); // faces the floor
        Enlighten::PrecomputeSettings settings;
        settings.outputWidth = settings.outputHeight = kSceneAtlasSize;
        settings.texelsPerPoint = 2;
        ASSERT_TRUE(Enlighten::PrecomputeSystem(ToGeoGuid(kSceneData), triangles, settings, m_Data));
        ChartIndexMap chart;
        ASSERT_TRUE(WriteGISystemFiles(Folder(), m_Data, chart));
    }
    void TearDown() override
    {
        m_Data.Release();
        DestroyFileSystem();
        std::string command = "rm -rf '" + m_Root + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        TextureObjectTest::TearDown();
    }
    core_string Folder() const { return core_string(m_Root.c_str()) + "/GI/Salon"; }
    std::vector<GISceneSystem> Systems() const { return {GISceneSystem{kSceneSystem, kSceneData, GISystemPlacement{kSceneAtlasSize, kSceneAtlas, 0, 0}}}; }

    // Linear irradiance of an atlas texel of the irradiance output.
    static void Texel(EnlightenRuntimeManager& manager, int x, int y, float rgb[3])
    {
        Texture2D* atlas = manager.GetAtlasTexture(kSceneSystem, 1);
        ASSERT_NE(atlas, nullptr);
        Enlighten::DecodeRGBM(atlas->GetWritableImageData(0) + (y * kSceneAtlasSize + x) * 4, rgb);
    }

    std::string m_Root;
    Enlighten::PrecomputedSystem m_Data;
};
} // namespace

TEST(RuntimeManagerThreads, WorkerThreadCountFollowsTheCpuUsage)
{
    struct Case
    {
        int usage, cpus, threads;
    } cases[] = {{0, 8, 1}, {100, 8, 8}, {25, 8, 2}, {25, 2, 1}, {100, 1, 1}, {250, 4, 4}, {-5, 4, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(EnlightenRuntimeManager::GetGIWorkerThreadCount(c.usage, c.cpus), c.threads) << c.usage << "% of " << c.cpus;
}

TEST_F(RuntimeManagerTest, WorkerThreadsSolveTheSkyAndTheWallBouncesRedOntoTheFloor)
{
    EnlightenRuntimeManager manager(4);
    manager.Update(true, 50); // no data folder yet: nothing happens
    EXPECT_FALSE(manager.HasUpdateManager());
    EXPECT_EQ(manager.GetUpdateCount(), 0);

    manager.SetDataFolder(Folder(), Systems(), 50);
    ASSERT_EQ(manager.GetSystemCount(), 1u);
    EXPECT_EQ(manager.GetWorkerThreadCount(), 2);
    const float sky[3] = {1.0f, 1.0f, 1.0f};
    manager.SetFlatEnvironment(sky);
    manager.SetSynchronousUpdate(true);
    for (int frame = 0; frame < 4; ++frame) // a few bounces
        manager.Update(true, 50);
    EXPECT_GT(manager.GetOutputUploadCount(), 0);

    // Floor texels (left half, u along z): the column next to the wall against the far one.
    float nearWall[3], farFromWall[3];
    Texel(manager, kSceneAtlasSize / 2 - 2, kSceneAtlasSize / 2, nearWall);
    Texel(manager, 1, kSceneAtlasSize / 2, farFromWall);
    EXPECT_GT(farFromWall[1], 0.05f); // lit, not black
    EXPECT_GT(nearWall[0] - nearWall[1], farFromWall[0] - farFromWall[1]) << "near " << nearWall[0] << "," << nearWall[1]
                                                                          << " far " << farFromWall[0] << "," << farFromWall[1];

    // Realtime GI off: the frame update leaves the kit alone.
    const int64_t solves = manager.GetUpdateCount();
    manager.Update(false, 50);
    EXPECT_EQ(manager.GetUpdateCount(), solves);

    // A new CPU usage rebuilds the kit with every loaded system.
    manager.Update(true, 100);
    EXPECT_EQ(manager.GetWorkerThreadCount(), 4);
    EXPECT_EQ(manager.GetSystemCount(), 1u);

    // An empty folder drops everything.
    manager.SetDataFolder("", Systems(), 100);
    EXPECT_EQ(manager.GetSystemCount(), 0u);
}

TEST_F(RuntimeManagerTest, MissingSystemDataIsLoggedAndLeftOut)
{
    EnlightenRuntimeManager manager(2);
    LogCapture log;
    std::vector<GISceneSystem> systems = Systems();
    systems[0].dataGuid = Hash128(0xbad, 2);
    manager.SetDataFolder(Folder(), systems, 100);
    EXPECT_EQ(manager.GetSystemCount(), 0u);
    const core_string expected = "Failed loading system data for hash: 0x" + Hash128ToString(systems[0].dataGuid);
    EXPECT_EQ(log.CountMessage(expected.c_str()), 1u);
}

// The scene's sky and lights reach the kit only when their hashes change; a
// changed light leaves under its old GUID and comes back under its new one.
TEST_F(RuntimeManagerTest, LightsAndSkyAreSentWhenTheirHashesChange)
{
    EnlightenRuntimeManager manager(2);
    manager.SetDataFolder(Folder(), Systems(), 50);
    manager.SetSynchronousUpdate(true);
    GIEnvironmentInput sky;
    sky.mode = 3;
    sky.sky[0] = sky.sky[1] = sky.sky[2] = 0.5f;
    manager.SetEnvironment(sky);
    GILightInput sun;
    sun.type = 1;
    sun.forward[0] = 0;
    sun.forward[1] = -1;
    sun.forward[2] = 0;
    manager.SetLights({sun});
    for (int frame = 0; frame < 3; ++frame)
        manager.Update(true, 50);
    ASSERT_EQ(manager.GetSentLightHashes().size(), 1u);
    const Hash128 first = manager.GetSentLightHashes()[0];
    float lit[3];
    Texel(manager, 1, kSceneAtlasSize / 2, lit);

    // Brighter: one frame swaps the GUIDs, and the floor takes more light.
    sun.intensity = 2.0f;
    manager.SetLights({sun});
    manager.Update(true, 50);
    ASSERT_EQ(manager.GetSentLightHashes().size(), 1u);
    EXPECT_NE(manager.GetSentLightHashes()[0], first);
    EXPECT_EQ(manager.GetSentLightHashes()[0], ComputeLightHash(sun));
    float brighter[3];
    Texel(manager, 1, kSceneAtlasSize / 2, brighter);
    EXPECT_GT(brighter[1], lit[1] * 1.3f);

    // No lights and no ambient intensity: the floor goes dark.
    manager.SetLights({});
    sky.intensity = 0.0f;
    manager.SetEnvironment(sky);
    EXPECT_EQ(manager.GetEnvironmentHash(), Hash128());
    for (int frame = 0; frame < 3; ++frame)
        manager.Update(true, 50);
    EXPECT_TRUE(manager.GetSentLightHashes().empty());
    float dark[3];
    Texel(manager, 1, kSceneAtlasSize / 2, dark);
    EXPECT_LT(dark[1], 0.01f);
}


// Probe sets solve into their slices of the probe output. An additive load
// that grows the output moves it: every probe set already in the kit must
// write into the new array, not the freed one.
TEST_F(RuntimeManagerTest, ProbeSetsFollowTheProbeOutputWhenItGrows)
{
    std::vector<Enlighten::PrecomputeTriangle> triangles;
    const float o[3] = {-2, 0, -2}, eu[3] = {0, 0, 4}, ev[3] = {4, 0, 0}, uv[4] = {0, 0, 0.5f, 1}, grey[3] = {0.8f, 0.8f, 0.8f};
    Enlighten::AddPrecomputeQuad(triangles, o, eu, ev, uv, grey, 1);
    const Hash128 first(0x9b0be, 1), second(0x9b0be, 2);
    const std::vector<float> positions = {0, 1, 0, 0, 1, 1, 1, 0};
    for (const Hash128& guid : {first, second})
    {
        Enlighten::RadProbeSetCore* core = Enlighten::PrecomputeProbeSet(ToGeoGuid(guid), positions, m_Data, triangles);
        ASSERT_NE(core, nullptr);
        ProbeSetPositions records;
        records.records = {ProbeSetPositions::Record{{0, 1, 0, 0}}, ProbeSetPositions::Record{{1, 1, 1, 0}}};
        ASSERT_TRUE(WriteGIProbeSetFiles(Folder(), *core, records));
        Enlighten::FreeRadProbeSetCore(core);
    }
    const auto probeLight = [](const EnlightenRuntimeManager& manager, int probe) {
        return manager.GetProbeOutput()[size_t(probe) * EnlightenRuntimeManager::kProbeOutputFloats];
    };

    EnlightenRuntimeManager manager(2);
    manager.SetSynchronousUpdate(true);
    const float sky[3] = {1.0f, 1.0f, 1.0f};
    manager.SetFlatEnvironment(sky);
    manager.SetDataFolder(Folder(), Systems(), {GISceneProbeSet{first, 0}}, 2, 50);
    ASSERT_EQ(manager.GetProbeSetCount(), 1u);
    ASSERT_EQ(manager.GetProbeOutputCount(), 2);
    manager.Update(true, 50);
    EXPECT_GT(probeLight(manager, 0), 0.1f);

    // The second scene's probes come after the first's.
    manager.SetDataFolder(Folder(), Systems(), {GISceneProbeSet{first, 0}, GISceneProbeSet{second, 2}}, 4, 50);
    ASSERT_EQ(manager.GetProbeSetCount(), 2u);
    ASSERT_EQ(manager.GetProbeOutputCount(), 4);
    manager.Update(true, 50);
    for (int probe = 0; probe < 4; ++probe)
        EXPECT_GT(probeLight(manager, probe), 0.1f) << "probe " << probe << " was not solved into the grown output";
    // A new CPU usage rebuilds the kit with both probe sets.
    manager.Update(true, 100);
    EXPECT_EQ(manager.GetWorkerThreadCount(), 2);
    EXPECT_EQ(manager.GetProbeSetCount(), 2u);

    // A probe set whose probes lie beyond the table stays out; an empty folder drops all.
    manager.SetDataFolder(Folder(), Systems(), {GISceneProbeSet{first, 0}, GISceneProbeSet{second, 3}}, 4, 50);
    EXPECT_EQ(manager.GetProbeSetCount(), 1u);
    manager.SetDataFolder("", Systems(), {GISceneProbeSet{first, 0}}, 2, 50);
    EXPECT_EQ(manager.GetProbeSetCount(), 0u);
    EXPECT_EQ(manager.GetProbeOutputCount(), 0);
}

// An emissive wall lights the floor next to it; an instance the system does
// not hold changes nothing.
TEST_F(RuntimeManagerTest, InstanceEmissionBouncesOntoItsNeighbours)
{
    EnlightenRuntimeManager manager(2);
    manager.SetDataFolder(Folder(), Systems(), 50);
    manager.SetSynchronousUpdate(true);
    const float sky[3] = {0.2f, 0.2f, 0.2f};
    manager.SetFlatEnvironment(sky);
    for (int frame = 0; frame < 3; ++frame)
        manager.Update(true, 50);
    float before[3];
    Texel(manager, kSceneAtlasSize / 2 - 2, kSceneAtlasSize / 2, before);

    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    EXPECT_FALSE(manager.SetInstanceEmission(kSceneSystem, 77, white)) << "no points of that instance";
    EXPECT_FALSE(manager.SetInstanceEmission(Hash128(0x404, 4), 2, white)) << "a system not in the kit";
    ASSERT_TRUE(manager.SetInstanceEmission(kSceneSystem, 2, white)); // the wall
    for (int frame = 0; frame < 3; ++frame)
        manager.Update(true, 50);
    float after[3];
    Texel(manager, kSceneAtlasSize / 2 - 2, kSceneAtlasSize / 2, after);
    EXPECT_GT(after[1], before[1] + 0.05f) << "before " << before[1] << ", after " << after[1];
}

// The scene's bounce scale reaches the kit: without bounce the red wall no
// longer reddens the floor; back at 1 it does again.
TEST_F(RuntimeManagerTest, BounceScaleZeroStopsTheWallsRedBounce)
{
    EnlightenRuntimeManager manager(2);
    manager.SetDataFolder(Folder(), Systems(), 50);
    manager.SetSynchronousUpdate(true);
    const float sky[3] = {1.0f, 1.0f, 1.0f};
    manager.SetFlatEnvironment(sky);
    const auto redShift = [&]() {
        float nearWall[3], farFromWall[3];
        Texel(manager, kSceneAtlasSize / 2 - 2, kSceneAtlasSize / 2, nearWall);
        Texel(manager, 1, kSceneAtlasSize / 2, farFromWall);
        return (nearWall[0] - nearWall[1]) - (farFromWall[0] - farFromWall[1]);
    };
    manager.SetBounceScale(0.0f);
    for (int frame = 0; frame < 4; ++frame)
        manager.Update(true, 50);
    EXPECT_NEAR(redShift(), 0.0f, 0.01f);
    manager.SetBounceScale(1.0f);
    for (int frame = 0; frame < 4; ++frame)
        manager.Update(true, 50);
    EXPECT_GT(redShift(), 0.02f);
}
