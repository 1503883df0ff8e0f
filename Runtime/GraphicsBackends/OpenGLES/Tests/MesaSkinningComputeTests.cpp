// Transform-feedback skinning against a CPU reference, and compute kernels,
// buffers, targets and barriers, on Mesa's OpenGL ES 3.1.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GraphicsBackends/OpenGLES/DrawPathGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GLESHost.h"
#include "Runtime/GraphicsBackends/OpenGLES/GfxDeviceGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GlslGpuProgramGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/GraphicsCapsGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/SkinningGLES.h"
#include "Runtime/GraphicsBackends/OpenGLES/Tests/DrawTestSupport.h"
#include "Runtime/GraphicsBackends/OpenGLES/Tests/GLTestSupport.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/GpuProgramParameterList.h"

namespace
{
class MesaLevel3Test : public MesaGLESTest
{
protected:
    // Hides the base class's Open, so that each test in this fixture runs at level 3 and chooses
    // only whether GL calls are counted.
    void Open(bool countCalls = false) { MesaGLESTest::Open(3, countCalls); }
};

// --- Skinning.

const int kVertexCount = 5;
// Chosen so that the pose buffer has to round its capacity up, 13 to 16, and small enough for the
// bone indices to wrap around.
const int kBones = 13;

// One set of input for both sides: source, influences and bones go to the GPU, while index and
// weight keep the same influences in a form SkinOnCPU can read.
struct SkinFixture
{
    std::vector<float> source;            // position, normal
    // With one bone a vertex takes 4 bytes, the index alone. Otherwise its weights come first and
    // its indices after them: 16 bytes for two bones, 32 for four.
    std::vector<uint8_t> influences;      // layout of the bone count
    std::vector<Matrix4x4f> bones;
    std::vector<std::vector<int>> index;  // per vertex
    std::vector<std::vector<float>> weight;
};

SkinFixture MakeSkinFixture(int bonesPerVertex)
{
    SkinFixture f;
    for (int b = 0; b < kBones; ++b)
    {
        Matrix4x4f m;
        // Each bone gets a different translation, rotation and x scale, so picking a wrong bone
        // changes the result. The uneven scale also changes the length of normals, which makes the
        // renormalising step matter.
        m.SetTRS(Vector3f(0.1f * b, -0.2f * b, 0.05f * b), Normalize(Quaternionf(0.1f * b, 0.2f, 0.0f, 1.0f)),
                 Vector3f(1.0f + 0.1f * b, 1.0f, 1.0f));
        f.bones.push_back(m);
    }
    for (int v = 0; v < kVertexCount; ++v)
    {
        const float p[6] = {float(v), 1.0f - v * 0.5f, 0.25f * v, 0.0f, 1.0f, 0.0f};
        f.source.insert(f.source.end(), p, p + 6);
        std::vector<int> idx;
        std::vector<float> w;
        for (int k = 0; k < bonesPerVertex; ++k)
        {
            // The bones of one vertex are all different: vertex 4 takes 12, then 17, 22 and 27
            // modulo 13, which are 4, 9 and 1.
            idx.push_back((v * 3 + k * 5) % kBones);
            // The weights add up to 1 for each count: 1 alone, 0.5 + 0.5, or 0.5 and three times
            // 0.5 / 3. Otherwise the blended matrix would scale the position.
            w.push_back(bonesPerVertex == 1 ? 1.0f : (k == 0 ? 0.5f : 0.5f / float(bonesPerVertex - 1)));
        }
        f.index.push_back(idx);
        f.weight.push_back(w);
        auto put = [&f](const void* data, size_t size) {
            const uint8_t* bytes = static_cast<const uint8_t*>(data);
            f.influences.insert(f.influences.end(), bytes, bytes + size);
        };
        if (bonesPerVertex == 1)
            put(&idx[0], 4);
        else
        {
            put(w.data(), 4 * size_t(bonesPerVertex));
            put(idx.data(), 4 * size_t(bonesPerVertex));
        }
    }
    return f;
}

// The naive reference: weighted sum of bone matrices applied to the vertex.
void SkinOnCPU(const SkinFixture& f, int v, float outPos[3], float outNormal[3])
{
    Matrix4x4f blended;
    // The loop below adds to the matrix, so it has to start from zero.
    blended.SetZero();
    for (size_t k = 0; k < f.index[size_t(v)].size(); ++k)
        for (int e = 0; e < 16; ++e)
            blended.m_Data[e] += f.bones[size_t(f.index[size_t(v)][k])].m_Data[e] * f.weight[size_t(v)][k];
    // Positions use w = 1 so that the bones' translation applies, normals use w = 0 so that it
    // does not. Both go through the same blended matrix, and the normal is brought back to length
    // 1 afterwards.
    const Vector4f p = blended.MultiplyVector4(Vector4f(f.source[size_t(v) * 6], f.source[size_t(v) * 6 + 1], f.source[size_t(v) * 6 + 2], 1.0f));
    const Vector4f n = blended.MultiplyVector4(Vector4f(f.source[size_t(v) * 6 + 3], f.source[size_t(v) * 6 + 4], f.source[size_t(v) * 6 + 5], 0.0f));
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    outPos[0] = p.x, outPos[1] = p.y, outPos[2] = p.z;
    outNormal[0] = n.x / length, outNormal[1] = n.y / length, outNormal[2] = n.z / length;
}

// A case reaches its method by changing the limits and not by asking for it, so the choice itself
// is tested along with the skinning.
struct MethodCase
{
    const char* name;
    TFMethodKind kind;
    int maxVertexUniformComponents; // -1: the driver's
    bool useUniformBuffers;
};
}

