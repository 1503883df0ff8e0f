// Render textures and the temporary pool on the recording device: creation
// checks and adjustments, setters on created textures, memory, activation,
// grabs, and the pool's matching, sizes and aging.
#include <unistd.h>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTextureManager.h"
#include "Runtime/Textures/Tests/TextureTestSupport.h"

namespace
{
// Sets fixed render-texture limits on top of the base fixture, so expected sizes and sample counts
// can be worked out from the values here. SetUp writes them again for each test, so a test may
// change a limit for itself.
class RenderTextureTest : public TextureObjectTest
{
protected:
    void SetUp() override
    {
        TextureObjectTest::SetUp();
        GraphicsCapabilities& caps = GetGraphicsCapabilities();
        caps.supportsRenderTextures = true;
        caps.maxRenderTextureSize = 2048;
        caps.npotRenderTextureLevel = 2;
        caps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
        caps.supportsRenderTextureFormat[kRTFormatDepth] = true;
        caps.hasRenderToCubemap = true;
        caps.supportsMultisampledRenderTextures = true;
        // Colour allows 4 samples and depth 8, so a request for 8 has to settle on the lower
        // limit, 4.
        caps.renderTextureFormatMaxSamples[kRTFormatARGB32] = 4;
        for (int& samples : caps.depthFormatMaxSamples)
            samples = 8;
        CreateTempRenderTextureManager();
        // A null hook means no current camera, so sizes relative to the viewport cannot be
        // resolved.
        GetRenderTextureHooks().currentViewportSize = nullptr;
    }
    void TearDown() override
    {
        // The pool goes before the base fixture is torn down. The hook is shared state and is
        // cleared so that it does not reach the next test.
        DestroyTempRenderTextureManager();
        GetRenderTextureHooks().currentViewportSize = nullptr;
        TextureObjectTest::TearDown();
    }
    // Sets the size first, since the setters refuse once a texture is created, and leaves the
    // texture uncreated: tests call Create themselves or let first use do it.
    RenderTexture* Make(int width, int height)
    {
        RenderTexture* texture = New<RenderTexture>();
        texture->SetWidth(width);
        texture->SetHeight(height);
        texture->InitializeAfterLoad(kAwakeCreated);
        return texture;
    }
    static bool Viewport1024x768(int& width, int& height)
    {
        width = 1024;
        height = 768;
        return true;
    }
};

TEST_F(RenderTextureTest, SettersRefuseOnceCreatedAndAntiAliasingIsValidatedFirst)
{
    LogCapture log;
    RenderTexture* texture = Make(64, 64);
    ASSERT_TRUE(texture->Create());
    // 3 is refused for its value, and the created-texture message stays at 0, which shows that the
    // value check runs first. 4 is valid and gets as far as the second check.
    texture->SetAntiAliasing(3);
    EXPECT_EQ(log.CountMessage("Invalid antiAliasing value (must be 1, 2, 4 or 8)"), 1u);
    EXPECT_EQ(log.CountMessage("Setting anti-aliasing of already created render texture is not supported!"), 0u);
    texture->SetAntiAliasing(4);
    EXPECT_EQ(log.CountMessage("Setting anti-aliasing of already created render texture is not supported!"), 1u);
    EXPECT_EQ(texture->GetAntiAliasing(), 1);
    texture->SetWidth(128);
    EXPECT_EQ(log.CountMessage("Setting width of already created render texture is not supported!"), 1u);
    EXPECT_EQ(texture->GetWidth(), 64);
    texture->Release();
    texture->SetWidth(128);
    EXPECT_EQ(texture->GetWidth(), 128);
}

TEST_F(RenderTextureTest, RefusedSizesFailForNonPowerOfTwoAndHalveForPowerOfTwo)
{
    LogCapture log;
    GetGraphicsCapabilities().maxRenderTextureSize = 512;
    RenderTexture* npot = Make(1000, 600);
    EXPECT_FALSE(npot->Create());
    EXPECT_EQ(log.CountMessage("RenderTexture.Create failed: requested size is too large."), 1u);
    // Sides are halved until they fit: 4096, 2048, 1024, 512. The 1000x600 request above is not a
    // power of two and fails instead.
    RenderTexture* big = Make(4096, 4096);
    ASSERT_TRUE(big->Create());
    EXPECT_EQ(big->GetWidth(), 512);
    EXPECT_EQ(big->GetHeight(), 512);
    EXPECT_EQ(big->GetColorSurface()->width, 512);
}

// A device that refuses even the smallest size must not halve for ever.
class RefusingDevice : public FakeGfxDevice
{
public:
    bool IsRenderTargetConfigValid(int, int, int, int) override { return false; }
};

TEST_F(RenderTextureTest, ADeviceRefusingTheFloorSizeFailsInsteadOfLooping)
{
    LogCapture log;
    RenderTexture* texture = Make(256, 256);
    RefusingDevice refusing;
    GfxDevice* previous = &GetGfxDevice();
    // The refusing device is a local, so the previous device is put back right after Create,
    // before the checks and before the local is destroyed.
    SetMainThreadGfxDevice(&refusing);
    const bool created = texture->Create();
    SetMainThreadGfxDevice(previous);
    EXPECT_FALSE(created);
    EXPECT_EQ(log.CountMessage("RenderTexture.Create failed: requested size is too large."), 1u);
    EXPECT_FALSE(texture->IsCreated());
}

TEST_F(RenderTextureTest, DepthWithoutDepthBufferGetsSixteenBitsAndSamplesFollowTheFormat)
{
    LogCapture log;
    RenderTexture* depth = Make(64, 64);
    depth->SetColorFormat(kRTFormatDepth);
    // A depth texture needs a depth buffer to hold its contents, so Create logs the change and
    // raises the format to 16 bits rather than fail.
    depth->SetDepthFormat(kDepthFormatNone);
    ASSERT_TRUE(depth->Create());
    EXPECT_EQ(log.CountMessage("RenderTexture.Create: Depth|ShadowMap RenderTexture requested without a depth buffer. "
                               "Changing to a 16 bit depth buffer."),
              1u);
    EXPECT_EQ(depth->GetDepthFormat(), kDepthFormat16);

    RenderTexture* msaa = Make(64, 64);
    msaa->SetAntiAliasing(8);
    ASSERT_TRUE(msaa->Create());
    // The request for 8 is cut to the colour format's limit of 4. The single-sample resolve
    // surface carries the texture ID, and the multisampled surface has 0.
    EXPECT_EQ(msaa->GetColorSurface()->samples, 4);
    ASSERT_NE(msaa->GetResolveSurface(), nullptr);
    EXPECT_EQ(msaa->GetResolveSurface()->samples, 1);
    EXPECT_EQ(msaa->GetResolveSurface()->textureID, msaa->GetTextureID());
    EXPECT_EQ(msaa->GetColorSurface()->textureID, 0);
}

TEST_F(RenderTextureTest, MemorySizeCountsColourDepthAndSamples)
{
    // 256 * 256 * 4 bytes of colour plus 4 bytes a pixel for 24-bit depth is 262144 + 262144 =
    // 524288. Four samples multiply both, giving 2097152, and the resolve surface adds nothing to
    // that total.
    EXPECT_EQ(RenderTexture::GetMemorySize(256, 256, 1, kRTFormatARGB32, kDepthFormat24, 2, false), 524288);
    RenderTexture* texture = Make(256, 256);
    EXPECT_EQ(texture->GetMemoryByteSize(), 524288);
    texture->SetAntiAliasing(4);
    EXPECT_EQ(texture->GetMemoryByteSize(), 2097152);
    // The counter may already hold other textures' memory, so the test compares differences;
    // Release must give back exactly what Create added.
    const int64_t before = GetRenderTextureMemoryCounter();
    ASSERT_TRUE(texture->Create());
    EXPECT_EQ(GetRenderTextureMemoryCounter() - before, 2097152);
    texture->Release();
    EXPECT_EQ(GetRenderTextureMemoryCounter(), before);
}

TEST_F(RenderTextureTest, ReleasingTheActiveTextureComplainsAndFallsBackToTheBackBuffer)
{
    LogCapture log;
    RenderTexture* texture = Make(32, 32);
    ASSERT_TRUE(RenderTexture::MakeCurrentTarget(texture));
    EXPECT_EQ(RenderTexture::GetActive(0), texture);
    texture->Release();
    EXPECT_EQ(log.CountMessage("Releasing render texture that is set to be RenderTexture.active!"), 1u);
    // A null active texture stands for the back buffer; keeping the old pointer would leave a
    // released texture as the target.
    EXPECT_EQ(RenderTexture::GetActive(0), nullptr);
    EXPECT_FALSE(texture->IsCreated());
}

TEST_F(RenderTextureTest, GrabPixelsClipsNegativeOriginsAndSkipsEmptyRectangles)
{
    RenderTexture* texture = Make(64, 32);
    ASSERT_TRUE(texture->Create());
    Device().ClearCalls();
    // A negative origin moves to 0 and the size shrinks by as much: -10 with width 50 leaves 40.
    // What passes the 64x32 texture is cut, so -5 with height 100 gives 95 and then 32. Width 20 -
    // 20 and height 10 - 30 leave nothing to grab.
    struct Case
    {
        int x, y, width, height;
        bool copies;
        double expected[4];
    } cases[] = {
        {-10, 0, 50, 20, true, {0, 0, 40, 20}},
        {0, -5, 100, 100, true, {0, 0, 64, 32}},
        {-20, 0, 20, 10, false, {}},
        {0, -30, 10, 10, false, {}},
    };
    for (const Case& c : cases)
    {
        // Without this, a skipped grab would find the call of the case before.
        Device().ClearCalls();
        texture->GrabPixels(c.x, c.y, c.width, c.height);
        const FakeGfxCall* call = Device().FindLastCall("GrabIntoRenderTexture");
        ASSERT_EQ(call != nullptr, c.copies) << c.x << "," << c.y;
        if (call != nullptr)
        {
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(call->args[size_t(i)], c.expected[i]) << c.x << "," << c.y;
        }
    }
}

TEST_F(RenderTextureTest, PoolSizesFollowTheCurrentCameraAndRefuseBadRequests)
{
    TempRenderTextureManager& pool = GetTempRenderTextureManager();
    EXPECT_EQ(pool.GetTempBuffer(0, 0, kDepthFormatNone, kRTFormatARGB32, 0, kRTReadWriteDefault, 1), nullptr)
        << "no current camera";
    GetRenderTextureHooks().currentViewportSize = &Viewport1024x768;
    // 0 means the full viewport and a negative number divides it: -2 gives 1024 / 2 by 768 / 2. In
    // {-4, 256} the width is 1024 / 4 = 256 and the height becomes the viewport's 768, so the 256
    // passed in is not used.
    struct Case
    {
        int width, height, expectedWidth, expectedHeight;
    } cases[] = {{0, 0, 1024, 768}, {-2, -2, 512, 384}, {-4, 256, 256, 768}, {128, 64, 128, 64}};
    for (const Case& c : cases)
    {
        RenderTexture* texture =
            pool.GetTempBuffer(c.width, c.height, kDepthFormatNone, kRTFormatARGB32, 0, kRTReadWriteDefault, 1);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetWidth(), c.expectedWidth) << c.width;
        EXPECT_EQ(texture->GetHeight(), c.expectedHeight) << c.height;
        pool.ReleaseTempBuffer(texture);
    }
    EXPECT_EQ(pool.GetTempBuffer(64, 64, kDepthFormatNone, kRTFormatARGB32, 0, kRTReadWriteDefault, 3), nullptr);
    EXPECT_EQ(pool.GetTempBuffer(256, 128, kDepthFormatNone, kRTFormatARGB32, kTempBufferCubemap,
                                 kRTReadWriteDefault, 1),
              nullptr);
    RenderTexture* cube =
        pool.GetTempBuffer(128, 128, kDepthFormatNone, kRTFormatARGB32, kTempBufferCubemap, kRTReadWriteDefault, 1);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->GetDimension(), 4);
}

