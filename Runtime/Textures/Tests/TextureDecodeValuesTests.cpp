/*
 * Checks GetTextureDecodeValues row by row, covering both of its overloads, with and without an
 * intensity argument. Every row fixes the full result vector, whose w is expected to be zero.
 */
#include <gtest/gtest.h>

#include "Runtime/Textures/TextureDecodeValues.h"

TEST(TextureDecodeValues, ByEncodingSpaceAndIntensity)
{
    struct Case
    {
        int encoding;
        bool linear;
        bool withIntensity;
        // Ignored when withIntensity is false; those rows just hold 0.
        float intensity;
        float x, y, z;
    };
    const Case cases[] = {
        {0, false, true, 1.0f, 1.0f, 0.01f, 0.0f},        {0, true, true, 1.0f, 1.0f, 0.01f, 0.0f},
        {0, true, true, 0.5f, 0.21404114f, 0.01f, 0.0f},  {0, true, true, 0.02f, 0.02f / 12.92f, 0.01f, 0.0f},
        {2, true, true, 1.0f, 34.493244f, 2.2f, 0.0f},    {2, true, false, 0.0f, 34.493244f, 2.2f, 0.0f},
        {2, false, true, 0.5f, 2.5f, 1.0f, 0.0f},         {5, false, false, 0.0f, 5.0f, 1.0f, 0.0f},
        {1, true, true, 1.0f, 4.5947938f, 0.01f, 0.0f},   {7, true, false, 0.0f, 4.5947938f, 0.01f, 0.0f},
        {1, false, true, 0.25f, 0.5f, 0.01f, 0.0f},       {4, true, true, 3.0f, 2.0f, 0.01f, -1.0f},
        {3, true, true, 9.0f, 1.0f, 0.01f, 0.0f},         {6, false, false, 0.0f, 1.0f, 0.01f, 0.0f},
        {0, false, false, 0.0f, 1.0f, 0.01f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "encoding " << c.encoding << " linear " << c.linear << " intensity " << c.intensity);
        const Vector4f v = c.withIntensity ? GetTextureDecodeValues(c.encoding, c.linear, c.intensity)
                                           : GetTextureDecodeValues(c.encoding, c.linear);
        // Tolerance grows with the expected value: 34.493244 allows about 3.4e-4, while anything
        // up to 1 allows 1e-5.
        EXPECT_NEAR(c.x, v.x, 1e-5f * std::max(1.0f, c.x));
        EXPECT_FLOAT_EQ(c.y, v.y);
        EXPECT_FLOAT_EQ(c.z, v.z);
        EXPECT_EQ(0.0f, v.w);
    }
}
