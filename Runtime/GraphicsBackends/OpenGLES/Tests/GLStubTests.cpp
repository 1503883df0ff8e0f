// The GL layer against a recording stub with driver profiles: the quirks and
// rules Mesa cannot show (other vendors, missing functions, older contexts).
#include <gtest/gtest.h>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GraphicsCapsGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/Tests/GLTestSupport.h"
#include "Runtime/Logging/LogCapture.h"

namespace
{
// Kept at file scope because the host services take a plain function pointer, which cannot carry
// state of its own. Each StubSession overwrites it, so the value stays behind after a session
// ends, and no test should count on the 3 written here.
int s_SelectedAPI = 3;
int SelectedAPI() { return s_SelectedAPI; }

// Holds the process-wide setup for one test: host services, GL host, options and detected
// capabilities. The destructor sets both hosts to null instead of putting earlier ones back, so
// sessions must follow one another and never overlap. A loop that needs several profiles builds a
// new session in each pass.
struct StubSession
{
    explicit StubSession(const DriverProfile& profile, int selectedAPI = 3, GLESOptions options = GLESOptions())
        : stub(profile)
    {
        s_SelectedAPI = selectedAPI;
        GfxHostServices services = {};
        services.getSelectedRenderingAPI = &SelectedAPI;
        SetGfxHostServices(&services);
        InstallStubGLESHost();
        ResetGraphicsCapabilities();
        // The options are one shared object changed through a reference, so they are copied before
        // the overwrite. Without the copy, a case with noExtensions or forceClamped would leak its
        // setting into the tests that run after it.
        savedOptions = GetGLESOptions();
        GetGLESOptions() = options;
    }
    ~StubSession()
    {
        // The device goes first, while the stub host and the services are still installed, so any
        // GL call made during its teardown still has somewhere to go. The stub itself is a member
        // and outlives this whole body.
        if (device != nullptr)
            VELMO_DELETE(device, kMemGfxDevice);
        GetGLESOptions() = savedOptions;
        SetGLESHost(nullptr);
        SetGfxHostServices(nullptr);
        ResetGraphicsCapabilities();
    }
    // Creation as the factory does it; the command line is not read here.
    GfxDeviceGLES* Create(int renderer = kGfxRendererOpenGLES3x)
    {
        GfxDeviceGLES* made = VELMO_NEW(GfxDeviceGLES, kMemGfxDevice)();
        // The level comes from both the renderer and the selected API. On failure the device
        // member stays null, so the destructor has nothing to delete and the caller finds the
        // reason in error.
        if (!made->Init(GetGLESLevelForRenderer(renderer, s_SelectedAPI)))
        {
            // Copied before the delete because the text is obtained from the device that is about
            // to go away.
            error = made->GetInitError();
            VELMO_DELETE(made, kMemGfxDevice);
            return nullptr;
        }
        // The session owns the device from here on; callers get a borrowed pointer and must not
        // delete it. There is room for one device per session.
        device = made;
        return made;
    }

    RecordingGLStub stub;
    GLESOptions savedOptions;
    GfxDeviceGLES* device = nullptr;
    std::string error;
};

// The baseline most tests start from. It is returned by value, so a case can add extensions, lower
// the version or change integers without touching the others.
DriverProfile ES3Profile()
{
    DriverProfile p;
    p.version = "OpenGL ES 3.2 Stub";
    p.extensions = {"GL_EXT_texture_compression_s3tc", "GL_KHR_texture_compression_astc_ldr",
                    "GL_IMG_texture_compression_pvrtc", "GL_KHR_blend_equation_advanced", "GL_EXT_discard_framebuffer"};
    return p;
}
}

struct ProfileCase
{
    const char* name;
    DriverProfile profile;
    int selectedAPI;
    GLESOptions options;
    int renderer;
    int expectLevel;
    // A plain function pointer, so only lambdas without captures fit. Whatever a check wants to
    // look at has to arrive through these parameters.
    void (*check)(const GraphicsCapsGLES& caps, const GraphicsCapabilities& common, const RecordingGLStub& stub,
                  const ApiWrapperGLES& api, const std::string& console);
};

class DriverProfiles : public ::testing::TestWithParam<ProfileCase>
{
};

