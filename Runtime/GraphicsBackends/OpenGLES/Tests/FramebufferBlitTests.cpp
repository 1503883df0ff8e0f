// Copies between framebuffers, the framebuffer bits, framebuffer labels and
// the discard hints: what Mesa can show is read back by pixels; the driver
// paths Mesa does not take (the scaled-resolve extension, other vendors'
// rebinding, the sample probe, read-buffer handling) go through the stub.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/GraphicsBackends/OpenGLES/Tests/ResourceTestSupport.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Textures/Image.h"

namespace
{
const uint8_t kRed[4] = {255, 0, 0, 255};
const uint8_t kGreen[4] = {0, 255, 0, 255};
const uint8_t kBlue[4] = {0, 0, 255, 255};
const uint8_t kWhite[4] = {255, 255, 255, 255};
const uint8_t kBlack[4] = {0, 0, 0, 255};

RenderTargetSetup ColorTarget(RenderSurface* color)
{
    RenderTargetSetup setup;
    setup.color[0] = color;
    setup.colorCount = 1;
    return setup;
}

// The cast is unchecked, so the surface must come from this backend. Null stays null, which the
// depth-only setup below relies on.
RenderSurfaceGLES* GLES(RenderSurface* surface) { return static_cast<RenderSurfaceGLES*>(surface); }

ColorRGBAf ToColor(const uint8_t (&c)[4]) { return ColorRGBAf(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f); }

// Bottom left red, bottom right green, top left blue, top right white.
void FillQuadrants(GfxDeviceGLES& device, RenderSurface* target, int size)
{
    // Leaves the target bound and the scissor off, so callers that need another target or scissor
    // must set it afterwards.
    device.SetRenderTargets(ColorTarget(target));
    const int h = size / 2;
    struct Quadrant
    {
        int x, y;
        const uint8_t (&color)[4];
    };
    const Quadrant quadrants[] = {{0, 0, kRed}, {h, 0, kGreen}, {0, h, kBlue}, {h, h, kWhite}};
    for (const Quadrant& q : quadrants)
    {
        // Clear obeys the scissor, which is how one target gets four colours without a draw. With
        // size 32 the squares are 16 wide and start at 0 or 16.
        device.SetScissorRect(RectInt{q.x, q.y, h, h});
        device.Clear(kGfxClearColor, ToColor(q.color), 1.0f, 0);
    }
    device.DisableScissor();
}

// RGBA8 pixels of a size x size square, bottom row first.
struct Pixels
{
    int size;
    std::vector<uint8_t> rgba;
};
// Rows are tightly packed with four bytes a pixel. In a 16 x 16 image, pixel (8, 8) is number 8 *
// 16 + 8 = 136 and starts at byte 544.
const uint8_t* At(const Pixels& image, int x, int y) { return image.rgba.data() + (size_t(y) * image.size + x) * 4; }

std::string Describe(const uint8_t* p)
{
    return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + " " + std::to_string(p[3]);
}

// Each quadrant of a size x size image has the colour FillQuadrants gave it.
void ExpectQuadrants(const Pixels& image)
{
    // The probes sit in the middle of the quadrants, for size 8 at 2 and 6 and for size 64 at 16
    // and 48. That keeps them away from the borders, where a linear filter mixes neighbouring
    // colours.
    const int size = image.size, q = size / 4;
    struct Probe
    {
        int x, y;
        const uint8_t (&color)[4];
    };
    const Probe probes[] = {{q, q, kRed}, {size - q, q, kGreen}, {q, size - q, kBlue}, {size - q, size - q, kWhite}};
    for (const Probe& p : probes)
        EXPECT_TRUE(PixelNear(At(image, p.x, p.y), p.color)) << "at " << p.x << "," << p.y << ": " << Describe(At(image, p.x, p.y));
}

// Surfaces made through Color and Depth are recorded in `created` and destroyed by TearDown, so
// tests never free them themselves.
class MesaFramebuffersGLES : public MesaResourceTest
{
protected:
    RenderSurface* Color(int size, int samples = 1, int format = 0)
    {
        // A multisampled surface is made without a texture name; a single-sampled one gets a new
        // texture behind it.
        RenderSurface* s = device->CreateRenderColorSurface(samples > 1 ? 0 : device->CreateTextureID(), size, size,
                                                            samples, 1, 2, format, 0);
        EXPECT_EQ(s->flags & kSurfaceCreateFailed, 0u);
        created.push_back(s);
        return s;
    }
    RenderSurface* Depth(int size)
    {
        RenderSurface* s = device->CreateRenderDepthSurface(0, size, size, 1, 2, 2, 0);
        EXPECT_EQ(s->flags & kSurfaceCreateFailed, 0u);
        created.push_back(s);
        return s;
    }
    Pixels Read(RenderSurface* surface, int size)
    {
        // Readback works on the current render target, so Read binds the surface and leaves it
        // bound. Tests that check bindings must do so before they call it.
        device->SetRenderTargets(ColorTarget(surface));
        Image image(size, size, 4);
        EXPECT_TRUE(device->ReadbackImage(image, 0, 0, size, size, 0, 0));
        return Pixels{size, std::vector<uint8_t>(image.GetImageData(), image.GetImageData() + size_t(size) * size * 4)};
    }
    void TearDown() override
    {
        if (device != nullptr)
        {
            // The back buffer becomes the target first, so that no surface is destroyed while it
            // is still bound. The base class comes last because destroying surfaces needs the
            // device.
            device->SetRenderTargets(ColorTarget(device->GetBackBufferColorSurface()));
            for (RenderSurface* s : created)
                device->DestroyRenderSurface(s);
        }
        MesaResourceTest::TearDown();
    }
    std::vector<RenderSurface*> created;
};
}

