/*
 * Runs the shape module on particles waiting at the origin and checks where it places them and
 * which way it sends them. ShapeRun bundles the settings, state and storage that Start needs,
 * seeds the module's generator and resets the particles before each run. The other tests cover the
 * random numbers used, the emission matrix, the clamping of settings and the predicted bounds. The
 * last one reads an older record layout through the converting reader and compares both readers on
 * a current record.
 */
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/ParticleSystem/Modules/ParticleSystemModule.h"
#include "Runtime/ParticleSystem/ParticleSystemParticles.h"
#include "Runtime/ParticleSystem/ParticleSystemTypes.h"
#include "Runtime/ParticleSystem/Tests/ParticleTestSupport.h"

namespace
{
const size_t kCount = 400;

// Particles at the origin moving along +z at speed 2, as the Initial module leaves them.
void StartState(ParticleSystemParticles& ps, size_t n)
{
    ps.Resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        ps.position[i] = Vector3f(0.0f, 0.0f, 0.0f);
        // The length of this vector is the speed. Shapes turn it and keep its length, so the tests
        // look for 2 in the new direction.
        ps.velocity[i] = Vector3f(0.0f, 0.0f, 2.0f);
    }
}

float Len(const Vector3f& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

struct ShapeRun
{
    ParticleSystemMainSettings settings;
    ParticleSystemState state;
    ParticleSystemParticles ps;
    Matrix4x4f M;

    // Resets the matrix, the generator and the particles but not the state, so a test may set a
    // shape scale beforehand. A matrix set beforehand would be lost.
    void Run(ShapeModule& shape, size_t n = kCount)
    {
        M.SetIdentity();
        // The fixed seed also lets a test step a second generator alongside this one.
        shape.random.Seed(12345);
        StartState(ps, n);
        shape.Start(settings, state, ps, M, 0, true);
    }
};

TEST(ShapeModule, PrimitiveShapesPlaceAndAimParticles)
{
    struct Case
    {
        const char* name;
        std::function<void(ShapeModule&)> set;
        // Tests one particle's position and velocity after the run.
        std::function<bool(const Vector3f& p, const Vector3f& v)> holds;
    };
    const Case cases[] = {
        {"flat box moves along +z",
         [](ShapeModule& s) {
             s.type = kShapeBoxVolume;
             s.boxX = 2.0f;
             // Zero depth puts all points exactly on z = 0, while a width of 2 reaches 1 to each
             // side.
             s.boxZ = 0.0f;
         },
         [](const Vector3f& p, const Vector3f& v) {
             return p.z == 0.0f && std::fabs(p.x) <= 1.0f && std::fabs(p.y) <= 0.5f && v.x == 0.0f && v.y == 0.0f &&
                    v.z == 2.0f;
         }},
        {"cone of angle 0 goes along +z",
         [](ShapeModule& s) { s.angle = 0.0f; },
         [](const Vector3f& p, const Vector3f& v) {
             // The radius bound has a little slack, since sine and cosine round.
             return p.z == 0.0f && std::hypot(p.x, p.y) <= 1.0001f && std::fabs(v.x) < 1e-6f &&
                    std::fabs(v.y) < 1e-6f && std::fabs(v.z - 2.0f) < 1e-6f;
         }},
        {"cone of angle 90 fans in the xy plane",
         [](ShapeModule& s) { s.angle = 90.0f; },
         [](const Vector3f&, const Vector3f& v) { return std::fabs(v.z) < 1e-5f; }},
        {"disc of arc 90 stays in the first quadrant",
         [](ShapeModule& s) {
             s.type = kShapeDisc;
             s.arc = 90.0f;
         },
         [](const Vector3f& p, const Vector3f& v) {
             return p.x >= -1e-6f && p.y >= -1e-6f && p.z == 0.0f && std::hypot(p.x, p.y) <= 1.0001f &&
                    std::fabs(Len(v) - 2.0f) < 1e-5f;
         }},
        {"line on x moving along +y",
         [](ShapeModule& s) {
             // The line sends particles along +y even though they arrive moving along +z; the
             // speed of 2 stays.
             s.type = kShapeLine;
             s.radius = 3.0f;
         },
         [](const Vector3f& p, const Vector3f& v) {
             return std::fabs(p.x) <= 3.0f && p.y == 0.0f && p.z == 0.0f && v.x == 0.0f && v.y == 2.0f && v.z == 0.0f;
         }},
        {"hemisphere surface keeps z >= 0",
         [](ShapeModule& s) { s.type = kShapeHemisphereSurface; },
         [](const Vector3f& p, const Vector3f& v) {
             return p.z >= 0.0f && std::fabs(Len(p) - 1.0f) < 1e-4f && v.z >= 0.0f;
         }},
        {"unset mesh leaves origin and forward",
         [](ShapeModule& s) { s.type = kShapeMesh; },
         [](const Vector3f& p, const Vector3f& v) {
             // With no mesh to sample, the particles keep exactly what StartState gave them.
             return p.x == 0.0f && p.y == 0.0f && p.z == 0.0f && v.x == 0.0f && v.y == 0.0f && v.z == 2.0f;
         }},
    };
    for (const Case& c : cases)
    {
        ShapeModule shape;
        c.set(shape);
        shape.CheckConsistency();
        ShapeRun run;
        run.Run(shape);
        // Failures are counted, so a broken shape reports one line with its name rather than one
        // for each particle.
        int bad = 0;
        for (size_t i = 0; i < kCount; ++i)
            bad += c.holds(run.ps.position[i], run.ps.velocity[i]) ? 0 : 1;
        EXPECT_EQ(bad, 0) << c.name;
    }
}

TEST(ShapeModule, DiscPointsCoverTheWholeArc)
{
    ShapeModule shape;
    shape.type = kShapeDisc;
    shape.arc = 90.0f;
    ShapeRun run;
    run.Run(shape);
    // The starting minimum of 10 is above any angle atan2 can return.
    float maxAngle = 0.0f, minAngle = 10.0f;
    for (size_t i = 0; i < kCount; ++i)
    {
        const float t = std::atan2(run.ps.position[i].y, run.ps.position[i].x);
        maxAngle = std::max(maxAngle, t);
        minAngle = std::min(minAngle, t);
    }
    EXPECT_LT(minAngle, 0.05f);
    // A quarter turn is 1.5708, so both limits sit about 0.05 from the ends of the arc. This
    // catches an arc that is only partly filled, which a check on the quadrant alone would let
    // through.
    EXPECT_GT(maxAngle, 1.52f);
}

TEST(ShapeModule, DrawsPerParticle)
{
    struct Case
    {
        int type;
        bool randomDirection;
        // How many random numbers one particle takes. A random direction costs two more, 2 to 4
        // for the cone and 3 to 5 for the sphere, while an unset mesh takes none. All particles
        // share one stream, so a changed count would shift every later particle of a seeded
        // effect.
        int draws;
    };
    const Case cases[] = {{kShapeConeBase, true, 4},   {kShapeConeBase, false, 2}, {kShapeSphereVolume, true, 5},
                          {kShapeSphereVolume, false, 3}, {kShapeBoxVolume, true, 5}, {kShapeLine, false, 1},
                          {kShapeMesh, true, 0}};
    for (const Case& c : cases)
    {
        ShapeModule shape;
        shape.type = c.type;
        shape.randomDirection = c.randomDirection;
        ShapeRun run;
        run.Run(shape, 1);
        // Starts from the seed used in Run and is stepped the expected number of times; matching
        // state words then mean matching counts.
        XorShiftRandom expected(12345);
        for (int k = 0; k < c.draws; ++k)
            expected.Next();
        EXPECT_EQ(shape.random.w, expected.w) << c.type << " " << c.randomDirection;
        EXPECT_EQ(shape.random.x, expected.x) << c.type << " " << c.randomDirection;
    }
}

TEST(ShapeModule, ShapeScaleStretchesTheSphere)
{
    ShapeModule shape;
    shape.type = kShapeSphereSurface;
    ShapeRun run;
    run.state.shapeScale = Vector3f(2.0f, 1.0f, 1.0f);
    run.Run(shape, 2000);
    float maxX = 0.0f;
    for (size_t i = 0; i < 2000; ++i)
    {
        const Vector3f& p = run.ps.position[i];
        // Dividing x by its scale of 2 brings the point back to the unit sphere.
        EXPECT_NEAR((p.x / 2.0f) * (p.x / 2.0f) + p.y * p.y + p.z * p.z, 1.0f, 1e-4f);
        maxX = std::max(maxX, std::fabs(p.x));
    }
    // Evenly spread points land beyond 1.95 about once in 40, so some 50 of the 2000 should pass.
    EXPECT_GT(maxX, 1.95f);
    EXPECT_LE(maxX, 2.0001f);
}

TEST(ShapeModule, EmissionMatrixCarriesPointAndDirection)
{
    ShapeModule shape;
    shape.type = kShapeLine;
    ShapeRun run;
    run.M.SetIdentity();
    // Run is not used here because it would put the identity in place of the turned matrix.
    shape.random.Seed(3);
    StartState(run.ps, 8);
    // A quarter turn about z: +y becomes -x.
    Matrix4x4f M;
    M.SetIdentity();
    // Columns lie one after another: entries 0 and 1 send x to +y, and entries 4 and 5 send y to
    // -x. The line's points on x therefore end on y, with x at 0, and its velocity (0, 2, 0)
    // becomes (-2, 0, 0).
    M.m_Data[0] = 0.0f;
    M.m_Data[1] = 1.0f;
    M.m_Data[4] = -1.0f;
    M.m_Data[5] = 0.0f;
    shape.Start(run.settings, run.state, run.ps, M, 0, true);
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(run.ps.position[i].x, 0.0f);
        EXPECT_NEAR(run.ps.velocity[i].x, -2.0f, 1e-6f);
    }
}

