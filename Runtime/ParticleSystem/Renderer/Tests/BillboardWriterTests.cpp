// The billboard writer on hand-made job records: sizes and their limits,
// the four render modes' corners, stretching, sheet tiles and normals.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Runtime/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/ParticleSystem/ParticleSystem.h"
#include "Runtime/ParticleSystem/Renderer/ParticleSystemRenderer.h"

namespace
{
// Overlay for the bytes the writer emits. Write() hands the writer a raw byte pointer into an
// array of these, so field order and sizes must match the writer's output exactly.
struct Vertex
{
    Vector3f position;
    Vector3f normal;
    uint32_t color;
    float uv[2];
    // In sheet animation the first two components carry the next tile's texture coordinate and the
    // third the blend towards it, as SheetTilesAndBlend checks.
    float tangent[4];
};
// 12 + 12 + 4 + 8 + 16 bytes. Any padding would shift the second and later vertices against the
// writer's output.
static_assert(sizeof(Vertex) == 52, "52-byte vertices");

// One particle (or more) and the render-time modules a job reads.
class BillboardJob
{
public:
    // The module table and the job store pointers to members of this same object, so a
    // BillboardJob must stay where it was built; a copy would still point into the original.
    BillboardJob()
    {
        modules = {&initial, &size, &rotation, &color, &uv, &sizeBySpeed, &rotationBySpeed, &colorBySpeed};
        particles.renderModules = &modules;
        job.particles = &particles;
        // Camera at z = -10 looking along +z (the view matrix flips z).
        Matrix4x4f V = Matrix4x4f::identity;
        // With these two entries view z = -z - 10: the camera's own z of -10 gives 0, a particle
        // at z = 0 gives -10, and points in front of the camera have negative view z.
        V.Get(2, 2) = -1.0f;
        V.Get(2, 3) = -10.0f;
        job.params.V = V;
        job.params.L = Matrix4x4f::identity;
        job.params.Rsys = Matrix4x4f::identity;
        // A size limit is k * view z + c. With both k at 0 the limits do not depend on distance,
        // and the range 0 to 1000 leaves the sizes used here untouched.
        job.params.kmin = job.params.cmin = 0.0f;
        job.params.kmax = 0.0f;
        job.params.cmax = 1000.0f; // no upper limit to speak of
    }
    // Detaches the borrowed module table before the members are destroyed, so the particles are
    // torn down without a pointer into this object.
    ~BillboardJob() { particles.renderModules = nullptr; }

    // Appends one particle and returns its index. The arrays may move when they grow, so pointers
    // into them must not be held across a call.
    size_t Add(const Vector3f& position, float particleSize = 1.0f, const Vector3f& velocity = Vector3f(0, 0, 0))
    {
        const size_t i = particles.GetParticleCount();
        particles.Resize(i + 1);
        particles.position[i] = position;
        particles.velocity[i] = velocity;
        particles.animatedVelocity[i] = Vector3f(0, 0, 0);
        particles.rotation[i] = 0.0f;
        particles.size[i] = particleSize;
        particles.color[i] = 0xFF0000FFu;
        // Index + 1 gives the particles distinct seeds and avoids 0.
        particles.randomSeed[i] = uint32_t(i + 1);
        particles.relativeAge[i] = 0.0f;
        particles.invStartLifetime[i] = 1.0f;
        return i;
    }

    // Runs preparation and the writer; the vertices.
    std::vector<Vertex> Write(bool withFrames = false)
    {
        const size_t n = particles.GetParticleCount();
        job.count = n;
        // The buffers get their final length before their addresses go into the job; resizing them
        // later could leave the job with stale pointers.
        colors.assign(n, 0);
        sizes.assign(n, 0);
        frames.assign(n, 0);
        job.colors = colors.data();
        job.sizes = sizes.data();
        // A null frames pointer tells the job that there is no sheet animation.
        job.frames = withFrames ? frames.data() : nullptr;
        ParticleSystemRenderer::PrepareParticlesForRendering(job);
        // Applied after preparation so that the override has the last word. It needs one entry per
        // particle: an assignment of equal length reuses the storage that job.frames points to.
        if (withFrames && !frameOverride.empty())
            frames = frameOverride;
        // Four corners per particle, so particle i owns vertices 4 * i to 4 * i + 3.
        std::vector<Vertex> out(n * 4);
        ParticleSystemRenderer::WriteBillboardVertices(job, reinterpret_cast<uint8_t*>(out.data()));
        return out;
    }