TEST_F(MesaFramebuffersGLES, ScaledBlitFromFourSamplesResolvesThroughTheIntermediate)
{
    ASSERT_GE(GetGraphicsCapsGLES().maxAASamples, 4);
    ASSERT_FALSE(GetGraphicsCapsGLES().hasBlitScaled) << "Mesa's ES contexts have no scaled resolve: two steps";
    ApiWrapperGLES& api = device->Api();
    RenderTargetStateGLES& rt = device->RenderTargets();
    struct Case
    {
        const char* name;
        int size;
        bool intermediate;
    };
    const Case cases[] = {{"enlarged", 64, true}, {"reduced", 16, true}, {"without an intermediate", 64, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderSurface* multisampled = Color(32, 4);
        // The intermediate has the size of the source, not of the destination: ES resolves samples
        // only between equal rectangles, and the scaling is then a second blit from this
        // single-sampled copy.
        RenderSurface* intermediate = Color(32);
        RenderSurface* destination = Color(c.size);
        FillQuadrants(*device, multisampled, 32);
        device->SetRenderTargets(ColorTarget(destination));
        // Black is not among the quadrant colours, so a copy that did nothing can be told from one
        // that worked.
        device->Clear(kGfxClearColor, ToColor(kBlack), 1.0f, 0);

        // Both bindings are noted just before the blit, because the blit binds framebuffers of its
        // own and must put back what the caller had.
        const uint32_t draw = api.GetBoundFramebuffer(0), read = api.GetBoundFramebuffer(1);
        LogCapture log;
        // Read attachment 3 is the first colour attachment, and 4 would be the second. Passing
        // kNoFramebufferGL takes away the resolve step, so the third case must log once and leave
        // the destination alone.
        api.BlitFramebufferGL(rt.FramebufferForColor(GLES(multisampled)), 3, rt.FramebufferForColor(GLES(destination)),
                              c.intermediate ? rt.FramebufferForColor(GLES(intermediate)) : kNoFramebufferGL, 0, 0, 32,
                              32, 0, 0, c.size, c.size, 0);
        EXPECT_EQ(api.GetBoundFramebuffer(0), draw);
        EXPECT_EQ(api.GetBoundFramebuffer(1), read);

        const Pixels image = Read(destination, c.size);
        if (c.intermediate)
            ExpectQuadrants(image);
        else
        {
            EXPECT_EQ(log.CountMessage("OPENGL LOG: a scaled blit from a multisampled framebuffer needs an intermediate "
                                       "framebuffer"),
                      1u);
            // The top right pixel would be white after a copy, so black here means the clear
            // colour survived.
            EXPECT_TRUE(PixelNear(At(image, c.size - 1, c.size - 1), kBlack)) << "nothing was copied";
        }
    }
}

TEST_F(MesaFramebuffersGLES, CopyingAnotherAttachmentLeavesTheSourceReadingItsOwn)
{
    ApiWrapperGLES& api = device->Api();
    RenderTargetStateGLES& rt = device->RenderTargets();
    RenderSurface* first = Color(16);
    RenderSurface* second = Color(16);
    const struct
    {
        RenderSurface* surface;
        const uint8_t (&color)[4];
    } fills[] = {{first, kRed}, {second, kBlue}};
    for (const auto& f : fills)
    {
        device->SetRenderTargets(ColorTarget(f.surface));
        device->Clear(kGfxClearColor, ToColor(f.color), 1.0f, 0);
    }
    // One framebuffer holds both surfaces, red as attachment 0 and blue as attachment 1, so the
    // colour that arrives tells which attachment was read.
    RenderPassSetupGLES both;
    both.color[0] = GLES(first);
    both.color[1] = GLES(second);
    both.colorCount = 2;
    const uint32_t source = rt.GetOrCreateFramebuffer(both);

    struct Case
    {
        int readAttachment;
        const uint8_t (&copied)[4];
    };
    // Attachment 1 comes first because it is the case that has to change the source's read buffer.
    const Case cases[] = {{4, kBlue}, {3, kRed}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.readAttachment);
        RenderSurface* destination = Color(16);
        const uint32_t destinationFramebuffer = rt.FramebufferForColor(GLES(destination));
        // The read binding is elsewhere, so the copy binds the source itself.
        const uint32_t read = api.GetBoundFramebuffer(1);
        api.BindFramebufferGL(1, destinationFramebuffer);
        api.BlitIfSupported(source, c.readAttachment, destinationFramebuffer, 16, 16, 0);

        // The read buffer is state of the framebuffer object itself. If the copy left it on
        // attachment 1, this later read of the same framebuffer would return blue instead of red.
        api.BindFramebufferGL(1, source);
        uint8_t pixel[4] = {};
        api.ReadPixelsGL(8, 8, 1, 1, pixel);
        EXPECT_TRUE(PixelNear(pixel, kRed)) << "the source reads attachment 0 again: " << Describe(pixel);
        api.BindFramebufferGL(1, destinationFramebuffer);
        api.ReadPixelsGL(8, 8, 1, 1, pixel);
        EXPECT_TRUE(PixelNear(pixel, c.copied)) << Describe(pixel);
        api.BindFramebufferGL(1, read);
    }
}

