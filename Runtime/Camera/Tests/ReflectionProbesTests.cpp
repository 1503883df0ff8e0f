// The reflection-probe manager: the two probes and weight a renderer box
// gets, the request queue with its time slicing, the capture of realtime
// probes through the hidden camera, and the convolution's draw plan.
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectRegistration.h"
#include "Runtime/Camera/CameraRenderLoop.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Camera/ReflectionCubemap.h"
#include "Runtime/Camera/ReflectionProbes.h"
#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/GfxDevice/GfxDeviceCallRecords.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Settings/QualitySettings.h"
#include "Runtime/Settings/SettingsServices.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTextureManager.h"

namespace
{
// The size is the full edge length, not the half extent that AABB takes: centre 0.5 with size 1
// covers 0 to 1.
ReflectionProbe CubeProbe(const Vector3f& centre, const Vector3f& size, int importance = 1)
{
    ReflectionProbe probe;
    probe.position = centre;
    probe.boxSize = size;
    probe.importance = importance;
    return probe;
}

// Renderer box [-1, 1]^3 (volume 8).
const AABB kRendererBox(Vector3f(0, 0, 0), Vector3f(1, 1, 1));

// With usage 1 and equal importance, two overlapping probes are weighed by their shares: 1 and 3
// units give B the first place with 3 / (1 + 3) = 0.75. When importance differs or one box lies
// inside the other, the weight is the first probe's overlap over the search box's volume, here 1 /
// 8.
TEST(ReflectionProbeBlend, TwoProbesAndTheirWeight)
{
    // A overlaps the renderer box by 1 unit ([0,1]^3), B by 3 ([-1,0.5]x[-1,1]x[-1,0]).
    ReflectionProbe a = CubeProbe(Vector3f(2.5f, 2.5f, 2.5f), Vector3f(5, 5, 5));
    ReflectionProbe b = CubeProbe(Vector3f(-0.25f, 0.0f, -0.5f), Vector3f(1.5f, 2.0f, 1.0f));
    // Covers 49 to 51 on x, so it never meets the renderer box.
    ReflectionProbe far = CubeProbe(Vector3f(50, 0, 0), Vector3f(2, 2, 2));
    // Inside A, as much overlap, nearer the renderer: first.
    ReflectionProbe inner = CubeProbe(Vector3f(0.5f, 0.5f, 0.5f), Vector3f(1, 1, 1), 1);
    struct Case
    {
        const char* name;
        std::vector<ReflectionProbe*> probes;
        // Usage 1 gives a lone candidate full weight, and usage 2 weighs it by its overlap so that
        // the default fills the rest. Usage 3 gives the first probe full weight even when a second
        // one overlaps.
        int usage;
        // Counts within this case's own probe list, so {&a, &b} with 1 expects B first although A
        // was added first.
        int firstIndex; // -1: the default blend info
        float weight;
    };
    const Case cases[] = {
        {"no probe touched", {&far}, 1, -1, 0.0f},
        {"equal importance, 1 and 3, neither inside", {&a, &b}, 1, 1, 0.75f},
        {"usage 3", {&a, &b}, 3, 1, 1.0f},
        {"one candidate, usage 1", {&a}, 1, 0, 1.0f},
        {"one candidate, usage 2: overlap over volume", {&a}, 2, 0, 1.0f / 8.0f},
        // The more important probe wins even with less overlap: wA / V.
        {"importance beats overlap", {&a, &b}, 1, 0, 1.0f / 8.0f},
        // A box inside the other: the inner one's share of the search box.
        {"inner box", {&a, &inner}, 1, 1, 1.0f / 8.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The probes are shared by the cases, so the importance is set anew in each round. It
        // depends on the case's name, and the two strings must be kept the same.
        a.importance = std::string(c.name) == "importance beats overlap" ? 2 : 1;
        ReflectionProbes manager;
        for (ReflectionProbe* probe : c.probes)
            manager.AddProbe(probe);
        // No Update runs here, so the probe data is rebuilt by hand after the probes are added and
        // before the query.
        manager.RebuildProbeData();
        ReflectionProbeBlendInfo info;
        manager.GetBlendInfo(kRendererBox, nullptr, c.usage, info);
        if (c.firstIndex < 0)
        {
            // Without a candidate the result is the default info as a whole, compared byte for
            // byte. Its infinite box extent is the sign by which the other checks recognise a
            // default entry.
            EXPECT_EQ(0, std::memcmp(&info, &manager.GetDefaultBlendInfo(), sizeof(info)));
            EXPECT_EQ(info.entries[0].boxExtent.x, std::numeric_limits<float>::infinity());
            continue;
        }
        const ReflectionProbe& first = *c.probes[size_t(c.firstIndex)];
        EXPECT_EQ(info.entries[0].boxCenter.x, first.position.x);
        EXPECT_EQ(info.entries[0].boxCenter.z, first.position.z);
        EXPECT_NEAR(info.weight, c.weight, 1e-5f);
        if (c.probes.size() == 1)
        {
            EXPECT_EQ(info.entries[1].boxExtent.x, std::numeric_limits<float>::infinity()) << "second is the default";
        }
    }
}

// A probe on the anchor's own game object wins outright. Its importance is 0 against 5 and its box
// at x = 30 is nowhere near the renderer, yet it gets weight 1 and is not blended with the big
// probe.
TEST(ReflectionProbeBlend, AnchorCarryingItsOwnProbeUsesItAlone)
{
    ReflectionProbe big = CubeProbe(Vector3f(0, 0, 0), Vector3f(10, 10, 10), 5);
    ReflectionProbe own = CubeProbe(Vector3f(30, 0, 0), Vector3f(1, 1, 1), 0);
    // Matches the second field of the first anchor below; this equality alone ties the probe to
    // the anchor.
    own.gameObject = 77;
    ReflectionProbes manager;
    manager.AddProbe(&big);
    manager.AddProbe(&own);
    manager.RebuildProbeData();
    ReflectionProbeBlendInfo info;
    const ReflectionProbeAnchor anchor = {Vector3f(0, 0, 0), 77};
    manager.GetBlendInfo(kRendererBox, &anchor, 1, info);
    EXPECT_EQ(info.entries[0].boxCenter.x, 30.0f);
    EXPECT_EQ(info.weight, 1.0f);
    EXPECT_EQ(info.entries[1].boxExtent.x, std::numeric_limits<float>::infinity());

    // Another anchor only moves the search box: far from every probe.
    const ReflectionProbeAnchor moved = {Vector3f(500, 0, 0), 78};
    // ID 78 matches no probe, so the anchor only supplies the centre of the search box. That box
    // then covers 499 to 501 on x, overlaps nothing and leaves weight 0.
    manager.GetBlendInfo(kRendererBox, &moved, 1, info);
    EXPECT_EQ(info.weight, 0.0f);
}

// The probe covers 0 to 1 on x and -0.5 to 0.5 on y, the search box -1 to 1 on both. Their union
// is -1 to 1, so the reported centre moves from 0.5 to 0 and both extents become 1.
TEST(ReflectionProbeBlend, BoxProjectionGrowsTheBoxOverTheSearchBox)
{
    ReflectionProbe probe = CubeProbe(Vector3f(0.5f, 0, 0), Vector3f(1, 1, 1));
    probe.boxProjection = true;
    ReflectionProbes manager;
    manager.AddProbe(&probe);
    manager.RebuildProbeData();
    ReflectionProbeBlendInfo info;
    manager.GetBlendInfo(kRendererBox, nullptr, 1, info);
    EXPECT_EQ(info.entries[0].boxProjection, 1.0f);
    EXPECT_EQ(info.entries[0].boxCenter.x, 0.0f);
    EXPECT_EQ(info.entries[0].boxExtent.x, 1.0f);
    EXPECT_EQ(info.entries[0].boxExtent.y, 1.0f);
}

TEST(ReflectionProbeBlend, UnknownModeLogsAndHasNoTexture)
{
    LogCapture log;
    ReflectionProbe probe = CubeProbe(Vector3f(0, 0, 0), Vector3f(4, 4, 4));
    probe.mode = 7;
    ReflectionProbes manager;
    manager.AddProbe(&probe);
    EXPECT_EQ(manager.GetProbeTexture(probe), nullptr);
    // At least one message is asked for, not exactly one, so other calls that look at the mode may
    // report it too.
    EXPECT_GE(log.CountMessage("Unknown probe mode: 7"), 1u);
    // Its data takes the built-in black cube (the same ID the default uses).
    manager.SetDefaultReflection(0, 1.0f);
    EXPECT_EQ(manager.GetCubeData()[0].texture, manager.GetDefaultBlendInfo().entries[0].texture);
}

// The service lambdas capture nothing and read these globals on each call, so a test can change
// the frame, the bounces or the permission midway. SetUp resets them, as they outlive the fixture.
int g_Frame = 0;
int g_Bounces = 1;
bool g_Allowed = true;

// Runs the manager against real render textures but with recorded material passes. Tests drive
// time themselves through g_Frame and Update, and read the outcome from the request queue, the
// pass list and the capture camera's render count.
class ReflectionProbeQueueTest : public CameraTest
{
protected:
    void RegisterMoreClassCallbacks() override { RegisterTexturesClassCallbacks(); }
    bool UsesRenderTextureStandIn() const override { return false; }
    void SetUp() override
    {
        CameraTest::SetUp();
        EnableRenderTextures();
        GraphicsCapabilities& caps = GetGraphicsCapabilities();
        caps.hasMipMappedRenderTextures = true;
        caps.shaderLevel = 30;
        g_Frame = 0;
        g_Bounces = 1;
        g_Allowed = true;
        ReflectionProbeServices& services = GetReflectionProbeServices();
        services.getFrameCount = [] { return g_Frame; };
        services.getReflectionBounces = [] { return g_Bounces; };
        services.realtimeProbesAllowed = [] { return g_Allowed; };
        // Three stand-in material objects and a pass recorder.
        s_Test = this;
        CameraRenderingServices& rendering = GetCameraRenderingServices();
        // A render texture serves as the material because only its instance ID matters here. The
        // ID is stored with the shader name, and setPass below turns it back into that name for
        // the pass list.
        rendering.createMaterialForShader = [](const char* shader) -> Object* {
            Object* material = s_Test->MakeRenderTexture();
            s_Test->m_Materials[material->GetInstanceID()] = shader;
            return material;
        };
        rendering.setPass = [](InstanceID material, int, ShaderPassContext&, ChannelAssigns&) {
            s_Test->m_Passes.push_back(s_Test->m_Materials[material]);
            return true;
        };
        m_Probe.mode = kReflectionProbeRealtime;
        // A width of 16 keeps the mip chain short: 16, 8, 4, 2 and 1.
        m_Probe.resolution = 16;
        m_Probe.hdr = false;
    }
    void TearDown() override
    {
        // The manager is destroyed while the services are still in place. They are reset next,
        // because their lambdas reach this fixture through s_Test and must not run once it is
        // gone.
        m_Manager.reset();
        GetReflectionProbeServices() = ReflectionProbeServices{};
        GetCameraRenderingServices() = CameraRenderingServices{};
        CleanupReflectionProbes();
        CameraTest::TearDown();
        DestroyTempRenderTextureManager();
    }
    int Count(const char* shader) const
    {
        // Counts how often a shader's pass was bound, not how many draws followed, so six faces
        // drawn after one bind count once.
        int n = 0;
        for (const std::string& s : m_Passes)
            n += s == shader;
        return n;
    }
    // Runs updates until the probe is no longer pending; answers how many.
    int UpdatesUntilDone(int limit = 20)
    {
        for (int i = 1; i <= limit; ++i)
        {
            // The frame moves on before each update, so when the probe finishes g_Frame is still
            // the frame in which that happened.
            ++g_Frame;
            m_Manager->Update();
            if (!m_Probe.pending)
                return i;
        }
        // The limit turns a probe that never finishes into a failed expectation instead of an
        // endless loop.
        return -1;
    }

    static ReflectionProbeQueueTest* s_Test;
    std::map<InstanceID, std::string> m_Materials;
    std::vector<std::string> m_Passes;
    ReflectionProbe m_Probe;
    std::unique_ptr<ReflectionProbes> m_Manager = std::make_unique<ReflectionProbes>();
};
ReflectionProbeQueueTest* ReflectionProbeQueueTest::s_Test = nullptr;

// A render ID is the frame count at the time of the request. While the probe is pending, a plain
// request at frame 6 gets the old ID 5 back and queues nothing.
TEST_F(ReflectionProbeQueueTest, PendingProbeKeepsItsRenderID)
{
    m_Manager->AddProbe(&m_Probe);
    g_Frame = 5;
    EXPECT_EQ(m_Manager->RenderProbe(m_Probe, 0, 0, false), 5);
    EXPECT_EQ(m_Manager->GetQueuedRequests().size(), 3u) << "faces, first convolution, finish";
    g_Frame = 6;
    EXPECT_EQ(m_Manager->RenderProbe(m_Probe, 0, 0, false), 5);
    EXPECT_EQ(m_Manager->GetQueuedRequests().size(), 3u);
    // Forcing skips the pending check: three more requests join the three already waiting, under
    // the new ID 6.
    EXPECT_EQ(m_Manager->RenderProbe(m_Probe, 0, 0, true), 6) << "force queues again";
    EXPECT_EQ(m_Manager->GetQueuedRequests().size(), 6u);

    ReflectionProbe stranger;
    // The caller still gets the current frame as an ID, so a returned ID does not prove that
    // anything was queued.
    EXPECT_EQ(m_Manager->RenderProbe(stranger, 1, 0, false), 6);
    EXPECT_EQ(m_Manager->GetQueuedRequests().size(), 6u) << "an unregistered probe queues nothing";
}

// Slicing 0 takes three updates, slicing 1 takes eight and slicing 2 finishes in one. The rounds
// share one manager and one probe, and each can queue without force only because the round before
// it ran to the end.
TEST_F(ReflectionProbeQueueTest, TimeSlicingSpreadsTheUpdate)
{
    struct Case
    {
        int timeSlicing;
        int updates;
    };
    for (const Case c : {Case{0, 3}, Case{1, 8}, Case{2, 1}})
    {
        SCOPED_TRACE(c.timeSlicing);
        m_Manager->AddProbe(&m_Probe);
        m_Manager->RenderProbe(m_Probe, c.timeSlicing, 0, false);
        EXPECT_TRUE(m_Probe.pending);
        EXPECT_EQ(UpdatesUntilDone(), c.updates);
        EXPECT_TRUE(m_Probe.hasRealtimeTexture);
        EXPECT_EQ(m_Probe.lastRenderFrame, g_Frame);
        EXPECT_FALSE(m_Probe.fullUpdateRequested);
        // Three renders one after the other need just one set of targets, as a finished render
        // hands its set back.
        EXPECT_EQ(m_Manager->GetTargetSetCount(), 1u) << "the pool's set is reused";
    }
    Camera* capture = m_Manager->GetCaptureCamera();
    ASSERT_NE(capture, nullptr);
    // The capture camera stays disabled and draws only when the manager asks it to. Its count of
    // 18 is three rounds of six faces, whatever the slicing.
    EXPECT_FALSE(capture->GetEnabled());
    EXPECT_EQ(capture->GetRenderCallCount(), 18) << "six faces per update";
}

TEST_F(ReflectionProbeQueueTest, RequestsWaitWhileRealtimeProbesAreOff)
{
    g_Allowed = false;
    m_Manager->AddProbe(&m_Probe);
    m_Manager->RenderProbe(m_Probe, 1, 0, false);
    // Ten updates are more than the eight requests need, so a queue still holding all eight shows
    // that waiting uses up nothing.
    for (int i = 0; i < 10; ++i)
        m_Manager->Update();
    EXPECT_EQ(m_Manager->GetQueuedRequests().size(), 8u);
    EXPECT_TRUE(m_Probe.pending);
    g_Allowed = true;
    // Once allowed again, the same requests run at one per update without the probe being queued
    // anew.
    EXPECT_EQ(UpdatesUntilDone(), 8);
}

// The first update queues three requests by itself and runs one, leaving 2. The next two updates
// leave 1 and then 0, which clears pending, and the fourth starts over with 2.
TEST_F(ReflectionProbeQueueTest, EveryFrameProbeIsQueuedOnceWhilePending)
{
    m_Probe.refreshMode = 1;
    m_Manager->AddProbe(&m_Probe);
    // The frame moves only once for all four updates, so it is the pending flag and not a new
    // frame that decides when the probe is queued again.
    ++g_Frame;
    m_Manager->Update();
    EXPECT_EQ(m_Manager->GetQueuedRequests().size(), 2u) << "three queued, one done";
    m_Manager->Update();
    EXPECT_EQ(m_Manager->GetQueuedRequests().size(), 1u);
    m_Manager->Update();
    EXPECT_FALSE(m_Probe.pending);
    m_Manager->Update();
    EXPECT_EQ(m_Manager->GetQueuedRequests().size(), 2u) << "queued again once finished";
}

TEST_F(ReflectionProbeQueueTest, BouncesRenderAndConvolveRepeatedly)
{
    for (int bounces : {1, 2})
    {
        SCOPED_TRACE(bounces);
        g_Bounces = bounces;
        // Passes pile up over the whole test, so they are cleared for the counts of this round
        // alone.
        m_Passes.clear();
        // A fresh manager brings a fresh capture camera, whose render count starts at 0 for this
        // round.
        m_Manager = std::make_unique<ReflectionProbes>();
        m_Manager->AddProbe(&m_Probe);
        m_Manager->RenderProbe(m_Probe, 2, 0, false);
        // Slicing 2 uses the separate immediate list, where one entry stands for the whole render,
        // bounces included. That is why two bounces still finish in a single update.
        EXPECT_EQ(m_Manager->GetImmediateRequests().size(), 1u);
        EXPECT_EQ(UpdatesUntilDone(), 1);
        // With two bounces the whole chain runs twice: 12 face renders, 4 blur binds and 2 blend
        // binds.
        EXPECT_EQ(m_Manager->GetCaptureCamera()->GetRenderCallCount(), 6 * bounces);
        // Each convolution binds the blur once; each finish copies once.
        EXPECT_EQ(Count("Hidden/CubeBlur"), 2 * bounces);
        EXPECT_EQ(Count("Hidden/CubeBlend"), bounces);
    }
}

// The probe system's end forgets the cube materials it made: a later start
// makes its own instead of drawing with destroyed ones.
TEST_F(ReflectionProbeQueueTest, TheProbeSystemsEndForgetsItsCubeMaterials)
{
    // Counts materials created, not passes bound. Entries are never erased during the test, so the
    // count rises only when another material is made.
    auto blendMaterials = [this] {
        int n = 0;
        for (const auto& entry : m_Materials)
            n += entry.second == "Hidden/CubeBlend";
        return n;
    };
    m_Manager->AddProbe(&m_Probe);
    m_Manager->RenderProbe(m_Probe, 2, 0, false);
    ASSERT_EQ(UpdatesUntilDone(), 1);
    ASSERT_EQ(blendMaterials(), 1);
    // The second render is forced and must still find the material of the first, so the count
    // stays at 1.
    m_Manager->RenderProbe(m_Probe, 2, 0, true);
    ASSERT_EQ(UpdatesUntilDone(), 1);
    EXPECT_EQ(blendMaterials(), 1) << "kept while the system runs";
    // The manager lives on through this call. Its next render has to ask for new materials, which
    // raises the count to 2.
    CleanupReflectionProbes();
    m_Manager->RenderProbe(m_Probe, 2, 0, true);
    ASSERT_EQ(UpdatesUntilDone(), 1);
    EXPECT_EQ(blendMaterials(), 2) << "made again after the end";
}

TEST_F(ReflectionProbeQueueTest, CallersTargetReceivesTheCaptureAndClearsPending)
{
    RenderTexture* target = static_cast<RenderTexture*>(MakeRenderTexture());
    // The size equals the probe's resolution of 16.
    target->SetWidth(16);
    target->SetHeight(16);
    target->SetDimension(4);
    m_Manager->AddProbe(&m_Probe);
    g_Frame = 3;
    m_Manager->RenderProbe(m_Probe, 0, target->GetInstanceID(), false);
    EXPECT_EQ(UpdatesUntilDone(), 3);
    // A request with a target of its own delivers there, yet it must clear pending just like a
    // normal one; otherwise the probe would keep its old ID and refuse later plain requests.
    EXPECT_FALSE(m_Probe.hasRealtimeTexture) << "the probe's own texture is not filled";
    EXPECT_EQ(Count("Hidden/CubeBlend"), 1);
    // Not stuck: a later request queues again with a new ID.
    g_Frame = 20;
    // Three updates from frame 3 ended at frame 6, so an ID of 20 can only come from a new
    // request.
    EXPECT_EQ(m_Manager->RenderProbe(m_Probe, 0, 0, false), 20);
    EXPECT_EQ(m_Manager->GetQueuedRequests().size(), 3u);
}

// The capture draws with the probe's shadow distance in the current quality
// level (never a negative one) and gives the level its own back afterwards.
class ReflectionProbeShadowDistanceTest : public ReflectionProbeQueueTest
{
protected:
    // The settings classes come on top of the texture classes, because SetUp produces a
    // QualitySettings object by its class ID.
    void RegisterMoreClassCallbacks() override
    {
        ReflectionProbeQueueTest::RegisterMoreClassCallbacks();
        RegisterSettingsClassCallbacks();
    }
    void SetUp() override
    {
        ReflectionProbeQueueTest::SetUp();
        m_Quality = static_cast<QualitySettings*>(ProduceObject(kClassQualitySettings, 0, kMemBaseObject, kCreateObjectDefault));
        // A single level with distance 40 differs from all the probe distances tested, so a value
        // left behind by the capture would show.
        QualitySetting level;
        level.shadowDistance = 40.0f;
        m_Quality->GetLevelsForEdit().assign(1, level);
        m_Quality->SetCurrentIndex(0);
        SetManagerInContext(kQualitySettingsSlot, m_Quality);
        s_DistancesWhileRendering.clear();
        // The hooks are handed over by address and must stay valid until TearDown takes them away,
        // hence the static. The lambda captures nothing and therefore writes to a static list.
        static const CameraRenderingHooks hooks = {
            nullptr, [](Camera&, CullResults&, ShaderPassContext&, int) { s_DistancesWhileRendering.push_back(GetCurrentShadowDistance()); }};
        SetCameraRenderingHooks(&hooks);
    }
    void TearDown() override
    {
        // The hooks go first, and the slot is emptied before the settings object is destroyed so
        // that the context never points at a dead object. The base TearDown comes last because
        // this fixture was built on top of it.
        SetCameraRenderingHooks(nullptr);
        SetManagerInContext(kQualitySettingsSlot, nullptr);
        DestroySingleObject(m_Quality);
        ReflectionProbeQueueTest::TearDown();
    }

    static std::vector<float> s_DistancesWhileRendering;
    QualitySettings* m_Quality = nullptr;
};
std::vector<float> ReflectionProbeShadowDistanceTest::s_DistancesWhileRendering;

TEST_F(ReflectionProbeShadowDistanceTest, TheCaptureUsesTheProbesDistanceAndRestoresTheLevels)
{
    // Zero is a valid distance and is used as it is, while -3 is raised to 0.
    const struct
    {
        float probeDistance;
        float whileRendering;
    } cases[] = {{25.0f, 25.0f}, {0.0f, 0.0f}, {-3.0f, 0.0f}};
    m_Manager->AddProbe(&m_Probe);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.probeDistance);
        // Each case looks at its own six renders only, since the list is static and would
        // otherwise keep those of the case before.
        s_DistancesWhileRendering.clear();
        m_Probe.shadowDistance = c.probeDistance;
        m_Manager->RenderProbe(m_Probe, 2, 0, true);
        ASSERT_EQ(UpdatesUntilDone(), 1);
        EXPECT_EQ(s_DistancesWhileRendering, std::vector<float>(6, c.whileRendering)) << "one render per cube face";
        EXPECT_EQ(GetCurrentShadowDistance(), 40.0f);
    }
}