    InitialModule initial;
    SizeModule size;
    RotationModule rotation;
    ColorModule color;
    UVModule uv;
    SizeBySpeedModule sizeBySpeed;
    RotationBySpeedModule rotationBySpeed;
    ColorBySpeedModule colorBySpeed;
    ParticleRenderModules modules;
    ParticleSystemParticles particles;
    ParticleGeometryJob job;
    // Storage behind the job's colors, sizes and frames pointers. It lives here rather than in
    // Write() so that the pointers stay valid after that call.
    std::vector<uint32_t> colors;
    std::vector<float> sizes;
    std::vector<float> frames;
    std::vector<float> frameOverride;
};

float Distance(const Vector3f& a, const Vector3f& b)
{
    return Magnitude(a - b);
}
} // namespace

TEST(BillboardWriterTest, ACameraFacingParticleIsASquareOfItsSize)
{
    BillboardJob b;
    b.Add(Vector3f(2, 1, 0));
    const std::vector<Vertex> v = b.Write();
    // Two neighbouring edges are measured, so a quad with the right width but the wrong height
    // fails too.
    EXPECT_NEAR(Distance(v[0].position, v[1].position), 1.0f, 1e-6f);
    EXPECT_NEAR(Distance(v[1].position, v[2].position), 1.0f, 1e-6f);
    // Centred on the particle, in the plane facing the camera.
    for (const Vertex& vertex : v)
    {
        EXPECT_NEAR(vertex.position.z, 0.0f, 1e-6f);
        EXPECT_NEAR(std::fabs(vertex.position.x - 2.0f), 0.5f, 1e-6f);
        EXPECT_NEAR(std::fabs(vertex.position.y - 1.0f), 0.5f, 1e-6f);
        EXPECT_EQ(vertex.color, 0xFF0000FFu);
    }
    // Vertex 0 top left (u 0, v 1), vertex 2 bottom right (1, 0), as seen.
    EXPECT_EQ(v[0].uv[0], 0.0f);
    EXPECT_EQ(v[0].uv[1], 1.0f);
    EXPECT_EQ(v[2].uv[0], 1.0f);
    EXPECT_EQ(v[2].uv[1], 0.0f);
    EXPECT_GT(v[0].position.y, v[2].position.y);
}