TEST_P(DriverProfiles, DetectionFollowsTheDriverRules)
{
    const ProfileCase& c = GetParam();
    // Must be declared before the session is used to create the device, because the
    // Desktop13OnGL41 check looks for a line that is logged during creation.
    LogCapture log;
    StubSession session(c.profile, c.selectedAPI, c.options);
    GfxDeviceGLES* device = session.Create(c.renderer);
    ASSERT_NE(device, nullptr) << session.error;
    EXPECT_EQ(device->GetDeviceLevel(), c.expectLevel);
    // The checks take a std::string while the log returns the engine's own string type, hence the
    // trip through c_str(). The temporary lives until the check returns.
    c.check(GetGraphicsCapsGLES(), GetGraphicsCapabilities(), session.stub, device->Api(),
            log.GetConsoleText().c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Stub, DriverProfiles,
    ::testing::Values(
        ProfileCase{"NoExtensions",
                    [] {
                        DriverProfile p = ES3Profile();
                        // The driver really lists these, so the empty lookup list expected below
                        // is the effect of the noExtensions option and not of a driver that has
                        // nothing to offer.
                        p.extensions.push_back("GL_OES_texture_3D");
                        p.extensions.push_back("GL_EXT_draw_buffers");
                        return p;
                    }(),
                    3, [] { GLESOptions o; o.noExtensions = true; return o; }(), kGfxRendererOpenGLES3x, 2,
                    [](const GraphicsCapsGLES& caps, const GraphicsCapabilities& common, const RecordingGLStub& stub,
                       const ApiWrapperGLES& api, const std::string&) {
                        EXPECT_FALSE(api.QueryExtension("GL_EXT_discard_framebuffer"));
                        EXPECT_FALSE(caps.hasS3TC);
                        EXPECT_FALSE(common.supportsTextureFormat[48]) << "ASTC needs its extension below level 4";
                        EXPECT_TRUE(stub.resolvedExtensionNames.empty()) << "no extension-gated fallback is loaded";
                    }},
        ProfileCase{"ATIRendererTurnsETC2Off",
                    [] { DriverProfile p = ES3Profile(); p.renderer = "ATI Radeon Stub"; return p; }(), 3,
                    GLESOptions(), kGfxRendererOpenGLES3x, 2,
                    [](const GraphicsCapsGLES& caps, const GraphicsCapabilities& common, const RecordingGLStub&,
                       const ApiWrapperGLES&, const std::string&) {
                        EXPECT_TRUE(caps.isAMD);
                        // Formats 41 to 47 are tested one at a time, and the streamed number tells
                        // which one failed.
                        for (int f = 41; f <= 47; ++f)
                            EXPECT_FALSE(common.supportsTextureFormat[f]) << f;
                        // The renderer string says ATI and this flag is still set, so isAMD and
                        // isPowerVR can both be true and must not be treated as exclusive.
                        EXPECT_TRUE(caps.isPowerVR) << "forced on this platform";
                    }},
        ProfileCase{"ForceClampedOnES30",
                    [] {
                        DriverProfile p = ES3Profile();
                        p.version = "OpenGL ES 3.0 Stub";
                        // The compute, image and storage buffer extensions are listed on purpose:
                        // the case expects compute to stay off even though the driver names them.
                        p.extensions.push_back("GL_ARB_compute_shader");
                        p.extensions.push_back("GL_ARB_shader_image_load_store");
                        p.extensions.push_back("GL_ARB_shader_storage_buffer_object");
                        return p;
                    }(),
                    3, [] { GLESOptions o; o.forceClamped = true; return o; }(), kGfxRendererOpenGLES3x, 2,
                    [](const GraphicsCapsGLES& caps, const GraphicsCapabilities& common, const RecordingGLStub&,
                       const ApiWrapperGLES&, const std::string&) {
                        EXPECT_FALSE(caps.hasComputeShaders);
                        // ES3Profile lists the extensions behind advanced blend, ASTC, PVRTC and
                        // S3TC, so from here on each false is a feature the driver offers and
                        // detection holds back.
                        EXPECT_FALSE(caps.hasAdvancedBlend);
                        EXPECT_FALSE(common.supportsTextureFormat[48]);
                        EXPECT_FALSE(common.supportsTextureFormat[30]);
                        EXPECT_FALSE(caps.hasS3TC);
                    }},
        ProfileCase{"MaxSamplesZero",
                    [] { DriverProfile p = ES3Profile(); p.integers[GL_MAX_SAMPLES] = 0; return p; }(), 3,
                    GLESOptions(), kGfxRendererOpenGLES3x, 2,
                    [](const GraphicsCapsGLES& caps, const GraphicsCapabilities&, const RecordingGLStub&,
                       const ApiWrapperGLES&, const std::string&) {
                        // A driver answer of 0 is raised to 1, meaning one sample per pixel, while
                        // both multisample features are reported as absent.
                        EXPECT_EQ(caps.maxAASamples, 1);
                        EXPECT_FALSE(caps.hasMultisampleRenderTargets);
                        EXPECT_FALSE(caps.hasMultisampledRenderToTexture);
                    }},
        ProfileCase{"Desktop13OnGL41",
                    [] { DriverProfile p; p.version = "4.1 Stub Core"; return p; }(), 3, GLESOptions(),
                    kGfxRendererOpenGLCore, 9,
                    [](const GraphicsCapsGLES& caps, const GraphicsCapabilities&, const RecordingGLStub&,
                       const ApiWrapperGLES&, const std::string& console) {
                        // The value depends on the context version: 2 here on 4.1, and 1 in the
                        // 3.2 case below.
                        EXPECT_EQ(caps.textureSwizzleSupport, 2);
                        // find returns npos when the text is absent, so "not equal" means the line
                        // was logged. The newline is part of the match, so nothing may follow
                        // "device" on that line.
                        EXPECT_NE(console.find("OPENGL LOG: Creating OpenGL 4.1 graphics device\n"), std::string::npos)
                            << console;
                    }},
        ProfileCase{"Desktop32HasBGRASwizzleOne",
                    [] { DriverProfile p; p.version = "3.2 Stub Core"; return p; }(), 3, GLESOptions(),
                    kGfxRendererOpenGLCore, 6,
                    [](const GraphicsCapsGLES& caps, const GraphicsCapabilities&, const RecordingGLStub&,
                       const ApiWrapperGLES& api, const std::string&) {
                        EXPECT_EQ(caps.textureSwizzleSupport, 1);
                        EXPECT_EQ(api.Tables().formats[7].format, uint32_t(GL_BGRA_EXT));
                    }},
        ProfileCase{"SixteenBitDisplayMakesRGB565TheDefault",
                    [] {
                        DriverProfile p = ES3Profile();
                        // Red 5, green 6 and blue 5 add up to 16 bits, and the case expects
                        // default format 4. The desktop case below reports the same bits and
                        // expects 0.
                        p.integers[GL_RED_BITS] = p.integers[GL_BLUE_BITS] = 5;
                        p.integers[GL_GREEN_BITS] = 6;
                        return p;
                    }(),
                    3, GLESOptions(), kGfxRendererOpenGLES3x, 2,
                    [](const GraphicsCapsGLES&, const GraphicsCapabilities& common, const RecordingGLStub&,
                       const ApiWrapperGLES&, const std::string&) { EXPECT_EQ(common.defaultRTFormat, 4); }},
        ProfileCase{"DesktopDoesNotAskTheDisplayBits",
                    [] {
                        DriverProfile p;
                        p.version = "4.1 Stub Core";
                        // These are the bits that give format 4 on ES. A default of 0 here
                        // therefore shows that they had no influence.
                        p.integers[GL_RED_BITS] = p.integers[GL_BLUE_BITS] = 5;
                        p.integers[GL_GREEN_BITS] = 6;
                        return p;
                    }(),
                    3, GLESOptions(), kGfxRendererOpenGLCore, 9,
                    [](const GraphicsCapsGLES&, const GraphicsCapabilities& common, const RecordingGLStub& stub,
                       const ApiWrapperGLES&, const std::string&) {
                        EXPECT_EQ(common.defaultRTFormat, 0);
                        // Core profiles have no GL_RED_BITS: asking would be a GL error.
                        for (const RecordedGLCall& call : stub.Of("glGetIntegerv"))
                            EXPECT_NE(call.args[0], double(GL_RED_BITS));
                    }},
        ProfileCase{"PVRTCRowsThroughTheStub",
                    [] {
                        DriverProfile p = ES3Profile();
                        // Adds the sRGB variant to the plain PVRTC extension that ES3Profile
                        // already lists; the last check needs it to find an sRGB internal format.
                        p.extensions.push_back("GL_EXT_pvrtc_sRGB");
                        return p;
                    }(),
                    3, GLESOptions(), kGfxRendererOpenGLES3x, 2,
                    [](const GraphicsCapsGLES&, const GraphicsCapabilities& common, const RecordingGLStub&,
                       const ApiWrapperGLES& api, const std::string&) {
                        for (int f = 30; f <= 33; ++f)
                            EXPECT_TRUE(common.supportsTextureFormat[f]) << f;
                        // The format number is not a row number. GetTextureFormatIndex turns
                        // format 30 plus the sRGB flag into the row, and only that row is
                        // compared.
                        EXPECT_EQ(api.Tables().formats[api.Tables().GetTextureFormatIndex(30, true)].internalFormat,
                                  uint32_t(GL_COMPRESSED_SRGB_PVRTC_2BPPV1_EXT));
                    }}),
    [](const ::testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.name); });

