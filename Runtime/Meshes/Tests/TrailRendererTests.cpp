// The trail renderer: points added and expired over frames, the strip built
// from them, geometry prepared once per camera matrix, the draw, the
// autodestruct rule and the stored form.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/Tests/Support/ObjectTransferTestSupport.h"
#include "Runtime/Meshes/Tests/SpriteTestSupport.h"
#include "Runtime/Serialize/Tests/SerializeTestSupport.h"

namespace
{
// The clock of these tests. Frame sets it and SetUp returns it to 0, so no test starts at the time
// another one ended.
double g_Now = 0.0;
double Now()
{
    return g_Now;
}

struct StripVertex
{
    Vector3f position;
    ColorRGBA32 color;
    float u, v;
};
// BuildTrailStrip writes raw bytes and the tests read them back through this struct, so the sizes
// must agree: 12 bytes of position, 4 of colour and 8 for u and v.
static_assert(sizeof(StripVertex) == 24, "trail vertices are 24 bytes");

class TrailTest : public SpriteSceneTest
{
protected:
    void SetUp() override
    {
        SpriteSceneTest::SetUp();
        g_Now = 0.0;
        // From here on the trail's notion of time is g_Now, so points age only when a test moves
        // the clock.
        GetTrailTimeServices().gameTime = &Now;
    }
    void AfterObjectsDeleted() override
    {
        // The service is global, so the test's function is taken out again before the base class
        // finishes its own cleanup.
        GetTrailTimeServices().gameTime = nullptr;
        SpriteSceneTest::AfterObjectsDeleted();
    }
    TrailRenderer* NewTrail(float minDistance = 0.1f, float time = 5.0f)
    {
        GameObject* gameObject = Make({"TrailRenderer"});
        auto* trail = Find<TrailRenderer>(gameObject, kClassTrailRenderer);
        // With the default time of 5 seconds, a test that keeps its clock near 0 loses no points
        // to age. A test about expiry passes a shorter time.
        trail->SetMinVertexDistance(minDistance);
        trail->SetTime(time);
        return trail;
    }
    // One frame: move, then the trail's per-frame update at time now.
    static void Frame(TrailRenderer* trail, const Vector3f& position, double now)
    {
        // The clock and the position are set before the refresh, because the refresh uses both to
        // expire old points and to decide on a new one.
        g_Now = now;
        trail->GetGameObjectPtr()->GetTransformComponent()->SetPosition(position);
        trail->RefreshSceneRegistration();
    }
    static TrailStripParams Params(float start, float end)
    {
        TrailStripParams params;
        for (ColorRGBA32& color : params.colors)
            color = ColorRGBA32(255, 255, 255, 255);
        // With identity matrices the camera sits at the origin, so the tests can place points at z
        // = -5 and work out the vertices by hand.
        params.worldToCamera = Matrix4x4f::identity;
        params.cameraToWorld = Matrix4x4f::identity;
        params.startWidth = start;
        params.endWidth = end;
        params.gradient = 1;
        return params;
    }
};
} // namespace

TEST_F(TrailTest, PointsFollowTheMovementPastTheMinimumDistance)
{
    TrailRenderer* trail = NewTrail(0.1f);
    // Steps of 0.06 against a minimum of 0.1: frame 1 is 0.06 from the point of frame 0 and adds
    // nothing, frame 2 is 0.12 away and adds one. The distance is measured from the last point,
    // not from the last frame.
    for (int frame = 0; frame <= 8; ++frame)
        Frame(trail, Vector3f(0.06f * float(frame), 0, 0), 0.0);
    EXPECT_EQ(trail->GetPointCount(), 5) << "frames 0, 2, 4, 6, 8";
    EXPECT_NEAR(trail->GetPoint(1).position.x, 0.12f, 1e-6f);

    TrailRenderer* exact = NewTrail(0.1f);
    Frame(exact, Vector3f(0, 0, 0), 0.0);
    // Starting from 0 keeps the distance at exactly 0.1f, free of rounding, so this tests that the
    // comparison is strict.
    Frame(exact, Vector3f(0.1f, 0, 0), 0.0);
    EXPECT_EQ(exact->GetPointCount(), 1) << "exactly the minimum distance adds nothing";

    // A still object keeps its one point and draws nothing.
    for (int frame = 0; frame < 4; ++frame)
        Frame(exact, Vector3f(0.1f, 0, 0), 0.0);
    EXPECT_EQ(exact->GetPointCount(), 1);
    // One point has no segment to span, so even an explicit render call must not reach the device.
    exact->Render(0, PassChannels(0x0D));
    EXPECT_EQ(device.CountCalls("DrawBuffers"), 0);
}

