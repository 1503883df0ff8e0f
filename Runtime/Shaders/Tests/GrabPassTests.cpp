#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/Tests/Support/FakeGfxDevice.h"
#include "Runtime/Shaders/GrabPass.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/Tests/RuntimeShaderTestSupport.h"
#include "Runtime/Shaders/Tests/ShaderTestSupport.h"

using Prismal::Pass;

namespace
{
class GrabTexture : public TestTexture
{
public:
    GrabTexture(TextureID id, int width, int height) : TestTexture(id, width, height) {}
    void SetFilterMode(int mode) override { filterMode = mode; }
    int filterMode = -1;
};

// The camera and pool as events: "get WxH f<format> #id", "release #id",
// "grab #id x,y,w,h".
class FakeGrabHost : public GrabPassHost
{
public:
    bool GetCurrentCamera(GrabPassCamera& out) override
    {
        out = camera;
        return hasCamera;
    }
    bool GetActiveRenderTextureSize(int& width, int& height) override
    {
        width = targetWidth;
        height = targetHeight;
        return targetWidth > 0;
    }
    Texture* GetTempBuffer(int width, int height, int depth, int format, uint32_t flags, int colorSpace,
                           int antiAliasing) override
    {
        if (exhausted)
        {
            events.push_back("get failed");
            return nullptr;
        }
        textures.push_back(std::make_unique<GrabTexture>(TextureID(textures.size() + 1), width, height));
        GrabTexture* texture = textures.back().get();
        events.push_back("get " + std::to_string(width) + "x" + std::to_string(height) + " f" + std::to_string(format) +
                         " #" + std::to_string(texture->GetTextureID()));
        EXPECT_EQ(2, depth);
        EXPECT_EQ(0u, flags);
        EXPECT_EQ(0, colorSpace);
        EXPECT_EQ(1, antiAliasing);
        return texture;
    }
    void ReleaseTempBuffer(Texture* texture) override
    {
        events.push_back("release #" + std::to_string(texture->GetTextureID()));
    }
    void SetTextureName(Texture*, const char* name) override { EXPECT_STREQ("GrabPass Temp", name); }
    void GrabPixels(Texture* texture, int x, int y, int width, int height) override
    {
        events.push_back("grab #" + std::to_string(texture->GetTextureID()) + " " + std::to_string(x) + "," +
                         std::to_string(y) + "," + std::to_string(width) + "," + std::to_string(height));
    }
    void CorrectVerticalTexelSize(Texture*, bool flipped) override { EXPECT_FALSE(flipped); }

    GrabPassCamera camera;
    bool hasCamera = true;
    bool exhausted = false;
    int targetWidth = 0;
    int targetHeight = 0;
    std::vector<std::string> events;
    std::vector<std::unique_ptr<GrabTexture>> textures;
};

class GrabPassTest : public ::testing::Test
{
protected:
    GrabPassTest()
    {
        host.camera.pixelRect = Rectf(0.0f, 0.0f, 99.6f, 50.2f);
        host.camera.grabRect = RectInt{2, 3, 100, 50};
        SetGrabPassHost(&host);
        context.properties.Clear(false);
    }
    ~GrabPassTest() override
    {
        ReleaseGrabTextures();
        SetGrabPassHost(nullptr);
        context.properties.Clear(false);
        for (Pass* pass : passes)
            pass->Release();
    }

    Pass* MakeGrab(const char* name)
    {
        Pass* pass = VELMO_NEW(Pass, kMemShader)(Pass::kPassGrab);
        if (name != nullptr)
            pass->SetGrabTextureName(FastPropertyName(FastPropertyName::IndexOf(name)));
        passes.push_back(pass);
        return pass;
    }

    // The texture bound under a name in the global sheet, 0 when none.
    int32_t BoundTexture(const char* name) const
    {
        const int offset = context.properties.FindTexture(FastPropertyName::IndexOf(name));
        return offset < 0 ? 0 : context.properties.GetTextureRecord(offset).textureID;
    }