TEST(GLStubExtensions, Level1PrefixRuleNeedsAWholeName)
{
    struct Case
    {
        std::vector<std::string> list;
        bool expected;
    };
    // The first list puts a longer name ahead of the real one: a search that gave up after hitting
    // "GL_EXT_texture_storage" inside "GL_EXT_texture_storage_plus" would miss the third entry.
    // The second list has only the longer name and must fail. The last one checks the left edge,
    // where an X comes before the match.
    const Case cases[] = {
        {{"GL_EXT_texture_storage_plus", "GL_OES_rgb8_rgba8", "GL_EXT_texture_storage"}, true},
        {{"GL_EXT_texture_storage_plus", "GL_OES_rgb8_rgba8"}, false},
        {{"GL_EXT_texture_storage"}, true},
        {{"XGL_EXT_texture_storage"}, false},
    };
    for (const Case& c : cases)
    {
        // front() needs a list that is not empty. The first two cases begin with the same name and
        // so print the same trace; the expected value tells them apart.
        SCOPED_TRACE(c.list.front());
        DriverProfile p;
        p.version = "OpenGL ES 2.0 Stub";
        p.extensions = c.list;
        StubSession session(p, 2);
        ApiWrapperGLES api;
        // No device is made here. The wrapper is loaded directly at level 1, the level whose
        // matching rule is under test.
        api.LoadEntryPoints(1);
        EXPECT_EQ(api.QueryExtension("GL_EXT_texture_storage"), c.expected);
    }
}

