// Albedo and emission rendered through the meta-pass renderer: the sizes it
// is asked for, what lands in the system's texture data and kit buffers,
// requests folded per frame, emission off and dynamic instance emission.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "Runtime/RealtimeGI/EnlightenRuntimeManager.h"
#include "Runtime/RealtimeGI/GITextureVisualization.h"
#include "Runtime/RealtimeGI/Tests/GITestSupport.h"
#include "Runtime/Textures/BuiltinTextures.h"

namespace
{
// The first GUID names the system in the scene and is what the manager is asked for; the second
// names its data files.
const Hash128 kAlbedoSystem(0x5157, 9), kAlbedoData(0xda7a, 9);

// Fills every pixel with the pass's colour (RGBA, covered) and records the
// calls; answers `succeed`.
class FakeMetaPassRenderer : public IGIMetaPassRenderer
{
public:
    struct Call
    {
        Hash128 system;
        int32_t pass, width, height, flags;
    };
    // The call is recorded before the outcome is known, so failed renders count in `calls` too.
    // Pass 0 gets the albedo colour and any other pass the emission colour. The image is filled
    // even when the answer is false.
    bool RenderMetaPassToImage(const Hash128& systemGuid, int32_t pass, int32_t width, int32_t height, int32_t flags,
                               std::vector<uint8_t>& image) override
    {
        calls.push_back(Call{systemGuid, pass, width, height, flags});
        image.resize(size_t(width) * size_t(height) * 4);
        const uint8_t* colour = pass == 0 ? albedo : emission;
        for (size_t i = 0; i < image.size(); i += 4)
            std::copy(colour, colour + 4, image.begin() + std::ptrdiff_t(i));
        return succeed;
    }
    std::vector<Call> calls;
    // Divided by 255 these give 0.8, 0.4 and 0.2, the values expected in the albedo buffer.
    uint8_t albedo[4] = {204, 102, 51, 255};
    uint8_t emission[4] = {255, 128, 0, 3}; // RGBM of range 97: (1, 0.5, 0) x 97 x 3 / 255
    bool succeed = true;
};

// An 8 x 8 floor system without an atlas placement (no output textures).
class AlbedoRenderingTest : public GIFilesTest
{
protected:
    // The renderer is in place before the first Update, which is the one that renders the new
    // system. Synchronous updates let the tests read results as soon as Update returns.
    void SetUp() override
    {
        GIFilesTest::SetUp();
        WriteFloorSystem(kAlbedoData, Folder());
        m_Manager.SetMetaPassRenderer(&m_Renderer);
        m_Manager.SetSynchronousUpdate(true);
        // The default placement is what leaves the system without an atlas place, which the debug
        // image test relies on.
        m_Manager.SetDataFolder(Folder(), {GISceneSystem{kAlbedoSystem, kAlbedoData, GISystemPlacement{}}}, 50);
        ASSERT_EQ(m_Manager.GetSystemCount(), 1u);
    }
    // Looks the record up anew on each call, and the getter creates the working buffers if they
    // don't exist yet. The system must be loaded, as the record isn't checked for null.
    const float* Buffer(bool emissive)
    {
        RadiosityData* data = m_Manager.FindSystemData(kAlbedoSystem);
        return static_cast<const float*>(emissive ? data->GetEmissiveBuffer() : data->GetAlbedoBuffer());
    }
    uint32_t Points() { return m_Manager.FindSystemData(kAlbedoSystem)->inputWorkspace->PointCount(); }

    FakeMetaPassRenderer m_Renderer;
    EnlightenRuntimeManager m_Manager{2};
};
} // namespace