TEST_F(TrailTest, APointLivesForItsTimeInclusive)
{
    TrailRenderer* trail = NewTrail(0.1f, 1.0f);
    // The point is born at 2.0 with a time of 1. At 3.0 its age equals the time and it stays; at
    // 3.0001 it is past it.
    Frame(trail, Vector3f(0, 0, 0), 2.0);
    Frame(trail, Vector3f(0, 0, 0), 3.0);
    EXPECT_EQ(trail->GetPointCount(), 1) << "still there at 3.0";
    Frame(trail, Vector3f(0, 0, 0), 3.0001);
    // The object still stands there, but the update that expires the last point does not put a new
    // one in its place.
    EXPECT_EQ(trail->GetPointCount(), 0) << "gone after";
}

TEST_F(TrailTest, TheRingGrowsOnlyWhenFullAndKeepsAgeOrder)
{
    TrailRenderer* trail = NewTrail(0.1f, 2.5f);
    // One point is added each second and lives 2.5, so from time 2 on three are alive: ages 0, 1
    // and 2. Twelve points pass through the storage while few of them are held at once.
    for (int frame = 0; frame < 12; ++frame)
        Frame(trail, Vector3f(float(frame), 0, 0), double(frame));
    // Points live 2.5 s: at time 11 the points of 9, 10 and 11 remain.
    ASSERT_EQ(trail->GetPointCount(), 3);
    // GetPoint counts from the oldest, so index 0 is the point of frame 9. BuildTrailStrip takes
    // its points the other way round.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(trail->GetPoint(i).position.x, float(9 + i)) << i;
}

TEST_F(TrailTest, BoundsGrowWithThePointsAndNeverShrink)
{
    TrailRenderer* trail = NewTrail(0.1f, 1.0f);
    trail->SetStartWidth(1.0f);
    trail->SetEndWidth(0.5f);
    // The wider width is 1, so each point reaches 0.5 to every side. In x the points cover 3.5 to
    // 6.5, but the minimum stays 0 because the origin is already in the box.
    Frame(trail, Vector3f(4, 2, 0), 0.0);
    Frame(trail, Vector3f(6, 2, 0), 0.5);
    AABB world;
    trail->GetWorldAABB(world);
    EXPECT_EQ(world.GetMin(), Vector3f(0, 0, -0.5f)) << "the box starts at the origin";
    EXPECT_EQ(world.GetMax(), Vector3f(6.5f, 2.5f, 0.5f)) << "half the wider width around each point";
    // Both points, born at 0.0 and 0.5, are older than 1 second by now, which empties the trail.
    Frame(trail, Vector3f(6, 2, 0), 5.0);
    EXPECT_EQ(trail->GetPointCount(), 0);
    trail->GetWorldAABB(world);
    EXPECT_EQ(world.GetMax(), Vector3f(6.5f, 2.5f, 0.5f)) << "expired points leave the box as it was";
    AABB local;
    trail->GetLocalAABB(local);
    // The world centre is (3.25, 1.25, 0), so the local one is (-2.75, -0.75, 0). Only the
    // position is taken off here, as the transform has no rotation or scale set.
    EXPECT_EQ(local.m_Center, world.m_Center - Vector3f(6, 2, 0)) << "moved back by the transform's position";
}

TEST_F(TrailTest, TwoPointsMakeOneQuadFacingTheCamera)
{
    const Vector3f points[2] = {Vector3f(0, 0, -5), Vector3f(1, 0, -5)}; // newest first
    StripVertex vertices[4];
    // Each point gives two vertices, so two points need room for four. The segment runs along x
    // and the camera looks at it along z, so the strip widens along y, by half of 0.4 at the
    // newest point.
    BuildTrailStrip(Params(0.4f, 0.2f), points, 2, reinterpret_cast<uint8_t*>(vertices));
    EXPECT_EQ(vertices[0].position, Vector3f(0, -0.2f, -5));
    EXPECT_EQ(vertices[1].position, Vector3f(0, 0.2f, -5));
    EXPECT_EQ(vertices[0].u, 0.0f);
    EXPECT_EQ(vertices[0].v, 1.0f);
    EXPECT_EQ(vertices[1].v, 0.0f);
    EXPECT_EQ(vertices[2].u, 1.0f);
    EXPECT_EQ(vertices[3].position, Vector3f(1, 0.1f, -5)) << "half the end width at the tail";

    // A point on the view axis has no sideways direction: both vertices coincide.
    const Vector3f onAxis[2] = {Vector3f(0, 0, -5), Vector3f(0, 0, -6)};
    // The segment runs straight away from the camera, so there is no direction across it. The
    // equality below would also fail for NaN, which a division by the zero length would give.
    BuildTrailStrip(Params(1, 1), onAxis, 2, reinterpret_cast<uint8_t*>(vertices));
    EXPECT_EQ(vertices[0].position, vertices[1].position);
}