TEST_F(MesaFramebuffersGLES, CopyTargetIntoSurfaceTakesTheRegionAsked)
{
    struct Case
    {
        const char* name;
        int sourceFormat; // render-texture format; -1 the back buffer
        int size;
    };
    const Case cases[] = {
        {"RGBA8 render texture", 0, 16},
        {"half-float render texture", 2, 16},
        {"back buffer", -1, 64},
    };
    ApiWrapperGLES& api = device->Api();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderSurface* source = c.sourceFormat >= 0 ? Color(c.size, 1, c.sourceFormat) : device->GetBackBufferColorSurface();
        RenderSurface* copy = Color(8);
        FillQuadrants(*device, source, c.size);
        // Left in place by the copy: a scissored viewport of the caller.
        const RectInt viewport{1, 2, 5, 6};
        device->SetViewport(viewport);
        // A 3 x 3 scissor left active during the copy would keep the probes at 6 from being
        // written, so the quadrant check also proves that the copy is not clipped by it.
        device->SetScissorRect(RectInt{0, 0, 3, 3});
        const int h = c.size / 2;
        // The 8 x 8 region is centred where the four colours meet. For size 16 it runs from 4 to
        // 12 and for the 64 back buffer from 28 to 36, so the copy holds a 4 x 4 square of each
        // colour. A wrong origin or a vertical flip would change the probes.
        device->GrabIntoRenderTexture(copy, nullptr, h - 4, h - 4, 8, 8);

        EXPECT_EQ(device->RenderTargets().PendingViewport(), viewport);
        // The device's idea of the viewport and GL's own are checked apart, because a copy that
        // changes GL directly could leave the two disagreeing. The scissor is checked the same
        // way.
        GLint sent[4] = {};
        GLES_CALL(api, glGetIntegerv, GLenum(GL_VIEWPORT), sent);
        EXPECT_EQ((RectInt{sent[0], sent[1], sent[2], sent[3]}), viewport);
        EXPECT_TRUE(device->IsScissorEnabled());
        EXPECT_TRUE(GLES_CALL(api, glIsEnabled, GLenum(GL_SCISSOR_TEST)));
        device->DisableScissor();
        ExpectQuadrants(Read(copy, 8));
    }
}

