// The sample scene's realtime GI as the data builder writes it: the mapped
// system loads from the scene's GI folder, and after a few solves under a
// grey sky the floor's texels next to the red wall are redder than the far
// ones, and the probes above the floor are lit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "Runtime/Camera/EnlightenSceneMapping.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/RealtimeGI/EnlightenRuntimeManager.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/Tests/TextureTestSupport.h"
#include "tools/DataBuilder/SampleGIData.h"

namespace
{
class SampleGIDataTest : public TextureObjectTest
{
protected:
    void SetUp() override
    {
        TextureObjectTest::SetUp();
        char pattern[] = "/tmp/velmo-samplegi-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Root = pattern;
        CreateFileSystem();
    }
    void TearDown() override
    {
        DestroyFileSystem();
        const std::string command = "rm -rf '" + m_Root + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        TextureObjectTest::TearDown();
    }
    std::string m_Root;
};

// Redness of an irradiance texel: red over the mean of green and blue.
float Redness(const uint8_t* rgbm)
{
    float rgb[3];
    Enlighten::DecodeRGBM(rgbm, rgb);
    return rgb[0] / std::max(0.5f * (rgb[1] + rgb[2]), 1e-4f);
}
} // namespace

TEST_F(SampleGIDataTest, TheFloorReddensTowardsTheWall)
{
    core_string error;
    ASSERT_TRUE(WriteSampleGIData(m_Root.c_str(), error)) << error.c_str();
    EnlightenSceneMapping mapping;
    FillSampleGISceneMapping(mapping);
    ASSERT_EQ(mapping.m_Systems.size(), 1u);
    ASSERT_EQ(mapping.m_SystemAtlases.size(), 1u);
    const EnlightenSystemInformation& info = mapping.m_Systems[0];
    const EnlightenSystemAtlasInformation& atlasInfo = mapping.m_SystemAtlases[0];
    const std::vector<GISceneSystem> systems = {
        GISceneSystem{info.inputSystemHash, info.radiositySystemHash,
                      GISystemPlacement{atlasInfo.atlasSize, atlasInfo.atlasHash, info.atlasOffsetX, info.atlasOffsetY}}};

    EnlightenRuntimeManager manager(2);
    manager.SetSynchronousUpdate(true);
    ASSERT_EQ(mapping.m_Probesets.size(), 1u);
    const std::vector<GISceneProbeSet> probeSets = {GISceneProbeSet{mapping.m_Probesets[0], 0}};
    manager.SetDataFolder(core_string(m_Root.c_str()) + "/" + kSampleGIFolder, systems, probeSets, 3, 25);
    ASSERT_EQ(manager.GetSystemCount(), 1u) << "the mapped system did not load from the scene's GI folder";
    ASSERT_EQ(manager.GetProbeSetCount(), 1u) << "the probe set above the floor did not load";
    const float sky[3] = {0.5f, 0.5f, 0.5f};
    manager.SetFlatEnvironment(sky);
    for (int i = 0; i < 3; ++i)
        manager.Update(true, 25);

    Texture2D* atlas = manager.GetAtlasTextureByHash(atlasInfo.atlasHash, 1);
    ASSERT_NE(atlas, nullptr);
    const uint8_t* pixels = atlas->GetWritableImageData(0);
    // The floor's rectangle: u runs from its near edge to the wall.
    const int size = kSampleGIAtlasSize;
    const int nearWall = int(kSampleGIFloorUV[2] * size) - 2, farFromWall = int(kSampleGIFloorUV[0] * size) + 1;
    float near = 0, far = 0;
    for (int y = int(kSampleGIFloorUV[1] * size) + 2; y < int(kSampleGIFloorUV[3] * size) - 2; ++y)
    {
        near += Redness(pixels + (y * size + nearWall) * 4);
        far += Redness(pixels + (y * size + farFromWall) * 4);
    }
    EXPECT_GT(near, far * 1.05f) << "near the wall " << near << ", far from it " << far;
    float rgb[3];
    Enlighten::DecodeRGBM(pixels + (size / 2 * size + farFromWall) * 4, rgb);
    EXPECT_GT(rgb[1], 0.1f) << "the far floor sees the sky";
    for (int probe = 0; probe < manager.GetProbeOutputCount(); ++probe)
        EXPECT_GT(manager.GetProbeOutput()[size_t(probe) * EnlightenRuntimeManager::kProbeOutputFloats], 0.05f) << "probe " << probe;
}
