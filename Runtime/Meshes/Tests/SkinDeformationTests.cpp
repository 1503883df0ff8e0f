// Skin deformation against a naive reference: every bones-per-vertex and
// channel set through the packed kernels and the generic ones, the padded
// last vertex, and blend-shape frames with their weight rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/SkinDeformation.h"
#include "Runtime/Meshes/Tests/GuardedBlock.h"
#include "Runtime/Meshes/VertexKernels.h"

namespace
{
// KernelCaseName indexes its table of names with these values and the tests add them into the
// random seed, so the two lists must keep the same order.
enum Channels
{
    kP,
    kPN,
    kPNT,
    kPT, // tangents without normals
};

// Byte positions within one vertex. The position sits at offset 0 in each layout used here, so it
// has no field of its own.
struct Layout
{
    int stride;
    int normalOffset; // -1 absent
    int tangentOffset;
};

// A position and a normal take 12 bytes each, a tangent 16 because of its w. Padding goes after
// the last channel and widens only the stride: kPNT with padding 8 gives stride 48, normal at 12,
// tangent at 24.
Layout PackedLayout(Channels channels, int padding)
{
    switch (channels)
    {
    case kP:
        return {12 + padding, -1, -1};
    case kPN:
        return {24 + padding, 12, -1};
    case kPNT:
        return {40 + padding, 12, 24};
    default:
        return {28 + padding, -1, 12};
    }
}

// A mesh of random vertices and influences over boneCount random matrices.
struct SkinFixture
{
    int vertexCount;
    int bones;
    Layout layout;
    std::vector<uint8_t> input; // 16 spare bytes after the last vertex
    std::vector<Matrix4x4f> matrices;
    std::vector<int32_t> one;
    std::vector<BoneInfluence2> two;
    std::vector<BoneInfluence> four;

    // The seed fixes the whole sequence of draws, so a failing case fails with the same data on
    // the next run. Adding or reordering a draw changes the data of the draws after it.
    SkinFixture(int count, int bonesPerVertex, Layout l, unsigned seed) : vertexCount(count), bones(bonesPerVertex), layout(l)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> value(-2.0f, 2.0f);
        input.resize(size_t(count) * size_t(l.stride) + 16);
        // The loop writes whole floats over the buffer, padding and spare bytes included. This
        // covers it fully because each stride is a multiple of 4. Tangent w gets a random value
        // too, which gives the later check that it is carried over something to catch.
        for (size_t i = 0; i < input.size() / 4; ++i)
        {
            const float f = value(random);
            std::memcpy(&input[i * 4], &f, 4);
        }
        const int boneCount = 5;
        matrices.resize(boneCount);
        for (Matrix4x4f& m : matrices)
            for (float& e : m.m_Data)
                e = value(random);
        std::uniform_int_distribution<int> bone(0, boneCount - 1);
        std::uniform_real_distribution<float> weight(0.0f, 1.0f);
        // The three influence arrays are filled whatever the bone count is; Influences then picks
        // the one that matches.
        for (int v = 0; v < count; ++v)
        {
            one.push_back(bone(random));
            const float w = weight(random);
            // The two weights add up to 1. The bones are drawn independently, so both entries may
            // name the same bone.
            two.push_back(BoneInfluence2{{w, 1.0f - w}, {bone(random), bone(random)}});
            float a = weight(random), b = weight(random), c = weight(random), d = weight(random);
            const float sum = a + b + c + d;
            // Dividing by the sum makes the four weights add up to 1, so the blended translation
            // is a true average of the bones' translations.
            four.push_back(BoneInfluence{{a / sum, b / sum, c / sum, d / sum}, {bone(random), bone(random), bone(random), bone(random)}});
        }
    }

    // The element type behind this untyped pointer follows the bone count: a bare int32_t index
    // for 1, BoneInfluence2 for 2, BoneInfluence otherwise. It must agree with the bonesPerVertex
    // that MakeInfo stores.
    const void* Influences() const
    {
        return bones == 1 ? static_cast<const void*>(one.data()) : bones == 2 ? static_cast<const void*>(two.data()) : four.data();
    }

