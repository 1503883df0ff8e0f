// Halos: the near fade, which halos a camera draws and in how many batches,
// handles, and a light's halo kept in step with the light.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/Camera/Halo.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/Camera/ViewEffectVertices.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Threads/ProcessorCount.h"

namespace
{
// Checks halos from the vertex bytes up to the halo a light owns. The geometry tests build
// view-space halos directly, fill raw vertices and compare them with worked values or with
// ReferenceStrip, a plain second writer of the same strip. The manager tests cover which halos a
// camera draws, filling on several threads compared with a single call, and handles. The last test
// follows one light through the shared manager, which has to be initialized before and cleaned up
// after.
Halo ViewHalo(float z, float size, ColorRGBA32 color)
{
    Halo halo = {};
    halo.viewPosition = Vector3f(1.0f, 2.0f, z);
    halo.size = size;
    halo.color = color;
    return halo;
}

// Mirrors the raw vertex: 12 bytes of position, 4 of colour and 8 of texture coordinates, 24 in
// all without padding. The tests cast this struct to bytes, so a change of the vertex format has
// to be made here too.
struct HaloVertexForTest
{
    float x, y, z;
    ColorRGBA32 color;
    float u, v;
};

TEST(HaloGeometry, NearFadeScalesTheColour)
{
    const float s = 2.0f;
    struct Case
    {
        float z;
        int k;
    };
    // The fade runs over one halo size of depth: 1 at a distance of one size, 256 from two sizes
    // on. Beyond that it stays at 256, as the case of ten sizes shows.
    for (const Case c : {Case{-s, 1}, Case{-1.5f * s, 129}, Case{-2.0f * s, 256}, Case{-10.0f * s, 256}})
    {
        SCOPED_TRACE(c.z);
        EXPECT_EQ(HaloFadeFactor(c.z, s), c.k);
        const Halo halo = ViewHalo(c.z, s, ColorRGBA32(200, 100, 255, 255));
        HaloVertexForTest v[kHaloVerticesPerHalo];
        FillHaloVertices(&halo, 1, false, reinterpret_cast<uint8_t*>(v));
        // The product is shifted, not rounded: 200 x 129 = 25800, and 25800 >> 8 = 100. At k = 1
        // the result is 0, so a halo one size away is practically black.
        const int expected = c.k >= 256 ? 200 : (200 * c.k) >> 8;
        EXPECT_EQ(v[5].color.r, expected);
        EXPECT_EQ(v[5].color.a, c.k >= 256 ? 255 : (255 * c.k) >> 8);
    }
}

TEST(HaloGeometry, GammaToLinearBytesPerChannelAlphaKept)
{
    struct Case
    {
        // Results are rounded to the nearest byte. 10 / 255 = 0.0392 is still on the straight
        // part: divided by 12.92 and scaled back it is 0.77, which gives 1.
        uint8_t gamma, linear;
    };
    // Below 0.04045 the curve is straight; above, the 2.4 power.
    for (const Case c : {Case{0, 0}, Case{10, 1}, Case{100, 32}, Case{128, 55}, Case{200, 147}, Case{254, 253},
                         Case{255, 255}})
    {
        SCOPED_TRACE(int(c.gamma));
        // The tested value visits each colour channel in turn, with 0 and 255 in the others, so a
        // swapped channel shows. Alpha carries varying values and has to come back unchanged.
        const ColorRGBA32 r = GammaToLinearColor(ColorRGBA32(c.gamma, 0, 255, c.gamma));
        const ColorRGBA32 g = GammaToLinearColor(ColorRGBA32(255, c.gamma, 0, 7));
        const ColorRGBA32 b = GammaToLinearColor(ColorRGBA32(0, 255, c.gamma, 200));
        EXPECT_EQ(int(r.r), c.linear);
        EXPECT_EQ(int(g.g), c.linear);
        EXPECT_EQ(int(b.b), c.linear);
        EXPECT_EQ(int(r.a), c.gamma);
        EXPECT_EQ(int(g.a), 7);
        EXPECT_EQ(int(b.a), 200);
        EXPECT_EQ(int(r.g), 0);
        EXPECT_EQ(int(g.r), 255);
    }
}

TEST(HaloGeometry, LinearSpaceConvertsTheFadedColour)
{
    // k = 129 halves 200 to 100, which is 32 in linear space (fading the
    // converted 147 would give 74).
    const Halo halo = ViewHalo(-3.0f, 2.0f, ColorRGBA32(200, 200, 200, 200));
    HaloVertexForTest v[kHaloVerticesPerHalo];
    FillHaloVertices(&halo, 1, true, reinterpret_cast<uint8_t*>(v));
    for (const HaloVertexForTest& vertex : v)
    {
        EXPECT_EQ(int(vertex.color.r), 32);
        EXPECT_EQ(int(vertex.color.b), 32);
        // Alpha is faded like the colour, 200 x 129 >> 8 = 100, but does not go through the curve.
        EXPECT_EQ(int(vertex.color.a), 100);
    }
}

TEST(HaloGeometry, StripAroundTheCentreWithDegenerateEnds)
{
    const Halo halo = ViewHalo(-10.0f, 1.0f, ColorRGBA32(255, 255, 255, 255));
    HaloVertexForTest v[kHaloVerticesPerHalo];
    FillHaloVertices(&halo, 1, false, reinterpret_cast<uint8_t*>(v));
    // In view space the camera looks down negative z, so adding a third of the size lifts the
    // centre towards the viewer and makes the halo a shallow cone.
    const float cz = -10.0f + 0.333f;
    // The strip has 21 vertices. The centre sits at 0, at the odd places from 1 to 17, and at 19
    // and 20; the even places from 2 to 18 are the ring.
    for (int i : {0, 1, 3, 5, 17, 19, 20})
    {
        EXPECT_FLOAT_EQ(v[i].z, cz) << i;
        EXPECT_EQ(v[i].u, 0.5f) << i;
    }
    // The ring starts left of the centre and closes on the same vertex.
    EXPECT_EQ(v[2].x, 0.0f);
    EXPECT_EQ(v[2].y, 2.0f);
    // Place 18 is the ninth ring vertex and repeats the first, which closes the last triangle of
    // the fan.
    EXPECT_EQ(v[18].x, v[2].x);
    EXPECT_EQ(v[8].x, 2.0f) << "R3 at x + s";
    EXPECT_EQ(v[8].y, 1.0f) << "R3 at y - s";
    EXPECT_EQ(v[8].u, 1.0f);
    EXPECT_EQ(v[8].v, 0.0f);
}

// The strip written one vertex at a time, straight from its definition.
std::vector<HaloVertexForTest> ReferenceStrip(const std::vector<Halo>& halos, bool linear)
{
    std::vector<HaloVertexForTest> out;
    for (const Halo& halo : halos)
    {
        const float x = halo.viewPosition.x, y = halo.viewPosition.y, z = halo.viewPosition.z, s = halo.size;
        ColorRGBA32 c = halo.color;
        // From two sizes on the factor is 256 and the multiplication would change nothing, so
        // those halos skip it.
        if (z > -2.0f * s)
        {
            const int k = HaloFadeFactor(z, s);
            // The bytes are widened to int before the multiplication, so 255 x 256 = 65280 does
            // not overflow; after the shift the value fits a byte again.
            c = ColorRGBA32(uint8_t((c.r * k) >> 8), uint8_t((c.g * k) >> 8), uint8_t((c.b * k) >> 8),
                            uint8_t((c.a * k) >> 8));
        }
        // The curve is not linear, so conversion has to come after the fade here just as in
        // FillHaloVertices, or the bytes would differ.
        if (linear)
            c = GammaToLinearColor(c);
        const HaloVertexForTest centre = {x, y, z + 0.333f * s, c, 0.5f, 0.5f};
        const HaloVertexForTest ring[8] = {
            {x - s, y, z, c, 0.0f, 0.5f}, {x - s, y - s, z, c, 0.0f, 0.0f}, {x, y - s, z, c, 0.5f, 0.0f},
            {x + s, y - s, z, c, 1.0f, 0.0f}, {x + s, y, z, c, 1.0f, 0.5f}, {x + s, y + s, z, c, 1.0f, 1.0f},
            {x, y + s, z, c, 0.5f, 1.0f}, {x - s, y + s, z, c, 0.0f, 1.0f},
        };
        // Together with the first centre of the loop this starts the halo with two equal vertices.
        // The two at the end do the same, so the triangles that join one halo to the next in a
        // strip have no area.
        out.push_back(centre);
        for (int i = 0; i < 9; ++i)
        {
            // Nine rounds for eight ring vertices: i & 7 turns 8 into 0 and so returns to the
            // start. A centre before each ring vertex makes the strip act as a fan.
            out.push_back(centre);
            out.push_back(ring[i & 7]);
        }
        out.push_back(centre);
        out.push_back(centre);
    }
    return out;
}

TEST(HaloGeometry, RunOfHalosMatchesTheStripVertexByVertex)
{
    // Faded and unfaded halos with distinct coordinates and colours, so a
    // swapped lane, a wrong ring vertex or a halo written at the wrong place
    // shows; an odd count ends on a halo that starts half-way into 16 bytes.
    std::vector<Halo> halos;
    for (int i = 0; i < 7; ++i)
    {
        Halo halo = ViewHalo(-1.1f - 0.7f * float(i), 0.5f + 0.25f * float(i),
                             ColorRGBA32(uint8_t(30 * i + 10), uint8_t(250 - 20 * i), uint8_t(7 * i), uint8_t(200 + i)));
        halo.viewPosition.x = 3.0f - 1.5f * float(i);
        halo.viewPosition.y = -2.0f + 0.75f * float(i);
        halos.push_back(halo);
    }
    // One halo takes 21 x 24 = 504 bytes, which is 8 more than a multiple of 16, so neighbouring
    // halos differ in alignment.
    const size_t bytes = halos.size() * kHaloVerticesPerHalo * kHaloVertexSize;
    for (const bool linear : {false, true})
    {
        // Written at each offset the dynamic buffer may hand out (multiples
        // of 4), with guard bytes around.
        for (const size_t offset : {size_t(0), size_t(4), size_t(8), size_t(12)})
        {
            SCOPED_TRACE(testing::Message() << "linear " << linear << ", offset " << offset);
            // The guard is offset bytes in front and 16 behind; 0xAB shows up if a wide store runs
            // over either end.
            std::vector<uint8_t> buffer(bytes + offset + 16, 0xAB);
            FillHaloVertices(halos.data(), int(halos.size()), linear, buffer.data() + offset);
            const std::vector<HaloVertexForTest> expected = ReferenceStrip(halos, linear);
            // Ties the test's vertex struct and strip length to the constants of the real writer;
            // the byte comparison below makes sense only if both agree.
            ASSERT_EQ(expected.size() * sizeof(HaloVertexForTest), bytes);
            // memcmp wants identical bits, not nearly equal floats, so the writer has to compute
            // each coordinate with the same rounding as the reference.
            for (size_t v = 0; v < expected.size(); ++v)
                ASSERT_EQ(std::memcmp(buffer.data() + offset + v * sizeof(HaloVertexForTest), &expected[v],
                                      sizeof(HaloVertexForTest)),
                          0)
                    << "halo " << v / kHaloVerticesPerHalo << ", vertex " << v % kHaloVerticesPerHalo;
            for (size_t i = 0; i < offset; ++i)
                EXPECT_EQ(buffer[i], 0xAB) << "written before the start";
            for (size_t i = offset + bytes; i < buffer.size(); ++i)
                EXPECT_EQ(buffer[i], 0xAB) << "written past the end";
        }
    }
}

class HaloManagerTest : public CameraTest
{
protected:
    Light* MakeLight()
    {
        GameObject* gameObject = CreateGameObject("Light", nullptr);
        // The object stays inactive while components are added and the light is reset, so that
        // activation meets a light that already has its defaults.
        gameObject->SetActive(false);
        AddComponentsByName(gameObject, "Transform", "Light", nullptr);
        Light* light = static_cast<Light*>(gameObject->FindComponentExactClassID(kClassLight));
        light->ResetToDefaults();
        gameObject->SetActive(true);
        return light;
    }
};

TEST_F(HaloManagerTest, DrawnHalosAndBatches)
{
    Camera* camera = MakeCamera("Camera");
    // The camera sits at the origin looking down world +z: view z = -world z.
    struct Case
    {
        const char* name;
        int halos;
        Vector3f position;
        uint32_t layers;
        int drawn;
        int batches;
    };
    // A halo of size 1 is dropped at distance 0.5 but kept at exactly 1, so the near limit
    // includes its own value. Layers 0 shares no bit with the culling mask 1.
    const Case cases[] = {
        {"64 in front", 64, Vector3f(0, 0, 5), 1, 64, 1},
        {"65 in front", 65, Vector3f(0, 0, 5), 1, 65, 2},
        {"behind the camera", 3, Vector3f(0, 0, -5), 1, 0, 0},
        {"closer than its size", 3, Vector3f(0, 0, 0.5f), 1, 0, 0},
        {"exactly one size away", 1, Vector3f(0, 0, 1), 1, 1, 1},
        {"layer outside the culling mask", 2, Vector3f(0, 0, 5), 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        camera->SetCullingMask(1);
        // A new manager for each case, so the halos of earlier cases are not counted again.
        HaloManager manager;
        for (int i = 0; i < c.halos; ++i)
        {
            const int32_t handle = manager.AddHalo();
            manager.UpdateHalo(handle, c.position, ColorRGBA32(255, 255, 255, 255), c.layers, nullptr, 1.0f);
        }
        dynamic_array<Halo> drawn;
        // The return value is the number of batches, while the halos go to the array: 65 halos
        // make one batch of 64 and one of a single halo.
        EXPECT_EQ(manager.GatherDrawn(*camera, drawn), c.batches);
        EXPECT_EQ(int(drawn.size()), c.drawn);
    }
}

TEST_F(HaloManagerTest, EveryHaloIsInItsPlaceHoweverManyThreadsShareTheJobs)
{
    // 37 full batches and one of 5: lanes of uneven length, a short last
    // batch, and threads taking from each other's lanes. The chunk must hold
    // what one thread writes, byte for byte, frame after frame.
    const int count = 37 * kHalosPerBatch + 5;
    std::vector<Halo> halos;
    for (int i = 0; i < count; ++i)
    {
        // The red byte repeats after 256 halos, but green takes the next bits and x is the index
        // itself, so no two halos are alike and a misplaced one is noticed.
        Halo halo = ViewHalo(-1.2f - 0.01f * float(i % 300), 1.0f + 0.001f * float(i),
                             ColorRGBA32(uint8_t(i), uint8_t(i >> 8), uint8_t(3 * i), 255));
        halo.viewPosition.x = float(i);
        halos.push_back(halo);
    }
    const size_t bytes = size_t(count) * kHaloVerticesPerHalo * kHaloVertexSize;
    std::vector<uint8_t> expected(bytes);
    // One call on this thread gives the bytes that each threaded run has to reproduce.
    FillHaloVertices(halos.data(), count, true, expected.data());
    FakeGfxDevice device;
    device.SetGenericDynamicVBO(true);
    for (int processors : {1, 2, 3, 8})
    {
        // Set before the queue is created, so that the queue is built for this number of
        // processors.
        SetForcedProcessorCount(processors);
        CreateJobQueue("Velmo Job System", "Worker Thread");
        // Several frames on one queue and device also cover buffers and job state that are used
        // again after the first frame.
        for (int frame = 0; frame < 3; ++frame)
        {
            SCOPED_TRACE(testing::Message() << processors << " processors, frame " << frame);
            DynamicVBOChunkHandle chunk;
            FillHalosOnGeometryJobs(device, halos.data(), count, true, chunk);
            ASSERT_NE(chunk.vbPtr, nullptr);
            // The bytes are compared before the geometry job frame ends, so the test needs the
            // writing to be finished when FillHalosOnGeometryJobs returns.
            const uint8_t* written = static_cast<const uint8_t*>(chunk.vbPtr);
            // Wrong halos are counted and reported once, as a check inside the loop could fail
            // thousands of times.
            int misplaced = 0;
            for (int h = 0; h < count; ++h)
            {
                const size_t at = size_t(h) * kHaloVerticesPerHalo * kHaloVertexSize;
                if (std::memcmp(written + at, expected.data() + at, kHaloVerticesPerHalo * kHaloVertexSize) != 0)
                    ++misplaced;
            }
            EXPECT_EQ(misplaced, 0);
            // The job frame is closed before the dynamic buffer moves on to its next frame, so no
            // job is still tied to the chunk when its memory may be reused.
            device.EndGeometryJobFrame();
            device.AdvanceDynamicVBOFrame(uint16_t(AdvanceDynamicVBOFrameCounter()));
        }
        // The queue goes before the forced count is lifted, and both go in each round, so the next
        // round builds a queue of its own size.
        DestroyJobQueue();
        SetForcedProcessorCount(0);
    }
}

TEST_F(HaloManagerTest, HandlesFollowTheLastRecord)
{
    HaloManager manager;
    // Handles start at 1 because 0 stands for no halo, as the light test shows after disabling.
    EXPECT_EQ(manager.AddHalo(), 1);
    EXPECT_EQ(manager.AddHalo(), 2);
    EXPECT_EQ(manager.AddHalo(), 3);
    manager.RemoveHalo(3);
    EXPECT_EQ(manager.AddHalo(), 3) << "the highest handle comes back";
    // Removing 1 does not make that handle available again: a new handle is one more than that of
    // the last record, and 3 is still in the list.
    manager.RemoveHalo(1);
    manager.RemoveHalo(42); // absent: nothing happens
    manager.UpdateHalo(42, Vector3f(1, 1, 1), ColorRGBA32(1, 2, 3, 4), 1, nullptr, 2.0f);
    ASSERT_EQ(manager.GetHalos().size(), 2u);
    EXPECT_EQ(manager.GetHalos()[0].handle, 2);
    EXPECT_EQ(manager.GetHalos()[1].handle, 3);
    // The records were never updated, so they still have the initial size 1; the update for the
    // absent handle 42 carried size 2 and must not have reached them.
    EXPECT_EQ(manager.GetHalos()[0].size, 1.0f);
    manager.RemoveHalo(2);
    manager.RemoveHalo(3);
    EXPECT_EQ(manager.AddHalo(), 1) << "an empty list starts again at 1";
}

TEST_F(HaloManagerTest, LightHaloFollowsTheLight)
{
    // Lights use the shared manager, not a local one as in the tests above, so it has to exist
    // before UpdateLightHalo is called.
    InitializeHaloManager();
    Light* light = MakeLight();
    light->SetRange(4.0f);
    light->SetColor(ColorRGBAf(1, 1, 1, 1));
    light->SetDrawHalo(true);
    light->GetGameObject().GetTransformComponent()->SetPosition(Vector3f(3, 4, 5));

    // The first update creates the record and stores its handle in the light. The size is 0.5 x 4
    // = 2.
    UpdateLightHalo(*light, 0.5f);
    ASSERT_NE(light->GetHaloHandle(), 0);
    const Halo* halo = GetHaloManager()->FindHalo(light->GetHaloHandle());
    ASSERT_NE(halo, nullptr);
    EXPECT_EQ(halo->size, 2.0f) << "strength times range";
    EXPECT_EQ(halo->position.x, 3.0f);
    EXPECT_EQ(halo->color.r, 188) << "0.5 through the sRGB curve";

    // Strength 0 turns the colour to zero in all channels, alpha included, but keeps the record
    // and its handle, so a flickering light does not keep adding and removing halos.
    UpdateLightHalo(*light, 0.0f);
    halo = GetHaloManager()->FindHalo(light->GetHaloHandle());
    ASSERT_NE(halo, nullptr) << "the record stays";
    EXPECT_EQ(halo->color.GetUInt32(), 0u);

    light->SetEnabled(false);
    // A disabled light gives up its record even though the strength is above zero, and its handle
    // returns to 0.
    UpdateLightHalo(*light, 0.5f);
    EXPECT_EQ(light->GetHaloHandle(), 0);
    EXPECT_TRUE(GetHaloManager()->GetHalos().empty());
    CleanupHaloManager();
}
} // namespace