TEST_F(MesaLevel3Test, GpuSkinningMatchesTheCpuForEachMethodAndBoneCount)
{
    // Each row takes away one more option. With no uniform components left the bones do not fit
    // plain uniforms and move to a uniform block; with blocks switched off as well, the texture
    // remains.
    const MethodCase methods[] = {{"uniforms", kTFMethodUniform, -1, true},
                                  {"uniform block", kTFMethodUniformBuffer, 0, true},
                                  {"texture", kTFMethodTexture, 0, false}};
    for (const MethodCase& method : methods)
        for (int bonesPerVertex : {1, 2, 4})
        {
            SCOPED_TRACE(std::string(method.name) + " x" + std::to_string(bonesPerVertex));
            Open();
            // The limits are changed after Open and before the pose is filled, because
            // UpdateSkinPoseBuffer is where the method is chosen.
            SkinningLimitsGLES& limits = GetSkinningLimitsGLES();
            if (method.maxVertexUniformComponents >= 0)
                limits.maxVertexUniformComponents = method.maxVertexUniformComponents;
            limits.useUniformBuffers = method.useUniformBuffers;

            const SkinFixture f = MakeSkinFixture(bonesPerVertex);
            TestVertexBufferGLES source(device->Api(), f.source.data(), f.source.size() * 4);
            TestVertexBufferGLES influences(device->Api(), f.influences.data(), f.influences.size());
            // Created without data and with size 0, so what is read back later comes from the
            // skinning.
            TestVertexBufferGLES destination(device->Api(), nullptr, 0);
            GPUSkinPoseBuffer pose = device->CreateGPUSkinningPoseBuffer();
            ASSERT_NE(pose, nullptr);
            device->UpdateSkinPoseBuffer(pose, f.bones.data(), kBones);
            TransformFeedbackSkinPoseBuffer* tf = static_cast<TransformFeedbackSkinPoseBuffer*>(pose);
            EXPECT_EQ(tf->GetBoneCapacity(), 16) << "13 bones round up to 16";
            ASSERT_NE(tf->GetMethod(), nullptr);
            EXPECT_EQ(tf->GetMethod()->GetKind(), method.kind);

            GpuSkinningInfo info;
            info.sourceBuffer = &source;
            // Six floats per vertex, position and normal, 24 bytes. The output read back below has
            // the same layout.
            info.sourceStride = 24;
            info.boneInfluences = &influences;
            info.vertexCount = kVertexCount;
            info.bonesPerVertex = bonesPerVertex;
            info.channelMask = 0x3; // position and normal
            info.flush = false;
            device->SkinOnGPU(info, pose, &destination);
            EXPECT_EQ(GetPendingSkinJobCount(), 1u) << "queued until a flush";
            EXPECT_EQ(destination.updatedMarks, 0) << "nothing drawn before a flush";
            info.flush = true;
            device->SkinOnGPU(info, pose, &destination);
            EXPECT_EQ(GetPendingSkinJobCount(), 0u);
            // The flush runs the job queued before it as well as its own, and each marks the
            // destination once.
            EXPECT_EQ(destination.updatedMarks, 2);

            const std::vector<uint8_t> bytes = destination.Read(size_t(kVertexCount) * 24);
            const float* out = reinterpret_cast<const float*>(bytes.data());
            for (int v = 0; v < kVertexCount; ++v)
            {
                float p[3], n[3];
                SkinOnCPU(f, v, p, n);
                for (int c = 0; c < 3; ++c)
                {
                    // Vertex v starts at float v * 6, with the normal three floats further on. The
                    // tolerance allows for rounding that differs between the GPU and the CPU.
                    EXPECT_NEAR(out[v * 6 + c], p[c], 1e-4f) << "vertex " << v << " position " << c;
                    EXPECT_NEAR(out[v * 6 + 3 + c], n[c], 1e-4f) << "vertex " << v << " normal " << c;
                }
            }
            device->DeleteGPUSkinningPoseBuffer(pose);
            // Each combination opens a new device, so this one is closed here, after its pose has
            // been deleted.
            TearDown();
        }
}