TEST_F(MesaFramebuffersGLES, FramebufferBitsOfTheBoundFramebuffer)
{
    ApiWrapperGLES& api = device->Api();
    RenderTargetStateGLES& rt = device->RenderTargets();
    struct Case
    {
        const char* name;
        RenderSurface* color;
        RenderSurface* depth;
        int red, alpha, depthBits, stencil, samples, sampleBuffers;
    };
    // The surfaces are created while this table is built and stay alive until TearDown, so the
    // loop can use them freely.
    const Case cases[] = {
        {"RGBA8", Color(16), nullptr, 8, 8, 0, 0, 0, 0},
        {"four samples", Color(16, 4), nullptr, 8, 8, 0, 0, 4, 1},
        {"depth and stencil", nullptr, Depth(16), 0, 0, 24, 8, 0, 0},
    };
    const uint32_t draw = api.GetBoundFramebuffer(0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderPassSetupGLES setup;
        setup.color[0] = GLES(c.color);
        // The depth-only case has no colour attachments, so its red and alpha bits must read as 0
        // rather than as those of an earlier framebuffer.
        setup.colorCount = c.color != nullptr ? 1 : 0;
        setup.depth = GLES(c.depth);
        // The query describes whatever is bound for drawing (binding 0), so the framebuffer is
        // bound there first and the former one is restored after the loop.
        api.BindFramebufferGL(0, rt.GetOrCreateFramebuffer(setup));
        const FramebufferBitsGLES bits = api.GetFramebufferBits();
        EXPECT_EQ(bits.red, c.red);
        EXPECT_EQ(bits.alpha, c.alpha);
        EXPECT_EQ(bits.depth, c.depthBits);
        EXPECT_EQ(bits.stencil, c.stencil);
        EXPECT_EQ(bits.samples, c.samples);
        EXPECT_EQ(bits.sampleBuffers, c.sampleBuffers);
    }
    api.BindFramebufferGL(0, draw);
}

