// The sky drawn with real materials: a process-wide object model with the
// shader and material classes, so these live in their own executable.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Materials/Material.h"
#include "Runtime/RenderLoops/SkyboxDrawing.h"
#include "Runtime/RenderLoops/SkyboxMeshes.h"
#include "Runtime/Shaders/Asset/Tests/ShaderAssetTestSupport.h"
#include "Runtime/Utilities/CommandLine.h"

namespace
{
// Google Test calls an Environment's SetUp before the first test starts, so the shader and
// material classes are prepared ahead of the fixture code that builds shaders and materials from
// them.
class SkyboxEnvironment : public testing::Environment
{
public:
    void SetUp() override { PrepareShaderAssetClasses(&RegisterMaterialsClassCallbacks); }
};
// Registration has to happen before RUN_ALL_TESTS, which the initializer of a namespace-scope
// constant ensures. Google Test takes ownership of the environment, so the new has no matching
// delete.
const auto* const g_Environment = testing::AddGlobalTestEnvironment(new SkyboxEnvironment);

// Joins one TestPass per entry, in list order, so the length of the list is the number of passes
// in the shader.
std::string Passes(const std::vector<const char*>& lightModes)
{
    std::string body;
    for (const char* mode : lightModes)
        body += TestPass(std::string("Tags { \"LightMode\" = \"") + mode + "\" }");
    return body;
}

class SkyboxDrawingTest : public ShaderAssetTest
{
protected:
    void SetUp() override
    {
        ShaderAssetTest::SetUp();
        InstallFakeGpuProgramFactories(true);
        MakeErrorShader();
    }
    // Runs in reverse of SetUp. The sky buffers stay alive between draws, so they are released
    // here while the device member still exists; Google Test destroys the fixture's members only
    // after TearDown returns.
    void TearDown() override
    {
        ReleaseSkyboxBuffers();
        ShaderAssetTest::TearDown();
        RemoveFakeGpuProgramFactories();
    }
    Material* MakeSky(const std::vector<const char*>& lightModes)
    {
        Shader* shader = MakeShader(TestShaderSource("Test/Sky", Passes(lightModes)), "Sky");
        EXPECT_TRUE(shader->IsSupported());
        Material* material = Material::CreateMaterial(shader, 0);
        m_Objects.push_back(material->GetInstanceID());
        return material;
    }
    SkyboxView View() const
    {
        Matrix4x4f projection;
        projection.SetPerspective(60.0f, 1.0f, 0.003f, 1000.0f);
        return SkyboxView{0.3f, 1000.0f, Vector3f(1, 2, 3), false, projection};
    }

