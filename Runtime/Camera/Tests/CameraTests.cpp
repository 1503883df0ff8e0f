// The camera component: consistency rules, its stored form, targets,
// matrices, built-in parameters, viewport and conversions.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/Tests/Support/ObjectTransferTestSupport.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GfxDevice/DeviceMatrixUtils.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// Compares the 16 elements one by one and carries on after a mismatch, so a failure lists each
// wrong element. A tolerance of 0 asks for equal values, which the tests use where a matrix must
// be handed back untouched.
void ExpectMatrixNear(const Matrix4x4f& a, const Matrix4x4f& b, float tolerance)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
}

// Dereferences without a check, so the camera must sit on a game object with a Transform, as
// MakeCamera arranges.
Transform& TransformOf(Camera& camera)
{
    return *camera.GetGameObject().GetTransformComponent();
}

// The display index is ignored, so this size is reported for whichever display is asked about. A
// camera on display 0 is still expected to use the screen size, which shows that it does not take
// its size from here.
void AddSecondDisplayOf1920x1080()
{
    CameraDisplayServices& displays = GetCameraDisplayServices();
    displays.getDisplayCount = [] { return 2; };
    displays.getRenderingSize = [](int, int& width, int& height) {
        width = 1920;
        height = 1080;
        return true;
    };
}

// Members not set here are zero. The surface is flagged as colour even where a test passes it in
// the depth slot.
RenderSurface MakeSurface(int width, int height)
{
    RenderSurface surface = {};
    surface.width = width;
    surface.height = height;
    surface.colorSurface = true;
    return surface;
}
}

// Runs the setters first and CheckConsistency after them, because the rules tie the values
// together: the near limit depends on the projection type and the far limit depends on the
// resulting near plane.
TEST_F(CameraTest, CheckConsistencyClampsPlanesAndRenderingPath)
{
    struct Case
    {
        bool orthographic;
        float nearPlane, farPlane;
        int path;
        float expectedNear, expectedFar;
        int expectedPath;
    };
    // A perspective near plane is raised to at least 0.01, while an orthographic one may be zero
    // or negative. Far is then kept at least 0.01 beyond near: near 0 becomes 0.01 and far 0
    // becomes 0.02, and the orthographic pair -2 and -3 ends as -2 and -1.99. The path is held
    // between -1 and 3, so 7 gives 3 and -5 gives -1.
    const Case cases[] = {
        {false, 0.0f, 0.0f, 0, 0.01f, 0.02f, 0},
        {true, 0.0f, 0.0f, 2, 0.0f, 0.01f, 2},
        {false, 0.3f, 1000.0f, 7, 0.3f, 1000.0f, 3},
        {false, 0.3f, 1000.0f, -5, 0.3f, 1000.0f, -1},
        {true, -2.0f, -3.0f, -1, -2.0f, -1.99f, -1},
    };
    // One camera serves all the cases, so each case sets all four inputs and nothing carries over
    // from the one before.
    Camera* camera = MakeCamera("Cam");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "ortho " << c.orthographic << " near " << c.nearPlane << " path " << c.path);
        camera->SetOrthographic(c.orthographic);
        camera->SetNear(c.nearPlane);
        camera->SetFar(c.farPlane);
        camera->SetRenderingPath(c.path);
        camera->CheckConsistency();
        EXPECT_FLOAT_EQ(camera->GetNear(), c.expectedNear);
        EXPECT_FLOAT_EQ(camera->GetFar(), c.expectedFar);
        EXPECT_EQ(camera->GetStoredRenderingPath(), c.expectedPath);
    }
}