TEST_F(TrailTest, ColoursSpreadOverTheFiveStops)
{
    TrailStripParams params = Params(1, 1);
    const ColorRGBA32 stops[5] = {ColorRGBA32(255, 0, 0, 255), ColorRGBA32(0, 255, 0, 255), ColorRGBA32(0, 0, 255, 255),
                                  ColorRGBA32(255, 255, 255, 255), ColorRGBA32(0, 0, 0, 255)};
    std::memcpy(params.colors, stops, sizeof(stops));
    const Vector3f points[3] = {Vector3f(0, 0, -5), Vector3f(1, 0, -5), Vector3f(2, 0, -5)};
    StripVertex vertices[6];
    // The points spread over the four gaps between five stops. The middle one falls just short of
    // the third stop and the last just short of the fifth, so neither reaches its stop fully: blue
    // is 255 * 255 / 256 = 254.
    BuildTrailStrip(params, points, 3, reinterpret_cast<uint8_t*>(vertices));
    EXPECT_EQ(vertices[0].color, stops[0]);
    EXPECT_EQ(vertices[2].color, ColorRGBA32(0, 0, 254, 255)) << "green moved 255/256 of the way to blue";
    EXPECT_EQ(vertices[4].color, ColorRGBA32(0, 0, 0, 255)) << "white moved 255/256 of the way to black, floored";
    // Falling channels round toward minus infinity.
    EXPECT_EQ(EvaluateTrailColor(stops, 0x80 << 8), ColorRGBA32(127, 127, 0, 255));
}

TEST_F(TrailTest, GeometryIsBuiltOncePerCameraMatrixAndDrawn)
{
    TrailRenderer* trail = NewTrail(0.1f);
    Frame(trail, Vector3f(0, 0, 0), 0.0);
    Frame(trail, Vector3f(1, 0, 0), 0.1);
    Frame(trail, Vector3f(2, 0, 0), 0.2);
    ASSERT_EQ(trail->GetPointCount(), 3);
    GameObject* cameraObject = Make({"Camera"});
    Object* camera = Find<Object>(cameraObject, kClassCamera);
    ASSERT_NE(camera, nullptr);
    cameraObject->GetTransformComponent()->SetPosition(Vector3f(0, 0, 10));

    InvokeTrailCallbacks(trail, *camera);
    // Buffer writes stand for builds here: the count may not move while the matrix stays the same
    // and must rise once it changes.
    const int creates = device.CountCalls("BeginBufferWrite");
    ASSERT_TRUE(device.IsChunkValid(trail->GetChunkHandle()));
    InvokeTrailCallbacks(trail, *camera);
    EXPECT_EQ(device.CountCalls("BeginBufferWrite"), creates) << "same matrix, same frame: kept";
    const int builds = device.CountCalls("BeginBufferWrite");

    // Another camera matrix in the same frame rebuilds it.
    ShiftCameraView(*camera, 1.0f);
    InvokeTrailCallbacks(trail, *camera);
    EXPECT_GT(device.CountCalls("BeginBufferWrite"), builds);
    ASSERT_TRUE(device.IsChunkValid(trail->GetChunkHandle()));

    // An empty list of nodes is allowed and draws nothing; the single draw counted below belongs
    // to the call with one node.
    trail->RenderMultiple(RenderNodeQueue(), nullptr, 0, PassChannels(0x0D));
    RenderNodeQueue queue;
    const uint32_t index = uint32_t(trail->AddAsRenderNode(queue, -1, -1, 0));
    trail->RenderMultiple(queue, &index, 1, PassChannels(0x0D));
    // The queue is cleaned up only after RenderMultiple has used the node that the index points
    // to.
    queue.Cleanup();
    ASSERT_EQ(device.CountCalls("DrawBuffers"), 1);
    // Three points with two vertices each.
    EXPECT_EQ(device.DrawVertexCount(0), 6);
    EXPECT_EQ(device.DrawTopology(0), 1) << "a triangle strip";
}

