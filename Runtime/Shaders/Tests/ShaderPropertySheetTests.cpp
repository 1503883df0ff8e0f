/*
 * Exercises a property sheet that keeps floats, vectors, matrices and textures under integer name
 * indices. A Set call adds or overwrites a value, FindFloat, FindVector and FindTexture give its
 * offset, and the matching Get calls read the stored value there. FindPosition gives a place in
 * the property order instead, through which flags are read and a gamma-marked float comes back
 * converted to gamma. Binding a texture also writes companion vectors, reached through offsets in
 * its record. The later tests cover the hash and the flat byte form, including blocks that must be
 * refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/Tests/ShaderTestSupport.h"

namespace
{
int32_t Name(const char* text)
{
    return FastPropertyName::IndexOf(text);
}

class ShaderPropertySheetTest : public testing::Test
{
protected:
    ShaderPropertySheet sheet{kMemTempAlloc};
};
}

TEST_F(ShaderPropertySheetTest, AddingAFloatShiftsPositionsNotOffsets)
{
    sheet.SetVector(Name("_Color"), Vector4f(1, 2, 3, 4), false);
    sheet.SetTexture(Name("_MainTex"), nullptr);
    const int colorOffset = sheet.FindVector(Name("_Color"));
    const int texOffset = sheet.FindTexture(Name("_MainTex"));
    const int texPosition = sheet.FindPosition(kShaderPropTexture, Name("_MainTex"));

    // Floats are ordered ahead of textures, so the new one takes position 0 and moves the texture
    // up by one. Values already stored do not move, so an offset may be kept across this call
    // while a position must be looked up again.
    sheet.SetFloat(Name("_Cutoff"), false, 0.5f);
    EXPECT_EQ(colorOffset, sheet.FindVector(Name("_Color")));
    EXPECT_EQ(texOffset, sheet.FindTexture(Name("_MainTex")));
    EXPECT_EQ(texPosition + 1, sheet.FindPosition(kShaderPropTexture, Name("_MainTex")));
    EXPECT_EQ(0, sheet.FindPosition(kShaderPropFloat, Name("_Cutoff")));
    EXPECT_EQ(3.0f, sheet.GetVectorValue(colorOffset).z);
}

TEST_F(ShaderPropertySheetTest, GammaMarkedValuesInLinearSpace)
{
    ScopedColorSpace linear(true);
    struct Case
    {
        float value;
        float stored;
        float readBack;
    };
    // Near zero the sRGB curve is a straight line, value / 12.92, which negative values follow
    // too. From there to 1 it is a power curve, taking 0.5 to 0.214, and above 1 a plain power of
    // 2.2 takes 2 to about 4.595. Going back, negatives end at 0, so -0.5 does not survive the
    // trip.
    const Case cases[] = {
        {0.5f, 0.21404114f, 0.5f},
        {1.0f, 1.0f, 1.0f},
        {2.0f, std::pow(2.0f, 2.2f), 2.0f},
        {-0.5f, -0.5f / 12.92f, 0.0f},
        {0.02f, 0.02f / 12.92f, 0.02f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        sheet.SetFloat(Name("_Glossiness"), true, c.value);
        const int position = sheet.FindPosition(kShaderPropFloat, Name("_Glossiness"));
        EXPECT_NEAR(c.stored, sheet.GetFloatValue(sheet.FindFloat(Name("_Glossiness"))), 1e-4f);
        EXPECT_NEAR(c.readBack, sheet.GetFloatAt(position), 1e-4f);
    }
    EXPECT_NEAR(0.2140f, [&] {
        sheet.SetFloat(Name("_Glossiness"), true, 0.5f);
        return sheet.GetFloatValue(sheet.FindFloat(Name("_Glossiness")));
    }(), 1e-4f);

    // Colours convert r, g, b and keep alpha; unmarked values stay as given.
    sheet.SetVector(Name("_Color"), Vector4f(0.5f, 1.0f, 2.0f, 0.5f), true);
    const Vector4f stored = sheet.GetVectorValue(sheet.FindVector(Name("_Color")));
    EXPECT_NEAR(0.21404f, stored.x, 1e-4f);
    EXPECT_EQ(1.0f, stored.y);
    EXPECT_NEAR(std::pow(2.0f, 2.2f), stored.z, 1e-4f);
    EXPECT_EQ(0.5f, stored.w);
    sheet.SetFloat(Name("_Plain"), false, 0.5f);
    EXPECT_EQ(0.5f, sheet.GetFloatValue(sheet.FindFloat(Name("_Plain"))));

    // One component of a marked vector: x converts, w does not.
    sheet.SetVectorComponent(Name("_Color"), 0, Vector4f(0, 0, 0, 0), false, 0.5f);
    // False is passed here and for x above, yet x is converted: the mark given earlier by
    // SetVector decides. Component 3 is alpha and is stored as given.
    sheet.SetVectorComponent(Name("_Color"), 3, Vector4f(0, 0, 0, 0), false, 0.25f);
    const Vector4f after = sheet.GetVectorValue(sheet.FindVector(Name("_Color")));
    EXPECT_NEAR(0.21404f, after.x, 1e-4f);
    EXPECT_EQ(0.25f, after.w);
}

TEST_F(ShaderPropertySheetTest, GammaSpaceConvertsNothing)
{
    ScopedColorSpace gamma(false);
    // In gamma space the mark has no effect in either direction: 0.5 is stored and 0.5 is read
    // back.
    sheet.SetFloat(Name("_Glossiness"), true, 0.5f);
    EXPECT_EQ(0.5f, sheet.GetFloatValue(sheet.FindFloat(Name("_Glossiness"))));
    EXPECT_EQ(0.5f, sheet.GetFloatAt(sheet.FindPosition(kShaderPropFloat, Name("_Glossiness"))));
}

TEST_F(ShaderPropertySheetTest, ScaleAndOffsetSnapNearOneAndZero)
{
    struct Case
    {
        Vector2f scale, offset;
        Vector4f stored;
    };
    // Snapping works on a pair, not on single components. A scale with both parts near 1 becomes
    // exactly (1, 1), but 1.0000005 beside 2 stays; an offset of 0.0000004 becomes 0 beside 0 and
    // stays beside 0.5.
    const Case cases[] = {
        {{1.0000005f, 0.9999995f}, {0.25f, 0.5f}, {1, 1, 0.25f, 0.5f}},
        {{1.0000005f, 2.0f}, {0, 0}, {1.0000005f, 2.0f, 0, 0}},
        {{3, 3}, {0.0000004f, 0}, {3, 3, 0, 0}},
        {{3, 3}, {0.0000004f, 0.5f}, {3, 3, 0.0000004f, 0.5f}},
    };
    TestTexture texture(5, 64, 32);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.scale.x);
        sheet.SetTextureWithScaleAndOffset(Name("_MainTex"), &texture, c.scale, c.offset);
        const ShaderTextureRecord record = sheet.GetTextureRecord(sheet.FindTexture(Name("_MainTex")));
        const Vector4f st = sheet.GetScaleAndOffsetAt(record.scaleOffsetOffset);
        EXPECT_EQ(c.stored.x, st.x);
        EXPECT_EQ(c.stored.y, st.y);
        EXPECT_EQ(c.stored.z, st.z);
        EXPECT_EQ(c.stored.w, st.w);
    }
}

TEST_F(ShaderPropertySheetTest, TextureBindingFillsRecordAndCompanions)
{
    TestTexture texture(9, 64, 32);
    sheet.SetTexture(Name("_MainTex"), &texture);
    EXPECT_TRUE(sheet.HasProperty(Name("_MainTex_ST")));
    ShaderTextureRecord record = sheet.GetTextureRecord(sheet.FindTexture(Name("_MainTex")));
    EXPECT_EQ(9, record.textureID);
    EXPECT_EQ(2, record.dimension);
    // x holds 1 / width and w the height, so a 64 by 32 texture gives 1/64 and 32.
    const Vector4f texel = sheet.GetVectorValue(record.texelSizeOffset);
    EXPECT_FLOAT_EQ(1.0f / 64, texel.x);
    EXPECT_EQ(32.0f, texel.w);
    EXPECT_EQ(1.0f, sheet.GetVectorValue(record.hdrOffset).x);
    EXPECT_EQ(kShaderPropFlagTextureAux,
              sheet.GetFlagsAt(sheet.FindPosition(kShaderPropVector, Name("_MainTex_TexelSize"))));

    // Binding null keeps the property but clears its ID and dimension, and the texel size reads 1
    // in x and w. The local record is a copy, so it is fetched again.
    sheet.SetTexture(Name("_MainTex"), nullptr);
    record = sheet.GetTextureRecord(sheet.FindTexture(Name("_MainTex")));
    EXPECT_EQ(0, record.textureID);
    EXPECT_EQ(0, record.dimension);
    const Vector4f none = sheet.GetVectorValue(record.texelSizeOffset);
    EXPECT_EQ(1.0f, none.x);
    EXPECT_EQ(1.0f, none.w);
}

TEST_F(ShaderPropertySheetTest, BareTexturePropertyGetsNoScaleOffsetOnBinding)
{
    sheet.AddTextureProperty(Name("_BareTex"), 0, 0);
    EXPECT_FALSE(sheet.HasProperty(Name("_BareTex_ST")));
    EXPECT_FALSE(sheet.HasProperty(Name("_BareTex_TexelSize")));
    const ShaderTextureRecord bare = sheet.GetTextureRecord(sheet.FindTexture(Name("_BareTex")));
    // There is no _ST vector, but the record's offset can still be passed on and reads as scale 1,
    // offset 0.
    const Vector4f st = sheet.GetScaleAndOffsetAt(bare.scaleOffsetOffset);
    EXPECT_EQ(1.0f, st.x);
    EXPECT_EQ(0.0f, st.z);

    TestTexture texture(4, 8, 8);
    // Binding gives a property that was added bare its texel size and HDR vectors, but not _ST. A
    // name first added by SetTexture does get _ST, as _MainTex does in the test above.
    sheet.SetTexture(Name("_BareTex"), &texture);
    EXPECT_TRUE(sheet.HasProperty(Name("_BareTex_TexelSize")));
    EXPECT_TRUE(sheet.HasProperty(Name("_BareTex_HDR")));
    EXPECT_FALSE(sheet.HasProperty(Name("_BareTex_ST")));
}

TEST_F(ShaderPropertySheetTest, WrongDimensionIsStoredAndLogged)
{
    TexturePropertyDescription cube;
    cube.declaredDimension = 4;
    sheet.AddTextureFromShaderProperty(Name("_Cube"), &cube);
    TestTexture flat(3, 16, 16, 2);
    LogCapture capture;
    sheet.SetTexture(Name("_Cube"), &flat);
    // The mismatch is only reported; the cube property still takes the 2D texture's ID.
    EXPECT_EQ(1u, capture.CountMessage("Error assigning 2D texture to cubemap texture property '_Cube': Dimensions must match"));
    EXPECT_EQ(3, sheet.GetTextureRecord(sheet.FindTexture(Name("_Cube"))).textureID);
}

TEST_F(ShaderPropertySheetTest, HashOfEmptyIsZeroAndOrderMatters)
{
    EXPECT_EQ(0u, sheet.ComputeHash());
    ShaderPropertySheet a(kMemTempAlloc), b(kMemTempAlloc);
    a.SetFloat(Name("_A"), false, 1.0f);
    a.SetFloat(Name("_B"), false, 2.0f);
    b.SetFloat(Name("_B"), false, 2.0f);
    b.SetFloat(Name("_A"), false, 1.0f);
    EXPECT_NE(0u, a.ComputeHash());
    EXPECT_NE(a.ComputeHash(), b.ComputeHash());
    ShaderPropertySheet copy(kMemTempAlloc, a);
    EXPECT_EQ(a.GetHash(), copy.ComputeHash());
}

TEST_F(ShaderPropertySheetTest, FlatFormRoundTripsAndStaysSettable)
{
    sheet.SetFloat(Name("_F1"), false, 1.0f);
    sheet.SetFloat(Name("_F2"), false, 2.0f);
    sheet.SetVector(Name("_V"), Vector4f(1, 2, 3, 4), false);
    Matrix4x4f m;
    m.SetIdentity();
    sheet.SetMatrix(Name("_M"), m);
    // AddTextureProperty adds the texture alone. SetTexture would add companion vectors too, and
    // the count would pass 5.
    sheet.AddTextureProperty(Name("_T"), 7, 2);
    ASSERT_EQ(5, sheet.GetPropertyCount());
    // Hashed before writing, because the block carries the hash: attached returns it below before
    // computing its own.
    sheet.ComputeHash();

    // 24 + 20 + 20 + 5 flags + 3 padding + values + 4.
    const size_t values = sheet.GetValueBufferSize();
    // 28 is the header of six ints plus the closing 4 bytes, 40 is a 4-byte name and a 4-byte
    // offset for five properties, and 8 is the five flag bytes with their padding.
    EXPECT_EQ(28 + 40 + 8 + values, sheet.GetFlatSize());
    std::vector<uint8_t> block(sheet.GetFlatSize(), 0xAB);
    sheet.WriteFlat(block.data());
    int32_t bounds[6];
    std::memcpy(bounds, block.data(), sizeof(bounds));
    EXPECT_EQ(5, bounds[5]);

    ShaderPropertySheet attached(kMemTempAlloc);
    ASSERT_TRUE(attached.AttachFlat(block.data(), block.size()));
    EXPECT_EQ(sheet.GetHash(), attached.GetHash());
    EXPECT_EQ(2.0f, attached.GetFloatValue(attached.FindFloat(Name("_F2"))));
    EXPECT_EQ(7, attached.GetTextureRecord(attached.FindTexture(Name("_T"))).textureID);
    EXPECT_EQ(sheet.ComputeHash(), attached.ComputeHash());

    // An attached sheet can still grow and change: _F3 is new, _F1 is overwritten, and _V has to
    // keep its value through both.
    attached.SetFloat(Name("_F3"), false, 3.0f);
    attached.SetFloat(Name("_F1"), false, 10.0f);
    EXPECT_EQ(3.0f, attached.GetFloatValue(attached.FindFloat(Name("_F3"))));
    EXPECT_EQ(10.0f, attached.GetFloatValue(attached.FindFloat(Name("_F1"))));
    EXPECT_EQ(3.0f, attached.GetVectorValue(attached.FindVector(Name("_V"))).z);
}

TEST_F(ShaderPropertySheetTest, MalformedFlatBlocksAreRefused)
{
    sheet.SetVector(Name("_V"), Vector4f(1, 2, 3, 4), false);
    std::vector<uint8_t> block(sheet.GetFlatSize());
    sheet.WriteFlat(block.data());

    ShaderPropertySheet target(kMemTempAlloc);
    // A refused block must leave the target as it was, so _Keep is read back after the three
    // failures.
    target.SetFloat(Name("_Keep"), false, 1.0f);
    EXPECT_FALSE(target.AttachFlat(block.data(), 20)); // shorter than the header
    std::vector<uint8_t> badOffset = block;
    const int32_t past = 1000;
    // With one property the block starts with the 24-byte header and a 4-byte name, so the offset
    // sits at byte 28.
    std::memcpy(&badOffset[24 + 4], &past, 4); // the vector's offset
    EXPECT_FALSE(target.AttachFlat(badOffset.data(), badOffset.size()));
    std::vector<uint8_t> badCount = block;
    const int32_t many = 100000;
    // The last four header entries are raised together and stay equal to each other; what rules
    // them out is that 100000 properties cannot fit in this block.
    for (int k = 2; k < 6; ++k)
        std::memcpy(&badCount[size_t(k) * 4], &many, 4);
    EXPECT_FALSE(target.AttachFlat(badCount.data(), badCount.size()));
    EXPECT_EQ(1.0f, target.GetFloatValue(target.FindFloat(Name("_Keep"))));
}

TEST_F(ShaderPropertySheetTest, ScaleOffsetComponentAndExplicitSize)
{
    // _Detail does not exist yet, so this call adds it with the default scale and offset and
    // changes component 2, the x offset. Scale x stays 1.
    sheet.SetTextureScaleAndOffsetComponent(Name("_Detail"), 2, 0.5f);
    const ShaderTextureRecord record = sheet.GetTextureRecord(sheet.FindTexture(Name("_Detail")));
    const Vector4f st = sheet.GetScaleAndOffsetAt(record.scaleOffsetOffset);
    EXPECT_EQ(1.0f, st.x);
    EXPECT_EQ(0.5f, st.z);

    sheet.SetTextureWithExplicitSize(Name("_Detail"), 12, 100, 50, 0.01f, 0.02f);
    const ShaderTextureRecord sized = sheet.GetTextureRecord(sheet.FindTexture(Name("_Detail")));
    EXPECT_EQ(12, sized.textureID);
    EXPECT_EQ(2, sized.dimension);
    EXPECT_EQ(50.0f, sheet.GetVectorValue(sized.texelSizeOffset).w);
}

TEST(ShaderPassContext, OneGlobalContext)
{
    ShaderPassContext& context = GetShaderPassContext();
    EXPECT_EQ(&context, &GetShaderPassContext());
    EXPECT_EQ(1, context.applyStencilState);
}