TEST(GLStubEntryPoints, SuffixedAndGatedFallbacks)
{
    DriverProfile p = ES3Profile();
    p.exportedSuffixed = {"glRenderbufferStorageMultisampleEXT"};
    // With the core functions gone, the loader has to turn to suffixed names. Both the EXT and the
    // NV draw buffer extensions are listed, so the checks below also fix which of them is asked
    // first.
    p.missing = {"glDrawBuffers", "glInvalidateFramebuffer"};
    p.extensions.push_back("GL_EXT_draw_buffers");
    p.extensions.push_back("GL_NV_draw_buffers");
    StubSession session(p);
    ApiWrapperGLES api;
    api.LoadEntryPoints(2);
    const GLFunctionTable& gl = api.Functions();
    // The core function is not in the missing list, so the EXT pointer has to win over an
    // available core one. The second argument of StubPointer, 1, selects the suffixed variant.
    EXPECT_EQ(reinterpret_cast<void*>(gl.glRenderbufferStorageMultisample),
              RecordingGLStub::StubPointer(kGL_glRenderbufferStorageMultisample, 1))
        << "the EXT function replaces the core one";
    EXPECT_EQ(reinterpret_cast<void*>(gl.glDrawBuffers), RecordingGLStub::StubPointer(kGL_glDrawBuffers, 1));
    const auto& names = session.stub.resolvedExtensionNames;
    EXPECT_NE(std::find(names.begin(), names.end(), "glDrawBuffersEXT"), names.end());
    // Once the EXT name has resolved, the NV name must not be tried, although its extension is
    // listed as well.
    EXPECT_EQ(std::find(names.begin(), names.end(), "glDrawBuffersNV"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "glDiscardFramebufferEXT"), names.end())
        << "asked only because the context lists it";
    EXPECT_EQ(std::find(names.begin(), names.end(), "glTexImage3DOES"), names.end())
        << "GL_OES_texture_3D is not listed";
    // Cleared so that calls made while loading do not count; SubmitGL(2) itself must then send
    // nothing to GL.
    session.stub.Clear();
    api.SubmitGL(2);
    EXPECT_TRUE(session.stub.calls.empty());
}

