// ETC decoding: block walking and clipping, alpha handling, short sources, and
// every block mode against Mesa's own decode of the same blocks.
#include <cstring>
#include <string>
#include <vector>

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include "Platform/GLES/HeadlessGLContext.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Textures/ETCDecoding.h"
#include "Runtime/Textures/Tests/Fixtures/ETCBlockFixtures.h"

namespace
{
// The fill value lets a test tell bytes the decoder wrote from bytes it left alone. A failed
// decode is reported but the pixels are still returned.
std::vector<uint8_t> Decode(const ETCBlockFixture& fixture, int width, int height, uint8_t fill)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4, fill);
    EXPECT_TRUE(DecodeETCTextureLevel(fixture.format, fixture.data, fixture.size, width, height, width, height,
                                      pixels.data()));
    return pixels;
}

const ETCBlockFixture& Fixture(const char* name)
{
    for (const ETCBlockFixture& fixture : kETCBlockFixtures)
        if (std::strcmp(fixture.name, name) == 0)
            return fixture;
    ADD_FAILURE() << "no fixture " << name;
    // A reference has to be returned, so an unknown name gets the first fixture; the failure added
    // above still fails the test.
    return kETCBlockFixtures[0];
}

GLuint Compile(GLenum type, const char* source)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    // A failed compile is recorded without stopping, and the shader is returned for linking all
    // the same.
    EXPECT_EQ(ok, GL_TRUE);
    return shader;
}

// Mesa's decode: the blocks uploaded compressed, each texel fetched unfiltered
// into an 8x8 target and read back.
std::vector<uint8_t> MesaDecode(const ETCBlockFixture& fixture, std::string* error)
{
    HeadlessGLContext context;
    // An empty vector signals failure; the caller's size check catches it and prints the error
    // text.
    if (!context.Create(8, 8, error) || !context.MakeCurrent())
        return {};
    // The default serves the opaque formats, since an ETC2 RGB decoder also reads ETC1 blocks.
    GLenum internalFormat = GL_COMPRESSED_RGB8_ETC2;
    if (fixture.format == kTexFormatETC2_RGBA1)
        internalFormat = GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2;
    else if (fixture.format == kTexFormatETC2_RGBA8)
        internalFormat = GL_COMPRESSED_RGBA8_ETC2_EAC;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter expects mipmaps; with only level 0 uploaded the texture would
    // be incomplete and fetches would not return its texels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // GL demands the exact size for 8x8, that is four blocks: 32 bytes at 8 a block, 64 for RGBA8.
    // A fixture of any other length raises an error here.
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, internalFormat, 8, 8, 0, GLsizei(fixture.size), fixture.data);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    GLuint program = glCreateProgram();
    // Vertices 0, 1 and 2 land at (-1,-1), (3,-1) and (-1,3): one triangle that covers the whole
    // viewport without a vertex buffer.
    GLuint vs = Compile(GL_VERTEX_SHADER, "#version 300 es\n"
                                          "void main() { vec2 p = vec2(gl_VertexID & 1, gl_VertexID >> 1) * 4.0 - 1.0;\n"
                                          "  gl_Position = vec4(p, 0.0, 1.0); }\n");
    // gl_FragCoord lies at pixel centres, so (2.5, 3.5) truncates to texel (2, 3) and each pixel
    // copies the texel at its own position.
    GLuint fs = Compile(GL_FRAGMENT_SHADER, "#version 300 es\nprecision highp float;\nuniform highp sampler2D t;\n"
                                            "out vec4 color;\n"
                                            "void main() { color = texelFetch(t, ivec2(gl_FragCoord.xy), 0); }\n");
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glUseProgram(program);
    // A uniform is set on the program in use, so this must follow glUseProgram.
    glUniform1i(glGetUniformLocation(program, "t"), 0);
    glViewport(0, 0, 8, 8);
    // Blending would mix the texel with the target and spoil an exact comparison, above all for
    // alpha below 255.
    glDisable(GL_BLEND);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> pixels = context.ReadPixels(); // row 0 is texel row 0
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glDeleteTextures(1, &texture);
    return pixels;
}

TEST(ETCDecoding, EveryBlockModeEqualsMesasDecodeBitForBit)
{
    for (const ETCBlockFixture& fixture : kETCBlockFixtures)
    {
        SCOPED_TRACE(fixture.name);
        std::string error;
        const std::vector<uint8_t> expected = MesaDecode(fixture, &error);
        // Stops the test before the loop indexes expected, which is empty when no context could be
        // made.
        ASSERT_EQ(expected.size(), 8u * 8u * 4u) << error;
        // Opaque formats leave alpha alone: start from opaque alpha as Mesa answers.
        const std::vector<uint8_t> decoded = Decode(fixture, 8, 8, 255);
        // The message turns the byte index into a position: byte 37 is pixel 1,1 channel 1. The
        // casts make gtest print numbers instead of characters.
        for (size_t i = 0; i < decoded.size(); ++i)
            ASSERT_EQ(int(decoded[i]), int(expected[i])) << "pixel " << i / 4 % 8 << "," << i / 32 << " channel " << i % 4;
    }
}