TEST(ShapeModule, ConsistencyClamps)
{
    ShapeModule shape;
    shape.type = 40;
    shape.placementMode = -1;
    shape.angle = 120.0f;
    shape.radius = 0.0f;
    shape.length = -1.0f;
    shape.boxY = -2.0f;
    shape.arc = 500.0f;
    shape.CheckConsistency();
    // A type past the end falls back to the last one in the list, and a negative placement mode to
    // the first.
    EXPECT_EQ(shape.type, kShapeSkinnedMeshRenderer);
    EXPECT_EQ(shape.placementMode, 0);
    EXPECT_EQ(shape.angle, 90.0f);
    // The radius keeps a small positive minimum, while length and box sides may go down to 0.
    EXPECT_EQ(shape.radius, 0.01f);
    EXPECT_EQ(shape.length, 0.0f);
    EXPECT_EQ(shape.boxY, 0.0f);
    EXPECT_EQ(shape.arc, 360.0f);
}

TEST(ShapeModule, ProceduralBoundsFollowShapeAndTravel)
{
    struct Case
    {
        int type;
        bool randomDirection;
        // The box reaches 0.5 * 2 = 1 on x and 0.5 + 3 on z, since it moves along +z by at most 3.
        // The line spans 2 to each side on x, rises 3 on y and has a margin of 0.1 across.
        Vector3f lo, hi;
    };
    // Radius 1, box 1, scale (2, 1, 1), travel (1, 3).
    const Case cases[] = {
        {kShapeBoxVolume, false, Vector3f(-1.0f, -0.5f, -0.5f), Vector3f(1.0f, 0.5f, 3.5f)},
        {kShapeLine, false, Vector3f(-2.0f, -0.1f, -0.1f), Vector3f(2.0f, 3.1f, 0.1f)},
        {kShapeSphereSurface, false, Vector3f(-5.0f, -4.0f, -4.0f), Vector3f(5.0f, 4.0f, 4.0f)},
        {kShapeHemisphereVolume, false, Vector3f(-5.0f, -4.0f, 0.0f), Vector3f(5.0f, 4.0f, 4.0f)},
    };
    for (const Case& c : cases)
    {
        ShapeModule shape;
        shape.type = c.type;
        shape.randomDirection = c.randomDirection;
        Vector3f lo, hi;
        // The sphere sends particles outward, so the longest travel is added on all sides: 1 * 2 +
        // 3 = 5 on x and 1 + 3 = 4 on the others. The hemisphere is cut off at z = 0.
        shape.CalculateProceduralBounds(lo, hi, Vector3f(2.0f, 1.0f, 1.0f), Vector2f(1.0f, 3.0f));
        EXPECT_NEAR(lo.x, c.lo.x, 1e-5f) << c.type;
        EXPECT_NEAR(lo.y, c.lo.y, 1e-5f) << c.type;
        EXPECT_NEAR(lo.z, c.lo.z, 1e-5f) << c.type;
        EXPECT_NEAR(hi.x, c.hi.x, 1e-5f) << c.type;
        EXPECT_NEAR(hi.y, c.hi.y, 1e-5f) << c.type;
        EXPECT_NEAR(hi.z, c.hi.z, 1e-5f) << c.type;
    }
}
} // namespace