TEST_F(MesaLevel3Test, CapacityKeepsTheMethodWhileItFits)
{
    Open();
    GetSkinningLimitsGLES().maxVertexUniformComponents = 1024; // the uniform method up to 81 bones
    // More matrices than the largest update below takes, 88, so the same array serves all three.
    std::vector<Matrix4x4f> bones(96, Matrix4x4f::identity);
    GPUSkinPoseBuffer pose = device->CreateGPUSkinningPoseBuffer();
    TransformFeedbackSkinPoseBuffer* tf = static_cast<TransformFeedbackSkinPoseBuffer*>(pose);
    device->UpdateSkinPoseBuffer(pose, bones.data(), 80);
    const TFMethod* first = tf->GetMethod();
    EXPECT_EQ(first->GetKind(), kTFMethodUniform);
    device->UpdateSkinPoseBuffer(pose, bones.data(), 75);
    // 75 bones round up to the capacity of 80 that is already there, so the pose keeps the very
    // same method object, not just one of the same kind.
    EXPECT_EQ(tf->GetMethod(), first) << "capacity 80 again";
    device->UpdateSkinPoseBuffer(pose, bones.data(), 88);
    EXPECT_EQ(tf->GetMethod()->GetKind(), kTFMethodUniformBuffer) << "88 bones leave the uniform method";
    device->DeleteGPUSkinningPoseBuffer(pose);
}

// Jobs the device cannot run are dropped with an error instead of drawing
// with a missing method or program.
TEST_F(MesaLevel3Test, SkinJobsWithoutPoseOrProgramAreDropped)
{
    Open();
    const SkinFixture f = MakeSkinFixture(1);
    TestVertexBufferGLES source(device->Api(), f.source.data(), f.source.size() * 4);
    TestVertexBufferGLES influences(device->Api(), f.influences.data(), f.influences.size());
    TestVertexBufferGLES destination(device->Api(), nullptr, 0);
    GpuSkinningInfo info;
    info.sourceBuffer = &source;
    info.sourceStride = 24;
    info.boneInfluences = &influences;
    info.vertexCount = kVertexCount;
    info.channelMask = 0x3;

    // Never updated, so it has no bones and no method has been chosen for it.
    GPUSkinPoseBuffer never = device->CreateGPUSkinningPoseBuffer();
    {
        LogCapture log;
        device->SkinOnGPU(info, never, &destination);
        EXPECT_EQ(log.CountContaining("the skinning job is dropped"), 1u);
        EXPECT_EQ(destination.updatedMarks, 0);
    }

    // More uniform vectors than the driver takes: the program does not build.
    GetSkinningLimitsGLES().maxVertexUniformComponents = 1 << 20;
    // The raised limit lets 4000 bones pass as plain uniforms when the method is chosen. The
    // failure then comes later, when the driver has to build the program.
    std::vector<Matrix4x4f> bones(4000, Matrix4x4f::identity);
    GPUSkinPoseBuffer huge = device->CreateGPUSkinningPoseBuffer();
    device->UpdateSkinPoseBuffer(huge, bones.data(), 4000);
    {
        LogCapture log;
        device->SkinOnGPU(info, huge, &destination);
        EXPECT_EQ(log.CountMessage("GPU skinning: the skinning program could not be built; the skinning job is dropped."),
                  1u);
        // The failed job has left the queue, so a later flush does not try it again.
        EXPECT_EQ(GetPendingSkinJobCount(), 0u);
        EXPECT_EQ(destination.updatedMarks, 0);
    }
    device->DeleteGPUSkinningPoseBuffer(never);
    device->DeleteGPUSkinningPoseBuffer(huge);
}