TEST_F(AlbedoRenderingTest, ANewSystemRendersAtTwiceItsOutputSizeAndComesBackAtIt)
{
    // No albedo request is made here: a newly loaded system is rendered by its first Update.
    m_Manager.Update(true, 50);
    ASSERT_EQ(m_Renderer.calls.size(), 2u) << "albedo, then emission";
    EXPECT_EQ(m_Renderer.calls[0].pass, 0);
    EXPECT_EQ(m_Renderer.calls[0].flags, 1);
    EXPECT_EQ(m_Renderer.calls[1].pass, 1);
    EXPECT_EQ(m_Renderer.calls[1].flags, 2);
    for (const FakeMetaPassRenderer::Call& call : m_Renderer.calls)
    {
        EXPECT_EQ(call.system, kAlbedoSystem);
        // The output is 8 x 8, as checked below, so twice that is 16 in each direction.
        EXPECT_EQ(call.width, 16);
        EXPECT_EQ(call.height, 16);
    }
    RadiosityData* data = m_Manager.FindSystemData(kAlbedoSystem);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(data->GetOutputSize(w, h));
    ASSERT_EQ(w, 8);
    ASSERT_EQ(h, 8);
    const uint8_t* albedoTexture = data->GetAlbedoTextureData();
    // The fake paints one uniform colour, so reducing 16 x 16 to 8 x 8 must leave each of the 64
    // texels with exactly those bytes.
    for (int i = 0; i < w * h; ++i)
        ASSERT_TRUE(std::equal(albedoTexture + i * 4, albedoTexture + i * 4 + 4, m_Renderer.albedo)) << "texel " << i;
    // Every point takes its texel: albedo bytes / 255; emission decoded.
    const float* albedo = Buffer(false);
    const float* emission = Buffer(true);
    ASSERT_GT(Points(), 0u);
    for (uint32_t i = 0; i < Points(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(albedo[i * 4 + 0], 0.8f);
        EXPECT_FLOAT_EQ(albedo[i * 4 + 1], 0.4f);
        EXPECT_FLOAT_EQ(albedo[i * 4 + 2], 0.2f);
        // The alpha byte 3 scales the colour: 97 x 3 / 255 is about 1.141 for red, and green at
        // 128 / 255 of that is about 0.573.
        EXPECT_NEAR(emission[i * 4 + 0], 97.0f * 3.0f / 255.0f, 1e-4f);
        EXPECT_NEAR(emission[i * 4 + 1], 128.0f / 255.0f * 97.0f * 3.0f / 255.0f, 1e-4f);
        EXPECT_EQ(emission[i * 4 + 2], 0.0f);
    }
    // Albedo and emission of one system count as a single issue, although they took two renders.
    EXPECT_EQ(m_Manager.GetIssuedAlbedoCount(), 1);
    EXPECT_FALSE(m_Manager.HasAlbedoRequests());
}

TEST_F(AlbedoRenderingTest, EmissionOffZeroesTheEmissiveDataAndStillInitialisesItsBuffer)
{
    m_Manager.Update(true, 50); // rendered with emission
    // Proves there was emission to begin with, so the zeros below come from switching it off.
    ASSERT_GT(Buffer(true)[0], 0.0f);
    m_Renderer.calls.clear();
    // The second argument turns emission off; the third asks for the extra emission tested further
    // down.
    ASSERT_TRUE(m_Manager.RenderGIAlbedoAndEmission(kAlbedoSystem, false, false));
    ASSERT_EQ(m_Renderer.calls.size(), 1u) << "albedo only";
    RadiosityData* data = m_Manager.FindSystemData(kAlbedoSystem);
    const uint8_t* emissive = data->GetEmissiveTextureData();
    EXPECT_TRUE(std::all_of(emissive, emissive + 8 * 8 * 4, [](uint8_t b) { return b == 0; }));
    // Only the three colour channels are checked; the fourth float of each point is left out.
    for (uint32_t i = 0; i < Points(); ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(Buffer(true)[i * 4 + c], 0.0f) << "point " << i;

    // Extra emission asks for the extra lane.
    m_Renderer.calls.clear();
    ASSERT_TRUE(m_Manager.RenderGIAlbedoAndEmission(kAlbedoSystem, true, true));
    ASSERT_EQ(m_Renderer.calls.size(), 2u);
    // 6 is the 2 of a plain emission render plus 4 for the extra emission.
    EXPECT_EQ(m_Renderer.calls[1].flags, 6);
}

// Requests for one system in a frame render it once; a request outside the
// kit answers false; a failed render is dropped, not retried.
TEST_F(AlbedoRenderingTest, RequestsRenderOncePerFrameAndFailuresAreDropped)
{
    m_Manager.Update(true, 50);
    // The first Update has already issued the new system's albedo, so later counts are compared
    // with this baseline.
    const int64_t issued = m_Manager.GetIssuedAlbedoCount();
    m_Renderer.calls.clear();
    EXPECT_TRUE(m_Manager.RequestAlbedoUpdate(kAlbedoSystem));
    EXPECT_TRUE(m_Manager.RequestAlbedoUpdate(kAlbedoSystem));
    EXPECT_FALSE(m_Manager.RequestAlbedoUpdate(Hash128(0x404, 1)));
    m_Manager.Update(true, 50);
    // Two requests for the same system lead to one albedo and one emission render, not four
    // renders.
    EXPECT_EQ(m_Renderer.calls.size(), 2u);
    EXPECT_EQ(m_Manager.GetIssuedAlbedoCount(), issued + 1);

    // From here the fake still records its calls and fills the image but reports failure.
    m_Renderer.succeed = false;
    m_Renderer.calls.clear();
    m_Manager.RequestAllAlbedoUpdates();
    m_Manager.Update(true, 50);
    EXPECT_EQ(m_Renderer.calls.size(), 1u) << "the albedo render failed: no emission render";
    EXPECT_EQ(m_Manager.GetIssuedAlbedoCount(), issued + 1) << "nothing sent";
    // No new request comes before this Update, so a further render could only be a retry.
    m_Manager.Update(true, 50);
    EXPECT_EQ(m_Renderer.calls.size(), 1u) << "not retried";
}

// A dynamic instance colour replaces that instance's emission (linear), is
// queued for sending, and outlives the next render.
TEST_F(AlbedoRenderingTest, InstanceEmissionIsDynamicAndOutlivesARender)
{
    m_Manager.Update(true, 50);
    const int64_t issued = m_Manager.GetIssuedAlbedoCount();
    const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    EXPECT_FALSE(m_Manager.SetInstanceEmission(kAlbedoSystem, 77, colour)) << "no points of that instance";
    EXPECT_FALSE(m_Manager.SetInstanceEmission(Hash128(0x404, 1), 1, colour)) << "not in the kit";
    ASSERT_TRUE(m_Manager.SetInstanceEmission(kAlbedoSystem, 1, colour)); // the floor's instance
    // Reads the buffer anew for each check, so it can be used both right after the colour is set
    // and after a later render. Red and blue keep their values 1 and 0 in linear space; only green
    // shows the conversion.
    const auto expectDynamic = [&]() {
        for (uint32_t i = 0; i < Points(); ++i)
        {
            EXPECT_FLOAT_EQ(Buffer(true)[i * 4 + 0], 1.0f);
            EXPECT_NEAR(Buffer(true)[i * 4 + 1], ToLinear(0.5f), 1e-6f);
            EXPECT_EQ(Buffer(true)[i * 4 + 2], 0.0f);
        }
    };
    expectDynamic();
    m_Manager.Update(true, 50);
    // Setting the emission is enough to have the data issued; no albedo request was made.
    EXPECT_EQ(m_Manager.GetIssuedAlbedoCount(), issued + 1);
    // This render brings back the fake's own emission, whose red would decode to about 1.141. The
    // 1.0 expected next shows that the instance colour is applied over it.
    ASSERT_TRUE(m_Manager.RenderGIAlbedoAndEmission(kAlbedoSystem, true, false));
    expectDynamic();
}

TEST_F(AlbedoRenderingTest, WithoutARendererRequestsSendNothing)
{
    // Removed before the first Update, so the new system's initial render can't happen either and
    // the count stays at 0.
    m_Manager.SetMetaPassRenderer(nullptr);
    m_Manager.Update(true, 50);
    EXPECT_EQ(m_Manager.GetIssuedAlbedoCount(), 0);
    EXPECT_FALSE(m_Manager.RenderGIAlbedoAndEmission(kAlbedoSystem, true, false));
}

// Points and spots fall off along the engine's attenuation curve, sampled
// at the kit's entry distances; the first two entries are cut to 0.
TEST(GILightFalloff, EntriesTwoToFourteenFollowTheAttenuationCurve)
{
    EnlightenRuntimeManager manager(1);
    const Enlighten::LightFalloffTable& table = manager.GetLightFalloffTable();
    // Comparing addresses shows that both calls return the same table, not an equal copy.
    EXPECT_EQ(&table, &manager.GetLightFalloffTable()) << "made once";
    // Distances for entries 2 to 14, so entry i uses t[i - 2]. They shrink as the index grows,
    // from about 0.68 down to 0.07.
    const float t[13] = {0.68138516f, 0.5345225f, 0.44320264f, 0.37796447f, 0.32732683f, 0.2857143f, 0.25f,
                         0.2182179f,  0.18898223f, 0.1611646f, 0.13363062f, 0.10482848f, 0.071428575f};
    EXPECT_EQ(table.values[0], 0.0f);
    EXPECT_EQ(table.values[1], 0.0f);
    // The curve takes the squared distance: entry 8 uses t[6] = 0.25 and is evaluated at 0.0625.
    for (int i = 2; i <= 14; ++i)
        EXPECT_NEAR(table.values[i], LightAttenuationCurve(t[i - 2] * t[i - 2]), 1e-6f) << "entry " << i;
    EXPECT_EQ(table.values[15], 1.0f);
}

// The overlay's images: the rendered albedo as it is, one pixel per point
// for the input lighting (the rest zero), nothing for what the system lacks.
TEST_F(AlbedoRenderingTest, DebugImagesShowTheAlbedoAndTheLitPoints)
{
    // Blue is twice the red, which the check on the lit points below depends on.
    const float sky[3] = {0.5f, 0.25f, 1.0f};
    m_Manager.SetFlatEnvironment(sky);
    m_Manager.Update(true, 50);
    // Both keys are taken before the second albedo update so that they can be compared with the
    // keys after it.
    const Hash128 albedoKey = m_Manager.GetGITextureKey(kAlbedoSystem, kGIDebugAlbedo);
    const Hash128 outputKey = m_Manager.GetGITextureKey(kAlbedoSystem, kGIDebugIrradiance);
    int32_t w = 0, h = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(m_Manager.GetGIDebugPixels(kAlbedoSystem, kGIDebugAlbedo, w, h, pixels));
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
    // Red sits in the lowest byte and alpha in the highest, so the albedo colour packs to
    // 0xFF3366CC.
    EXPECT_EQ(pixels.at(0), 204u | 102u << 8 | 51u << 16 | 255u << 24);

    ASSERT_TRUE(m_Manager.GetGIDebugPixels(kAlbedoSystem, kGIDebugInputLighting, w, h, pixels));
    // The image size follows from the point count alone and may leave more pixels than points;
    // those spare pixels must be zero.
    int32_t ew = 0, eh = 0;
    ASSERT_TRUE(GIInputLightingTextureSize(int32_t(Points()), ew, eh));
    EXPECT_EQ(w, ew);
    EXPECT_EQ(h, eh);
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        SCOPED_TRACE(i);
        if (i < Points())
        {
            EXPECT_EQ(pixels[i] >> 24, 255u);
            // The shift binds tighter than the mask, so this compares the blue byte with the red
            // byte.
            EXPECT_GT(pixels[i] >> 16 & 0xFF, pixels[i] & 0xFF) << "the up-facing floor sees the blue sky";
        }
        else
            EXPECT_EQ(pixels[i], 0u);
    }
    // Each of these three requests must be refused: an image without a source, an unsupported kind
    // and a system that isn't loaded.
    EXPECT_FALSE(m_Manager.GetGIDebugPixels(kAlbedoSystem, kGIDebugIrradiance, w, h, pixels)) << "no atlas placement";
    EXPECT_FALSE(m_Manager.GetGIDebugPixels(kAlbedoSystem, 5, w, h, pixels));
    EXPECT_FALSE(m_Manager.GetGIDebugPixels(Hash128(0x404, 1), kGIDebugAlbedo, w, h, pixels));

    // A new albedo update rebuilds the albedo image, not the output's.
    m_Manager.RequestAlbedoUpdate(kAlbedoSystem);
    m_Manager.Update(true, 50);
    EXPECT_NE(m_Manager.GetGITextureKey(kAlbedoSystem, kGIDebugAlbedo), albedoKey);
    EXPECT_EQ(m_Manager.GetGITextureKey(kAlbedoSystem, kGIDebugIrradiance), outputKey);
}

// A busy kit gets no input work and no solve; the next frame that finds it
// free renders, sends and solves what waited.
TEST_F(AlbedoRenderingTest, ABusyKitWaitsAndTheNextFreeFrameDoesBoth)
{
    // Gets the new system's first render and solve out of the way in synchronous mode, so that
    // only the work queued below is counted later.
    m_Manager.Update(true, 50);
    m_Manager.SetSynchronousUpdate(false);
    // Polls up to 10000 times with a sleep of at least 1 ms, so a kit that never becomes free
    // fails the test after ten seconds or more instead of hanging it.
    const auto waitUntilFree = [&]() {
        for (int i = 0; i < 10000 && m_Manager.IsKitBusy(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return !m_Manager.IsKitBusy();
    };
    ASSERT_TRUE(waitUntilFree());
    // Taken only once the kit is free, because a solve still running could change the counts.
    const int64_t solves = m_Manager.GetUpdateCount();
    const int64_t issued = m_Manager.GetIssuedAlbedoCount();
    const size_t renders = m_Renderer.calls.size();
    GILightInput sun;
    sun.type = 1;
    m_Manager.SetLights({sun});
    ASSERT_TRUE(m_Manager.RequestAlbedoUpdate(kAlbedoSystem));

    // The light and the albedo request are already queued, so the three frames below have work
    // they must hold back.
    m_Manager.ForceKitBusy(true);
    for (int frame = 0; frame < 3; ++frame)
        m_Manager.Update(true, 50);
    EXPECT_EQ(m_Manager.GetUpdateCount(), solves) << "no solve";
    EXPECT_EQ(m_Renderer.calls.size(), renders) << "no albedo render";
    EXPECT_EQ(m_Manager.GetIssuedAlbedoCount(), issued);
    EXPECT_TRUE(m_Manager.GetSentLightHashes().empty()) << "no light sent";

    m_Manager.ForceKitBusy(false);
    ASSERT_TRUE(waitUntilFree());
    // The three blocked frames don't add up: one free frame does one solve, one issue and two
    // renders, albedo and emission, and sends the one light.
    m_Manager.Update(true, 50);
    EXPECT_EQ(m_Manager.GetUpdateCount(), solves + 1);
    EXPECT_EQ(m_Renderer.calls.size(), renders + 2);
    EXPECT_EQ(m_Manager.GetIssuedAlbedoCount(), issued + 1);
    EXPECT_EQ(m_Manager.GetSentLightHashes().size(), 1u);
    // Updates are asynchronous here, so the test waits for the last solve before the fixture is
    // torn down.
    ASSERT_TRUE(waitUntilFree());
}