TEST_F(RenderTextureTest, PoolReusesExactMatchesRefusesStrangersAndAgesOut)
{
    LogCapture log;
    TempRenderTextureManager& pool = GetTempRenderTextureManager();
    RenderTexture* first = pool.GetTempBuffer(64, 64, kDepthFormat24, kRTFormatARGB32, 0, kRTReadWriteDefault, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsCreated());
    EXPECT_STREQ(first->GetName(), "TempBuffer 1 64x64");
    // The pool destroys this texture later. Its ID can still be looked up then, while the pointer
    // must not be followed.
    const InstanceID id = first->GetInstanceID();

    RenderTexture* stranger = Make(64, 64);
    pool.ReleaseTempBuffer(stranger);
    EXPECT_EQ(log.CountMessage("Attempting to release RenderTexture that were not gotten as a temp buffer"), 1u);

    pool.ReleaseTempBuffer(first);
    // The second release finds the texture already free and is refused like a stranger; a
    // duplicate free entry could hand one texture to two users.
    pool.ReleaseTempBuffer(first);
    EXPECT_EQ(log.CountMessage("Attempting to release RenderTexture that were not gotten as a temp buffer"), 2u);
    EXPECT_EQ(pool.GetFreeCount(), 1u);

    // A different description makes a new texture; the same one reuses.
    RenderTexture* other = pool.GetTempBuffer(64, 64, kDepthFormatNone, kRTFormatARGB32, 0, kRTReadWriteDefault, 1);
    EXPECT_NE(other, first);
    RenderTexture* again = pool.GetTempBuffer(64, 64, kDepthFormat24, kRTFormatARGB32, 0, kRTReadWriteDefault, 1);
    EXPECT_EQ(again, first);
    pool.ReleaseTempBuffer(again);
    pool.ReleaseTempBuffer(other);

    // A free texture survives 15 passes at a limit of 15 and is destroyed by the next one.
    for (int pass = 0; pass < 15; ++pass)
        pool.GarbageCollect(15);
    EXPECT_EQ(DereferenceInstanceID(id), first) << "still there after 15 passes";
    pool.GarbageCollect(15);
    EXPECT_EQ(DereferenceInstanceID(id), nullptr) << "gone after the 16th";
    EXPECT_EQ(pool.GetFreeCount(), 0u);
}

TEST_F(RenderTextureTest, LazyTemporariesWaitForTheirFirstUse)
{
    TempRenderTextureManager& pool = GetTempRenderTextureManager();
    RenderTexture* lazy = pool.GetTempBuffer(32, 32, kDepthFormatNone, kRTFormatARGB32, kTempBufferLazy,
                                             kRTReadWriteDefault, 1);
    ASSERT_NE(lazy, nullptr);
    // The lazy flag hands out a texture that is described but not yet created; making it the
    // current target creates it.
    EXPECT_FALSE(lazy->IsCreated());
    ASSERT_TRUE(RenderTexture::MakeCurrentTarget(lazy));
    EXPECT_TRUE(lazy->IsCreated());
    // The target is reset first, so the texture is not active when it returns to the pool.
    RenderTexture::MakeCurrentTarget(nullptr);
    pool.ReleaseTempBuffer(lazy);
    Device().ClearCalls();
    EXPECT_EQ(pool.GetTempBuffer(32, 32, kDepthFormatNone, kRTFormatARGB32, kTempBufferLazy, kRTReadWriteDefault, 1),
              lazy);
    EXPECT_GE(Device().CountCalls("DiscardContents"), 1) << "a reused lazy texture drops its old contents";
}
}
