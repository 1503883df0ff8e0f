#include "Platform/GLES/HeadlessGLContext.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

TEST(HeadlessGLContext, ClearsOffscreenTargetAndReadsBack)
{
    HeadlessGLContext context;
    std::string error;
    ASSERT_TRUE(context.Create(64, 64, &error)) << error;
    ASSERT_TRUE(context.MakeCurrent());

    GLint major = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    EXPECT_GE(major, 3) << context.GetRenderer();

    // Two colours in two halves, so a read-back that ignores the scissor or
    // returns one constant cannot pass.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1.0f, 0.5f, 0.25f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 32, 64, 32);
    glClearColor(0.0f, 0.0f, 1.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    std::vector<uint8_t> pixels = context.ReadPixels();
    ASSERT_EQ(pixels.size(), 64u * 64u * 4u);
    int wrong = 0;
    for (int y = 0; y < 64; ++y)
    {
        for (int x = 0; x < 64; ++x)
        {
            const uint8_t* p = &pixels[(y * 64 + x) * 4];
            const uint8_t expected[4] = {
                (uint8_t)(y < 32 ? 255 : 0), (uint8_t)(y < 32 ? 128 : 0),
                (uint8_t)(y < 32 ? 64 : 255), (uint8_t)(y < 32 ? 255 : 0)};
            for (int c = 0; c < 4; ++c)
                if (p[c] < expected[c] - 1 || p[c] > expected[c] + 1)
                    ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0) << "renderer: " << context.GetRenderer();
}

TEST(HeadlessGLContext, ReadPixelsWithoutContextIsEmpty)
{
    HeadlessGLContext context;
    EXPECT_FALSE(context.IsCreated());
    EXPECT_FALSE(context.MakeCurrent());
    EXPECT_TRUE(context.ReadPixels().empty());
}

// The display is the process's one: a context that goes must leave the
// display to the others still on it (a terminated display takes every
// context of it along).
TEST(HeadlessGLContext, AContextThatGoesLeavesTheOthersWorking)
{
    HeadlessGLContext kept;
    std::string error;
    ASSERT_TRUE(kept.Create(8, 8, &error)) << error;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        {
            HeadlessGLContext passing;
            ASSERT_TRUE(passing.Create(4, 4, &error)) << error;
            ASSERT_TRUE(passing.MakeCurrent());
        }
        ASSERT_TRUE(kept.MakeCurrent());
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        const std::vector<uint8_t> pixels = kept.ReadPixels();
        ASSERT_EQ(pixels.size(), 8u * 8u * 4u);
        EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), (std::vector<uint8_t>{0, 255, 0, 255}));
    }
    // A context made after all others went starts the display again.
    kept.Destroy();
    HeadlessGLContext later;
    ASSERT_TRUE(later.Create(4, 4, &error)) << error;
    EXPECT_TRUE(later.MakeCurrent());
}