TEST(GLStubCreation, FailuresAreNamedAndGiveNoDevice)
{
    struct Case
    {
        const char* name;
        DriverProfile profile;
        int selectedAPI;
        const char* expected;
    };
    DriverProfile missing = ES3Profile();
    missing.missing = {"glBindVertexArray"};
    // This context is 3.0 and the case selects API 0, for which the expected message names 3.1 as
    // the requested version. The other case keeps the 3.2 version and fails only on the missing
    // function.
    DriverProfile old = ES3Profile();
    old.version = "OpenGL ES 3.0 Stub";
    const Case cases[] = {
        {"missing entry point", missing, 3, "glBindVertexArray"},
        {"context below the level", old, 0, "OpenGL ES 3.0 context is below the requested OpenGL ES 3.1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        StubSession session(c.profile, c.selectedAPI);
        RegisterGfxDeviceGLESFactories();
        // Goes through the registered factory instead of StubSession::Create, because the reason
        // for a failure has to reach the log and not just the device's error string. A null result
        // leaves nothing to delete.
        EXPECT_EQ(CreateGfxDeviceForRenderer(kGfxRendererOpenGLES3x, kGfxCreateDirect), nullptr);
        EXPECT_NE(log.GetConsoleText().find(c.expected), core_string::npos) << log.GetConsoleText().c_str();
        // Registered factories outlive the session, so the three renderers are taken out again in
        // each pass; otherwise they would still be there for the next case and for later tests.
        for (int renderer : {8, 11, 17})
            UnregisterGfxDeviceFactory(renderer);
    }
}

// --- Caches.

TEST(GLStubCache, EnableCapTrustsTheCacheOnlyAfterAReset)
{
    StubSession session(ES3Profile());
    ApiWrapperGLES api;
    int level = 2;
    ASSERT_TRUE(api.Init(level, nullptr));
    session.stub.Clear();
    api.EnableCap(kGLBlend);
    api.EnableCap(kGLBlend);
    EXPECT_EQ(session.stub.Count("glEnable"), 2) << "before the first reset every call reaches GL";
    api.InvalidateStateGLES(0, 0);
    session.stub.Clear();
    // The reset has put GL into a known state, so the cache can be believed: the first call
    // changes blend and is sent, the second finds it already on and is dropped.
    api.EnableCap(kGLBlend);
    api.EnableCap(kGLBlend);
    EXPECT_EQ(session.stub.Count("glEnable"), 1);
}

TEST(GLStubCache, ResetForgetsTheLastStencilState)
{
    StubSession session(ES3Profile());
    GfxDeviceGLES* device = session.Create();
    ASSERT_NE(device, nullptr) << session.error;
    GfxStencilState desc;
    desc.stencilEnable = 1;
    desc.stencilFuncFront = desc.stencilFuncBack = 3;
    const DeviceStencilState* state = device->CreateStencilState(desc);
    device->Api().SetStencilStateGL(state, 5);
    // The reset changes GL's stencil functions without going through SetStencilStateGL. If the
    // wrapper still remembered the last state and reference, the identical call below would be
    // skipped and GL would keep the defaults.
    device->Api().InvalidateStateGLES(0, 0); // writes GL's default stencil functions
    session.stub.Clear();
    device->Api().SetStencilStateGL(state, 5);
    const auto funcs = session.stub.Of("glStencilFuncSeparate");
    // One call for the front face and one for the back. In each, args[1] is the comparison, where
    // 3 in the description becomes GL_EQUAL, and args[2] is the reference value 5.
    ASSERT_EQ(funcs.size(), 2u) << "the state must be sent again after the reset";
    EXPECT_EQ(funcs[0].args[1], double(GL_EQUAL));
    EXPECT_EQ(funcs[0].args[2], 5.0);
}

// --- State objects.

class StubDevice : public ::testing::Test
{
protected:
    // A fatal failure here makes gtest skip the test body, so the tests may use device without
    // checking it. The stub is cleared last, so they see only their own calls and none from
    // creation.
    void SetUp() override
    {
        session = std::make_unique<StubSession>(ES3Profile());
        device = session->Create();
        ASSERT_NE(device, nullptr) << session->error;
        session->stub.Clear();
    }
    RecordingGLStub& Stub() { return session->stub; }
    std::unique_ptr<StubSession> session;
    // Borrowed from the session, which deletes it when the fixture is destroyed.
    GfxDeviceGLES* device = nullptr;
};

TEST_F(StubDevice, SameBlendTwiceIssuesNothingTheSecondTime)
{
    GfxBlendState desc;
    desc.targets[0].srcBlend = 5;
    desc.targets[0].dstBlend = 10;
    const DeviceBlendState* a = device->CreateBlendState(desc);
    // Equal descriptions give back the same object, so a state can be recognised as unchanged by
    // its pointer.
    EXPECT_EQ(device->CreateBlendState(desc), a);
    device->SetBlendState(a);
    Stub().Clear();
    device->SetBlendState(a);
    EXPECT_TRUE(Stub().calls.empty());
}

TEST_F(StubDevice, OpaqueAlphaOpaqueTogglesBlendAndSetsFactorsOnce)
{
    GfxBlendState opaque;
    GfxBlendState alpha;
    alpha.targets[0].srcBlend = alpha.targets[0].srcBlendAlpha = 5;
    alpha.targets[0].dstBlend = alpha.targets[0].dstBlendAlpha = 10;
    // Binding opaque first gives a known starting point, so the calls counted after Clear belong
    // to the two switches alone.
    device->SetBlendState(device->CreateBlendState(opaque));
    Stub().Clear();
    device->SetBlendState(device->CreateBlendState(alpha));
    device->SetBlendState(device->CreateBlendState(opaque));
    const auto enables = Stub().Of("glEnable");
    const auto disables = Stub().Of("glDisable");
    ASSERT_EQ(enables.size(), 1u);
    EXPECT_EQ(enables[0].args[0], double(GL_BLEND));
    ASSERT_EQ(disables.size(), 1u);
    EXPECT_EQ(disables[0].args[0], double(GL_BLEND));
    // Two switches but one factor call: going back to opaque only turns GL_BLEND off and leaves
    // the factors as they are. Source factor 5 arrives as GL_SRC_ALPHA.
    ASSERT_EQ(Stub().Count("glBlendFuncSeparate"), 1);
    EXPECT_EQ(Stub().Of("glBlendFuncSeparate")[0].args[0], double(GL_SRC_ALPHA));
    EXPECT_EQ(Stub().Count("glBlendEquationSeparate"), 1);
}

TEST_F(StubDevice, ColorMaskZeroBecomesTheDefaultBlend)
{
    GfxBlendState none;
    none.targets[0].writeMask = 0;
    // A factor other than the default, so that a glBlendFuncSeparate call would show up if the
    // description were used as given in spite of its zero write mask.
    none.targets[0].srcBlend = 5;
    device->SetBlendState(device->CreateBlendState(none));
    EXPECT_EQ(Stub().Count("glBlendFuncSeparate"), 0) << "the default blend object is pass-through";
}

TEST_F(StubDevice, GlobalDepthBiasTruncatesTheSum)
{
    GfxRasterState desc;
    desc.depthBias = 1;
    device->SetGlobalDepthBias(1.5f, 0.0f);
    device->SetRasterState(device->CreateRasterState(desc));
    const auto offsets = Stub().Of("glPolygonOffset");
    ASSERT_EQ(offsets.size(), 1u);
    // The state's bias of 1 and the global 1.5 add up to 2.5, which is cut to 2. args[1] is the
    // units argument of glPolygonOffset; args[0] would be the slope factor.
    EXPECT_EQ(offsets[0].args[1], 2.0);
    ASSERT_GE(Stub().Count("glEnable"), 1);
    EXPECT_EQ(Stub().Of("glEnable").back().args[0], double(GL_POLYGON_OFFSET_FILL));
}

TEST_F(StubDevice, WindingFlags)
{
    struct Case
    {
        bool user, odd;
        uint32_t face;
    };
    // The face depends on whether the two flags agree: equal flags give GL_CW, different ones
    // GL_CCW.
    const Case cases[] = {{true, true, GL_CW}, {true, false, GL_CCW}, {false, true, GL_CCW}, {false, false, GL_CW}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.user << c.odd);
        // Both flags are first set to the opposite so that the two calls after Clear are real
        // changes. For true/true the face starts at CW, turns to CCW after the first call and
        // returns to CW after the second, which is why only the last glFrontFace is compared.
        device->SetUserBackfaceMode(!c.user);
        device->SetFlippedWinding(!c.odd);
        Stub().Clear();
        device->SetUserBackfaceMode(c.user);
        device->SetFlippedWinding(c.odd);
        ASSERT_GE(Stub().Count("glFrontFace"), 1);
        EXPECT_EQ(Stub().Of("glFrontFace").back().args[0], double(c.face));
    }
}

