/*
 * Checks the sky's generated geometry, its cached vertex buffers, the lighting values set for it
 * and the refusal rules of procedural draws. The geometry tests call the builders directly and
 * need no device. The others install a ScopedFakeGfxDevice first, then compare its buffers,
 * built-in parameters, call log or frame statistics before and after the call under test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/RenderLoops/ImmediateMesh.h"
#include "Runtime/RenderLoops/SkyboxDrawing.h"
#include "Runtime/RenderLoops/SkyboxMeshes.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"
#include "Runtime/Shaders/FastPropertyName.h"

namespace
{
TEST(SkyboxSphere, HorizonPassesGrowTheSphereAndEveryVertexIsAUnitDirection)
{
    // These are vertex counts at three per triangle, so 0, 1 and 2 passes give 512, 960 and 1680
    // triangles.
    const size_t expected[] = {1536, 2880, 5040};
    for (int passes = 0; passes < 3; ++passes)
    {
        dynamic_array<Vector3f> sphere;
        BuildSkyboxSphere(passes, sphere);
        EXPECT_EQ(expected[passes], sphere.size()) << passes;
        // The midpoint of two different unit directions is shorter than 1, so this catches added
        // vertices that were not normalised. ASSERT stops at the first bad one.
        for (const Vector3f& v : sphere)
            ASSERT_NEAR(1.0f, Magnitude(v), 1e-5f);
    }
}

TEST(SkyboxSphere, HorizonIsRefinedNearYZeroOnly)
{
    // After refinement more triangles touch the band |y| < 0.25 than before.
    auto countNearHorizon = [](int passes) {
        dynamic_array<Vector3f> sphere;
        BuildSkyboxSphere(passes, sphere);
        int n = 0;
        // The vertices are unindexed, three in a row per triangle. A triangle counts only if all
        // three corners lie inside the band.
        for (size_t i = 0; i < sphere.size(); i += 3)
            n += std::fabs(sphere[i].y) < 0.25f && std::fabs(sphere[i + 1].y) < 0.25f && std::fabs(sphere[i + 2].y) < 0.25f;
        return n;
    };
    EXPECT_GT(countNearHorizon(2), countNearHorizon(0));
}

TEST(SkyboxCube, FaceFIsVertices6fTo6fPlus5OnItsPlane)
{
    // axis, sign of faces +Z, -Z, +X, -X, +Y, -Y
    const int axis[6] = {2, 2, 0, 0, 1, 1};
    const float sign[6] = {1, -1, 1, -1, 1, -1};
    const SkyboxCubeVertex* v = GetSkyboxCubeVertices();
    for (int face = 0; face < 6; ++face)
        for (int i = 6 * face; i < 6 * face + 6; ++i)
        {
            // Picks the coordinate along the face's axis, which must be exactly 1 or -1. For face
            // 3 that is x = -1 on vertices 18 to 23.
            const float p[3] = {v[i].x, v[i].y, v[i].z};
            EXPECT_EQ(sign[face], p[axis[face]]) << face << " " << i;
            EXPECT_EQ(0xFFFFFFFFu, v[i].color);
        }
    // First triangle of +Z: top-left, top-right, bottom-right with uv (0,1), (1,1), (1,0).
    EXPECT_EQ(-1.0f, v[0].x);
    EXPECT_EQ(1.0f, v[0].y);
    EXPECT_EQ(0.0f, v[0].u);
    EXPECT_EQ(1.0f, v[0].v);
    EXPECT_EQ(1.0f, v[2].x);
    EXPECT_EQ(-1.0f, v[2].y);
    EXPECT_EQ(1.0f, v[2].u);
    EXPECT_EQ(0.0f, v[2].v);
}

TEST(SkyboxBuffers, AreMadeOnceUploadedWholeAndReleased)
{
    ScopedFakeGfxDevice device;
    // Live buffers are compared with this starting count, so buffers that exist already do not
    // disturb the result.
    const int before = device->GetLiveBufferCount();
    VertexBuffer* sphere = GetSkyboxSphereBuffer();
    VertexBuffer* cube = GetSkyboxCubeBuffer();
    ASSERT_NE(nullptr, sphere);
    EXPECT_EQ(sphere, GetSkyboxSphereBuffer());
    EXPECT_EQ(cube, GetSkyboxCubeBuffer());
    // This refers to storage inside the fake buffer, so it may be read only until
    // ReleaseSkyboxBuffers.
    const auto& sphereBytes = static_cast<FakeVertexBuffer*>(sphere)->data;
    // 5040 is the size after two horizon passes, and 5040 * 28 is 141120 bytes. It has to be an
    // ASSERT because the loop below reads that whole range.
    ASSERT_EQ(size_t(5040 * 28), sphereBytes.size());
    for (size_t i = 0; i < 5040; ++i)
    {
        SkyboxSphereVertex v;
        std::memcpy(&v, sphereBytes.data() + i * 28, 28);
        ASSERT_EQ(v.position.x, v.uv.x);
        ASSERT_EQ(v.position.y, v.uv.y);
        ASSERT_EQ(v.position.z, v.uv.z);
    }
    // 864 bytes are 36 vertices, six for each of six faces, at 24 bytes each.
    EXPECT_EQ(0, std::memcmp(static_cast<FakeVertexBuffer*>(cube)->data.data(), GetSkyboxCubeVertices(), 864));
    // Four getter calls add only two buffers, since the repeated calls return the cached ones.
    EXPECT_EQ(before + 2, device->GetLiveBufferCount());
    // The getters keep their buffers between calls, so they must be released while the fake device
    // still exists.
    ReleaseSkyboxBuffers();
    EXPECT_EQ(before, device->GetLiveBufferCount());
}

TEST(SkyboxLighting, WithoutASunTheLightIsBlackAndPointsDownZ)
{
    ScopedFakeGfxDevice device;
    int color = -1, position = -1;
    ASSERT_TRUE(FindBuiltinVectorParam("_LightColor0", color));
    ASSERT_TRUE(FindBuiltinVectorParam("_WorldSpaceLightPos0", position));
    // Starts from white so that the black found afterwards can only come from the call.
    device->GetBuiltinParamValues().vectors[color] = Vector4f(1, 1, 1, 1);
    SetSkyboxLightingProperties(*device);
    EXPECT_EQ(Vector4f(0, 0, 0, 0), device->GetBuiltinParamValues().vectors[color]);
    EXPECT_EQ(Vector4f(0, 0, -1, 0), device->GetBuiltinParamValues().vectors[position]);
}

TEST(SkyboxLighting, VertexLightsAreSwitchedOffAndTheAmbientHarmonicsZeroedThroughASheet)
{
    ScopedFakeGfxDevice device;
    Vector4f* vectors = device->GetBuiltinParamValues().vectors;
    auto slot = [](const std::string& name) {
        int index = -1;
        EXPECT_TRUE(FindBuiltinVectorParam(name.c_str(), index)) << name;
        return index;
    };
    struct Case
    {
        std::string name;
        Vector4f expected;
    };
    // Holds 24 entries: a colour and a position for each of eight lights, the light parameters and
    // seven harmonics. velmo_SHC is the only harmonic expected with w = 1.
    std::vector<Case> cases;
    for (int i = 0; i < 8; ++i)
    {
        cases.push_back({"velmo_LightColor" + std::to_string(i), Vector4f(0, 0, 0, 0)});
        cases.push_back({"velmo_LightPosition" + std::to_string(i), Vector4f(0, 0, 1, 0)});
    }
    cases.push_back({"velmo_VertexLightParams", Vector4f(0, 0, 1, 0)});
    for (const char* name : {"velmo_SHAr", "velmo_SHAg", "velmo_SHAb", "velmo_SHBr", "velmo_SHBg", "velmo_SHBb"})
        cases.push_back({name, Vector4f(0, 0, 0, 0)});
    cases.push_back({"velmo_SHC", Vector4f(0, 0, 0, 1)});
    // Fills each slot with 7, a value no case expects, so a parameter the call leaves untouched
    // fails the comparison.
    for (const Case& c : cases)
        vectors[slot(c.name)] = Vector4f(7, 7, 7, 7);
    // Drops calls logged so far, so the count at the end covers only the lighting call: one sheet
    // upload for all the values.
    device->ClearCalls();

    SetSkyboxLightingProperties(*device);
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, vectors[slot(c.name)]) << c.name;
    EXPECT_EQ(1, device->CountCalls("SetShaderPropertiesCopied"));
}

TEST(ProceduralDraws, RefusalsAreLoggedAndNothingIsDrawn)
{
    ScopedFakeGfxDevice device;
    struct Case
    {
        bool instancing, indirect;
        int instances;
        bool indirectCall;
        uint32_t buffer;
        const char* message; // null: drawn
    };
    // A single instance draws without instancing, two do not. For indirect draws, buffer 5 is
    // refused when the capability is missing, and buffer 0 is refused even when it is present.
    const Case cases[] = {
        {false, false, 1, false, 0, nullptr},
        {false, false, 2, false, 0, "Can't do instanced Graphics.DrawProcedural"},
        {true, false, 2, false, 0, nullptr},
        {true, false, 1, true, 5, "Can't do indirect Graphics.DrawProcedural"},
        {true, true, 1, true, 0, "Graphics.DrawProcedural with invalid buffer"},
        {true, true, 1, true, 5, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.instancing << c.indirect << c.instances << c.indirectCall);
        GetGraphicsCapabilities().hasInstancing = c.instancing;
        GetGraphicsCapabilities().hasIndirectDraw = c.indirect;
        // The device and its statistics live across all cases, so each case measures differences.
        // The log capture is created anew per case and needs none.
        const int drawsBefore = device->GetFrameStats().GetDrawCalls().count;
        const int verticesBefore = device->GetFrameStats().GetDrawCalls().vertices;
        SerializeLogCapture capture;
        if (c.indirectCall)
            DrawProceduralIndirect(kPrimitiveTriangles, c.buffer, 0);
        else
            DrawProcedural(kPrimitiveTriangles, 6, c.instances);
        EXPECT_EQ(c.message != nullptr ? 1u : 0u, capture.Messages().size());
        if (c.message != nullptr)
        {
            EXPECT_EQ(1u, capture.Count(c.message));
        }
        EXPECT_EQ(c.message != nullptr ? 0 : 1, device->GetFrameStats().GetDrawCalls().count - drawsBefore);
        // A direct draw adds 6 vertices per instance, 12 for two. An indirect draw takes its
        // counts from the buffer, so there is no number to compare here.
        if (c.message == nullptr && !c.indirectCall)
        {
            EXPECT_EQ(6 * c.instances, device->GetFrameStats().GetDrawCalls().vertices - verticesBefore);
        }
    }
}
} // namespace