TEST_F(MesaFramebuffersGLES, AFramebufferTakesTheLabelAllItsAttachmentsShare)
{
    ASSERT_TRUE(GetGraphicsCapsGLES().hasDebugLabels) << "Mesa lists GL_EXT_debug_label";
    struct Case
    {
        const char* name;
        const char* colorNames[2];
        int colorCount;
        const char* depthName; // null: no depth surface
        const char* expected;
    };
    // One differing or missing name is enough to leave the framebuffer without a label. An unnamed
    // attachment counts as different: "Salon" beside an unnamed surface gives an empty label.
    const Case cases[] = {
        {"colour texture and depth renderbuffer alike", {"Salon", nullptr}, 1, "Salon", "Salon"},
        {"two colour textures alike", {"Mirror", "Mirror"}, 2, nullptr, "Mirror"},
        {"different names", {"Salon", nullptr}, 1, "Mirror", ""},
        {"one attachment unnamed", {"Salon", ""}, 2, nullptr, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderPassSetupGLES setup;
        setup.colorCount = c.colorCount;
        for (int i = 0; i < c.colorCount; ++i)
        {
            setup.color[i] = GLES(Color(16));
            // Null and empty names skip the call, so the surface stays truly unnamed instead of
            // being given an empty name.
            if (c.colorNames[i] != nullptr && *c.colorNames[i] != 0)
                device->SetRenderSurfaceName(setup.color[i], c.colorNames[i]);
        }
        if (c.depthName != nullptr)
        {
            setup.depth = GLES(Depth(16));
            device->SetRenderSurfaceName(setup.depth, c.depthName);
        }
        const uint32_t framebuffer = device->RenderTargets().GetOrCreateFramebuffer(setup);
        // Index 10 selects framebuffers among the wrapper's labelled object kinds. The label is
        // read back from GL, so this covers the whole way from surface name to driver.
        EXPECT_EQ(device->Api().GetObjectLabel(10, framebuffer), c.expected);
    }
}

// --- The stub.

namespace
{
struct BlitSeen
{
    uint32_t read, draw;
    std::vector<double> rects; // x0 y0 x1 y1 of source, then of destination
    uint32_t filter;
};

// Replays the recorded binds to tell what each call saw bound.
struct BindingTimeline
{
    // The caller passes the bindings in force when the recording began, since the binds that set
    // them are no longer in the list. The draw and read parameters then serve as the running state
    // while the calls are replayed in order.
    explicit BindingTimeline(const RecordingGLStub& stub, uint32_t draw, uint32_t read, uint32_t source)
    {
        const int bind = RecordingGLStub::Slot("glBindFramebuffer"), blit = RecordingGLStub::Slot("glBlitFramebuffer");
        const int getInteger = RecordingGLStub::Slot("glGetIntegerv"), readBuffer = RecordingGLStub::Slot("glReadBuffer");
        for (const RecordedGLCall& call : stub.calls)
        {
            if (call.slot == bind)
            {
                const uint32_t target = uint32_t(call.args[0]), name = uint32_t(call.args[1]);
                if (target == GL_READ_FRAMEBUFFER || target == GL_FRAMEBUFFER)
                {
                    // Notes the draw binding at the moment the source becomes the read
                    // framebuffer, before this call's own effect on the draw side. A later change
                    // to the source would overwrite it.
                    if (name == source && read != source)
                        drawWhenSourceRead = draw;
                    read = name;
                }
                // GL_FRAMEBUFFER sets both bindings in one call, so this test stands beside the
                // read one and is not an alternative to it.
                if (target == GL_DRAW_FRAMEBUFFER || target == GL_FRAMEBUFFER)
                    draw = name;
            }
            else if (call.slot == blit)
                blits.push_back(BlitSeen{read, draw, {call.args.begin(), call.args.begin() + 8}, uint32_t(call.args[9])});
            else if (call.slot == getInteger && uint32_t(call.args[0]) == GL_SAMPLES)
                drawWhenProbed = draw;
            else if (call.slot == getInteger && uint32_t(call.args[0]) == GL_READ_BUFFER)
                readBufferQueries.push_back(read);
            else if (call.slot == readBuffer)
                readBuffers.push_back({read, uint32_t(call.args[0])});
        }
        finalDraw = draw;
        finalRead = read;
    }
    std::vector<BlitSeen> blits;
    std::vector<std::pair<uint32_t, uint32_t>> readBuffers; // bound read framebuffer, buffer
    std::vector<uint32_t> readBufferQueries;                // bound read framebuffer
    // ~0u means the event never happened. Zero could not serve for that, because it is the name of
    // the default framebuffer.
    uint32_t drawWhenProbed = ~0u, drawWhenSourceRead = ~0u, finalDraw = 0, finalRead = 0;
};

class StubBlitGLES : public ::testing::Test
{
protected:
    void SetUp() override
    {
        session = std::make_unique<StubResourceDevice>(StubES3Profile({}));
        ASSERT_NE(session->device, nullptr);
        // Saved after the device has filled the capabilities and restored in TearDown, so a test
        // may switch single flags to choose a driver path.
        savedCaps = GetGraphicsCapsGLES();
    }
    void TearDown() override { GetGraphicsCapsGLES() = savedCaps; }
    std::unique_ptr<StubResourceDevice> session;
    GraphicsCapsGLES savedCaps;
};
}

TEST_F(StubBlitGLES, FilterStepsAndBindingsFollowTheSource)
{
    const uint32_t kDraw = 7, kRead = 8, kSource = 11, kDestination = 12, kIntermediate = 13;
    const uint32_t kScaledResolve = 0x90BA;
    // Attachment 2 is never chosen by a copy in the table, so seeing it set again can only be the
    // restore of the source's own read buffer.
    const uint32_t kSourceReadBuffer = GL_COLOR_ATTACHMENT2;
    struct Case
    {
        const char* name;
        uint32_t source;
        int readAttachment, destinationSize, samples;
        bool scaledResolve, amd;
        int maskIndex;
        std::vector<BlitSeen> blits;
        uint32_t readBuffer; // 0: the read buffer is not touched
    };
    const std::vector<double> same = {0, 0, 32, 32, 0, 0, 32, 32}, larger = {0, 0, 32, 32, 0, 0, 64, 64};
    // Equal sizes use nearest and a scaled colour copy uses linear. A scaled copy from four
    // samples takes two blits, or one when the scaled resolve is present. Depth stays nearest
    // because GL rejects a linear filter for it, and it touches no read buffer. Framebuffer 0
    // reads GL_BACK, since it has no colour attachments to name.
    const Case cases[] = {
        {"same size", kSource, 4, 32, 0, false, false, 0, {{kSource, kDestination, same, GL_NEAREST}}, GL_COLOR_ATTACHMENT1},
        {"scaled", kSource, 3, 64, 0, false, false, 0, {{kSource, kDestination, larger, GL_LINEAR}}, GL_COLOR_ATTACHMENT0},
        {"same size from four samples", kSource, 3, 32, 4, false, false, 0,
         {{kSource, kDestination, same, GL_NEAREST}}, GL_COLOR_ATTACHMENT0},
        {"scaled from four samples resolves first", kSource, 3, 64, 4, false, false, 0,
         {{kSource, kIntermediate, same, GL_NEAREST}, {kIntermediate, kDestination, larger, GL_LINEAR}},
         GL_COLOR_ATTACHMENT0},
        {"scaled from four samples with the scaled resolve", kSource, 3, 64, 4, true, false, 0,
         {{kSource, kDestination, larger, kScaledResolve}}, GL_COLOR_ATTACHMENT0},
        {"scaled depth stays nearest", kSource, 1, 64, 0, false, false, 1,
         {{kSource, kDestination, larger, GL_NEAREST}}, 0},
        {"the back buffer reads its back", 0, 3, 32, 0, false, false, 0, {{0, kDestination, same, GL_NEAREST}}, GL_BACK},
        {"rebinding after the probe", kSource, 3, 32, 0, false, true, 0, {{kSource, kDestination, same, GL_NEAREST}},
         GL_COLOR_ATTACHMENT0},
    };
    ApiWrapperGLES& api = session->device->Api();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GetGraphicsCapsGLES().hasBlitScaled = c.scaledResolve;
        GetGraphicsCapsGLES().needsAMDBlitWorkaround = c.amd;
        // The stub answers the sample and read-buffer queries with these values, so a case can
        // pretend to have four samples without a real multisampled framebuffer.
        session->stub.profile.integers[GL_SAMPLES] = c.samples;
        session->stub.profile.integers[GL_READ_BUFFER] = int(kSourceReadBuffer);
        api.BindFramebufferGL(0, kDraw);
        api.BindFramebufferGL(1, kRead);
        // The known bindings are set through the wrapper and then dropped from the recording, so
        // the list holds only what the blit does. BindingTimeline gets the same two names as its
        // starting state.
        session->stub.Clear();
        api.BlitFramebufferGL(c.source, c.readAttachment, kDestination, kIntermediate, 0, 0, 32, 32, 0, 0,
                              c.destinationSize, c.destinationSize, c.maskIndex);

        const BindingTimeline seen(session->stub, kDraw, kRead, c.source);
        ASSERT_EQ(seen.blits.size(), c.blits.size());
        for (size_t i = 0; i < c.blits.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(seen.blits[i].read, c.blits[i].read);
            EXPECT_EQ(seen.blits[i].draw, c.blits[i].draw);
            EXPECT_EQ(seen.blits[i].rects, c.blits[i].rects);
            EXPECT_EQ(seen.blits[i].filter, c.blits[i].filter);
        }
        EXPECT_EQ(seen.drawWhenProbed, c.source) << "the sample count is the source's";
        // Probing the sample count puts the source on the draw binding. Normally it is still there
        // when the source is bound for reading; with the workaround flag the caller's draw
        // framebuffer has to be back first.
        EXPECT_EQ(seen.drawWhenSourceRead, c.amd ? kDraw : c.source);
        EXPECT_EQ(seen.finalDraw, kDraw);
        EXPECT_EQ(seen.finalRead, kRead);
        // The depth case expects neither a query nor a change of the read buffer, so the checks on
        // restoring it do not apply.
        if (c.readBuffer == 0)
        {
            EXPECT_TRUE(seen.readBuffers.empty());
            EXPECT_TRUE(seen.readBufferQueries.empty());
            continue;
        }
        // Set for the copy, then the source's own one back, both on the source.
        ASSERT_EQ(seen.readBufferQueries.size(), 1u);
        EXPECT_EQ(seen.readBufferQueries[0], c.source);
        ASSERT_EQ(seen.readBuffers.size(), 2u);
        // The order matters: the first call selects the attachment to copy and the second puts
        // back attachment 2. Both must happen while the source is bound for reading, since
        // glReadBuffer acts on the bound read framebuffer.
        EXPECT_EQ(seen.readBuffers[0], std::make_pair(c.source, c.readBuffer));
        EXPECT_EQ(seen.readBuffers[1], std::make_pair(c.source, kSourceReadBuffer));
    }
}