TEST_F(StubDevice, ForcedCullModeAndBack)
{
    device->SetRasterState(device->CreateRasterState(GfxRasterState()));
    Stub().Clear();
    device->SetForceCullMode(0);
    ASSERT_EQ(Stub().Count("glDisable"), 1);
    EXPECT_EQ(Stub().Of("glDisable")[0].args[0], double(GL_CULL_FACE));
    Stub().Clear();
    // -1 lifts the override, and the cull mode of the bound raster state has to come back without
    // that state being set again. Here it is the default description, which culls back faces.
    device->SetForceCullMode(-1);
    ASSERT_EQ(Stub().Count("glCullFace"), 1);
    EXPECT_EQ(Stub().Of("glCullFace")[0].args[0], double(GL_BACK));
}

TEST_F(StubDevice, TextureUnitBeyondTheInUseCountAlwaysBinds)
{
    for (int unit = 0; unit < 3; ++unit)
        device->SetTexture(40 + unit, 2, unit, 4);
    device->SetTexture(77, 2, 5, 4);
    Stub().Clear();
    device->SetTexture(77, 2, 3, 4);
    device->SetTexture(77, 2, 5, 4);
    // The count is the highest used unit plus one, not the number of units holding a texture: 0,
    // 1, 2, 3 and 5 are set, and the answer is 6.
    EXPECT_EQ(device->GetTextureUnitsInUse(), 6);
    device->SetTexture(77, 2, 5, 4);
    EXPECT_EQ(Stub().Count("glBindSampler"), 0) << "no compute support at ES 3.0: no sampler objects";
}

