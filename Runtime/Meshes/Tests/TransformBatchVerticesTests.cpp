/*
 * Runs TransformBatchVertices over small vertex blocks and compares the output with values
 * computed from the plain formulas. RunBatch lays out random source vertices as a MeshLayout asks,
 * makes the call and builds the expected words in output order: position, normal, colour, texture
 * coordinate, extra block, tangent. ExpectMatches then compares floats within a tolerance and
 * copied bytes exactly. Other tests compare two layouts of the same mesh with each other and check
 * a few results worked out by hand.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/Tests/GuardedBlock.h"
#include "Runtime/Meshes/TransformBatchVertices.h"

namespace
{
// A mesh as batching meets it: stream 0 holds position, then (optionally)
// normal and tangent; the extra block is interleaved after them or in a
// stream of its own.
struct MeshLayout
{
    bool normal;
    bool tangent;
    // In bytes. The expected output is built in words of four, so this must be a multiple of 4.
    uint32_t extraSize;
    bool extraOwnStream;
    uint32_t flags;
};

size_t OutputStride(const MeshLayout& l)
{
    // A normal or tangent takes its room once, whether the mesh has it or a flag adds it. With an
    // 8-byte extra block, no normal or tangent and all four add flags this gives 12 + 12 + 4 + 8 +
    // 8 + 16 = 60.
    return 12 + (l.normal || (l.flags & kBatchAddNormal) ? 12 : 0) + (l.flags & kBatchAddColor ? 4 : 0) +
           (l.flags & kBatchAddTexCoord ? 8 : 0) + l.extraSize + (l.tangent || (l.flags & kBatchAddTangent) ? 16 : 0);
}

float ReadFloat(const uint8_t* p)
{
    // Copied rather than read through a cast pointer, as the bytes need not be aligned for a
    // float.
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

struct BatchRun
{
    std::vector<uint8_t> output;
    std::vector<float> expected; // NaN marks bytes compared exactly (extra words)
    // Runs in step with expected, four bytes for each entry, so word i starts at 4 * i. Words
    // compared as floats hold zeros here as placeholders.
    std::vector<uint8_t> expectedBytes;
};

// Runs TransformBatchVertices over random vertices in guarded memory and
// builds the expected output from the formulas.
BatchRun RunBatch(const MeshLayout& l, const Matrix4x4f& m, uint32_t vertices, unsigned seed)
{
    // An offset of -1 says that the mesh lacks the channel. The tangent moves up to byte 12 when
    // there is no normal before it.
    const int normalOffset = l.normal ? 12 : -1;
    const int tangentOffset = l.tangent ? (l.normal ? 24 : 12) : -1;
    const size_t streamExtraOffset = 12 + (l.normal ? 12 : 0) + (l.tangent ? 16 : 0);
    // Four spare bytes end each vertex, so the stride is never just the sum of the channels. With
    // normal, tangent and an interleaved 20-byte block it is 40 + 20 + 4 = 64.
    const size_t stride = streamExtraOffset + (l.extraOwnStream ? 0 : l.extraSize) + 4;
    // The sources have 16 bytes to spare after the last vertex. The output has exactly the size
    // needed, so a write beyond the last vertex leaves the block.
    GuardedBlock source(vertices * stride + 16);
    GuardedBlock extraStream(vertices * l.extraSize + 16);
    GuardedBlock output(vertices * OutputStride(l), 0xEE);
    // The same vertices whatever the layout: positions, normals, tangents and
    // extra words are drawn in one order.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (uint32_t v = 0; v < vertices; ++v)
    {
        uint8_t* in = source.Data() + v * stride;
        // All ten values are drawn even when the normal or tangent is not stored. Skipping them
        // would shift the random sequence, and layouts with the same seed and extra size would no
        // longer get the same vertices.
        float values[10];
        for (float& f : values)
            f = u(rng);
        std::memcpy(in, values, 12);
        if (l.normal)
            std::memcpy(in + normalOffset, values + 3, 12);
        if (l.tangent)
            std::memcpy(in + tangentOffset, values + 6, 16);
        uint8_t* e = l.extraOwnStream ? extraStream.Data() + v * l.extraSize : in + streamExtraOffset;
        for (uint32_t i = 0; i < l.extraSize; ++i)
            e[i] = static_cast<uint8_t>(rng());
    }
    // Without extra bytes the pointer is null, whichever stream the layout names.
    const uint8_t* extra = l.extraSize == 0 ? nullptr : l.extraOwnStream ? extraStream.Data() : source.Data() + streamExtraOffset;
    const size_t extraStride = l.extraOwnStream ? l.extraSize : stride;
    TransformBatchVertices(output.Data(), m, vertices, source.Data(), normalOffset, tangentOffset, stride, extra, l.extraSize, extraStride,
                           l.flags);

    Matrix3x3 normalMatrix;
    normalMatrix.FromMatrix4x4(m);
    // The flag changes only the matrix for normals. Positions and tangents use m in either case.
    if (l.flags & kBatchNormalInverseTranspose)
        normalMatrix.InvertTranspose();
    BatchRun run;
    // Copied out, since the guarded block ends with this function.
    run.output.assign(output.Data(), output.Data() + output.Size());
    for (uint32_t v = 0; v < vertices; ++v)
    {
        const uint8_t* in = source.Data() + v * stride;
        auto vec3 = [](const uint8_t* p) { return Vector3f(ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8)); };
        auto push = [&](std::initializer_list<float> values) {
            for (float f : values)
            {
                run.expected.push_back(f);
                run.expectedBytes.insert(run.expectedBytes.end(), 4, 0);
            }
        };
        const Vector3f p = m.MultiplyPoint3(vec3(in));
        // The pushes from here on follow the order of the output; moving one would compare words
        // of different channels.
        push({p.x, p.y, p.z});
        if (l.normal)
        {
            // The result is not normalised: a scaling matrix also scales the normals.
            const Vector3f n = normalMatrix.MultiplyVector3(vec3(in + normalOffset));
            push({n.x, n.y, n.z});
        }
        else if (l.flags & kBatchAddNormal)
            push({0, 0, 1});
        if (l.flags & kBatchAddColor)
        {
            // White is four 0xFF bytes, which read as a float are a NaN and equal nothing, so this
            // word is compared as bytes.
            run.expected.push_back(NAN);
            run.expectedBytes.insert(run.expectedBytes.end(), 4, 0xFF);
        }
        if (l.flags & kBatchAddTexCoord)
            push({0, 0});
        for (uint32_t w = 0; w < l.extraSize / 4; ++w)
        {
            run.expected.push_back(NAN);
            const uint8_t* e = extra + v * extraStride + 4 * w;
            run.expectedBytes.insert(run.expectedBytes.end(), e, e + 4);
        }
        if (l.tangent)
        {
            // Only x, y and z are transformed; the fourth component is carried over as it is.
            const Vector3f t = m.MultiplyVector3(vec3(in + tangentOffset));
            push({t.x, t.y, t.z, ReadFloat(in + tangentOffset + 12)});
        }
        else if (l.flags & kBatchAddTangent)
            push({1, 0, 0, 1});
    }
    return run;
}

void ExpectMatches(const BatchRun& run)
{
    // Checked first, because the loop below reads the output up to the size of the expected words.
    ASSERT_EQ(run.expected.size() * 4, run.output.size());
    for (size_t i = 0; i < run.expected.size(); ++i)
    {
        if (std::isnan(run.expected[i]))
            EXPECT_EQ(0, std::memcmp(run.output.data() + 4 * i, run.expectedBytes.data() + 4 * i, 4)) << "word " << i;
        else
        {
            const float got = ReadFloat(run.output.data() + 4 * i);
            // The tolerance grows with values above 1 and stays fixed below, so a sum that cancels
            // to nearly 0 is not held to an impossible precision.
            EXPECT_NEAR(run.expected[i], got, 16 * FLT_EPSILON * std::max(1.0f, std::fabs(run.expected[i]))) << "word " << i;
        }
    }
}

Matrix4x4f SomeMatrix()
{
    Matrix4x4f m;
    // The upper 3x3 part is no rotation, so it differs from its inverse transpose and a mix-up of
    // the two shows. Its determinant is about 1.4, so it can be inverted.
    const float values[16] = {0.8f, 0.1f, -0.3f, 0, -0.2f, 1.5f, 0.4f, 0, 0.3f, -0.6f, 0.9f, 0, 4, -5, 6, 1};
    std::memcpy(m.m_Data, values, sizeof(values));
    return m;
}
}

TEST(TransformBatchVertices, EveryRoutineMatchesTheFormulas)
{
    const MeshLayout cases[] = {
        // Specialised kernels.
        {false, false, 0, false, 0},
        {true, false, 8, false, 0},
        {true, true, 20, false, 0},
        {false, false, 12, false, 0},
        // General routines: large or separate extra blocks, flags, tangent without normal.
        {true, true, 24, false, 0},
        {true, false, 28, false, 0},
        {true, true, 8, true, 0},
        {false, true, 4, false, 0},
        {true, true, 12, false, kBatchNormalInverseTranspose},
        {false, false, 8, false, kBatchAddNormal | kBatchAddColor | kBatchAddTexCoord | kBatchAddTangent},
        {true, false, 0, true, kBatchAddColor | kBatchAddTangent | kBatchNormalInverseTranspose},
        {false, true, 0, false, kBatchAddNormal},
    };
    int index = 0;
    for (const MeshLayout& c : cases)
    {
        SCOPED_TRACE(index++);
        // One vertex alone, and seven, which leaves a remainder for a loop that takes two or four
        // at a time.
        for (uint32_t vertices : {1u, 7u})
            ExpectMatches(RunBatch(c, SomeMatrix(), vertices, 21 + index));
    }
}

TEST(TransformBatchVertices, SeparateOrLargeExtraBlocksGiveTheSameVertices)
{
    // The same mesh with a 20-byte block: interleaved (kernel) and in its own stream (general routine).
    const BatchRun kernel = RunBatch({true, true, 20, false, 0}, SomeMatrix(), 9, 5);
    // Seed, count and extra size match the call above, so both runs hold the same vertices and
    // differ only in where the extra block lies.
    const BatchRun general = RunBatch({true, true, 20, true, 0}, SomeMatrix(), 9, 5);
    ASSERT_EQ(kernel.output.size(), general.output.size());
    for (size_t i = 0; i < kernel.expected.size(); ++i)
    {
        if (std::isnan(kernel.expected[i]))
            EXPECT_EQ(0, std::memcmp(kernel.output.data() + 4 * i, general.output.data() + 4 * i, 4));
        else
            EXPECT_NEAR(ReadFloat(kernel.output.data() + 4 * i), ReadFloat(general.output.data() + 4 * i),
                    8 * FLT_EPSILON * std::max(1.0f, std::fabs(kernel.expected[i])));
    }
}

TEST(TransformBatchVertices, FillsAndNormalMatrices)
{
    // Position, then normal (1, 0, 0), then four zeros as spare room behind the one vertex.
    const float position[3 + 3 + 4] = {1, 2, 3, 1, 0, 0};
    // No normals, no colours: (0, 0, 1) and white.
    {
        uint8_t out[12 + 12 + 4] = {};
        TransformBatchVertices(out, Matrix4x4f::identity, 1, reinterpret_cast<const uint8_t*>(position), -1, -1, 12, nullptr, 0, 0,
                               kBatchAddNormal | kBatchAddColor);
        EXPECT_EQ(0.0f, ReadFloat(out + 12));
        EXPECT_EQ(0.0f, ReadFloat(out + 16));
        EXPECT_EQ(1.0f, ReadFloat(out + 20));
        EXPECT_EQ(0xFF, out[24]);
        EXPECT_EQ(0xFF, out[27]);
    }
    // x scaled by 2: (1, 0, 0) with the inverse transpose is (0.5, 0, 0), without it (2, 0, 0).
    Matrix4x4f scale = Matrix4x4f::identity;
    // Its inverse transpose has 0.5 in this place, so the x of the normal tells which matrix was
    // used.
    scale.m_Data[0] = 2;
    struct Case
    {
        uint32_t flags;
        float x;
    };
    for (const Case& c : {Case{kBatchNormalInverseTranspose, 0.5f}, Case{0, 2.0f}})
    {
        uint8_t out[24] = {};
        TransformBatchVertices(out, scale, 1, reinterpret_cast<const uint8_t*>(position), 12, -1, 24, nullptr, 0, 0, c.flags);
        // The position is scaled by 2 whether or not the flag is set.
        EXPECT_EQ(2.0f, ReadFloat(out));
        EXPECT_EQ(c.x, ReadFloat(out + 12));
        EXPECT_EQ(0.0f, ReadFloat(out + 16));
        EXPECT_EQ(0.0f, ReadFloat(out + 20));
    }
}
