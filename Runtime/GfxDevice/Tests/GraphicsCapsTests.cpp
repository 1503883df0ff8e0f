/*
 * Covers the decisions made from graphics capabilities: whether the driver version is sufficient,
 * which rendering paths are available, and which renderer a rendering API number selects. Most
 * tests fill a local record and compare the outcome with a table, so they need no device; the
 * exception is the version check that takes its renderer from the current one. The physical memory
 * reader is tested against small files in a temporary folder, and its value of 0 for "unknown" is
 * the same 0 that the rendering path rules accept.
 */
#include "Runtime/GfxDevice/GraphicsCaps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"

namespace
{
struct RequiredCase
{
    int renderer;
    int level;
    int major;
    int minor;
    const char* message; // %s for the GPU name
};

TEST(CheckRequiredGraphicsAPI, VersionTableByRendererAndLevel)
{
    // The level sets the required version, even on renderer 8: levels 3 and 4 ask for 3.1, level 2
    // for 3.0 and level 1 for 2.0. At level 2 a major version of 0 gets its own message, because
    // there is no version to quote. Level 5 and renderers 4 and 16 accept even 0.0.
    const RequiredCase cases[] = {
        {11, 3, 3, 0, "OpenGL ES 3.1 is required. Your GPU (Fake GPU) or OpenGL ES drivers only supports OpenGL 3.0"},
        {11, 3, 3, 1, ""},
        {11, 4, 3, 2, ""},
        {8, 4, 2, 0, "OpenGL ES 3.1 is required. Your GPU (Fake GPU) or OpenGL ES drivers only supports OpenGL 2.0"},
        {11, 2, 0, 0, "Your GPU (Fake GPU) or driver doesn't support OpenGL ES 3"},
        {11, 2, 2, 9, "OpenGL ES 3.0 is required. Your GPU (Fake GPU) or OpenGL ES drivers only supports OpenGL 2.9"},
        {11, 2, 3, 0, ""},
        {8, 1, 1, 9, "OpenGL ES 2.0 is required. Your GPU (Fake GPU) or OpenGL ES drivers only supports OpenGL 1.9"},
        {8, 1, 2, 0, ""},
        {11, 5, 0, 0, ""},
        {17, 9, 3, 1, "OpenGL 3.2 is required. Your GPU (Fake GPU) or OpenGL drivers only supports OpenGL 3.1"},
        {17, 9, 3, 2, ""},
        {16, 0, 0, 0, ""},
        {4, 3, 0, 0, ""},
    };
    for (const RequiredCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.renderer << " level " << c.level << " v" << c.major << "." << c.minor);
        GraphicsCapabilities caps;
        FillFakeGraphicsCapabilities(caps, c.level, c.major, c.minor);
        EXPECT_EQ(std::string(c.message), CheckRequiredGraphicsAPI(caps, c.renderer).c_str());
    }
}

TEST(CheckRequiredGraphicsAPI, UsesTheDeviceRenderer)
{
    // The same 3.0 record passes under Metal and fails once the device reports OpenGL ES 3, so
    // only the renderer can explain the change.
    ScopedFakeGfxDevice device(kGfxRendererMetal);
    GraphicsCapabilities caps;
    FillFakeGraphicsCapabilities(caps, 3, 3, 0);
    EXPECT_EQ("", std::string(CheckRequiredGraphicsAPI(caps).c_str()));
    device->SetRenderer(kGfxRendererOpenGLES3x);
    EXPECT_NE("", std::string(CheckRequiredGraphicsAPI(caps).c_str()));
}

struct PathCase
{
    int shaderLevel;
    int memoryMB;
    bool stencil;
    int maxMRTs;
    bool path2;
    bool path3;
};

