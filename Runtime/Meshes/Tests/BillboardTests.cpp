// Billboard camera parameters: the vectors of a view, the keyword, the
// scope the shadow pass uses, and every camera render setting them.
#include <cmath>

#include <gtest/gtest.h>

#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Meshes/Billboard.h"
#include "Runtime/Meshes/MeshVertexFormat.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// The index starts at -1, so a name the lookup does not fill in gives a negative value that a test
// can assert on before it indexes the vector array.
int VectorIndex(const char* name)
{
    int index = -1;
    FindBuiltinVectorParam(name, index);
    return index;
}

TEST(BillboardVectors, FromTheViewMatrix)
{
    const float kPi = 3.14159265f;
    Matrix4x4f lookDown = Matrix4x4f::identity;
    // Rows: right (1, 0, 0), up (0, 0, -1), back (0, 1, 0): the camera looks
    // straight down and the third row is vertical.
    lookDown.Get(1, 1) = 0.0f;
    lookDown.Get(1, 2) = -1.0f;
    // With the third row at (0, 1, 0), a cross product with world up is zero. The expected tangent
    // is then the first row itself, (2, 0, 0) with its length kept, and the expected normal is (0,
    // 0, -1), whose heading is atan2(-1, 0) wrapped to 3 pi / 2.
    lookDown.Get(2, 1) = 1.0f;
    lookDown.Get(2, 2) = 0.0f;
    lookDown.Get(0, 0) = 2.0f; // a scaled first row stays unnormalised
    Matrix4x4f turned = Matrix4x4f::identity;
    // Third row (1, 0, 0): the camera's z axis along world +x.
    turned.Get(2, 0) = 1.0f;
    // The first row is still (1, 0, 0), so this is no true rotation. The expected tangent (0, 0,
    // 1) therefore has to come from the third row and not from the first.
    turned.Get(2, 2) = 0.0f;
    struct Case
    {
        const char* name;
        Matrix4x4f view;
        Vector3f tangent, normal;
        float angle;
    };
    // In the first and last case the normal is the third row and the tangent is normal x (0, 1,
    // 0): (0, 0, 1) gives (-1, 0, 0), and (1, 0, 0) gives (0, 0, 1). The angle is atan2(normal.z,
    // normal.x), so pi / 2 and 0.
    const Case cases[] = {
        {"identity", Matrix4x4f::identity, Vector3f(-1, 0, 0), Vector3f(0, 0, 1), kPi / 2},
        {"straight down", lookDown, Vector3f(2, 0, 0), Vector3f(0, 0, -1), 3.0f * kPi / 2.0f},
        {"turned", turned, Vector3f(0, 0, 1), Vector3f(1, 0, 0), 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const BillboardVectors v = CalculateBillboardVectors(c.view);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(v.tangent[i], c.tangent[i], 1e-6f) << i;
            EXPECT_NEAR(v.normal[i], c.normal[i], 1e-6f) << i;
        }
        EXPECT_NEAR(v.angle, c.angle, 1e-6f);
        EXPECT_GE(v.angle, 0.0f);
    }
    // A heading with negative atan2 wraps into [0, 2 pi).
    Matrix4x4f back = Matrix4x4f::identity;
    back.Get(2, 2) = -1.0f;
    // The third row is (0, 0, -1): atan2(-1, 0) is -pi / 2, and adding 2 pi gives 3 pi / 2.
    EXPECT_NEAR(CalculateBillboardVectors(back).angle, 3.0f * kPi / 2.0f, 1e-5f);
}

