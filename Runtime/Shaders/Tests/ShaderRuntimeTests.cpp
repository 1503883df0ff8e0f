/*
 * Checks the built-in parameter values and the lookup that finds a shader's value by name.
 * SetBuiltinTimeAndColorSpaceParams fills the fake device's table from the given time, the clock
 * services and the current color space. The Get calls search a first sheet, a second sheet and
 * then the built-ins, and report through a ShaderValueLocation where the value came from. The last
 * two tests deal with process-wide state, namely the LOD limit, the shader name and the parser
 * stack, and use no fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Runtime/Shaders/Tests/ShaderTestSupport.h"

namespace
{
int32_t Name(const char* text)
{
    return FastPropertyName::IndexOf(text);
}

// The lambdas in SetUp capture nothing, so the clock values live at file scope; a test sets them
// and the next call sees the change.
float s_Delta = 0.0f;
float s_SmoothDelta = 0.0f;
double s_Time = 0.0;

// A fake device and a time manager stand-in.
class ShaderRuntimeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before the replacements, since the table is shared by the process; TearDown puts
        // it back so that later tests do not run on this clock.
        m_Saved = GetShaderServices();
        GetShaderServices().getDeltaTime = [] { return s_Delta; };
        GetShaderServices().getSmoothDeltaTime = [] { return s_SmoothDelta; };
        GetShaderServices().getTime = [] { return s_Time; };
        s_Delta = s_SmoothDelta = 0.02f;
        s_Time = 0.0;
    }
    void TearDown() override { GetShaderServices() = m_Saved; }

    BuiltinShaderParamValues& Builtins() { return m_Device->GetBuiltinParamValues(); }

    ScopedFakeGfxDevice m_Device;
    ShaderServices m_Saved;
};
}

TEST_F(ShaderRuntimeTest, TimeParametersAtTen)
{
    SetBuiltinTimeAndColorSpaceParams(10.0f);
    // Entry 70 is (t / 20, t, 2t, 3t), so 10 gives 0.5, 10, 20 and 30.
    const Vector4f time = Builtins().vectors[70];
    EXPECT_FLOAT_EQ(0.5f, time.x);
    EXPECT_FLOAT_EQ(10.0f, time.y);
    EXPECT_FLOAT_EQ(20.0f, time.z);
    EXPECT_FLOAT_EQ(30.0f, time.w);
    EXPECT_FLOAT_EQ(std::fmod(10.0f, 3.1415927f), Builtins().vectors[73].x);
    EXPECT_FLOAT_EQ(std::sin(10.0f), Builtins().vectors[71].w);

    // A negative time asks the time manager.
    s_Time = 4.0;
    SetBuiltinTimeAndColorSpaceParams(-1.0f);
    EXPECT_FLOAT_EQ(4.0f, Builtins().vectors[70].y);

    // _Time read as a float is its first component.
    ShaderValueLocation location;
    // 0.2 is 4 / 20, from the time set above. Both sheets may be null; the value then comes from
    // the built-ins.
    EXPECT_FLOAT_EQ(0.2f, GetShaderFloat(nullptr, nullptr, Name("_Time"), location));
    EXPECT_EQ(kShaderValueBuiltin, GetShaderValueSource(location));
}

TEST_F(ShaderRuntimeTest, DeltaTimesAreClamped)
{
    struct Case
    {
        float delta;
        float written;
    };
    // Delta times are held between 0.005 and 0.2, and the reciprocal is taken after clamping:
    // 0.001 is written as 0.005 with 200 beside it.
    const Case cases[] = {{0.5f, 0.2f}, {0.001f, 0.005f}, {0.05f, 0.05f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.delta);
        s_Delta = s_SmoothDelta = c.delta;
        SetBuiltinTimeAndColorSpaceParams(1.0f);
        const Vector4f dt = Builtins().vectors[74];
        EXPECT_FLOAT_EQ(c.written, dt.x);
        EXPECT_FLOAT_EQ(1.0f / c.written, dt.y);
        EXPECT_FLOAT_EQ(c.written, dt.z);
    }
}

TEST_F(ShaderRuntimeTest, ColorSpaceParameters)
{
    {
        ScopedColorSpace linear(true);
        SetBuiltinTimeAndColorSpaceParams(0.0f);
        EXPECT_FLOAT_EQ(0.21404114f, Builtins().vectors[84].x);
        EXPECT_FLOAT_EQ(4.594794f, Builtins().vectors[85].x);
        EXPECT_FLOAT_EQ(1.0f - 0.039999984f, Builtins().vectors[97].w);
        EXPECT_FLOAT_EQ(1.0f, Builtins().vectors[86].w);
    }
    ScopedColorSpace gamma(false);
    // The color space is applied during the call, so the table is filled again after the switch;
    // entry 84 is then a plain 0.5, against 0.214 in linear space.
    SetBuiltinTimeAndColorSpaceParams(0.0f);
    EXPECT_FLOAT_EQ(0.5f, Builtins().vectors[84].x);
    EXPECT_FLOAT_EQ(0.22f, Builtins().vectors[86].x);
}

TEST_F(ShaderRuntimeTest, LookupOrderFirstSheetSecondSheetBuiltins)
{
    ShaderPropertySheet a(kMemTempAlloc), b(kMemTempAlloc);
    a.SetVector(Name("_Tint"), Vector4f(1, 0, 0, 1), false);
    b.SetVector(Name("_Tint"), Vector4f(0, 1, 0, 1), false);
    b.SetVector(Name("_OnlyGlobal"), Vector4f(0, 0, 1, 1), false);
    ShaderValueLocation location;
    EXPECT_EQ(1.0f, GetShaderVector(&a, &b, Name("_Tint"), location).x);
    EXPECT_EQ(kShaderValueFirstSheet, GetShaderValueSource(location));
    EXPECT_EQ(1.0f, GetShaderVector(&a, &b, Name("_OnlyGlobal"), location).z);
    EXPECT_EQ(kShaderValueSecondSheet, GetShaderValueSource(location));
    EXPECT_EQ(0.0f, GetShaderVector(&a, &b, Name("_Nowhere"), location).x);
    EXPECT_EQ(kShaderValueNotFound, GetShaderValueSource(location));
    // An index of -1 is reported as having no name, apart from a name that was looked up and not
    // found.
    GetShaderVector(&a, &b, -1, location);
    EXPECT_EQ(kShaderValueNoName, GetShaderValueSource(location));

    // A matrix no sheet holds is the identity.
    const Matrix4x4f missing = GetShaderMatrix(&a, &b, Name("_NoMatrix"), location);
    Matrix4x4f identity;
    identity.SetIdentity();
    EXPECT_EQ(0, std::memcmp(&identity, &missing, sizeof(identity)));
    EXPECT_EQ(kShaderValueNotFound, GetShaderValueSource(location));
}

TEST_F(ShaderRuntimeTest, TextureFallsBackToDefaultNameThenDimensionDefault)
{
    Builtins().texEnvs[0].texture = 77; // "white"
    Builtins().texEnvs[0].dimension = 2;
    SetDefaultTextureForDimension(2, 500);
    SetDefaultTextureForDimension(4, 501);

    ShaderPropertySheet sheet(kMemTempAlloc);
    sheet.AddTextureFromShaderProperty(Name("_MainTex"), nullptr);
    const TexturePropertyDescription white = MakeTexturePropertyDescription(2, "white");
    sheet.AddTextureFromShaderProperty(Name("_WhiteTex"), &white);

    ShaderValueLocation location;
    // Nothing is bound to _WhiteTex, so its default name leads to built-in entry 0, texture 77,
    // whose dimension matches the request.
    ShaderTextureEntry entry = GetShaderTexture(&sheet, nullptr, Name("_WhiteTex"), 2, location);
    EXPECT_EQ(77u, entry.textureID);
    EXPECT_EQ(kShaderValueBuiltin, GetShaderValueSource(location));

    // The built-in white is 2D: a cube request falls through to the default.
    entry = GetShaderTexture(&sheet, nullptr, Name("_WhiteTex"), 4, location);
    EXPECT_EQ(501u, entry.textureID);
    EXPECT_EQ(kShaderValueNotFound, GetShaderValueSource(location));

    // _MainTex was added without a description and so has no default name; only the default for
    // dimension 2 is left.
    entry = GetShaderTexture(&sheet, nullptr, Name("_MainTex"), 2, location);
    EXPECT_EQ(500u, entry.textureID);

    TestTexture bound(31, 4, 4);
    sheet.SetTexture(Name("_MainTex"), &bound);
    entry = GetShaderTexture(&sheet, nullptr, Name("_MainTex"), kTexDimAny, location);
    EXPECT_EQ(31u, entry.textureID);
    EXPECT_EQ(kShaderValueFirstSheet, GetShaderValueSource(location));

    GfxTextureBinding binding;
    ShaderTextureEntry unset;
    unset.dimension = 4;
    // Only the dimension is set in this entry, so the default for dimension 4, texture 501, is
    // bound. The texture unit comes before the sampler unit in the arguments.
    ResolveTextureBinding(unset, 3, 2, binding);
    EXPECT_EQ(3, binding.textureUnit);
    EXPECT_EQ(2, binding.samplerUnit);
    EXPECT_EQ(501u, binding.texture);
    // The defaults outlive the test and the fixture does not reset them, so they are cleared here.
    SetDefaultTextureForDimension(2, 0);
    SetDefaultTextureForDimension(4, 0);
}

TEST(ShaderRuntimeGlobals, MaximumLODOnceAndReset)
{
    InitGlobalMaximumShaderLOD();
    SetGlobalMaximumShaderLOD(300);
    // A second Init keeps the 300. It sets the limit again only after ResetShaderRuntimeGlobals,
    // and then to the largest 32-bit int, which excludes no LOD value.
    InitGlobalMaximumShaderLOD();
    EXPECT_EQ(300, GetGlobalMaximumShaderLOD());
    SetCurrentShaderName("Hidden/Thing");
    ResetShaderRuntimeGlobals();
    EXPECT_STREQ("", GetCurrentShaderName());
    InitGlobalMaximumShaderLOD();
    EXPECT_EQ(2147483647, GetGlobalMaximumShaderLOD());
}

TEST(ShaderRuntimeGlobals, ParserStateStack)
{
    Prismal::ClearParserStates();
    // The ints only lend 2000 distinct addresses; the test compares pointers and does not read
    // through them. The vector is not resized, so the addresses hold.
    std::vector<int> storage(2000);
    for (int& s : storage)
        Prismal::PushParserState(reinterpret_cast<Prismal::ParserState*>(&s));
    EXPECT_EQ(2000u, Prismal::GetParserStateCount());
    EXPECT_EQ(reinterpret_cast<Prismal::ParserState*>(&storage.back()), Prismal::GetParserState());
    for (int i = 1999; i >= 0; --i)
        ASSERT_EQ(reinterpret_cast<Prismal::ParserState*>(&storage[size_t(i)]), Prismal::PopParserState());
    // Popping or peeking at an empty stack gives null, so a caller can tell that no state is left.
    EXPECT_EQ(nullptr, Prismal::PopParserState());
    EXPECT_EQ(nullptr, Prismal::GetParserState());
}