// With a single bone the weight is 1 and the influence buffer holds no weights, so the shader must
// not declare an input for them. The bone capacity appears in the text as a constant, which ties a
// program to its capacity.
TEST(SkinningShaderText, OneBoneReadsTheIndexAlone)
{
    const std::string text = BuildSkinningVertexShader(true, 1, 0x1, kTFMethodUniform, 16);
    EXPECT_NE(text.find("layout(location=4) in int in_boneIndices;\n"), std::string::npos);
    EXPECT_EQ(text.find("in_boneWeights"), std::string::npos);
    EXPECT_NE(text.find("const int max_bone_count = 16;\n"), std::string::npos);
    // The keys differ in the third argument alone and still have to be different, or one program
    // would be taken for the other.
    EXPECT_NE(SkinningProgramKey(1, 0x1, 0, 16), SkinningProgramKey(1, 0x1, 2, 16));
}

// --- Compute.

namespace
{
// Each group runs four invocations, and each writes the element of its own global index. Two
// groups fill 8 values: 1, 4, 7 and so on up to 22.
const char* const kFillKernel = "#version 310 es\nlayout(local_size_x = 4) in;\n"
                                "layout(std430, binding = 0) buffer Out { uint values[]; };\n"
                                "void main() { values[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x * 3u + 1u; }\n";

// The length leaves out the terminating zero. A text that does not compile gives a null handle, as
// BrokenKernelGivesNoProgram checks.
ComputeProgramHandle MakeKernel(GfxDeviceGLES& device, const char* text)
{
    return device.CreateComputeProgram(reinterpret_cast<const uint8_t*>(text), strlen(text));
}

// Binds the buffer at binding 0, where the kernels that use this helper declare their output, and
// then dispatches. The resources have to be set first, because the dispatch uses what is bound at
// that moment.
void DispatchWriting(GfxDeviceGLES& device, ComputeProgramHandle kernel, ComputeBufferID buffer, int groups)
{
    ComputeTargetBinding target;
    target.id = buffer;
    target.binding = 0;
    ComputeResourceBindings bindings;
    bindings.targets = &target;
    bindings.targetCount = 1;
    device.UpdateComputeResources(bindings);
    device.DispatchComputeProgram(kernel, groups, 1, 1);
}
}

TEST_F(MesaLevel3Test, KernelFillsABufferReadBack)
{
    Open(true);
    ComputeProgramHandle kernel = MakeKernel(*device, kFillKernel);
    ASSERT_NE(kernel, nullptr);
    const ComputeBufferID buffer = device->CreateComputeBufferID();
    // Eight elements of 4 bytes, exactly what two groups of four invocations write.
    device->CreateComputeBuffer(buffer, 8, 4, 0);
    counter->Clear();
    DispatchWriting(*device, kernel, buffer, 2);
    // Checked before the data is read back, so that a barrier made for the reading does not enter
    // the count.
    EXPECT_EQ(Calls("glMemoryBarrier"), 0u) << "nothing pending before the dispatch";
    uint32_t values[8] = {};
    device->GetComputeBufferData(buffer, values, sizeof(values));
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(values[i], i * 3 + 1) << i;
    device->DestroyComputeBuffer(buffer);
    device->DestroyComputeProgram(kernel);
    // Destroying the program also sets the caller's handle to null.
    EXPECT_EQ(kernel, nullptr);
}

TEST_F(MesaLevel3Test, WrittenBufferCostsOneBarrierBeforeTheNextDraw)
{
    Open(true);
    ComputeProgramHandle kernel = MakeKernel(*device, kFillKernel);
    const ComputeBufferID buffer = device->CreateComputeBufferID();
    device->CreateComputeBuffer(buffer, 8, 4, 0);
    // This write leaves a barrier owing. It is not paid here but by the first draw that follows.
    DispatchWriting(*device, kernel, buffer, 2);

    GpuProgramParameterList list;
    ProgramVertexInputs inputs;
    GlslGpuProgramGLES reader(*device,
                              "#version 310 es\n#ifdef VERTEX\nlayout(std430, binding = 0) readonly buffer Data { uint "
                              "values[]; };\nvoid main() { gl_Position = vec4(float(values[0])); gl_PointSize = 1.0; "
                              "}\n#endif\n#ifdef FRAGMENT\nprecision mediump float;\nout vec4 c;\nvoid main() { c = "
                              "vec4(1.0); }\n#endif\n",
                              "Reader", list, inputs);
    ASSERT_TRUE(reader.IsSupported());
    ASSERT_EQ(list.GetBufferParams().size(), 1u);
    // Values: no plain uniforms, no textures, the storage block bound to the buffer.
    const int32_t stream[5] = {-1, 0, 0, int32_t(buffer), -1};
    GpuProgramsOfPass pass;
    pass.programs[kShaderVertex] = &reader;
    pass.parameters[kShaderVertex] = &list;
    pass.parameterBuffers[kShaderVertex] = reinterpret_cast<const uint8_t*>(stream);
    // The first draw has to wait for the kernel's write and issues one barrier. The second finds
    // nothing written since and issues none.
    for (uint64_t expected : {1u, 0u})
    {
        counter->Clear();
        device->SetShadersThreadable(pass);
        device->DrawNullGeometry(kPrimitivePoints, 1, 1);
        EXPECT_EQ(Calls("glMemoryBarrier"), expected);
    }
    // reader, list and stream are local to this test, so the device gets an empty pass before they
    // go out of scope.
    device->SetShadersThreadable(GpuProgramsOfPass());
    device->DestroyComputeBuffer(buffer);
    device->DestroyComputeProgram(kernel);
}