TEST_F(CameraTest, DefaultsAfterReset)
{
    Camera* camera = MakeCamera("Cam");
    EXPECT_EQ(camera->GetClearFlags(), 1u);
    // Colour channels are stored as eighths of a byte range: 49 / 255 gives 0.19215687 and the
    // alpha 5 / 255 gives 0.019607844.
    EXPECT_FLOAT_EQ(camera->GetBackgroundColor().r, 0.19215687f);
    EXPECT_FLOAT_EQ(camera->GetBackgroundColor().a, 0.019607844f);
    EXPECT_EQ(camera->GetNormalizedViewportRect(), Rectf(0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_FLOAT_EQ(camera->GetFov(), 60.0f);
    EXPECT_EQ(camera->GetCullingMask(), 0xFFFFFFFFu);
    // Registered: the implicit aspect follows the 800x600 screen.
    EXPECT_FLOAT_EQ(camera->GetAspect(), 800.0f / 600.0f);
}

// The stored form round-trips, an old field name loads into the new field and
// a version-1 culling mask with bit 5 covers the upper layers too.
TEST_F(CameraTest, StoredFormReadsOldNamesAndOldCullingMasks)
{
    // Each value set here differs from the camera's default where the loaded copy is checked, so a
    // field that was skipped on reading would show up as its default.
    Camera* source = MakeCamera("Source");
    source->SetOrthographic(true);
    source->SetOrthographicSize(7.5f);
    source->SetClearFlags(2);
    source->SetBackgroundColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
    source->SetNormalizedViewportRect(Rectf(0.5f, 0.0f, 0.5f, 1.0f));
    source->SetTargetDisplay(0);

    // The tree describes the layout of the bytes to the safe reader. The test writes with the
    // current code and edits the tree, so the same bytes pass for data saved under an older name
    // or version.
    TypeTree tree;
    BuildTypeTree(*source, tree);
    const int ortho = tree.FindChildByPath(0, "orthographic");
    const int mask = tree.FindChildByPath(0, "m_CullingMask");
    ASSERT_GE(ortho, 0);
    ASSERT_GE(mask, 0);
    EXPECT_STREQ(tree.TypeName(mask), "BitField");
    EXPECT_EQ(tree.NodeAt(0).m_Version, 2);
    EXPECT_EQ(tree.NodeAt(mask).m_Version, 2);
    // Changes the name in the tree but not the bytes. The reader has to map this spelling to the
    // orthographic field, or the loaded camera would stay perspective.
    tree.SetFieldName(ortho, "is ortho graphic");

    struct Case
    {
        int maskVersion;
        uint32_t stored;
        uint32_t expected;
    };
    // In a version-1 mask, bit 5 (0x20) also switches on the upper 16 bits, giving 0xFFFF0020.
    // 0x11 has bits 0 and 4 but not bit 5, so it loads unchanged. The same 0x20 marked as version
    // 2 is taken as it stands.
    const Case cases[] = {
        {1, 0x00000020u, 0xFFFF0020u},
        {1, 0x00000011u, 0x00000011u},
        {2, 0x00000020u, 0x00000020u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "version " << c.maskVersion << " mask " << c.stored);
        source->SetCullingMask(c.stored);
        // The version sits on the mask node alone; the camera's own node keeps version 2. It has
        // to be set before the read, since the reader takes it from the tree.
        tree.NodeAt(mask).m_Version = int16_t(c.maskVersion);
        const std::vector<uint8_t> bytes = WriteObjectBytes(*source, kNoTransferOptions);
        // A new camera for each case, so no value from an earlier read can hide a field that
        // failed to load.
        Camera* loaded = MakeCamera("Loaded");
        ReadObjectBytesSafe(*loaded, bytes, tree, kNoTransferOptions);
        EXPECT_TRUE(loaded->GetOrthographic());
        EXPECT_FLOAT_EQ(loaded->GetOrthographicSize(), 7.5f);
        EXPECT_EQ(loaded->GetClearFlags(), 2u);
        EXPECT_FLOAT_EQ(loaded->GetBackgroundColor().b, 0.75f);
        EXPECT_EQ(loaded->GetNormalizedViewportRect(), Rectf(0.5f, 0.0f, 0.5f, 1.0f));
        EXPECT_EQ(loaded->GetCullingMask(), c.expected);
    }
}

TEST_F(CameraTest, ACameraForAMissingDisplayDisablesItself)
{
    // With two displays the valid indices are 0 and 1, so index 2 is the first one that is
    // missing.
    GetCameraDisplayServices().getDisplayCount = [] { return 2; };
    Camera* second = MakeCamera("Second");
    // The camera is switched off before its display changes and on again afterwards, so the
    // display check is exercised by the enabling step.
    second->SetEnabled(false);
    second->SetTargetDisplay(1);
    second->SetEnabled(true);
    EXPECT_TRUE(second->GetEnabled());

    Camera* third = MakeCamera("Third");
    third->SetEnabled(false);
    third->SetTargetDisplay(2);
    third->SetEnabled(true);
    // The refusal shows in the enabled flag itself, not just in the render manager's list.
    EXPECT_FALSE(third->GetEnabled());
    EXPECT_EQ(GetRenderManager().GetOnscreenCameras().size(), 1u) << "only the display-1 camera stays listed";
}

TEST_F(CameraTest, ReleasedTargetTextureIsDroppedWithAnError)
{
    Camera* camera = MakeCamera("Cam");
    Object* texture = MakeRenderTexture();
    camera->SetTargetTexture(texture);
    EXPECT_EQ(camera->GetTargetTexture(), texture);
    // Setting a texture moves the camera from the on-screen list to the off-screen list; the
    // release below has to move it back.
    EXPECT_EQ(GetRenderManager().GetOffscreenCameras().size(), 1u);

    LogCapture log;
    // The release is reported to the render manager, which passes it on to the camera using the
    // texture. The camera then drops its pointer, so it does not keep a target whose surfaces are
    // gone.
    GetRenderManager().OnRenderTextureReleased(nullptr, texture);
    EXPECT_EQ(camera->GetTargetTexture(), nullptr);
    EXPECT_TRUE((log.CountContaining("Releasing render texture that is set as Camera.targetTexture!") > 0));
    EXPECT_EQ(GetRenderManager().GetOnscreenCameras().size(), 1u) << "back on screen";

    // An asset target stays; only its surfaces are forgotten.
    Object* asset = MakeRenderTexture(true);
    // Being persistent is what separates this texture from the first one: the same notice now
    // leaves the target set and logs nothing.
    camera->SetTargetTexture(asset);
    LogCapture quiet;
    camera->CheckReleasedRenderTexture(nullptr, asset);
    EXPECT_EQ(camera->GetTargetTexture(), asset);
    EXPECT_EQ(quiet.GetCount(), 0u);
}

// A refused call must leave the earlier target whole, so a valid target is set first and checked
// again after the failure.
TEST_F(CameraTest, SetTargetBuffersRefusesMoreThanEightSurfaces)
{
    Camera* camera = MakeCamera("Cam");
    RenderSurface surfaces[9];
    RenderSurface* pointers[9];
    for (int i = 0; i < 9; ++i)
    {
        surfaces[i] = MakeSurface(64, 32);
        pointers[i] = &surfaces[i];
    }
    // Two colour surfaces are used from the array, and the ninth entry serves as depth so that it
    // cannot be mistaken for either of them. The aspect comes from the first surface: 64 / 32 = 2.
    EXPECT_TRUE(camera->SetTargetBuffers(nullptr, 2, pointers, pointers[8], nullptr));
    EXPECT_EQ(camera->GetTargetColorSurfaceCount(), 2);
    EXPECT_FLOAT_EQ(camera->GetAspect(), 2.0f) << "the first surface sizes the target";

    LogCapture log;
    EXPECT_FALSE(camera->SetTargetBuffers(nullptr, 9, pointers, nullptr, nullptr));
    EXPECT_TRUE((log.CountContaining("at most 8") > 0));
    EXPECT_EQ(camera->GetTargetColorSurfaceCount(), 2) << "target unchanged";
    EXPECT_EQ(camera->GetTargetColorSurface(0), pointers[0]);
    EXPECT_EQ(camera->GetTargetDepthSurface(), pointers[8]);
    // A negative count is refused like one that is too large.
    EXPECT_FALSE(camera->SetTargetBuffers(nullptr, -1, pointers, nullptr, nullptr));
}

// An aspect is either implicit, worked out from the viewport and target, or explicit, set by
// SetAspect. The explicit one holds until ResetAspect returns the camera to the implicit kind.
TEST_F(CameraTest, ExplicitAspectSurvivesViewportChanges)
{
    Camera* camera = MakeCamera("Cam");
    camera->SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 0.5f, 1.0f));
    // Half of the 800 pixel width is 400, over the full height of 600.
    EXPECT_FLOAT_EQ(camera->GetAspect(), 400.0f / 600.0f);
    camera->SetAspect(3.0f);
    camera->SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 1.0f, 1.0f));
    // Resetting the aspects through the render manager passes over cameras with an explicit
    // aspect, so 3 stays.
    GetRenderManager().ResetCameraAspects();
    EXPECT_FLOAT_EQ(camera->GetAspect(), 3.0f);
    camera->ResetAspect();
    EXPECT_FLOAT_EQ(camera->GetAspect(), 800.0f / 600.0f);
    SetScreenSize(300, 600);
    // The same call does refresh an implicit aspect: 300 / 600 = 0.5 for the new screen.
    GetRenderManager().ResetCameraAspects();
    EXPECT_FLOAT_EQ(camera->GetAspect(), 0.5f);
}

