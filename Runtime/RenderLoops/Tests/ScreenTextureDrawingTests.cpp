// Screen texture geometry: pixel snapping, the plain quad, the nine-slice
// grid, texture rows opposite to screen rows, and the null-texture refusal.
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Logging/LogCapture.h"
#include "Runtime/RenderLoops/ScreenTextureDrawing.h"

namespace
{
struct Geometry
{
    std::vector<GUITextureVertex> vertices = std::vector<GUITextureVertex>(16);
    std::vector<uint16_t> indices = std::vector<uint16_t>(54);
    int count = 0;
};

Geometry Write(const Rectf& screen, int l = 0, int r = 0, int t = 0, int b = 0, const Rectf& source = Rectf(0, 0, 1, 1))
{
    Geometry g;
    g.count = WriteGUITextureGeometry(g.vertices.data(), g.indices.data(), screen, 16, 16, source, l, r, t, b, 0x11223344u);
    return g;
}

TEST(ScreenTextureGeometry, RectanglesSnapToPixels)
{
    const struct
    {
        float x, width;
        float x0, x1;
    } cases[] = {
        {10.4f, 20.2f, 10.0f, 31.0f},
        {-2.6f, 1.0f, -3.0f, -2.0f}, // negative coordinates snap downwards
        {0.5f, 1.0f, 1.0f, 2.0f},
    };
    for (const auto& c : cases)
    {
        const Geometry g = Write(Rectf(c.x, 0.0f, c.width, 5.0f));
        EXPECT_EQ(g.vertices[0].x, c.x0) << c.x;
        EXPECT_EQ(g.vertices[1].x, c.x1) << c.x;
    }
}

TEST(ScreenTextureGeometry, PlainQuadTakesT0AtTheScreenBottom)
{
    const Geometry g = Write(Rectf(8, 8, 64, 32), 0, 0, 0, 0, Rectf(0.25f, 0.5f, 0.5f, 0.25f));
    ASSERT_EQ(g.count, 4);
    EXPECT_EQ(std::vector<uint16_t>(g.indices.begin(), g.indices.begin() + 6), (std::vector<uint16_t>{0, 2, 1, 1, 2, 3}));
    // (x0, y1) at (s0, t0); (x1, y1) at (s1, t0); (x0, y0) at (s0, t1); (x1, y0) at (s1, t1).
    const float expected[4][4] = {{8, 40, 0.25f, 0.5f}, {72, 40, 0.75f, 0.5f}, {8, 8, 0.25f, 0.75f}, {72, 8, 0.75f, 0.75f}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(g.vertices[size_t(i)].x, expected[i][0]) << i;
        EXPECT_EQ(g.vertices[size_t(i)].y, expected[i][1]) << i;
        EXPECT_EQ(g.vertices[size_t(i)].u, expected[i][2]) << i;
        EXPECT_EQ(g.vertices[size_t(i)].v, expected[i][3]) << i;
        EXPECT_EQ(g.vertices[size_t(i)].z, 0.0f);
        EXPECT_EQ(g.vertices[size_t(i)].color, 0x11223344u);
    }
}

TEST(ScreenTextureGeometry, NineSliceKeepsBordersAtTheirPixelSize)
{
    // A 16x16 texture with 4-pixel borders into 64x32 at (8, 8).
    const Geometry g = Write(Rectf(8, 8, 64, 32), 4, 4, 4, 4);
    ASSERT_EQ(g.count, 16);
    const float xs[4] = {8, 12, 68, 72}, us[4] = {0, 0.25f, 0.75f, 1};
    const float ys[4] = {40, 36, 12, 8}, vs[4] = {0, 0.25f, 0.75f, 1};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
        {
            const GUITextureVertex& v = g.vertices[size_t(row * 4 + column)];
            EXPECT_EQ(v.x, xs[column]) << row << "," << column;
            EXPECT_EQ(v.u, us[column]) << row << "," << column;
            EXPECT_EQ(v.y, ys[row]) << row << "," << column;
            EXPECT_EQ(v.v, vs[row]) << row << "," << column;
        }
    // Cells row by row: (i, i + 4, i + 1) and (i + 1, i + 4, i + 5).
    EXPECT_EQ(std::vector<uint16_t>(g.indices.begin(), g.indices.begin() + 12),
              (std::vector<uint16_t>{0, 4, 1, 1, 4, 5, 1, 5, 2, 2, 5, 6}));
    EXPECT_EQ(std::vector<uint16_t>(g.indices.end() - 6, g.indices.end()), (std::vector<uint16_t>{10, 14, 11, 11, 14, 15}));
}

TEST(ScreenTextureGeometry, OversizedBordersEmitTheGridUnchanged)
{
    const Geometry g = Write(Rectf(0, 0, 10, 10), 8, 8, 0, 0);
    EXPECT_EQ(g.vertices[1].x, 8.0f);
    EXPECT_EQ(g.vertices[2].x, 2.0f); // middle column of negative width
}

TEST(ScreenTextureGeometry, NullTextureIsReportedAndNothingDrawn)
{
    LogCapture log;
    DrawGUITexture(Rectf(0, 0, 4, 4), nullptr, 0xFFFFFFFFu, nullptr);
    EXPECT_EQ(log.CountMessage("DrawGUITexture: texture is null"), 1u);
}
}