TEST_F(MesaLevel3Test, RandomWriteTargetIndexOutOfBounds)
{
    Open();
    LogCapture log;
    // Index 8 is the first one refused and 7, used further down, is still accepted. Both setters
    // report the error, hence two messages, and neither leaves a target set.
    device->SetRandomWriteTargetBuffer(8, 5);
    device->SetRandomWriteTargetTexture(8, 5);
    EXPECT_EQ(log.CountMessage("Random write target index out of bounds"), 2u);
    EXPECT_FALSE(device->HasRandomWriteTargets());
    // No buffer with ID 5 was created in this test: HasRandomWriteTargets tells whether a slot has
    // been set, not whether its buffer exists.
    device->SetRandomWriteTargetBuffer(7, 5);
    EXPECT_TRUE(device->HasRandomWriteTargets());
    device->ClearRandomWriteTargets();
    EXPECT_FALSE(device->HasRandomWriteTargets());
}

TEST_F(MesaLevel3Test, ComputeUniformChecksItsElementCount)
{
    Open(true);
    ComputeProgramHandle kernel = MakeKernel(*device,
                                             "#version 310 es\nlayout(local_size_x = 1) in;\nuniform vec4 data[2];\n"
                                             "layout(std430, binding = 0) buffer Out { vec4 values[]; };\n"
                                             "void main() { values[0] = data[0]; values[1] = data[1]; }\n");
    ASSERT_NE(kernel, nullptr);
    const ComputeBufferID buffer = device->CreateComputeBufferID();
    device->CreateComputeBuffer(buffer, 2, 16, 0);
    ComputeProgramResources resources;
    device->ResolveComputeProgramResources(kernel, resources, false);
    ASSERT_EQ(resources.uniforms.size(), 1u);
    const ComputeKernelUniform& data = resources.uniforms[0];
    // The description is copied from the reflected uniform, so the expected size is 2 array
    // elements of 4 columns, 8 floats.
    ComputeUniformParam param;
    param.type = data.type;
    param.location = data.location;
    param.columns = data.columns;
    param.rows = data.rows;
    param.arrayCount = data.arrayCount;
    const float values[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    {
        LogCapture log;
        counter->Clear();
        // Too few values: 4 of 8. The call is refused as a whole and no upload reaches GL, so the
        // uniform is never half written.
        device->SetComputeUniform(kernel, param, 4 * sizeof(float), values);
        EXPECT_EQ(log.CountMessage("ComputeShader: Trying to set uniform with 4 elements whereas 8 were expected. "
                                   "Could not set uniform."),
                  1u);
        EXPECT_EQ(Calls("glProgramUniform4fv"), 0u);
    }
    {
        LogCapture log;
        // Too many values: 12 for 8. This gives a message as well, but the first 8 are set, which
        // the dispatch below confirms by copying them into the buffer.
        device->SetComputeUniform(kernel, param, sizeof(values), values);
        EXPECT_EQ(log.CountContaining("with 12 elements whereas only 8 were expected"), 1u);
    }
    DispatchWriting(*device, kernel, buffer, 1);
    float out[8] = {};
    device->GetComputeBufferData(buffer, out, sizeof(out));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], values[i]) << "two elements set, " << i;
    device->DestroyComputeBuffer(buffer);
    device->DestroyComputeProgram(kernel);
}