TEST(ETCDecoding, UnalignedSizeDecodesWholeBlocksButWritesOnlyTheDestination)
{
    // A 6x6 texture is 2x2 blocks; a destination of 6x6 with a guard row after it.
    const ETCBlockFixture& fixture = Fixture("EACBlocks");
    const std::vector<uint8_t> full = Decode(fixture, 8, 8, 0);
    // Seven rows of 24 bytes: the decode may write bytes 0 to 143, and 144 to 167 are the guard.
    std::vector<uint8_t> pixels(6 * 7 * 4, 0xAB);
    ASSERT_TRUE(DecodeETC2RGBA(pixels.data(), fixture.data, fixture.size, 6, 6, 6, 6));
    // The two images differ in row length, so texel (5,5) is at byte 140 here and at byte 180 in
    // the full decode.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(pixels[size_t(y * 6 + x) * 4 + c], full[size_t(y * 8 + x) * 4 + c]) << x << "," << y;
    for (size_t i = 6 * 6 * 4; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], 0xAB) << "wrote past the destination at byte " << i;
}

TEST(ETCDecoding, OpaqueFormatKeepsTheDestinationsAlpha)
{
    // The fill 0x37 is neither 0 nor 255, so an alpha forced to clear or opaque would show.
    const ETCBlockFixture& fixture = Fixture("TBlocks");
    const std::vector<uint8_t> pixels = Decode(fixture, 8, 8, 0x37);
    bool colourWritten = false;
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        ASSERT_EQ(pixels[i + 3], 0x37);
        // Without this a decoder that wrote nothing at all would pass the alpha check.
        colourWritten |= pixels[i] != 0x37 || pixels[i + 1] != 0x37 || pixels[i + 2] != 0x37;
    }
    EXPECT_TRUE(colourWritten);
}

TEST(ETCDecoding, ZeroMultiplierGivesEveryAlphaTheBase)
{
    // The fixture's last block has multiplier 0; its base is the top byte.
    const ETCBlockFixture& fixture = Fixture("EACBlocks");
    // RGBA8 blocks take 16 bytes and run row by row, so the fourth of the 2x2 blocks starts at
    // byte 48 and covers x and y from 4 to 7.
    const uint8_t base = fixture.data[48];
    // Guards the fixture itself: the high nibble of the second byte is the multiplier, and with
    // any other value the test would prove nothing.
    ASSERT_EQ(fixture.data[49] >> 4, 0);
    const std::vector<uint8_t> pixels = Decode(fixture, 8, 8, 0);
    // Each alpha is the base plus a table modifier times the multiplier, so a multiplier of 0
    // leaves the base in all 16 texels.
    for (int y = 4; y < 8; ++y)
        for (int x = 4; x < 8; ++x)
            EXPECT_EQ(pixels[size_t(y * 8 + x) * 4 + 3], base) << x << "," << y;
}

TEST(ETCDecoding, ShortSourceDecodesNothingAndNamesFormatAndSizes)
{
    const ETCBlockFixture& fixture = Fixture("EACBlocks");
    struct Case
    {
        TextureFormat format;
        size_t bytes;
        const char* message;
    };
    // Four blocks need 64 bytes for RGBA8 and 32 for the other two. 40 and 24 bytes still hold
    // whole blocks, so these cases pin down that a short source is refused outright and not
    // decoded in part. The same fixture serves all three, as its contents should not be decoded.
    const Case cases[] = {
        {kTexFormatETC2_RGBA8, 40, "ETC2 RGBA8 texture data of 40 bytes is too short for 8x8 (needs 64 bytes); not decoded"},
        {kTexFormatETC2_RGB, 24, "ETC RGB texture data of 24 bytes is too short for 8x8 (needs 32 bytes); not decoded"},
        {kTexFormatETC2_RGBA1, 0, "ETC2 RGB A1 texture data of 0 bytes is too short for 8x8 (needs 32 bytes); not decoded"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        // Made afresh in each round, so the count below covers that case's messages only.
        LogCapture log;
        std::vector<uint8_t> pixels(8 * 8 * 4, 0x5A);
        EXPECT_FALSE(DecodeETCTextureLevel(c.format, fixture.data, c.bytes, 8, 8, 8, 8, pixels.data()));
        EXPECT_EQ(log.CountMessage(c.message), 1u);
        EXPECT_EQ(std::vector<uint8_t>(8 * 8 * 4, 0x5A), pixels);
    }
}
}