    ScopedFakeGfxDevice device;
    FakeGrabHost host;
    ShaderPassContext& context = GetShaderPassContext();
    std::vector<Pass*> passes;
};

TEST_F(GrabPassTest, UnnamedGrabsCopyEveryTimeReturningThePreviousTextureFirst)
{
    Pass* grab = MakeGrab(nullptr);
    EXPECT_EQ(nullptr, grab->ApplyPass(0, nullptr, context, nullptr));
    EXPECT_EQ(1, BoundTexture("_GrabTexture"));
    grab->ApplyPass(0, nullptr, context, nullptr);
    EXPECT_EQ((std::vector<std::string>{"get 100x50 f7 #1", "grab #1 2,3,100,50", "release #1", "get 100x50 f7 #2",
                                        "grab #2 2,3,100,50"}),
              host.events);
    EXPECT_EQ(2, BoundTexture("_GrabTexture"));
    EXPECT_EQ(1, host.textures[1]->filterMode);
    const int offset = context.properties.FindTexture(FastPropertyName::IndexOf("_GrabTexture"));
    const int scaleOffset = context.properties.GetTextureRecord(offset).scaleOffsetOffset;
    EXPECT_EQ(Vector4f(1, 1, 0, 0), context.properties.GetScaleAndOffsetAt(scaleOffset));
}

TEST_F(GrabPassTest, NamedGrabCopiesOncePerCameraRendering)
{
    Pass* first = MakeGrab("_Behind");
    Pass* second = MakeGrab("_Behind");
    Pass* other = MakeGrab("_Other");
    first->ApplyPass(0, nullptr, context, nullptr);
    second->ApplyPass(0, nullptr, context, nullptr);
    other->ApplyPass(0, nullptr, context, nullptr);
    EXPECT_EQ((std::vector<std::string>{"get 100x50 f7 #1", "grab #1 2,3,100,50", "get 100x50 f7 #2",
                                        "grab #2 2,3,100,50"}),
              host.events);
    EXPECT_EQ(1, BoundTexture("_Behind"));
    EXPECT_EQ(2, BoundTexture("_Other"));
    EXPECT_EQ(0, BoundTexture("_GrabTexture"));

    host.events.clear();
    ReleaseGrabTextures();
    EXPECT_EQ((std::vector<std::string>{"release #1", "release #2"}), host.events);

    host.events.clear();
    second->ApplyPass(0, nullptr, context, nullptr);
    EXPECT_EQ((std::vector<std::string>{"get 100x50 f7 #3", "grab #3 2,3,100,50"}), host.events);
}

TEST_F(GrabPassTest, SizeComesFromTheRenderTextureTargetAndFormatFromHDR)
{
    host.targetWidth = 640;
    host.targetHeight = 360;
    host.camera.hdr = true;
    MakeGrab(nullptr)->ApplyPass(0, nullptr, context, nullptr);
    ASSERT_FALSE(host.events.empty());
    EXPECT_EQ("get 640x360 f9 #1", host.events[0]);
}

TEST_F(GrabPassTest, NothingHappensOutsideCameraRendering)
{
    host.hasCamera = false;
    MakeGrab(nullptr)->ApplyPass(0, nullptr, context, nullptr);
    MakeGrab("_Named")->ApplyPass(0, nullptr, context, nullptr);
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(0, context.properties.GetPropertyCount());
}

TEST_F(GrabPassTest, NamedGrabWithoutTextureCopiesOnceATextureIsHad)
{
    Pass* grab = MakeGrab("_Behind");
    host.exhausted = true;
    grab->ApplyPass(0, nullptr, context, nullptr);
    EXPECT_EQ(0, BoundTexture("_Behind"));
    host.exhausted = false;
    grab->ApplyPass(0, nullptr, context, nullptr);
    grab->ApplyPass(0, nullptr, context, nullptr);
    // The texture got later holds the screen before it is bound.
    EXPECT_EQ((std::vector<std::string>{"get failed", "get 100x50 f7 #1", "grab #1 2,3,100,50"}), host.events);
    EXPECT_EQ(1, BoundTexture("_Behind"));
}

TEST_F(GrabPassTest, ForgetDropsTexturesWithoutReturningThem)
{
    MakeGrab(nullptr)->ApplyPass(0, nullptr, context, nullptr);
    MakeGrab("_Behind")->ApplyPass(0, nullptr, context, nullptr);
    host.events.clear();
    ForgetGrabTextures();
    ReleaseGrabTextures();
    EXPECT_TRUE(host.events.empty());
}
}