    // The caller releases the result with FreeSkinMeshInfo. The matrices are copied into it, but
    // the vertices and influences are pointers into this fixture's vectors, so the fixture has to
    // stay alive and unchanged until the deformation is done.
    SkinMeshInfo* MakeInfo(void* output) const
    {
        SkinMeshInfo* info = AllocateSkinMeshInfo(int(matrices.size()), 0);
        info->boneCount = int(matrices.size());
        std::memcpy(static_cast<void*>(info->cachedPose), matrices.data(), sizeof(Matrix4x4f) * matrices.size());
        info->bonesPerVertex = bones;
        info->influences = Influences();
        info->inVertices = input.data();
        info->outVertices = output;
        info->inStride = info->outStride = layout.stride;
        info->hasNormals = layout.normalOffset >= 0;
        // An absent channel has offset -1, which is stored as 0. Only the has-flag tells it apart
        // from a real offset.
        info->normalOffset = std::max(layout.normalOffset, 0);
        info->hasTangents = layout.tangentOffset >= 0;
        info->tangentOffset = std::max(layout.tangentOffset, 0);
        info->vertexCount = vertexCount;
        return info;
    }

    // Blends the matrices element by element before any vertex is transformed. With one bone there
    // is no weight, and the matrix is taken as it is.
    void Blend(int v, float m[16]) const
    {
        for (int e = 0; e < 16; ++e)
        {
            if (bones == 1)
                m[e] = matrices[size_t(one[size_t(v)])].m_Data[e];
            else if (bones == 2)
                m[e] = two[size_t(v)].weight[0] * matrices[size_t(two[size_t(v)].boneIndex[0])].m_Data[e] +
                       two[size_t(v)].weight[1] * matrices[size_t(two[size_t(v)].boneIndex[1])].m_Data[e];
            else
            {
                m[e] = 0.0f;
                for (int k = 0; k < 4; ++k)
                    m[e] += four[size_t(v)].weight[k] * matrices[size_t(four[size_t(v)].boneIndex[k])].m_Data[e];
            }
        }
    }

    // The naive result for one float of the output (component c of the
    // channel at offset, w for a point).
    static float Apply(const float m[16], const float* in, int row, float w)
    {
        // The matrix is stored by columns, so one row's entries lie 4 apart and its translation is
        // at 12 + row. With w = 0 the translation drops out, as directions need. Nothing is
        // normalized afterwards, so the kernels must not rescale normals or tangents either.
        return m[row] * in[0] + m[4 + row] * in[1] + m[8 + row] * in[2] + m[12 + row] * w;
    }

    // Recomputes each vertex from the fixture's own input, so output must have the fixture's
    // stride and vertex count. A failed assertion inside the lambda leaves only the lambda, and
    // the remaining channels are still compared.
    void ExpectMatches(const uint8_t* output, const char* what) const
    {
        for (int v = 0; v < vertexCount; ++v)
        {
            float m[16];
            Blend(v, m);
            const uint8_t* in = input.data() + size_t(v) * size_t(layout.stride);
            const uint8_t* out = output + size_t(v) * size_t(layout.stride);
            auto check = [&](int offset, float w, const char* channel) {
                float source[4], got[3];
                // The floats are copied out of the byte buffers rather than read through a cast
                // pointer. Three components are enough, since Apply takes w separately.
                std::memcpy(source, in + offset, 12);
                std::memcpy(got, out + offset, 12);
                for (int r = 0; r < 3; ++r)
                {
                    const float expected = Apply(m, source, r, w);
                    // The tolerance is absolute near zero and grows with the value: 1e-4 for an
                    // expected 0, 1e-3 for an expected 9. The kernels may therefore add the terms
                    // in another order than Apply does.
                    ASSERT_NEAR(got[r], expected, 1e-4f * (1.0f + std::fabs(expected)))
                        << what << " vertex " << v << " " << channel << "[" << r << "]";
                }
            };
            check(0, 1.0f, "position");
            if (layout.normalOffset >= 0)
                check(layout.normalOffset, 0.0f, "normal");
            if (layout.tangentOffset >= 0)
            {
                check(layout.tangentOffset, 0.0f, "tangent");
                // Tangent w takes no part in the transform and must come through exactly, hence
                // the comparison without tolerance.
                float inW, outW;
                std::memcpy(&inW, in + layout.tangentOffset + 12, 4);
                std::memcpy(&outW, out + layout.tangentOffset + 12, 4);
                ASSERT_EQ(inW, outW) << what << " tangent w of vertex " << v;
            }
        }
    }
};

struct KernelCase
{
    int bones;
    Channels channels;
};

class SkinDeformKernelTest : public testing::TestWithParam<KernelCase>
{
};

