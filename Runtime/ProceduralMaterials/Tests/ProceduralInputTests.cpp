/*
 * Checks what SetSubstanceInputValue does with a requested value: how it is rounded, clamped or
 * refused before it lands in the input, and what the call reports. Two helpers build the input and
 * the request. The outcome can show in three places, which the tests read as needed: the input's
 * own value and flags, the returned InputChange, and the ProceduralMaterialData passed in.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Runtime/ProceduralMaterials/ProceduralMaterialData.h"

namespace
{
SubstanceInput MakeInput(const char* name, int internalType, uint32_t flags, float lo, float hi)
{
    // Leaves type at its default; the enumeration and texture tests set it afterwards.
    SubstanceInput input;
    input.name = name;
    input.internalType = internalType;
    input.flags = flags;
    input.minimum = lo;
    input.maximum = hi;
    return input;
}

SubstanceValue Scalars(float a, float b = 0, float c = 0, float d = 0)
{
    SubstanceValue v;
    v.scalar[0] = a; v.scalar[1] = b; v.scalar[2] = c; v.scalar[3] = d;
    return v;
}
} // namespace

TEST(ProceduralInput, ClampingAndWholeNumbers)
{
    struct Case { int internalType; uint32_t flags; float lo, hi, in, expected; };
    // In the third row 0.2 + 0.5 truncates to 0, and the lower bound 0.9 also truncates to 0, so 0
    // stands. 2147483520 is the largest float below 2^31, while -2^31 is exact both as a float and
    // as an int32.
    const Case cases[] = {
        {4, kInputClamp, 0, 2, 2.5f, 2},        // rounded to 3, clamped to 2
        {4, 0, 0, 2, -1.7f, -1},                // not clamped: +0.5 then toward zero
        {4, kInputClamp, 0.9f, 5.9f, 0.2f, 0},  // bounds truncated too
        {0, kInputClamp, -1, 1, 3.5f, 1},
        {0, kInputClamp, -1, 1, -3.5f, -1},
        {0, 0, -1, 1, 3.5f, 3.5f},
        {4, 0, 0, 0, 5e12f, 2147483520.0f},     // beyond int32: clamped, not undefined
        {8, 0, 0, 0, -5e12f, -2147483648.0f},
    };
    for (const Case& c : cases)
    {
        ProceduralMaterialData data;
        SubstanceInput input = MakeInput("x", c.internalType, c.flags, c.lo, c.hi);
        // 77 is no row's expected result, so every row is a real change.
        input.value.scalar[0] = 77;
        InputChange change = SetSubstanceInputValue(data, input, Scalars(c.in));
        EXPECT_EQ(input.value.scalar[0], c.expected) << "type " << c.internalType << " in " << c.in;
        EXPECT_TRUE(change.changed);
        EXPECT_TRUE(input.flags & kInputChanged);
    }
}

TEST(ProceduralInput, NonFiniteValuesKeepTheOldOne)
{
    ProceduralMaterialData data;
    SubstanceInput input = MakeInput("colour", 3, kInputClamp, 0, 1);
    input.value = Scalars(0.25f, 0.5f, 0.75f, 1);
    const float nan = std::nanf("");
    // Components are judged one by one: the first two fall back to 0.25 and 0.5, and the third
    // going from 0.75 to 0.5 is what makes the call a change.
    InputChange change = SetSubstanceInputValue(data, input, Scalars(nan, std::numeric_limits<float>::infinity(), 0.5f, 1));
    EXPECT_EQ(input.value.scalar[0], 0.25f);
    EXPECT_EQ(input.value.scalar[1], 0.5f);
    EXPECT_EQ(input.value.scalar[2], 0.5f);
    EXPECT_TRUE(change.changed);
    // All non-finite: nothing changes at all.
    change = SetSubstanceInputValue(data, input, Scalars(nan, nan, nan, nan));
    EXPECT_FALSE(change.changed);
}

TEST(ProceduralInput, EnumerationsTakeOnlyListedValues)
{
    ProceduralMaterialData data;
    SubstanceInput input = MakeInput("pattern", 4, 0, 0, 0);
    input.type = kSubstanceEnum;
    input.enumValues = {{3, "three"}, {5, "five"}};
    // Plain rounding would turn 5.9 into 6, which is not listed; the result must be 5. The 4 below
    // lies midway between 3 and 5 and must give 3.
    SetSubstanceInputValue(data, input, Scalars(5.9f));
    EXPECT_EQ(input.value.scalar[0], 5);
    SetSubstanceInputValue(data, input, Scalars(4));
    EXPECT_EQ(input.value.scalar[0], 3);
}

TEST(ProceduralInput, UnchangedScalarRequestsNothingTextureAlwaysDoes)
{
    ProceduralMaterialData data;
    data.loadingBehavior = 4;
    SubstanceInput scalar = MakeInput("rough", 1, 0, 0, 0);
    scalar.value = Scalars(1, 2);
    // Never passed to the setter itself; it shows whether a change reaches the material's other
    // inputs.
    data.inputs.push_back(MakeInput("other", 0, 0, 0, 0));
    EXPECT_FALSE(SetSubstanceInputValue(data, scalar, Scalars(1, 2, 99, 99)).changed); // only two components count
    EXPECT_FALSE(scalar.flags & kInputChanged);
    // Still zero here, so the flags checked further down can come only from the texture call.
    EXPECT_EQ(data.flags, 0u);

    SubstanceInput texture = MakeInput("picture", 5, 0, 0, 0);
    texture.type = kSubstanceTexture;
    texture.value.texture = 42;
    SubstanceValue same;
    same.texture = 42;
    EXPECT_TRUE(SetSubstanceInputValue(data, texture, same).changed);
    // A caching material stops using its cache and applies everything.
    EXPECT_TRUE(data.flags & kProceduralCacheBypassed);
    EXPECT_TRUE(data.flags & kProceduralApplyEverything);
    EXPECT_TRUE(data.inputs[0].flags & kInputMustApply);
}

TEST(ProceduralInput, SizeAndSeedOfALinkFixedMaterialInvalidateTheLink)
{
    struct Case { const char* name; uint32_t flags; bool invalidates; };
    const Case cases[] = {
        {"$randomseed", kProceduralConstSizeAndSeed, true},
        {"$outputsize", kProceduralConstSizeAndSeed, true},
        {"$randomseed", 0, false},
        {"brightness", kProceduralConstSizeAndSeed, false},
    };
    for (const Case& c : cases)
    {
        ProceduralMaterialData data;
        data.flags = c.flags;
        SubstanceInput input = MakeInput(c.name, 4, 0, 0, 0);
        // Unchanged value: the link is dropped all the same.
        InputChange change = SetSubstanceInputValue(data, input, Scalars(0));
        EXPECT_EQ(change.invalidatesLink, c.invalidates) << c.name;
        // The flag survives only if it was set and the link was kept: row four keeps it, rows one
        // and two lose it, and row three never had it.
        EXPECT_EQ((data.flags & kProceduralConstSizeAndSeed) != 0, c.flags != 0 && !c.invalidates) << c.name;
    }
}