TEST_F(TrailTest, AnAutodestructTrailGoesWhenItFadesAfterHavingTwoPoints)
{
    SerializeLogCapture log;
    // No DelayedCallManager exists in this test, so a request for destruction shows up as this
    // message, and counting the messages counts the requests.
    const char* const scheduled = "ScheduleDelayedCall: there is no DelayedCallManager";
    TrailRenderer* never = NewTrail(0.1f, 1.0f);
    never->SetAutodestruct(true);
    Frame(never, Vector3f(0, 0, 0), 0.0);
    // The only point expires here, but a trail that never reached two points has not begun, so an
    // object that has yet to move is not destroyed.
    Frame(never, Vector3f(0, 0, 0), 5.0);
    EXPECT_EQ(log.Count(scheduled), 0u) << "never had two points";

    TrailRenderer* trail = NewTrail(0.1f, 1.0f);
    trail->SetAutodestruct(true);
    Frame(trail, Vector3f(0, 0, 0), 0.0);
    Frame(trail, Vector3f(1, 0, 0), 0.5);
    EXPECT_TRUE(trail->HasBeenActive());
    EXPECT_EQ(log.Count(scheduled), 0u);
    // At 1.2 the point of 0.0 is gone and that of 0.5, aged 0.7, remains. Falling below two points
    // is enough; the trail does not wait until it is empty.
    Frame(trail, Vector3f(1, 0, 0), 1.2);
    EXPECT_EQ(trail->GetPointCount(), 1);
    EXPECT_EQ(log.Count(scheduled), 1u) << "destruction was asked for";

    // Reading with autodestruct off forgets the history.
    trail->SetAutodestruct(false);
    const std::vector<uint8_t> bytes = WriteObjectBytes(*trail, kNoTransferOptions);
    // Turned on again so that the off state can only come from the stored bytes.
    trail->SetAutodestruct(true);
    ReadObjectBytes(*trail, bytes, kNoTransferOptions);
    EXPECT_FALSE(trail->HasBeenActive());
}

TEST_F(TrailTest, TheStoredFormRoundTripsWidthsColoursAndTime)
{
    TrailRenderer* source = NewTrail(0.25f, 3.0f);
    source->SetStartWidth(2);
    source->SetEndWidth(0.5f);
    source->SetColor(2, ColorRGBA32(1, 2, 3, 4));
    const std::vector<uint8_t> bytes = WriteObjectBytes(*source, kNoTransferOptions);
    // The copy starts with a distance of 0.1 and a time of 5, so the values checked below must
    // come from the read.
    TrailRenderer* copy = NewTrail();
    for (bool swapped : {false, true})
    {
        // In this pass the source is written in the other byte order, so the floats must be
        // swapped back, while the colour is four single bytes and must not be.
        if (swapped)
            ReadObjectBytesSwapped(*copy, WriteObjectBytes(*source, SwappedByteOrderOption), kNoTransferOptions);
        else
            ReadObjectBytes(*copy, bytes, kNoTransferOptions);
        EXPECT_EQ(copy->GetTime(), 3.0f) << swapped;
        EXPECT_EQ(copy->GetStartWidth(), 2.0f) << swapped;
        EXPECT_EQ(copy->GetEndWidth(), 0.5f) << swapped;
        EXPECT_EQ(copy->GetMinVertexDistance(), 0.25f) << swapped;
        EXPECT_EQ(copy->GetColor(2), ColorRGBA32(1, 2, 3, 4)) << "colour bytes keep their order, swapped " << swapped;
        EXPECT_EQ(copy->GetPointCount(), 0);
    }
}

TEST_F(TrailTest, AMovedTrailIsRefreshedByTheNextCullingWalk)
{
    // The culling's walk of pending renderers (deferred ones excluded), as
    // the player runs it once a frame: the trail re-links itself while it
    // refreshes, which defers it, and its moves bring it back.
    TrailRenderer* trail = NewTrail(0.1f);
    Transform* transform = trail->GetGameObjectPtr()->GetTransformComponent();
    for (int frame = 0; frame < 4; ++frame)
    {
        g_Now = 0.1 * frame;
        // Nothing calls the trail's refresh directly here: the move has to queue it for the walk
        // below. Each step of 1 is well past the minimum distance, and no point reaches its 5
        // seconds.
        transform->SetPosition(Vector3f(float(frame), 0, 0));
        Renderer::UpdatePendingRenderers(false);
    }
    EXPECT_EQ(trail->GetPointCount(), 4) << "a point each frame it moved";
}