TEST_P(SkinDeformKernelTest, PackedAndGenericKernelsMatchTheNaiveReference)
{
    const KernelCase c = GetParam();
    // Packed layout (the optimized kernels, except tangents without normals)
    // and a padded stride (always the generic ones).
    for (int padding : {0, 8})
    {
        SkinFixture fixture(37, c.bones, PackedLayout(c.channels, padding), unsigned(c.bones * 10 + c.channels + padding));
        // Bytes a kernel fails to write stay 0xCD, which read as a float is about -4.3e8. Inputs
        // and matrix elements lie within 2, so a real result is at most 3 * 4 + 2 = 14 in size and
        // the two cannot be confused.
        std::vector<uint8_t> deformed(size_t(fixture.vertexCount) * size_t(fixture.layout.stride), 0xCD);
        SkinMeshInfo* info = fixture.MakeInfo(deformed.data());
        DeformSkinnedMesh(*info);
        fixture.ExpectMatches(deformed.data(), padding == 0 ? "deformation" : "padded deformation");

        std::vector<uint8_t> generic(deformed.size(), 0xCD);
        // The generic kernel is also run directly, with the same info but its own output buffer.
        // In the packed layouts this checks it on data that DeformSkinnedMesh may send to an
        // optimized kernel.
        SkinVerticesGeneric(*info, fixture.input.data(), generic.data());
        fixture.ExpectMatches(generic.data(), "generic");
        FreeSkinMeshInfo(info);
    }
}

// The full product of three bone counts and four channel sets. Each entry runs with both paddings.
const KernelCase kKernelCases[] = {
    {1, kP}, {1, kPN}, {1, kPNT}, {1, kPT}, {2, kP}, {2, kPN}, {2, kPNT}, {2, kPT}, {4, kP}, {4, kPN}, {4, kPNT}, {4, kPT},
};

// Builds names such as "2BonesPNT" for {2, kPNT}. The test framework wants them unique and made of
// letters, digits or underscores.
std::string KernelCaseName(const testing::TestParamInfo<KernelCase>& info)
{
    static const char* const kNames[] = {"P", "PN", "PNT", "PT"};
    return std::to_string(info.param.bones) + "Bones" + kNames[info.param.channels];
}

INSTANTIATE_TEST_SUITE_P(AllKernels, SkinDeformKernelTest, testing::ValuesIn(kKernelCases), KernelCaseName);

TEST(SkinDeformationTest, OneVertexGoesThroughThePaddedCopyIntoAnOutputOfOneStride)
{
    // Input and output end at an inaccessible page: a 16-byte access past
    // the 12-byte vertex faults.
    for (Channels channels : {kP, kPT})
    {
        SkinFixture fixture(1, 4, PackedLayout(channels, 0), 7);
        const size_t stride = size_t(fixture.layout.stride);
        GuardedBlock input(stride), output(stride);
        // Only one stride is copied, leaving out the fixture's 16 spare bytes, so the guarded
        // input ends right behind the vertex. ExpectMatches still reads the fixture's own copy,
        // which holds the same bytes.
        std::memcpy(input.Data(), fixture.input.data(), stride);
        SkinMeshInfo* info = fixture.MakeInfo(output.Data());
        info->inVertices = input.Data();
        // Packed positions would take an optimized kernel through DeformSkinnedMesh, so the
        // generic one is called by name here.
        if (channels == kP)
            SkinVerticesGeneric(*info, input.Data(), output.Data());
        else
            DeformSkinnedMesh(*info); // tangents without normals take the generic kernel
        fixture.ExpectMatches(output.Data(), channels == kP ? "one vertex P" : "one vertex PT");
        FreeSkinMeshInfo(info);
    }
}