TEST(ReflectionConvolutionPlan, LevelsTexturesAndResult)
{
    // The same plan goes into each call, so a call has to replace the earlier draws. The mask test
    // at the end would otherwise still meet faces other than 0.
    CubeConvolutionPlan plan;
    // Width 1: nothing to blur, and a non-finishing call gives false.
    PlanReflectionConvolution(1, 63, 1, -1, false, false, plan);
    EXPECT_TRUE(plan.draws.empty());
    EXPECT_FALSE(plan.result);

    // Start 1, end 1: mip 1 blurred from source into temp, then copied back.
    PlanReflectionConvolution(16, 63, 1, 1, false, false, plan);
    // Six blurs followed by six copies. The blurs fill the temp texture (1) from the source (0),
    // and the copies can bring mip 1 back only after that.
    ASSERT_EQ(plan.draws.size(), 12u);
    for (int i = 0; i < 6; ++i)
    {
        const CubeConvolutionDraw& blur = plan.draws[size_t(i)];
        EXPECT_EQ(blur.kind, CubeConvolutionDraw::kBlur);
        EXPECT_EQ(blur.read, 0);
        EXPECT_EQ(blur.write, 1);
        EXPECT_EQ(blur.mip, 1);
        EXPECT_EQ(blur.level, 0.0f);
        // 2 / 16 = 0.125 is the width of one texel in the 8 wide mip 1, although the blur reads
        // level 0.
        EXPECT_EQ(blur.texel, 2.0f / 16.0f);
        EXPECT_EQ(blur.face, i);
        const CubeConvolutionDraw& copy = plan.draws[size_t(6 + i)];
        EXPECT_EQ(copy.kind, CubeConvolutionDraw::kCopy);
        EXPECT_EQ(copy.read, 1);
        EXPECT_EQ(copy.write, 0);
        EXPECT_EQ(copy.mip, 1);
    }
    EXPECT_FALSE(plan.result);

    // Start 2, end -1 with finish: every level down to 1x1, true for all faces.
    PlanReflectionConvolution(16, 63, 2, -1, true, false, plan);
    // Mips 2, 3 and 4 of a 16 wide cube are 4, 2 and 1 wide, so an end of -1 runs down to mip 4.
    // The result is true because the call finishes and the mask 63 covers all six faces.
    EXPECT_TRUE(plan.finishes);
    EXPECT_TRUE(plan.result);
    int blurred = 0, lastResampled = 0;
    float lastLevel = 0.0f;
    for (const CubeConvolutionDraw& d : plan.draws)
    {
        if (d.kind == CubeConvolutionDraw::kBlur)
        {
            ++blurred;
            // The target alternates by mip: 2 and 4 go to the source texture and 3 goes to temp.
            EXPECT_EQ(d.write, (d.mip & 1) != 0 ? 1 : 0) << "odd mips into temp";
            EXPECT_GE(d.mip, 2);
        }
        else if (d.read == 1 && d.write == 0)
        {
            // Each match overwrites the one before, so these end up holding the last draw from
            // temp back to the source. The checks below therefore also depend on the order of the
            // draws.
            lastResampled = d.mip;
            lastLevel = d.level;
        }
    }
    EXPECT_EQ(blurred, 6 * 3) << "mips 2, 3 and 4";
    EXPECT_EQ(lastResampled, 4);
    EXPECT_EQ(lastLevel, 7.0f) << "the 1x1 level reads lod 7";

    // Mask 1: only face +X, and false.
    PlanReflectionConvolution(16, 1, 2, -1, true, false, plan);
    // The mask has one bit per face, and bit 0 is face 0. Finishing only that face does not
    // complete the cube, so the result stays false.
    EXPECT_FALSE(plan.result);
    for (const CubeConvolutionDraw& d : plan.draws)
        EXPECT_EQ(d.face, 0);
}

