// The second GPU API's display surface over its recording stand-in, with
// the engine's device of that API answering through the shell: the records
// a rebuild makes, the back buffer they become, a frame's passes with the
// final blit of an off-screen target, the present and the texture caches.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Classes/Tests/DisplayTestDevice.h"
#include "Classes/Tests/DisplayTestReports.h"
#include "Classes/Tests/QuietShellEngine.h"
#include "Classes/Velmo/DisplayManager.h"
#include "Classes/VelmoAppController.h"
#include "Classes/VelmoInterface.h"
#include "Runtime/GraphicsBackends/Metal/GfxDeviceMetal.h"
#include "Runtime/Math/Color.h"

namespace
{

// Written by the observer at each shown present and read by the test afterwards. It keeps the last
// frame's values until the next one.
VelmoFrameStats gObservedStats;
int gObservedPresents = 0;
void ObservePresent(void*, const VelmoFrameStats* stats, bool shown)
{
    // Presents that showed nothing are not counted, so the counter stands for frames that reached
    // the screen.
    if (!shown)
        return;
    ++gObservedPresents;
    // Null stats become default ones, so values left from an earlier frame cannot satisfy a later
    // check.
    gObservedStats = stats != nullptr ? *stats : VelmoFrameStats();
}
}

class MetalDisplayTest : public ::testing::Test
{
protected:
    // The rendering API is selected and initialised before the main display gets its window and
    // view, and the device is created after both, once the shell host that answers for it is
    // installed.
    void SetUp() override
    {
        BeginDisplayTest();
        VelmoForceSelectedRenderingAPIForTests(apiMetal);
        InitDisplayRenderingMTL();
        // The sizes expected throughout the tests, 1024 by 768, come from here: a request with
        // width and height 0 resolves to them.
        UIScreen::MainScreen().SetBounds(CGRect{0, 0, 1024, 768});
        view = std::make_unique<UIView>(UIScreen::MainScreen().Bounds());
        window = std::make_unique<UIWindow>(UIScreen::MainScreen().Bounds());
        main = DisplayManager::Instance().MainDisplay();
        main->CreateWithWindowAndView(window.get(), view.get());
        // Taking the errors empties the list, so what TearDown finds belongs to the steps from
        // here on.
        MTLTakeValidationErrors();
        InstallMetalShellHost();
        device = CreateDisplayTestDeviceMTL();
        // A fatal failure in SetUp keeps googletest from running the test body, so the tests can
        // use the device without checking it. TearDown still runs.
        ASSERT_NE(device, nullptr);
        gObservedPresents = 0;
        SetPresentObserver(&ObservePresent, nullptr);
    }
    void TearDown() override
    {
        SetPresentObserver(nullptr, nullptr);
        // The surfaces are the device's records: they go first.
        DisplayManager::Destroy();
        DestroyDisplayTestDeviceMTL(device);
        VelmoForceSelectedRenderingAPIForTests(apiNone);
        EndDisplayTest();
        // Read last, so that validation errors raised while the displays and the device are taken
        // down count against the test as well.
        const std::vector<std::string> errors = MTLTakeValidationErrors();
        // The streamed message is evaluated only on failure, so front() is never called on an
        // empty list.
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
    // Dereferences the surface unchecked: call it once a rebuild has made one.
    VelmoDisplaySurfaceMTL& Surface() { return *main->SurfaceMTL(); }
    // Rebuilds the surface and then tells the engine about it; the second step makes the new
    // records the device's back buffer. Zero width and height ask for the drawable's size, and the
    // last three parameters stay 0.
    void Recreate(int samples, int width, int height)
    {
        main->RecreateSurface({samples, width, height, 0, 0, 0});
        OnDisplaySurfaceRecreated(main->Surface());
    }
    // One frame as the shell and the frame loop drive it: the shell's frame
    // start, a cleared target, the device's present (which reaches the
    // shell's present) and the committed command buffer.
    MTLCommandBufferRef Frame(const PlayerFrameTimings& timings)
    {
        VelmoStartFrame(Surface().engineColorBuffer, Surface().engineDepthBuffer);
        // Kept now because the display lets go of its drawable at the end of the frame, while the
        // tests compare against this texture afterwards.
        drawableTexture = Surface().systemColorTexture;
        device->BeginFrame();
        device->Clear(kGfxClearAll, ColorRGBAf(0, 0, 1, 1), 1.0f, 0);
        device->EndFrame();
        // Has to come before PresentFrame, which carries these timings on to the present observer.
        device->SetPresentFrameTimings(timings);
        device->PresentFrame();
        // Fetched while the frame is still open, so the caller can look through its passes and see
        // that it was committed after the frame has ended.
        MTLCommandBufferRef buffer = GetMetalFrameCommandBuffer();
        DisplayManager::Instance().EndFrameRendering();
        VelmoEndFrame();
        return buffer;
    }
    // An unchecked downcast, valid because the fixture's device is the Metal one. Null stays null,
    // so callers can still test the result.
    static RenderSurfaceMetal* Record(RenderSurfaceBase* surface) { return static_cast<RenderSurfaceMetal*>(surface); }

    QuietShellEngine engine;
    std::unique_ptr<UIView> view;
    std::unique_ptr<UIWindow> window;
    DisplayConnection* main = nullptr;
    GfxDeviceMetal* device = nullptr;
    MTLTextureRef drawableTexture;
};

namespace
{
struct MetalSurfaceCase
{
    const char* name;
    int samples, width, height; // width and height 0: the drawable's size
    // Which textures the rebuild should make: target stands for targetColorRT and multisampled for
    // targetAAColorRT. The two are independent: 4 samples at the drawable's size need the second
    // without the first.
    bool target, multisampled;
};
// The records are reused from case to case; each case's size or texture
// differs from the one before, so a back buffer that missed a rebuild keeps
// the wrong one.
const MetalSurfaceCase kMetalSurfaceCases[] = {
    {"drawable size", 0, 0, 0, false, false},
    {"smaller target", 0, 512, 384, true, false},
    {"multisampled drawable size", 4, 0, 0, false, true},
    {"smaller multisampled target", 4, 512, 384, true, true},
    {"smaller target after multisampling", 0, 512, 384, true, false},
    {"drawable size again", 0, 0, 0, false, false},
};
}

TEST_F(MetalDisplayTest, RebuiltSurfacesAreDeviceRecordsOfTheirTexturesAndBecomeTheBackBuffer)
{
    for (const MetalSurfaceCase& c : kMetalSurfaceCases)
    {
        SCOPED_TRACE(c.name);
        Recreate(c.samples, c.width, c.height);
        VelmoDisplaySurfaceMTL& s = Surface();
        // These two stop the test on failure because everything below picks its expectations by
        // the case's flags.
        ASSERT_EQ(s.targetColorRT != nullptr, c.target);
        ASSERT_EQ(s.targetAAColorRT != nullptr, c.multisampled);
        const int width = c.width > 0 ? c.width : 1024, height = c.height > 0 ? c.height : 768;

        RenderSurfaceMetal* color = Record(s.engineColorBuffer);
        ASSERT_NE(color, nullptr);
        EXPECT_TRUE(color->colorSurface);
        EXPECT_EQ(color->width, width);
        EXPECT_EQ(color->height, height);
        // With multisampling the engine draws into the multisampled texture, otherwise into the
        // plain target. At the drawable's size without samples this is null, and the colour record
        // must then hold no texture.
        const MTLTextureRef& rendered = c.multisampled ? s.targetAAColorRT : s.targetColorRT;
        EXPECT_EQ(color->texture, rendered.get());
        // The second texture is where the samples are resolved. At 512 by 384 with 4 samples that
        // is targetColorRT; at the drawable's size it is null, as the drawable's texture arrives
        // with each frame.
        EXPECT_EQ(color->secondTexture, c.multisampled ? s.targetColorRT.get() : nullptr);
        // A request for 0 samples is recorded as 1.
        EXPECT_EQ(color->samples, c.multisampled ? 4 : 1);
        if (rendered != nullptr)
        {
            EXPECT_EQ(color->flags & kSurfaceMetalNoStorage, 0u);
            ASSERT_NE(color->textureID, 0u);
            EXPECT_EQ(GetNativeTextureMTL(color->textureID), rendered.get()) << "registered under its texture ID";
        }
        else
            EXPECT_NE(color->flags & kSurfaceMetalNoStorage, 0u) << "the drawable is attached each frame";

        RenderSurfaceMetal* depth = Record(s.engineDepthBuffer);
        ASSERT_NE(depth, nullptr);
        EXPECT_FALSE(depth->colorSurface);
        EXPECT_EQ(depth->texture, s.depthTexture.get());
        // Depth and stencil are two separate textures in one record, with the stencil in the
        // second slot. The texture ID belongs to the depth texture.
        EXPECT_EQ(depth->secondTexture, s.stencilTexture.get());
        EXPECT_EQ(GetNativeTextureMTL(depth->textureID), s.depthTexture.get());

        if (c.target)
        {
            // With an off-screen target there is a second pair of records for the drawable. They
            // keep 1024 by 768 even when the engine's own surfaces are 512 by 384.
            for (RenderSurfaceBase* system : {s.systemColorBuffer, s.systemDepthBuffer})
            {
                ASSERT_NE(system, nullptr);
                EXPECT_NE(system->flags & kSurfaceMetalNoStorage, 0u) << "placeholders until a drawable exists";
                EXPECT_EQ(system->width, 1024);
                EXPECT_EQ(system->height, 768);
            }
        }
        else
        {
            EXPECT_EQ(s.systemColorBuffer, nullptr);
            EXPECT_EQ(s.systemDepthBuffer, nullptr);
        }

        // The rebuilt records are the device's back buffer now.
        const MetalContext& context = GetMetalContext();
        EXPECT_EQ(context.backBufferColor.width, width);
        EXPECT_EQ(context.backBufferColor.height, height);
        // Also holds at the drawable's size without samples, where both sides are null until a
        // frame supplies the texture.
        EXPECT_EQ(context.backBufferColor.texture, color->texture);
        EXPECT_EQ(context.backBufferDepth.texture, s.depthTexture.get());
        EXPECT_TRUE(context.backBufferColor.backBuffer);
    }
}

namespace
{
struct MetalPresentCase
{
    const char* name;
    int samples, width, height;
    // Whether a second pass has to copy the target into the drawable. Size decides this, not the
    // sample count: a multisampled surface at the drawable's size resolves straight into it.
    bool blit;
};
const MetalPresentCase kMetalPresentCases[] = {
    {"drawable size", 0, 0, 0, false},
    {"multisampled drawable size", 4, 0, 0, false},
    {"smaller target", 0, 512, 384, true},
    {"smaller multisampled target", 4, 512, 384, true},
};
}

// The frame renders into the engine colour surface; an off-screen target is
// then blit into the drawable, which is presented; the shell's present gets
// the frame's timings.
TEST_F(MetalDisplayTest, AFrameRendersThenBlitsAnOffScreenTargetIntoTheDrawableItPresents)
{
    VelmoAppController controller(engine, "/bundle"); // the present reaches the displays through it
    for (const MetalPresentCase& c : kMetalPresentCases)
    {
        SCOPED_TRACE(c.name);
        Recreate(c.samples, c.width, c.height);
        PlayerFrameTimings timings = {};
        // Varies with the width, 4000 at the drawable's size and 4512 for the 512-wide targets, so
        // the third row cannot pass on timings left by the second.
        timings.behaviourTime = 4000 + unsigned(c.width);
        timings.renderTime = 9000;
        timings.fixedUpdateCount = 2;
        // Reset for each row, so the check below means exactly one present per frame.
        gObservedPresents = 0;
        MTLCommandBufferRef buffer = Frame(timings);
        ASSERT_NE(buffer, nullptr);
        EXPECT_TRUE(buffer->committed);
        ASSERT_NE(drawableTexture, nullptr);
        ASSERT_EQ(buffer->presentedDrawables.size(), 1u);

        ASSERT_EQ(gObservedPresents, 1);
        EXPECT_EQ(gObservedStats.timings.behaviourTime, timings.behaviourTime);
        EXPECT_EQ(gObservedStats.timings.renderTime, timings.renderTime);
        EXPECT_EQ(gObservedStats.timings.fixedUpdateCount, 2);

        const std::vector<MTLRenderCommandEncoder*> passes = buffer->RenderEncoders();
        // One pass draws the frame and, for an off-screen target, one more blits it. An extra pass
        // here would mean that the clear or the present opened an encoder of its own.
        ASSERT_EQ(passes.size(), c.blit ? 2u : 1u);
        // The clear opens the frame's pass on the rendered texture; without a
        // target the drawable's texture is rendered into or resolved into.
        const MTLRenderPassColorAttachmentDescriptor& cleared = passes[0]->pass.colorAttachments[0];
        EXPECT_EQ(cleared.loadAction, MTLLoadActionClear);
        // Samples are tested first: {4, 512, 384} renders into the multisampled texture although
        // it also has a target, {0, 512, 384} into the target, and {0, 0, 0} into the drawable.
        const MTLTextureRef& rendered = c.samples > 1 ? Surface().targetAAColorRT
                                        : c.blit      ? Surface().targetColorRT
                                                      : drawableTexture;
        EXPECT_EQ(cleared.texture, rendered);
        if (c.samples > 1)
        {
            // For a smaller multisampled target the samples go to targetColorRT first, which the
            // blit then reads; at the drawable's size this resolve is the last step.
            EXPECT_EQ(cleared.resolveTexture, c.blit ? Surface().targetColorRT : drawableTexture);
        }
        if (!c.blit)
            continue;
        MTLRenderCommandEncoder& blit = *passes[1];
        EXPECT_EQ(blit.pass.colorAttachments[0].texture, drawableTexture) << "drawn into the drawable";
        // The drawable's old contents are not loaded, so any pixel the blit left uncovered would
        // be undefined.
        EXPECT_EQ(blit.pass.colorAttachments[0].loadAction, MTLLoadActionDontCare);
        auto pipelines = blit.Commands(MTLRenderCommand::kSetPipeline);
        ASSERT_EQ(pipelines.size(), 1u);
        EXPECT_EQ(pipelines[0]->object->label, "Final Blit");
        auto sources = blit.Commands(MTLRenderCommand::kSetFragmentTexture);
        ASSERT_EQ(sources.size(), 1u);
        EXPECT_EQ(sources[0]->object.get(), Surface().targetColorRT.get()) << "the single-sample target is read";
        EXPECT_EQ(blit.DrawCount(), 1);
    }
}

TEST_F(MetalDisplayTest, BuildsTexturesAndPresentsTheFramesDrawable)
{
    // Calls the display directly, without the fixture's Recreate, so the engine is not told. The
    // fourth value asks for sRGB, as the layer's format shows here and after the second call.
    main->RecreateSurface({4, 512, 384, 1, 1, 0});
    VelmoDisplaySurfaceMTL& s = *main->SurfaceMTL();
    EXPECT_EQ(s.layer->pixelFormat, MTLPixelFormatBGRA8Unorm_sRGB);
    // A layer that is not framebuffer-only hands out textures that can be used for more than
    // render attachments.
    EXPECT_FALSE(s.layer->framebufferOnly);
    ASSERT_NE(s.targetColorRT, nullptr);
    EXPECT_EQ(s.targetColorRT->label, "targetColorRT");
    ASSERT_NE(s.targetAAColorRT, nullptr);
    EXPECT_EQ(s.targetAAColorRT->descriptor.textureType, MTLTextureType2DMultisample);
    ASSERT_NE(s.depthTexture, nullptr) << "made whatever the depth mode says";
    EXPECT_EQ(s.stencilTexture->descriptor.pixelFormat, MTLPixelFormatStencil8);
    EXPECT_NE(s.systemColorBuffer, nullptr);

    // Outside a frame every call sets the layer up again but makes no texture.
    const int made = s.device->texturesMade;
    main->RecreateSurface({4, 512, 384, 0, 1, 0});
    // Size and sample count are the same as before, so the existing textures have to be kept even
    // though the layer's format changes.
    EXPECT_EQ(s.device->texturesMade, made);
    EXPECT_EQ(s.layer->pixelFormat, MTLPixelFormatBGRA8Unorm) << "the layer follows sRGB at once";

    // From here the test takes the frame's steps one by one itself, with no device frame in
    // between. Starting the frame is what acquires the drawable.
    VelmoStartFrame(s.engineColorBuffer, s.engineDepthBuffer);
    ASSERT_NE(s.drawable, nullptr);
    DisplayManager::Instance().Present();
    // Held in a local reference so that its committed flag can still be read after the commit
    // below.
    MTLCommandBufferRef buffer = VelmoGetMetalCommandBuffer();
    // Presenting records the drawable on the command buffer before the commit; the surface lets go
    // of its own reference when rendering ends.
    EXPECT_EQ(buffer->presentedDrawables.size(), 1u);
    DisplayManager::Instance().EndFrameRendering();
    EXPECT_EQ(s.drawable, nullptr);
    VelmoCommitMetalCommandBuffer();
    EXPECT_TRUE(buffer->committed);
}

TEST_F(MetalDisplayTest, FrameWithoutDrawablePresentsNothing)
{
    // All zeros: the drawable's size, no multisampling and so no texture of its own to fall back
    // on.
    main->RecreateSurface({0, 0, 0, 0, 0, 0});
    VelmoDisplaySurfaceMTL& s = *main->SurfaceMTL();
    EXPECT_EQ(s.targetColorRT, nullptr) << "renders straight into the drawable";
    // The layer now has no drawable to give, so the frame starts without one. Present must then
    // leave the command buffer with nothing to show instead of failing.
    s.layer->drawablesAvailable = false;
    VelmoStartFrame(s.engineColorBuffer, s.engineDepthBuffer);
    DisplayManager::Instance().Present();
    EXPECT_TRUE(VelmoGetMetalCommandBuffer()->presentedDrawables.empty());
    VelmoCommitMetalCommandBuffer();
}

TEST_F(MetalDisplayTest, TextureCachesAnswerTheSelectedAPIsTexture)
{
    CVTextureCacheRef cache = CVTextureCacheCreateForAPI();
    ASSERT_NE(cache, nullptr);
    CVPixelBufferRef buffer;
    // The pixel buffer comes back through the last argument, separately from the returned texture.
    CVCacheTextureRef texture = CreateTargetTextureFromCVTextureCache(cache, 64, 32, &buffer);
    ASSERT_NE(buffer, nullptr) << "handed to the caller";
    EXPECT_TRUE(buffer->attributes.metalCompatible);
    MTLTextureRef metal = GetMetalTextureFromCVTextureCache(texture);
    ASSERT_NE(metal, nullptr);
    EXPECT_EQ(metal->descriptor.width, 64);
    EXPECT_EQ(metal->descriptor.pixelFormat, MTLPixelFormatBGRA8Unorm);
    // Asking for a GL name while Metal is selected answers 0 and files a report whose text is the
    // condition that failed.
    EXPECT_EQ(GetGLTextureFromCVTextureCache(texture), 0u);
    // Exactly one report, so the Metal calls above filed none. It is an ASSERT because the next
    // line indexes the list.
    ASSERT_EQ(DisplayTestReports().size(), 1u);
    EXPECT_EQ(DisplayTestReports()[0], "VelmoSelectedRenderingAPI() != apiMetal");
    EXPECT_EQ(main->SurfaceGLES(), nullptr) << "no surface yet";
    main->InitRendering();
    EXPECT_EQ(main->SurfaceGLES(), nullptr);
    // This text differs from the first report's, so finding it last shows that asking a Metal
    // surface for its GLES form filed a report of its own.
    EXPECT_EQ(DisplayTestReports().back(), "_surface->api != apiMetal");
}