TEST_F(StubBlitGLES, BlitIfSupportedCopiesInPlaceOrNothing)
{
    struct Case
    {
        const char* name;
        DriverProfile profile;
        int blits;
    };
    const Case cases[] = {
        {"ES 3", StubES3Profile({}), 1},
        {"ES 2 without blits", [] { DriverProfile p; p.version = "OpenGL ES 2.0 Stub"; return p; }(), 0},
    };
    // The fixture's device goes away first, because each case brings up one of its own with
    // another driver profile.
    session.reset();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StubResourceDevice stubbed(c.profile);
        ASSERT_NE(stubbed.device, nullptr);
        // Width and height differ so that swapped arguments would show in the rectangles. The same
        // size is used for source and destination, both from the origin.
        stubbed.device->Api().BlitIfSupported(11, 3, 12, 20, 10, 0);
        const std::vector<RecordedGLCall> blits = stubbed.stub.Of("glBlitFramebuffer");
        ASSERT_EQ(int(blits.size()), c.blits);
        // Without blit support the function has to leave before its first GL call, so the caller's
        // bindings need no restoring.
        if (c.blits == 0)
            EXPECT_TRUE(stubbed.stub.calls.empty()) << "not even a bind";
        else
            EXPECT_EQ(std::vector<double>(blits[0].args.begin(), blits[0].args.begin() + 8),
                      (std::vector<double>{0, 0, 20, 10, 0, 0, 20, 10}));
    }
}