namespace
{
// The shape record of the first layout: no random-direction flag.
struct ShapeRecordVersion1
{
    bool enabled = true;
    int32_t type = kShapeConeBase;
    // Differs from the module's default radius of 1, so finding 2 after the conversion proves the
    // field was read.
    float radius = 2.0f;
    static const char* GetTypeString() { return "ShapeModule"; }
    static constexpr bool kMightContainPPtr = false;
    template<class T>
    void Transfer(T& transfer)
    {
        // The stored version is what lets the converting reader tell this layout from the current
        // one.
        transfer.SetVersion(1);
        transfer.Transfer(enabled, "enabled");
        // The bool takes one byte, so padding follows before the four-byte fields.
        transfer.Align();
        transfer.Transfer(type, "type");
        transfer.Transfer(radius, "radius");
    }
};
} // namespace

TEST(ShapeModuleTransfer, OldConesScatterAndCurrentRecordsRoundTrip)
{
    struct Case
    {
        int32_t type;
        bool randomDirection;
    };
    for (const Case& c : {Case{kShapeConeBase, true}, Case{kShapeBoxVolume, false}})
    {
        ShapeRecordVersion1 old;
        old.type = c.type;
        ShapeModule read;
        ConvertRecord(old, read, "ShapeModule");
        EXPECT_EQ(read.type, c.type);
        EXPECT_EQ(read.radius, 2.0f);
        // The old record has no such field, so the value comes from the upgrade: cones turn it on,
        // boxes leave it off.
        EXPECT_EQ(read.randomDirection, c.randomDirection) << "type " << c.type;
    }
    // Current records keep what they store, references included.
    ShapeModule stored;
    stored.type = kShapeConeBase;
    // A current cone with the flag off would come back on if the upgrade for old cones also ran on
    // current records.
    stored.randomDirection = false;
    stored.placementMode = kMeshPlacementEdge;
    stored.m_Mesh = 4242;
    stored.m_UseMeshColors = false;
    ShapeModule converted;
    ConvertRecord(stored, converted, "ShapeModule");
    EXPECT_FALSE(converted.randomDirection);
    ShapeModule plain;
    ReadRecordBytes(plain, WriteRecordBytes(stored, "ShapeModule"), "ShapeModule");
    // Both readers must agree: one matches fields by name through the tree, the other relies on
    // the byte order alone.
    for (const ShapeModule* read : {&converted, &plain})
    {
        EXPECT_EQ(read->placementMode, kMeshPlacementEdge);
        EXPECT_EQ(read->m_Mesh, 4242);
        EXPECT_FALSE(read->m_UseMeshColors);
    }
}