TEST(BillboardWriterTest, SizeLimitsByDistance)
{
    struct Case
    {
        const char* name;
        // The limits are linear in view z, which is negative in front of the camera, so a
        // perspective limit needs a negative k to grow with distance. At z = 10 view z is -20, and
        // kmax -0.05 gives a largest size of 1, which cuts the 5 down. At z = -20 view z is +10,
        // both limits turn negative, and the side must end at 0 rather than at a negative size.
        float kmin, cmin, kmax, cmax;
        float z; // particle world z; the camera sits at -10
        float size;
        float side;
    };
    const Case cases[] = {
        {"max limit halves an oversized particle", 0, 0, 0, 0.4f, 0, 1.0f, 0.4f},
        {"min limit raises a small one", 0, 0.6f, 0, 1000, 0, 0.2f, 0.6f},
        {"perspective min limit behind the camera collapses it", -0.1f, 0, -1, 0, -20, 1.0f, 0.0f},
        {"perspective limit grows with distance", 0, 0, -0.05f, 0, 10, 5.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        BillboardJob b;
        b.job.params.kmin = c.kmin, b.job.params.cmin = c.cmin;
        b.job.params.kmax = c.kmax, b.job.params.cmax = c.cmax;
        b.Add(Vector3f(0, 0, c.z), c.size);
        const std::vector<Vertex> v = b.Write();
        EXPECT_NEAR(Distance(v[0].position, v[1].position), c.side, 1e-5f) << c.name;
    }
}

// In this mode the size measures the diagonal, not the side: corners 0.5 from the centre at 45
// degrees lie at x and z of about 0.354, which makes the side 0.5 * sqrt(2) = 0.7071 where a
// camera-facing quad has 1.
TEST(BillboardWriterTest, HorizontalCornersLieHalfTheSizeAlongTheDiagonals)
{
    BillboardJob b;
    b.job.settings.renderMode = kParticleRenderHorizontal;
    b.Add(Vector3f(0, 3, 0));
    const std::vector<Vertex> v = b.Write();
    for (const Vertex& vertex : v)
    {
        EXPECT_NEAR(vertex.position.y, 3.0f, 1e-6f) << "in the X-Z plane";
        EXPECT_NEAR(Distance(vertex.position, Vector3f(0, 3, 0)), 0.5f, 1e-6f);
        EXPECT_NEAR(std::fabs(vertex.position.x), std::fabs(vertex.position.z), 1e-6f) << "on a diagonal";
    }
    EXPECT_NEAR(Distance(v[0].position, v[1].position), 0.70710677f, 1e-6f);
}

// At speed 4 the length is 0.5 * 4 + 2 * 1 = 4. At speed 0 it is 0 and not 2, because without a
// direction of motion the length scale has nothing to act along.
TEST(BillboardWriterTest, StretchedLengthFollowsSpeedAndSize)
{
    struct Case
    {
        float speed;
        float length;
    };
    // velocity scale 0.5, length scale 2, size 1: 0.5 * speed + 2 (with motion).
    const Case cases[] = {{4.0f, 4.0f}, {0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        BillboardJob b;
        b.job.settings.renderMode = kParticleRenderStretched;
        b.job.settings.velocityScale = 0.5f;
        b.job.settings.lengthScale = 2.0f;
        b.Add(Vector3f(0, 0, 0), 1.0f, Vector3f(c.speed, 0, 0));
        const std::vector<Vertex> v = b.Write();
        EXPECT_NEAR(Distance(v[0].position, v[1].position), c.length, 1e-5f) << "speed " << c.speed;
        // A resting particle has collapsed to no length, so width and tail direction are checked
        // for the moving one alone.
        if (c.speed > 0)
        {
            EXPECT_NEAR(Distance(v[0].position, v[3].position), 1.0f, 1e-5f) << "width is the size";
            EXPECT_LT(v[1].position.x, v[0].position.x) << "the tail trails the motion";
        }
    }
}

TEST(BillboardWriterTest, SheetTilesAndBlend)
{
    BillboardJob b;
    b.uv.enabled = true; // frames come from the override below
    // Tiles count along the rows from the top left: with 4 columns, tile 2 is column 2 of the top
    // row, and tile 7 is the last column of the bottom row.
    b.job.params.tilesX = 4;
    b.job.params.tilesY = 2;
    b.Add(Vector3f(0, 0, 0));
    b.Add(Vector3f(0, 0, 0));
    b.frameOverride = {0.3f, 1.0f};
    // The writer reads the override through the frames pointer it was given.
    const size_t n = b.particles.GetParticleCount();
    b.job.count = n;
    b.colors.assign(n, 0);
    b.sizes.assign(n, 0);
    b.frames.assign(n, 0);
    b.job.colors = b.colors.data();
    b.job.sizes = b.sizes.data();
    b.job.frames = b.frames.data();
    ParticleSystemRenderer::PrepareParticlesForRendering(b.job);
    // Written in place after preparation and without resizing, so job.frames still points at these
    // two values.
    b.frames[0] = 0.3f;
    b.frames[1] = 1.0f;
    std::vector<Vertex> v(n * 4);
    ParticleSystemRenderer::WriteBillboardVertices(b.job, reinterpret_cast<uint8_t*>(v.data()));
    // 0.3 of 8 tiles: tile 2 (u 0.5-0.75, v 0.5-1), next tile 3, blend 0.4.
    EXPECT_FLOAT_EQ(v[0].uv[0], 0.5f);
    EXPECT_FLOAT_EQ(v[0].uv[1], 1.0f);
    EXPECT_FLOAT_EQ(v[2].uv[0], 0.75f);
    EXPECT_FLOAT_EQ(v[2].uv[1], 0.5f);
    // The next tile's left edge: tile 3 is column 3, and 3 / 4 = 0.75.
    EXPECT_FLOAT_EQ(v[0].tangent[0], 0.75f);
    // 0.3 * 8 = 2.4, whose fraction is the blend. Subtracting the 2 costs low bits, hence a
    // tolerance instead of a float compare.
    EXPECT_NEAR(v[0].tangent[2], 0.4f, 1e-6f);
    // Exactly 1: the last tile (u 0.75-1, v 0-0.5), never past the sheet.
    for (int k = 4; k < 8; ++k)
    {
        // 1.0 * 8 would select tile 8 while the tiles run from 0 to 7, so the index has to be held
        // at 7. The tangent checks below ask the same of the next tile's v.
        EXPECT_GE(v[k].uv[0], 0.75f) << k;
        EXPECT_LE(v[k].uv[0], 1.0f) << k;
        EXPECT_LE(v[k].uv[1], 0.5f) << k;
        EXPECT_GE(v[k].uv[1], 0.0f) << k;
        EXPECT_LE(v[k].tangent[1], 0.5f) << k;
        EXPECT_GE(v[k].tangent[1], 0.0f) << k;
    }
}

TEST(BillboardWriterTest, NormalDirectionWeightsTheCorners)
{
    BillboardJob flat;
    flat.job.settings.normalDirection = 1.0f;
    flat.Add(Vector3f(0, 0, 0));
    std::vector<Vertex> v = flat.Write();
    // cornerWeight is a result of Write(), derived from normalDirection, so it can be read only
    // after the call.
    EXPECT_NEAR(flat.job.params.cornerWeight, 0.0f, 1e-6f);
    for (const Vertex& vertex : v)
    {
        EXPECT_NEAR(vertex.normal.x, 0.0f, 1e-6f);
        EXPECT_NEAR(vertex.normal.y, 0.0f, 1e-6f);
        EXPECT_NEAR(vertex.normal.z, -1.0f, 1e-6f) << "towards the camera";
    }
    BillboardJob spread;
    spread.job.settings.normalDirection = 0.0f;
    spread.Add(Vector3f(0, 0, 0));
    v = spread.Write();
    EXPECT_EQ(spread.job.params.cornerWeight, 0.70710677f);
    // With the full corner weight the normal leans towards its own corner, here up and left for
    // vertex 0, and it is not of unit length.
    EXPECT_NEAR(Magnitude(v[0].normal), 0.70710677f, 1e-6f);
    EXPECT_LT(v[0].normal.x, 0.0f);
    EXPECT_GT(v[0].normal.y, 0.0f);
}

TEST(BillboardWriterTest, ASmallPivotIsIgnoredAndALargerOneShiftsTheQuad)
{
    BillboardJob tiny;
    tiny.job.settings.pivot = Vector3f(0.001f, 0, 0); // squared length 1e-6
    tiny.Add(Vector3f(0, 0, 0));
    std::vector<Vertex> v = tiny.Write();
    // Vertices 0 and 1 are the left and right ends of one edge, so their x values cancel when the
    // quad is centred. Had the pivot been applied, the sum would be about 0.002, far above the
    // tolerance.
    EXPECT_NEAR(v[0].position.x + v[1].position.x, 0.0f, 1e-6f);
    BillboardJob shifted;
    shifted.job.settings.pivot = Vector3f(1, 0, 0);
    // Size 2 tells a pivot measured in particle sizes (a shift of 2) from one measured in world
    // units (a shift of 1).
    shifted.Add(Vector3f(0, 0, 0), 2.0f);
    v = shifted.Write();
    EXPECT_NEAR((v[0].position.x + v[1].position.x) * 0.5f, 2.0f, 1e-5f) << "pivot x times the size";
}