TEST_F(CameraTest, ScaleDoesNotChangeTheViewMatrix)
{
    Camera* camera = MakeCamera("Cam");
    Transform& transform = TransformOf(*camera);
    transform.SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
    // A quarter turn about Y, in radians. It puts the forward axis along world X, so a view matrix
    // that ignored rotation would fail the next check.
    transform.SetRotation(EulerToQuaternion(Vector3f(0.0f, float(M_PI) * 0.5f, 0.0f)));
    const Matrix4x4f unscaled = camera->GetWorldToViewMatrix();
    // The camera looks along -Z: a point in front has negative view z.
    const Vector3f forward = RotateVectorByQuat(transform.GetRotation(), Vector3f(0.0f, 0.0f, 1.0f));
    // The point lies 5 units ahead, so its view z should be about -5; the limit of -4.99 leaves
    // room for rounding.
    EXPECT_LT(unscaled.MultiplyPoint3(Vector3f(1.0f, 2.0f, 3.0f) + forward * 5.0f).z, -4.99f);

    // View space stays in world units. If the scale of 2 got into the matrix, distances in view
    // space would change and the comparison would fail.
    transform.SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
    ExpectMatrixNear(camera->GetWorldToViewMatrix(), unscaled, 1e-5f);
    transform.SetPosition(Vector3f(0.0f, 0.0f, 0.0f));
    // With this rotation the old translation x is about 3 in size, taken from the world z of 3. A
    // stale cached matrix would therefore not pass as 0.
    EXPECT_NEAR(camera->GetWorldToViewMatrix().GetPosition().x, 0.0f, 1e-6f) << "a move marks the matrix dirty";
}

