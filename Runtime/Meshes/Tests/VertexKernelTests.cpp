/*
 * Runs the skinning, batch, sprite and matrix kernels on small inputs and compares their output
 * with plain scalar arithmetic. The vertex tests mostly follow one path: fill guarded blocks, run
 * the kernel between a begin and an end pointer, then recompute the vertices with Apply and
 * compare through ExpectClose, while copied fields must match exactly. Skinning and batch tests
 * are parameterised over a table of variants and a range of kernel indices. Matrices are handled
 * as 16 floats stored column by column, and random input comes from fixed seeds. The last test
 * shows that a read past a guarded block really faults.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/Tests/GuardedBlock.h"
#include "Runtime/Meshes/VertexKernels.h"

namespace
{
// The kernels may sum in another order (or fuse): a result is close when it
// is within a few ulps of the sum of the magnitudes of its terms.
void ExpectClose(float got, float reference, float magnitude, const char* what)
{
    // Scaling by the terms and not by the result matters when they cancel: 100 - 100 gives 0, yet
    // rounding may leave an error in proportion to 200, so about 1.9e-4 is allowed. FLT_MIN keeps
    // the bound above zero when the terms are all zero.
    EXPECT_LE(std::fabs(got - reference), 8.0f * FLT_EPSILON * magnitude + FLT_MIN) << what << ": " << got << " vs " << reference;
}

struct Vec4
{
    float v[4];
};

// Scalar formulas: (row r of M times (x, y, z, w)) and the sum of the terms' magnitudes.
Vec4 Apply(const float* m, const float* in, float w, Vec4* magnitude)
{
    Vec4 out = {};
    for (int r = 0; r < 4; ++r)
    {
        // Elements 12 to 14 hold the translation, so w = 1 adds it for a position and w = 0 drops
        // it for a direction.
        out.v[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * w;
        if (magnitude != nullptr)
            magnitude->v[r] = std::fabs(m[r] * in[0]) + std::fabs(m[4 + r] * in[1]) + std::fabs(m[8 + r] * in[2]) + std::fabs(m[12 + r] * w);
    }
    return out;
}

// Fills the bottom row too, so the result is not an affine matrix; the vertex tests compare just
// the x, y and z rows. Entries stay within -2 to 2, a range the fixed tolerances further down
// depend on.
Matrix4x4f RandomMatrix(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    Matrix4x4f m;
    for (float& f : m.m_Data)
        f = u(rng);
    return m;
}

// The offsets go into the fourth column, which Apply multiplies by w.
Matrix4x4f Translation(float x, float y, float z)
{
    Matrix4x4f m = Matrix4x4f::identity;
    m.m_Data[12] = x;
    m.m_Data[13] = y;
    m.m_Data[14] = z;
    return m;
}

Matrix4x4f Scale(float x, float y, float z)
{
    Matrix4x4f m = Matrix4x4f::identity;
    m.m_Data[0] = x;
    m.m_Data[5] = y;
    m.m_Data[10] = z;
    return m;
}

// Copies the bytes because a pointer into a packed vertex is a plain byte pointer; memcpy avoids
// both alignment and aliasing trouble.
float ReadKernelFloat(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// Writes four bytes per value with no bounds check, so the caller must have room for the whole
// list.
void WriteFloats(uint8_t* p, std::initializer_list<float> values)
{
    std::memcpy(p, values.begin(), values.size() * 4);
}

// One skinning kernel with the two numbers that fix its data layout: bones per vertex sets the
// record format, channels sets the vertex format.
struct SkinVariant
{
    const char* name;
    SkinVerticesFunction function;
    int bones;
    int channels; // 1 P, 2 PN, 3 PNT
    // A position and a normal take 12 bytes each, but a tangent takes 16 because of its fourth
    // float: 12 + 12 + 16 = 40.
    size_t Stride() const { return channels == 1 ? 12 : channels == 2 ? 24 : 40; }
    // With one bone the record is a bare 4-byte index and has no weight. The other two hold the
    // weights first and then the indices, the layout that SetRecord writes.
    size_t RecordSize() const { return bones == 1 ? 4 : bones == 2 ? sizeof(BoneInfluence2) : sizeof(BoneInfluence); }
};

// The names become part of the test names, so they must be unique and contain letters, digits or
// underscores alone.
const SkinVariant kSkinVariants[] = {
    {"1P", SkinVertices1P, 1, 1},   {"1PN", SkinVertices1PN, 1, 2},   {"1PNT", SkinVertices1PNT, 1, 3},
    {"2P", SkinVertices2P, 2, 1},   {"2PN", SkinVertices2PN, 2, 2},   {"2PNT", SkinVertices2PNT, 2, 3},
    {"4P", SkinVertices4P, 4, 1},   {"4PN", SkinVertices4PN, 4, 2},   {"4PNT", SkinVertices4PNT, 4, 3},
};

// Inputs of one skinning call in guarded memory: the vertex block ends in the
// 16 spare bytes, records, matrices and the output end exactly at a guard page.
struct SkinCall
{
    // Only the input gets 16 bytes beyond its vertices. The variant is kept by reference and must
    // outlive the call object.
    SkinCall(const SkinVariant& variant, size_t vertices, size_t bones, bool unalignedBones = false)
        : variant(variant),
          count(vertices),
          bonesOffset(unalignedBones ? 4 : 0),
          input(vertices * variant.Stride() + 16),
          output(vertices * variant.Stride(), 0xEE),
          records(vertices * variant.RecordSize()),
          matrices(bones * sizeof(Matrix4x4f) + bonesOffset)
    {
    }
    const SkinVariant& variant;
    size_t count;
    size_t bonesOffset; // 4: matrices off 16-byte alignment (the kernels' other path)
    // Members are initialised in the order they are declared, and the size of matrices reads
    // bonesOffset, so bonesOffset has to stay above this line.
    GuardedBlock input, output, records, matrices;

    Matrix4x4f* Bones() { return reinterpret_cast<Matrix4x4f*>(matrices.Data() + bonesOffset); }
    uint8_t* Vertex(size_t i) { return input.Data() + i * variant.Stride(); }
    uint8_t* Out(size_t i) { return output.Data() + i * variant.Stride(); }
    // Callers can pass four weights and four indices for every variant: the first variant.bones of
    // each are stored and the rest ignored. Shorter lists than that would be read past their end.
    // For two bones, bytes 0 to 7 are weights and bytes 8 to 15 are indices.
    void SetRecord(size_t i, std::initializer_list<float> weights, std::initializer_list<int32_t> indices)
    {
        uint8_t* r = records.Data() + i * variant.RecordSize();
        if (variant.bones == 1)
        {
            std::memcpy(r, indices.begin(), 4);
            return;
        }
        std::memcpy(r, weights.begin(), 4 * variant.bones);
        std::memcpy(r + 4 * variant.bones, indices.begin(), 4 * variant.bones);
    }
    // The kernel receives an end pointer and no count. That end excludes the 16 spare bytes, which
    // may be read but are not a vertex. Matrices, vertices and records must be filled in before
    // this call.
    void Run() { variant.function(Bones(), input.Data(), input.Data() + count * variant.Stride(), records.Data(), output.Data()); }
};

class SkinKernelTest : public testing::TestWithParam<SkinVariant>
{
};
}

// Rebuilds the blended matrix for each vertex from the stored record and compares every channel
// with it. An access beyond the end of a guarded block would fault during Run, before any
// comparison.
TEST_P(SkinKernelTest, MatchesTheScalarFormulasAndStaysInsideItsBuffers)
{
    const SkinVariant& variant = GetParam();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::uniform_real_distribution<float> weight(0.0f, 1.0f);
    std::uniform_int_distribution<int32_t> bone(0, 5);
    // One more than a multiple of 2, 4, 8, 16 and 32, so a kernel working in groups of such a size
    // would have a single vertex left over.
    const size_t kVertices = 33;
    for (bool unalignedBones : {false, true})
    {
        SCOPED_TRACE(unalignedBones ? "unaligned bone matrices" : "aligned bone matrices");
        SkinCall call(variant, kVertices, 6, unalignedBones);
        for (int b = 0; b < 6; ++b)
            call.Bones()[b] = RandomMatrix(rng);
        for (size_t i = 0; i < kVertices; ++i)
        {
            // This also puts a random value in the tangent's w, which the next step replaces with
            // 1 or -1 at offset 24 + 12 = 36.
            for (size_t f = 0; f < variant.Stride() / 4; ++f)
                WriteFloats(call.Vertex(i) + 4 * f, {u(rng)});
            if (variant.channels == 3)
                WriteFloats(call.Vertex(i) + 36, {i % 2 == 0 ? 1.0f : -1.0f});
            // The weights are not normalised, so their sum may be well above or below 1, and one
            // vertex may name the same bone twice. The kernels have to give the plain weighted sum
            // in both cases.
            call.SetRecord(i, {weight(rng), weight(rng), weight(rng), weight(rng)}, {bone(rng), bone(rng), bone(rng), bone(rng)});
        }
        call.Run();

        for (size_t i = 0; i < kVertices; ++i)
        {
            SCOPED_TRACE(i);
            // The blended matrix B = sum of w M and the magnitudes of its entries.
            float blended[16] = {}, weights[4] = {1, 0, 0, 0};
            // For one bone the weight stays at the initial 1 and just the index is read, so the
            // same blending loop serves all variants.
            int32_t indices[4] = {};
            const uint8_t* record = call.records.Data() + i * variant.RecordSize();
            if (variant.bones == 1)
                std::memcpy(indices, record, 4);
            else
            {
                std::memcpy(weights, record, 4 * variant.bones);
                std::memcpy(indices, record + 4 * variant.bones, 4 * variant.bones);
            }
            float absBlended[16] = {};
            for (int b = 0; b < variant.bones; ++b)
            {
                for (int e = 0; e < 16; ++e)
                {
                    blended[e] += weights[b] * call.Bones()[indices[b]].m_Data[e];
                    // Magnitudes are summed per term, before anything can cancel: weights 0.5 and
                    // 0.5 on entries 2 and -2 blend to 0, but the magnitude is 2.
                    absBlended[e] += std::fabs(weights[b] * call.Bones()[indices[b]].m_Data[e]);
                }
            }
            const int channelCount = variant.channels;
            for (int ch = 0; ch < channelCount; ++ch)
            {
                // Position, normal and tangent start at 0, 12 and 24, so the channel number times
                // 12 finds each of them.
                const uint8_t* in = call.Vertex(i) + 12 * ch;
                const float xyz[3] = {ReadKernelFloat(in), ReadKernelFloat(in + 4), ReadKernelFloat(in + 8)};
                const float absXyz[3] = {std::fabs(xyz[0]), std::fabs(xyz[1]), std::fabs(xyz[2])};
                const float w = ch == 0 ? 1.0f : 0.0f;
                Vec4 magnitude;
                const Vec4 expected = Apply(blended, xyz, w, nullptr);
                // Called for the magnitudes alone; the returned vector is dropped. With absolute
                // matrix entries and coordinates, the rounding of the blend is counted as well as
                // that of the transform.
                Apply(absBlended, absXyz, w, &magnitude);
                for (int r = 0; r < 3; ++r)
                    ExpectClose(ReadKernelFloat(call.Out(i) + 12 * ch + r * 4), expected.v[r], magnitude.v[r] * 2, ch == 0 ? "position" : "direction");
            }
            if (variant.channels == 3)
            {
                // Compared exactly: the tangent's w must pass through untouched, neither
                // transformed nor scaled by the weights.
                EXPECT_EQ(i % 2 == 0 ? 1.0f : -1.0f, ReadKernelFloat(call.Out(i) + 36)) << "handedness copied";
            }
        }
    }
}

// Uses inputs whose results can be worked out by hand. Half of (2, 0, 0) plus half of (0, 2, 0)
// moves the origin to (1, 1, 0), and weights 1 and 1 on identities double everything, which shows
// that the kernels do not divide by the sum of the weights.
TEST_P(SkinKernelTest, IdentityBonesAndWeightRules)
{
    const SkinVariant& variant = GetParam();
    struct Case
    {
        const char* name;
        Matrix4x4f bones[2];
        float weights[4];
        float position[3];
        float expectedPosition[3];
        float directionScale; // normals and tangents times this
    };
    const Case cases[] = {
        {"two translations half each", {Translation(2, 0, 0), Translation(0, 2, 0)}, {0.5f, 0.5f, 0, 0}, {0, 0, 0}, {1, 1, 0}, 1.0f},
        {"weights summing to 2 on identities", {Matrix4x4f::identity, Matrix4x4f::identity}, {1, 1, 0, 0}, {1, -2, 3}, {2, -4, 6}, 2.0f},
        {"identity", {Matrix4x4f::identity, Matrix4x4f::identity}, {1, 0, 0, 0}, {1, -2, 3}, {1, -2, 3}, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both blending cases have a nonzero second weight, so a one-bone variant runs just the
        // identity case.
        if (variant.bones == 1 && c.weights[1] != 0.0f)
            continue; // one bone has no weights
        SkinCall call(variant, 2, 2);
        call.Bones()[0] = c.bones[0];
        call.Bones()[1] = c.bones[1];
        for (size_t i = 0; i < 2; ++i)
        {
            WriteFloats(call.Vertex(i), {c.position[0], c.position[1], c.position[2]});
            if (variant.channels >= 2)
                WriteFloats(call.Vertex(i) + 12, {0.0f, 0.6f, 0.8f});
            if (variant.channels == 3)
                WriteFloats(call.Vertex(i) + 24, {1.0f, 0.0f, 0.0f, -1.0f});
            // The last two indices point at any valid bone: their weights are 0.
            call.SetRecord(i, {c.weights[0], c.weights[1], c.weights[2], c.weights[3]}, {0, 1, 1, 0});
        }
        call.Run();
        for (size_t i = 0; i < 2; ++i)
        {
            const uint8_t* out = call.Out(i);
            for (int r = 0; r < 3; ++r)
                EXPECT_FLOAT_EQ(c.expectedPosition[r], ReadKernelFloat(out + 4 * r));
            if (variant.channels >= 2)
            {
                // In the translation case the scale is 1: the bones move the position but must
                // leave the normal as it was.
                EXPECT_FLOAT_EQ(0.0f, ReadKernelFloat(out + 12));
                EXPECT_FLOAT_EQ(0.6f * c.directionScale, ReadKernelFloat(out + 16));
                EXPECT_FLOAT_EQ(0.8f * c.directionScale, ReadKernelFloat(out + 20));
            }
            if (variant.channels == 3)
            {
                EXPECT_FLOAT_EQ(c.directionScale, ReadKernelFloat(out + 24));
                // Stays -1 even in the case where x, y and z are doubled.
                EXPECT_EQ(-1.0f, ReadKernelFloat(out + 36)) << "tangent w kept";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllVariants, SkinKernelTest, testing::ValuesIn(kSkinVariants),
                         [](const testing::TestParamInfo<SkinVariant>& info) { return std::string("Skin") + info.param.name; });

// The comparison is exact, with no tolerance: a bone of weight 0 must not change a single result,
// although its random matrix is real data.
TEST(SkinKernels, FourBonesWithTwoZeroWeightsEqualTwoBones)
{
    std::mt19937 rng(3);
    Matrix4x4f bones[3] = {RandomMatrix(rng), RandomMatrix(rng), RandomMatrix(rng)};
    // Six floats are the vertex and four more are the 16 spare bytes, so the end pointer passed
    // below is vertex + 6.
    const float vertex[6 + 4] = {0.3f, -0.7f, 0.2f, 0.0f, 1.0f, 0.0f};
    BoneInfluence2 two = {{0.5f, 0.5f}, {0, 1}};
    // The indices with zero weight still name an existing matrix, the third one.
    BoneInfluence four = {{0.5f, 0.5f, 0.0f, 0.0f}, {0, 1, 2, 2}};
    float outTwo[6], outFour[6];
    SkinVertices2PN(bones, vertex, vertex + 6, &two, outTwo);
    SkinVertices4PN(bones, vertex, vertex + 6, &four, outFour);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(outTwo[i], outFour[i]) << i;
}

namespace
{
// Output bytes per vertex: position, a normal from t = 1 on, k copied words, and a tangent at t =
// 2. For t = 1 and k = 3 that is 12 + 12 + 12 = 36.
size_t BatchOutputStride(int t, int k)
{
    return 12 + (t >= 1 ? 12 : 0) + 4 * k + (t == 2 ? 16 : 0);
}

// The parameter is an index into BatchTransformKernels, laid out as 6 * t + k with t from 0 to 2
// and k from 0 to 5.
class BatchKernelTest : public testing::TestWithParam<int>
{
};
}

TEST_P(BatchKernelTest, WritesPackedTransformedVerticesAndNothingMore)
{
    // Index 15, for example, gives t = 2 and k = 3.
    const int t = GetParam() / 6, k = GetParam() % 6;
    // Source vertex: position, normal, k words, 4 unrelated bytes, tangent.
    const size_t extraOffset = t >= 1 ? 24 : 12;
    // The 4 unrelated bytes keep the tangent from directly following the words, so a kernel must
    // take it from its own pointer. With t = 2 and k = 3 the words start at 24, the tangent at 40,
    // the source stride is 56 and the output stride 52.
    const size_t tangentOffset = extraOffset + 4 * k + 4;
    const size_t stride = tangentOffset + (t == 2 ? 16 : 0);
    const size_t kVertices = 17;
    GuardedBlock source(kVertices * stride + 16);
    GuardedBlock output(kVertices * BatchOutputStride(t, k), 0xEE);
    std::mt19937 rng(11 + GetParam());
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    for (size_t f = 0; f < kVertices * stride / 4; ++f)
        WriteFloats(source.Data() + 4 * f, {u(rng)});
    // The test on t sits in the loop condition, so the loop does nothing for kernels without a
    // tangent.
    for (size_t i = 0; t == 2 && i < kVertices; ++i)
        WriteFloats(source.Data() + i * stride + tangentOffset + 12, {i % 3 == 0 ? -1.0f : 1.0f});
    const Matrix4x4f m = RandomMatrix(rng);

    // The pointers to the extra words and to the tangent refer to the first vertex; later vertices
    // are found by adding the source stride. Kernels without a tangent get null.
    BatchTransformKernels[GetParam()](source.Data(), source.Data() + kVertices * stride, source.Data() + extraOffset, m, output.Data(),
                                      stride, t == 2 ? source.Data() + tangentOffset : nullptr);

    for (size_t i = 0; i < kVertices; ++i)
    {
        SCOPED_TRACE(i);
        const uint8_t* in = source.Data() + i * stride;
        const uint8_t* out = output.Data() + i * BatchOutputStride(t, k);
        Matrix4x4f absM;
        for (int e = 0; e < 16; ++e)
            absM.m_Data[e] = std::fabs(m.m_Data[e]);
        // Checks one transformed triple. Normals and tangents go through the same matrix as
        // positions, only with w = 0: no inverse transpose and no normalising is expected.
        auto check = [&](const uint8_t* from, const uint8_t* to, float w, const char* what) {
            const float xyz[3] = {ReadKernelFloat(from), ReadKernelFloat(from + 4), ReadKernelFloat(from + 8)};
            const float absXyz[3] = {std::fabs(xyz[0]), std::fabs(xyz[1]), std::fabs(xyz[2])};
            Vec4 magnitude;
            const Vec4 expected = Apply(m.m_Data, xyz, w, nullptr);
            Apply(absM.m_Data, absXyz, w, &magnitude);
            for (int r = 0; r < 3; ++r)
                ExpectClose(ReadKernelFloat(to + 4 * r), expected.v[r], magnitude.v[r], what);
        };
        check(in, out, 1.0f, "position");
        // Running offset in the packed output vertex. It advances past each part as that part is
        // checked and must end at the output stride.
        size_t at = 12;
        if (t >= 1)
        {
            check(in + 12, out + at, 0.0f, "normal");
            at += 12;
        }
        // A comparison of raw bytes, so the words must be copied bit for bit. With k = 0 the
        // length is zero and it passes.
        EXPECT_EQ(0, std::memcmp(in + extraOffset, out + at, 4 * k)) << "extra words copied";
        at += 4 * k;
        if (t == 2)
        {
            check(in + tangentOffset, out + at, 0.0f, "tangent");
            EXPECT_EQ(i % 3 == 0 ? -1.0f : 1.0f, ReadKernelFloat(out + at + 12));
            at += 16;
        }
        EXPECT_EQ(BatchOutputStride(t, k), at);
    }
}

// The range excludes 18, so indices 0 to 17 run, named T0K0 to T2K5.
INSTANTIATE_TEST_SUITE_P(AllKernels, BatchKernelTest, testing::Range(0, 18),
                         [](const testing::TestParamInfo<int>& info) {
                             return "T" + std::to_string(info.param / 6) + "K" + std::to_string(info.param % 6);
                         });

// Pins the largest layout with literal offsets: position at 0, normal at 12, words at 24 to 43,
// tangent at 44 to 59.
TEST(BatchKernels, PositionNormalFiveWordsAndTangentTake60Bytes)
{
    EXPECT_EQ(60u, BatchOutputStride(2, 5));
    // Two vertices through the identity land 60 bytes apart.
    const size_t stride = 64;
    // A source vertex uses 60 of its 64 bytes, so the last 4 must be skipped between vertices and
    // must not reach the output.
    GuardedBlock source(2 * stride + 16);
    GuardedBlock output(120, 0xEE);
    for (int i = 0; i < 2; ++i)
    {
        uint8_t* v = source.Data() + i * stride;
        WriteFloats(v, {float(i), 2, 3, 0, 0, 1});
        for (int w = 0; w < 5; ++w)
            WriteFloats(v + 24 + 4 * w, {100.0f + w});
        WriteFloats(v + 44, {0, 1, 0, -1});
    }
    // Index 17 is 6 * 2 + 5: tangent and five words.
    BatchTransformKernels[17](source.Data(), source.Data() + 2 * stride, source.Data() + 24, Matrix4x4f::identity, output.Data(), stride,
                              source.Data() + 44);
    const uint8_t* second = output.Data() + 60;
    EXPECT_EQ(1.0f, ReadKernelFloat(second));
    EXPECT_EQ(1.0f, ReadKernelFloat(second + 20));
    // The fifth word lies at 24 + 4 * 4 = 40 and was written as 100 + 4.
    EXPECT_EQ(104.0f, ReadKernelFloat(second + 40));
    EXPECT_EQ(1.0f, ReadKernelFloat(second + 48));
    EXPECT_EQ(-1.0f, ReadKernelFloat(second + 56));
}

// Sprite sources hold a position and a uv, 20 bytes per vertex. Colour, normal and tangent are the
// same for every vertex of a call: the colour is an argument, the other two come from the matrix.
TEST(SpriteKernels, ConstantNormalTangentAndColour)
{
    struct Variant
    {
        SpriteVertexKernel kernel;
        size_t stride;
        int normalAt; // -1 none
        int colorAt;
        int tangentAt; // -1 none
    };
    const Variant variants[] = {
        {SpriteVerticesColorUV, 24, -1, 12, -1},
        {SpriteVerticesNormalColorUV, 36, 12, 24, -1},
        {SpriteVerticesNormalColorUVTangent, 52, 12, 24, 36},
    };
    std::mt19937 rng(5);
    const Matrix4x4f matrices[] = {Matrix4x4f::identity, RandomMatrix(rng)};
    for (const Variant& variant : variants)
    {
        for (const Matrix4x4f& m : matrices)
        {
            SCOPED_TRACE(variant.stride);
            const size_t kVertices = 5;
            // Sprite sources have no spare bytes: the kernels read inside each vertex.
            GuardedBlock source(kVertices * 20);
            GuardedBlock output(kVertices * variant.stride, 0xEE);
            for (size_t i = 0; i < kVertices; ++i)
                WriteFloats(source.Data() + 20 * i, {float(i), -1.5f, 0.25f, 0.125f * i, 0.75f});
            variant.kernel(source.Data(), source.Data() + kVertices * 20, m, output.Data(), 0x11223344u);
            for (size_t i = 0; i < kVertices; ++i)
            {
                const uint8_t* in = source.Data() + 20 * i;
                const uint8_t* out = output.Data() + variant.stride * i;
                const float xyz[3] = {ReadKernelFloat(in), ReadKernelFloat(in + 4), ReadKernelFloat(in + 8)};
                const Vec4 p = Apply(m.m_Data, xyz, 1.0f, nullptr);
                // The fixed magnitude covers the largest possible sum of terms: entries up to 2
                // and coordinates up to 4, 1.5 and 0.25 give 8 + 3 + 0.5 + 2 = 13.5. Larger inputs
                // would need a larger value here.
                for (int r = 0; r < 3; ++r)
                    ExpectClose(ReadKernelFloat(out + 4 * r), p.v[r], 16.0f, "position");
                uint32_t color;
                std::memcpy(&color, out + variant.colorAt, 4);
                EXPECT_EQ(0x11223344u, color);
                EXPECT_EQ(0, std::memcmp(in + 12, out + variant.colorAt + 4, 8)) << "uv copied";
                if (variant.normalAt >= 0)
                {
                    // The normal is the negated third column of the matrix, taken over exactly and
                    // not normalised.
                    for (int r = 0; r < 3; ++r)
                        EXPECT_EQ(-m.m_Data[8 + r], ReadKernelFloat(out + variant.normalAt + 4 * r));
                }
                if (variant.tangentAt >= 0)
                {
                    // The tangent is the first column, also unscaled, with a w of -1.
                    for (int r = 0; r < 3; ++r)
                        EXPECT_EQ(m.m_Data[r], ReadKernelFloat(out + variant.tangentAt + 4 * r));
                    EXPECT_EQ(-1.0f, ReadKernelFloat(out + variant.tangentAt + 12));
                }
            }
        }
    }
    // With the identity: normal (0, 0, -1), tangent (1, 0, 0, -1).
    const float vertex[5] = {1, 2, 3, 0, 0};
    // 13 floats make the 52-byte vertex: normal at 3 to 5, colour at 6, uv at 7 and 8, tangent at
    // 9 to 12.
    float out[13];
    SpriteVerticesNormalColorUVTangent(reinterpret_cast<const uint8_t*>(vertex), reinterpret_cast<const uint8_t*>(vertex + 5),
                                       Matrix4x4f::identity, reinterpret_cast<uint8_t*>(out), 0);
    // Negating a zero entry may give -0, which still compares equal to 0.
    EXPECT_EQ(0.0f, out[3]);
    EXPECT_EQ(0.0f, out[4]);
    EXPECT_EQ(-1.0f, out[5]);
    EXPECT_EQ(1.0f, out[9]);
    EXPECT_EQ(0.0f, out[10]);
    EXPECT_EQ(0.0f, out[11]);
    EXPECT_EQ(-1.0f, out[12]);
}

TEST(MatrixKernels, ProductsWithABase)
{
    std::mt19937 rng(9);
    // Translation times scale: C3 (1, 2, 3, 1), upper 3x3 twice the identity.
    const Matrix4x4f translation = Translation(1, 2, 3), scale = Scale(2, 2, 2);
    Matrix4x4f products[2];
    // The order of the operands shows in the result: scale times translation would give a fourth
    // column of (2, 4, 6) where (1, 2, 3) is expected.
    MultiplyMatrices4x4(translation, scale, products[0]);
    MultiplyMatrixArrayWithBase4x4(Matrix4x4f::identity, &translation, &scale, &products[1], 1);
    for (const Matrix4x4f& product : products)
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(r == c ? 2.0f : 0.0f, product.Get(r, c));
        EXPECT_EQ(1.0f, product.m_Data[12]);
        EXPECT_EQ(2.0f, product.m_Data[13]);
        EXPECT_EQ(3.0f, product.m_Data[14]);
        EXPECT_EQ(1.0f, product.m_Data[15]);
    }

    // out[i] = (base * a[i]) * b[i], written over a.
    const Matrix4x4f base = RandomMatrix(rng);
    std::vector<Matrix4x4f> a = {RandomMatrix(rng), RandomMatrix(rng), RandomMatrix(rng)};
    const std::vector<Matrix4x4f> b = {RandomMatrix(rng), RandomMatrix(rng), RandomMatrix(rng)};
    // The call below overwrites a, so the expected products need this copy of the inputs.
    const std::vector<Matrix4x4f> original = a;
    MultiplyMatrixArrayWithBase4x4(base, a.data(), b.data(), a.data(), a.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        const Matrix4x4f expected = (base * original[i]) * b[i];
        // An absolute tolerance suits the range: entries up to 2 give at most 16 after the first
        // product and 128 after the second, where neighbouring floats are about 8e-6 apart.
        for (int e = 0; e < 16; ++e)
            EXPECT_NEAR(expected.m_Data[e], a[i].m_Data[e], 1e-4f) << i << " " << e;
    }
}

TEST(GuardedBlockDeathTest, AVertexBlockWithoutSpareBytesFaults)
{
    // The kernels' 16-byte loads reach past a 12-byte vertex: the guard page
    // turns that into a fault, so the guarded tests above would catch a
    // kernel reading beyond the spare bytes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto overRead = [] {
        // The blocks are made inside the lambda, so they belong to the child process that is meant
        // to die. The input is exactly one position long, without the 16 bytes that SkinCall adds.
        GuardedBlock input(12), output(12);
        // For a one-bone kernel this single index is the whole record.
        int32_t bone = 0;
        SkinVertices1P(&Matrix4x4f::identity, input.Data(), input.Data() + 12, &bone, output.Data());
    };
    EXPECT_DEATH(overRead(), "");
}