TEST(SkinDeformationTest, QualityValuesWithoutAKernelTakeFourBones)
{
    const struct
    {
        // Quality 0 defers to the level: level 2 gives 2 bones, while level 3 has no kernel and
        // gives 4. Qualities 1, 2 and 4 override the level, as {1, 4, 1} shows, and other
        // qualities give 4.
        int quality, level, bones;
    } cases[] = {{0, 2, 2}, {0, 1, 1}, {1, 4, 1}, {2, 1, 2}, {4, 1, 4}, {3, 1, 4}, {5, 1, 4}, {-1, 2, 4}, {0, 3, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(BonesPerVertexForQuality(c.quality, c.level), c.bones) << c.quality << " at level " << c.level;
}

// --- Blend shapes: three vertices of position only, no bones.

class BlendShapeTest : public testing::Test
{
protected:
    // The vertices are (0,0,0), (1,0,0) and (0,1,0), tightly packed at 12 bytes, followed by 16
    // spare bytes as in SkinFixture.
    void SetUp() override
    {
        const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        input.assign(reinterpret_cast<const uint8_t*>(positions), reinterpret_cast<const uint8_t*>(positions) + sizeof(positions));
        input.resize(input.size() + 16);
    }

    // A channel of frames; each frame moves vertex 1 by its delta.
    void AddChannel(std::initializer_list<std::pair<float, Vector3f>> frames, uint32_t vertex = 1)
    {
        MeshBlendShapeChannel channel;
        // Taken before the loop adds this channel's shapes, so it is the index of the first one. A
        // two-frame channel added after a single-frame one gets index 1 and count 2.
        channel.frameIndex = int32_t(data.shapes.size());
        channel.frameCount = int32_t(frames.size());
        for (const auto& frame : frames)
        {
            MeshBlendShape shape;
            // The index of the delta pushed further down, so it must be read before that push.
            // Shapes and full weights grow together, one entry each per frame, and share their
            // index.
            shape.firstVertex = uint32_t(data.vertices.size());
            shape.vertexCount = 1;
            data.shapes.push_back(shape);
            data.fullWeights.push_back(frame.first);
            data.vertices.push_back(BlendShapeVertex{frame.second, Vector3f(0, 0, 0), Vector3f(0, 0, 0), vertex});
        }
        data.channels.push_back(channel);
    }

    // Vertex 1 after deforming with the weights (and bones when given).
    Vector3f Deform(std::initializer_list<float> weights)
    {
        // With no bones, the result shows the blending alone. One weight is passed per channel, in
        // the order of the AddChannel calls.
        SkinMeshInfo* info = AllocateSkinMeshInfo(0, int(weights.size()));
        info->blendshapeCount = int(weights.size());
        std::copy(weights.begin(), weights.end(), info->blendshapeWeights);
        info->blendshapes = &data;
        info->inVertices = input.data();
        info->inStride = info->outStride = 12;
        info->vertexCount = 3;
        output.assign(36, 0xCD);
        info->outVertices = output.data();
        DeformSkinnedMesh(*info);
        FreeSkinMeshInfo(info);
        Vector3f p;
        std::memcpy(&p, output.data() + 12, 12);
        return p;
    }

    BlendShapeData data;
    // The output stays in the fixture after Deform returns, so a test can also look at vertices
    // other than vertex 1.
    std::vector<uint8_t> input, output;
};

TEST_F(BlendShapeTest, FrameWeightsFollowTheirFullWeights)
{
    AddChannel({{100.0f, Vector3f(0, 10, 0)}});                                // single frame
    AddChannel({{50.0f, Vector3f(0, 0, 10)}, {100.0f, Vector3f(0, 0, 20)}}); // two frames
    // For weight 75 between full weights 50 and 100, the later frame gets (75 - 50) / (100 - 50) =
    // 0.5 and the earlier one the other 0.5: 0.5 * 10 + 0.5 * 20 = 15. For weight 25 the first
    // frame gets 25 / 50 = 0.5, giving 5. Past the last frame the result is 20, not 10 + 20.
    const struct
    {
        float single, pair;
        Vector3f expected;
        const char* what;
    } cases[] = {
        {150.0f, 0.0f, Vector3f(1, 10, 0), "weight 150 on a frame of full weight 100 applies it at 1"},
        {50.0f, 0.0f, Vector3f(1, 5, 0), "half the full weight, half the delta"},
        {0.0f, 25.0f, Vector3f(1, 0, 5), "below the first frame: the first frame scaled"},
        {0.0f, 75.0f, Vector3f(1, 0, 15), "between frames: linear (0.5 of each)"},
        {0.0f, 150.0f, Vector3f(1, 0, 20), "above the last: the last at 1, the one before skipped"},
        {0.00005f, 0.0f, Vector3f(1, 0, 0), "weights up to 0.0001 do nothing"},
    };
    for (const auto& c : cases)
    {
        const Vector3f p = Deform({c.single, c.pair});
        EXPECT_NEAR(p.x, c.expected.x, 1e-5f) << c.what;
        EXPECT_NEAR(p.y, c.expected.y, 1e-5f) << c.what;
        EXPECT_NEAR(p.z, c.expected.z, 1e-5f) << c.what;
    }
    // The other vertices are copied unchanged.
    float first[3];
    std::memcpy(first, output.data(), 12);
    EXPECT_EQ(first[0], 0.0f);
}

TEST_F(BlendShapeTest, EqualNeighbouringFullWeightsApplyTheLaterFrameAtOne)
{
    // Interpolating between these frames would divide by 100 - 100 = 0. The two deltas use
    // different axes, so y = 0 with z = 4 shows that only the later frame was applied.
    AddChannel({{100.0f, Vector3f(0, 1, 0)}, {100.0f, Vector3f(0, 0, 4)}});
    const Vector3f p = Deform({100.0f});
    EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z));
    EXPECT_NEAR(p.y, 0.0f, 1e-6f);
    EXPECT_NEAR(p.z, 4.0f, 1e-6f);
}