// Keeps two sources of planes apart: the GetProjection getters work from the matrix in use, while
// GetNear returns the stored setting, which an explicit matrix does not alter.
TEST_F(CameraTest, ExplicitProjectionReportsItsOwnPlanes)
{
    Camera* camera = MakeCamera("Cam");
    Matrix4x4f projection;
    projection.SetPerspective(50.0f, 1.5f, 0.5f, 50.0f);
    camera->SetProjectionMatrix(projection);
    EXPECT_FALSE(camera->IsProjectionImplicit());
    EXPECT_NEAR(camera->GetProjectionNear(), 0.5f, 1e-4f);
    // Recovering a far plane from a perspective matrix magnifies rounding, so its tolerance is
    // wider than the one for the near plane.
    EXPECT_NEAR(camera->GetProjectionFar(), 50.0f, 1e-2f);
    EXPECT_FLOAT_EQ(camera->GetNear(), 0.3f);
    // Explicit matrices are never rebuilt by setting changes.
    camera->SetFov(90.0f);
    ExpectMatrixNear(camera->GetProjectionMatrix(), projection, 0.0f);

    // A restored implicit state rebuilds from the settings.
    CameraMatrixState state;
    // Reads the whole state, flips one flag and writes it back. The state still carries the
    // explicit matrix, so the implicit flag must cause a rebuild instead of that matrix being
    // used.
    camera->GetMatrixState(state);
    state.implicitProjection = true;
    camera->SetMatrixState(state);
    Matrix4x4f expected;
    expected.SetPerspective(90.0f, camera->GetAspect(), 0.3f, 1000.0f);
    ExpectMatrixNear(camera->GetProjectionMatrix(), expected, 1e-6f);

    // Resetting drops an explicit matrix for the one the settings give.
    camera->SetProjectionMatrix(projection);
    camera->ResetProjectionMatrix();
    EXPECT_TRUE(camera->IsProjectionImplicit());
    ExpectMatrixNear(camera->GetProjectionMatrix(), expected, 1e-6f);
}

TEST_F(CameraTest, ProjectionWithNearKeepsTheFrustumShape)
{
    Camera* camera = MakeCamera("Cam");
    Matrix4x4f implicitNear;
    // Implicit case: the matrix equals one built from the settings with 0.1 in place of the stored
    // near plane.
    camera->CalculateProjectionWithNear(0.1f, implicitNear);
    Matrix4x4f expected;
    expected.SetPerspective(60.0f, camera->GetAspect(), 0.1f, 1000.0f);
    ExpectMatrixNear(implicitNear, expected, 1e-5f);

    // An explicit off-centre frustum keeps its shape with the new near plane.
    Matrix4x4f offCentre;
    offCentre.SetFrustum(-0.1f, 0.3f, 0.2f, -0.1f, 0.3f, 1000.0f);
    camera->SetProjectionMatrix(offCentre);
    Matrix4x4f moved;
    camera->CalculateProjectionWithNear(0.6f, moved);
    Matrix4x4f scaled;
    // Frustum edges are measured on the near plane, so they grow with its distance. Moving it from
    // 0.3 to 0.6 doubles them: -0.1 becomes -0.2, 0.3 becomes 0.6 and 0.2 becomes 0.4. The far
    // plane stays at 1000.
    scaled.SetFrustum(-0.2f, 0.6f, 0.4f, -0.2f, 0.6f, 1000.0f);
    ExpectMatrixNear(moved, scaled, 1e-4f);
}