    ScopedFakeGfxDevice device;
};

TEST_F(SkyboxDrawingTest, SixUnlitPassesDrawSixCubeFacesAndOtherwiseTheSphereOncePerUsablePass)
{
    struct Case
    {
        std::vector<const char*> passes;
        std::vector<std::pair<int, int>> ranges; // first vertex, count
    };
    const std::vector<const char*> six(6, "Always");
    const std::vector<std::pair<int, int>> sphere(6, {0, 5040});
    // Cube faces need exactly six passes, each "Always": pass i then draws six vertices from 6 *
    // i. Otherwise a usable pass draws the 5040 sphere vertices from vertex 0. In the last case
    // three passes give two draws: ForwardBase and Vertex passes are drawn in the rows above, so
    // ForwardAdd is the one skipped.
    const Case cases[] = {
        {six, {{0, 6}, {6, 6}, {12, 6}, {18, 6}, {24, 6}, {30, 6}}},
        // A lit shader's six passes are no cube faces.
        {{"ForwardBase", "Always", "Always", "Always", "Always", "Always"}, sphere},
        {{"Vertex", "Vertex", "Vertex", "Vertex", "Vertex", "Vertex"}, sphere},
        {{"Always", "Always", "Always", "Always", "Always"}, {sphere.begin(), sphere.end() - 1}},
        {{"Always"}, {{0, 5040}}},
        {{"ForwardBase", "ForwardAdd", "Vertex"}, {{0, 5040}, {0, 5040}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.passes.size() << " " << c.passes[0]);
        Material* sky = MakeSky(c.passes);
        // Drops what earlier cases recorded, so the ranges read back belong to this case alone.
        device->ClearCalls();
        DrawSkybox(sky, View());
        std::vector<std::pair<int, int>> ranges;
        for (const DrawBuffersRange& r : device->GetAllDrawRanges())
            ranges.push_back({r.firstVertex, r.vertexCount});
        EXPECT_EQ(c.ranges, ranges);
    }
}

TEST_F(SkyboxDrawingTest, MatricesAreRestoredAndANullMaterialDrawsNothing)
{
    Matrix4x4f world, view, projection;
    world.SetTranslate(Vector3f(1, 0, 0));
    view.SetTranslate(Vector3f(0, 1, 0));
    projection.SetPerspective(50.0f, 2.0f, 1.0f, 10.0f);
    device->SetViewMatrix(view);
    device->SetWorldMatrix(world);
    device->SetProjectionMatrix(projection);
    // The three setters above go through the same device, so the record is emptied before the null
    // draw is expected to leave it empty.
    device->ClearCalls();
    DrawSkybox(nullptr, View());
    EXPECT_EQ("", device->CallNames());
    DrawSkybox(MakeSky({"Always"}), View());
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(world[i], device->GetWorldMatrix()[i]);
        EXPECT_EQ(view[i], device->GetViewMatrix()[i]);
        EXPECT_EQ(projection[i], device->GetProjectionMatrix()[i]);
    }
}

TEST_F(SkyboxDrawingTest, TheSphereBuffersAreReleasedAfterEachDrawOnlyInNativeTestRuns)
{
    const struct
    {
        std::vector<const char*> arguments;
        int buffersLeft; // after the sphere was drawn
    } cases[] = {{{"player"}, 1}, {{"player", "-runNativeTests"}, 0}, {{"player", "-batchmode"}, 1}};
    Material* sky = MakeSky({"Always"});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments.back());
        // Starts each case without sky buffers. Otherwise a sphere left by the previous case would
        // already be counted in before, and the draw would add nothing.
        ReleaseSkyboxBuffers();
        SetupCommandLine(int(c.arguments.size()), const_cast<const char**>(c.arguments.data()));
        const int before = device->GetLiveBufferCount();
        DrawSkybox(sky, View());
        EXPECT_EQ(before + c.buffersLeft, device->GetLiveBufferCount());
    }
    // The command line is process-wide, so the last case's arguments are cleared for the tests
    // that follow.
    SetupCommandLine(0, nullptr);
}

TEST(SkyboxProjection, HasNoFarPlane)
{
    Matrix4x4f camera;
    camera.SetPerspective(60.0f, 1.5f, 0.003f, 1000.0f);
    for (bool ortho : {false, true})
    {
        SCOPED_TRACE(ortho);
        const Matrix4x4f p = MakeSkyboxProjection(SkyboxView{0.3f, 1000.0f, Vector3f(0, 0, 0), ortho, camera});
        // With w = d at distance d, these terms give a depth of 0.999999 - 0.003 * 1.999999 / d.
        // That is -1 at d = 0.003 and approaches 0.999999 as d grows, so distant sky stays just
        // inside the depth limit of 1.
        EXPECT_FLOAT_EQ(-0.999999f, p.Get(2, 2));
        EXPECT_FLOAT_EQ(0.003f * -1.999999f, p.Get(2, 3));
        EXPECT_EQ(-1.0f, p.Get(3, 2));
        // An orthographic camera has no field of view to copy, so both scales become 1, which is a
        // 90 degree view.
        EXPECT_FLOAT_EQ(ortho ? 1.0f : camera.Get(0, 0), p.Get(0, 0));
        EXPECT_FLOAT_EQ(ortho ? 1.0f : camera.Get(1, 1), p.Get(1, 1));
        EXPECT_EQ(0.0f, p.Get(3, 3));
    }
}
} // namespace