TEST_F(BlendShapeTest, EntriesOutsideTheirArraysAreSkipped)
{
    AddChannel({{100.0f, Vector3f(0, 1, 0)}}, 3);       // names vertex 3 of 3
    AddChannel({{100.0f, Vector3f(0, 0, 1)}});
    // The run starts at delta 1, so 1 + 5 = 6 passes the four deltas present once the remaining
    // channels are added.
    data.shapes.back().vertexCount = 5;                  // its run leaves the deltas
    AddChannel({{100.0f, Vector3f(2, 0, 0)}});
    // This channel starts at shape 2, and 2 + 4 = 6 passes the four shapes present at the end.
    data.channels.back().frameCount = 4;                 // frames past the end
    AddChannel({{100.0f, Vector3f(0, 0, 7)}});           // a sound channel
    const Vector3f p = Deform({100.0f, 100.0f, 100.0f, 100.0f});
    // Vertex 1 starts at (1, 0, 0). Applying the third channel would make x 3, and applying the
    // second would make z 8, so each wrongly used entry shows up in the result.
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 7.0f);
}

TEST_F(BlendShapeTest, BlendedVerticesAreSkinnedWhenThereAreBones)
{
    AddChannel({{100.0f, Vector3f(0, 1, 0)}});
    SkinMeshInfo* info = AllocateSkinMeshInfo(1, 1);
    info->boneCount = 1;
    info->cachedPose[0] = Matrix4x4f::identity;
    // Element (0, 3) is the x translation, so this single bone is a pure shift.
    info->cachedPose[0].Get(0, 3) = 10.0f; // moves x by 10
    const int32_t influences[3] = {0, 0, 0};
    info->bonesPerVertex = 1;
    info->influences = influences;
    info->blendshapeCount = 1;
    info->blendshapeWeights[0] = 100.0f;
    info->blendshapes = &data;
    info->inVertices = input.data();
    info->inStride = info->outStride = 12;
    info->vertexCount = 3;
    float out[9] = {};
    info->outVertices = out;
    DeformSkinnedMesh(*info);
    FreeSkinMeshInfo(info);
    // out[3] to out[5] is vertex 1. Blending makes it (1, 1, 0) and the bone then shifts it to
    // (11, 1, 0). Vertex 0 has no delta and gets only the shift.
    EXPECT_EQ(out[3], 11.0f);
    EXPECT_EQ(out[4], 1.0f);
    EXPECT_EQ(out[0], 10.0f);
    // The source is untouched.
    float source[9];
    std::memcpy(source, input.data(), sizeof(source));
    // source[4] is y of vertex 1, the one value the blend shape changes. It is still 0, so the
    // blended vertices went somewhere other than the input.
    EXPECT_EQ(source[4], 0.0f);
}

TEST_F(BlendShapeTest, WithoutBlendShapesOrBonesTheVerticesAreCopied)
{
    SkinMeshInfo* info = AllocateSkinMeshInfo(0, 0);
    // Zero bones and zero channels must still give a usable pose pointer.
    ASSERT_NE(info->cachedPose, nullptr) << "sized as for one bone";
    info->inVertices = input.data();
    info->inStride = info->outStride = 12;
    info->vertexCount = 3;
    std::vector<uint8_t> out(36, 0xCD);
    info->outVertices = out.data();
    DeformSkinnedMesh(*info);
    FreeSkinMeshInfo(info);
    EXPECT_EQ(0, std::memcmp(out.data(), input.data(), 36));
}
} // namespace