TEST_F(CameraTest, ShaderParamsOfOrthographicAndPerspectiveCameras)
{
    Camera* camera = MakeCamera("Cam");
    ShaderPassContext& context = GetShaderPassContext();
    // A reference to the device's live values, so each SetupShaderParams call below changes what
    // it shows. The vectors are copied out before they are checked.
    const BuiltinShaderParamValues& values = m_Device->Get().GetBuiltinParamValues();

    camera->SetOrthographic(true);
    camera->SetOrthographicSize(5.0f);
    camera->SetAspect(2.0f);
    camera->SetupShaderParams(context, camera->GetRenderingParams());
    // Holds the half width, the half height, 0 and an orthographic flag. Size 5 is the half
    // height, and with an aspect of 2 the half width is 10.
    const Vector4f ortho = values.vectors[kBuiltinVectorOrthoParams];
    EXPECT_FLOAT_EQ(ortho.x, 10.0f);
    EXPECT_FLOAT_EQ(ortho.y, 5.0f);
    EXPECT_FLOAT_EQ(ortho.z, 0.0f);
    EXPECT_FLOAT_EQ(ortho.w, 1.0f);
    const Matrix4x4f& projection = values.matrices[kBuiltinMatrixCameraProjection];
    EXPECT_FLOAT_EQ(projection.Get(0, 0), 1.0f / 10.0f) << "left -10, right 10";
    EXPECT_FLOAT_EQ(projection.Get(1, 1), 1.0f / 5.0f) << "bottom -5, top 5";

    camera->SetOrthographic(false);
    camera->SetupShaderParams(context, camera->GetRenderingParams());
    // With near 0.3 and far 1000 the ratio far / near is 3333.333. x is 1 minus the ratio, y is
    // the ratio, and z and w are those two divided by far: -3.332333 and 3.333333.
    const Vector4f z = values.vectors[kBuiltinVectorZBufferParams];
    EXPECT_NEAR(z.x, -3332.333f, 1e-2f);
    EXPECT_NEAR(z.y, 3333.333f, 1e-2f);
    EXPECT_NEAR(z.z, -3.332333f, 1e-5f);
    EXPECT_NEAR(z.w, 3.333333f, 1e-5f);
    EXPECT_FLOAT_EQ(values.vectors[kBuiltinVectorOrthoParams].w, 0.0f);
    const Vector4f projectionParams = values.vectors[kBuiltinVectorProjectionParams];
    EXPECT_FLOAT_EQ(projectionParams.x, 1.0f);
    // One over the far plane: 1 / 1000.
    EXPECT_FLOAT_EQ(projectionParams.w, 0.001f);
    const Vector4f screen = values.vectors[kBuiltinVectorScreenParams];
    EXPECT_FLOAT_EQ(screen.x, 800.0f);
    // One plus one over the target height. The screen values come from the 800x600 target and not
    // from the explicit aspect of 2 set earlier.
    EXPECT_FLOAT_EQ(screen.w, 1.0f + 1.0f / 600.0f);

    // The built-in indices used here are the names the shaders know.
    int index = -1;
    // The lookup writes its result into index, which is shared by the checks below. Each one
    // asserts success first, so a failed lookup cannot be judged by the index left from the one
    // before.
    ASSERT_TRUE(FindBuiltinVectorParam("velmo_OrthoParams", index));
    EXPECT_EQ(index, kBuiltinVectorOrthoParams);
    ASSERT_TRUE(FindBuiltinVectorParam("velmo_CameraWorldClipPlanes0", index));
    EXPECT_EQ(index, kBuiltinVectorCameraWorldClipPlanes0);
    ASSERT_TRUE(FindBuiltinVectorParam("_ZBufferParams", index));
    EXPECT_EQ(index, kBuiltinVectorZBufferParams);
    ASSERT_TRUE(FindBuiltinMatrixParam("_CameraToWorld", index));
    EXPECT_EQ(index, kBuiltinMatrixCameraToWorld);
    ASSERT_TRUE(FindBuiltinMatrixParam("velmo_CameraInvProjection", index));
    EXPECT_EQ(index, kBuiltinMatrixCameraInvProjection);
}

TEST_F(CameraTest, PixelRectIsCutToTheTarget)
{
    struct Case
    {
        Rectf viewport;
        Rectf expected;
    };
    // Viewports are fractions of the 800x600 target. In the first case the rectangle runs from 400
    // to 1200 and is cut at 800, leaving a width of 400. In the second it runs from -400 to 400
    // and loses its left half. The last starts at 1200, past the right edge: x stays there and the
    // width becomes 0, not negative.
    const Case cases[] = {
        {Rectf(0.5f, 0.0f, 1.0f, 1.0f), Rectf(400.0f, 0.0f, 400.0f, 600.0f)},
        {Rectf(-0.5f, 0.0f, 1.0f, 1.0f), Rectf(0.0f, 0.0f, 400.0f, 600.0f)},
        {Rectf(0.25f, 0.5f, 0.5f, 0.25f), Rectf(200.0f, 300.0f, 400.0f, 150.0f)},
        {Rectf(1.5f, 0.0f, 1.0f, 1.0f), Rectf(1200.0f, 0.0f, 0.0f, 600.0f)},
    };
    Camera* camera = MakeCamera("Cam");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "viewport x " << c.viewport.x);
        camera->SetNormalizedViewportRect(c.viewport);
        EXPECT_EQ(camera->GetPixelRect(), c.expected);
    }
}

TEST_F(CameraTest, RoundRectToPixels)
{
    struct Case
    {
        Rectf rect;
        RectInt expected;
    };
    // The two edges are rounded and the size is their difference, so the width itself is never
    // rounded. In the first case 0.5 goes to 1 and the right edge 10.7 goes to 11, giving 10. In
    // the second -1.6 goes to -2 and 1.4 to 1, giving 3. In the last the right edge is -3, yet the
    // expected width of 5 reaches from -5 up to 0.
    const Case cases[] = {
        {Rectf(0.5f, 0.49f, 10.2f, 10.0f), {1, 0, 10, 10}},
        {Rectf(-1.6f, -0.7f, 3.0f, 0.5f), {-2, -1, 3, 1}},
        {Rectf(-5.0f, 0.0f, 2.0f, 1.0f), {-5, 0, 5, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "x " << c.rect.x << " y " << c.rect.y);
        const RectInt r = RoundRectToPixels(c.rect);
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.width, c.expected.width);
        EXPECT_EQ(r.height, c.expected.height);
    }
}