TEST(GLStubTextureUnits, UnitFiveFromThreeInUse)
{
    StubSession session(ES3Profile());
    GfxDeviceGLES* device = session.Create();
    ASSERT_NE(device, nullptr);
    for (int unit = 0; unit < 3; ++unit)
        device->SetTexture(40 + unit, 2, unit, 4);
    session.stub.Clear();
    // Texture 42 is already on unit 2, but what is bound is tracked per unit, so unit 5 still
    // needs its own bind. The count jumps from 3 to 6, and the single glBindTexture shows that
    // units 3 and 4 in between get none.
    device->SetTexture(42, 2, 5, 4);
    EXPECT_EQ(device->GetTextureUnitsInUse(), 6);
    EXPECT_EQ(session.stub.Count("glBindTexture"), 1);
}

// --- Framebuffers.

class StubFramebuffers : public StubDevice
{
protected:
    // Makes a 32 by 32 surface; the tests pass dim 4 for a cube map. The caller has to hand the
    // surface to DestroyRenderSurface.
    RenderSurface* Color(TextureID id, int dim = 2)
    {
        return device->CreateRenderColorSurface(id, 32, 32, 1, 1, dim, 0, 0);
    }
    RenderTargetSetup Setup(RenderSurface* color, int mip = 0, int face = -1)
    {
        RenderTargetSetup setup;
        setup.color[0] = color;
        setup.colorCount = 1;
        setup.mipLevel = mip;
        setup.cubemapFace = face;
        return setup;
    }
};