TEST(BillboardParams, KeywordVectorsAndScope)
{
    BuiltinShaderParamValues params;
    ShaderKeywordSet keywords = {};
    const int keyword = GetBillboardFaceCameraPosKeyword();
    const int camera = VectorIndex("velmo_BillboardCameraParams");
    const int tangent = VectorIndex("velmo_BillboardTangent");
    ASSERT_GE(camera, 0);
    // The position goes to x, y and z of the camera vector and the angle to w, which is pi / 2 for
    // the identity view.
    SetBillboardCameraParams(keywords, params, true, Matrix4x4f::identity, Vector3f(1, 2, 3));
    EXPECT_TRUE(keywords.IsEnabled(keyword));
    EXPECT_EQ(params.vectors[camera].x, 1.0f);
    EXPECT_EQ(params.vectors[camera].z, 3.0f);
    EXPECT_NEAR(params.vectors[camera].w, 1.5707964f, 1e-6f);
    EXPECT_EQ(params.vectors[tangent].x, -1.0f);
    SetBillboardCameraParams(keywords, params, false, Matrix4x4f::identity, Vector3f(1, 2, 3));
    EXPECT_FALSE(keywords.IsEnabled(keyword)) << "false clears a set keyword";

    // A scope without Set restores nothing, even after others wrote.
    {
        BillboardParamsScope scope(keywords, params);
        // These writes outlast the block on purpose: the next scope has to save 9 and a set
        // keyword, values that its own Set then changes.
        params.vectors[camera] = Vector4f(9, 9, 9, 9);
        keywords.Enable(keyword);
    }
    EXPECT_EQ(params.vectors[camera].x, 9.0f);
    EXPECT_TRUE(keywords.IsEnabled(keyword));

    // With Set, the saved keyword bit and vectors come back.
    {
        BillboardParamsScope scope(keywords, params);
        Matrix4x4f light = Matrix4x4f::identity;
        light.Get(2, 2) = -1.0f;
        // Set changes all three saved things: the keyword goes off, the camera vector takes 5, and
        // the tangent for a third row of (0, 0, -1) points along +x. The -1 checked after the
        // block is thus a restored value.
        scope.Set(false, light, Vector3f(5, 5, 5));
        EXPECT_FALSE(keywords.IsEnabled(keyword));
        EXPECT_EQ(params.vectors[camera].x, 5.0f);
    }
    EXPECT_TRUE(keywords.IsEnabled(keyword));
    EXPECT_EQ(params.vectors[camera].x, 9.0f);
    EXPECT_EQ(params.vectors[tangent].x, -1.0f);
}

// Adds nothing to CameraTest; it gives these tests a suite name of their own.
class BillboardCameraTest : public CameraTest
{
};

TEST_F(BillboardCameraTest, EveryCameraRenderSetsTheParameters)
{
    // Has to come before the render: the camera reaches the billboard code through a service slot,
    // which the last check of this test finds null again after the cleanup.
    InitializeBillboardParams();
    Camera* camera = MakeCamera("Camera");
    camera->GetGameObject().GetTransformComponent()->SetPosition(Vector3f(4, 5, 6));
    const int index = VectorIndex("velmo_BillboardCameraParams");
    // Zeroing the vector and setting the keyword first means that the 4, the 6 and the cleared
    // keyword below can only come from the render.
    GetGfxDevice().GetBuiltinParamValues().vectors[index] = Vector4f(0, 0, 0, 0);
    ShaderPassContext& context = GetShaderPassContext();
    context.keywords.Enable(GetBillboardFaceCameraPosKeyword());
    camera->SetupRenderWithOwnParams(context, 0);
    const Vector4f value = GetGfxDevice().GetBuiltinParamValues().vectors[index];
    EXPECT_EQ(value.x, 4.0f);
    EXPECT_EQ(value.z, 6.0f);
    EXPECT_FALSE(context.keywords.IsEnabled(GetBillboardFaceCameraPosKeyword())) << "no quality level: off";
    CleanupBillboardParams();
    EXPECT_EQ(GetCameraRenderingServices().setBillboardCameraParams, nullptr);
}

TEST(BillboardLayout, ThirtySixByteStream)
{
    MeshVertexFormat* format = GetBillboardVertexFormat();
    ASSERT_NE(format, nullptr);
    const ChannelInfo* channels = format->GetChannels();
    EXPECT_EQ(channels[0].dimension, 3);
    EXPECT_EQ(channels[3].offset, 12);
    EXPECT_EQ(channels[4].offset, 20);
    EXPECT_EQ(channels[4].dimension, 4);
    EXPECT_EQ(format->GetStreamCount(), 1);
    // 0x19 is bits 0, 3 and 4, the three channels checked above. Position takes bytes 0 to 11,
    // channel 3 takes 12 to 19 and channel 4 has four floats from 20, which ends the vertex at 36.
    EXPECT_EQ(format->GetChannelMask(), 0x19u);
    CleanupBillboardParams();
}
} // namespace