TEST_F(CameraTest, ValidToRender)
{
    Camera* camera = MakeCamera("Cam");
    EXPECT_TRUE(camera->IsValidToRender());
    // This is 0.008 of a pixel on an 800 pixel screen, too narrow to draw although it is above
    // zero.
    camera->SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 0.00001f, 1.0f));
    EXPECT_FALSE(camera->IsValidToRender());
    // Starts exactly at the right edge, so no part of it lies on the target even though its own
    // width is fine.
    camera->SetNormalizedViewportRect(Rectf(1.0f, 0.0f, 0.5f, 1.0f));
    EXPECT_FALSE(camera->IsValidToRender());
    // The full viewport is restored first, so the next failure can come from the planes alone.
    // Equal planes leave no depth to draw.
    camera->SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 1.0f, 1.0f));
    camera->SetFar(camera->GetNear());
    EXPECT_FALSE(camera->IsValidToRender());
}

TEST_F(CameraTest, WorldAndScreenPointsRoundTrip)
{
    Camera* camera = MakeCamera("Cam");
    Transform& transform = TransformOf(*camera);
    transform.SetPosition(Vector3f(0.0f, 1.0f, -10.0f));

    // Starts as true so that the false below proves the call wrote to it.
    bool projected = true;
    // The camera's own position has no direction to project along. The result is a zero vector,
    // which could also be a real screen corner, so callers need the flag to tell them apart.
    const Vector3f own = camera->WorldToScreenPoint(Vector3f(0.0f, 1.0f, -10.0f), &projected);
    EXPECT_FALSE(projected);
    EXPECT_EQ(own, Vector3f(0.0f, 0.0f, 0.0f));

    // Ten units straight ahead lands in the middle of the screen, at 400 and 300. The z of a
    // screen point is the distance in world units, not a depth-buffer value, and
    // ScreenToWorldPoint needs it to find the way back.
    const Vector3f ahead = camera->WorldToScreenPoint(Vector3f(0.0f, 1.0f, 0.0f), &projected);
    EXPECT_TRUE(projected);
    EXPECT_NEAR(ahead.x, 400.0f, 1e-3f);
    EXPECT_NEAR(ahead.y, 300.0f, 1e-3f);
    EXPECT_NEAR(ahead.z, 10.0f, 1e-4f);

    for (const Vector3f& world : {Vector3f(2.0f, -1.0f, 5.0f), Vector3f(-3.0f, 4.0f, 20.0f)})
    {
        const Vector3f screen = camera->WorldToScreenPoint(world);
        const Vector3f back = camera->ScreenToWorldPoint(screen);
        EXPECT_NEAR(back.x, world.x, 1e-2f);
        EXPECT_NEAR(back.y, world.y, 1e-2f);
        EXPECT_NEAR(back.z, world.z, 1e-2f);
        const Vector3f viewport = camera->WorldToViewportPoint(world);
        const Vector3f fromViewport = camera->ViewportToWorldPoint(viewport);
        EXPECT_NEAR(fromViewport.x, world.x, 1e-2f);
    }
    // 400 / 800 = 0.5 and 150 / 600 = 0.25; the distance in z passes through unchanged.
    EXPECT_EQ(camera->ScreenToViewportPoint(Vector3f(400.0f, 150.0f, 3.0f)), Vector3f(0.5f, 0.25f, 3.0f));

    // A perspective ray passes through the point it was made for.
    const Vector3f target(2.0f, -1.0f, 5.0f);
    const Vector3f screen = camera->WorldToScreenPoint(target);
    const CameraRay ray = camera->ScreenPointToRay(Vector2f(screen.x, screen.y));
    // Compares directions, not positions: a dot product of 1 between unit vectors means the target
    // lies on the ray, wherever along it the ray starts.
    const Vector3f toTarget = Normalize(target - ray.origin);
    EXPECT_NEAR(Dot(toTarget, ray.direction), 1.0f, 1e-5f);
}

// The particles' screen-relative sizes and the deferred passes' screen quads
// read these two.
TEST_F(CameraTest, FarPlaneWidthAndViewportPointsInCameraSpace)
{
    Camera* camera = MakeCamera("Cam");
    // An off-origin position shows that neither result depends on where the camera stands.
    TransformOf(*camera).SetPosition(Vector3f(3.0f, -2.0f, 7.0f));
    const float halfFov = camera->GetFov() * 0.5f * 3.14159265f / 180.0f;
    // Half of the 60 degree angle gives the half height at the far plane, and the aspect turns it
    // into a width: 2 * 1000 * tan(30) * 4 / 3 is about 1540.
    const float width = 2.0f * camera->GetFar() * std::tan(halfFov) * camera->GetAspect();
    EXPECT_NEAR(camera->GetFarPlaneWidth(), width, width * 1e-4f);

    struct Case
    {
        float x, y, depth;
    };
    for (const Case c : {Case{0.0f, 0.0f, 2.0f}, Case{1.0f, 1.0f, 5.0f}, Case{0.25f, 0.75f, 0.3f}})
    {
        SCOPED_TRACE(c.depth);
        const Vector3f point = camera->ViewportPointInCameraSpace(c.x, c.y, c.depth);
        EXPECT_FLOAT_EQ(point.z, -c.depth);
        // Checks the point by sending it back through the projection. Dividing by w gives a range
        // of -1 to 1, and adding 1 and halving turns that into the viewport's 0 to 1.
        const Vector4f clip = camera->GetProjectionMatrix().MultiplyVector4(Vector4f(point.x, point.y, point.z, 1.0f));
        EXPECT_NEAR((clip.x / clip.w + 1.0f) * 0.5f, c.x, 1e-5f);
        EXPECT_NEAR((clip.y / clip.w + 1.0f) * 0.5f, c.y, 1e-5f);
    }
}

