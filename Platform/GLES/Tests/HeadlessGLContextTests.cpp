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