TEST(ReflectionConvolutionPlan, RoughnessLevelsRiseWithTheMip)
{
    CubeConvolutionPlan plan;
    PlanReflectionConvolution(128, 63, 1, -1, true, false, plan);
    // Starts below any level the plan can give, so the first draw always passes the comparison.
    float previous = -10.0f;
    // Follows one face through the draws from temp back to the source. Levels may repeat but not
    // fall from one mip to the next, and they stop at 7.
    for (const CubeConvolutionDraw& d : plan.draws)
        if (d.kind == CubeConvolutionDraw::kCopy && d.read == 1 && d.face == 0)
        {
            EXPECT_GE(d.level, previous) << d.mip;
            EXPECT_LE(d.level, 7.0f) << d.mip;
            previous = d.level;
        }
    // Mip 1 of 128: r = 1/6, B = r^1.9 * 256 = 8.04..., E = 3, lod = 2 + 0.04/8.
    for (const CubeConvolutionDraw& d : plan.draws)
        if (d.kind == CubeConvolutionDraw::kCopy && d.read == 1 && d.mip == 1)
        {
            // The power of two below the scaled value gives the whole part of the level, and the
            // rest is spread evenly up to the next power. This comes to about 2.06 and is checked
            // on each face drawn for mip 1.
            EXPECT_NEAR(d.level, 2.0f + (std::pow(1.0f / 6.0f, 1.9f) * 256.0f - 8.0f) / 8.0f, 1e-4f);
        }
}
} // namespace