TEST_F(CameraTest, OrthographicRaysAreParallel)
{
    Camera* camera = MakeCamera("Cam");
    camera->SetOrthographic(true);
    // The tilt keeps the view direction off the world axes, so swapped or ignored axes would show.
    TransformOf(*camera).SetRotation(EulerToQuaternion(Vector3f(0.3f, 0.2f, 0.0f)));
    const CameraRay a = camera->ScreenPointToRay(Vector2f(10.0f, 20.0f));
    const CameraRay b = camera->ScreenPointToRay(Vector2f(700.0f, 500.0f));
    EXPECT_NEAR(Dot(a.direction, b.direction), 1.0f, 1e-6f);
    // For a parallel projection the pixel moves the start of the ray and not its direction, so
    // distant pixels must give well separated origins.
    EXPECT_GT(Magnitude(a.origin - b.origin), 1.0f);
    // Both start on the near plane.
    const Vector3f forward = -Normalize(camera->GetCameraToWorldMatrix().GetAxisZ());
    EXPECT_NEAR(Dot(a.origin - camera->GetPosition(), forward), camera->GetNear(), 1e-4f);
    EXPECT_NEAR(Dot(b.origin - camera->GetPosition(), forward), camera->GetNear(), 1e-4f);
}

TEST_F(CameraTest, StereoEyeBecomesTheExplicitMatrices)
{
    Camera* camera = MakeCamera("Cam");
    Matrix4x4f eyeView;
    eyeView.SetTranslate(Vector3f(0.032f, 0.0f, -2.0f));
    Matrix4x4f eyeProjection;
    eyeProjection.SetFrustum(-0.2f, 0.1f, 0.1f, -0.1f, 0.3f, 100.0f);
    // Both matrices of an eye are stored before SetupStereoEye, which copies that eye's pair into
    // the camera's own view and projection.
    camera->SetStereoViewMatrix(1, eyeView);
    camera->SetStereoProjectionMatrix(1, eyeProjection);
    const CameraRenderingParams params = camera->SetupStereoEye(1);
    // The eye position is the inverse of the view translation, so (0.032, 0, -2) gives (-0.032, 0,
    // 2). It comes from the eye's matrix, not from the transform.
    EXPECT_NEAR(params.position.x, -0.032f, 1e-6f);
    EXPECT_NEAR(params.position.z, 2.0f, 1e-6f);
    ExpectMatrixNear(camera->GetWorldToViewMatrix(), eyeView, 0.0f);
    // The combined matrix is projection times view, in that order, and must have been rebuilt from
    // the new pair.
    ExpectMatrixNear(camera->GetWorldToClipMatrix(), eyeProjection * eyeView, 1e-6f);
    // Moving the camera does not touch an explicit view.
    TransformOf(*camera).SetPosition(Vector3f(5.0f, 0.0f, 0.0f));
    ExpectMatrixNear(camera->GetWorldToViewMatrix(), eyeView, 0.0f);
}

// Adds the sources from the weakest to the strongest without removing the earlier ones, so each
// check shows that the newest source wins over those still set.
TEST_F(CameraTest, TargetSizeComesFromTextureSurfaceDisplayThenScreen)
{
    CameraRenderTextureServices& textures = GetCameraRenderTextureServices();
    textures.getSize = [](Object&, int& width, int& height) {
        width = 256;
        height = 128;
        return true;
    };
    CameraDisplayServices& displays = GetCameraDisplayServices();
    displays.getDisplayCount = [] { return 2; };
    displays.getRenderingSize = [](int display, int& width, int& height) {
        width = 1920;
        // The height depends on the index, so asking for display 0 would give 0 instead of 1080
        // and show that the wrong index was passed.
        height = 1080 * display;
        return true;
    };

    Camera* camera = MakeCamera("Cam");
    EXPECT_EQ(camera->GetTargetSize(), Vector2f(800.0f, 600.0f)) << "the screen";
    camera->SetTargetDisplay(1);
    EXPECT_EQ(camera->GetTargetSize(), Vector2f(1920.0f, 1080.0f)) << "the display";
    RenderSurface surface = MakeSurface(64, 32);
    RenderSurface* surfaces[] = {&surface};
    camera->SetTargetBuffers(nullptr, 1, surfaces, nullptr, nullptr);
    EXPECT_EQ(camera->GetTargetSize(), Vector2f(64.0f, 32.0f)) << "the first colour surface";
    camera->SetTargetTexture(MakeRenderTexture());
    EXPECT_EQ(camera->GetTargetSize(), Vector2f(256.0f, 128.0f)) << "the target texture";
    EXPECT_FLOAT_EQ(camera->GetAspect(), 2.0f);
}