TEST_F(StubFramebuffers, SameSurfacesSameFramebufferOthersAnother)
{
    RenderSurface* a = Color(device->CreateTextureID());
    RenderSurface* cube = Color(device->CreateTextureID(), 4);
    RenderTargetStateGLES& rt = device->RenderTargets();
    const uint32_t first = rt.SetRenderTargets([&] { RenderPassSetupGLES s; s.color[0] = static_cast<RenderSurfaceGLES*>(a); s.colorCount = 1; return s; }());
    struct Case
    {
        RenderSurface* surface;
        int mip, face;
        bool same;
    };
    // Mip level and cube face belong to the framebuffer's identity along with the surface: the
    // same surface at mip 1 needs another framebuffer, and so does each face of one cube.
    const Case cases[] = {{a, 0, -1, true}, {a, 1, -1, false}, {cube, 0, 1, false}, {cube, 0, 2, false}};
    std::set<uint32_t> seen;
    for (const Case& c : cases)
    {
        RenderPassSetupGLES s;
        s.color[0] = static_cast<RenderSurfaceGLES*>(c.surface);
        s.colorCount = 1;
        s.mipLevel = c.mip;
        s.cubeFace = c.face;
        const uint32_t fb = rt.GetOrCreateFramebuffer(s);
        if (c.same)
            EXPECT_EQ(fb, first);
        else
            EXPECT_TRUE(seen.insert(fb).second && fb != first) << c.mip << " " << c.face;
    }
    device->DestroyRenderSurface(a);
    device->DestroyRenderSurface(cube);
}

TEST_F(StubFramebuffers, CubeFaceSevenIsNegativeZ)
{
    RenderSurface* cube = Color(device->CreateTextureID(), 4);
    Stub().Clear();
    device->SetRenderTargets(Setup(cube, 0, 7));
    const auto attaches = Stub().Of("glFramebufferTexture2D");
    ASSERT_EQ(attaches.size(), 1u);
    // GL's six face targets are consecutive and negative Z is the last, at positive X plus 5. Face
    // 7 is therefore not a direct offset from positive X. args[2] is the texture target of the
    // attach call.
    EXPECT_EQ(attaches[0].args[2], double(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z));
    device->DestroyRenderSurface(cube);
}

TEST_F(StubFramebuffers, DestroyingThePendingTargetWarnsOnceAndFallsBack)
{
    RenderSurface* a = Color(device->CreateTextureID());
    device->SetRenderTargets(Setup(a));
    LogCapture log;
    device->DestroyRenderSurface(a);
    EXPECT_EQ(log.CountMessage("RenderTexture warning: Destroying active render texture. Switching to main context."), 1u);
    // The setup must not keep a pointer to the destroyed surface, so its colour slot now holds the
    // default one.
    EXPECT_EQ(device->RenderTargets().Pending().color[0], device->RenderTargets().DefaultColor());
    RenderSurface* b = Color(device->CreateTextureID());
    log.Clear();
    device->DestroyRenderSurface(b);
    EXPECT_EQ(log.GetCount(), 0u) << "a surface nobody renders to goes quietly";
}

TEST_F(StubFramebuffers, DeletingABothBoundFramebufferWithItselfAsFallbackBindsZero)
{
    ApiWrapperGLES& api = device->Api();
    uint32_t fb = api.GenFramebufferGL();
    api.BindFramebufferGL(0, fb);
    api.BindFramebufferGL(1, fb);
    // The fallback is the framebuffer being deleted, so it cannot be bound in its place; both
    // binding points must end at 0, GL's default framebuffer.
    api.DeleteFramebufferGL(fb, fb);
    EXPECT_EQ(api.GetBoundFramebuffer(0), 0u);
    EXPECT_EQ(api.GetBoundFramebuffer(1), 0u);
    // The call overwrites the caller's variable with ~0u to mark it as no framebuffer. Zero would
    // not do, since it names the default one.
    EXPECT_EQ(fb, ~0u);
}