TEST_F(StubBlitGLES, CoverageSamplesOnlyWithTheirExtension)
{
    session.reset();
    for (bool listed : {false, true})
    {
        SCOPED_TRACE(listed);
        DriverProfile profile = StubES3Profile({});
        if (listed)
            profile.extensions.push_back("GL_NV_coverage_sample");
        // The stub offers both coverage values in either run. The zeros expected without the
        // extension therefore come from the device leaving the values out, not from missing
        // answers.
        profile.integers[GL_COVERAGE_BUFFERS_NV] = 1;
        profile.integers[GL_COVERAGE_SAMPLES_NV] = 8;
        profile.integers[GL_SAMPLES] = 4;
        StubResourceDevice stubbed(profile);
        ASSERT_NE(stubbed.device, nullptr);
        const FramebufferBitsGLES bits = stubbed.device->Api().GetFramebufferBits();
        EXPECT_EQ(bits.samples, 4);
        EXPECT_EQ(bits.coverageBuffers, listed ? 1 : 0);
        EXPECT_EQ(bits.coverageSamples, listed ? 8 : 0);
    }
}

// A discard is a hint about the pass in progress. Given while the surface is the target, it takes
// effect when the pass ends; given earlier, it must not carry over, or the clear that follows
// would be thrown away.
TEST_F(StubBlitGLES, OnlyThePendingPassMayDropWhatItDrew)
{
    GfxDeviceGLES* device = session->device;
    ASSERT_TRUE(GetGraphicsCapsGLES().hasInvalidateFramebuffer);
    struct Case
    {
        const char* name;
        bool discardWhilePending;
        int invalidations;
    };
    const Case cases[] = {{"discarded while it is the target", true, 1}, {"discarded before it is the target", false, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderSurface* surface = device->CreateRenderColorSurface(device->CreateTextureID(), 16, 16, 1, 1, 2, 0, 0);
        RenderSurface* other = device->CreateRenderColorSurface(device->CreateTextureID(), 16, 16, 1, 1, 2, 0, 0);
        if (!c.discardWhilePending)
            device->DiscardContents(surface);
        device->SetRenderTargets(ColorTarget(surface));
        if (c.discardWhilePending)
            device->DiscardContents(surface);
        device->Clear(kGfxClearColor, ColorRGBAf(0, 1, 0, 1), 1.0f, 0);
        // The recording is emptied after the clear, so the count covers only the switch to the
        // other target, which is where the pass ends and the invalidation is sent.
        session->stub.Clear();
        device->SetRenderTargets(ColorTarget(other));
        EXPECT_EQ(session->stub.Count("glInvalidateFramebuffer"), c.invalidations);
        // Both surfaces are taken off the render target before they are destroyed, so the next
        // case starts from the back buffer.
        device->SetRenderTargets(ColorTarget(device->GetBackBufferColorSurface()));
        device->DestroyRenderSurface(surface);
        device->DestroyRenderSurface(other);
    }
}
