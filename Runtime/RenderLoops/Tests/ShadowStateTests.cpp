/*
 * Checks four pieces of shadow setup: whether a quality setting allows shadows, which keywords a
 * light turns on, which cascade vectors reach the property sheet and how the distance fade is
 * encoded. The tests call free functions on local inputs and read the result back from the return
 * value, the keyword set or the sheet. They share no state with each other, but inside a test the
 * same objects are often changed and reused, so the order of statements matters there.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/RenderLoops/ShadowCulling.h"
#include "Runtime/RenderLoops/ShadowState.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
bool On(const ShaderKeywordSet& set, ShadowKeyword keyword)
{
    return set.IsEnabled(GetShadowKeyword(keyword));
}
}

// One input and one quality object are changed step by step, so each expectation depends on the
// assignments above it.
TEST(ShadowState, Availability)
{
    ShadowAvailabilityInput input;
    QualitySetting quality;
    quality.shadows = 1;
    quality.shadowDistance = 50.0f;
    EXPECT_TRUE(ShadowsAvailable(input, quality, 1));
    EXPECT_FALSE(SoftShadowsAvailable(input, quality)); // hard only
    quality.shadows = 2;
    EXPECT_TRUE(SoftShadowsAvailable(input, quality));
    // With a distance of 0 the third argument decides: 1 refuses shadows and 0 still allows them.
    // The soft query has no such argument and refuses.
    quality.shadowDistance = 0.0f;
    EXPECT_FALSE(ShadowsAvailable(input, quality, 1));
    EXPECT_TRUE(ShadowsAvailable(input, quality, 0));
    EXPECT_FALSE(SoftShadowsAvailable(input, quality));
    // The distance goes back to 50 so that missing hardware support is the only reason left for
    // the refusal, even with a third argument of 0.
    quality.shadowDistance = 50.0f;
    input.hardwareSupported = false;
    EXPECT_FALSE(ShadowsAvailable(input, quality, 0));
    quality.shadows = 0;
    input.hardwareSupported = true;
    EXPECT_FALSE(ShadowsAvailable(input, quality, 0));
}

TEST(ShadowState, KeywordTable)
{
    // Rows fill this by position. The fields up to projection are inputs; those from depth on are
    // the expected keyword states.
    struct Case
    {
        int lightType, shadowType;
        bool screen, soft, native, useScreenSpace;
        int projection;
        bool depth, screenOn, cube, softOn, spheres, nativeOn;
    };
    // Soft wins over native: the third row allows both and gets only soft, while the fourth asks
    // for type 2 without soft support and gets native. Those two rows also differ in projection,
    // where 1 turns split spheres on and 0 leaves them off.
    const Case cases[] = {
        // point: cube, never native
        {kShadowLightPoint, 2, false, true, true, false, 1, false, false, true, true, false, false},
        // spot: depth, native when supported
        {kShadowLightSpot, 1, false, false, true, false, 1, true, false, false, false, false, true},
        // directional screen-space with the stable fit: split spheres
        {kShadowLightDirectional, 2, true, true, true, true, 1, false, true, false, true, true, false},
        {kShadowLightDirectional, 2, true, false, true, false, 0, false, true, false, false, false, true},
        // hard shadows never soft
        {kShadowLightDirectional, 1, false, true, false, false, 1, true, false, false, false, true, false},
    };
    for (const Case& c : cases)
    {
        ShaderKeywordSet set;
        // Disabling turns the Off keyword on, and SetShadowKeywords has to clear it again, hence
        // the opposite checks before and after.
        DisableShadowKeywords(set);
        EXPECT_TRUE(On(set, kShadowKeywordOff));
        ShadowKeywordContext context;
        context.nativeShadowMaps = c.native;
        context.useScreenSpaceShadows = c.useScreenSpace;
        context.shadowProjection = c.projection;
        SetShadowKeywords(set, c.lightType, c.shadowType, c.screen, c.soft, context);
        EXPECT_FALSE(On(set, kShadowKeywordOff));
        EXPECT_EQ(On(set, kShadowKeywordDepth), c.depth) << c.lightType;
        EXPECT_EQ(On(set, kShadowKeywordScreen), c.screenOn) << c.lightType;
        EXPECT_EQ(On(set, kShadowKeywordCube), c.cube) << c.lightType;
        EXPECT_EQ(On(set, kShadowKeywordSoft), c.softOn) << c.lightType;
        EXPECT_EQ(On(set, kShadowKeywordSplitSpheres), c.spheres) << c.lightType;
        EXPECT_EQ(On(set, kShadowKeywordNative), c.nativeOn) << c.lightType;
    }
}

TEST(ShadowState, CascadePropertiesAndSingleCascadeKeyword)
{
    ShaderPropertySheet properties(kMemTempAlloc);
    ShaderKeywordSet set;
    Matrix4x4f matrices[4];
    for (int k = 0; k < 4; ++k)
    {
        matrices[k] = Matrix4x4f::identity;
        // The x scale is 1/(k+1), so dividing the first cascade's scale by that of cascade k gives
        // 1, 2, 3, 4, the values expected in velmo_ShadowCascadeScales.
        matrices[k].Get(0, 0) = 1.0f / float(k + 1);
    }
    // Five bounds describe four cascades: cascade k runs from splits[k] to splits[k + 1]. The
    // first near value is therefore 0.3 and the last far value 20.
    const float splits[5] = {0.3f, 2.0f, 5.0f, 10.0f, 20.0f};
    // The w component is already a squared radius: the third sphere passes 9 and the sheet must
    // hold 9, not 81.
    const Vector4f spheres[4] = {Vector4f(0, 0, -1, 1), Vector4f(0, 0, -3, 4), Vector4f(0, 0, -7, 9),
                                 Vector4f(0, 0, -15, 16)};
    SetCascadeShaderProperties(properties, matrices, 4, splits, spheres, set);
    EXPECT_FALSE(On(set, kShadowKeywordSingleCascade));
    // EXPECT is used because ASSERT cannot return from a lambda that yields a value. A missing
    // name gives a vector of -1 instead of indexing the sheet with a negative position.
    auto vector = [&](const char* name) {
        const int position = properties.FindVector(FastPropertyName::IndexOf(name));
        EXPECT_GE(position, 0) << name;
        return position >= 0 ? properties.GetVectorValue(position) : Vector4f(-1, -1, -1, -1);
    };
    const Vector4f scales = vector("velmo_ShadowCascadeScales");
    EXPECT_NEAR(scales.x, 1.0f, 1e-5f);
    EXPECT_NEAR(scales.y, 2.0f, 1e-4f);
    EXPECT_NEAR(scales.w, 4.0f, 1e-4f);
    EXPECT_FLOAT_EQ(vector("_LightSplitsFar").w, 20.0f);
    EXPECT_FLOAT_EQ(vector("_LightSplitsNear").x, 0.3f);
    EXPECT_FLOAT_EQ(vector("velmo_ShadowSplitSqRadii").z, 9.0f);
    // The same sheet and keyword set are used again, so this call must switch the keyword on after
    // the four-cascade call left it off.
    SetCascadeShaderProperties(properties, matrices, 1, splits, spheres, set);
    EXPECT_TRUE(On(set, kShadowKeywordSingleCascade));
}

TEST(ShadowState, FadeRunsFromEightTenthsToTheEnd)
{
    const float D = 50.0f;
    // x is one minus the strength, 1 - 0.75 = 0.25, and y is 100 / 50 = 2. The line distance * z +
    // w is 0 at 40 and 1 at 50, which means z = 0.1 and w = -4.
    const Vector4f fade = GetShadowFadeParameters(100.0f, 0.75f, D, D);
    EXPECT_FLOAT_EQ(fade.x, 0.25f);
    EXPECT_FLOAT_EQ(fade.y, 2.0f);
    EXPECT_NEAR(0.8f * D * fade.z + fade.w, 0.0f, 1e-5f);
    EXPECT_NEAR(D * fade.z + fade.w, 1.0f, 1e-5f);
    // A last argument of 0 makes y infinite, and w = 1 means the fade is already complete at
    // distance 0.
    const Vector4f none = GetShadowFadeParameters(100.0f, 1.0f, D, 0.0f);
    EXPECT_TRUE(std::isinf(none.y));
    EXPECT_FLOAT_EQ(none.w, 1.0f);
}
