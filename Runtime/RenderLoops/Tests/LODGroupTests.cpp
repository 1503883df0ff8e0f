/*
 * Checks how a LOD group picks its level from a distance-like measure, and how fades between
 * levels are worked out and kept per camera. SelectGroupLOD takes the previous mask and fade and
 * overwrites them, so an animated fade is followed by feeding one result into the next call.
 * ComputeLODFadeValue then turns a group's mask and fade into the value for one renderer. The
 * camera tests go through LODGroupManager, whose results also depend on the time passed in: calls
 * too close together reuse the last arrays, and data left unused for too long is dropped.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/RenderLoops/LODGroupManager.h"

namespace
{
// The fade words are integers that hold either the bits of a float band width or one of the fade
// mode constants. Copying the bytes keeps the bit pattern, where a cast would convert the value.
uint32_t FloatWord(float value)
{
    uint32_t word;
    memcpy(&word, &value, sizeof(word));
    return word;
}

// Levels switching at 10, 20, 30; culled beyond 40.
LODGroupData MakeGroup(uint32_t fadeWord = 0)
{
    LODGroupData group;
    // Zeroing leaves forcedMask at 0, which means that the measure decides. A test that wants a
    // forced level sets the mask itself.
    memset(&group, 0, sizeof(group));
    group.cullValue = 40.0f;
    group.levelCount = 3;
    group.switchValues[0] = 10.0f;
    group.switchValues[1] = 20.0f;
    group.switchValues[2] = 30.0f;
    for (uint32_t& word : group.fadeWords)
        word = fadeWord;
    return group;
}

// An orthographic camera: measure = 2 x size / bias.
SceneCullingParameters OrthographicWithMeasure(float measure)
{
    SceneCullingParameters parameters;
    parameters.orthographic = true;
    // Halved to undo the factor 2: a measure of 5 gives a size of 2.5, and 2 x 2.5 is 5 again as
    // long as the bias is 1.
    parameters.orthographicSize = measure * 0.5f;
    return parameters;
}

struct Selection
{
    uint8_t mask;
    float fade;
};

// In the result mask bit n stands for level n, so 0x01 is level 0 and 0x04 is level 2. The
// defaults describe a group that showed nothing before and has no time passing.
Selection Select(const LODGroupData& group, float measure, uint8_t previous = 0, float previousFade = 0.0f, float step = 0.0f)
{
    Selection s = {previous, previousFade};
    SelectGroupLOD(group, 0, 1, measure, step, s.mask, s.fade);
    return s;
}
}

TEST(LODSelection, LevelsByMeasureAndForcedMask)
{
    LODGroupData group = MakeGroup();
    EXPECT_EQ(0x01, Select(group, 5).mask);
    EXPECT_EQ(0x02, Select(group, 10).mask) << "a measure equal to the switch value moves on";
    EXPECT_EQ(0x04, Select(group, 29.9f).mask);
    EXPECT_EQ(0x00, Select(group, 30).mask) << "past the last level";
    EXPECT_EQ(0x00, Select(group, 41).mask) << "beyond the cull value";
    group.forcedMask = 0x04;
    EXPECT_EQ(0x04, Select(group, 5).mask);
    EXPECT_EQ(0x04, Select(group, 1000).mask) << "a forced mask wins over the cull value";
}

TEST(LODSelection, StartBitOfTheMaximumLevel)
{
    // The bit is 1 shifted by the level, and levels above 7 stay at 128, the top bit of an 8-bit
    // mask.
    const struct
    {
        int level;
        uint32_t bit;
    } cases[] = {{0, 1}, {3, 8}, {7, 128}, {8, 128}, {12, 128}};
    for (const auto& c : cases)
        EXPECT_EQ(c.bit, GetLODStartBit(c.level)) << c.level;

    // With maximum level 8 the walk starts past every level: culled.
    LODGroupManager manager(0);
    manager.AddGroup(MakeGroup());
    manager.SetMaximumLODLevel(8);
    const LODDataArray arrays = manager.UpdateCameraLOD(OrthographicWithMeasure(1.0f), nullptr, 0.0f, 1.0);
    // The first group added has index 1. The fade helper's callers below likewise leave slot 0 of
    // their arrays unused.
    EXPECT_EQ(0, arrays.masks[1]);
    manager.SetMaximumLODLevel(1);
    // A measure of 1 would choose level 0, but the walk now starts at level 1. The time moves from
    // 1.0 to 2.0 so that the arrays are computed again and not reused.
    EXPECT_EQ(0x02, manager.UpdateCameraLOD(OrthographicWithMeasure(1.0f), nullptr, 0.0f, 2.0).masks[1]);
}

TEST(LODSelection, CrossFadeValuesStayOffTheMiddleAndEnds)
{
    // A cross-fade band of width 4 at the far end of each level.
    const LODGroupData group = MakeGroup(FloatWord(4.0f));
    EXPECT_EQ(0x01, Select(group, 6.0f).mask) << "the band starts above e - width";
    // The band of level 0 runs from 10 - 4 = 6 to 10. Steps of 1/16 are exact in binary, so the
    // loop hits 8, the middle of the band, where a plain fraction would be exactly 0.5.
    for (float measure = 6.0625f; measure < 10.0f; measure += 0.0625f)
    {
        const Selection s = Select(group, measure);
        ASSERT_EQ(0x03, s.mask) << measure;
        const uint8_t masks[2] = {0, s.mask};
        const float fades[2] = {0, s.fade};
        const float finer = ComputeLODFadeValue(1, 0x01, masks, fades);
        const float coarser = ComputeLODFadeValue(1, 0x02, masks, fades);
        for (float v : {finer, coarser})
            EXPECT_TRUE((v >= 0.0001f && v <= 0.4999f) || (v >= 0.5001f && v <= 0.9999f)) << measure << " " << v;
        // The two levels take complementary values.
        EXPECT_NEAR(1.0f, finer + coarser, 0.0003f) << measure;
    }
    // A renderer in both levels, or outside any group, fades nothing.
    const uint8_t masks[2] = {0, 0x03};
    const float fades[2] = {0, 0.3f};
    EXPECT_EQ(0.0f, ComputeLODFadeValue(1, 0x03, masks, fades));
    EXPECT_EQ(0.0f, ComputeLODFadeValue(1, 0, masks, fades));
}

TEST(LODSelection, PercentageFadeIsNegatedForTheShownLevel)
{
    LODGroupData group = MakeGroup(kLODFadePercentage);
    // Level 0 has no switch value before it, so its fraction starts at this bound; later levels
    // start at the previous switch value.
    group.percentageLowerBound = 2.0f;
    const Selection level0 = Select(group, 6.0f);
    EXPECT_EQ(0x01, level0.mask);
    EXPECT_FLOAT_EQ(0.5f, level0.fade); // (6 - 2) / (10 - 2)
    const Selection level1 = Select(group, 15.0f);
    EXPECT_FLOAT_EQ(0.5f, level1.fade); // (15 - 10) / (20 - 10)
    const uint8_t masks[2] = {0, level1.mask};
    const float fades[2] = {0, level1.fade};
    EXPECT_FLOAT_EQ(-0.5f, ComputeLODFadeValue(1, 0x02, masks, fades));
}

TEST(LODSelection, AnimatedCrossFadeProgressesByStep)
{
    const LODGroupData group = MakeGroup(kLODFadeAnimatedOneWay);
    // Level 1 was shown; the measure now chooses level 0: fade from 0 up.
    Selection s = Select(group, 5.0f, 0x02, 0.0f, 0.25f);
    EXPECT_EQ(0x03, s.mask);
    EXPECT_EQ(0.0f, s.fade);
    s = Select(group, 5.0f, s.mask, s.fade, 0.25f);
    EXPECT_EQ(0x03, s.mask);
    EXPECT_FLOAT_EQ(0.25f, s.fade);
    // Takes the fade from 0.25 through 0.5 and 0.75 to 1, where level 0 stands alone and the fade
    // goes back to 0.
    for (int i = 0; i < 3; ++i)
        s = Select(group, 5.0f, s.mask, s.fade, 0.25f);
    EXPECT_EQ(0x01, s.mask) << "done after 1 / step steps";
    EXPECT_EQ(0.0f, s.fade);
    // Without time passing nothing animates.
    EXPECT_EQ(0x01, Select(group, 5.0f, 0x02, 0.0f, 0.0f).mask);

    // The last level fades out past the cull value, then shows nothing.
    s = Select(group, 50.0f, 0x04, 0.0f, 0.5f);
    EXPECT_EQ(0x0C, s.mask);
    EXPECT_EQ(1.0f, s.fade);
    s = Select(group, 50.0f, s.mask, s.fade, 0.5f);
    EXPECT_EQ(0x0C, s.mask);
    s = Select(group, 50.0f, s.mask, s.fade, 0.5f);
    EXPECT_EQ(0x08, s.mask) << "only the bit above the last level: no renderer shown";
}

TEST(LODCameraData, SecondCullingWithinAMillisecondReusesTheArrays)
{
    LODGroupManager manager(0);
    manager.AddGroup(MakeGroup(kLODFadeAnimatedOneWay));
    // The address of an int serves as the camera key; there is no Camera object behind it.
    int cameraKey = 0;
    const void* camera = &cameraKey;
    const Camera* cam = static_cast<const Camera*>(camera);
    // Level 1 first, then the measure moves to level 0: the fade starts.
    manager.UpdateCameraLOD(OrthographicWithMeasure(15.0f), cam, 0.1f, 1.0);
    LODDataArray a = manager.UpdateCameraLOD(OrthographicWithMeasure(5.0f), cam, 0.1f, 1.01);
    ASSERT_EQ(0x03, a.masks[1]);
    a = manager.UpdateCameraLOD(OrthographicWithMeasure(5.0f), cam, 0.1f, 1.02);
    // Copied out, because a.fades may be the same storage that the next call hands back.
    const float fade = a.fades[1];
    EXPECT_FLOAT_EQ(0.2f, fade);
    // Within 0.001 s: same arrays, the fade not advanced.
    const LODDataArray b = manager.UpdateCameraLOD(OrthographicWithMeasure(5.0f), cam, 0.1f, 1.0205);
    EXPECT_EQ(a.masks, b.masks);
    EXPECT_EQ(a.fades, b.fades);
    // The call 0.0005 s later leaves the fade at 0.2; a second advance would have made it 0.4.
    EXPECT_EQ(fade, b.fades[1]);
    EXPECT_EQ(1u, manager.GetCameraDataCount());
}

TEST(LODCameraData, ACameraNotCulledForHalfASecondLosesItsData)
{
    LODGroupManager manager(0);
    int keys[2];
    const Camera* first = reinterpret_cast<const Camera*>(&keys[0]);
    const Camera* second = reinterpret_cast<const Camera*>(&keys[1]);
    manager.UpdateCameraLOD(OrthographicWithMeasure(1.0f), first, 0.0f, 1.0);
    manager.UpdateCameraLOD(OrthographicWithMeasure(1.0f), second, 0.0f, 1.2);
    manager.DropStaleCameraLOD(1.5);
    // At 1.5 the first camera is 0.5 s old and stays. At 1.6 it is 0.6 s old and goes, while the
    // second, at 0.4 s, stays until it is removed by hand.
    EXPECT_EQ(2u, manager.GetCameraDataCount()) << "exactly 0.5 s is kept";
    manager.DropStaleCameraLOD(1.6);
    EXPECT_EQ(1u, manager.GetCameraDataCount());
    manager.RemoveCameraLOD(second);
    EXPECT_EQ(0u, manager.GetCameraDataCount());
}

TEST(LODCameraData, FreshDataIsComputedEvenAtTimeZero)
{
    LODGroupManager manager(0);
    manager.AddGroup(MakeGroup());
    // A new entry must not pass for one computed within the last millisecond just because the
    // clock reads 0.
    const LODDataArray arrays = manager.UpdateCameraLOD(OrthographicWithMeasure(5.0f), nullptr, 0.0f, 0.0);
    EXPECT_EQ(0x01, arrays.masks[1]);
}