TEST_F(MesaLevel3Test, KernelResourcesAreReflected)
{
    Open();
    ComputeProgramHandle kernel = MakeKernel(
        *device, "#version 310 es\nlayout(local_size_x = 1) in;\nuniform vec4 data[2];\nuniform int count;\n"
                 "layout(std140) uniform Params { vec4 scale; mat4 m; };\nuniform highp sampler2D tex;\n"
                 "layout(rgba8, binding = 2) writeonly uniform highp image2D img;\n"
                 "layout(std430, binding = 3) buffer Out { vec4 values[]; };\n"
                 "void main() { values[0] = data[0] * float(count) + scale + m[0] + textureLod(tex, vec2(0.0), 0.0);\n"
                 "values[1] = data[1]; imageStore(img, ivec2(0), vec4(1.0)); }\n");
    ASSERT_NE(kernel, nullptr);
    ComputeProgramResources r;
    // Both rounds fill the same object. The second one passes update = true and must find the same
    // counts, so nothing may be appended twice.
    for (bool update : {false, true})
    {
        SCOPED_TRACE(update ? "update" : "first");
        device->ResolveComputeProgramResources(kernel, r, update);
        // Only data and count: the sampler, the image and the members of Params are listed
        // elsewhere and must not turn up among the plain uniforms.
        ASSERT_EQ(r.uniforms.size(), 2u);
        for (const ComputeKernelUniform& u : r.uniforms)
        {
            if (u.name == FastPropertyName::IndexOf("data"))
            {
                EXPECT_EQ(u.arrayCount, 2);
                EXPECT_EQ(u.columns, 4);
                EXPECT_EQ(u.type, 0);
            }
            else
            {
                EXPECT_EQ(u.name, FastPropertyName::IndexOf("count"));
                EXPECT_EQ(u.type, 1);
            }
        }
        ASSERT_EQ(r.descriptions.size(), 1u);
        EXPECT_EQ(r.descriptions[0].name, FastPropertyName::IndexOf("Params"));
        // In std140 the vec4 takes 16 bytes and the mat4 four columns of 16, which makes 80.
        EXPECT_EQ(r.descriptions[0].byteSize, 80);
        ASSERT_EQ(r.descriptions[0].values.size(), 2u) << "members once, not again on update";
        ASSERT_EQ(r.constantBuffers.size(), 1u);
        EXPECT_EQ(r.constantBuffers[0].binding, 0);
        ASSERT_EQ(r.textures.size(), 1u);
        EXPECT_EQ(r.textures[0].dimension, 2);
        ASSERT_EQ(r.images.size(), 1u);
        // The bindings 2 and 3 are the ones written in the kernel's text. Params states none and
        // is reported at 0.
        EXPECT_EQ(r.images[0].binding, 2);
        ASSERT_EQ(r.buffers.size(), 1u);
        EXPECT_EQ(r.buffers[0].name, FastPropertyName::IndexOf("Out"));
        EXPECT_EQ(r.buffers[0].binding, 3);
        ASSERT_EQ(r.bufferSizes.size(), 2u);
        EXPECT_EQ(r.bufferSizes[0], 4u);
    }
    device->DestroyComputeProgram(kernel);
}

TEST_F(MesaLevel3Test, CounterCopyNeedsACounter)
{
    Open(true);
    const ComputeBufferID source = device->CreateComputeBufferID();
    const ComputeBufferID destination = device->CreateComputeBufferID();
    device->CreateComputeBuffer(source, 4, 4, 0);
    device->CreateComputeBuffer(destination, 4, 4, 0);
    // Creating the buffers makes GL calls, so the count starts after it. The copy must then return
    // without a single call.
    counter->Clear();
    device->CopyComputeBufferCount(source, destination, 0);
    EXPECT_EQ(counter->Total(), 0u) << "a buffer without counter copies nothing";
    device->DestroyComputeBuffer(source);
    device->DestroyComputeBuffer(destination);
}

TEST_F(MesaLevel3Test, BrokenKernelGivesNoProgram)
{
    Open();
    LogCapture log;
    // The body is not valid GLSL, so compiling fails: the handle is null and the console names the
    // stage that failed.
    EXPECT_EQ(MakeKernel(*device, "#version 310 es\nlayout(local_size_x = 1) in;\nvoid main() { nope }\n"), nullptr);
    EXPECT_NE(std::string(log.GetConsoleText().c_str()).find("-------- failed compiling:\ncompute evaluation shader\n"),
              std::string::npos);
}
