/*
 * Checks how render settings hold their values and push them out as fog keywords and vectors,
 * ambient harmonics, a spot cookie and render loop hooks. The fixture registers the classes,
 * produces one settings object and undoes it all after the test. Tests write fields directly, call
 * the apply or compute step, then read the result from the fake device's built-in vectors or the
 * shared shader pass context. Where outside code has to find the settings, the test first puts
 * them in the manager slot.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Runtime/Base/GlobalEventCallbacks.h"
#include "Runtime/BaseClasses/BaseClassesModule.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/RenderLoops/ForwardPass.h"
#include "Runtime/RenderLoops/RenderLoopSceneServices.h"
#include "Runtime/RenderLoops/RenderSettings.h"
#include "Runtime/Resources/BuiltinResourceManager.h"
#include "Runtime/Serialize/MathTransfers.h"
#include "Runtime/Serialize/SafeReadTransfer.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderServices.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
int s_ColorSpace = 0;
// Reads the static on each call, so a test can change the colour space between two applies.
int ActiveColorSpace()
{
    return s_ColorSpace;
}

class RenderSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeObjectModelStatics();
        RegisterBaseClassesClassCallbacks();
        RegisterRenderSettingsClass();
        RegisterTexturesClassCallbacks();
        InitializeAllClasses();
        PostInitializeAllClasses();
        RegisterAllConversions();
        InitializeManagerContextClassIDs();
        s_ColorSpace = 0;
        GetShaderServices().getActiveColorSpace = &ActiveColorSpace;
        // Owned by the fixture and deleted in TearDown. The manager slot stays empty, so a test
        // that needs active settings has to fill it.
        settings = static_cast<RenderSettings*>(ProduceObject(kClassRenderSettings, 0, kMemBaseObject, kCreateObjectDefault));
        ASSERT_NE(settings, nullptr);
    }
    void TearDown() override
    {
        // The slot is emptied before the object goes, so it never holds a deleted pointer, and the
        // object is deleted while its class is still registered.
        SetManagerInContext(kRenderSettingsSlot, nullptr);
        DeleteObject(settings);
        GetShaderServices().getActiveColorSpace = nullptr;
        ClearConversions();
        CleanupAllClasses();
        CleanupFieldRenames();
        ResetManagerContext();
        CleanupObjectModelStatics();
    }
    Vector4f Builtin(const char* name)
    {
        int index = -1;
        // A non-fatal check, because googletest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(FindBuiltinVectorParam(name, index)) << name;
        return device->GetBuiltinParamValues().vectors[index];
    }
    bool Keyword(const char* name) { return GetShaderPassContext().keywords.IsEnabled(GetOrCreateShaderKeyword(name)); }

    ScopedFakeGfxDevice device;
    RenderSettings* settings = nullptr;
};

TEST_F(RenderSettingsTest, DefaultsAreTheStoredDefaults)
{
    EXPECT_FALSE(settings->m_Fog);
    EXPECT_EQ(3, settings->m_FogMode);
    EXPECT_FLOAT_EQ(300.0f, settings->m_LinearFogEnd);
    EXPECT_EQ(ColorRGBAf(0.212f, 0.227f, 0.259f, 1.0f), settings->m_AmbientSkyColor);
    EXPECT_EQ(128, settings->m_DefaultReflectionResolution);
    EXPECT_EQ(1, settings->m_ReflectionBounces);
}

// A tool that writes scenes has no built-in list: its settings keep an empty
// cookie without a not-found message; applying them asks for the cookie.
TEST_F(RenderSettingsTest, SettingsMadeBeforeTheBuiltinListAskForTheCookieOnlyWhenApplied)
{
    ASSERT_FALSE(GetBuiltinResourceManager().AreNamesUnrestricted());
    const char* const missing = "The resource Soft.psd could not be loaded from the resource file!";
    // Starts before the object is produced, so a message logged during creation would be counted
    // too.
    LogCapture capture;
    Object* made = ProduceObject(kClassRenderSettings, 0, kMemBaseObject, kCreateObjectDefault);
    ASSERT_NE(made, nullptr);
    RenderSettings* early = static_cast<RenderSettings*>(made);
    EXPECT_EQ(nullptr, early->GetSpotCookie());
    EXPECT_EQ(0u, capture.CountMessage(missing));
    early->ApplySettings();
    EXPECT_EQ(1u, capture.CountMessage(missing)) << "applying asks for the built-in cookie";
    DeleteObject(made);
}

// Walks one object through fog off, the three known modes and an unknown one. The mode is written
// as a bare field, which sends nothing; SetFogEnabled does the apply, and must do so even when the
// flag keeps its value, as it does in every case but the second.
TEST_F(RenderSettingsTest, FogModesSetTheirKeywordAndParameters)
{
    struct Case
    {
        bool fog;
        int mode;
        const char* keyword; // null: none of the three
        // params holds density / sqrt(ln 2), density / ln 2, and for linear fog -1 / (end - start)
        // and end / (end - start). With 0.5, 10 and 30 that is 0.6005612, 0.7213475, -1 / 20 =
        // -0.05 and 30 / 20 = 1.5. The last two stay 0 in the other modes.
        Vector4f start, end, params;
    };
    // density 0.5, start 10, end 30
    const Case cases[] = {
        {false, 1, nullptr, {10000, 10000, 10000, 10000}, {20000, 20000, 20000, 20000}, {0, 0, 0, 0}},
        {true, 1, "FOG_LINEAR", {10, 10, 10, 10}, {30, 30, 30, 30}, {0.6005612f, 0.7213475f, -0.05f, 1.5f}},
        {true, 2, "FOG_EXP", {10, 10, 10, 10}, {30, 30, 30, 30}, {0.6005612f, 0.7213475f, 0, 0}},
        {true, 3, "FOG_EXP2", {10, 10, 10, 10}, {30, 30, 30, 30}, {0.6005612f, 0.7213475f, 0, 0}},
        {true, 7, nullptr, {10, 10, 10, 10}, {30, 30, 30, 30}, {0.6005612f, 0.7213475f, 0, 0}},
    };
    // With fog off these values are not sent; far-away distances and zero params go out instead.
    // The unknown mode 7 gets the same vectors as the exponential modes but no keyword.
    settings->m_FogDensity = 0.5f;
    settings->m_LinearFogStart = 10.0f;
    settings->m_LinearFogEnd = 30.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.fog << " mode " << c.mode);
        // Every fog keyword on beforehand: the apply must leave only its own.
        for (const char* k : {"FOG_LINEAR", "FOG_EXP", "FOG_EXP2"})
            GetShaderPassContext().keywords.Enable(GetOrCreateShaderKeyword(k));
        settings->m_FogMode = c.mode;
        settings->SetFogEnabled(c.fog);
        for (const char* k : {"FOG_LINEAR", "FOG_EXP", "FOG_EXP2"})
            EXPECT_EQ(c.keyword != nullptr && std::string(k) == c.keyword, Keyword(k)) << k;
        EXPECT_EQ(c.start, Builtin("velmo_FogStart"));
        EXPECT_EQ(c.end, Builtin("velmo_FogEnd"));
        const Vector4f params = Builtin("velmo_FogParams");
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(c.params[i], params[i], 1e-5f) << i;
    }
}

// Feeds CheckConsistency values outside their ranges and reads back the corrected ones. The equal
// fog start and end matter most, since linear fog divides by their difference.
TEST_F(RenderSettingsTest, ConsistencyKeepsTheLinearRangeOpenSoFogParametersStayFinite)
{
    settings->m_Fog = true;
    settings->m_FogMode = 1;
    settings->m_LinearFogStart = 5.0f;
    settings->m_LinearFogEnd = 5.0f;
    settings->m_FogDensity = 3.0f;
    settings->m_HaloStrength = -1.0f;
    settings->m_DefaultReflectionResolution = 0;
    settings->m_ReflectionBounces = 9;
    settings->CheckConsistency();
    // End is pushed to start + 0.01, so the later divisions give -1 / 0.01 = -100 and 5.01 / 0.01
    // = 501. The tolerances there are wide because 5.01 - 5 loses many of a float's digits.
    EXPECT_FLOAT_EQ(5.01f, settings->m_LinearFogEnd);
    EXPECT_EQ(1.0f, settings->m_FogDensity);
    EXPECT_EQ(0.0f, settings->m_HaloStrength);
    EXPECT_EQ(2, settings->m_DefaultReflectionResolution);
    EXPECT_EQ(5, settings->m_ReflectionBounces);
    settings->ApplyFog();
    const Vector4f params = Builtin("velmo_FogParams");
    EXPECT_NEAR(-100.0f, params.z, 0.05f);
    EXPECT_NEAR(5.01f * 100.0f, params.w, 0.3f);
}

// Applies the same colour in both spaces. The sRGB curve turns 0.5 into ((0.5 + 0.055) /
// 1.055)^2.4 = 0.214041 and 0.25 into 0.050876, while 1 maps to itself.
TEST_F(RenderSettingsTest, LinearSpaceConvertsFogRGBButNotAlpha)
{
    settings->m_FogColor = ColorRGBAf(0.5f, 0.25f, 1.0f, 0.5f);
    settings->ApplyFog();
    EXPECT_EQ(Vector4f(0.5f, 0.25f, 1.0f, 0.5f), Builtin("velmo_FogColor"));
    s_ColorSpace = 1;
    settings->ApplyFog();
    const Vector4f linear = Builtin("velmo_FogColor");
    EXPECT_NEAR(0.214041f, linear.x, 1e-5f);
    EXPECT_NEAR(0.050876f, linear.y, 1e-5f);
    EXPECT_EQ(1.0f, linear.z);
    EXPECT_EQ(0.5f, linear.w);
}

// A single colour has no direction, so in the table's cases only coefficient 0 may differ from
// zero. The colours are linearised although the fixture's colour space is 0.
TEST_F(RenderSettingsTest, AmbientHarmonicsFollowTheMode)
{
    // Constant coefficients of the linearised sky colour, computed by hand.
    struct Case
    {
        int mode;
        ColorRGBAf sky;
        float intensity;
        float constant[3];
        bool directional;
    };
    // Intensity multiplies the colour before it is linearised: in the second row 0.2 * 2 = 0.4,
    // which becomes 0.132868, whereas converting first and doubling afterwards would give about
    // 0.066. Mode 0 in the last row falls back to the sky colour.
    const Case cases[] = {
        {3, {0.212f, 0.227f, 0.259f, 1}, 1.0f, {0.036968f, 0.042149f, 0.054554f}, false},
        {3, {0.2f, 0.1f, 0.3f, 1}, 2.0f, {0.132868f, 0.033105f, 0.318547f}, false},
        {0, {0.8f, 0.8f, 0.8f, 1}, 1.0f, {0.603827f, 0.603827f, 0.603827f}, false}, // no skybox material
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        settings->m_AmbientMode = c.mode;
        settings->m_AmbientSkyColor = c.sky;
        settings->m_AmbientIntensity = c.intensity;
        settings->ComputeRenderingAmbientProbe();
        const SphericalHarmonicsL2& sh = settings->GetRenderingAmbientProbe();
        for (int channel = 0; channel < 3; ++channel)
        {
            EXPECT_NEAR(c.constant[channel], sh.GetCoefficient(channel, 0), 1e-5f) << channel;
            for (int k = 1; k < 9; ++k)
                EXPECT_EQ(0.0f, sh.GetCoefficient(channel, k)) << channel << " " << k;
        }
    }

    // Three colours: the sky/ground difference becomes a vertical gradient.
    settings->m_AmbientMode = 1;
    // Coefficient 1 carries the vertical part and must differ from zero, while 2 and 3, the
    // horizontal ones, stay exactly zero because no colour depends on the compass direction.
    settings->m_AmbientIntensity = 1.0f;
    settings->m_AmbientSkyColor = ColorRGBAf(1, 1, 1, 1);
    settings->m_AmbientEquatorColor = ColorRGBAf(0.5f, 0.5f, 0.5f, 1);
    settings->m_AmbientGroundColor = ColorRGBAf(0, 0, 0, 1);
    settings->ComputeRenderingAmbientProbe();
    const SphericalHarmonicsL2& sh = settings->GetRenderingAmbientProbe();
    EXPECT_NE(0.0f, sh.GetCoefficient(0, 1));
    EXPECT_EQ(0.0f, sh.GetCoefficient(0, 2));
    EXPECT_EQ(0.0f, sh.GetCoefficient(0, 3));

    // Custom mode copies the baked probe.
    settings->m_AmbientMode = 4;
    // Each of the 27 values, nine for each of three channels, is different, so two swapped
    // coefficients would break the comparison.
    for (int i = 0; i < 27; ++i)
        settings->m_AmbientProbe.sh[i] = float(i);
    settings->ComputeRenderingAmbientProbe();
    EXPECT_EQ(settings->m_AmbientProbe, settings->GetRenderingAmbientProbe());
}

// Intensity scales all four components, alpha included, and nothing is clamped: blue becomes 1 * 2
// = 2. The light model vector is half of the scaled sky, so red is 0.5 * 2 / 2 = 0.5.
TEST_F(RenderSettingsTest, AmbientVectorsTakeIntensityAndHalfTheSkyForTheLightModel)
{
    settings->m_AmbientSkyColor = ColorRGBAf(0.5f, 0.25f, 1.0f, 1.0f);
    settings->m_AmbientIntensity = 2.0f;
    settings->ApplyAmbientToDevice();
    EXPECT_EQ(Vector4f(1.0f, 0.5f, 2.0f, 2.0f), Builtin("velmo_AmbientSky"));
    EXPECT_EQ(Vector4f(0.5f, 0.25f, 1.0f, 1.0f), Builtin("glstate_lightmodel_ambient"));
    EXPECT_EQ(ColorRGBAf(1.0f, 0.5f, 2.0f, 2.0f), settings->GetAmbientSkyColor());
}

// A version-1 layout: one ambient colour under its old name.
struct OldRenderSettings
{
    const char* fieldName;
    ColorRGBAf ambient;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(ambient, fieldName);
    }
};

// Builds the type tree and the bytes from the same old struct, then reads them into current
// settings. The reader matches fields through the tree, so the single colour can fill sky, equator
// and ground under either former name.
TEST_F(RenderSettingsTest, VersionOneAmbientLightBecomesThreeEqualColoursInFlatMode)
{
    for (const char* name : {"m_AmbientLight", "m_Ambient"})
    {
        SCOPED_TRACE(name);
        // Without the reset the second name could pass on values left by the first.
        settings->ResetToDefaults();
        OldRenderSettings old{name, ColorRGBAf(0.3f, 0.4f, 0.5f, 1.0f)};
        TypeTree tree;
        BuildTypeTree(old, tree, "RenderSettings");
        const std::vector<uint8_t> bytes = WriteFields(old);
        SafeReadFields(bytes, tree, *settings, "RenderSettings");
        EXPECT_EQ(old.ambient, settings->m_AmbientSkyColor);
        EXPECT_EQ(old.ambient, settings->m_AmbientEquatorColor);
        EXPECT_EQ(old.ambient, settings->m_AmbientGroundColor);
        EXPECT_EQ(3, settings->m_AmbientMode);
        // Fields the old layout lacks keep their defaults.
        EXPECT_FLOAT_EQ(300.0f, settings->m_LinearFogEnd);
    }
}

TEST_F(RenderSettingsTest, CurrentLayoutRoundTripsAndFlagsTheFogFields)
{
    settings->m_Fog = true;
    settings->m_FogMode = 2;
    settings->m_AmbientProbe.sh[26] = 7.0f;
    settings->m_Sun.id = 0;
    TypeTree tree;
    BuildTypeTree(*settings, tree, "RenderSettings");
    const std::vector<uint8_t> bytes = WriteFields(*settings);
    RenderSettings* copy =
        static_cast<RenderSettings*>(ProduceObject(kClassRenderSettings, 0, kMemBaseObject, kCreateObjectDefault));
    // The copy starts with fog off and mode 3, so the values checked below must have come from the
    // bytes.
    SafeReadFields(bytes, tree, *copy, "RenderSettings");
    EXPECT_TRUE(copy->m_Fog);
    EXPECT_EQ(2, copy->m_FogMode);
    EXPECT_EQ(7.0f, copy->m_AmbientProbe.sh[26]);
    DeleteObject(copy);

    struct Expect
    {
        const char* name;
        uint32_t flags;
    };
    const Expect expects[] = {{"m_Fog", 0x800}, {"m_LinearFogEnd", 0x800}, {"m_SkyboxMaterial", 0x800},
                              {"m_GeneratedSkyboxReflection", 0x800}, {"m_AmbientMode", 0}, {"m_Sun", 0},
                              {"m_AmbientProbe.sh[ 9]", 0}};
    for (const Expect& e : expects)
    {
        // The search starts at the root, node 0. Array indices are padded to two places, hence the
        // space in "sh[ 9]". A missing path gives kNone, which must not be used as an index.
        const int node = tree.FindChildByPath(0, e.name);
        ASSERT_NE(TypeTree::kNone, node) << e.name;
        EXPECT_EQ(e.flags, tree.GetNodes()[size_t(node)].m_MetaFlag & 0x800u) << e.name;
    }
}

// The event's two numbers carry no settings, so the callback has to find them through the slot.
// The fog fields are written without an apply, which leaves that work to the callback.
TEST_F(RenderSettingsTest, ActiveSceneChangeAppliesTheSettingsInTheSlot)
{
    settings->m_Fog = true;
    settings->m_FogMode = 2;
    SetManagerInContext(kRenderSettingsSlot, settings);
    GetGlobalEventCallbacks().activeSceneChanged.Invoke(0, 1);
    EXPECT_TRUE(Keyword("FOG_EXP"));
    // The global textures went to the pass context.
    EXPECT_TRUE(GetShaderPassContext().properties.HasProperty(FastPropertyName::IndexOf("_LightTextureB0")));
    EXPECT_TRUE(GetShaderPassContext().properties.HasProperty(FastPropertyName::IndexOf("_HaloFalloff")));
}

// A spot light with no cookie of its own lights through the active settings'
// spot cookie; its own cookie wins, and without settings nothing is bound.
TEST_F(RenderSettingsTest, SpotLightWithoutACookieTakesTheActiveSettingsSpotCookie)
{
    Texture2D* cookie = static_cast<Texture2D*>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    Texture2D* own = static_cast<Texture2D*>(ProduceObject(kClassTexture2D, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(cookie, nullptr);
    ASSERT_NE(own, nullptr);
    settings->m_SpotCookie = cookie;
    const int32_t name = FastPropertyName::IndexOf("_LightTexture0");
    // Uses a fresh context for each call, so a texture bound earlier cannot be found again.
    // Returns -1 when the setup bound none.
    auto boundTexture = [&](const SharedLightData& light) {
        ShaderPassContext context;
        SetupLightColorAndCookie(light, context, 1.0f);
        const int offset = context.properties.FindTexture(name);
        return offset >= 0 ? context.properties.GetTextureRecord(offset).textureID : -1;
    };
    SharedLightData spot;
    spot.type = kLightSpot;
    // The settings already have a cookie here but are not in the slot, which shows that the slot
    // decides.
    EXPECT_EQ(-1, boundTexture(spot)) << "no settings in the slot";
    SetManagerInContext(kRenderSettingsSlot, settings);
    EXPECT_EQ(int32_t(cookie->GetTextureID()), boundTexture(spot));
    spot.hasCookie = true;
    spot.cookie = own->GetInstanceID();
    EXPECT_EQ(int32_t(own->GetTextureID()), boundTexture(spot));
    // Cleared before the texture is deleted, because the settings live on until TearDown.
    settings->m_SpotCookie = nullptr;
    DeleteObject(own);
    DeleteObject(cookie);
}

// The render loop's ambient and sky come from the active settings once the
// scene services are installed; hooks installed before stay.
TEST_F(RenderSettingsTest, SceneServicesGiveTheLoopTheActiveSettingsAmbientAndSky)
{
    // Both hook tables are global, so they are saved here and put back at the end. The hooks under
    // test are emptied first, because installing leaves a filled hook alone.
    ForwardLightServices savedLights = GetForwardLightServices();
    RenderLoopServices savedLoop = GetRenderLoopServices();
    GetForwardLightServices().getAmbientSH = nullptr;
    GetRenderLoopServices() = RenderLoopServices{};
    Material* (*const ownSkybox)(Camera&) = [](Camera&) -> Material* { return nullptr; };
    GetRenderLoopServices().findSkyboxMaterial = ownSkybox;
    InstallRenderLoopSceneServices();
    EXPECT_EQ(ownSkybox, GetRenderLoopServices().findSkyboxMaterial);
    ASSERT_NE(nullptr, GetRenderLoopServices().drawSkybox);
    ASSERT_NE(nullptr, GetForwardLightServices().getAmbientSH);

    float sh[kSHCoefficientCount];
    // Preset to 5, so the hook has to write the zeros itself.
    std::fill(sh, sh + kSHCoefficientCount, 5.0f);
    GetForwardLightServices().getAmbientSH(sh);
    EXPECT_EQ(0.0f, *std::max_element(sh, sh + kSHCoefficientCount, [](float a, float b) { return std::fabs(a) < std::fabs(b); }))
        << "no settings: no ambient";

    settings->m_AmbientMode = kAmbientModeFlat;
    settings->m_AmbientSkyColor = ColorRGBAf(0.5f, 0.25f, 0.0f, 1.0f);
    settings->m_AmbientIntensity = 1.0f;
    SetManagerInContext(kRenderSettingsSlot, settings);
    // Writing the fields leaves the stored probe as it was; the apply computes it, and the hook
    // then hands it out.
    settings->ApplySettings();
    GetForwardLightServices().getAmbientSH(sh);
    for (int i = 0; i < kSHCoefficientCount; ++i)
        EXPECT_EQ(settings->GetRenderingAmbientProbe().sh[i], sh[i]) << i;
    // Flat red-orange ambient: the constant terms order red > green > blue = 0.
    EXPECT_GT(sh[0], sh[9]);
    EXPECT_GT(sh[9], 0.0f);
    // With nine coefficients per channel, the constant terms of red, green and blue sit at 0, 9
    // and 18.
    EXPECT_EQ(0.0f, sh[18]);
    GetRenderLoopServices() = RenderLoopServices{};
    InstallRenderLoopSceneServices();
    EXPECT_EQ(&FindRenderSettingsSkybox, GetRenderLoopServices().findSkyboxMaterial);

    GetForwardLightServices() = savedLights;
    GetRenderLoopServices() = savedLoop;
}

// Filler for the callback list, which counts the same function once per registration; the loop
// below needs that to reach 64.
void DoNothingOnSceneChange(int, int) {}

TEST_F(RenderSettingsTest, FullSceneChangeListReportsAndLeavesTheSettingsUnregistered)
{
    // SetUp has already registered the settings' callback. It has to go first, or it would still
    // be in the list when the event is raised.
    CleanupRenderSettingsClass();
    auto& list = GetGlobalEventCallbacks().activeSceneChanged;
    int added = 0;
    while (list.GetNumRegistered() < 64)
    {
        list.Register(&DoNothingOnSceneChange);
        ++added;
    }
    {
        SerializeLogCapture capture;
        InitializeRenderSettingsClass();
        EXPECT_EQ(1u, capture.Count("Callback registration failed. Increase kMaxCallback."));
    }
    for (int i = 0; i < added; ++i)
        list.Unregister(&DoNothingOnSceneChange);
    settings->m_Fog = true;
    settings->m_FogMode = 3;
    SetManagerInContext(kRenderSettingsSlot, settings);
    // The pass context is shared, so the keyword is switched off first. If it is still off after
    // Invoke, the settings were not applied, since mode 3 would have turned it on.
    GetShaderPassContext().keywords.Disable(GetOrCreateShaderKeyword("FOG_EXP2"));
    list.Invoke(0, 1);
    EXPECT_FALSE(Keyword("FOG_EXP2"));
}
} // namespace