TEST_F(CameraTest, DestroyingACameraReleasesItsActiveTarget)
{
    // Static, so the lambdas can reach it without a capture and it outlives the test body:
    // TearDown deletes objects while these services are still installed. It is cleared because it
    // would also keep its entries over a repeated run.
    static std::vector<std::string> calls;
    calls.clear();
    CameraRenderTextureServices& textures = GetCameraRenderTextureServices();
    textures.isActive = [](Object&) { return true; };
    textures.makeBackBufferActive = [] { calls.push_back("back buffer"); };
    textures.release = [](Object&) { calls.push_back("release"); };
    Camera* camera = MakeCamera("Cam");
    Object* texture = MakeRenderTexture();
    camera->SetTargetTexture(texture);
    LogCapture log;
    camera->CleanupBeforeDestroy();
    // The order matters: the back buffer becomes active first, so the texture is no longer the
    // active target when it is released.
    EXPECT_EQ(calls, (std::vector<std::string>{"back buffer", "release"}));
    EXPECT_EQ(log.CountContaining("Releasing render texture that is set to be RenderTexture.active!"), 1u);
}

// The kept screen viewport follows a resized target and a changed viewport.
TEST_F(CameraTest, ScreenPointsFollowTargetAndViewportChanges)
{
    Camera* camera = MakeCamera("Cam");
    TransformOf(*camera).SetPosition(Vector3f(0.0f, 0.0f, -10.0f));
    const Vector3f ahead(0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(camera->WorldToScreenPoint(ahead).x, 400.0f, 1e-3f);
    // Changes the screen without telling the camera. The next conversion has to notice the new
    // width by itself and move the centre from 400 to 500.
    SetScreenSize(1000, 600);
    EXPECT_NEAR(camera->WorldToScreenPoint(ahead).x, 500.0f, 1e-3f);
    camera->SetNormalizedViewportRect(Rectf(0.5f, 0.0f, 0.5f, 1.0f));
    // The viewport now covers pixels 500 to 1000, so its centre is at 750.
    EXPECT_NEAR(camera->WorldToScreenPoint(ahead).x, 750.0f, 1e-3f);
    EXPECT_EQ(camera->GetScreenViewportRect().x, 500);
    // Moved after converting: the point that moved with it stays in place.
    TransformOf(*camera).SetPosition(Vector3f(1.0f, 0.0f, -10.0f));
    // Camera and point both moved one unit in x, so the point is still straight ahead. A view
    // matrix kept from before the move would place it to the right of 750.
    EXPECT_NEAR(camera->WorldToScreenPoint(Vector3f(1.0f, 0.0f, 0.0f)).x, 750.0f, 1e-3f);
    // Drawing to another display: that display's size.
    AddSecondDisplayOf1920x1080();
    camera->SetTargetDisplay(1);
    // The right half of 1920 runs from 960 to 1920, with its centre at 1440.
    EXPECT_NEAR(camera->WorldToScreenPoint(Vector3f(1.0f, 0.0f, 0.0f)).x, 1440.0f, 1e-3f);
}

// The kept conversion is the screen's only: a camera back from another
// display or given explicit matrices converts with what it has now.
TEST_F(CameraTest, ScreenPointsFollowTargetSwitchesAndExplicitMatrices)
{
    Camera* camera = MakeCamera("Cam");
    TransformOf(*camera).SetPosition(Vector3f(0.0f, 0.0f, -10.0f));
    const Vector3f ahead(0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(camera->WorldToScreenPoint(ahead).x, 400.0f, 1e-3f);
    EXPECT_NEAR(camera->WorldToScreenPoint(ahead).z, 10.0f, 1e-4f);
    AddSecondDisplayOf1920x1080();
    camera->SetTargetDisplay(1);
    // The centre of a 1920 wide display. This result must not replace the one kept for the screen,
    // or the return to display 0 below would not give 400.
    EXPECT_NEAR(camera->WorldToScreenPoint(ahead).x, 960.0f, 1e-3f);
    camera->SetTargetDisplay(0);
    EXPECT_NEAR(camera->WorldToScreenPoint(ahead).x, 400.0f, 1e-3f);
    // An explicit view two units to the right: the point lands left of centre.
    Matrix4x4f view;
    // Used as a world-to-view matrix, this takes the world origin to (-2, 0, -10): two units left
    // of the axis and ten in front, which is the distance expected in z.
    view.SetTranslate(Vector3f(-2.0f, 0.0f, -10.0f));
    camera->SetWorldToViewMatrix(view);
    bool canProject = false;
    const Vector3f explicitView = camera->WorldToScreenPoint(ahead, &canProject);
    EXPECT_TRUE(canProject);
    EXPECT_LT(explicitView.x, 399.0f);
    EXPECT_NEAR(explicitView.z, 10.0f, 1e-4f);
    // A point in the explicit camera's plane cannot be projected.
    EXPECT_EQ(camera->WorldToScreenPoint(Vector3f(5.0f, 0.0f, 10.0f), &canProject), Vector3f(0.0f, 0.0f, 0.0f));
    EXPECT_FALSE(canProject);
}