// Deferred shading needs what the light pre-pass needs and four colour
// targets at once (its geometry buffers).
TEST(FinalizeGraphicsCapabilities, RenderingPathsNeedLevelFlagsMemoryAndColorTargets)
{
    // 450 MB is the lowest known size that passes, and 0 passes as unknown. Three colour targets
    // are enough for path 2 but not for path 3, which needs four.
    const PathCase cases[] = {
        {30, 449, true, 4, false, false}, {30, 450, true, 4, true, true},   {30, 0, true, 4, true, true},
        {20, 4096, true, 8, false, false}, {30, 4096, false, 4, false, false}, {50, 2048, true, 8, true, true},
        {30, 4096, true, 3, true, false},  {30, 4096, true, 1, true, false},
    };
    for (const PathCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.shaderLevel << " " << c.memoryMB << " " << c.stencil << " " << c.maxMRTs);
        GraphicsCapabilities caps;
        FillFakeGraphicsCapabilities(caps, 3, 3, 1);
        caps.shaderLevel = c.shaderLevel;
        caps.hasStencil = c.stencil;
        caps.maxMRTs = c.maxMRTs;
        // Starts from the opposite of the expected answer, so a FinalizeGraphicsCapabilities that
        // left the field untouched would fail.
        caps.supportsRenderingPath3 = !c.path3;
        FinalizeGraphicsCapabilities(caps, c.memoryMB);
        EXPECT_EQ(c.path2, caps.supportsRenderingPath2);
        EXPECT_EQ(c.path3, caps.supportsRenderingPath3);
    }
    GraphicsCapabilities caps;
    FillFakeGraphicsCapabilities(caps, 3, 3, 1);
    // Losing render texture format 1 alone disables both paths, although four colour targets are
    // available.
    caps.supportsRenderTextureFormat[1] = false;
    caps.maxMRTs = 4;
    FinalizeGraphicsCapabilities(caps, 0);
    EXPECT_FALSE(caps.supportsRenderingPath2);
    EXPECT_FALSE(caps.supportsRenderingPath3);
}

TEST(GraphicsCapabilities, Defaults)
{
    const GraphicsCapabilities caps;
    EXPECT_EQ(20, caps.shaderLevel);
    EXPECT_EQ(4u, caps.defaultStreamChannels);
    EXPECT_EQ(16.0f, caps.videoMemoryMB);
    EXPECT_EQ(8, caps.maxTextureUnits);
    EXPECT_EQ(256, caps.maxTextureSize);
    EXPECT_EQ(128, caps.maxRenderTextureSize);
    EXPECT_FALSE(caps.supportsTextureFormat[1]);
    EXPECT_TRUE(caps.supportsTextureFormat[2]);
    EXPECT_TRUE(caps.supportsTextureFormat[23]);
    EXPECT_FALSE(caps.supportsTextureFormat[24]);
    // Formats 7 and 9 are the only render texture formats on by default; the loop also catches one
    // switched on by mistake.
    for (int f = 0; f < kRenderTextureFormatCount; ++f)
        EXPECT_EQ(f == 7 || f == 9, caps.supportsRenderTextureFormat[f]) << f;
    EXPECT_EQ(0xFF, caps.backEndTable[0]);
    EXPECT_EQ(0xFF, caps.backEndTable[kGraphicsCapsTableBytes - 1]);
    EXPECT_TRUE(caps.immediateUsesDynamicVBO);
}

TEST(GfxHost, RenderingAPIMapsToRenderer)
{
    // API numbers outside 2 to 4, negative ones included, map to renderer 4.
    const int cases[][2] = {{2, 8}, {3, 11}, {4, 16}, {0, 4}, {1, 4}, {5, 4}, {-1, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(c[1], RendererForRenderingAPI(c[0])) << c[0];
}

class MeminfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/velmo-meminfo-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        folder = pattern;
    }
    void TearDown() override
    {
        // The file has to go first, because rmdir removes only an empty folder.
        std::remove((folder + "/meminfo").c_str());
        rmdir(folder.c_str());
    }
    std::string Write(const char* text)
    {
        const std::string path = folder + "/meminfo";
        // Mode "w" truncates, so each case replaces the text of the previous one.
        FILE* file = std::fopen(path.c_str(), "w");
        std::fputs(text, file);
        std::fclose(file);
        return path;
    }
    std::string folder;
};

TEST_F(MeminfoTest, PhysicalMemoryFromMemTotalOrZero)
{
    struct Case
    {
        const char* text;
        int mb;
    } cases[] = {
        {"MemTotal:        8048640 kB\nMemFree:  100 kB\n", 7860},
        {"MemFree:  100 kB\nMemTotal:  460800 kB\n", 450},
        {"MemFree:  100 kB\n", 0},
        {"MemTotal: lots\n", 0},
        {"", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.mb, ReadPhysicalMemoryMBFromMeminfo(Write(c.text).c_str()));
    }
    // A file that cannot be opened gives 0, just like one without a usable MemTotal line.
    EXPECT_EQ(0, ReadPhysicalMemoryMBFromMeminfo((folder + "/missing").c_str()));
}
}
